#pragma once

#include "pictures/Pages.h"

#include <QString>

#include <chrono>
#include <map>
#include <vector>

// Draws the pages of a PDF as kept JPEG pictures (PageDrawing) in the page
// renderer beside the program (or the program started in the renderer's
// role, where that is missing): one process drawing several pages at once
// within one memory plan, held to a memory limit and ended with the program,
// so that no PDF can take the program's memory or outlive it. The program's
// own process never draws a page. A renderer that tells nothing for long is
// stuck on a page and is stopped; the pages it did not deliver (it died, was
// stopped, ran out of memory) or did not draw whole (they weighed more than
// their share, or were refused memory) are drawn again by a fresh one on one
// thread, in order, each page alone and given as much memory as the machine
// allows: a page it stops at, or still cannot draw whole, is passed over.
// Nothing a renderer tells reaches past the PDF's own pages: those it counts
// past them are left out. Any thread but the main one: it blocks until every
// page is drawn, and a renderer lives no longer than the thread that started it.
namespace PageRenderer {
// A renderer that tells no page for this long is stuck on one. As long as an
// export may take: a page of the heaviest real deck, on one core of a loaded
// machine, takes a fraction of it.
inline constexpr std::chrono::milliseconds pageLimit{180'000};
// What the pages drawn at once may take: enough for a 48-megapixel JPEG 2000
// photograph alone.
inline constexpr qint64 drawingMemory = qint64(640) << 20;
// The renderer's file name, beside the program.
inline constexpr char fileName[] = "orvane-pages";

struct Rendered {
    // The PDF's page count; 0 when it would not open.
    int pages = 0;
    // Pages counted past those the PDF holds (its page tree tells of more): left out.
    int past = 0;
    // By page, counted from 0: the pictures, each kept in the folder under the SHA-1 of its bytes.
    std::map<int, Pages::Kept> kept;
    // Pages that could not be drawn whole, even alone.
    std::vector<int> failed;
};

Rendered render(const QString& pdf, const QString& folder, std::chrono::milliseconds stuck = pageLimit);

// The renderer: beside this program, or the one a test handed in. Where it
// is missing, the program (ChildProcess::program) serves in its role.
QString path();
// An empty path goes back to the default.
void setPathForTesting(const QString& path);
}  // namespace PageRenderer
