#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QRect>

// Picture bytes that tests make for themselves.
namespace Images {
// The image written in the format ("png", "jpeg", "bmp").
QByteArray encoded(const QImage& image, const char* format, int quality = 95);
// The JPEG with an Exif orientation tag put in (6: stored turned left, shown turned right).
QByteArray withOrientation(const QByteArray& jpeg, quint16 orientation);
// A small JPEG whose frame header claims another size.
QByteArray jpegClaiming(quint16 width, quint16 height);
// The smallest rectangle holding every pixel of the colour (each channel
// within 55); empty when there is none.
QRect areaOf(const QImage& image, QColor colour);
// The CRC-32 that zip and PNG use.
quint32 crc32(const QByteArray& bytes);
}  // namespace Images
