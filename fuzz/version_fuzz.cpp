// Version texts as the update file gives them, compared with the program's.

#include "Fuzz.h"

#include "watcher/Watcher.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz::start();
    return 0;
}

// The input, cut at NUL: two versions.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QList<QByteArray> parts = Fuzz::pieces(Fuzz::bytes(data, size), 2);
    const QString a = QString::fromUtf8(parts[0]), b = QString::fromUtf8(parts[1]);
    const bool aNewer = Watcher::isNewer(a, b), bNewer = Watcher::isNewer(b, a);
    Fuzz::require(!(aNewer && bNewer), "a version is never newer both ways");
    Fuzz::require(!Watcher::isNewer(a, a), "a version is never newer than itself");
    if (Watcher::versionParts(a) == Watcher::versionParts(b)) Fuzz::require(!aNewer, "equal parts are equal versions");
    return 0;
}
