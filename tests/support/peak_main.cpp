// Takes the pictures of one file, as the program does, in a process of its own
// and prints the process's peak memory while doing it:
//   orvane-peak pdf <path> [budget in ms]     PDFPictures::extract
//   orvane-peak picture <path> [across]       Pictures::jpeg
// Output: "peak <KiB> before <KiB> pictures <count> children <KiB> seconds <s>":
// the peak and the memory in use before the work began, both resident set
// sizes; the largest peak of a child process it ran (the decoder, one picture
// at a time); the time the work took.

#include "pictures/Decode.h"
#include "pictures/PDFPictures.h"
#include "pictures/Pictures.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>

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
    qsizetype pictures = 0;
    if (args[1] == u"pdf") {
        const auto budget = std::chrono::milliseconds(args.size() > 3 ? args[3].toLongLong() : 60000);
        for (const auto& [page, taken] : PDFPictures::extract(args[2], budget)) pictures += taken.size();
    } else if (args[1] == u"picture") {
        const int across = args.size() > 3 ? args[3].toInt() : 1024;
        pictures = Pictures::jpeg(PictureSource{args[2], std::nullopt}, across) ? 1 : 0;
    } else {
        return 2;
    }
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    std::printf("peak %lld before %lld pictures %lld children %lld seconds %.2f\n", status("VmHWM"), before,
                qint64(pictures), qint64(children.ru_maxrss), timer.elapsed() / 1000.0);
    return 0;
}
