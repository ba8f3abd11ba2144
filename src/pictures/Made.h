#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// What the own presenter shows: a PDF with its title and, for decks made here,
// the slide text of each page and, for picture decks, the picture behind each.
struct Presentable {
    QString pdf;
    QString title;
    std::optional<QStringList> texts;     // absent: each page's own text is used
    std::optional<QStringList> pictures;  // picture decks: one picture path per page
    // What the speaker is told once the deck is shown, after the name of what
    // was picked (a text cut short); empty when the deck is all there is.
    QString note = {};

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
// The most pages a text deck has, more than any talk shows: the paragraphs
// past them are left out, with one note in the log and one for the speaker.
constexpr qsizetype mostPages = 1000;
// A text deck; absent when the file has no paragraph, the PDF cannot be
// written, or `stopped` (asked before each page) says it is no longer wanted.
// A paragraph's layout takes bounded time however long it is, but a deck
// takes a while: any thread.
std::optional<Presentable> text(const QString& path, const std::function<bool()>& stopped = {});
// A picture deck; absent when no picture could be placed or `stopped` says
// it is no longer wanted. Any thread.
std::optional<Presentable> pictures(const QString& folder, const std::function<bool()>& stopped = {});

// True when a picture's file name (without its extension) is one that cameras,
// phones and screenshots give, or has no word in it: not worth a caption.
bool cameraName(const QString& stem);
}  // namespace Made
