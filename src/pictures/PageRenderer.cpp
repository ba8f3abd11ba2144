#include "pictures/PageRenderer.h"

#include "pictures/PageDrawing.h"
#include "platform/ChildProcess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>

namespace {

QMutex lock;
QString handedIn;

// The most a renderer may take: page pictures being drawn on every thread, and
// poppler's pictures and fonts. Past it an allocation fails in the renderer,
// which then ends or passes the picture over.
constexpr qint64 rendererMemory = qint64(200) << 20;

// Past this a renderer's answer is taken for garbage: no page picture comes near it.
constexpr qint64 largestJPEG = qint64(64) << 20;
// A renderer drawing again names its pages on its command line: so many at most.
constexpr size_t pagesPerRun = 500;

// Pages drawn at once: one a core, four at most. Each draws into megabytes of
// fresh memory; past four, faulting it in and moving it about costs more
// processor time than the wall time it saves.
constexpr int mostThreads = 4;
int drawingThreads() { return std::clamp(QThread::idealThreadCount(), 1, mostThreads); }

// What the renderers told, page by page, and the pictures kept from it.
class Answers {
public:
    explicit Answers(QString folder) : folder(std::move(folder)) {}

    // The PDF's page count as told; false when it differs from the one told before.
    bool counted(int pages) {
        if (count) return *count == pages;
        count = pages;
        done.assign(size_t(pages), false);
        return true;
    }
    bool known() const { return count.has_value(); }

    // A renderer starts answering for these pages (every page when none).
    void begin(const std::vector<int>& pages) {
        buffer.clear();
        countTold = false;
        asked = pages;
        std::sort(asked.begin(), asked.end());
    }

    // More of its answer: "count\n", then "page length\n" and the JPEG bytes
    // for each page. False at anything else: a renderer gone wrong, whose
    // answer is read no further.
    bool read(const QByteArray& more) {
        buffer += more;
        qsizetype at = 0;
        for (;;) {
            const qsizetype end = buffer.indexOf('\n', at);
            if (end < 0) break;
            const QList<QByteArray> line = buffer.mid(at, end - at).split(' ');
            if (!countTold) {
                bool ok = false;
                const int pages = line.value(0).toInt(&ok);
                if (line.size() != 1 || !ok || pages < 0 || !counted(pages)) return false;
                countTold = true;
                at = end + 1;
                continue;
            }
            bool pageOk = false, lengthOk = false;
            const int page = line.value(0).toInt(&pageOk);
            const qint64 length = line.value(1).toLongLong(&lengthOk);
            if (line.size() != 2 || !pageOk || !lengthOk || !isAsked(page) || done[size_t(page)] || length < 0 ||
                length > largestJPEG)
                return false;
            if (buffer.size() - end - 1 < length) break;
            take(page, buffer.mid(end + 1, length));
            at = end + 1 + length;
        }
        buffer.remove(0, at);
        // What is left is a page whose bytes are still coming, or the start of
        // a line, never longer than the renderer writes one.
        return buffer.indexOf('\n') >= 0 || buffer.size() <= 40;
    }

    // A page drawn: its JPEG kept, or nothing when empty.
    void take(int page, const QByteArray& jpeg) {
        done[size_t(page)] = true;
        if (!jpeg.isEmpty()) kept.emplace(page, Pages::keepJPEG(jpeg, folder));
    }
    // Of pages drawn in this order, the first one not told.
    void failFirstUntold(const std::vector<int>& pages) {
        const auto first = std::find_if(pages.begin(), pages.end(), [&](int page) { return !done[size_t(page)]; });
        if (first == pages.end()) return;
        done[size_t(*first)] = true;
        failed.push_back(*first);
    }
    std::vector<int> untold(size_t most = SIZE_MAX) const {
        std::vector<int> pages;
        for (size_t page = 0; page < done.size() && pages.size() < most; ++page)
            if (!done[page]) pages.push_back(int(page));
        return pages;
    }

