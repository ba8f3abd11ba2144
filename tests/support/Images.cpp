/*
 * Makes test pictures as bytes. Small ones come through QImageWriter or libheif. Large ones are
 * made row by row or tile by tile with libjpeg, OpenJPEG, libpng and libwebp, so no whole picture
 * is held at once. It also edits coded bytes: it adds an Exif orientation to JPEG and WebP,
 * overwrites a JPEG's stated size, inserts PNG chunks, and builds a gridded HEIC from tiles coded
 * one by one. bands() and Grain give every large picture the same content on every run, and Sink
 * gathers OpenJPEG's output in memory.
 */
#include "support/Images.h"

#include <QBuffer>
#include <QImageWriter>
#include <QMap>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <jpeglib.h>
#include <libheif/heif.h>
#include <openjpeg.h>
#include <png.h>
#include <webp/encode.h>

QByteArray Images::encoded(const QImage& image, const char* format, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    // A failed write is only recorded; whatever bytes were written so far are returned, possibly
    // none.
    EXPECT_TRUE(writer.write(image)) << format;
    return bytes;
}

QByteArray Images::exif(quint16 orientation) {
    QByteArray tiff("MM\x00\x2a\x00\x00\x00\x08", 8);
    tiff += QByteArray("\x00\x01", 2);                                   // one entry
    tiff += QByteArray("\x01\x12\x00\x03\x00\x00\x00\x01", 8);           // Orientation, SHORT, 1
    // The SHORT value fills the first two of its four value bytes, high byte first, and the other
    // two are zero: orientation 6 is written 00 06 00 00.
    tiff += char(orientation >> 8), tiff += char(orientation & 0xff), tiff += QByteArray(2, '\0');
    tiff += QByteArray(4, '\0');                                          // no next entry list
    return tiff;
}

// Rewraps a simple WebP as an extended one. It drops the input's 12-byte RIFF header, puts VP8X
// before the input's chunks and EXIF after them, and writes a new RIFF size.
QByteArray Images::webpWithOrientation(const QByteArray& webp, QSize size, quint16 orientation) {
    const auto littleEndian = [](quint32 value, int bytes) {
        QByteArray number;
        for (int i = 0; i < bytes; ++i) number += char(value >> (8 * i));
        return number;
    };
    const auto chunk = [&](const char* type, const QByteArray& data) {
        // Odd data gets one zero pad byte that the size field leaves out: 9 bytes of data make an
        // 18-byte chunk.
        return QByteArray(type, 4) + littleEndian(quint32(data.size()), 4) + data + QByteArray(data.size() % 2, '\0');
    };
    // The extended header: the Exif flag, then the canvas's sides less one.
    const QByteArray header = QByteArray("\x08\0\0\0", 4) + littleEndian(quint32(size.width() - 1), 3) +
                              littleEndian(quint32(size.height() - 1), 3);
    const QByteArray body = "WEBP" + chunk("VP8X", header) + webp.mid(12) + chunk("EXIF", exif(orientation));
    // The RIFF size counts everything after the size field, "WEBP" included.
    return "RIFF" + littleEndian(quint32(body.size()), 4) + body;
}

// Puts an APP1 segment right after the first two bytes (the start marker). exif() is 26 bytes, so
// the payload is 32 and the length field 34: the length counts its own two bytes but not the
// marker.
QByteArray Images::withOrientation(const QByteArray& jpeg, quint16 orientation) {
    QByteArray payload = QByteArray("Exif\x00\x00", 6) + exif(orientation);
    QByteArray segment("\xff\xe1", 2);
    segment += char((payload.size() + 2) >> 8), segment += char((payload.size() + 2) & 0xff);
    return jpeg.left(2) + segment + payload + jpeg.mid(2);
}

// Codes a real 16 by 16 JPEG and then overwrites only the sides in its frame header. The coded
// data stays 16 by 16 while the header claims `width` by `height`.
QByteArray Images::jpegClaiming(quint16 width, quint16 height, bool progressive, bool fullColour) {
    QByteArray jpeg = largeJpeg({16, 16}, progressive, fullColour);
    const qsizetype frame = jpeg.indexOf(QByteArray(progressive ? "\xff\xc2" : "\xff\xc0", 2));
    // The sides follow the marker (2 bytes), the segment length (2) and the precision (1), height
    // first, each big-endian.
    jpeg[frame + 5] = char(height >> 8), jpeg[frame + 6] = char(height & 0xff);
    jpeg[frame + 7] = char(width >> 8), jpeg[frame + 8] = char(width & 0xff);
    return jpeg;
}

