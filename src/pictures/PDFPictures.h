#pragma once

#include "pictures/Decode.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <chrono>
#include <map>
#include <optional>

// The pictures placed on the pages of a PDF, taken out of its object structure
// (nothing is rendered) and kept as JPEG files named by their SHA-1 in the
// private folder "pdf-pictures". Pictures are made side by side, one a core,
// while what their decoding holds together, as each picture's own headers
// declare it and wherever it is decoded, stays within what one picture may
// hold at most (Decode::mostMemory): taking them at once asks for no more
// memory than taking the largest alone. Any thread: nothing here keeps state.
// The PDF is outside input: whatever it holds, extract() is never stuck on a
// picture, stays within that plan and never throws.
namespace PDFPictures {
// One taken picture: the JPEG file's path and its bytes.
using Picture = QPair<QString, QByteArray>;

// The least width and height, as the image declares them, of a picture taken.
constexpr int smallest = 64;
// The most pictures taken from one page.
constexpr int most = 10;

// The folder "pdf-pictures" in the private folder.
QString folder();

// Page number (from 1) → the page's pictures in the order taken. Only images
// that a page lists among its own resources count; pages without any taken
// picture have no entry, and a PDF that will not open gives none. Every page
// is reached, however long the deck takes: a picture is given up only when
// reading it, or making it, takes longer than `eachPicture`.
std::map<int, QList<Picture>> extract(const QString& path,
                                      std::chrono::milliseconds eachPicture = Decode::budget);
// How many pages the PDF's page tree holds; absent when it will not open.
std::optional<int> pageCount(const QString& path);
}  // namespace PDFPictures
