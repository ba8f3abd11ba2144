// Pictures decoded in a child process of its own, which the operating system
// holds to what the picture takes and the deadline ends. Qt's readers make
// what buffers they choose, libheif follows the coded stream, not the size a
// file declares, and OpenJPEG sets up every code-block of every resolution
// before it decodes, without a way to stop any of them inside; and a picture
// that takes much leaves the program's own process as small as it was. A
// crash there costs only that picture.

#include "pictures/Decode.h"

#include "platform/ChildProcess.h"

#include <QCoreApplication>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QThreadPool>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>

namespace {

QMutex lock;
QString handedIn;

// What the child holds before it decodes: its libraries' own data and heap,
// and the stack of the one thread it decodes on.
constexpr qint64 childItself = qint64(48) << 20;

}  // namespace

QString Decode::decoderPath() {
    {
        QMutexLocker locked(&lock);
        if (!handedIn.isEmpty()) return handedIn;
    }
    return QCoreApplication::applicationDirPath() + u'/' + QLatin1String(decoderFileName);
}

void Decode::setDecoderPathForTesting(const QString& path) {
    QMutexLocker locked(&lock);
    handedIn = path;
}

qint64 Decode::childMemory(qint64 encoded, qint64 need) { return childItself + 2 * encoded + need; }

QImage Decode::apart(const QByteArray& bytes, Kind kind, int across, bool upright, qint64 memory, QDeadlineTimer deadline) {
    ChildProcess::Limits limits{.memory = childMemory(bytes.size(), memory), .cpuSeconds = 0};
    if (!deadline.isForever())
        limits.cpuSeconds = int(std::clamp<qint64>((deadline.remainingTime() + 999) / 1000, 1, 24 * 3600));
    QProcess child;
    child.setStandardErrorFile(QProcess::nullDevice());
    ChildProcess::confineHelper(child, limits);
    ChildProcess::startHelper(child, decoderPath(), "--decode",
                              {nameOf(kind), QString::number(across), QString::number(memory),
                               upright ? QStringLiteral("upright") : QStringLiteral("stored")});
    const auto remaining = [&deadline] { return int(std::min<qint64>(deadline.remainingTime(), INT_MAX)); };
    if (!child.waitForStarted(remaining())) return {};
    child.write(bytes);
    child.closeWriteChannel();
    if (!child.waitForFinished(remaining())) {
        child.kill();
        child.waitForFinished(-1);
        return {};
    }
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) return {};

    QImage image;
    if (!image.loadFromData(child.readAllStandardOutput(), "ppm") || std::max(image.width(), image.height()) > across)
        return {};
    return image.convertToFormat(QImage::Format_RGB32);
}

bool Decode::serve(Kind kind, int across, qint64 memory, bool upright, QIODevice& in, QIODevice& out) {
    const QByteArray bytes = in.readAll();
    // The parent ends this process when its time is up.
    const QDeadlineTimer forever(QDeadlineTimer::Forever);
    QImage image;
    try {
        switch (kind) {
        case Kind::jpeg: image = jpeg(bytes, across, upright, forever, memory); break;
        case Kind::png: image = png(bytes, across, upright, forever); break;
        case Kind::heif: image = heif(bytes, across, memory); break;
        case Kind::jpeg2000: image = jpeg2000(bytes, across, memory); break;
        default: image = qt(bytes, kind, across, upright);
        }
        image = image.convertToFormat(QImage::Format_RGB888);
    } catch (const std::exception&) {
        return false;  // past the memory it may hold
    }
    if (image.isNull()) return false;
    const QByteArray header = "P6\n" + QByteArray::number(image.width()) + ' ' + QByteArray::number(image.height()) + "\n255\n";
    if (out.write(header) != header.size()) return false;
    const qint64 row = qint64(image.width()) * 3;
    for (int y = 0; y < image.height(); ++y)
        if (out.write(reinterpret_cast<const char*>(image.constScanLine(y)), row) != row) return false;
    return true;
}

int Decode::serveChild(int argc, char* argv[]) {
    const std::optional<Decode::Kind> kind = argc == 5 ? Decode::kindNamed(argv[1]) : std::nullopt;
    bool acrossOk = false, memoryOk = false;
    const int across = argc == 5 ? QByteArray(argv[2]).toInt(&acrossOk) : 0;
    const qint64 memory = argc == 5 ? QByteArray(argv[3]).toLongLong(&memoryOk) : 0;
    const bool upright = argc == 5 && std::strcmp(argv[4], "upright") == 0;
    if (!kind || !acrossOk || !memoryOk || across < 1 || memory < 1 ||
        !(upright || std::strcmp(argv[4], "stored") == 0)) {
        std::fputs("usage: orvane-decode png|jpeg|gif|tiff|bmp|webp|heif|jpeg2000 ACROSS MEMORY upright|stored\n", stderr);
        return 2;
    }
    QFile in, out;
    if (!in.open(stdin, QIODevice::ReadOnly) || !out.open(stdout, QIODevice::WriteOnly)) return 1;
    // Qt converts a large picture on threads of its pool, as many as there are
    // cores, whose stacks count against this process's limit; and it waits for
    // ever for one that could not start. On a thread of that pool, though, it
    // converts in the thread that asks: the decoding runs on the pool's one thread.
    QThreadPool& pool = *QThreadPool::globalInstance();
    pool.setMaxThreadCount(1);
    bool served = false;
    pool.start([&] { served = Decode::serve(*kind, across, memory, upright, in, out); });
    pool.waitForDone();
    out.flush();
    return served ? 0 : 1;
}
