// JPEG 2000 through OpenJPEG, which Debian's Qt has no reader for; it runs in
// the child process (DecodeChild.cpp). A large picture is decoded only up to
// the resolution level that still covers the wanted size.

#include "pictures/Decode.h"

#include <openjpeg.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

using Decode::bigEndian;

struct Source {
    const QByteArray* bytes;
    OPJ_OFF_T at = 0;
};

OPJ_SIZE_T readFrom(void* buffer, OPJ_SIZE_T size, void* data) {
    auto* source = static_cast<Source*>(data);
    const OPJ_OFF_T left = source->bytes->size() - source->at;
    if (left <= 0) return OPJ_SIZE_T(-1);
    const OPJ_SIZE_T taken = std::min<OPJ_SIZE_T>(size, OPJ_SIZE_T(left));
    memcpy(buffer, source->bytes->constData() + source->at, taken);
    source->at += OPJ_OFF_T(taken);
    return taken;
}

OPJ_OFF_T skipIn(OPJ_OFF_T count, void* data) {
    auto* source = static_cast<Source*>(data);
    const OPJ_OFF_T to = std::clamp<OPJ_OFF_T>(source->at + count, 0, source->bytes->size());
    const OPJ_OFF_T moved = to - source->at;
    source->at = to;
    return moved;
}

OPJ_BOOL seekIn(OPJ_OFF_T to, void* data) {
    auto* source = static_cast<Source*>(data);
    if (to < 0 || to > source->bytes->size()) return OPJ_FALSE;
    source->at = to;
    return OPJ_TRUE;
}

void quiet(const char*, void*) {}

// Tiles times components: 4096 tiles of four components.
constexpr quint64 maxTileParts = 4096 * 4;

struct CodecCloser {
    void operator()(opj_codec_t* codec) const { opj_destroy_codec(codec); }
};
struct StreamCloser {
    void operator()(opj_stream_t* stream) const { opj_stream_destroy(stream); }
};
struct ImageCloser {
    void operator()(opj_image_t* image) const { opj_image_destroy(image); }
};

// A JP2 file begins with its signature box; a bare codestream with SOC and SIZ.
std::optional<OPJ_CODEC_FORMAT> formatOf(const QByteArray& bytes) {
    if (bytes.startsWith(QByteArray("\x00\x00\x00\x0cjP  \r\n\x87\n", 12))) return OPJ_CODEC_JP2;
    if (bytes.startsWith(QByteArray("\xff\x4f\xff\x51", 4))) return OPJ_CODEC_J2K;
    return std::nullopt;
}

// Where the codestream begins: at once, or in a JP2 file's "jp2c" box.
std::optional<qsizetype> codestreamAt(const QByteArray& bytes, OPJ_CODEC_FORMAT format) {
    if (format == OPJ_CODEC_J2K) return 0;
    for (qsizetype at = 0; at + 8 <= bytes.size();) {
        quint64 length = bigEndian(bytes, at, 4);
        qsizetype header = 8;
        if (length == 1) {
            if (at + 16 > bytes.size()) return std::nullopt;
            length = bigEndian(bytes, at + 8, 8);
            header = 16;
        } else if (length == 0) {
            length = quint64(bytes.size() - at);
        }
        if (bytes.mid(at + 4, 4) == "jp2c") return at + header;
        if (length < quint64(header) || length > quint64(bytes.size() - at)) return std::nullopt;
        at += qsizetype(length);
    }
    return std::nullopt;
}

