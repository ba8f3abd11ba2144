#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

// Decks as photo slides come when exported to PDF, made at test time: every
// page a photograph over the whole page and a mark of its own (a red square
// whose place tells the page), so that a page drawn without its photograph, or
// another page's drawing, shows. The photographs are made row by row, never
// whole in memory here.
namespace Decks {
// Pages of 960 by 640 points, all showing the same picture object: what a
// page costs to draw is its own even so, since nothing is kept from page to
// page. `filter` is the picture's /Filter ("DCTDecode", "JPXDecode"). Without
// `marked`, every page is drawn alike.
QByteArray photoPages(int pages, QSize size, const QByteArray& filter, const QByteArray& picture, bool marked = true);
// Progressive JPEG photographs in full colour (4:4:4), as large as a camera's.
QByteArray progressiveJpegPages(int pages, QSize size, bool marked = true);
// Lossy JPEG 2000 photographs, coded in tiles of `tile` by `tile` pixels (one
// tile as large as the picture is how most writers code it; smaller ones take
// less memory to make here).
QByteArray jpeg2000Pages(int pages, QSize size, bool marked = true, int tile = 1024);
// A deck of photographs: every page a JPEG 2000 picture object of its own, coded
// in one tile as phones' photographs are converted, so that taking the deck's
// pictures decodes every one of them. The objects hold the same coded picture,
// which is made once.
QByteArray jpeg2000Photos(int pages, QSize size);
}  // namespace Decks
