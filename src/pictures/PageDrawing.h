#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

// Draws the pages of a PDF with poppler as JPEG pictures of 1280 pixels on the
// longer side (the crop box, on white, quality 80), several pages at once with
// one document per thread. The page renderer runs it (pages_main.cpp), and the
// program itself when it has no renderer beside it. Only poppler and libjpeg,
// no Qt: the renderer starts for every deck and loads nothing else.
namespace PageDrawing {
// A page (counted from 0) and its JPEG, empty for a page with nothing to draw
// (an empty crop box).
using Drawn = std::function<void(int page, const std::string& jpeg)>;

// The PDF's page count; absent when it will not open.
std::optional<int> pageCount(const std::string& pdf);

// Draws the pages on up to `threads` threads and hands each to `drawn`, one at
// a time. On one thread, in the order given.
void draw(const std::string& pdf, const std::vector<int>& pages, int threads, const Drawn& drawn);

// For a process that does nothing but draw: what a page frees stays for the
// next one instead of going back to the system, and each thread takes the
// memory its pages need in one go instead of a page fault at a time.
void ownTheProcess();
}  // namespace PageDrawing