// The tiles times the components the codestream's size marker declares, read
// before OpenJPEG sets up a structure for each of them.
std::optional<quint64> tilesTimesComponents(const QByteArray& bytes, OPJ_CODEC_FORMAT format) {
    const std::optional<qsizetype> start = codestreamAt(bytes, format);
    // SOC, then SIZ: its length, capabilities, then the grid and tile sizes and offsets, then the components.
    if (!start || *start + 42 > bytes.size() || bigEndian(bytes, *start, 4) != 0xff4fff51) return std::nullopt;
    const qsizetype siz = *start + 6;
    const quint64 width = bigEndian(bytes, siz + 2, 4), height = bigEndian(bytes, siz + 6, 4);
    const quint64 tileWidth = bigEndian(bytes, siz + 18, 4), tileHeight = bigEndian(bytes, siz + 22, 4);
    const quint64 tileX = bigEndian(bytes, siz + 26, 4), tileY = bigEndian(bytes, siz + 30, 4);
    const quint64 components = bigEndian(bytes, siz + 34, 2);
    if (tileWidth == 0 || tileHeight == 0 || tileX >= width || tileY >= height) return std::nullopt;
    const quint64 across = (width - tileX + tileWidth - 1) / tileWidth, down = (height - tileY + tileHeight - 1) / tileHeight;
    if (across > 65535 || down > 65535) return std::nullopt;
    return across * down * components;
}

// How many levels down the picture is decoded: the lowest resolution that
// still covers the wanted size, each level halving both sides, and no lower
// than the codestream has.
int levelsDown(QSize stored, QSize wanted, int levels) {
    int reduce = 0;
    while (reduce < std::min(levels, 30) && ((stored.width() - 1) >> (reduce + 1)) + 1 >= wanted.width() &&
           ((stored.height() - 1) >> (reduce + 1)) + 1 >= wanted.height())
        ++reduce;
    return reduce;
}

// A component's samples `levels` down, four bytes each, as OpenJPEG holds them.
qint64 componentBytes(QSize stored, qint64 dx, qint64 dy, int reduce) {
    const qint64 width = ((stored.width() + dx - 1) / dx + (qint64(1) << reduce) - 1) >> reduce;
    const qint64 height = ((stored.height() + dy - 1) / dy + (qint64(1) << reduce) - 1) >> reduce;
    return width * height * 4;
}

// The fewest resolution levels a component is coded in, as the coding style
// markers of the main header say (COD for all, COC for one), up to the first
// tile; absent when there is none.
std::optional<int> fewestLevels(const QByteArray& bytes, qsizetype start, int components) {
    std::optional<int> fewest;
    const auto take = [&](qsizetype at) {
        if (at >= bytes.size()) return;
        const int levels = uchar(bytes[at]);
        fewest = fewest ? std::min(*fewest, levels) : levels;
    };
    // Past the start of codestream and the size marker.
    for (qsizetype at = start + 4 + qsizetype(bigEndian(bytes, start + 4, 2)); at + 4 <= bytes.size();) {
        const quint64 marker = bigEndian(bytes, at, 2);
        if (marker == 0xff90 || (marker >> 8) != 0xff) break;  // a tile begins, or no marker is left
        // Its length; style; progression, layers and transform (COD) or the component (COC); then the levels.
        if (marker == 0xff52) take(at + 9);
        if (marker == 0xff53) take(at + 4 + (components < 257 ? 1 : 2) + 1);
        at += 2 + qsizetype(bigEndian(bytes, at + 2, 2));
    }
    return fewest;
}

// One sample as 8 bits.
inline int level(const opj_image_comp_t& comp, OPJ_INT32 value) {
    qint64 v = value;
    if (comp.sgnd) v += qint64(1) << (comp.prec - 1);
    if (comp.prec > 8) v >>= comp.prec - 8;
    else if (comp.prec < 8) v = v * 255 / ((qint64(1) << comp.prec) - 1);
    return int(std::clamp<qint64>(v, 0, 255));
}

// Sample (x, y) of the first component's grid taken from component `c`, which may be subsampled.
inline int sample(const opj_image_t& image, int c, int x, int y) {
    const opj_image_comp_t& first = image.comps[0];
    const opj_image_comp_t& comp = image.comps[c];
    const qint64 cx = std::min<qint64>(qint64(x) * comp.w / first.w, comp.w - 1);
    const qint64 cy = std::min<qint64>(qint64(y) * comp.h / first.h, comp.h - 1);
    return level(comp, comp.data[cy * comp.w + cx]);
}

}  // namespace