// The reflected CRC-32 that PNG chunks carry, worked out bit by bit with no table.
quint32 Images::crc32(const QByteArray& bytes) {
    quint32 crc = 0xffffffff;
    for (char byte : bytes) {
        crc ^= uchar(byte);
        // `0 - (crc & 1)` is all ones when the low bit is set and zero otherwise, so the
        // polynomial is XORed in only then.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

QByteArray Images::pngChunk(const char* type, const QByteArray& data, std::optional<quint32> claimed) {
    QByteArray chunk;
    const auto put = [&chunk](quint32 value) {
        for (int i = 0; i < 4; ++i) chunk += char(value >> (24 - 8 * i));
    };
    // `claimed` lets a test state a length other than the data's size, while the CRC still matches
    // the bytes actually written.
    put(claimed.value_or(quint32(data.size())));
    const QByteArray typed = QByteArray(type, 4) + data;
    chunk += typed;
    put(crc32(typed));
    return chunk;
}

QByteArray Images::withPngChunks(const QByteArray& png, const QByteArray& afterHeader, const QByteArray& beforeEnd) {
    // The signature and IHDR take the first 33 bytes, IEND the last 12.
    return png.left(33) + afterHeader + png.mid(33, png.size() - 45) + beforeEnd + png.right(12);
}

QByteArray Images::heic(const QImage& image, int orientation, int quality) {
    // Called on each use; the context is freed by unique_ptr, and the encoder, options and picture
    // are released by hand below.
    heif_init(nullptr);
    const bool alpha = image.hasAlphaChannel();
    const QImage rgba = image.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif_context_alloc(), heif_context_free);
    heif_image* picture = nullptr;
    EXPECT_EQ(heif_image_create(rgba.width(), rgba.height(), heif_colorspace_RGB,
                                alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &picture)
                  .code,
              heif_error_Ok);
    heif_image_add_plane(picture, heif_channel_interleaved, rgba.width(), rgba.height(), 8);
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(picture, heif_channel_interleaved, &stride);
    for (int y = 0; y < rgba.height(); ++y)
        memcpy(plane + qsizetype(y) * stride, rgba.constScanLine(y), size_t(rgba.width()) * (alpha ? 4 : 3));

    heif_encoder* encoder = nullptr;
    EXPECT_EQ(heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &encoder).code, heif_error_Ok);
    heif_encoder_set_lossy_quality(encoder, quality);
    // Coded as fast as x265 codes: a camera's size takes its default preset
    // a quarter of a minute, and the pictures here are of few colours.
    EXPECT_EQ(heif_encoder_set_parameter_string(encoder, "preset", "ultrafast").code, heif_error_Ok);
    heif_encoding_options* options = heif_encoding_options_alloc();
    // The orientation is recorded as a property of the image rather than by turning the pixels.
    options->image_orientation = heif_orientation(orientation);
    EXPECT_EQ(heif_context_encode_image(context.get(), picture, encoder, options, nullptr).code, heif_error_Ok);
    heif_encoding_options_free(options);
    heif_encoder_release(encoder);
    heif_image_release(picture);

    QByteArray bytes;
    heif_writer writer{};
    writer.writer_api_version = 1;
    // A captureless lambda, so it converts to the plain function pointer the writer takes; `out`
    // is the `&bytes` passed to heif_context_write.
    writer.write = [](heif_context*, const void* data, size_t size, void* out) {
        static_cast<QByteArray*>(out)->append(static_cast<const char*>(data), qsizetype(size));
        return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
    };
    EXPECT_EQ(heif_context_write(context.get(), &writer, &bytes).code, heif_error_Ok);
    return bytes;
}

namespace {

void put32(QByteArray& bytes, quint32 value) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes += char(value >> shift);
}

// Writes only the low 16 bits of the value, high byte first.
void put16(QByteArray& bytes, quint32 value) { bytes += char(value >> 8), bytes += char(value); }

