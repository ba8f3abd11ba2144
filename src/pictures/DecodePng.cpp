// PNG through libpng, row by row into the shrinking: a 10000 by 10000
// picture passes through a few rows of memory. Only an interlaced PNG, whose
// passes each cover the whole picture, is held whole.

#include "pictures/Decode.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include <png.h>

namespace {

// A PNG is a signature, then chunks: data length (4 bytes), type (4), data, CRC (4).
constexpr qsizetype pngSignature = 8, pngChunkHeader = 8, pngCrc = 4;

// Where the chunk at `at` ends. The CRC of the file's last chunk may be
// missing: reading ends with the last row, before IEND.
qsizetype pngChunkEnd(const QByteArray& png, qsizetype at, qsizetype end) {
    const qint64 length = qFromBigEndian<quint32>(png.constData() + at);
    return qsizetype(std::min<qint64>(at + pngChunkHeader + length + pngCrc, end));
}

// Where the PNG's chunks end (after IEND, or at the last whole chunk header);
// -1 when it is no PNG or a chunk claims more data than the file holds: libpng
// allocates and clears a text or palette chunk's claimed length before it
// finds the file too short.
qsizetype pngChunksEnd(const QByteArray& png) {
    if (!png.startsWith(QByteArrayView("\x89PNG\r\n\x1a\n", pngSignature))) return -1;
    qsizetype at = pngSignature;
    while (png.size() - at >= pngChunkHeader) {
        if (qFromBigEndian<quint32>(png.constData() + at) > quint64(png.size() - at - pngChunkHeader)) return -1;
        const bool last = std::memcmp(png.constData() + at + 4, "IEND", 4) == 0;
        at = pngChunkEnd(png, at, png.size());
        if (last) break;
    }
    return at;
}

// The data of the first eXIf chunk before `end`, where a phone or an editor
// names the picture's orientation; empty when there is none.
QByteArray exifOf(const QByteArray& png, qsizetype end) {
    for (qsizetype at = pngSignature; end - at >= pngChunkHeader; at = pngChunkEnd(png, at, end)) {
        if (std::memcmp(png.constData() + at + 4, "eXIf", 4) != 0) continue;
        const qsizetype data = at + pngChunkHeader;
        return png.mid(data, std::min<qsizetype>(qFromBigEndian<quint32>(png.constData() + at), end - data));
    }
    return {};
}

// Critical chunks, known or not (libpng refuses a file with one it does not
// know), and the ancillary ones that make transparency and colours.
bool makesPixels(const char* type) {
    if ((type[0] & 0x20) == 0) return true;
    static constexpr std::array<const char*, 5> kept{"tRNS", "gAMA", "cHRM", "sRGB", "iCCP"};
    return std::any_of(kept.begin(), kept.end(), [type](const char* k) { return std::memcmp(type, k, 4) == 0; });
}

// A PNG as libpng is given it: only the chunks that make its pixels, read in
// place, front to back. libpng would read the others (text, Exif, suggested
// palettes) whole, and hold several times their size, though nothing here
// uses them.
class PngPixelChunks final : public QIODevice {
public:
    PngPixelChunks(const QByteArray& png, qsizetype end) : png(png), end(end) { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 most) override {
        qint64 done = 0;
        while (done < most && at < end) {
            if (at == keptUntil) {  // at a chunk's start
                const qsizetype next = pngChunkEnd(png, at, end);
                if (!makesPixels(png.constData() + at + 4)) {
                    at = keptUntil = next;
                    continue;
                }
                keptUntil = next;
            }
            const qint64 count = std::min<qint64>(most - done, keptUntil - at);
            std::memcpy(data + done, png.constData() + at, size_t(count));
            at += qsizetype(count), done += count;
        }
        return done;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    const QByteArray png;  // shares the caller's bytes
    const qsizetype end;
    qsizetype at = 0, keptUntil = pngSignature;
};

// Everything that outlives a failure lives here, out of the way of longjmp.
struct State {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::unique_ptr<PngPixelChunks> chunks;
    std::unique_ptr<Decode::Shrink> shrink;
    std::vector<uchar> rows, rgb;
    QColorSpace space;

