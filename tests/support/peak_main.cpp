// Takes the pictures of one file, as the program does, in a process of its own
// and prints the process's peak memory while doing it:
//   orvane-peak pdf <path> [ms a picture]     PDFPictures::extract
//   orvane-peak picture <path> [across] [kept] [budget in ms]
//                                              Pictures::jpeg, the JPEG kept at `kept` (none when empty)
//   orvane-peak jpeg2000 <path>               a JPEG 2000 picture as a PDF holds it
//   orvane-peak pages <path> [folder] [ms a page]
//                                              PageRenderer::render
//   orvane-peak pages-here <path> [folder] [ms a page]
//                                              the same without a renderer beside it: the
//                                              program in the renderer's role
//   orvane-peak run <program> [argument…]     another program, for its peak
// Output: "peak <KiB> before <KiB> pictures <count> children <KiB> seconds <s>
// longest <px>": the peak and the memory in use before the work began, both
// resident set sizes; the largest peak of a child process it ran (the
// decoder, one picture at a time); the time the work took; the longest side
// of the pictures made. Page pictures instead give "peak <KiB> before <KiB>
// pictures <count> failed <count> renderer <KiB>": the pages not drawn, and
// the peak of the largest renderer run (one runs at a time); with a folder,
// the pictures are kept there and a line "page <n> <file>" follows for each
// (pages counted from 0). Another program gives "peak <KiB> seconds <s>": its
// own peak, and the time it took.

#include "pictures/Decode.h"
#include "pictures/PDFPictures.h"
#include "pictures/PageRenderer.h"
#include "pictures/Pictures.h"
#include "platform/ChildProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sys/resource.h>

namespace {

// A field of /proc/self/status, in KiB.
qint64 status(const QByteArray& field) {
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith(field + ':')) return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) return 2;
    Decode::setDecoderPathForTesting(ORVANE_DECODER);
    ChildProcess::setProgramForTesting(ORVANE_PROGRAM);
    // Loads the JPEG writer before measuring.
    QImage warm(8, 8, QImage::Format_RGB32);
    warm.fill(Qt::gray);
    (void)Pictures::encodeJPEG(warm);

    const qint64 before = status("VmRSS");
    // From here on the peak counts only what comes.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1) return 3;
    clear.close();

    QElapsedTimer timer;
    timer.start();
    QList<QByteArray> made;
    if (args[1] == u"pdf") {
        const auto eachPicture = std::chrono::milliseconds(args.size() > 3 ? args[3].toLongLong() : 60000);
        for (const auto& [page, taken] : PDFPictures::extract(args[2], eachPicture))
            for (const PDFPictures::Picture& picture : taken) made << picture.second;
    } else if (args[1] == u"picture") {
        const int across = args.size() > 3 ? args[3].toInt() : 1024;
        const auto budget = args.size() > 5 ? std::chrono::milliseconds(args[5].toLongLong()) : Decode::budget;
        if (const std::optional<QByteArray> jpeg = Pictures::jpeg(PictureSource{args[2], std::nullopt}, across, budget))
            made << *jpeg;
        QFile kept(args.value(4));
        const bool keep = !made.isEmpty() && !kept.fileName().isEmpty();
        if (keep && (!kept.open(QIODevice::WriteOnly) || kept.write(made.first()) < 0)) return 3;
    } else if (args[1] == u"jpeg2000") {
        QFile file(args[2]);
        if (!file.open(QIODevice::ReadOnly)) return 3;
        const QImage image = Decode::picture(file.readAll(), Decode::Kind::jpeg2000, 1024, false);
        if (!image.isNull()) made << *Pictures::encodeJPEG(image);
    } else if (args[1] == u"pages" || args[1] == u"pages-here") {
        const QString renderer = args[1] == u"pages" ? QStringLiteral(ORVANE_PAGE_RENDERER) : QStringLiteral("/nonexistent");
        PageRenderer::setPathForTesting(renderer);
        const QTemporaryDir scratch;
        const auto stuck = args.size() > 4 ? std::chrono::milliseconds(args[4].toLongLong()) : PageRenderer::pageLimit;
        const PageRenderer::Rendered drawn =
            PageRenderer::render(args[2], args.size() > 3 && !args[3].isEmpty() ? args[3] : scratch.path(), stuck);
        rusage renderers{};
        getrusage(RUSAGE_CHILDREN, &renderers);
        std::printf("peak %lld before %lld pictures %lld failed %lld renderer %lld\n", status("VmHWM"), before,
                    qint64(drawn.kept.size()), qint64(drawn.failed.size()), qint64(renderers.ru_maxrss));
        for (const auto& [page, picture] : drawn.kept) std::printf("page %d %s\n", page, qPrintable(picture.path));
        return 0;
    } else if (args[1] == u"run") {
        QProcess other;
        other.setProcessChannelMode(QProcess::ForwardedChannels);
        other.start(args[2], args.mid(3));
        if (!other.waitForFinished(-1) || other.exitStatus() != QProcess::NormalExit || other.exitCode() != 0) return 4;
        rusage children{};
        getrusage(RUSAGE_CHILDREN, &children);
        std::printf("peak %lld seconds %.2f\n", qint64(children.ru_maxrss), double(timer.elapsed()) / 1000);
        return 0;
    } else {
        return 2;
    }
    const qint64 seconds100 = timer.elapsed() / 10;
    int longest = 0;
    for (const QByteArray& jpeg : made) {
        const QSize size = QImage::fromData(jpeg, "jpeg").size();
        longest = std::max({longest, size.width(), size.height()});
    }
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    std::printf("peak %lld before %lld pictures %lld children %lld seconds %.2f longest %d\n", status("VmHWM"), before,
                qint64(made.size()), qint64(children.ru_maxrss), seconds100 / 100.0, longest);
    return 0;
}