QByteArray box(const char* type, const QByteArray& body) {
    QByteArray bytes;
    // The size counts the 8-byte header too: a 16-byte body gives 24.
    put32(bytes, quint32(8 + body.size()));
    return bytes + QByteArray(type, 4) + body;
}

QByteArray fullBox(const char* type, int version, quint32 flags, const QByteArray& body) {
    QByteArray head;
    // The version goes in the top byte and the flags in the low 24 bits.
    put32(head, quint32(version) << 24 | flags);
    return box(type, head + body);
}

// The boxes inside `bytes` from `at` to `end`: type → contents.
QMap<QByteArray, QByteArray> boxesOf(const QByteArray& bytes, qsizetype at = 0, qsizetype end = -1) {
    QMap<QByteArray, QByteArray> boxes;
    if (end < 0) end = bytes.size();
    while (at + 8 <= end) {
        const qsizetype size = qsizetype(quint32(uchar(bytes[at])) << 24 | uchar(bytes[at + 1]) << 16 |
                                         uchar(bytes[at + 2]) << 8 | uchar(bytes[at + 3]));
        // The walk stops at the first size under 8 or the first box running past `end`. A repeated
        // type keeps the last box of that type.
        if (size < 8 || at + size > end) break;
        boxes.insert(bytes.mid(at + 4, 4), bytes.mid(at + 8, size - 8));
        at += size;
    }
    return boxes;
}

// A tile coded on its own: the decoder's set-up (its hvcC box, whole) and its coded data.
struct Coded {
    QByteArray hvcC, data;
};

// Codes the tile as a whole HEIC file, then digs its decoder set-up out of meta/iprp/ipco and
// takes the whole of mdat's contents as its data.
Coded coded(const QImage& tile, int quality) {
    const QByteArray heif = Images::heic(tile, 1, quality);
    const QMap<QByteArray, QByteArray> top = boxesOf(heif);
    const QByteArray meta = top.value("meta").mid(4);  // past its version and flags
    const QByteArray ipco = boxesOf(boxesOf(meta).value("iprp")).value("ipco");
    const QByteArray hvcC = boxesOf(ipco).value("hvcC");
    EXPECT_FALSE(hvcC.isEmpty());
    // The hvcC contents are boxed again, so that largeHeic() can append them to its own ipco as
    // they are.
    return {box("hvcC", hvcC), top.value("mdat")};
}

}  // namespace

