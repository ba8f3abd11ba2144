#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <optional>

// What the own presenter shows: a PDF with its title and, for decks made here,
// the slide text of each page and, for picture decks, the picture behind each.
struct Presentable {
    QString pdf;
    QString title;
    std::optional<QStringList> texts;     // absent: each page's own text is used
    std::optional<QStringList> pictures;  // picture decks: one picture path per page

    bool operator==(const Presentable&) const = default;
};

// PDF decks made from plain-text files (a 1920 by 1080 page per paragraph, light
// text on black, as large as fits) and from folders of pictures (a page per
// picture, in the Finder's order), kept in the private folder "presented".
namespace Made {
constexpr double width = 1920.0;  // a text page, in points
constexpr double height = 1080.0;
// The colour of a text deck's words.
QColor ink();

// The folder "presented" in the private folder.
QString folder();
// Where the PDF made from a source lies: named by the SHA-1 of the source's
// path, so presenting it again rewrites the same file.
QString place(const QString& source);

// The paragraphs of a text file: blocks between lines holding only blanks,
// trimmed, the empty ones dropped. A file that will not read has none.
QStringList paragraphs(const QString& path);
// The most characters of a paragraph laid out on its page: the text box holds
// fewer at 12 points even in the narrowest letters, and the layout's time
// stays bounded however long the paragraph.
constexpr qsizetype laidOut = 32768;
// A text deck; absent when the file has no paragraph or the PDF cannot be
// written. Any thread: a long text takes a while to lay out.
std::optional<Presentable> text(const QString& path);
// A picture deck; absent when no picture could be placed. Any thread.
std::optional<Presentable> pictures(const QString& folder);

// True when a picture's file name (without its extension) is one that cameras,
// phones and screenshots give, or has no word in it: not worth a caption.
bool cameraName(const QString& stem);
}  // namespace Made
