#include "pictures/PageRenderer.h"

#include "pictures/Pages.h"
#include "pictures/Pictures.h"
#include "platform/ChildProcess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QImage>
#include <QMutex>
#include <QPdfDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace {

QMutex lock;
QString handedIn;

// Each renderer loads Qt and opens the PDF anew: worth it from this many pages each.
constexpr int pagesEach = 4;
// Past this a renderer's answer is taken for garbage: no page picture comes near it.
constexpr qint64 largestJPEG = qint64(64) << 20;

// 96 dots per inch.
constexpr int dotsPerMeter = 3780;

// Qt PDF draws on transparent pixels, not premultiplied; the picture is that
// over opaque white, worked out in place (as painting it onto a white image
// would, to the same values) instead of in a second page-sized image.
QImage onWhite(QImage drawn) {
    const int width = drawn.width(), height = drawn.height();
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(drawn.scanLine(y));
        for (int x = 0; x < width; ++x) {
            if (qAlpha(row[x]) == 255) continue;
            const QRgb over = qPremultiply(row[x]);
            const int under = 255 - qAlpha(over);
            row[x] = qRgb(qRed(over) + under, qGreen(over) + under, qBlue(over) + under);
        }
    }
    drawn.reinterpretAsFormat(QImage::Format_RGB32);
    // The density the JPEG states would follow the screen, and a renderer has
    // none: fixed, the same page always gives the same bytes.
    drawn.setDotsPerMeterX(dotsPerMeter);
    drawn.setDotsPerMeterY(dotsPerMeter);
    return drawn;
}

std::optional<QByteArray> renderPage(QPdfDocument& pdf, int page) {
    const QSizeF box = pdf.pagePointSize(page);
    if (!(box.width() > 0 && box.height() > 0)) return std::nullopt;
    // Smaller pages are enlarged too.
    const double scale = Pages::pageAcross / std::max(box.width(), box.height());
    const QSize size(int(std::lround(box.width() * scale)), int(std::lround(box.height() * scale)));
    if (size.isEmpty()) return std::nullopt;
    QImage drawn = pdf.render(page, size);
    if (drawn.isNull()) return std::nullopt;
    if (drawn.format() != QImage::Format_ARGB32) drawn.convertTo(QImage::Format_ARGB32);
    return Pictures::encodeJPEG(onWhite(std::move(drawn)));
}

std::map<int, Pages::Kept> renderHere(const QString& path, int pages, const QString& folder) {
    std::map<int, Pages::Kept> rendered;
    QPdfDocument pdf;
    if (pdf.load(path) != QPdfDocument::Error::None) return rendered;
    for (int page = 0; page < std::min(pages, pdf.pageCount()); ++page) {
        std::optional<QByteArray> jpeg = renderPage(pdf, page);
        if (!jpeg) continue;
        rendered.emplace(page, Pages::keepJPEG(*jpeg, folder));
    }
    return rendered;
}

// The pages in one renderer's answer. Reading stops at anything that is not
// one of its own pages told once in full: a renderer that died mid-page.
void readAnswer(const QByteArray& answer, int first, int step, int pages, const QString& folder,
                std::map<int, Pages::Kept>& into) {
    qsizetype at = 0;
    while (at < answer.size()) {
        const qsizetype end = answer.indexOf('\n', at);
        if (end < 0 || end - at > 40) return;
        const QList<QByteArray> header = answer.mid(at, end - at).split(' ');
        bool pageOk = false, lengthOk = false;
        const int page = header.value(0).toInt(&pageOk);
        const qint64 length = header.value(1).toLongLong(&lengthOk);
        if (header.size() != 2 || !pageOk || !lengthOk || page < first || page >= pages || (page - first) % step != 0 ||
            into.count(page) || length <= 0 || length > largestJPEG || length > answer.size() - end - 1)
            return;
        into.emplace(page, Pages::keepJPEG(answer.mid(end + 1, length), folder));
        at = end + 1 + length;
    }
}

// Absent when a renderer would not start: then nothing was shared out.
std::optional<std::map<int, Pages::Kept>> renderShared(const QString& path, int pages, int renderers,
                                                      const QString& folder, std::chrono::milliseconds limit) {
    QTemporaryDir answers;
    if (!answers.isValid()) return std::nullopt;
    std::vector<std::unique_ptr<QProcess>> running;
    for (int first = 0; first < renderers; ++first) {
        auto& renderer = running.emplace_back(std::make_unique<QProcess>());
        renderer->setStandardInputFile(QProcess::nullDevice());
        // Into a file, not a pipe: a renderer never waits for the others to be read.
        renderer->setStandardOutputFile(answers.filePath(QString::number(first)));
        renderer->setStandardErrorFile(QProcess::nullDevice());
        ChildProcess::confine(*renderer);
        renderer->start(PageRenderer::path(), {path, folder, QString::number(first), QString::number(renderers)});
        if (!renderer->waitForStarted(-1)) {
            for (auto& started : running) {
                started->kill();
                started->waitForFinished(-1);
            }
            return std::nullopt;
        }
    }

    std::map<int, Pages::Kept> rendered;
    const QDeadlineTimer deadline(limit);
    for (int first = 0; first < renderers; ++first) {
        QProcess& renderer = *running[size_t(first)];
        if (!renderer.waitForFinished(int(std::min<qint64>(deadline.remainingTime(), INT_MAX)))) {
            renderer.kill();
            renderer.waitForFinished(-1);
        }
        QFile answer(answers.filePath(QString::number(first)));
        if (answer.open(QIODevice::ReadOnly)) readAnswer(answer.readAll(), first, renderers, pages, folder, rendered);
    }
    return rendered;
}

}  // namespace

std::map<int, Pages::Kept> PageRenderer::render(const QString& pdf, int pages, const QString& folder,
                                                std::chrono::milliseconds limit) {
    const int renderers = std::clamp((pages + pagesEach - 1) / pagesEach, 1, std::max(1, QThread::idealThreadCount()));
    if (renderers > 1) {
        if (std::optional<std::map<int, Pages::Kept>> shared = renderShared(pdf, pages, renderers, folder, limit))
            return *shared;
    }
    return renderHere(pdf, pages, folder);
}

bool PageRenderer::serve(const QString& path, const QString& folder, int first, int step, QIODevice& out) {
    QPdfDocument pdf;
    if (pdf.load(path) != QPdfDocument::Error::None) return false;
    for (int page = first; page >= 0 && page < pdf.pageCount(); page += step) {
        std::optional<QByteArray> jpeg = renderPage(pdf, page);
        if (!jpeg) continue;
        Pages::keepJPEG(*jpeg, folder);
        out.write(QByteArray::number(page) + ' ' + QByteArray::number(jpeg->size()) + '\n');
        out.write(*jpeg);
    }
    return true;
}

QString PageRenderer::path() {
    {
        QMutexLocker locked(&lock);
        if (!handedIn.isEmpty()) return handedIn;
    }
    return QCoreApplication::applicationDirPath() + QStringLiteral("/orvane-pages");
}

void PageRenderer::setPathForTesting(const QString& path) {
    QMutexLocker locked(&lock);
    handedIn = path;
}
