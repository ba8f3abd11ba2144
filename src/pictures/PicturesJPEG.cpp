// Apart from the rest of Pictures: the page renderer encodes with it too, and
// links nothing of the program.
#include "pictures/Pictures.h"

#include <QBuffer>
#include <QImageWriter>

std::optional<QByteArray> Pictures::encodeJPEG(const QImage& image) {
    if (image.isNull()) return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(80);
    if (!writer.write(image)) return std::nullopt;
    return bytes;
}
