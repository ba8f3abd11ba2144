// The pictures placed on the pages of a PDF, taken out of its objects.

#include "Fuzz.h"

#include "pictures/PDFPictures.h"
#include "pictures/Pictures.h"

#include <QFileInfo>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz::start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString path = Fuzz::file(QStringLiteral("deck.pdf"), Fuzz::bytes(data, size));
    // Each entry pairs a page number with the pictures taken from that page; extraction is given a
    // ten-second limit.
    for (const auto& [page, pictures] : PDFPictures::extract(path, std::chrono::seconds(10))) {
        Fuzz::require(page >= 1, "pages count from 1");
        Fuzz::require(!pictures.isEmpty() && pictures.size() <= PDFPictures::most, "a page gives 1 to 10 pictures");
        for (const PDFPictures::Picture& picture : pictures) {
            Fuzz::require(picture.second.startsWith("\xff\xd8"), "a picture taken is a JPEG");
            // A picture's file must be named by the SHA-1 of its own bytes plus ".jpg", so a
            // file's name follows from its content.
            Fuzz::require(QFileInfo(picture.first).fileName() == Pictures::sha1(picture.second) + ".jpg",
                          "a picture is kept under its own SHA-1");
        }
    }
    return 0;
}