    PageRenderer::Rendered result() && {
        for (int page : untold()) failed.push_back(page);
        std::sort(failed.begin(), failed.end());
        return {count.value_or(0), std::move(kept), std::move(failed)};
    }

private:
    bool isAsked(int page) const {
        if (page < 0 || size_t(page) >= done.size()) return false;
        return asked.empty() || std::binary_search(asked.begin(), asked.end(), page);
    }

    QString folder;
    std::optional<int> count;
    std::vector<bool> done;
    std::map<int, Pages::Kept> kept;
    std::vector<int> failed;
    // The renderer answering now.
    std::vector<int> asked;
    bool countTold = false;
    QByteArray buffer;
};

// Runs the renderer over the pages (every page when none) until it ends or
// the time is up; what it tells goes to `answers`. False when it would not start.
bool runRenderer(const QString& pdf, const std::vector<int>& pages, int threads, const QDeadlineTimer& deadline,
                 Answers& answers) {
    QProcess renderer;
    renderer.setStandardInputFile(QProcess::nullDevice());
    renderer.setStandardErrorFile(QProcess::nullDevice());
    // Never more processor time than its threads could take within the time.
    const int seconds = int(std::max<qint64>(1, deadline.remainingTime() / 1000 + 1));
    ChildProcess::confineHelper(renderer, {.memory = rendererMemory, .cpuSeconds = seconds * threads});
    QStringList arguments{pdf, QString::number(threads)};
    for (int page : pages) arguments << QString::number(page);
    renderer.start(PageRenderer::path(), arguments);
    if (!renderer.waitForStarted(-1)) return false;

    answers.begin(pages);
    bool answering = true;
    while (answering && !deadline.hasExpired()) {
        if (renderer.bytesAvailable() == 0 &&
            !renderer.waitForReadyRead(int(std::min<qint64>(deadline.remainingTime(), INT_MAX)))) {
            if (renderer.state() == QProcess::NotRunning) break;
            continue;
        }
        answering = answers.read(renderer.readAllStandardOutput());
    }
    renderer.kill();
    renderer.waitForFinished(-1);
    return true;
}

// Without a renderer: the same drawing, in this process.
void drawHere(const QString& pdf, Answers& answers) {
    const std::string path = QFile::encodeName(pdf).toStdString();
    const std::optional<int> count = PageDrawing::pageCount(path);
    if (!count || !answers.counted(*count)) return;
    PageDrawing::draw(path, answers.untold(), drawingThreads(),
                      [&](int page, const std::string& jpeg) { answers.take(page, QByteArray::fromStdString(jpeg)); });
}

}  // namespace

PageRenderer::Rendered PageRenderer::render(const QString& pdf, const QString& folder,
                                            std::chrono::milliseconds limit) {
    const QDeadlineTimer deadline(limit);
    Answers answers(folder);
    std::vector<int> pages;  // every page, at first
    for (int run = 0;; ++run) {
        // Several threads first; then one, in order, so that a renderer that
        // ends early stops at the page it could not draw, even alone.
        if (!runRenderer(pdf, pages, run == 0 ? drawingThreads() : 1, deadline, answers)) {
            if (run == 0) drawHere(pdf, answers);
            break;
        }
        if (!answers.known()) {
            if (run == 0 && !deadline.hasExpired()) continue;
            break;  // the PDF will not open
        }
        if (run > 0) answers.failFirstUntold(pages.empty() ? answers.untold(1) : pages);
        pages = answers.untold(pagesPerRun);
        if (pages.empty() || deadline.hasExpired()) break;
    }
    return std::move(answers).result();
}

QString PageRenderer::path() {
    {
        QMutexLocker locked(&lock);
        if (!handedIn.isEmpty()) return handedIn;
    }
    return QCoreApplication::applicationDirPath() + u'/' + QLatin1String(fileName);
}

void PageRenderer::setPathForTesting(const QString& path) {
    QMutexLocker locked(&lock);
    handedIn = path;
}
