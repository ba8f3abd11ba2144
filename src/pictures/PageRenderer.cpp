#include "pictures/PageRenderer.h"

#include "pictures/PDFPictures.h"
#include "platform/ChildProcess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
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

// The most a renderer may take: the pages it draws at once, and itself (its
// libraries, its threads' stacks, documents and fonts). Past it an allocation
// fails in the renderer, which then tells the page as not drawn, or ends.
constexpr qint64 rendererMemory = PageRenderer::drawingMemory + (qint64(192) << 20);

// A page a renderer drawing several at once did not draw whole (it weighed
// more than its share, or was refused memory) is drawn again alone, given up
// to this, as the machine allows.
constexpr qint64 mostAlone = qint64(2) << 30;

// The memory a renderer drawing pages alone may take: up to mostAlone, never
// more than half of what the machine has available now, nor less than a
// renderer drawing several pages at once may take.
qint64 aloneMemory() {
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    qint64 available = 0;
    if (meminfo.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : meminfo.readAll().split('\n'))
            if (line.startsWith("MemAvailable:")) available = line.mid(13).trimmed().split(' ').value(0).toLongLong() << 10;
    }
    return std::max(rendererMemory, std::min(mostAlone, available / 2));
}
// What a renderer takes besides the pages it draws.
constexpr qint64 rendererItself = rendererMemory - PageRenderer::drawingMemory;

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
    Answers(QString pdf, QString folder) : pdf(std::move(pdf)), folder(std::move(folder)) {}

    // Reads how many pages the PDF's own page tree holds, unless read before:
    // a renderer is believed as far as they go. When the tree does not read
    // here, as far as the file's bytes could hold pages.
    void readOwnPages() {
        if (most) return;
        listed = PDFPictures::pageCount(pdf);
        most = listed.value_or(int(std::min<qint64>(QFileInfo(pdf).size() / 32, INT_MAX)));
    }

    // The PDF's page count as told; false when it differs from the one told
    // before. A page tree may tell of more pages than it holds (its /Count
    // too high): the pages past the PDF's own are left out.
    bool counted(int pages) {
        if (count) return *count == pages;
        readOwnPages();
        count = pages;
        held = std::min(pages, *most);
        done.assign(size_t(held), false);
        return true;
    }
    bool known() const { return count.has_value(); }
    // Pages and counts told, all renderers together.
    int told() const { return toldSoFar; }

    // A renderer starts answering for these pages (every page when none).
    // `last`: whether a page it cannot draw whole is given up; otherwise it
    // is drawn again alone.
    void begin(const std::vector<int>& pages, bool last) {
        buffer.clear();
        countTold = false;
        asked = pages;
        std::sort(asked.begin(), asked.end());
        lastSay = last;
    }
    // The pages the renderer that answered did not draw whole, to be drawn again alone.
    void reopen() {
        for (int page : again) done[size_t(page)] = false;
        again.clear();
    }

    // More of its answer: "count\n", then for each page "page length\n" and
    // the JPEG bytes, or "page -\n" for a page it could not draw whole. False
    // at anything else: a renderer gone wrong, whose answer is read no further.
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
                ++toldSoFar;
                at = end + 1;
                continue;
            }
            bool pageOk = false;
            const int page = line.value(0).toInt(&pageOk);
            if (line.size() != 2 || !pageOk) return false;
            // A page it counted that the PDF does not hold: passed over.
            const bool past = asked.empty() && page >= held && page < *count;
            if (!past && (!isAsked(page) || done[size_t(page)])) return false;
            if (line[1] == "-") {
                past ? void(++toldSoFar) : lastSay ? fail(page) : drawAgain(page);
                at = end + 1;
                continue;
            }
            bool lengthOk = false;
            const qint64 length = line[1].toLongLong(&lengthOk);
            if (!lengthOk || length < 0 || length > largestJPEG) return false;
            if (buffer.size() - end - 1 < length) break;
            past ? void(++toldSoFar) : take(page, buffer.mid(end + 1, length));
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
        ++toldSoFar;
        if (!jpeg.isEmpty()) kept.emplace(page, Pages::keepJPEG(jpeg, folder));
    }
    // A page that could not be drawn whole.
    void fail(int page) {
        done[size_t(page)] = true;
        ++toldSoFar;
        failed.push_back(page);
    }
    void drawAgain(int page) {
        done[size_t(page)] = true;
        ++toldSoFar;
        again.push_back(page);
    }
    // Of pages drawn in this order, the first one not told.
    void failFirstUntold(const std::vector<int>& pages) {
        const auto first = std::find_if(pages.begin(), pages.end(), [&](int page) { return !done[size_t(page)]; });
        if (first != pages.end()) fail(*first);
    }
    std::vector<int> untold(size_t most = SIZE_MAX) const {
        std::vector<int> pages;
        for (size_t page = 0; page < done.size() && pages.size() < most; ++page)
            if (!done[page]) pages.push_back(int(page));
        return pages;
    }

    PageRenderer::Rendered result() && {
        // No renderer told a page count to believe: the PDF's own pages, none drawn.
        readOwnPages();
        if (!count && listed) counted(*listed);
        for (int page : untold()) failed.push_back(page);
        std::sort(failed.begin(), failed.end());
        return {held, count.value_or(0) - held, std::move(kept), std::move(failed)};
    }

