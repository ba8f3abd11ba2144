// Slide pictures of a large deck: a 50-page PDF as PowerPoint saves it, and 50
// slide images as Keynote exports them, turned into kept 1280-pixel JPEGs.
#include "pictures/Pages.h"
#include "support/TempHome.h"

#include <QDir>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <benchmark/benchmark.h>

namespace {

constexpr int slides = 50;

void drawSlide(QPainter& painter, const QRect& area, int n) {
    painter.fillRect(area, Qt::white);
    painter.fillRect(area.adjusted(0, 0, 0, -area.height() * 5 / 6), QColor::fromHsv(n * 37 % 360, 160, 200));
    QFont font = painter.font();
    font.setPixelSize(area.height() / 12);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(area.adjusted(area.width() / 10, area.height() / 4, -area.width() / 10, 0),
                     Qt::AlignTop | Qt::TextWordWrap,
                     QStringLiteral("Slide %1\n• A first point worth making\n• A second one, a little longer than "
                                    "the first\n• And a third to end with")
                         .arg(n));
    painter.drawEllipse(area.center(), area.width() / 12, area.width() / 12);
}

QString writeDeckPDF(const QString& path) {
    QPdfWriter pdf(path);
    pdf.setPageSize(QPageSize(QSizeF(960, 540), QPageSize::Point, {}, QPageSize::ExactMatch));
    pdf.setResolution(72);
    QPainter painter(&pdf);
    for (int n = 1; n <= slides; ++n) {
        if (n > 1) pdf.newPage();
        drawSlide(painter, QRect(0, 0, pdf.width(), pdf.height()), n);
    }
    painter.end();
    return path;
}

QMap<qint64, QString> writeSlideImages(const QString& folder) {
    QDir().mkpath(folder);
    QMap<qint64, QString> found;
    for (int n = 1; n <= slides; ++n) {
        QImage image(1920, 1080, QImage::Format_RGB32);
        QPainter painter(&image);
        drawSlide(painter, image.rect(), n);
        painter.end();
        const QString path = QStringLiteral("%1/Deck.%2.jpeg").arg(folder).arg(n, 3, 10, QChar('0'));
        image.save(path, "JPEG", 90);
        found.insert(n, path);
    }
    return found;
}

void PagesKeepPDF50(benchmark::State& state) {
    TempHome home;
    const QString pdf = writeDeckPDF(home.path() + "/Deck.pdf");
    const QList<bool> hidden(slides, false);
    for (auto _ : state) {
        Pages::KeptPages kept = Pages::keepPDF(pdf, hidden);
        if (kept.size() != slides) state.SkipWithError("not every page was kept");
        benchmark::DoNotOptimize(kept);
    }
}
BENCHMARK(PagesKeepPDF50)->Unit(benchmark::kMillisecond)->Iterations(3);

void PagesKeep50(benchmark::State& state) {
    TempHome home;
    const QMap<qint64, QString> found = writeSlideImages(home.path() + "/vn-pages-1");
    for (auto _ : state) {
        Pages::KeptPages kept = Pages::keep(found);
        if (kept.size() != slides) state.SkipWithError("not every picture was kept");
        benchmark::DoNotOptimize(kept);
    }
}
BENCHMARK(PagesKeep50)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
