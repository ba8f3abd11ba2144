/*
 * Builds PDF decks through PdfBuilder. pagesOf() adds one image object, or one per page, and then
 * a page for each count; each page's content draws the image over the whole 960 by 640 box and
 * then fills a red 80-point square on it. The public makers only choose the filter and the coded
 * picture from Images and pass them through.
 */
#include "support/Decks.h"

#include "support/Images.h"
#include "support/Pdfs.h"

#include <algorithm>

namespace {

// The pages of photoPages(); with `ownPicture`, each page shows an object of its own.
QByteArray pagesOf(int pages, QSize size, const QByteArray& filter, const QByteArray& picture, bool marked,
                   bool ownPicture) {
    PdfBuilder pdf;
    pdf.mediaBox = "0 0 960 640";
    const QByteArray entries = "/Width " + QByteArray::number(size.width()) + " /Height " +
                               QByteArray::number(size.height()) +
                               " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /" + filter;
    // Every page draws this object unless `ownPicture`; even then page 0 keeps it, and each later
    // page adds a new object holding the same bytes.
    const int shared = pdf.image(entries, picture);
    for (int p = 0; p < pages; ++p) {
        const int photo = ownPicture && p > 0 ? pdf.image(entries, picture) : shared;
        const int at = marked ? p : 0;
        // Without `marked`, `at` stays 0 and the square sits at 40,40 on every page. With it, page
        // 2 is at 40 + 194 = 234, 40 + 122 = 162. The moduli keep the square inside the page: at
        // most 859 + 80 across and 539 + 80 up.
        const QByteArray mark = QByteArray::number(40 + (at * 97) % 820) + " " + QByteArray::number(40 + (at * 61) % 500);
        // The image is scaled from its unit square to the page inside q…Q, so the fill colour and
        // the square that follows are drawn in page space.
        const int content = pdf.stream({}, "q 960 0 0 640 0 0 cm /Im1 Do Q 0.85 0.1 0.1 rg " + mark + " 80 80 re f");
        pdf.page({{"Im1", photo}}, "/Contents " + QByteArray::number(content) + " 0 R");
    }
    return pdf.bytes();
}

}  // namespace

QByteArray Decks::photoPages(int pages, QSize size, const QByteArray& filter, const QByteArray& picture, bool marked) {
    return pagesOf(pages, size, filter, picture, marked, false);
}

QByteArray Decks::progressiveJpegPages(int pages, QSize size, bool marked) {
    return photoPages(pages, size, "DCTDecode", Images::largeJpeg(size, true, true, true), marked);
}

QByteArray Decks::jpeg2000Pages(int pages, QSize size, bool marked, int tile) {
    return photoPages(pages, size, "JPXDecode", Images::largeJpeg2000(size, tile), marked);
}

QByteArray Decks::jpeg2000Photos(int pages, QSize size) {
    // A tile as long as the longer side codes the whole picture as one tile.
    const int tile = std::max(size.width(), size.height());
    return pagesOf(pages, size, "JPXDecode", Images::largeJpeg2000(size, tile), true, true);
}