QByteArray Images::largeHeic(QSize size, const QList<QImage>& tiles, const std::function<int(int x, int y)>& pick,
                             int quality) {
    constexpr int side = 512;
    // Rounded up: 1200 by 700 gives 3 columns and 2 rows, 6 tile items; the last column and row
    // run past the picture's sides.
    const int columns = (size.width() + side - 1) / side, rows = (size.height() + side - 1) / side;
    QList<Coded> codes;
    // Each given tile is coded once at 512 by 512, however many grid places show it.
    for (const QImage& tile : tiles) codes << coded(tile.scaled(side, side), quality);

    // Item 1 is the grid; items 2 onwards its tiles, row by row. Properties: 1
    // the grid's size, 2 a tile's, then each coded tile's set-up, named in
    // 16 bits (there may be more than 127).
    const int count = columns * rows;
    QByteArray infe = fullBox("infe", 2, 0, QByteArray("\0\1\0\0grid\0", 9));
    QByteArray dimg, ipma;
    // The grid's reference to its tiles: one reference list from item 1, the tile count, then each
    // tile's id, added in the loop.
    put16(dimg, 1), put16(dimg, quint32(count));
    put32(ipma, quint32(count + 1));
    // Item 1 has one association: property 1, the grid's size.
    put16(ipma, 1), ipma += char(1), put16(ipma, 1);
    QList<int> shown;
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < columns; ++x) {
            // `which` indexes `tiles`, so pick() must return 0 to tiles.size() − 1; it is kept in
            // `shown` for the locations below.
            const int id = 2 + y * columns + x, which = pick(x, y);
            shown << which;
            QByteArray entry;
            put16(entry, quint32(id)), put16(entry, 0);
            infe += fullBox("infe", 2, 1, entry + "hvc1" + QByteArray(1, '\0'));  // hidden: only the grid shows
            put16(dimg, quint32(id));
            // Each tile has two associations: its coded set-up, 3 + which with the top bit marking
            // it essential (which 0 gives 0x8003), and property 2, the tile's size.
            put16(ipma, quint32(id)), ipma += char(2), put16(ipma, 0x8000 | quint32(3 + which)), put16(ipma, 2);
        }
    }
    QByteArray ipco;
    QByteArray gridSize, tileSize;
    put32(gridSize, quint32(size.width())), put32(gridSize, quint32(size.height()));
    put32(tileSize, side), put32(tileSize, side);
    ipco += fullBox("ispe", 0, 0, gridSize) + fullBox("ispe", 0, 0, tileSize);
    for (const Coded& code : codes) ipco += code.hvcC;

    QByteArray grid("\0\0", 2);  // version 0, sides in 16 bits
    // Rows and columns less one, one byte each: 3 columns are stored as 2.
    grid += char(rows - 1), grid += char(columns - 1);
    put16(grid, quint32(size.width())), put16(grid, quint32(size.height()));
    QByteArray data = grid;
    QList<qsizetype> at;
    // at[i] is where coded tile i starts in mdat's contents, after the grid's 8 bytes: tile 0
    // starts at 8.
    for (const Coded& code : codes) at << data.size(), data += code.data;

    // Where each item's data lies in the file, once the boxes before it are sized.
    const QByteArray ftyp = box("ftyp", QByteArray("heic\0\0\0\0mif1heic", 16));
    // Locations are offsets from the start of the file, so they need meta's own size. Offsets are
    // always 4 bytes, so metaWith(0) is as long as the final meta; its size then sets dataAt past
    // ftyp, meta and mdat's 8-byte header.
    auto metaWith = [&](quint32 dataAt) {
        QByteArray iloc("\x44\0", 2);  // offsets and lengths in 4 bytes, no base offset
        put16(iloc, quint32(count + 1));
        auto item = [&](int id, quint32 offset, quint32 length) {
            // Each item has data reference 0 and one extent of the given offset and length.
            put16(iloc, quint32(id)), put16(iloc, 0), put16(iloc, 1), put32(iloc, offset), put32(iloc, length);
        };
        item(1, dataAt, quint32(grid.size()));
        for (int i = 0; i < count; ++i)
            item(2 + i, dataAt + quint32(at[shown[i]]), quint32(codes[shown[i]].data.size()));
        QByteArray iinf;
        put16(iinf, quint32(count + 1));
        QByteArray handler(4, '\0');
        handler += "pict" + QByteArray(13, '\0');
        QByteArray primary;
        put16(primary, 1);
        return fullBox("meta", 0, 0,
                       fullBox("hdlr", 0, 0, handler) + fullBox("pitm", 0, 0, primary) +
                           fullBox("iinf", 0, 0, iinf + infe) + fullBox("iref", 0, 0, box("dimg", dimg)) +
                           box("iprp", box("ipco", ipco) + fullBox("ipma", 0, 1, ipma)) + fullBox("iloc", 0, 0, iloc));
    };
    // Example: with a 24-byte ftyp and a meta of M bytes, the grid's data begins at 24 + M + 8.
    const qsizetype metaSize = metaWith(0).size();
    return ftyp + metaWith(quint32(ftyp.size() + metaSize + 8)) + box("mdat", data);
}

namespace {

struct Sink {
    // OpenJPEG's output in memory, with its own position, since the stream may skip or seek as
    // well as write.
    QByteArray bytes;
    OPJ_OFF_T at = 0;
};

OPJ_SIZE_T writeTo(void* data, OPJ_SIZE_T size, void* user) {
    auto* sink = static_cast<Sink*>(user);
    // Grows the bytes when a write runs past their end, then copies at the position.
    if (sink->at + OPJ_OFF_T(size) > sink->bytes.size()) sink->bytes.resize(qsizetype(sink->at + OPJ_OFF_T(size)));
    memcpy(sink->bytes.data() + sink->at, data, size);
    sink->at += OPJ_OFF_T(size);
    return size;
}

OPJ_OFF_T skipIn(OPJ_OFF_T count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    sink->at += count;
    // Skipping or seeking past the end grows the bytes, so a later write at that place lands
    // inside them.
    if (sink->at > sink->bytes.size()) sink->bytes.resize(qsizetype(sink->at));
    return count;
}

OPJ_BOOL seekTo(OPJ_OFF_T to, void* user) {
    auto* sink = static_cast<Sink*>(user);
    sink->at = to;
    if (sink->at > sink->bytes.size()) sink->bytes.resize(qsizetype(sink->at));
    return OPJ_TRUE;
}

opj_stream_t* streamInto(Sink& sink) {
    opj_stream_t* stream = opj_stream_create(1 << 16, OPJ_FALSE);
    // No free function is given: the Sink belongs to the caller and must outlive the stream.
    opj_stream_set_user_data(stream, &sink, nullptr);
    opj_stream_set_write_function(stream, writeTo);
    opj_stream_set_skip_function(stream, skipIn);
    opj_stream_set_seek_function(stream, seekTo);
    return stream;
}

}  // namespace

