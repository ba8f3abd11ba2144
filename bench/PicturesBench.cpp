/*
 * Times reading a generated 200-slide .pptx in two ways: with its file date changed before every
 * read, and repeatedly on an unchanged file. It also times turning a 4000 by 3000 JPEG and a 4032
 * by 3024 HEIC into the JPEG that Pictures::jpeg makes at 1024. The photographs come from jpegOf,
 * and the HEIC is that JPEG decoded and re-encoded through Images::heic.
 */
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

// Paints vertical bands 50 pixels wide, each hue 37 degrees on from the last: the band at x = 100
// has hue 74.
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
        // The file is opened read-write so setFileTime can change its date. Each iteration moves
        // the stamp on by one second.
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
    // The first read, outside the loop, fills whatever the timed reads then reuse.
    PptxAlt::read(deck);
    for (auto _ : state) benchmark::DoNotOptimize(PptxAlt::read(deck));
}
BENCHMARK(PptxAltReadCached)->Unit(benchmark::kMicrosecond);

// A photograph of `size`, written as `name` in its kind, turned into the JPEG to upload.
void PicturesJpeg(benchmark::State& state, const char* name, QSize size) {
    QTemporaryDir dir;
    const QString photo = dir.filePath(name);
    const QByteArray jpeg = jpegOf(size);
    // A name ending in .heic gets the JPEG decoded and re-encoded as HEIC. Any other name keeps
    // the JPEG bytes as they are.
    write(photo, photo.endsWith(".heic") ? Images::heic(QImage::fromData(jpeg, "jpeg")) : jpeg);
    const PictureSource source{photo, std::nullopt};
    for (auto _ : state) {
        std::optional<QByteArray> made = Pictures::jpeg(source, 1024);
        if (!made) state.SkipWithError("no JPEG");
        benchmark::DoNotOptimize(made);
    }
}
BENCHMARK_CAPTURE(PicturesJpeg, jpeg, "photo.jpg", QSize(4000, 3000))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PicturesJpeg, heic, "photo.heic", QSize(4032, 3024))->Unit(benchmark::kMillisecond);

}  // namespace
