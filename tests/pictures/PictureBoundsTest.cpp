#include "pictures/Decode.h"
#include "pictures/PDFPictures.h"

#include "support/Decks.h"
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
#include <sched.h>
#include <sys/resource.h>
#include <iostream>

namespace {

// Pictures far larger than the memory they may take, made at test time.

constexpr qint64 MiB = 1024;  // in KiB

// The time decoding a picture file may take, which guards against a hang: as
// every bound on time here, the program's own stretched by the slowdown.
constexpr std::chrono::milliseconds decoding = std::chrono::milliseconds(Decode::budget) * slowdown;

const QColor red(200, 60, 40), blue(40, 90, 160);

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

// A HEIC file whose coded picture is `coded` while its size boxes (the coded
// picture's and the one shown's) declare `declared`.
QByteArray heicDeclaring(QSize coded, QSize declared) {
    QImage picture(coded, QImage::Format_RGB32);
    picture.fill(QColor(40, 90, 160));
    QByteArray heic = Images::heic(picture);
    EXPECT_GT(heic.count("ispe"), 0);
    for (qsizetype box = heic.indexOf("ispe"); box >= 0; box = heic.indexOf("ispe", box + 4))
        put(heic, box + 8, quint32(declared.width())), put(heic, box + 12, quint32(declared.height()));
    return heic;
}

// A small picture written as `format`, whose width and height, little-endian
// numbers of `size` bytes at `widthAt` and `heightAt`, are made to declare `declared`.
QByteArray smallDeclaring(const char* format, qsizetype widthAt, qsizetype heightAt, int size, QSize declared) {
    QImage small(64, 48, QImage::Format_RGB32);
    small.fill(QColor(40, 90, 160));
    QByteArray bytes = Images::encoded(small, format, 50);
    for (int i = 0; i < size; ++i)
        bytes[widthAt + i] = char(declared.width() >> (8 * i)), bytes[heightAt + i] = char(declared.height() >> (8 * i));
    return bytes;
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
// data: an allocation past that fails there, and must not end it. The limit
// is its own, not its decoders': they are started within limits of their own,
// which the hard limit left open lets them have. Under AddressSanitizer no
// such limit lets it start, and what it holds is the sanitizer's as much as
// its own: there only what it takes is looked at. With `oneCore`, it and the
// decoders it starts run on the first core it may use, as on a machine of one.
Peak peakOf(const QStringList& arguments, bool oneCore = false) {
    QProcess probe;
    probe.setChildProcessModifier([oneCore] {
        if (!addressSanitized) {
            rlimit limit{};
            getrlimit(RLIMIT_DATA, &limit);
            limit.rlim_cur = std::min(rlim_t(300) << 20, limit.rlim_max);
            setrlimit(RLIMIT_DATA, &limit);
        }
        cpu_set_t cores;
        if (oneCore && sched_getaffinity(0, sizeof cores, &cores) == 0) {
            int first = 0;
            while (!CPU_ISSET(first, &cores)) ++first;
            CPU_ZERO(&cores);
            CPU_SET(first, &cores);
            sched_setaffinity(0, sizeof cores, &cores);
        }
    });
    probe.start(QStringLiteral(ORVANE_PEAK), arguments);
    EXPECT_TRUE(probe.waitForFinished(300'000 * slowdown));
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
        qint64 growth = 128 * MiB;  // the most taking it may add to what the program's own process held
        qint64 total = 300 * MiB;   // the most that process and the decoder hold at their peaks
        bool refused = false;       // at once, by what its headers declare: no decoder starts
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
        // Its scans need every coefficient at once: decoded in the child.
        {"a progressive 10000 by 7000 JPEG in a PDF",
         [] {
             return QStringList{"pdf", onePicture("progressive.pdf", rawRGB(10000, 7000).replace("FlateDecode", "DCTDecode"),
                                                  Images::largeJpeg({10000, 7000}, true))};
         },
         1},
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
         [] { return QStringList{"picture", file("larger.heic", heicDeclaring({8192, 4096}, {64, 48}))}; }, 0},
        {"a 10000 by 7000 JPEG file",
         [] { return QStringList{"picture", Files::write(Files::path("large.jpg"), Images::largeJpeg({10000, 7000}))}; },
         1},
        // A small file takes what the picture it declares takes, in the child;
        // what its data leaves out comes out grey.
        {"a small progressive JPEG claiming 6000 by 4000 in full colour",
         [] { return QStringList{"picture", file("claims.jpg", Images::jpegClaiming(6000, 4000, true, true))}; }, 1},
        {"a small progressive JPEG claiming 8000 by 6000",
         [] { return QStringList{"picture", file("claims.jpg", Images::jpegClaiming(8000, 6000, true))}; }, 1},
        // Qt's reader makes the logical screen, not the frame it reports: the
        // decoder child holds the 745 MB it takes, the program's own process nothing.
        {"a GIF of a few bytes whose logical screen is 2853 by 65280",
         [] { return QStringList{"picture", file("screen.gif", Images::gif({2853, 65280}, {2830, 63168, 23, 2112}))}; },
         1, 128 * MiB, 1024 * MiB},
        {"a GIF of a few bytes whose logical screen is 65535 by 4096",
         [] { return QStringList{"picture", file("screen.gif", Images::gif({65535, 4096}, {65500, 0, 35, 4096}))}; },
         0, 128 * MiB, 300 * MiB, true},
        {"a HEIC file declaring 12000 by 12000",
         [] { return QStringList{"picture", file("declared.heic", heicDeclaring({64, 48}, {12000, 12000}))}; },
         0, 128 * MiB, 300 * MiB, true},
        {"a BMP declaring 16384 by 16383",
         [] { return QStringList{"picture", file("declared.bmp", smallDeclaring("bmp", 18, 22, 4, {16384, 16383}))}; },
         0, 128 * MiB, 300 * MiB, true},
        {"a WebP declaring 16383 by 16383",
         [] { return QStringList{"picture", file("declared.webp", smallDeclaring("webp", 26, 28, 2, {16383, 16383}))}; },
         0, 128 * MiB, 300 * MiB, true},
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
        if (arguments.first() == "pdf") arguments << QString::number(decoding.count());
        if (arguments.first() == "picture") arguments << "1024" << QString() << QString::number(decoding.count());
        const Peak peak = peakOf(arguments);
        EXPECT_EQ(peak.pictures, c.pictures);
        EXPECT_GT(peak.peak, 0);
        if (!addressSanitized) {
            EXPECT_LT(peak.peak - peak.before, c.growth);
            // Counted over every process that works on it.
            EXPECT_LT(peak.peak + peak.children, c.total);
        }
        if (c.refused) {
            EXPECT_EQ(peak.children, 0);
        }
        EXPECT_LT(peak.seconds, std::min(double(decoding.count()) / 1000, 30.0 * slowdown));
        std::cout << c.what << ": peak " << peak.peak / MiB << " MiB, " << (peak.peak - peak.before) / MiB
                  << " MiB above the " << peak.before / MiB << " MiB before, decoder " << peak.children / MiB << " MiB, "
                  << peak.seconds << " s\n";
    }
}

// Soft colour bands (Images::largeJpeg): red grows from left to right.
bool banded(const QImage& made) {
    const QColor left = made.pixelColor(made.width() / 20, made.height() / 2);
    const QColor right = made.pixelColor(made.width() * 19 / 20, made.height() / 2);
    return left.red() < 60 && right.red() > 190;
}

// Red on the left half, blue on the right.
bool redThenBlue(const QImage& made) {
    const auto near = [](QColor pixel, QColor colour) {
        return std::abs(pixel.red() - colour.red()) < 30 && std::abs(pixel.green() - colour.green()) < 30 &&
               std::abs(pixel.blue() - colour.blue()) < 30;
    };
    return near(made.pixelColor(made.width() / 4, made.height() / 2), red) &&
           near(made.pixelColor(made.width() * 3 / 4, made.height() / 2), blue);
}

// Photographs of the sizes cameras and phones make, well compressed or not,
// convert: what decoding one takes follows its pixels, not its file's size.
TEST(PictureBounds, PhotographsOfAnySizeConvert) {
    const QImage redTile = [] {
        QImage tile(512, 512, QImage::Format_RGB32);
        tile.fill(red);
        return tile;
    }();
    const QImage blueTile = [] {
        QImage tile(512, 512, QImage::Format_RGB32);
        tile.fill(blue);
        return tile;
    }();
    struct Case {
        const char* what;
        QString name;
        std::function<QByteArray()> make;
        std::function<bool(const QImage&)> shows;
    };
    const QList<Case> cases = {
        {"a progressive 6000 by 4000 JPEG in full colour", "24mp.jpg",
         [] { return Images::largeJpeg({6000, 4000}, true, true, true); }, banded},
        {"a progressive 8000 by 6000 JPEG", "48mp.jpg", [] { return Images::largeJpeg({8000, 6000}, true, false, true); }, banded},
        {"a progressive 8064 by 6048 JPEG in full colour, well compressed", "48mp-444.jpg",
         [] { return Images::largeJpeg({8064, 6048}, true, true); }, banded},
        {"a baseline 12000 by 9000 JPEG", "108mp.jpg", [] { return Images::largeJpeg({12000, 9000}, false, false, true); },
         banded},
        {"a 10000 by 10000 PNG", "100mp.png", [] { return Images::largePng({10000, 10000}); }, banded},
        // As phones write them: a grid of tiles, here of few different ones.
        {"a phone's 8064 by 6048 HEIC", "IMG_0001.HEIC",
         [&] { return Images::largeHeic({8064, 6048}, {redTile, blueTile}, [](int x, int) { return x < 8 ? 0 : 1; }); },
         redThenBlue},
        {"an 8000 by 6000 WebP at quality 10", "48mp-10.webp", [] { return Images::largeWebp({8000, 6000}, red, blue, 10); },
         redThenBlue},
        {"an 8000 by 6000 WebP at quality 75", "48mp-75.webp", [] { return Images::largeWebp({8000, 6000}, red, blue, 75); },
         redThenBlue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray bytes = c.make();
        const QString kept = Files::path("made.jpg");
        QFile::remove(kept);
        const Peak peak = peakOf({"picture", file(c.name, bytes), "1024", kept, QString::number(decoding.count())});
        EXPECT_EQ(peak.pictures, 1);
        EXPECT_EQ(peak.longest, 1024);
        EXPECT_TRUE(c.shows(QImage(kept, "jpeg")));
        if (!addressSanitized) {
            // The program's own process grows by no more than one picture may take
            // there, beside the bytes it read; a decoder child stays within its limit.
            EXPECT_LT(peak.peak - peak.before, (bytes.size() + Decode::workingMemory) >> 10);
            const std::optional<qint64> need = Decode::need(bytes, *Decode::kindOf(bytes), 1024);
            ASSERT_TRUE(need);
            EXPECT_LT(peak.children, Decode::childMemory(bytes.size(), *need) >> 10);
        }
        std::cout << c.what << " (" << bytes.size() / (1 << 20) << " MiB): peak " << peak.peak / MiB << " MiB, "
                  << (peak.peak - peak.before) / MiB << " MiB above the " << peak.before / MiB << " MiB before, decoder "
                  << peak.children / MiB << " MiB, " << peak.seconds << " s\n";
    }
}

// The deadline ends a decoding inside its decoder, wherever it runs: each of
// these takes a good part of a second, and is given a fiftieth of one.
TEST(PictureBounds, TheDeadlineHoldsInsideEveryDecoder) {
    struct Case {
        const char* what;
        std::function<QByteArray()> make;
    };
    const QList<Case> cases = {
        {"a progressive 6000 by 4000 JPEG, here",
         [] { return Images::largeJpeg({6000, 4000}, true, false, true); }},
        {"a 6000 by 4000 PNG, here", [] { return Images::largePng({6000, 4000}); }},
        {"a progressive 8064 by 6048 JPEG in full colour, in the child",
         [] { return Images::largeJpeg({8064, 6048}, true, true); }},
        {"a GIF whose logical screen is 2853 by 65280, in the child",
         [] { return Images::gif({2853, 65280}, {2830, 63168, 23, 2112}); }},
        {"a phone's 8064 by 6048 HEIC, in the child",
         [] {
             QImage tile(512, 512, QImage::Format_RGB32);
             tile.fill(red);
             return Images::largeHeic({8064, 6048}, {tile}, [](int, int) { return 0; });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray bytes = c.make();
        QElapsedTimer timer;
        timer.start();
        EXPECT_TRUE(Decode::picture(bytes, *Decode::kindOf(bytes), 1024, true, QDeadlineTimer(20)).isNull());
        // Generous for a loaded machine: the answer comes when the time is up.
        EXPECT_LT(timer.elapsed(), 2000 * slowdown);
    }
}

// A deck of photographs gives every page's picture on one core, however long
// that takes: each picture has its time, the deck none. Here the deck takes
// several times the time of one picture.
TEST(PictureBounds, ALongPhotoDeckGivesEveryPictureOnOneCore) {
    constexpr int pages = 40;
    const QString deck = file("photos.pdf", Decks::jpeg2000Photos(pages, {2048, 1536}));
    const auto eachPicture = std::chrono::milliseconds(500) * slowdown;
    const Peak peak = peakOf({"pdf", deck, QString::number(eachPicture.count())}, true);
    EXPECT_EQ(peak.pictures, pages);
    EXPECT_EQ(peak.longest, 1024);
    std::cout << pages << " pictures on one core in " << peak.seconds << " s, each given "
              << double(eachPicture.count()) / 1000 << " s\n";
}

TEST(PictureBounds, EachPictureIsGivenUpAtItsDeadline) {
    // Each image unpacks to 768 MiB: seconds of work, and ten of them.
    const QString path = zeroImages("slow.pdf", 10, 16384, 16384);
    QElapsedTimer timer;
    timer.start();
    const auto taken = PDFPictures::extract(path, std::chrono::milliseconds(250));
    // Generous for a loaded machine: each stops within moments of its 250 ms,
    // where taking it whole would take seconds.
    EXPECT_LT(timer.elapsed(), 10 * 500 * slowdown);
    EXPECT_LT(taken.size(), size_t(10));
}

}  // namespace