// Codes the whole picture at once, lossless (rate 0), in one layer, with `levels` resolutions and
// code blocks of `codeBlock` on a side. `codestream` gives a bare J2K codestream instead of a JP2
// file.
QByteArray Images::jpeg2000(const QImage& image, bool codestream, int levels, int codeBlock) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    opj_image_cmptparm_t components[3];
    memset(components, 0, sizeof components);
    for (opj_image_cmptparm_t& c : components) {
        c.dx = c.dy = 1;
        c.w = OPJ_UINT32(rgb.width()), c.h = OPJ_UINT32(rgb.height());
        c.prec = 8;
    }
    opj_image_t* picture = opj_image_create(3, components, OPJ_CLRSPC_SRGB);
    picture->x1 = OPJ_UINT32(rgb.width()), picture->y1 = OPJ_UINT32(rgb.height());
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            for (int c = 0; c < 3; ++c) picture->comps[c].data[y * rgb.width() + x] = rgb.constScanLine(y)[x * 3 + c];

    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    parameters.tcp_numlayers = 1;
    parameters.tcp_rates[0] = 0;  // lossless
    parameters.cp_disto_alloc = 1;
    parameters.numresolution = levels;
    parameters.cblockw_init = parameters.cblockh_init = codeBlock;
    parameters.tcp_mct = 1;
    opj_codec_t* codec = opj_create_compress(codestream ? OPJ_CODEC_J2K : OPJ_CODEC_JP2);
    EXPECT_TRUE(opj_setup_encoder(codec, &parameters, picture));

    Sink sink;
    opj_stream_t* stream = streamInto(sink);
    // && stops at the first failure, and the bytes gathered so far are returned even so.
    EXPECT_TRUE(opj_start_compress(codec, picture, stream) && opj_encode(codec, stream) && opj_end_compress(codec, stream));
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    opj_image_destroy(picture);
    return sink.bytes;
}

namespace {

// A photograph's fine detail: a few levels up or down, different at every
// pixel, the same on every run.
struct Grain {
    // A xorshift generator from a fixed seed: every new Grain gives the same sequence.
    quint32 state = 2463534242u;
    int next() {
        state ^= state << 13, state ^= state >> 17, state ^= state << 5;
        // From −12 to 12.
        return int(state % 25) - 12;
    }
};

// Row y of soft colour bands, grained or not, as red, green and blue.
void bands(std::vector<unsigned char>& row, QSize size, int y, Grain* grain) {
    for (int x = 0; x < size.width(); ++x) {
        // Red ramps across, green down, and blue alternates between 200 and 60 in 512-pixel
        // squares. At 1024 wide, x = 512 gives red 127; x / 512 + y / 512 odd gives blue 200.
        const int levels[3] = {x * 255 / size.width(), y * 255 / size.height(), (x / 512 + y / 512) % 2 ? 200 : 60};
        for (int c = 0; c < 3; ++c)
            row[size_t(x) * 3 + size_t(c)] = (unsigned char)std::clamp(levels[c] + (grain ? grain->next() : 0), 0, 255);
    }
}

}  // namespace