private:
    bool isAsked(int page) const {
        if (page < 0 || size_t(page) >= done.size()) return false;
        return asked.empty() || std::binary_search(asked.begin(), asked.end(), page);
    }

    QString pdf, folder;
    std::optional<int> listed, most;
    std::optional<int> count;
    // The pages told of that the PDF holds.
    int held = 0;
    std::vector<bool> done;
    std::map<int, Pages::Kept> kept;
    std::vector<int> failed, again;
    int toldSoFar = 0;
    // The renderer answering now.
    std::vector<int> asked;
    bool countTold = false;
    bool lastSay = true;
    QByteArray buffer;
};

// Runs the renderer over the pages (every page when none) until it ends, or
// tells nothing for the time a page may take; what it tells goes to
// `answers`. Several threads share the renderer's usual memory; one thread
// draws each page alone, with as much as the machine allows. False when it
// would not start.
bool runRenderer(const QString& pdf, const std::vector<int>& pages, int threads, std::chrono::milliseconds stuck,
                 Answers& answers) {
    const bool alone = threads == 1;
    const qint64 memory = alone ? aloneMemory() : rendererMemory;
    QProcess renderer;
    renderer.setStandardInputFile(QProcess::nullDevice());
    renderer.setStandardErrorFile(QProcess::nullDevice());
    ChildProcess::confineHelper(renderer, {.memory = memory});
    QStringList arguments{pdf, QString::number(threads), QString::number((memory - rendererItself) >> 20)};
    for (int page : pages) arguments << QString::number(page);
    ChildProcess::startHelper(renderer, PageRenderer::path(), "--pages", arguments);
    if (!renderer.waitForStarted(-1)) return false;
    // While the renderer starts.
    answers.readOwnPages();

    answers.begin(pages, alone);
    QDeadlineTimer quiet(stuck);
    bool answering = true;
    while (answering && !quiet.hasExpired()) {
        if (renderer.bytesAvailable() == 0 &&
            !renderer.waitForReadyRead(int(std::min<qint64>(quiet.remainingTime(), INT_MAX)))) {
            if (renderer.state() == QProcess::NotRunning) break;
            continue;
        }
        const int told = answers.told();
        answering = answers.read(renderer.readAllStandardOutput());
        if (answers.told() != told) quiet.setRemainingTime(stuck);
    }
    renderer.kill();
    renderer.waitForFinished(-1);
    return true;
}

}  // namespace

PageRenderer::Rendered PageRenderer::render(const QString& pdf, const QString& folder,
                                            std::chrono::milliseconds stuck) {
    Answers answers(pdf, folder);
    std::vector<int> pages;  // every page, at first
    for (int run = 0;; ++run) {
        // Several threads first; then one, in order, so that a renderer that
        // ends early stops at the page it could not draw, even alone.
        const int threads = run == 0 ? drawingThreads() : 1;
        if (!runRenderer(pdf, pages, threads, stuck, answers)) break;
        answers.reopen();
        if (!answers.known()) {
            if (run == 0) continue;
            break;  // the PDF will not open there
        }
        if (run > 0) answers.failFirstUntold(pages.empty() ? answers.untold(1) : pages);
        pages = answers.untold(pagesPerRun);
        if (pages.empty()) break;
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
