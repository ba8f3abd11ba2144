#pragma once

#include <QHash>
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
// Members of the zip file as texts, by member, read together in one unzip run
// where the listing vouches for them; a member the listing lacks, or no zip,
// gives no text.
QHash<QString, QString> unzip(const QString& zip, const QStringList& members);
// Group `group` of every match, the dot matching line ends; none for a bad pattern.
QStringList matches(const QString& text, const QString& pattern, int group);
// XML entities replaced ("&amp;" last, so "&amp;lt;" stays "&lt;"), then trimmed.
QString decode(const QString& text);
// Relationship id → target of a relationships part; external targets left out when asked.
QHash<QString, QString> relationships(const QString& xml, bool leaveOutExternal);
// The relationship ids of the slides, in the order presentation.xml lists them.
QStringList slideIds(const QString& presentation);
// A slide part's picture descriptions, one per line, without file names PowerPoint filled in.
QString descriptions(const QString& slide);
// The text of a slide part's title placeholder, its paragraphs and line breaks as line feeds.
QString title(const QString& slide);
}  // namespace PptxAlt