// Quality 75, made one scan line at a time. jpeg_mem_dest allocates `out`, which is freed once
// copied. The sampling factors and the progression are set after jpeg_set_defaults, which would
// reset them.
QByteArray Images::largeJpeg(QSize size, bool progressive, bool fullColour, bool grain) {
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long length = 0;
    jpeg_mem_dest(&info, &out, &length);
    info.image_width = JDIMENSION(size.width()), info.image_height = JDIMENSION(size.height());
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 75, TRUE);
    if (fullColour)
        for (int c = 0; c < info.num_components; ++c) info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
    if (progressive) jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(size_t(size.width()) * 3);
    Grain fine;
    while (info.next_scanline < info.image_height) {
        // The Grain is shared by every row, so the grain carries on from row to row instead of
        // starting over.
        bands(row, size, int(info.next_scanline), grain ? &fine : nullptr);
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    QByteArray bytes(reinterpret_cast<const char*>(out), qsizetype(length));
    free(out);
    return bytes;
}

// The left half is `left` and the right half `right`. Grain is added to luma alone; each 2 by 2
// block's colour differences are flat. Planes are filled directly in YUV, with no conversion by
// the library.
QByteArray Images::largeWebp(QSize size, QColor left, QColor right, int quality) {
    WebPConfig config;
    EXPECT_TRUE(WebPConfigInit(&config));
    config.quality = float(quality);
    config.method = 0;  // the fastest
    // A large picture's modes take more than the 512 KiB the format gives them
    // unless they may be coded coarser.
    config.partition_limit = 100;
    config.segments = 1;
    WebPPicture picture;
    EXPECT_TRUE(WebPPictureInit(&picture));
    picture.use_argb = 0;
    picture.width = size.width(), picture.height = size.height();
    EXPECT_TRUE(WebPPictureAlloc(&picture));
    // Luma and the two colour differences (BT.601, as WebP has them) of each half.
    auto planes = [](QColor c) {
        const double r = c.red(), g = c.green(), b = c.blue();
        return std::array<int, 3>{int(0.299 * r + 0.587 * g + 0.114 * b), int(-0.169 * r - 0.331 * g + 0.5 * b + 128),
                                  int(0.5 * r - 0.419 * g - 0.081 * b + 128)};
    };
    const std::array<int, 3> sides[2] = {planes(left), planes(right)};
    Grain fine;
    const int half = size.width() / 2;
    for (int y = 0; y < size.height(); ++y) {
        uint8_t* luma = picture.y + qsizetype(y) * picture.y_stride;
        for (int x = 0; x < size.width(); ++x) luma[x] = uint8_t(std::clamp(sides[x >= half][0] + fine.next(), 0, 255));
    }
    for (int y = 0; y < (size.height() + 1) / 2; ++y) {
        for (int x = 0; x < (size.width() + 1) / 2; ++x) {
            // Chroma is at half resolution, and each column's side is chosen by x * 2 ≥ half. At
            // 1000 wide, half is 500, so chroma column 250 takes the right half.
            picture.u[qsizetype(y) * picture.uv_stride + x] = uint8_t(sides[x * 2 >= half][1]);
            picture.v[qsizetype(y) * picture.uv_stride + x] = uint8_t(sides[x * 2 >= half][2]);
        }
    }
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    EXPECT_TRUE(WebPEncode(&config, &picture)) << picture.error_code;
    const QByteArray bytes(reinterpret_cast<const char*>(writer.mem), qsizetype(writer.size));
    // Frees the writer's buffer only after its bytes were copied.
    WebPMemoryWriterClear(&writer);
    WebPPictureFree(&picture);
    return bytes;
}

QByteArray Images::gif(QSize screen, QRect frame) {
    QByteArray gif("GIF89a");
    const auto put = [&gif](int value) { gif += char(value & 0xff), gif += char(value >> 8 & 0xff); };
    // Sides are two bytes each, low byte first.
    put(screen.width()), put(screen.height());
    gif += QByteArray("\x80\0\0", 3);                                 // two colours, the first as background
    gif += QByteArray("\xc8\x3c\x28\x28\x5a\xa0", 6);              // red and blue
    // The frame's place and sides, then a zero flags byte: no colour table of its own, no
    // interlace.
    gif += ',', put(frame.x()), put(frame.y()), put(frame.width()), put(frame.height()), gif += '\0';
    // Codes of 3 bits: clear, colour 1, end; the rest of the frame is left as it is.
    gif += QByteArray("\x02\x02\x4c\x01\x00", 5);
    // The trailer ends the file after the one frame.
    return gif + ';';
}

