// The child process that decodes one picture for the program, within the
// limits the program started it under:
//   orvane-decode KIND ACROSS MEMORY upright|stored
// reads the encoded picture of KIND (png, jpeg, gif, tiff, bmp, webp, heif,
// jpeg2000) on standard input and writes it, at most ACROSS pixels on its
// longer side and in sRGB, turned as its tags say or as stored, to standard
// output as a binary PPM. MEMORY is what the picture's headers say decoding
// it takes; a decoder refuses early what it sees will take more.
#include "pictures/Decode.h"

#include <QFile>
#include <QThreadPool>

#include <cstdio>
#include <cstring>

int main(int argc, char* argv[]) {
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
