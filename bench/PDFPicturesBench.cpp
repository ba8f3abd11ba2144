// Taking the pictures out of a 50-page PDF with a photograph on every page.

#include "pictures/PDFPictures.h"
#include "support/TempHome.h"

#include <QPainter>
#include <QPdfWriter>

#include <benchmark/benchmark.h>

namespace {

// A photograph-like picture: soft colour bands that differ from page to page.
QImage photo(int page) {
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

}  // namespace
