// Taking the pictures out of a 50-page PDF with a photograph on every page.

#include "pictures/PDFPictures.h"
#include "support/Images.h"
#include "support/Pdfs.h"
#include "support/TempHome.h"

#include <QPainter>
#include <QPdfWriter>

#include <benchmark/benchmark.h>

namespace {

// A photograph-like picture: soft colour bands that differ from page to page.
QImage photo(int page) {
    // Each page gets a diagonal gradient and 20 bars 80 pixels apart. A bar's top is at (x × page)
    // % 1000: on page 3 the bar at x = 400 starts at 1200 % 1000 = 200, and page 0 puts every bar
    // at the top.
    QImage image(1600, 1200, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 1600, 1200);
    gradient.setColorAt(0, QColor::fromHsv((page * 37) % 360, 180, 230));
    gradient.setColorAt(1, QColor::fromHsv((page * 37 + 150) % 360, 200, 90));
    painter.fillRect(image.rect(), gradient);
    for (int x = 0; x < 1600; x += 80) painter.fillRect(x, (x * page) % 1000, 40, 200, QColor::fromHsv(x % 360, 120, 250));
    painter.end();
    return image;
}

// Makes fifty pages, each with one photograph drawn into 500 by 375 points (its 4:3 shape kept)
// and a page label. The benchmark expects one extracted entry per page.
QString fiftyPages(const QString& path) {
    QPdfWriter writer(path);
    writer.setResolution(72);
    QPainter painter(&writer);
    for (int page = 0; page < 50; ++page) {
        if (page > 0) writer.newPage();
        painter.drawImage(QRectF(20, 20, 500, 375), photo(page));
        painter.drawText(QPointF(20, 440), QStringLiteral("Page %1").arg(page + 1));
    }
    painter.end();
    return path;
}

void PDFPicturesExtract50Pages(benchmark::State& state) {
    TempHome home;
    const QString pdf = fiftyPages(home.path() + "/fifty.pdf");
    for (auto _ : state) {
        const auto taken = PDFPictures::extract(pdf);
        if (taken.size() != 50) state.SkipWithError("a page gave no picture");
        benchmark::DoNotOptimize(taken);
    }
}
BENCHMARK(PDFPicturesExtract50Pages)->Unit(benchmark::kMillisecond)->Iterations(5);

// One image XObject on one page.
void extractOne(benchmark::State& state, const QByteArray& entries, const QByteArray& data) {
    TempHome home;
    PdfBuilder pdf;
    // Builds one page whose resources name the image Im1. entries become the image dictionary and
    // data its stream bytes.
    pdf.page({{"Im1", pdf.image(entries, data)}});
    const QString path = pdf.save("large.pdf");
    for (auto _ : state) {
        const auto taken = PDFPictures::extract(path);
        if (taken.size() != 1) state.SkipWithError("the picture was not taken");
        benchmark::DoNotOptimize(taken);
    }
}

// 192 MiB of samples, deflated to a megabyte.
void PDFPicturesExtractDeflated8192(benchmark::State& state) {
    // 8192 × 8192 × 3 bytes is 192 MiB of RGB samples. Zeros deflate to little, so the cost timed
    // is inflating and handling the samples rather than reading the file.
    extractOne(state, "/Width 8192 /Height 8192 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode",
               Pdfs::deflatedZeros(qint64(8192) * 8192 * 3 + 258));
}
BENCHMARK(PDFPicturesExtractDeflated8192)->Unit(benchmark::kMillisecond)->Iterations(3);

void PDFPicturesExtractJpeg10000x7000(benchmark::State& state) {
    extractOne(state, "/Width 10000 /Height 7000 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode",
               Images::largeJpeg({10000, 7000}));
}
BENCHMARK(PDFPicturesExtractJpeg10000x7000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
