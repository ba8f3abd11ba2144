#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Reads from a PowerPoint deck file what its scripts cannot give: per slide, the
// picture descriptions, the registered picture ids and the title. Main thread.
namespace PptxAlt {
struct File {
    QStringList alts;
    QList<QStringList> images;
    QStringList titles;

    bool operator==(const File&) const = default;
};

// The file's record; the last file read is kept by path and modification date.
File read(const QString& path);
}  // namespace PptxAlt
