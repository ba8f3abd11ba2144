#include "pictures/PageDrawing.h"

#include "pictures/Pages.h"
#include "pictures/Pictures.h"

#include <QImage>
#include <poppler-qt6.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// 96 dots per inch.
constexpr int pageDotsPerMeter = 3780;

std::unique_ptr<Poppler::Document> openPDF(const QString& path) {
    std::unique_ptr<Poppler::Document> pdf = Poppler::Document::load(path);
    if (!pdf || pdf->isLocked()) return nullptr;
    // As the standard tool draws: smooth edges, on white paper.
    pdf->setRenderHint(Poppler::Document::Antialiasing);
    pdf->setRenderHint(Poppler::Document::TextAntialiasing);
    return pdf;
}

QByteArray drawPage(const Poppler::Document& pdf, int index) {
    const std::unique_ptr<Poppler::Page> page = pdf.page(index);
    if (!page) return {};
    const QSizeF box = page->pageSizeF();  // the crop box, turned as the page is shown
    if (!(box.width() > 0 && box.height() > 0)) return {};
    // Smaller pages are enlarged too.
    const double scale = Pages::pageAcross / std::max(box.width(), box.height());
    const QSize size(int(std::lround(box.width() * scale)), int(std::lround(box.height() * scale)));
    if (size.isEmpty()) return {};
    QImage drawn = page->renderToImage(72 * scale, 72 * scale, 0, 0, size.width(), size.height());
    if (drawn.isNull()) return {};
    // The density the JPEG states would otherwise follow the screen, and a
    // renderer has none: fixed, the same page always gives the same bytes.
    drawn.setDotsPerMeterX(pageDotsPerMeter);
    drawn.setDotsPerMeterY(pageDotsPerMeter);
    return Pictures::encodeJPEG(drawn).value_or(QByteArray());
}

}  // namespace

std::optional<int> PageDrawing::pageCount(const QString& pdf) {
    const std::unique_ptr<Poppler::Document> opened = openPDF(pdf);
    if (!opened) return std::nullopt;
    return opened->numPages();
}

void PageDrawing::draw(const QString& pdf, const std::vector<int>& pages, int threads, const Drawn& drawn) {
    std::atomic<size_t> next = 0;
    std::mutex handing;
    // A document is drawn on one thread at a time: each thread opens its own.
    const auto work = [&] {
        const std::unique_ptr<Poppler::Document> opened = openPDF(pdf);
        if (!opened) return;
        for (size_t i = next++; i < pages.size(); i = next++) {
            const QByteArray jpeg = drawPage(*opened, pages[i]);
            const std::lock_guard<std::mutex> one(handing);
            drawn(pages[i], jpeg);
        }
    };
    std::vector<std::thread> others;
    for (int t = 1; t < std::min<qsizetype>(threads, qsizetype(pages.size())); ++t) others.emplace_back(work);
    work();
    for (std::thread& other : others) other.join();
}