    ~State() { png_destroy_read_struct(&png, &info, nullptr); }
};

void fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void quiet(png_structp, png_const_charp) {}

void readFrom(png_structp png, png_bytep data, png_size_t length) {
    auto* device = static_cast<QIODevice*>(png_get_io_ptr(png));
    if (device->read(reinterpret_cast<char*>(data), qint64(length)) != qint64(length)) png_error(png, "cut short");
}

// The colour space the PNG names, read as Qt's own reader reads it: an ICC
// profile, else the sRGB chunk, else its gamma with its primaries.
QColorSpace spaceOf(png_structp png, png_infop info) {
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 length = 0;
    if (png_get_iCCP(png, info, &name, &compression, &profile, &length) && profile) {
        const QColorSpace space = QColorSpace::fromIccProfile(QByteArray(reinterpret_cast<const char*>(profile), qsizetype(length)));
        if (space.isValid()) return space;
    }
    int intent = -1;
    if (png_get_sRGB(png, info, &intent) && intent >= 0 && intent <= 3) return QColorSpace::SRgb;
    double gamma = 0;
    if (!png_get_gAMA(png, info, &gamma) || gamma <= 0) return {};
    double white[2], red[2], green[2], blue[2];
    if (png_get_cHRM(png, info, &white[0], &white[1], &red[0], &red[1], &green[0], &green[1], &blue[0], &blue[1])) {
        const QColorSpace space(QPointF(white[0], white[1]), QPointF(red[0], red[1]), QPointF(green[0], green[1]),
                                QPointF(blue[0], blue[1]), QColorSpace::TransferFunction::Gamma, float(1 / gamma));
        if (space.isValid()) return space;
    }
    return QColorSpace(QColorSpace::Primaries::SRgb, QColorSpace::TransferFunction::Gamma, float(1 / gamma));
}

// A row of red, green, blue and alpha laid on white, into the shrinking.
void addOnWhite(State& s, const uchar* rgba, int width) {
    for (int x = 0; x < width; ++x, rgba += 4) {
        const int a = rgba[3], clear = 255 - a;
        for (int c = 0; c < 3; ++c) s.rgb[size_t(x) * 3 + size_t(c)] = uchar((rgba[c] * a + 127) / 255 + clear);
    }
    s.shrink->row(s.rgb.data());
}

// No object with a destructor lives across a call of libpng here: a failure
// leaves by longjmp.
bool decode(State& s, int across, QDeadlineTimer deadline) {
    if (setjmp(png_jmpbuf(s.png))) return false;
    png_set_read_fn(s.png, s.chunks.get(), readFrom);
    // As Qt's reader: some encoders point further back than the window they name.
    png_set_option(s.png, PNG_MAXIMUM_INFLATE_WINDOW, PNG_OPTION_ON);
    png_read_info(s.png, s.info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, type = 0, interlace = 0;
    png_get_IHDR(s.png, s.info, &width, &height, &depth, &type, &interlace, nullptr, nullptr);
    const qint64 pixels = qint64(width) * height;
    if (width == 0 || height == 0 || width > (1u << 30) || height > (1u << 30) || pixels > Decode::maxPixels) return false;
    s.space = spaceOf(s.png, s.info);

    // Every kind of PNG comes out as 8-bit red, green, blue and alpha.
    png_set_expand(s.png);
    png_set_scale_16(s.png);
    png_set_gray_to_rgb(s.png);
    png_set_filler(s.png, 0xff, PNG_FILLER_AFTER);
    const int passes = png_set_interlace_handling(s.png);
    png_read_update_info(s.png, s.info);
    if (png_get_rowbytes(s.png, s.info) != size_t(width) * 4) return false;

    const QSize size{int(width), int(height)};
    s.shrink = std::make_unique<Decode::Shrink>(size, 3, Decode::fitted(size, across));
    s.rgb.resize(size_t(width) * 3);
    const size_t rowBytes = size_t(width) * 4;
    if (passes == 1) {
        s.rows.resize(rowBytes);
        for (png_uint_32 y = 0; y < height; ++y) {
            if ((y & 63) == 0 && deadline.hasExpired()) return false;
            png_read_row(s.png, s.rows.data(), nullptr);
            addOnWhite(s, s.rows.data(), int(width));
        }
        return true;
    }
    s.rows.resize(rowBytes * height);
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 y = 0; y < height; ++y) {
            if ((y & 63) == 0 && deadline.hasExpired()) return false;
            png_read_row(s.png, s.rows.data() + rowBytes * y, nullptr);
        }
    }
    for (png_uint_32 y = 0; y < height; ++y) addOnWhite(s, s.rows.data() + rowBytes * y, int(width));
    return true;
}

}  // namespace

std::optional<qint64> Decode::pngNeed(const QByteArray& png, int across) {
    // The header chunk comes first: its size, and whether it is interlaced.
    if (pngChunksEnd(png) < 0 || png.size() < 33 || png.mid(12, 4) != "IHDR") return std::nullopt;
    const qint64 width = qFromBigEndian<quint32>(png.constData() + 16), height = qFromBigEndian<quint32>(png.constData() + 20);
    if (!sized(width, height)) return std::nullopt;
    // libpng's rows at 16 bits a sample, its current and previous one, as 8-bit colours.
    const qint64 rows = width * 32;
    const qint64 whole = png[28] ? width * height * 4 : 0;
    return rows + whole + shrinking(QSize(int(width), int(height)), across);
}

QImage Decode::png(const QByteArray& bytes, int across, bool upright, QDeadlineTimer deadline) {
    const qsizetype end = pngChunksEnd(bytes);
    if (end < 0) return {};
    auto s = std::make_unique<State>();
    s->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, fail, quiet);
    if (!s->png) return {};
    s->info = png_create_info_struct(s->png);
    if (!s->info) return {};
    s->chunks = std::make_unique<PngPixelChunks>(bytes, end);
    bool ok = false;
    try {
        ok = decode(*s, across, deadline);
    } catch (const std::exception&) {
        ok = false;  // out of memory for the rows: libpng's own memory is let go with the state
    }
    if (!ok || !s->shrink) return {};
    QImage image = s->shrink->result();
    toSRgb(image, s->space);
    if (upright) image = turned(image, exifOrientation(exifOf(bytes, end)).value_or(1));
    return image;
}
