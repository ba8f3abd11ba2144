#pragma once

#include <QString>

// Once per user account, takes over the previous edition's settings and support
// folder. Runs at start, before anything reads the settings.
namespace CarryOver {
// The previous edition's preference domain.
inline const QString oldBundle = QStringLiteral("com.example.veltrano-folio");
// The previous edition's support folder, beside the private folder.
QString oldFolder();

void run();
}  // namespace CarryOver
