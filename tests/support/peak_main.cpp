// Takes the pictures of one file, as the program does, in a process of its own
// and prints the process's peak memory while doing it:
//   orvane-peak pdf <path> [budget in ms]     PDFPictures::extract
//   orvane-peak picture <path> [across]       Pictures::jpeg
//   orvane-peak pages <path>                  PageRenderer::render
// Output: "peak <KiB> before <KiB> pictures <count>", the peak and the memory
// in use before the work began both being resident set sizes. Page pictures
// add "failed <count> renderer <KiB>": the pages not drawn, and the peak of the
// largest renderer run (one runs at a time).

#include "pictures/PDFPictures.h"
#include "pictures/PageRenderer.h"
#include "pictures/Pictures.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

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
    // Loads the JPEG writer before measuring.
    QImage warm(8, 8, QImage::Format_RGB32);
    warm.fill(Qt::gray);
    (void)Pictures::encodeJPEG(warm);

    const qint64 before = status("VmRSS");
    // From here on the peak counts only what comes.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1) return 3;
    clear.close();

    qsizetype pictures = 0;
    if (args[1] == u"pdf") {
        const auto budget = std::chrono::milliseconds(args.size() > 3 ? args[3].toLongLong() : 60000);
        for (const auto& [page, taken] : PDFPictures::extract(args[2], budget)) pictures += taken.size();
    } else if (args[1] == u"picture") {
        const int across = args.size() > 3 ? args[3].toInt() : 1024;
        pictures = Pictures::jpeg(PictureSource{args[2], std::nullopt}, across) ? 1 : 0;
    } else if (args[1] == u"pages") {
        PageRenderer::setPathForTesting(QStringLiteral(ORVANE_PAGE_RENDERER));
        const QTemporaryDir kept;
        const PageRenderer::Rendered drawn = PageRenderer::render(args[2], kept.path());
        rusage renderers{};
        getrusage(RUSAGE_CHILDREN, &renderers);
        std::printf("peak %lld before %lld pictures %lld failed %lld renderer %lld\n", status("VmHWM"), before,
                    qint64(drawn.kept.size()), qint64(drawn.failed.size()), qint64(renderers.ru_maxrss));
        return 0;
    } else {
        return 2;
    }
    std::printf("peak %lld before %lld pictures %lld\n", status("VmHWM"), before, qint64(pictures));
    return 0;
}
