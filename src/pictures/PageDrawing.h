#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Draws the pages of a PDF with poppler as JPEG pictures of 1280 pixels on the
// longer side (the crop box, on white, quality 80, without annotations: as the
// presenter shows the page), several pages at once with one document per
// thread. Only the page renderer runs it (pages_main.cpp, or the program
// started in the renderer's role), never the program's own process. Only
// poppler and libjpeg, no Qt: the renderer starts for every deck and loads
// nothing else.
//
// One memory plan holds in the renderer: as each page is taken, its cost is
// worked out from what it draws, as poppler reads it: each picture's declared
// size and coding (what decoding it takes) and its size on the page (Splash
// scales a picture whole), and the functions its shadings sample. Each thread
// weighs the page it takes while the others draw, and pages are drawn at once
// only while their costs fit together. On several threads a page that cannot
// fit even alone is handed back not drawn, to be drawn alone with more
// memory; on one thread every page is drawn alone, whatever its cost. A page
// refused memory, or whose drawing or JPEG could not be made, is drawn again
// alone, and is not drawn when it goes wrong again. poppler's messages about
// what a page holds are no failure: it is drawn as any viewer draws it.
namespace PageDrawing {
// A page (counted from 0) and its JPEG: empty for a page with nothing to draw
// (an empty crop box), absent for a page not drawn whole.
using Drawn = std::function<void(int page, const std::optional<std::string>& jpeg)>;

// The PDF's page count; absent when it will not open.
std::optional<int> pageCount(const std::string& pdf);

// Draws the pages on up to `threads` threads, those drawn at once costing at
// most `memory` bytes, and hands each to `drawn`, one at a time. On one thread,
// in the order given.
void draw(const std::string& pdf, const std::vector<int>& pages, int threads, size_t memory, const Drawn& drawn);

// The renderer's main, as pages_main.cpp describes its command line.
int serve(int argc, char* argv[]);

// For a process that does nothing but draw: what a page frees stays for the
// next one instead of going back to the system, and each thread takes the
// memory its pages need in one go instead of a page fault at a time.
void ownTheProcess();
// Told by such a process's allocator when it refuses memory: the page being
// drawn on this thread (or, from a decoder's own thread, every page being
// drawn) is not whole.
void memoryRefused();
}  // namespace PageDrawing
