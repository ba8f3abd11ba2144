#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>
#include <QRect>

#include <functional>
#include <optional>

// Picture bytes that tests make for themselves.
namespace Images {
// The image written in the format ("png", "jpeg", "bmp").
QByteArray encoded(const QImage& image, const char* format, int quality = 95);
// An Exif block that names only an orientation (6: stored turned left, shown
// turned right): a TIFF header and one entry, as a PNG's eXIf chunk and a
// WebP's EXIF chunk hold it.
QByteArray exif(quint16 orientation);
// The JPEG with that Exif block put in.
QByteArray withOrientation(const QByteArray& jpeg, quint16 orientation);
// The simple WebP (one VP8 or VP8L chunk) of a picture of `size`, made an
// extended one that carries that Exif block too.
QByteArray webpWithOrientation(const QByteArray& webp, QSize size, quint16 orientation);
// A small JPEG whose frame header claims another size, with the frame and the
// colour sampling largeJpeg() gives.
QByteArray jpegClaiming(quint16 width, quint16 height, bool progressive = false, bool fullColour = false);
// The picture as HEIC through libheif's HEVC encoder (even sizes only), with its
// alpha when it has one, and tagged to be shown as the Exif orientation says;
// `quality` from 0 to 100.
QByteArray heic(const QImage& image, int orientation = 1, int quality = 90);
// A large HEIC as phones write it: a grid of 512 by 512 tiles, each coded on
// its own and cut to `size` at the right and bottom edges. The tile at column
// x and row y shows tiles[pick(x, y)]; a tile shown several times is coded
// once, so a grid of few different tiles makes a small file.
QByteArray largeHeic(QSize size, const QList<QImage>& tiles, const std::function<int(int x, int y)>& pick,
                     int quality = 50);
// The picture as lossless JPEG 2000 through OpenJPEG: a JP2 file, or with
// `codestream` the bare codestream; `levels` resolution levels, code-blocks
// of `codeBlock` by `codeBlock` samples.
QByteArray jpeg2000(const QImage& image, bool codestream = false, int levels = 6, int codeBlock = 64);
// A large photograph as a JPEG 2000 file (JP2), lossy at about a twentieth of
// its pixels' bytes: soft colour bands with a photograph's grain, encoded a
// tile of `tile` by `tile` at a time and never whole in memory here (a
// decoder holds the whole picture, whatever its tiles).
QByteArray largeJpeg2000(QSize size, int tile = 1024);
// A large JPEG of soft colour bands, written row by row and never whole in
// memory. `fullColour` keeps the colour of every pixel (4:4:4) where JPEGs
// usually keep one in four (4:2:0); `grain` adds a photograph's fine detail,
// which makes the file as large as a camera's.
QByteArray largeJpeg(QSize size, bool progressive = false, bool fullColour = false, bool grain = false);
// A large lossy WebP whose left half is `left` and right half `right`, with a
// photograph's fine grain, coded from its colour planes without a whole
// picture in memory; `quality` from 0 to 100.
QByteArray largeWebp(QSize size, QColor left, QColor right, int quality);
// A GIF of a few bytes whose logical screen is `screen`, and whose one frame
// of a single colour lies at `frame`.
QByteArray gif(QSize screen, QRect frame);
// A large PNG of soft colour bands, written row by row.
QByteArray largePng(QSize size);
// The smallest rectangle holding every pixel of the colour (each channel
// within 55); empty when there is none.
QRect areaOf(const QImage& image, QColor colour);
// The CRC-32 that zip and PNG use.
quint32 crc32(const QByteArray& bytes);
// A PNG chunk: the length of its data (or the one it claims), type, data, CRC.
QByteArray pngChunk(const char* type, const QByteArray& data, std::optional<quint32> claimed = std::nullopt);
// The PNG with chunks put in after its header chunk and before its end chunk.
QByteArray withPngChunks(const QByteArray& png, const QByteArray& afterHeader, const QByteArray& beforeEnd);
}  // namespace Images
