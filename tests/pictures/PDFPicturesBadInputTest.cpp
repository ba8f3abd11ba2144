/*
 * Runs PDFPictures::extract over a table of broken or hostile PDFs and checks that each run
 * finishes within a time limit. Each case builds its file only when the loop reaches it, through
 * `make`. Most cases start from the intact two-picture PDF and edit its bytes; the rest are built
 * from scratch with PdfBuilder. After each run, the pages that gave pictures must all be in
 * `atMost` and must include every page in `atLeast`.
 */
#include "pictures/PDFPictures.h"

#include "support/Files.h"
#include "support/Images.h"
#include "support/Pdfs.h"
#include "support/QpdfFiles.h"
#include "support/Slowdown.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Hostile or broken PDFs: each one ends soon, without a crash, with no more
// than the pictures still to be found in it.

const QByteArray rgb64 = "/Width 64 /Height 64 /ColorSpace /DeviceRGB /BitsPerComponent 8";

// A valid PDF of two pages with a picture each.
PdfBuilder twoPictures() {
    // Two pages, each listing one JPEG XObject named Im1. At 96 by 72, both pictures are above the
    // 64-pixel minimum the other tests accept, so the intact file gives a picture on both pages.
    PdfBuilder pdf;
    QImage red(96, 72, QImage::Format_RGB32), blue(96, 72, QImage::Format_RGB32);
    red.fill(Qt::red), blue.fill(Qt::blue);
    pdf.page({{"Im1", pdf.jpeg(red)}});
    pdf.page({{"Im1", pdf.jpeg(blue)}});
    return pdf;
}

// Writes the bytes under the test folder and returns the path that Files::write hands back.
QString written(const QString& name, const QByteArray& bytes) { return Files::write(Files::path(name), bytes); }

QString encrypted() {
    // The intact PDF is saved first, then QpdfFiles::encrypt writes a copy locked with a user and
    // an owner password. extract is given no password, so the case expects no pages at all.
    const QString plain = twoPictures().save("plain.pdf");
    const QString locked = Files::path("locked.pdf");
    QpdfFiles::encrypt(plain, locked, "secret", "owner");
    return locked;
}

