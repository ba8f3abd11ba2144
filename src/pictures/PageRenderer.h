#pragma once

#include "pictures/Pages.h"

#include <QString>

#include <chrono>
#include <map>
#include <vector>

// Draws the pages of a PDF as kept JPEG pictures (PageDrawing) in the page
// renderer beside the program: one process drawing several pages at once, held
// to a memory and processor-time limit and ended with the program, so that no
// PDF can take the program's memory or outlive it. Pages a renderer did not
// deliver (it died, was killed, ran out of memory) are drawn again by a fresh
// one on one thread, in order: a page it stops at cannot be drawn even alone
// and is passed over. Without a renderer to run, the pages are drawn here. Any
// thread but the main one: it blocks until every page is drawn, and a renderer
// lives no longer than the thread that started it.
namespace PageRenderer {
// As long as an export may take.
inline constexpr std::chrono::milliseconds renderLimit{180'000};
// The renderer's file name, beside the program.
inline constexpr char fileName[] = "orvane-pages";

struct Rendered {
    // The PDF's page count; 0 when it would not open.
    int pages = 0;
    // By page, counted from 0: the pictures, each kept in the folder under the SHA-1 of its bytes.
    std::map<int, Pages::Kept> kept;
    // Pages that could not be drawn even alone, or not within the time.
    std::vector<int> failed;
};

Rendered render(const QString& pdf, const QString& folder, std::chrono::milliseconds limit = renderLimit);

// The renderer: beside this program, or the one a test handed in.
QString path();
// An empty path goes back to the default.
void setPathForTesting(const QString& path);
}  // namespace PageRenderer
