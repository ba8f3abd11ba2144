// GIF, TIFF, BMP and WebP through Qt's readers, which decode a picture whole
// and make buffers of their own choosing: a GIF's is its logical screen
// whatever size its first frame reports, a TIFF's its strips or tiles beside
// the picture, an animated WebP's its canvas and a frame. What each takes is
// read here from the file's own headers; the decoding runs in the child
// process (DecodeChild.cpp), whose limit holds the readers to it.

#include "pictures/Decode.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>
#include <vector>

namespace {

// Qt's own readers give up on any image larger than this once decoded.
void limitQtReaders() {
    static const bool once = [] {
        QImageReader::setAllocationLimit(int(Decode::mostMemory >> 20));
        return true;
    }();
    (void)once;
}

const char* qtFormat(Decode::Kind kind) {
    switch (kind) {
    case Decode::Kind::gif: return "gif";
    case Decode::Kind::tiff: return "tiff";
    case Decode::Kind::bmp: return "bmp";
    case Decode::Kind::webp: return "webp";
    default: return nullptr;
    }
}

// Bands of a decoded picture as premultiplied ARGB, laid on white and fed to
// `shrink`: a band at a time, so that an odd format is never copied whole.
bool shrinkOnWhite(const QImage& image, Decode::Shrink& shrink) {
    const int width = image.width();
    const int band = std::max(1, int((qint64(1) << 20) / (qint64(width) * 4)));
    std::vector<uchar> rgb(size_t(width) * 3);
    for (int top = 0; top < image.height(); top += band) {
        const QImage part =
            image.copy(0, top, width, std::min(band, image.height() - top)).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (part.isNull()) return false;
        for (int y = 0; y < part.height(); ++y) {
            const QRgb* in = reinterpret_cast<const QRgb*>(part.constScanLine(y));
            for (int x = 0; x < width; ++x) {
                const int clear = 255 - qAlpha(in[x]);
                rgb[size_t(x) * 3] = uchar(qRed(in[x]) + clear);
                rgb[size_t(x) * 3 + 1] = uchar(qGreen(in[x]) + clear);
                rgb[size_t(x) * 3 + 2] = uchar(qBlue(in[x]) + clear);
            }
            shrink.row(rgb.data());
        }
    }
    return true;
}

// A number of `size` bytes at `at`, little- or big-endian; 0 past the end.
quint64 number(const QByteArray& bytes, qint64 at, int size, bool big = false) {
    return big ? Decode::bigEndian(bytes, at, size) : Decode::littleEndian(bytes, at, size);
}

// Past a GIF's data sub-blocks, which begin at `at`.
qint64 pastSubBlocks(const QByteArray& gif, qint64 at) {
    while (at < gif.size()) {
        const int length = uchar(gif[qsizetype(at)]);
        at += 1 + length;
        if (length == 0) break;
    }
    return at;
}

// A GIF as Qt's reader makes it: the logical screen, grown to hold every
// frame where it lies (the reader takes a frame reaching past the screen for
// the screen's true size), and a second screen's worth when a frame is to be
// restored to what was under it.
std::optional<qint64> gifNeed(const QByteArray& gif, int across) {
    if (gif.size() < 13) return std::nullopt;
    qint64 width = qint64(number(gif, 6, 2)), height = qint64(number(gif, 8, 2));
    const int screenFlags = uchar(gif[10]);
    qint64 at = 13 + ((screenFlags & 0x80) ? 3 * (2 << (screenFlags & 7)) : 0);
    bool restores = false;
    while (at < gif.size()) {
        const char introducer = gif[qsizetype(at)];
        if (introducer == ',') {  // a frame: where it lies, its colours, its coded rows
            if (at + 10 > gif.size()) break;
            width = std::max(width, qint64(number(gif, at + 1, 2) + number(gif, at + 5, 2)));
            height = std::max(height, qint64(number(gif, at + 3, 2) + number(gif, at + 7, 2)));
            const int frameFlags = uchar(gif[qsizetype(at + 9)]);
            at = pastSubBlocks(gif, at + 10 + ((frameFlags & 0x80) ? 3 * (2 << (frameFlags & 7)) : 0) + 1);
        } else if (introducer == '!') {  // an extension; a frame's control says how it goes
            if (number(gif, at + 1, 1) == 0xf9 && ((number(gif, at + 3, 1) >> 2) & 7) == 3) restores = true;
            at = pastSubBlocks(gif, at + 2);
        } else {
            break;  // the trailer, or where the reader stops too
        }
    }
    if (!Decode::sized(width, height)) return std::nullopt;
    return width * height * 4 * (restores ? 2 : 1) + Decode::shrinking(QSize(int(width), int(height)), across);
}

// A BMP is read whole at 4 bytes a pixel at most; its height is negative when
// its rows run top down.
std::optional<qint64> bmpNeed(const QByteArray& bmp, int across) {
    const quint64 header = number(bmp, 14, 4);
    qint64 width = 0, height = 0;
    if (header == 12) {
        width = qint64(number(bmp, 18, 2)), height = qint64(number(bmp, 20, 2));
    } else if (header >= 40) {
        width = qint32(number(bmp, 18, 4)), height = std::abs(qint64(qint32(number(bmp, 22, 4))));
    }
    if (!Decode::sized(width, height)) return std::nullopt;
    return width * height * 4 + Decode::shrinking(QSize(int(width), int(height)), across);
}

// What the first directory of a TIFF says: the picture, its samples, and its
// strips or tiles, which libtiff decodes one at a time.
struct TiffLayout {
    qint64 width = 0, height = 0, bits = 1, samples = 1, floating = 0;
    qint64 tileWidth = 0, tileHeight = 0, stripRows = 0;
};

std::optional<TiffLayout> tiffLayout(const QByteArray& tiff) {
    const bool big = tiff.startsWith("MM");
    const bool wide = number(tiff, 2, 2, big) == 43;  // BigTIFF: 8-byte offsets and counts
    const int offsetSize = wide ? 8 : 4, countSize = wide ? 8 : 2, entrySize = wide ? 20 : 12;
    const qint64 directory = qint64(number(tiff, wide ? 8 : 4, offsetSize, big));
    const qint64 entries = qint64(number(tiff, directory, countSize, big));
    if (directory <= 0 || entries <= 0 || entries > tiff.size() || directory + countSize + entries * entrySize > tiff.size())
        return std::nullopt;
    TiffLayout layout;
    for (qint64 i = 0; i < entries; ++i) {
        const qint64 entry = directory + countSize + i * entrySize;
        const quint64 tag = number(tiff, entry, 2, big), type = number(tiff, entry + 2, 2, big);
        const quint64 count = number(tiff, entry + 4, wide ? 8 : 4, big);
        // The first value: in the entry when all of them fit there, else where it points.
        const int size = type == 3 ? 2 : type == 4 ? 4 : type == 16 ? 8 : type == 1 ? 1 : 0;
        if (size == 0 || count == 0) continue;
        const qint64 field = entry + (wide ? 12 : 8);
        const qint64 at = count * size <= quint64(offsetSize) ? field : qint64(number(tiff, field, offsetSize, big));
        const qint64 value = qint64(std::min<quint64>(number(tiff, at, size, big), quint64(1) << 32));
        switch (tag) {
        case 256: layout.width = value; break;
        case 257: layout.height = value; break;
        case 258: layout.bits = value; break;
        case 277: layout.samples = value; break;
        case 278: layout.stripRows = value; break;
        case 322: layout.tileWidth = value; break;
        case 323: layout.tileHeight = value; break;
        case 339: layout.floating = value == 3; break;
        }
    }
    return layout;
}

// The picture at up to 16 bytes a pixel (four floating-point samples), once
// more when it is turned upright, and the largest strip or tile decoded.
std::optional<qint64> tiffNeed(const QByteArray& tiff, int across) {
    const std::optional<TiffLayout> t = tiffLayout(tiff);
    if (!t || !Decode::sized(t->width, t->height)) return std::nullopt;
    const qint64 pixelBytes = t->floating || t->bits > 16 ? 16 : t->bits > 8 ? 8 : 4;
    const qint64 sampleBytes = std::clamp<qint64>(t->samples, 1, 16) * std::clamp<qint64>((t->bits + 7) / 8, 1, 8);
    const qint64 stripRows = t->stripRows > 0 ? std::min(t->stripRows, t->height) : t->height;
    const qint64 piece = t->tileWidth > 0 && t->tileHeight > 0
                             ? std::min<qint64>(t->tileWidth, 1 << 20) * std::min<qint64>(t->tileHeight, 1 << 20)
                             : stripRows * t->width;
    return t->width * t->height * pixelBytes * 2 + piece * sampleBytes +
           Decode::shrinking(QSize(int(t->width), int(t->height)), across);
}

// A WebP's picture as Qt reads it, a frame into a picture of its own: a lossy
// one with little more, a lossless one with its decoder's picture of the same
// size, an animated one also with the canvas the frames are put on.
std::optional<qint64> webpNeed(const QByteArray& webp, int across) {
    qint64 width = 0, height = 0, perPixel = 5;
    bool animated = false;
    for (qint64 at = 12; at + 8 <= webp.size();) {
        const QByteArray chunk = webp.mid(qsizetype(at), 4);
        const qint64 size = qint64(number(webp, at + 4, 4)), data = at + 8;
        if (chunk == "VP8X") {
            animated = number(webp, data, 1) & 0x02;
            width = qint64(number(webp, data + 4, 3)) + 1, height = qint64(number(webp, data + 7, 3)) + 1;
        } else if (chunk == "VP8L" && number(webp, data, 1) == 0x2f) {
            const quint64 sides = number(webp, data + 1, 4);
            if (width == 0) width = qint64(sides & 0x3fff) + 1, height = qint64((sides >> 14) & 0x3fff) + 1;
            perPixel = 9;
        } else if (chunk == "VP8 " && number(webp, data + 3, 3, true) == 0x9d012a) {
            if (width == 0) width = qint64(number(webp, data + 6, 2) & 0x3fff), height = qint64(number(webp, data + 8, 2) & 0x3fff);
        } else if (chunk == "ALPH") {
            perPixel = std::max<qint64>(perPixel, 6);
        }
        at = data + size + (size & 1);
    }
    if (animated) perPixel = 13;
    if (!Decode::sized(width, height)) return std::nullopt;
    return width * height * perPixel + Decode::shrinking(QSize(int(width), int(height)), across);
}

// The data of a WebP's EXIF chunk, where a phone or an editor names the
// picture's orientation; empty when there is none.
QByteArray webpExif(const QByteArray& webp) {
    for (qint64 at = 12; at + 8 <= webp.size();) {
        const qint64 size = qint64(number(webp, at + 4, 4)), data = at + 8;
        if (webp.mid(qsizetype(at), 4) == "EXIF") return webp.mid(qsizetype(data), qsizetype(std::min(size, webp.size() - data)));
        at = data + size + (size & 1);
    }
    return {};
}

}  // namespace

