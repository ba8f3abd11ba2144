/*
 * Tests the picture layer: which paths count as pictures, how sources are registered under SHA-1
 * ids, how files are fingerprinted, how zip members are listed and cached, and how picture files
 * and zip members become JPEGs. Each test writes its inputs under Files::path and calls Pictures
 * or Decode directly, then reads the JPEG back with Qt to check its size, colours or quantization
 * tables. Converted pictures are scaled so their longest side fits `across`, turned upright by
 * their orientation tags, and put on white where transparent. One test swaps the decoder path and
 * the child program, then sets them back to ORVANE_DECODER and ORVANE_PROGRAM.
 */
#include "pictures/Decode.h"
#include "pictures/Pictures.h"
#include "platform/ChildProcess.h"

#include "support/Files.h"
#include "support/Images.h"
#include "support/Pdfs.h"
#include "support/Printers.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageWriter>
#include <QDateTime>
#include <QFile>
#include <QPainter>
#include <QtConcurrent/QtConcurrentMap>
#include <gtest/gtest.h>

namespace {

using Images::crc32;
using Images::encoded;
using Images::withOrientation;

// Forces the JPEG reader whatever the bytes hold; bytes it cannot read give a null QImage, whose
// size is empty.
QImage decoded(const QByteArray& jpeg) { return QImage::fromData(jpeg, "JPEG"); }

// The first value of each quantization table the JPEG carries.
QList<int> quantizationStarts(const QByteArray& jpeg) {
    // Walks the marker segments that follow the two-byte start marker: each is 0xFF, a marker
    // byte, then a big-endian length that counts its own two bytes but not the marker's.
    QList<int> starts;
    for (qsizetype at = 2; at + 4 < jpeg.size();) {
        // Anything but 0xFF here means the walk has lost its place, so it stops rather than read
        // lengths from picture data.
        if (uchar(jpeg[at]) != 0xff) break;
        uchar marker = uchar(jpeg[at + 1]);
        int length = (uchar(jpeg[at + 2]) << 8) | uchar(jpeg[at + 3]);
        // A DQT segment is read as 65-byte tables, one byte of precision and id then 64 values;
        // the first value sits one byte in. A segment of length 132 spans 134 bytes and holds
        // tables at at+4 and at+69, since at+69+65 = at+134 still fits.
        if (marker == 0xdb)
            for (qsizetype table = at + 4; table + 65 <= at + 2 + length; table += 65) starts << uchar(jpeg[table + 1]);
        // After the start of scan come entropy-coded bytes, not segments, so no table can follow.
        if (marker == 0xda) break;
        // Steps over the marker's two bytes and the length, which already counts its own two.
        at += 2 + length;
    }
    return starts;
}

// Only the last path component's extension counts, in any letter case: "/dir.x/deck.png" is a
// picture, while "folder.png/file", "c.png.txt" and "png" with no dot are not.
TEST(Pictures, KindsAreTenExtensionsInAnyCase) {
    EXPECT_EQ(Pictures::kinds().size(), 10);
    for (const char* path : {"a.png", "b.JPG", "c.jpeg", "d.Gif", "e.tif", "f.TIFF", "g.bmp", "h.heic", "i.HEIF",
                             "j.webp", "/dir.x/deck.png", "Data/sub dir/shot-3.PNG"})
        EXPECT_TRUE(Pictures::isPicture(path)) << path;
    for (const char* path : {"a.svg", "b.emf", "png", "c.png.txt", "folder.png/file", "d.", ""})
        EXPECT_FALSE(Pictures::isPicture(path)) << path;
}

// The id of a key is the SHA-1 of its UTF-8 bytes, so "abc" gives the well-known digest;
// registering the same key again keeps the id and replaces what it maps to.
TEST(Pictures, IdsAreTheSha1OfTheKeyAndTheLastRegistrationStays) {
    const PictureSource first{"/a.pptx", QStringLiteral("ppt/media/1.png")};
    const PictureSource second{"/b.pptx", QStringLiteral("ppt/media/2.png")};
    QString id = Pictures::registerSource("abc", first);
    EXPECT_EQ(id, "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(Pictures::source(id), first);
    EXPECT_EQ(Pictures::registerSource("abc", second), id);
    EXPECT_EQ(Pictures::source(id), second);
    // "é" hashes as its two UTF-8 bytes.
    EXPECT_EQ(Pictures::registerSource(QString::fromUtf8("\xc3\xa9"), first), Pictures::sha1("\xc3\xa9"));
    EXPECT_FALSE(Pictures::source("0000000000000000000000000000000000000000"));
}

// The time is the seconds and nanoseconds taken as one double, written in the shortest form that
// reads back to it and always with a decimal point.
TEST(Pictures, AFingerprintWritesTheFullModificationTimeInItsShortestForm) {
    struct Case {
        qint64 seconds, nanoseconds;
        QString time;
    };
    // Digits past a double's precision fall away: 1234567890 s plus 987654321 ns is the double
    // 1234567890.9876542, and -2 s plus half a second writes as -1.5.
    const QList<Case> cases = {
        {1700000000, 0, "1700000000.0"},
        {1700000000, 250'000'000, "1700000000.25"},
        {1700000000, 123'456'789, "1700000000.1234567"},
        {1700000000, 1'000, "1700000000.000001"},
        {1234567890, 987'654'321, "1234567890.9876542"},
        {-2, 500'000'000, "-1.5"},
    };
    // Five bytes, so every fingerprint of this file starts with its size, 5.
    const QString file = Files::write(Files::path("Data/photo.jpeg"), "12345");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time.toStdString());
        Files::touch(file, c.seconds, c.nanoseconds);
        // Each case first sets the file's modification time to the case's seconds and nanoseconds.
        EXPECT_EQ(Pictures::fingerprint(file, "photo.jpeg"), "5 " + c.time + " photo.jpeg");
    }
    // A file that does not exist is fingerprinted with size 0 and time 0.0, the name still last.
    EXPECT_EQ(Pictures::fingerprint(Files::path("Data/gone.jpeg"), "gone"), "0 0.0 gone");
}

// Finished JPEGs take the SHA-1 of their bytes, not of their path, as their id.
TEST(Pictures, FinishedJpegsAreRegisteredByTheirBytes) {
    const QByteArray jpeg = "not really a jpeg";
    QString figure = Pictures::registerFigure("/pics/x.jpg", jpeg);
    EXPECT_EQ(figure, Pictures::sha1(jpeg));
    EXPECT_EQ(Pictures::source(figure), (PictureSource{"/pics/x.jpg", std::nullopt, "fig.image", true}));
    // The same bytes from another path give the same id, so this later registration replaces the
    // figure's source, now with the page role.
    QString page = Pictures::registerReady("/pages/y.jpg", jpeg);
    EXPECT_EQ(page, figure);
    EXPECT_EQ(Pictures::source(page), (PictureSource{"/pages/y.jpg", std::nullopt, "page.image", true}));
}

// Each member maps to its CRC-32 as eight lowercase, zero-padded hex digits, a space, then its
// length; names keep their inner spaces exactly.
TEST(Pictures, ZipMembersAreListedWithCrcAndLength) {
    const QByteArray one = "first member", two = "second, with blanks in its name";
    const QString zip = Files::zip(Files::path("a.zip"), {{"media/one.png", one}, {"media/my photo  2.png", two}});
    const QHash<QString, QString> expected{
        {"media/one.png", QStringLiteral("%1 %2").arg(crc32(one), 8, 16, QChar('0')).arg(one.size())},
        {"media/my photo  2.png", QStringLiteral("%1 %2").arg(crc32(two), 8, 16, QChar('0')).arg(two.size())},
    };
    EXPECT_EQ(Pictures::zipMembers(zip), expected);
}

TEST(Pictures, ListingLinesAreReadByTheirShape) {
    const QString output = Files::write(Files::path("listing.txt"),
        "Archive:  deck.pptx\n"
        " Length   Method    Size  Cmpr    Date    Time   CRC-32   Name\n"
        "--------  ------  ------- ---- ---------- ----- --------  ----\n"
        "     120  Defl:N       80  33% 2024-01-02 10:00 0a1b2c3d  ppt/slides/slide1.xml\n"
        "       5  Stored        5   0% 2024-01-02 10:00 11111111    leading and trailing   \n"
        "       7  Stored        7   0% 2024-01-02 10:00 1234567  seven-digit crc.png\n"
        "     x12  Stored        7   0% 2024-01-02 10:00 12345678  not a length.png\n"
        "       9  Stored        9   0% 2024-01-02 10:00 22222222\n"
        "       6  Stored        6   0% 2024-01-02 10:00 33333333  ppt/slides/slide1.xml\n"
        "--------          -------  ---                            -------\n"
        "     138              100  28%                            4 files\n");
    Files::UnzipStandIn unzip("cat '" + output + "'");
    const QHash<QString, QString> expected{
        {"ppt/slides/slide1.xml", "33333333 6"},
        {"leading and trailing", "11111111 5"},
    };
    EXPECT_EQ(Pictures::zipMembers(Files::path("deck.pptx")), expected);
}

TEST(Pictures, ListingIsCachedUntilTheFileChanges) {
    Files::UnzipStandIn unzip;
    const QString zip = Files::path("deck.pptx");

    // Missing: empty, and kept under the distant past.
    EXPECT_TRUE(Pictures::zipMembers(zip).isEmpty());
    EXPECT_TRUE(Pictures::zipMembers(zip).isEmpty());
    EXPECT_EQ(unzip.runs(), 1);

    Files::zip(zip, {{"a.png", "a"}});
    // Setting a time of its own makes the new file's time differ from the one the missing file was
    // cached under, so the next call lists again.
    Files::touch(zip, QDateTime::fromSecsSinceEpoch(1700000000));
    EXPECT_EQ(Pictures::zipMembers(zip).keys(), QStringList{"a.png"});
    EXPECT_EQ(Pictures::zipMembers(zip).keys(), QStringList{"a.png"});
    EXPECT_EQ(unzip.runs(), 2);

    Files::zip(zip, {{"b.png", "b"}});
    // One second later is enough for the cache to see a change and list again: a third run.
    Files::touch(zip, QDateTime::fromSecsSinceEpoch(1700000001));
    EXPECT_EQ(Pictures::zipMembers(zip).keys(), QStringList{"b.png"});
    EXPECT_EQ(unzip.runs(), 3);
}

// A source marked finished is read and returned unchanged, whatever `across` is, even bytes no
// decoder would take.
TEST(Pictures, ReadySourcesAreSentByteForByte) {
    const QByteArray bytes = "finished \xff\xd8 bytes, not decoded";
    const QString file = Files::write(Files::path("ready.jpg"), bytes);
    for (int across : {1, 1024, 5000}) EXPECT_EQ(Pictures::jpeg({file, std::nullopt, "page.image", true}, across), bytes);
    EXPECT_FALSE(Pictures::jpeg({Files::path("gone.jpg"), std::nullopt, "page.image", true}));
}

// The longest side is scaled down to `across` and the other side rounded, while a smaller picture
// keeps its size: 1500 by 1000 into 1280 gives 1000 × 1280 / 1500 = 853.3, so 853, and 5000 by 3
// into 1000 gives 0.6, so 1.
TEST(Pictures, JpegKeepsTheLongestSideWithinAcross) {
    struct Case {
        QSize stored;
        const char* format;
        int across;
        QSize expected;
    };
    const QList<Case> cases = {
        {{800, 600}, "png", 1024, {800, 600}},
        {{4000, 3000}, "jpeg", 1024, {1024, 768}},
        {{1200, 1600}, "png", 1024, {768, 1024}},
        {{1500, 1000}, "bmp", 1280, {1280, 853}},
        {{5000, 3}, "png", 1000, {1000, 1}},
        // Halves away from zero, as for pictures taken from PDFs: 682.67 and 512.5 round up.
        {{3000, 2000}, "jpeg", 1024, {1024, 683}},
        {{3000, 2000}, "png", 1024, {1024, 683}},
        {{2048, 1025}, "jpeg", 1024, {1024, 513}},
        {{2048, 1025}, "bmp", 1024, {1024, 513}},
    };
    for (const Case& c : cases) {
        QImage image(c.stored, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        // Each picture is written in its case's format, so JPEG, PNG and BMP readers all go
        // through the same scaling.
        const QString file = Files::write(Files::path(QStringLiteral("p.%1").arg(c.format)), encoded(image, c.format));
        std::optional<QByteArray> jpeg = Pictures::jpeg({file, std::nullopt}, c.across);
        ASSERT_TRUE(jpeg) << c.format;
        EXPECT_EQ(decoded(*jpeg).size(), c.expected) << c.stored.width() << "x" << c.stored.height();
    }
}

// What converting takes goes by the pixels a picture declares: a file far
// larger than its pixels (a scan's, here a small picture with a long tail the
// decoder never reads) converts, up to the cap on what one picture may take.
TEST(Pictures, NoPictureIsRefusedForItsFileSizeBelowTheCap) {
    // A 64 by 48 picture whose file is then stretched far past its pixels.
    QImage small(64, 48, QImage::Format_RGB32);
    small.fill(Qt::darkCyan);
    struct Case {
        const char* what;
        const char* format;
        qint64 size;
        bool converts;
    };
    const QList<Case> cases = {
        {"a TIFF file of 300 MB", "tiff", qint64(300) << 20, true},
        {"a JPEG file past 1 GiB", "jpeg", (qint64(1) << 30) + 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = Files::write(Files::path(QStringLiteral("long.%1").arg(c.format)), encoded(small, c.format));
        // Sparse: the tail takes no room on the disk.
        ASSERT_TRUE(QFile::resize(path, c.size));
        const std::optional<QByteArray> jpeg = Pictures::jpeg({path, std::nullopt});
        // Only the JPEG past 1 GiB is refused, by its file's length; the 300 MiB TIFF converts as
        // its 64 by 48 pixels.
        ASSERT_EQ(jpeg.has_value(), c.converts);
        if (jpeg) {
            EXPECT_EQ(decoded(*jpeg).size(), small.size());
        }
    }
}

// Orientation 6 stores a picture to be turned a quarter right, so the stored left half, red, ends
// at the top.
TEST(Pictures, JpegTurnsPhotographsUpright) {
    // Stored 40×20: red on the left, blue on the right; tagged to be shown turned right.
    QImage stored(40, 20, QImage::Format_RGB32);
    stored.fill(Qt::blue);
    QPainter(&stored).fillRect(0, 0, 20, 20, Qt::red);
    const QString file = Files::write(Files::path("side.jpg"), withOrientation(encoded(stored, "jpeg"), 6));

    for (int across : {1024, 16}) {
        QImage upright = decoded(*Pictures::jpeg({file, std::nullopt}, across));
        // Upright the 40 by 20 picture is 20 by 40; at 16 across that becomes 8 by 16.
        const QSize expected = across == 16 ? QSize(8, 16) : QSize(20, 40);
        ASSERT_EQ(upright.size(), expected);
        // Samples sit a fifth from each end, away from the middle where the JPEG blurs red into
        // blue.
        QColor top = upright.pixelColor(expected.width() / 2, expected.height() / 5);
        QColor bottom = upright.pixelColor(expected.width() / 2, expected.height() * 4 / 5);
        EXPECT_GT(top.red(), 180) << across;
        EXPECT_LT(top.blue(), 80) << across;
        EXPECT_GT(bottom.blue(), 180) << across;
        EXPECT_LT(bottom.red(), 80) << across;
    }
}

// Stored 40×20 (HEIC: 64×32): red on the left, blue on the right.
QImage redThenBlue(QSize size) {
    QImage stored(size, QImage::Format_RGB32);
    stored.fill(Qt::blue);
    // The left half, width / 2 wide and full height, is red; the rest stays blue.
    QPainter(&stored).fillRect(0, 0, size.width() / 2, size.height(), Qt::red);
    return stored;
}

// Red at the top and blue at the bottom, as a picture turned right shows.
void expectRedAboveBlue(const QImage& upright) {
    // Samples in the middle column, a fifth from the top and from the bottom, clear of the blurred
    // boundary between the colours.
    const QColor top = upright.pixelColor(upright.width() / 2, upright.height() / 5);
    const QColor bottom = upright.pixelColor(upright.width() / 2, upright.height() * 4 / 5);
    EXPECT_GT(top.red(), 180);
    EXPECT_LT(top.blue(), 80);
    EXPECT_GT(bottom.blue(), 180);
    EXPECT_LT(bottom.red(), 80);
}

// Phones and editors name a photograph's orientation in each kind's own place:
// every one comes out upright, as a JPEG does.
TEST(Pictures, PhotographsOfEveryKindAreTurnedUpright) {
    // Each case stores the same 40 by 20 picture and tags it to be turned right in its kind's own
    // way.
    const QImage stored = redThenBlue({40, 20});
    const QByteArray png = encoded(stored, "png");
    const QByteArray tiff = [&] {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "tiff");
        // The TIFF writer records the turn as the file's orientation tag and leaves the pixels as
        // stored.
        writer.setTransformation(QImageIOHandler::TransformationRotate90);
        EXPECT_TRUE(writer.write(stored));
        return bytes;
    }();
    const QByteArray webp = encoded(stored, "webp");
    // The first chunk after the 12-byte RIFF header must be VP8 or VP8L, a WebP without the
    // extended header, so that webpWithOrientation can add the EXIF chunk itself.
    ASSERT_TRUE(webp.mid(12, 3) == "VP8");  // a simple WebP, one picture chunk
    struct Case {
        const char* what;
        QString name;
        QByteArray bytes;
    };
    const QList<Case> cases = {
        {"a JPEG with Exif", "side.jpg", withOrientation(encoded(stored, "jpeg"), 6)},
        {"a TIFF with its orientation tag", "side.tif", tiff},
        {"a PNG with an eXIf chunk before its pixels", "side.png",
         Images::withPngChunks(png, Images::pngChunk("eXIf", Images::exif(6)), {})},
        {"a PNG with an eXIf chunk after its pixels", "side.png",
         Images::withPngChunks(png, {}, Images::pngChunk("eXIf", Images::exif(6)))},
        {"a PNG whose eXIf begins as a JPEG's", "side.png",
         Images::withPngChunks(png, Images::pngChunk("eXIf", QByteArray("Exif\0\0", 6) + Images::exif(6)), {})},
        {"a WebP with an EXIF chunk", "side.webp", Images::webpWithOrientation(webp, stored.size(), 6)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = Files::write(Files::path(c.name), c.bytes);
        // Each file converts at full size and at 16 across: 20 by 40 upright, then 8 by 16.
        for (const auto& [across, expected] : {std::pair{1024, QSize(20, 40)}, std::pair{16, QSize(8, 16)}}) {
            const std::optional<QByteArray> jpeg = Pictures::jpeg({file, std::nullopt}, across);
            ASSERT_TRUE(jpeg);
            const QImage upright = decoded(*jpeg);
            ASSERT_EQ(upright.size(), expected);
            expectRedAboveBlue(upright);
        }
    }
}

TEST(Pictures, HeicPhotographsConvertUprightAndScaled) {
    // A 64 by 32 HEIC tagged with orientation 6; upright it is 32 by 64.
    const QByteArray sideways = Images::heic(redThenBlue({64, 32}), 6);
    struct Case {
        const char* what;
        QString name;
        QByteArray bytes;
        int across;
        QSize expected;  // empty: no picture
    };
    QImage clear(64, 64, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    QPainter(&clear).fillRect(16, 16, 32, 32, Qt::black);
    const QList<Case> cases = {
        {"turned upright", "phone.heic", sideways, 1024, {32, 64}},
        {"upright and scaled", "phone.HEIC", sideways, 16, {8, 16}},
        {"a larger picture scaled", "big.heif", Images::heic(redThenBlue({1200, 800})), 600, {600, 400}},
        {"transparent parts come out white", "clear.heic", Images::heic(clear), 1024, {64, 64}},
        {"cut short", "broken.heic", sideways.left(sideways.size() / 2), 1024, {}},
        {"not HEIC at all", "text.heic", "just text, no boxes", 1024, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<QByteArray> jpeg = Pictures::jpeg({Files::write(Files::path(c.name), c.bytes), std::nullopt}, c.across);
        // An empty expected size marks a file that must give no JPEG at all.
        if (c.expected.isEmpty()) {
            EXPECT_FALSE(jpeg);
            continue;
        }
        ASSERT_TRUE(jpeg);
        const QImage image = decoded(*jpeg);
        ASSERT_EQ(image.size(), c.expected);
        // Only the sideways file is checked for colour, as the other cases are not split into red
        // and blue.
        if (c.bytes == sideways) expectRedAboveBlue(image);
    }
    // Reads back the transparent case written in the loop, at the default size: the clear corner
    // comes out white, the black square stays black.
    const QImage white = decoded(*Pictures::jpeg({Files::path("clear.heic"), std::nullopt}));
    EXPECT_GT(qGray(white.pixel(2, 2)), 245);
    EXPECT_LT(qGray(white.pixel(32, 32)), 20);
}

// Where the decoder is missing beside the program, the program decodes in its
// role, in a process of its own, and gives the same pictures; with neither,
// those pictures are passed over: none is ever decoded in this process.
TEST(Pictures, WithoutTheDecoderTheProgramDecodesInItsRole) {
    const QImage stored = redThenBlue({64, 32});
    const QStringList files = {
        Files::write(Files::path("phone.heic"), Images::heic(stored, 6)),
        Files::write(Files::path("scan.tif"), encoded(stored, "tiff")),
        Files::write(Files::path("photo.webp"), encoded(stored, "webp")),
    };
    // The answers with the decoder present are taken first, before the decoder path is pointed at
    // a file that does not exist.
    QList<std::optional<QByteArray>> withDecoder;
    for (const QString& file : files) withDecoder << Pictures::jpeg({file, std::nullopt}, 1024);
    const QString missing = Files::path("not there");
    struct Case {
        const char* what;
        QString program;  // serving where the decoder is missing
        bool comesOut;
    };
    const QList<Case> cases = {
        {"the program in the decoder's role", ORVANE_PROGRAM, true},
        {"no decoder and no program to start", missing, false},
    };
    // From here the decoder is missing for both cases; only the child program changes between
    // them.
    Decode::setDecoderPathForTesting(missing);
    for (const Case& c : cases) {
        ChildProcess::setProgramForTesting(c.program);
        for (qsizetype i = 0; i < files.size(); ++i) {
            SCOPED_TRACE(QString("%1, %2").arg(c.what, files[i]).toStdString());
            ASSERT_TRUE(withDecoder[i]);
            const std::optional<QByteArray> jpeg = Pictures::jpeg({files[i], std::nullopt}, 1024);
            // The program in the decoder's role must give the same bytes as the decoder, for all
            // three kinds.
            if (c.comesOut)
                EXPECT_EQ(jpeg, withDecoder[i]);
            else
                EXPECT_FALSE(jpeg);
        }
    }
    // Sets back the decoder and program that later tests use.
    Decode::setDecoderPathForTesting(ORVANE_DECODER);
    ChildProcess::setProgramForTesting(ORVANE_PROGRAM);
}

TEST(Pictures, TheDecoderIsChosenByTheFirstBytesAmongTheRasterKinds) {
    QImage secret(40, 40, QImage::Format_RGB32);
    secret.fill(Qt::red);
    // The SVG points at this red picture by path; were it drawn, its contents would come out, so
    // an SVG must give no JPEG.
    const QString secretPath = Files::write(Files::path("private/secret.png"), Images::encoded(secret, "png"));
    const QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                           "width=\"40\" height=\"40\"><image xlink:href=\"" + secretPath.toUtf8() +
                           "\" width=\"40\" height=\"40\"/></svg>";
    QImage photo(64, 40, QImage::Format_RGB32);
    photo.fill(Qt::darkGreen);
    const QByteArray png = Images::encoded(photo, "png");
    // An icon file holding that PNG, as icon files for 32 by 32 points do.
    QByteArray icns = "ic11" + QByteArray::fromHex(QByteArray::number(8 + png.size(), 16).rightJustified(8, '0')) + png;
    // The outer icns header wraps the entry the same way, its length counting its own 8 bytes and
    // the whole entry.
    icns = "icns" + QByteArray::fromHex(QByteArray::number(8 + icns.size(), 16).rightJustified(8, '0')) + icns;
    PdfBuilder pdf;
    pdf.page({{"Im1", pdf.jpeg(photo)}});

    struct Case {
        const char* what;
        QString name;
        QByteArray bytes;
        bool picture;
    };
    // Web downloads and phone exports are often named for another kind than they hold.
    const QList<Case> cases = {
        {"a PNG named as one", "photo.png", png, true},
        {"a JPEG named .png", "photo.png", Images::encoded(photo, "jpeg"), true},
        {"a PNG named .jpg", "photo.jpg", png, true},
        {"a WebP named .jpg", "photo.jpg", Images::encoded(photo, "webp"), true},
        {"a HEIC photograph named .jpg", "IMG_0001.jpg", Images::heic(photo), true},
        {"a BMP named .jpeg", "photo.jpeg", Images::encoded(photo, "bmp"), true},
        {"a TIFF named .PNG", "photo.PNG", Images::encoded(photo, "tiff"), true},
        {"a PNG named .heic", "photo.heic", png, true},
        {"SVG that shows another file, named .png", "photo.png", svg, false},
        {"the same SVG named .svg", "photo.svg", svg, false},
        {"an icon file named .png", "photo.png", icns, false},
        {"a PDF named .png", "photo.png", pdf.bytes(), false},
        {"a PNG with a name of no picture kind", "photo.txt", png, false},
    };
    // The files are read by their first bytes, but only names of the ten picture kinds are tried:
    // a PNG named .txt gives nothing.
    for (const Case& c : cases) {
        const QString path = Files::write(Files::path("kinds/" + c.name), c.bytes);
        // Inside a zip the member's name is the one that counts.
        const QString zip = Files::zip(Files::path("kinds/deck.pptx"), {{"ppt/media/" + c.name, c.bytes}});
        // Each case runs twice: as a file on disk and as a member of a zip under the same name.
        for (const PictureSource& source : {PictureSource{path, std::nullopt}, PictureSource{zip, "ppt/media/" + c.name}}) {
            const std::optional<QByteArray> jpeg = Pictures::jpeg(source);
            EXPECT_EQ(jpeg.has_value(), c.picture) << c.what << (source.member ? " in a zip" : "");
            if (jpeg) {
                // Any picture that converts must be the 64 by 40 photo, whatever decoder read it.
                EXPECT_EQ(decoded(*jpeg).size(), QSize(64, 40)) << c.what;
            }
        }
    }
}

TEST(Pictures, TransparencyComesOutWhite) {
    QImage image(40, 40, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter(&image).fillRect(10, 10, 20, 20, Qt::black);
    const QString file = Files::write(Files::path("clear.png"), encoded(image, "png"));

    // Alpha is dropped onto white: the clear corners read near white, the black square near black.
    QImage out = decoded(*Pictures::jpeg({file, std::nullopt}));
    ASSERT_EQ(out.size(), QSize(40, 40));
    EXPECT_FALSE(out.hasAlphaChannel());
    for (QPoint corner : {QPoint(1, 1), QPoint(38, 1), QPoint(1, 38), QPoint(38, 38)})
        EXPECT_GT(qGray(out.pixel(corner)), 245);
    EXPECT_LT(qGray(out.pixel(20, 20)), 10);
}

// Chunks libpng reads, skips or does not know must not change the pixels, while tRNS and iCCP
// colour chunks must be applied.
TEST(Pictures, PngsConvertAsTheirPixelsAndColourChunksSay) {
    using Images::pngChunk;
    const QByteArray nul(1, '\0');
    const QByteArray text = pngChunk("tEXt", "Comment" + nul + "first slide") +
                            pngChunk("zTXt", "Comment" + nul + nul + qCompress("notes").mid(4)) +  // zlib's stream
                            pngChunk("iTXt", "Title" + nul + nul + nul + "en" + nul + nul + "Hello");
    // Exif naming the orientation as stored, a suggested palette, a time and a
    // chunk of no kind libpng knows.
    const QByteArray exif = QByteArray::fromHex("4d4d002a 00000008 0001 0112 0003 00000001 0001 0000 00000000");
    const QByteArray others = pngChunk("eXIf", exif) + pngChunk("sPLT", "suggested" + nul + "\x08" + QByteArray(6, 'a')) +
                              pngChunk("tIME", QByteArray::fromHex("07ea0c10111231")) + pngChunk("ruSt", "unknown");

    QImage blue(40, 20, QImage::Format_RGB32);
    blue.fill(QColor(20, 60, 200));
    // A palette of one fully clear colour, with every pixel using it, so the whole picture should
    // come out white.
    QImage clear(40, 20, QImage::Format_Indexed8);  // written with a tRNS chunk
    clear.setColorTable({qRgba(0, 0, 0, 0)});
    clear.fill(0);
    QImage linear(40, 20, QImage::Format_RGB32);  // written with an iCCP chunk
    linear.fill(QColor(128, 128, 128));
    // Grey 128 in linear light is about 188 once brought to sRGB, which the case below expects.
    linear.setColorSpace(QColorSpace(QColorSpace::SRgbLinear));
    struct Case {
        const char* what;
        const QImage& image;
        QByteArray afterHeader, beforeEnd;
        QColor colour;
    };
    const QList<Case> cases = {
        {"text before and after the pixels", blue, text, text, QColor(20, 60, 200)},
        {"Exif and other chunks nothing uses", blue, others, others, QColor(20, 60, 200)},
        {"a palette of one clear colour, and text", clear, text, text, Qt::white},
        {"a linear colour profile, and text", linear, text, text, QColor(188, 188, 188)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray png = Images::withPngChunks(encoded(c.image, "png"), c.afterHeader, c.beforeEnd);
        const QString file = Files::write(Files::path("chunks.png"), png);
        const std::optional<QByteArray> jpeg = Pictures::jpeg({file, std::nullopt});
        ASSERT_TRUE(jpeg);
        const QImage out = decoded(*jpeg);
        ASSERT_EQ(out.size(), QSize(40, 20));
        const QColor middle = out.pixelColor(20, 10);
        // Within 4 of the expected colour on each channel, to allow for the JPEG's rounding.
        EXPECT_NEAR(middle.red(), c.colour.red(), 4);
        EXPECT_NEAR(middle.green(), c.colour.green(), 4);
        EXPECT_NEAR(middle.blue(), c.colour.blue(), 4);
    }
}

TEST(Pictures, JpegIsEncodedAtQualityEighty) {
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(Qt::gray);
    const QString file = Files::write(Files::path("q.png"), encoded(image, "png"));
    // libjpeg's base tables start at 16 and 17, scaled by 40% at quality 80.
    EXPECT_EQ(quantizationStarts(*Pictures::jpeg({file, std::nullopt})), (QList<int>{6, 7}));
    EXPECT_EQ(quantizationStarts(*Pictures::encodeJPEG(image)), (QList<int>{6, 7}));
    // A null image encodes to no JPEG at all.
    EXPECT_FALSE(Pictures::encodeJPEG(QImage()));
}

// Brackets in the zip's path and its member's name must be taken as they stand.
TEST(Pictures, JpegOfZipMembersTakesTheNameLiterally) {
    QImage red(10, 10, QImage::Format_RGB32), green(10, 10, QImage::Format_RGB32);
    red.fill(Qt::red);
    green.fill(Qt::green);
    const QString zip = Files::zip(Files::path("deck [1].pptx"),
                                   {{"ppt/media/photo[1].png", encoded(red, "png")}, {"ppt/media/photo1.png", encoded(green, "png")}});
    // A second zip with only the green member, named as "deck [1].pptx" would match as a pattern.
    Files::zip(Files::path("deck 1.pptx"), {{"ppt/media/photo1.png", encoded(green, "png")}});

    // Read as a pattern, "[1]" would match "1", picking the green photo1.png or the zip "deck
    // 1.pptx"; red shows both names were taken literally.
    std::optional<QByteArray> jpeg = Pictures::jpeg({zip, QStringLiteral("ppt/media/photo[1].png")});
    ASSERT_TRUE(jpeg);
    EXPECT_GT(QColor(decoded(*jpeg).pixel(5, 5)).red(), 200);
    // A missing member, a missing zip, a missing file and a file that is not a picture each give
    // no JPEG.
    EXPECT_FALSE(Pictures::jpeg({zip, QStringLiteral("ppt/media/missing.png")}));
    EXPECT_FALSE(Pictures::jpeg({Files::path("gone.pptx"), QStringLiteral("ppt/media/photo1.png")}));
    EXPECT_FALSE(Pictures::jpeg({Files::path("gone.png"), std::nullopt}));
    EXPECT_FALSE(Pictures::jpeg({Files::write(Files::path("text.png"), "just text"), std::nullopt}));
}

// Half-transparent pixels put on white and scaled to 100 across, done here once and then eight
// times over on worker threads.
TEST(Pictures, JpegRunsOnWorkerThreadsAlike) {
    QImage image(300, 200, QImage::Format_ARGB32);
    image.fill(QColor(200, 40, 40, 120));
    const PictureSource source{Files::write(Files::path("w.png"), encoded(image, "png")), std::nullopt};
    const std::optional<QByteArray> here = Pictures::jpeg(source, 100);
    ASSERT_TRUE(here);
    const QList<std::optional<QByteArray>> there = QtConcurrent::blockingMapped(
        QList<PictureSource>(8, source), [](const PictureSource& s) { return Pictures::jpeg(s, 100); });
    // Every worker thread must give the same bytes as the calling thread.
    for (const std::optional<QByteArray>& jpeg : there) EXPECT_EQ(jpeg, here);
}

}  // namespace
