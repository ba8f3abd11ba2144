// The program's work as small commands, timed beside the standard tools
// (bench/compare.sh). Each tells on standard error, as "took WALL CPU OWN
// PEAK", the seconds its work took from call to return, on the wall and of
// processor time (every thread, and every child process, the page renderer's
// and the picture decoder's included), and of that the time of this process's
// own threads; then the memory the work held at its peak, in KiB: what it
// added to this process's resident memory and the largest peak of a child it
// ran, or, when more, what it added and the children running at the same time
// held together (looked at every 20 ms: decoders run side by side). The start
// of this process, which loads the whole program, is not the work's.
//   orvane-work inputs FOLDER       makes the inputs in FOLDER
//   orvane-work decks FOLDER        makes the photo decks whose page pictures bench/pages-memory.sh weighs
//   orvane-work pages PDF [HOME]    page pictures at 1280 px, kept in HOME; lists them
//   orvane-work pdf-pictures PDF [HOME]  the pictures placed on the pages, kept in HOME; tells how
//                                   many pages gave any
// Without HOME, a fresh one is made and removed again within the command.
//   orvane-work jpeg PICTURE        the 1024 px JPEG to upload, written to standard output
//   orvane-work pptx DECK           the first read of a .pptx's titles and pictures
//   orvane-work start               nothing: this process's start alone
#include "Inputs.h"
#include "ProcessorTime.h"
#include "pictures/Decode.h"
#include "pictures/PDFPictures.h"
#include "pictures/PageRenderer.h"
#include "pictures/Pages.h"
#include "pictures/Pictures.h"
#include "presenters/PptxAlt.h"
#include "support/Decks.h"
#include "support/TempHome.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/resource.h>
#include <optional>
#include <semaphore>
#include <thread>