std::optional<qint64> Decode::qtNeed(const QByteArray& bytes, Kind kind, int across) {
    switch (kind) {
    case Kind::gif: return gifNeed(bytes, across);
    case Kind::bmp: return bmpNeed(bytes, across);
    case Kind::tiff: return tiffNeed(bytes, across);
    case Kind::webp: return webpNeed(bytes, across);
    default: return std::nullopt;
    }
}

QImage Decode::qt(const QByteArray& bytes, Kind kind, int across, bool upright) {
    if (!qtFormat(kind)) return {};
    limitQtReaders();
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, qtFormat(kind));
    reader.setAutoDetectImageFormat(false);
    reader.setAutoTransform(upright);
    if (!reader.canRead()) return {};
    const QImage image = reader.read();
    if (image.isNull() || qint64(image.width()) * image.height() > maxPixels) return {};

    Shrink shrink(image.size(), 3, fitted(image.size(), across));
    if (!shrinkOnWhite(image, shrink)) return {};
    QImage result = shrink.result();
    toSRgb(result, image.colorSpace());
    // Qt's WebP reader leaves the orientation out: it is applied here, as a JPEG's is.
    if (upright && kind == Kind::webp && !reader.supportsOption(QImageIOHandler::ImageTransformation))
        result = turned(result, exifOrientation(webpExif(bytes)).value_or(1));
    return result;
}
