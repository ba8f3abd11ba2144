#include "support/Images.h"

#include <QBuffer>
#include <cstdlib>
#include <QImageWriter>
#include <gtest/gtest.h>

QByteArray Images::encoded(const QImage& image, const char* format, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    EXPECT_TRUE(writer.write(image)) << format;
    return bytes;
}

QByteArray Images::withOrientation(const QByteArray& jpeg, quint16 orientation) {
    QByteArray tiff("MM\x00\x2a\x00\x00\x00\x08", 8);
    tiff += QByteArray("\x00\x01", 2);                                   // one entry
    tiff += QByteArray("\x01\x12\x00\x03\x00\x00\x00\x01", 8);           // Orientation, SHORT, 1
    tiff += char(orientation >> 8), tiff += char(orientation & 0xff), tiff += QByteArray(2, '\0');
    tiff += QByteArray(4, '\0');                                          // no next entry list
    QByteArray payload = QByteArray("Exif\x00\x00", 6) + tiff;
    QByteArray segment("\xff\xe1", 2);
    segment += char((payload.size() + 2) >> 8), segment += char((payload.size() + 2) & 0xff);
    return jpeg.left(2) + segment + payload + jpeg.mid(2);
}

QByteArray Images::jpegClaiming(quint16 width, quint16 height) {
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray jpeg = encoded(image, "jpeg");
    qsizetype frame = jpeg.indexOf(QByteArray("\xff\xc0", 2));
    jpeg[frame + 5] = char(height >> 8), jpeg[frame + 6] = char(height & 0xff);
    jpeg[frame + 7] = char(width >> 8), jpeg[frame + 8] = char(width & 0xff);
    return jpeg;
}

quint32 Images::crc32(const QByteArray& bytes) {
    quint32 crc = 0xffffffff;
    for (char byte : bytes) {
        crc ^= uchar(byte);
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

QRect Images::areaOf(const QImage& image, QColor colour) {
    auto near = [&colour](QColor pixel) {
        return std::abs(pixel.red() - colour.red()) <= 55 && std::abs(pixel.green() - colour.green()) <= 55 &&
               std::abs(pixel.blue() - colour.blue()) <= 55;
    };
    QRect area;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (near(image.pixelColor(x, y))) area |= QRect(x, y, 1, 1);
    return area;
}