std::optional<qint64> Decode::jpeg2000Need(const QByteArray& bytes, int across) {
    const std::optional<OPJ_CODEC_FORMAT> format = formatOf(bytes);
    if (!format) return std::nullopt;
    const std::optional<quint64> parts = tilesTimesComponents(bytes, *format);
    const std::optional<qsizetype> start = codestreamAt(bytes, *format);
    if (!parts || *parts == 0 || *parts > maxTileParts || !start) return std::nullopt;
    // The size marker: the grid less its offset, then each component's sampling.
    const qsizetype siz = *start + 6;
    const qint64 width = qint64(bigEndian(bytes, siz + 2, 4)) - qint64(bigEndian(bytes, siz + 10, 4));
    const qint64 height = qint64(bigEndian(bytes, siz + 6, 4)) - qint64(bigEndian(bytes, siz + 14, 4));
    const int components = int(bigEndian(bytes, siz + 34, 2));
    if (!sized(width, height) || siz + 36 + components * 3 > bytes.size())
        return std::nullopt;
    const std::optional<int> levels = fewestLevels(bytes, *start, components);
    if (!levels) return std::nullopt;
    const QSize stored{int(width), int(height)};
    const int reduce = levelsDown(stored, fitted(stored, across), *levels);
    qint64 samples = 0;
    for (int c = 0; c < components; ++c) {
        const qsizetype sampling = siz + 36 + c * 3;  // precision, then across and down
        samples += componentBytes(stored, std::max<qint64>(1, uchar(bytes[sampling + 1])),
                                  std::max<qint64>(1, uchar(bytes[sampling + 2])), reduce);
    }
    // The picture, and the tiles' own copies of it; the code-blocks' data, about
    // what the file holds; the shrinking of the level decoded.
    const QSize decoded{int((width - 1) >> reduce) + 1, int((height - 1) >> reduce) + 1};
    return samples * 2 + qint64(bytes.size()) * 2 + shrinking(decoded, across);
}

