#include "pictures/Decode.h"
#include "pictures/PDFPictures.h"

#include "support/Files.h"
#include "support/Images.h"
#include "support/Pdfs.h"
#include "support/Slowdown.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <sys/resource.h>
#include <iostream>

namespace {

// Pictures far larger than the memory they may take, made at test time.

constexpr qint64 MiB = 1024;  // in KiB

QByteArray rawRGB(int width, int height) {
    return "/Width " + QByteArray::number(width) + " /Height " + QByteArray::number(height) +
           " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode";
}

// Each page one deflated image of zeros, `width` by `height`, an object of its own.
QString zeroImages(const QString& name, int pages, int width, int height) {
    PdfBuilder pdf;
    const QByteArray zeros = Pdfs::deflatedZeros(qint64(width) * height * 3 + 258);
    for (int p = 0; p < pages; ++p) pdf.page({{"Im1", pdf.image(rawRGB(width, height), zeros)}});
    return pdf.save(name);
}

QString onePicture(const QString& name, const QByteArray& entries, const QByteArray& data) {
    PdfBuilder pdf;
    pdf.page({{"Im1", pdf.image(entries, data)}});
    return pdf.save(name);
}

// A small PNG file with chunks put in after its header and before its end.
QString pngFile(const QString& name, const QByteArray& afterHeader, const QByteArray& beforeEnd) {
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(QColor(40, 90, 160));
    const QByteArray png = Images::withPngChunks(Images::encoded(image, "png"), afterHeader, beforeEnd);
    return Files::write(Files::path(name), png);
}

QByteArray text(const QByteArray& words, std::optional<quint32> claimed = std::nullopt) {
    return Images::pngChunk("tEXt", "Comment" + QByteArray(1, '\0') + words, claimed);
}

// Writes a 32-bit big-endian number over the bytes at `at`.
void put(QByteArray& bytes, qsizetype at, quint32 value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = char(value >> (24 - 8 * i));
}

// A JPEG 2000 codestream of a 64 by 64 picture whose size marker is made to
// claim a grid of `side` by `side` in tiles of `tile` by `tile`, coded in
// code-blocks of `codeBlock` by `codeBlock`: OpenJPEG sets up the tiles and
// their code-blocks before it finds the data missing.
QByteArray jpeg2000Claiming(quint32 side, quint32 tile, int codeBlock) {
    QImage small(64, 64, QImage::Format_RGB32);
    small.fill(QColor(40, 90, 160));
    QByteArray jpx = Images::jpeg2000(small, true, 6, codeBlock);
    put(jpx, 8, side), put(jpx, 12, side);   // the grid
    put(jpx, 24, tile), put(jpx, 28, tile);  // the tiles
    return jpx;
}

// A HEIC file whose coded picture is `coded` while its size box declares 64 by 48.
QByteArray heicDeclaringLess(QSize coded) {
    QImage picture(coded, QImage::Format_RGB32);
    picture.fill(QColor(40, 90, 160));
    QByteArray heic = Images::heic(picture);
    const qsizetype box = heic.indexOf("ispe");
    EXPECT_GT(box, 0);
    put(heic, box + 8, 64), put(heic, box + 12, 48);
    return heic;
}

// A picture of one resolution level, as scanners write them: it decodes only whole.
QByteArray oneLevel(QSize size) {
    QImage photo(size, QImage::Format_RGB32);
    photo.fill(QColor(40, 90, 160));
    QPainter(&photo).fillRect(0, 0, size.width() / 2, size.height(), QColor(200, 60, 40));
    return Images::jpeg2000(photo, false, 1);
}

QString file(const QString& name, const QByteArray& bytes) { return Files::write(Files::path(name), bytes); }

QString jpxPdf(const QString& name, QSize size, const QByteArray& jpx) {
    return onePicture(name, "/Width " + QByteArray::number(size.width()) + " /Height " + QByteArray::number(size.height()) +
                                " /Filter /JPXDecode",
                      jpx);
}

struct Peak {
    qint64 peak = 0, before = 0, pictures = -1, children = 0;  // memory in KiB
    double seconds = 0;
    int longest = 0;  // the longest side of the pictures made
};

// Runs the taking in a process of its own, which tells its peak memory and
// that of the decoder it ran. The process may not hold more than 300 MiB of
// data: an allocation past that fails there, and must not end it. Under
// AddressSanitizer no such limit lets it start, and what it holds is the
// sanitizer's as much as its own: there only what it takes is looked at.
Peak peakOf(const QStringList& arguments) {
    QProcess probe;
    if (!addressSanitized) {
        probe.setChildProcessModifier([] {
            const rlimit limit{rlim_t(300) << 20, rlim_t(300) << 20};
            setrlimit(RLIMIT_DATA, &limit);
        });
    }
    probe.start(QStringLiteral(ORVANE_PEAK), arguments);
    EXPECT_TRUE(probe.waitForFinished(300000));
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(probe.exitCode(), 0);
    const QList<QByteArray> words = probe.readAllStandardOutput().simplified().split(' ');
    EXPECT_EQ(words.value(0), "peak") << probe.readAllStandardError().toStdString();
    return {words.value(1).toLongLong(), words.value(3).toLongLong(), words.value(5).toLongLong(),
            words.value(7).toLongLong(), words.value(9).toDouble(), words.value(11).toInt()};
}

TEST(PictureBounds, TakingPicturesStaysUnder300MiB) {
    const QImage photo = [] {
        QImage image(2400, 2400, QImage::Format_RGB32);
        image.fill(QColor(40, 90, 160));
        return image;
    }();
    struct Case {
        const char* what;
        std::function<QStringList()> arguments;
        qint64 pictures;
        qint64 growth = 300 * MiB;  // the most taking it may add to what the process held
    };
    const QList<Case> cases = {
        {"an 8192 by 8192 deflated image", [] { return QStringList{"pdf", zeroImages("one.pdf", 1, 8192, 8192)}; }, 1},
        {"ten of them", [] { return QStringList{"pdf", zeroImages("ten.pdf", 10, 8192, 8192)}; }, 10},
        {"a 10000 by 7000 JPEG in a PDF",
         [] {
             return QStringList{"pdf", onePicture("jpeg.pdf", rawRGB(10000, 7000).replace("FlateDecode", "DCTDecode"),
                                                  Images::largeJpeg({10000, 7000}))};
         },
         1},
        // Its scans need every coefficient at once, more than its file pays for.
        {"a progressive 10000 by 7000 JPEG in a PDF",
         [] {
             return QStringList{"pdf", onePicture("progressive.pdf", rawRGB(10000, 7000).replace("FlateDecode", "DCTDecode"),
                                                  Images::largeJpeg({10000, 7000}, true))};
         },
         0},
        // One resolution level only: it decodes whole, which it is worth.
        {"a JPEG 2000 image of 2400 by 2400 at one level",
         [&] {
             return QStringList{"pdf", onePicture("jpx.pdf", "/Width 2400 /Height 2400 /Filter /JPXDecode",
                                                  Images::jpeg2000(photo, false, 1))};
         },
         1},
        {"a scanner's JPEG 2000 picture of one level",
         [] { return QStringList{"jpeg2000", file("one-level.jp2", oneLevel({2100, 1400}))}; }, 1},
        {"the same in a PDF", [] { return QStringList{"pdf", jpxPdf("one-level.pdf", {2100, 1400}, oneLevel({2100, 1400}))}; }, 1},
        // OpenJPEG would set up every tile before finding no data for them.
        {"a JPEG 2000 codestream claiming 64009 tiles",
         [] { return QStringList{"pdf", jpxPdf("tiles.pdf", {16384, 16384}, jpeg2000Claiming(16384, 65, 64))}; }, 0},
        // ... or millions of code-blocks.
        {"a JPEG 2000 codestream claiming 16384 by 16384 in 4 by 4 code-blocks",
         [] { return QStringList{"jpeg2000", file("blocks.j2k", jpeg2000Claiming(16384, 16384, 4))}; }, 0},
        {"the same in a PDF",
         [] { return QStringList{"pdf", jpxPdf("blocks.pdf", {16384, 16384}, jpeg2000Claiming(16384, 16384, 4))}; }, 0},
        // libheif decodes the picture the coded stream holds, whatever the file declares.
        {"a HEIC file whose coded picture is far larger than it declares",
         [] { return QStringList{"picture", file("larger.heic", heicDeclaringLess({8192, 4096}))}; }, 0},
        {"a 10000 by 7000 JPEG file",
         [] { return QStringList{"picture", Files::write(Files::path("large.jpg"), Images::largeJpeg({10000, 7000}))}; },
         1},
        // Each would hold more than the small file pays for.
        {"a small progressive JPEG claiming 6000 by 4000 in full colour",
         [] { return QStringList{"picture", file("claims.jpg", Images::jpegClaiming(6000, 4000, true, true))}; }, 0},
        {"a small progressive JPEG claiming 8000 by 6000",
         [] { return QStringList{"picture", file("claims.jpg", Images::jpegClaiming(8000, 6000, true))}; }, 0},
        // libpng would take and clear the length a text chunk claims before it
        // finds the file too short: the most it takes, and under the data limit.
        {"a PNG whose text chunk after the pixels claims 2 GiB",
         [] { return QStringList{"picture", pngFile("claims-2-gib.png", {}, text("2026", 0x7fffffff))}; },
         0, 16 * MiB},
        {"a PNG whose text chunk claims 160 MiB",
         [] { return QStringList{"picture", pngFile("claims-160-mib.png", text("2026", 160 << 20), {})}; },
         0, 16 * MiB},
        // libpng and Qt would hold the text several times over.
        {"a PNG with 64 MiB of text",
         [] { return QStringList{"picture", pngFile("text.png", text(QByteArray(200 << 10, 'w')).repeated(320), {})}; },
         1, 96 * MiB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QStringList arguments = c.arguments();
        // As every bound on time, the budget stretches in the sanitized build.
        const auto budget = std::chrono::milliseconds(PDFPictures::budget) * slowdown;
        if (arguments.first() == "pdf") arguments << QString::number(budget.count());
        const Peak peak = peakOf(arguments);
        EXPECT_EQ(peak.pictures, c.pictures);
        EXPECT_GT(peak.peak, 0);
        if (!addressSanitized) {
            // Counted over every process that works on it.
            EXPECT_LT(peak.peak + peak.children, 300 * MiB);
            EXPECT_LT(peak.peak - peak.before + peak.children, c.growth);
        }
        EXPECT_LT(peak.seconds, double(budget.count()) / 1000);
        std::cout << c.what << ": peak " << peak.peak / MiB << " MiB, " << (peak.peak - peak.before) / MiB
                  << " MiB above the " << peak.before / MiB << " MiB before, decoder " << peak.children / MiB << " MiB, "
                  << peak.seconds << " s\n";
    }
}

TEST(PictureBounds, PhotographsOfAnySizeConvert) {
    struct Case {
        const char* what;
        QString name;
        std::function<QByteArray()> make;
    };
    const QList<Case> cases = {
        {"a progressive 6000 by 4000 JPEG in full colour", "24mp.jpg",
         [] { return Images::largeJpeg({6000, 4000}, true, true, true); }},
        {"a progressive 8000 by 6000 JPEG", "48mp.jpg", [] { return Images::largeJpeg({8000, 6000}, true, false, true); }},
        {"a baseline 12000 by 9000 JPEG", "108mp.jpg", [] { return Images::largeJpeg({12000, 9000}, false, false, true); }},
        {"a 10000 by 10000 PNG", "100mp.png", [] { return Images::largePng({10000, 10000}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray bytes = c.make();
        const Peak peak = peakOf({"picture", file(c.name, bytes)});
        EXPECT_EQ(peak.pictures, 1);
        EXPECT_EQ(peak.longest, 1024);
        // What it takes grows with what the file holds: its bytes, and what decoding them may hold.
        if (!addressSanitized) {
            EXPECT_LT(peak.peak - peak.before + peak.children, (bytes.size() >> 10) + (Decode::allowance(bytes.size()) >> 10));
        }
        std::cout << c.what << " (" << bytes.size() / (1 << 20) << " MiB): peak " << peak.peak / MiB << " MiB, "
                  << (peak.peak - peak.before) / MiB << " MiB above the " << peak.before / MiB << " MiB before, "
                  << peak.seconds << " s\n";
    }
}

TEST(PictureBounds, TheTimeBudgetHoldsWithinAPicture) {
    // Each image unpacks to 768 MiB: seconds of work, and ten of them.
    const QString path = zeroImages("slow.pdf", 10, 16384, 16384);
    QElapsedTimer timer;
    timer.start();
    const auto taken = PDFPictures::extract(path, std::chrono::milliseconds(500));
    // Generous for a loaded machine: taking them all takes ten times that.
    EXPECT_LT(timer.elapsed(), 5000 * slowdown);
    EXPECT_LT(taken.size(), size_t(10));
}

}  // namespace
