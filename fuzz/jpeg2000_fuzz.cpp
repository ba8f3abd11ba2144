// JPEG 2000 pictures as a PDF holds them (a JP2 file or a bare codestream),
// decoded as the program decodes them: in the child process, within its
// limits. Picture files reach HEIF through the jpeg target.

#include "Fuzz.h"

#include "pictures/Decode.h"

#include <algorithm>
#include <chrono>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz::start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QImage image = Decode::picture(Fuzz::bytes(data, size), Decode::Kind::jpeg2000, 1024, false,
                                         QDeadlineTimer(std::chrono::seconds(20)));
    if (image.isNull()) return 0;
    Fuzz::require(std::max(image.width(), image.height()) <= 1024, "the picture made fits the side asked");
    Fuzz::require(image.format() == QImage::Format_RGB32, "the picture made is opaque");
    return 0;
}
