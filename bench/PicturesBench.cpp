#include "Inputs.h"
#include "pictures/Pictures.h"
#include "presenters/PptxAlt.h"
#include "support/Images.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

void write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(path.section(u'/', 0, -2));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write(bytes);
}

QByteArray jpegOf(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    for (int x = 0; x < size.width(); x += 50)
        painter.fillRect(x, 0, 50, size.height(), QColor::fromHsv((x / 50 * 37) % 360, 200, 220));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    writer.write(image);
    return bytes;
}

void PptxAltReadFirst(benchmark::State& state) {
    QTemporaryDir dir;
    const QString deck = Inputs::pptxDeck(dir.path());
    qint64 stamp = 1700000000;
    for (auto _ : state) {
        // A new modification date: both the deck's and its listing's cache miss.
        state.PauseTiming();
        QFile file(deck);
        file.open(QIODevice::ReadWrite);
        file.setFileTime(QDateTime::fromSecsSinceEpoch(++stamp), QFileDevice::FileModificationTime);
        file.close();
        state.ResumeTiming();
        PptxAlt::File read = PptxAlt::read(deck);
        if (read.titles.size() != 200) state.SkipWithError("the deck did not read");
        benchmark::DoNotOptimize(read);
    }
}
BENCHMARK(PptxAltReadFirst)->Unit(benchmark::kMillisecond)->Iterations(5);

void PptxAltReadCached(benchmark::State& state) {
    QTemporaryDir dir;
    const QString deck = Inputs::pptxDeck(dir.path());
    PptxAlt::read(deck);
    for (auto _ : state) benchmark::DoNotOptimize(PptxAlt::read(deck));
}
BENCHMARK(PptxAltReadCached)->Unit(benchmark::kMicrosecond);

void PicturesJpeg(benchmark::State& state) {
    QTemporaryDir dir;
    const QString photo = dir.filePath("photo.jpg");
    write(photo, jpegOf(QSize(4000, 3000)));
    const PictureSource source{photo, std::nullopt};
    for (auto _ : state) {
        std::optional<QByteArray> jpeg = Pictures::jpeg(source, 1024);
        if (!jpeg) state.SkipWithError("no JPEG");
        benchmark::DoNotOptimize(jpeg);
    }
}
BENCHMARK(PicturesJpeg)->Unit(benchmark::kMillisecond);

void PicturesJpegFromHeic(benchmark::State& state) {
    QTemporaryDir dir;
    const QString photo = dir.filePath("photo.heic");
    write(photo, Images::heic(QImage::fromData(jpegOf(QSize(4032, 3024)), "jpeg")));
    const PictureSource source{photo, std::nullopt};
    for (auto _ : state) {
        std::optional<QByteArray> jpeg = Pictures::jpeg(source, 1024);
        if (!jpeg) state.SkipWithError("no JPEG");
        benchmark::DoNotOptimize(jpeg);
    }
}
BENCHMARK(PicturesJpegFromHeic)->Unit(benchmark::kMillisecond);

}  // namespace