// Lossy and irreversible at rate 20, in tiles of `tile` on a side, written one at a time through
// opj_write_tile. opj_image_tile_create makes the image without pixel buffers. Memory stays at one
// band of tile rows.
QByteArray Images::largeJpeg2000(QSize size, int tile) {
    const OPJ_UINT32 width = OPJ_UINT32(size.width()), height = OPJ_UINT32(size.height());
    opj_image_cmptparm_t components[3];
    memset(components, 0, sizeof components);
    for (opj_image_cmptparm_t& c : components) {
        c.dx = c.dy = 1;
        c.w = width, c.h = height;
        c.prec = 8;
    }
    opj_image_t* picture = opj_image_tile_create(3, components, OPJ_CLRSPC_SRGB);
    picture->x1 = width, picture->y1 = height;

    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    parameters.tcp_numlayers = 1;
    parameters.tcp_rates[0] = 20;
    parameters.cp_disto_alloc = 1;
    parameters.tcp_mct = 1;
    parameters.irreversible = 1;
    parameters.tile_size_on = OPJ_TRUE;
    parameters.cp_tdx = tile, parameters.cp_tdy = tile;
    opj_codec_t* codec = opj_create_compress(OPJ_CODEC_JP2);
    EXPECT_TRUE(opj_setup_encoder(codec, &parameters, picture));
    // Four threads code the tiles.
    opj_codec_set_threads(codec, 4);

    Sink sink;
    opj_stream_t* stream = streamInto(sink);
    EXPECT_TRUE(opj_start_compress(codec, picture, stream));
    // 2500 by 1500 at 1024 gives 3 across and 2 down; the last column is 452 wide and the last row
    // 476 high.
    const OPJ_UINT32 side = OPJ_UINT32(tile), across = (width + side - 1) / side, down = (height + side - 1) / side;
    std::vector<unsigned char> row(size_t(width) * 3), planes;
    Grain fine;
    for (OPJ_UINT32 ty = 0; ty < down; ++ty) {
        const OPJ_UINT32 y0 = ty * side, y1 = std::min(height, y0 + side);
        std::vector<std::vector<unsigned char>> rows;
        for (OPJ_UINT32 y = y0; y < y1; ++y) {
            bands(row, size, int(y), &fine);
            // One band's rows are made once, in order, so the grain matches what a row-by-row
            // maker with the same Grain would give.
            rows.push_back(row);
        }
        for (OPJ_UINT32 tx = 0; tx < across; ++tx) {
            const OPJ_UINT32 x0 = tx * side, x1 = std::min(width, x0 + side);
            planes.clear();
            for (int c = 0; c < 3; ++c)
                for (const auto& r : rows)
                    for (OPJ_UINT32 x = x0; x < x1; ++x) planes.push_back(r[size_t(x) * 3 + size_t(c)]);
            // Tiles are numbered row by row, matching the order they are written in.
            EXPECT_TRUE(opj_write_tile(codec, ty * across + tx, planes.data(), OPJ_UINT32(planes.size()), stream));
        }
    }
    EXPECT_TRUE(opj_end_compress(codec, stream));
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    opj_image_destroy(picture);
    return sink.bytes;
}

QByteArray Images::largePng(QSize size) {
    QByteArray bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &bytes,
        [](png_structp p, png_bytep data, png_size_t length) {
            static_cast<QByteArray*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), qsizetype(length));
        },
        nullptr);
    // Compression level 1, the lightest zlib level above none.
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, png_uint_32(size.width()), png_uint_32(size.height()), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<unsigned char> row(size_t(size.width()) * 3);
    for (int y = 0; y < size.height(); ++y) {
        // Bands without grain, one row at a time, appended to `bytes` by the write callback.
        bands(row, size, y, nullptr);
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

QRect Images::areaOf(const QImage& image, QColor colour) {
    auto near = [&colour](QColor pixel) {
        // A pixel counts when each of its channels is within 55 of the colour's: (200, 30, 30)
        // counts for pure red.
        return std::abs(pixel.red() - colour.red()) <= 55 && std::abs(pixel.green() - colour.green()) <= 55 &&
               std::abs(pixel.blue() - colour.blue()) <= 55;
    };
    QRect area;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (near(image.pixelColor(x, y))) area |= QRect(x, y, 1, 1);
    return area;
}
