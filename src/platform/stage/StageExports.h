#pragma once

#include <QString>
#include <QStringList>

// What the stage's applications write when they export: Keynote a JPEG per slide,
// PowerPoint one PDF. Each picture or page shows the slide's text.
namespace StageExports {
// Into the folder `target` (made when missing): <stem>.001.jpeg, <stem>.002.jpeg, …
bool writeSlideImages(const QString& target, const QString& stem, const QStringList& slides);
// One page per entry.
bool writePDF(const QString& target, const QStringList& pages);
}  // namespace StageExports
