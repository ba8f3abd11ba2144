// Picture files named as any kind the program takes (their bytes choose the
// decoder), turned into the JPEGs it uploads.

#include "Fuzz.h"

#include "pictures/Pictures.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>
#include <array>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz::start();
    return 0;
}

// The input: a byte choosing the file's kind and the longest side, then the file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    QStringList kinds(Pictures::kinds().cbegin(), Pictures::kinds().cend());
    std::sort(kinds.begin(), kinds.end());
    static constexpr std::array<int, 4> sides{1024, 1280, 1920, 64};
    const QString kind = kinds[data[0] % kinds.size()];
    const int across = sides[(data[0] / kinds.size()) % sides.size()];

    const QString path = Fuzz::file("picture." + kind, Fuzz::bytes(data + 1, size - 1));
    const std::optional<QByteArray> jpeg = Pictures::jpeg(PictureSource{path, std::nullopt, "fig.image", false}, across);
    if (!jpeg) return 0;
    QByteArray bytes = *jpeg;
    QBuffer buffer(&bytes);
    QImageReader made(&buffer, "jpeg");
    const QSize side = made.size();
    Fuzz::require(made.canRead() && side.isValid(), "the picture made is a JPEG");
    Fuzz::require(std::max(side.width(), side.height()) <= across, "the picture made fits the side asked");
    return 0;
}
