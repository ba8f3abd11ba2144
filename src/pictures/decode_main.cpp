// The child process that decodes one HEIF or JPEG 2000 picture for the
// program, within the limits the program started it under:
//   orvane-decode heif|jpeg2000 ACROSS MEMORY
// reads the encoded picture on standard input and writes it, at most ACROSS
// pixels on its longer side and in sRGB, to standard output as a binary PPM.
// It refuses early a picture whose headers say it takes more than MEMORY.
#include "pictures/Decode.h"

#include <QFile>

#include <cstdio>
#include <cstring>

int main(int argc, char* argv[]) {
    const bool heif = argc == 4 && std::strcmp(argv[1], "heif") == 0;
    const bool jpeg2000 = argc == 4 && std::strcmp(argv[1], "jpeg2000") == 0;
    bool acrossOk = false, memoryOk = false;
    const int across = argc == 4 ? QByteArray(argv[2]).toInt(&acrossOk) : 0;
    const qint64 memory = argc == 4 ? QByteArray(argv[3]).toLongLong(&memoryOk) : 0;
    if (!(heif || jpeg2000) || !acrossOk || !memoryOk || across < 1 || memory < 1) {
        std::fputs("usage: orvane-decode heif|jpeg2000 ACROSS MEMORY\n", stderr);
        return 2;
    }
    QFile in, out;
    if (!in.open(stdin, QIODevice::ReadOnly) || !out.open(stdout, QIODevice::WriteOnly)) return 1;
    const bool served = Decode::serve(heif ? Decode::Kind::heif : Decode::Kind::jpeg2000, across, memory, in, out);
    out.flush();
    return served ? 0 : 1;
}
