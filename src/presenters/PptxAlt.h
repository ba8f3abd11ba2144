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

// Helpers of read(), open to tests.
// One member of the zip file as text; empty when it is missing or no zip.
QString unzip(const QString& zip, const QString& member);
// Group `group` of every match, the dot matching line ends; none for a bad pattern.
QStringList matches(const QString& text, const QString& pattern, int group);
// XML entities replaced ("&amp;" last, so "&amp;lt;" stays "&lt;"), then trimmed.
QString decode(const QString& text);
}  // namespace PptxAlt
