#pragma once

#include <QByteArray>
#include <QImage>

// Picture bytes that tests make for themselves.
namespace Images {
// The image written in the format ("png", "jpeg", "bmp").
QByteArray encoded(const QImage& image, const char* format, int quality = 95);
// The CRC-32 that zip and PNG use.
quint32 crc32(const QByteArray& bytes);
}  // namespace Images
