#include "pictures/PDFPictures.h"

#include "support/Files.h"
#include "support/Images.h"
#include "support/Pdfs.h"
#include "support/Sanitizers.h"

#include <QElapsedTimer>
#include <QImage>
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

struct Peak {
    qint64 peak = 0, before = 0, pictures = -1;  // memory in KiB
};

// Runs the taking in a process of its own, which tells its peak memory. The
// process may not hold more than 300 MiB of data: an allocation past that
// fails there, and must not end it.
Peak peakOf(const QStringList& arguments) {
    QProcess probe;
    probe.setChildProcessModifier([] {
        const rlimit limit{rlim_t(300) << 20, rlim_t(300) << 20};
        setrlimit(RLIMIT_DATA, &limit);
    });
    probe.start(QStringLiteral(ORVANE_PEAK), arguments);
    EXPECT_TRUE(probe.waitForFinished(300000));
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(probe.exitCode(), 0);
    const QList<QByteArray> words = probe.readAllStandardOutput().simplified().split(' ');
    EXPECT_EQ(words.value(0), "peak") << probe.readAllStandardError().toStdString();
    return {words.value(1).toLongLong(), words.value(3).toLongLong(), words.value(5).toLongLong()};
}

bool underSanitizers() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#endif
#endif
    return false;
}

TEST(PictureBounds, TakingPicturesStaysUnder300MiB) {
    if (underSanitizers()) GTEST_SKIP() << "the sanitizers' own bookkeeping is counted as the process's memory";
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
        // Its scans need every coefficient at once: more than a decoding may hold.
        {"a progressive 10000 by 7000 JPEG in a PDF",
         [] {
             return QStringList{"pdf", onePicture("progressive.pdf", rawRGB(10000, 7000).replace("FlateDecode", "DCTDecode"),
                                                  Images::largeJpeg({10000, 7000}, true))};
         },
         0},
        // One resolution level only: it cannot be decoded small.
        {"a JPEG 2000 image of 2400 by 2400 at one level",
         [&] {
             return QStringList{"pdf", onePicture("jpx.pdf", "/Width 2400 /Height 2400 /Filter /JPXDecode",
                                                  Images::jpeg2000(photo, false, 1))};
         },
         0},
        // OpenJPEG would set up every tile before finding no data for them.
        {"a JPEG 2000 codestream claiming 64009 tiles",
         [&] {
             QByteArray jpx = Images::jpeg2000(photo.copy(0, 0, 64, 64), true);
             const auto put = [&](int at, quint32 value) {
                 for (int i = 0; i < 4; ++i) jpx[at + i] = char(value >> (24 - 8 * i));
             };
             put(8, 16384), put(12, 16384);  // the grid
             put(24, 65), put(28, 65);       // the tiles
             return QStringList{"pdf", onePicture("tiles.pdf", "/Width 16384 /Height 16384 /Filter /JPXDecode", jpx)};
         },
         0},
        {"a 10000 by 7000 JPEG file",
         [] { return QStringList{"picture", Files::write(Files::path("large.jpg"), Images::largeJpeg({10000, 7000}))}; },
         1},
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
        const Peak peak = peakOf(c.arguments());
        EXPECT_EQ(peak.pictures, c.pictures);
        EXPECT_GT(peak.peak, 0);
        EXPECT_LT(peak.peak, 300 * MiB);
        EXPECT_LT(peak.peak - peak.before, c.growth);
        std::cout << c.what << ": peak " << peak.peak / MiB << " MiB, " << (peak.peak - peak.before) / MiB
                  << " MiB above the " << peak.before / MiB << " MiB before\n";
    }
}

TEST(PictureBounds, TheTimeBudgetHoldsWithinAPicture) {
    // Each image unpacks to 768 MiB: seconds of work, and ten of them.
    const QString path = zeroImages("slow.pdf", 10, 16384, 16384);
    QElapsedTimer timer;
    timer.start();
    const auto taken = PDFPictures::extract(path, std::chrono::milliseconds(500));
    // Generous for a loaded machine: taking them all takes ten times that.
    EXPECT_LT(timer.elapsed(), 5000 * sanitizerSlowdown);
    EXPECT_LT(taken.size(), size_t(10));
}

}  // namespace