TEST(PDFPicturesBadInput, EndsSoonWithoutACrash) {
    struct Case {
        const char* what;
        std::function<QString()> make;
        // An empty list means no page may give a picture. `atLeast` defaults to empty and is set
        // only by the intact, garbled-table, stream-bomb and 2^32-declared cases, which must still
        // yield their pictures.
        QList<int> atMost;  // the pages that may still give pictures
        QList<int> atLeast = {};
    };
    const QList<Case> cases = {
        {"nothing wrong (for comparison)", [] { return twoPictures().save("intact.pdf"); }, {1, 2}, {1, 2}},
        {"no such file", [] { return Files::path("missing.pdf"); }, {}},
        {"a folder", [] { return Files::path(""); }, {}},
        {"an empty file", [] { return written("empty.pdf", {}); }, {}},
        {"random bytes",
         [] {
             // The fixed seed makes the 300000 bytes the same on every run. The PDF header is
             // kept, so the file is read as a PDF rather than rejected at once.
             QRandomGenerator random(7);
             QByteArray bytes("%PDF-1.7\n");
             for (int i = 0; i < 300000; ++i) bytes += char(random.bounded(256));
             return written("random.pdf", bytes);
         },
         {}},
        {"cut in half", [] { const QByteArray b = twoPictures().bytes(); return written("half.pdf", b.left(b.size() / 2)); }, {1, 2}},
        {"no cross-reference table or trailer",
         [] { const QByteArray b = twoPictures().bytes(); return written("noxref.pdf", b.left(b.indexOf("xref\n"))); },
         {}},
        {"a garbled cross-reference table",
         [] {
             const QByteArray b = twoPictures().bytes();
             // Keeps everything before the table and everything from the trailer on. The body in
             // between becomes a "0 9" subsection of nine garbage lines.
             const qsizetype xref = b.indexOf("xref\n"), trailer = b.indexOf("trailer");
             // Both pages must still give their pictures, so the reader must find the objects
             // without a usable table.
             return written("garbled.pdf", b.left(xref) + "xref\n0 9\n" + QByteArray("garbage\n").repeated(9) + b.mid(trailer));
         },
         {1, 2}, {1, 2}},
        {"offsets pointing nowhere",
         [] {
             QByteArray b = twoPictures().bytes();
             // Every occurrence is replaced, so each ten-digit offset gains a trailing 7: an
             // offset of 0000000123 becomes 00000001237, pointing ten times as far plus seven.
             return written("offsets.pdf", b.replace(" 00000 n ", "7 00000 n "));
         },
         {1, 2}},
        {"a password", encrypted, {}},
        {"a page tree that holds itself",
         [] { QByteArray b = twoPictures().bytes(); return written("loop.pdf", b.replace("/Kids [", "/Kids [2 0 R ")); },
         {1, 2, 3}},
        {"an object that is a reference to itself",
         [] {
             PdfBuilder pdf;
             // pdf.next() is the number `add` gives this very object, so its body is a reference
             // to itself. The same object then serves both as the picture Im1 and as the page's
             // /Resources.
             const int self = pdf.add(QByteArray::number(pdf.next()) + " 0 R");
             pdf.page({{"Im1", self}}, "/Resources " + QByteArray::number(self) + " 0 R");
             return pdf.save("self.pdf");
         },
         {}},
        {"nesting a hundred thousand deep",
         [] {
             PdfBuilder pdf;
             // The value of Im1 is 100000 arrays nested one inside the next, opened and then all
             // closed.
             pdf.page({}, "/Resources << /XObject << /Im1 " + QByteArray(100000, '[') + QByteArray(100000, ']') + " >> >>");
             return pdf.save("deep.pdf");
         },
         {}},
        {"a stream that unpacks to a quarter of a gigabyte",
         [] {
             PdfBuilder pdf;
             // qint64(256) << 20 is 268435456 zero bytes once inflated, while a 64 by 64 RGB
             // picture needs only 12288. Page 1 must still give its picture within the time limit.
             pdf.page({{"Im1", pdf.image(rgb64 + " /Filter /FlateDecode", Pdfs::deflatedZeros(qint64(256) << 20))}});
             return pdf.save("bomb.pdf");
         },
         {1}, {1}},
        {"raw samples claiming 100000 by 100000 pixels",
         [] {
             PdfBuilder pdf;
             // The declared samples come to 100000 × 100000 × 3 = 3e10 bytes, but the data
             // inflates to only 1 MiB (1 << 20). No picture may come out.
             pdf.page({{"Im1", pdf.image("/Width 100000 /Height 100000 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                                         "/Filter /FlateDecode", Pdfs::deflatedZeros(1 << 20))}});
             return pdf.save("wide.pdf");
         },
         {}},
        {"a JPEG claiming 30000 by 30000 pixels",
         [] {
             PdfBuilder pdf;
             // The dictionary says 64 by 64, but the JPEG's own header claims 30000 by 30000. No
             // picture is expected.
             pdf.page({{"Im1", pdf.image(rgb64 + " /Filter /DCTDecode", Images::jpegClaiming(30000, 30000))}});
             return pdf.save("huge-jpeg.pdf");
         },
         {}},
        // The picture is the JPEG's own size; the size declared only weighs its memory.
        {"a JPEG declaring 2^32 by 2^32 pixels",
         [] {
             PdfBuilder pdf;
             QImage photo(64, 64, QImage::Format_RGB32);
             photo.fill(Qt::red);
             // 4294967296 is 2^32, one past the largest 32-bit unsigned value.
             pdf.page({{"Im1", pdf.image("/Width 4294967296 /Height 4294967296 /ColorSpace /DeviceRGB "
                                         "/BitsPerComponent 8 /Filter /DCTDecode",
                                         Images::encoded(photo, "jpeg"))}});
             return pdf.save("declared.pdf");
         },
         {1}, {1}},
        {"a stream length past the end of the file",
         [] {
             PdfBuilder pdf;
             // The /Length points far past the end of the file. The real data is 64 × 64 × 3 bytes
             // of 0x40 followed by endstream. Page 1 may give a picture but is not required to.
             pdf.page({{"Im1", pdf.add("<< /Type /XObject /Subtype /Image " + rgb64 + " /Length 99999999 >>\nstream\n" +
                                       QByteArray(64 * 64 * 3, '\x40') + "\nendstream")}});
             return pdf.save("length.pdf");
         },
         {1}},
        {"one damaged image listed 5000 times on each of 50 pages",
         [] {
             PdfBuilder pdf;
             // Declares 8000 × 8000 × 3 = 192000000 bytes but inflates to 4 MiB (4 << 20). This
             // one object is referenced 5000 times on each of 50 pages, 250000 references in all,
             // and the whole run must still end within the limit.
             const int damaged = pdf.image("/Width 8000 /Height 8000 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                                           "/Filter /FlateDecode", Pdfs::deflatedZeros(4 << 20));
             QByteArray names;
             for (int i = 0; i < 5000; ++i) names += "/X" + QByteArray::number(i) + " " + QByteArray::number(damaged) + " 0 R ";
             // A single XObject dictionary object, shared by all 50 pages' /Resources.
             const int xobjects = pdf.add("<< " + names + ">>");
             for (int p = 0; p < 50; ++p) pdf.page({}, "/Resources << /XObject " + QByteArray::number(xobjects) + " 0 R >>");
             return pdf.save("many.pdf");
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);

        // The file is built before the timer starts, so only extract is timed. The limit is 5000
        // ms scaled by `slowdown`.
        const QString path = c.make();
        QElapsedTimer timer;
        timer.start();
        const auto taken = PDFPictures::extract(path);
        EXPECT_LT(timer.elapsed(), 5000 * slowdown);
        QList<int> pages;
        // The map's keys are the page numbers that gave at least one picture.
        for (const auto& entry : taken) pages << entry.first;
        for (int page : pages) EXPECT_TRUE(c.atMost.contains(page)) << page;
        for (int page : c.atLeast) EXPECT_TRUE(pages.contains(page)) << page;
    }
}

}  // namespace