namespace {

// A field of the status of this process or of another, in KiB.
qint64 statusKiB(const QByteArray& field, const QByteArray& process = "self") {
    QFile file(QString::fromLatin1("/proc/" + process + "/status"));
    if (!file.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith(field + ':')) return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// The resident memory of this process and of the children it runs, in KiB.
qint64 residentWithChildren() {
    qint64 total = statusKiB("VmRSS");
    for (const QString& thread : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children("/proc/self/task/" + thread + "/children");
        if (!children.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& child : children.readAll().simplified().split(' '))
            if (!child.isEmpty()) total += std::max<qint64>(statusKiB("VmRSS", child), 0);
    }
    return total;
}

// The most residentWithChildren() gives while it lives, looked at every 20 ms.
class PeakWithChildren {
public:
    PeakWithChildren() : looking([this] {
        while (!stop.try_acquire_for(std::chrono::milliseconds(20))) most = std::max(most.load(), residentWithChildren());
    }) {}
    ~PeakWithChildren() { end(); }
    qint64 end() {
        if (looking.joinable()) stop.release(), looking.join();
        return most;
    }

private:
    std::binary_semaphore stop{0};
    std::atomic<qint64> most = 0;
    std::thread looking;
};

int fail(const char* why) {
    std::fprintf(stderr, "orvane-work: %s\n", why);
    return 1;
}

// Writes the bytes to the file `name` in `folder`; false when it cannot.
bool writeFile(const QString& folder, const QString& name, const QByteArray& bytes) {
    QFile file(folder + u'/' + name);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

int inputs(const QString& folder) {
    QDir().mkpath(folder);
    // 200 phone photographs of 12 megapixels in JPEG 2000, one a page.
    if (!writeFile(folder, "photos200.jpx.pdf", Decks::jpeg2000Photos(200, {4032, 3024})))
        return fail("cannot write the photo deck");
    Inputs::photoPDF(folder + "/photos50.pdf");
    Inputs::deckPDF(folder + "/deck50.pdf");
    Inputs::picturesPDF(folder + "/pictures160.pdf");
    Inputs::textPDF(folder + "/text200.pdf");
    Inputs::vectorPDF(folder + "/vector30.pdf");
    Inputs::inlinePicturesPDF(folder + "/inline40.pdf");
    Inputs::curvesPDF(folder + "/curves30.pdf");
    Inputs::photoJPEG(folder + "/photo4000.jpg");
    Inputs::phoneHEIC(folder + "/phone48mp.heic");
    Inputs::pptxDeck(folder);
    return 0;
}

// The photo decks whose page pictures are weighed beside the standard tool's.
int decks(const QString& folder) {
    QDir().mkpath(folder);
    // The JPEG 2000 pictures in one tile each, as cameras and converters write them.
    const bool written = writeFile(folder, "jpeg24mp.pdf", Decks::progressiveJpegPages(8, {6000, 4000})) &&
                         writeFile(folder, "jpx60.pdf", Decks::jpeg2000Pages(60, {4032, 3024}, true, 4032)) &&
                         writeFile(folder, "jpx48mp.pdf", Decks::jpeg2000Pages(1, {8064, 6048}, true, 8064));
    return written ? 0 : fail("cannot write the decks");
}

// The work itself.
int run(const QString& work, const QString& path) {
    if (work == "jpeg") {
        std::optional<QByteArray> jpeg = Pictures::jpeg(PictureSource{path, std::nullopt}, 1024);
        if (!jpeg) return fail("no JPEG");
        std::fwrite(jpeg->constData(), 1, size_t(jpeg->size()), stdout);
        return 0;
    }
    if (work == "pptx") return PptxAlt::read(path).titles.isEmpty() ? fail("nothing read") : 0;
    if (work == "pages") {
        const Pages::KeptPages kept = Pages::keepPDF(path, {});
        for (auto page = kept.cbegin(); page != kept.cend(); ++page)
            std::printf("%lld %s\n", page.key(), qPrintable(page->path.section(u'/', -1)));
        return kept.isEmpty() ? fail("no page pictures") : 0;
    }
    if (work == "pdf-pictures") {
        const auto taken = PDFPictures::extract(path);
        std::printf("%zu pages with pictures\n", taken.size());
        return taken.empty() ? fail("no pictures") : 0;
    }
    return fail("unknown work");
}

}  // namespace

int main(int argc, char** argv) {
    // Only making the inputs paints with fonts; the work needs no screen, and
    // starting a graphical application would be timed with it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const bool draws = argc > 1 && std::strcmp(argv[1], "inputs") == 0;
    std::unique_ptr<QCoreApplication> app = draws ? std::make_unique<QGuiApplication>(argc, argv)
                                                  : std::make_unique<QCoreApplication>(argc, argv);
    // The helpers are built beside the program, not beside the benchmarks.
    PageRenderer::setPathForTesting(ORVANE_PAGE_RENDERER);
    Decode::setDecoderPathForTesting(ORVANE_DECODER);
    const QStringList args = app->arguments();
    if (args.value(1) == "start") return 0;
    if (args.size() != 3 && args.size() != 4) return fail("usage: orvane-work inputs|pages|pdf-pictures|jpeg|pptx PATH [HOME]");
    const QString& work = args[1];
    const QString path = QDir(args[2]).absolutePath();
    if (work == "inputs") return inputs(path);
    if (work == "decks") return decks(path);

    // The files the work keeps are its output, as a tool's are; the caller
    // clears a home it hands in, outside the time it takes.
    std::optional<TempHome> fresh;
    if (args.size() == 4) {
        const QString home = QDir(args[3]).absolutePath();
        QDir().mkpath(home);
        qputenv("HOME", QFile::encodeName(home));
        qputenv("XDG_DATA_HOME", QFile::encodeName(home + "/.local/share"));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + "/.config"));
    } else {
        fresh.emplace();
    }

    // From here on the peak of this process counts only what the work adds.
    const qint64 before = statusKiB("VmRSS");
    QFile peakFromNow(QStringLiteral("/proc/self/clear_refs"));
    if (peakFromNow.open(QIODevice::WriteOnly)) peakFromNow.write("5");
    peakFromNow.close();
    QElapsedTimer wall;
    wall.start();
    const double processor = processorSeconds(), own = ownProcessorSeconds();
    PeakWithChildren together;
    const int status = run(work, path);
    const qint64 sideBySide = together.end() - before;
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    std::fprintf(stderr, "took %.3f %.3f %.3f %lld\n", double(wall.nsecsElapsed()) / 1e9, processorSeconds() - processor,
                 ownProcessorSeconds() - own,
                 std::max(statusKiB("VmHWM") - before + qint64(children.ru_maxrss), sideBySide));
    return status;
}
