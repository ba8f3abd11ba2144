#pragma once

#include "pictures/Pages.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <chrono>
#include <map>

// Draws the pages of a PDF as JPEG pictures of 1280 pixels on the longer side,
// on white. Qt PDF draws one page at a time in a process, whatever the thread,
// so a PDF of more than a few pages is shared among renderer processes
// ("orvane-pages" beside the program), one per core. Without a renderer to run,
// the pages are drawn here, one after the other. Any thread but the main one:
// it blocks until every page is drawn.
namespace PageRenderer {
// As long as an export may take.
inline constexpr std::chrono::milliseconds renderLimit{180'000};

// Page (counted from 0) → the pages that could be drawn, each kept in
// `folder` under the SHA-1 of its bytes. A renderer that fails or outlasts
// `limit` loses its pages, as a page that cannot be drawn is lost.
std::map<int, Pages::Kept> render(const QString& pdf, int pages, const QString& folder,
                                  std::chrono::milliseconds limit = renderLimit);

// The renderer's side: pages first, first + step, … of the PDF, kept in
// `folder` and written to `out` as "page length\n" and the JPEG bytes. False
// when the PDF will not open.
bool serve(const QString& pdf, const QString& folder, int first, int step, QIODevice& out);

// The renderer: "orvane-pages" beside this program, or the one a test handed in.
QString path();
// An empty path goes back to the default.
void setPathForTesting(const QString& path);
}  // namespace PageRenderer