QImage Decode::jpeg2000(const QByteArray& bytes, int across, qint64 memory) {
    const std::optional<OPJ_CODEC_FORMAT> format = formatOf(bytes);
    if (!format) return {};
    // OpenJPEG keeps a few kilobytes of set-up for every component of every tile.
    const std::optional<quint64> parts = tilesTimesComponents(bytes, *format);
    if (!parts || *parts == 0 || *parts > maxTileParts) return {};
    Source source{&bytes};
    const std::unique_ptr<opj_stream_t, StreamCloser> stream(opj_stream_create(1 << 16, OPJ_TRUE));
    if (!stream) return {};
    opj_stream_set_user_data(stream.get(), &source, nullptr);
    opj_stream_set_user_data_length(stream.get(), OPJ_UINT64(bytes.size()));
    opj_stream_set_read_function(stream.get(), readFrom);
    opj_stream_set_skip_function(stream.get(), skipIn);
    opj_stream_set_seek_function(stream.get(), seekIn);

    const std::unique_ptr<opj_codec_t, CodecCloser> codec(opj_create_decompress(*format));
    if (!codec) return {};
    opj_set_info_handler(codec.get(), quiet, nullptr);
    opj_set_warning_handler(codec.get(), quiet, nullptr);
    opj_set_error_handler(codec.get(), quiet, nullptr);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    if (!opj_setup_decoder(codec.get(), &parameters)) return {};
    // Data that ends early is a broken file, not a blurred picture.
    opj_decoder_set_strict_mode(codec.get(), OPJ_TRUE);

    opj_image_t* header = nullptr;
    if (!opj_read_header(stream.get(), codec.get(), &header)) return {};
    const std::unique_ptr<opj_image_t, ImageCloser> image(header);
    if (image->numcomps < 1 || image->x1 <= image->x0 || image->y1 <= image->y0) return {};
    const QSize stored(int(std::min<OPJ_UINT32>(image->x1 - image->x0, 1u << 30)),
                       int(std::min<OPJ_UINT32>(image->y1 - image->y0, 1u << 30)));
    if (qint64(stored.width()) * stored.height() > maxPixels) return {};
    for (OPJ_UINT32 c = 0; c < image->numcomps; ++c) {
        const opj_image_comp_t& comp = image->comps[c];
        if (comp.prec < 1 || comp.prec > 31 || comp.dx < 1 || comp.dy < 1) return {};
    }

    // Each level down halves both sides; take the lowest that still covers the
    // wanted size and that every component has. OpenJPEG keeps a factor it
    // refuses, and would decode at it: the last factor set is always one it took.
    const QSize wanted = fitted(stored, across);
    int reduce = levelsDown(stored, wanted, 30);
    while (!opj_set_decoded_resolution_factor(codec.get(), OPJ_UINT32(reduce)))
        if (reduce-- == 0) return {};
    // Decoding holds each component at that level, four bytes a sample: what
    // the header shows is refused here, what else OpenJPEG sets up (tiles put
    // together, code-blocks) the child's limit holds.
    qint64 working = 0;
    for (OPJ_UINT32 c = 0; c < image->numcomps; ++c)
        working += componentBytes(stored, image->comps[c].dx, image->comps[c].dy, reduce);
    if (working > memory) return {};

    if (!opj_decode(codec.get(), stream.get(), image.get()) || !opj_end_decompress(codec.get(), stream.get())) return {};

    const opj_image_comp_t& first = image->comps[0];
    const QSize decoded(int(first.w), int(first.h));
    if (decoded.isEmpty()) return {};
    for (OPJ_UINT32 c = 0; c < image->numcomps; ++c)
        if (!image->comps[c].data || image->comps[c].w == 0 || image->comps[c].h == 0) return {};

    const bool cmyk = image->color_space == OPJ_CLRSPC_CMYK && image->numcomps >= 4;
    const bool ycc = image->color_space == OPJ_CLRSPC_SYCC && image->numcomps >= 3;
    const bool colour = image->numcomps >= 3;
    const int alpha = !cmyk && image->numcomps == (colour ? 4u : 2u) && image->comps[colour ? 3 : 1].alpha ? (colour ? 3 : 1) : -1;

    Shrink shrink(decoded, 3, wanted.boundedTo(decoded));
    std::vector<uchar> rgb(size_t(decoded.width()) * 3);
    const opj_image_t& im = *image;
    for (int y = 0; y < decoded.height(); ++y) {
        for (int x = 0; x < decoded.width(); ++x) {
            int r, g, b;
            if (cmyk) {
                const int k = 255 - sample(im, 3, x, y);
                r = (255 - sample(im, 0, x, y)) * k / 255;
                g = (255 - sample(im, 1, x, y)) * k / 255;
                b = (255 - sample(im, 2, x, y)) * k / 255;
            } else if (ycc) {
                const double luma = sample(im, 0, x, y), cb = sample(im, 1, x, y) - 128.0, cr = sample(im, 2, x, y) - 128.0;
                r = std::clamp(int(luma + 1.402 * cr + 0.5), 0, 255);
                g = std::clamp(int(luma - 0.344136 * cb - 0.714136 * cr + 0.5), 0, 255);
                b = std::clamp(int(luma + 1.772 * cb + 0.5), 0, 255);
            } else if (colour) {
                r = sample(im, 0, x, y), g = sample(im, 1, x, y), b = sample(im, 2, x, y);
            } else {
                r = g = b = sample(im, 0, x, y);
            }
            if (alpha >= 0) {
                // Laid on white.
                const int a = sample(im, alpha, x, y);
                r = r * a / 255 + 255 - a, g = g * a / 255 + 255 - a, b = b * a / 255 + 255 - a;
            }
            uchar* p = &rgb[size_t(x) * 3];
            p[0] = uchar(r), p[1] = uchar(g), p[2] = uchar(b);
        }
        shrink.row(rgb.data());
    }
    return shrink.result();
}
