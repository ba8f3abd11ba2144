// HEIC and HEIF through libheif, which Debian's Qt has no reader for; it runs
// in the child process (DecodeChild.cpp). libheif turns the picture upright
// itself (its rotation and mirroring boxes, which a HEIF file's Exif
// orientation only repeats).

#include "pictures/Decode.h"

#include <libheif/heif.h>

#include <QList>

#include <algorithm>
#include <memory>

namespace {

using Decode::bigEndian;

void startLibrary() {
    static const bool started = [] {
        heif_init(nullptr);
        return true;
    }();
    (void)started;
}

template <typename T, void (*release)(T*)>
struct Releaser {
    void operator()(T* item) const { release(item); }
};
void releaseHandle(heif_image_handle* handle) { heif_image_handle_release(handle); }
void releaseImage(heif_image* image) { heif_image_release(image); }
void releaseOptions(heif_decoding_options* options) { heif_decoding_options_free(options); }

using Context = std::unique_ptr<heif_context, Releaser<heif_context, heif_context_free>>;
using Handle = std::unique_ptr<heif_image_handle, Releaser<heif_image_handle, releaseHandle>>;
using Image = std::unique_ptr<heif_image, Releaser<heif_image, releaseImage>>;
using Options = std::unique_ptr<heif_decoding_options, Releaser<heif_decoding_options, releaseOptions>>;

QColorSpace spaceOf(heif_image_handle* handle) {
    const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle);
    if (type != heif_color_profile_type_prof && type != heif_color_profile_type_rICC) return {};
    const size_t size = heif_image_handle_get_raw_color_profile_size(handle);
    if (size == 0 || size > (size_t(1) << 24)) return {};
    QByteArray icc(qsizetype(size), Qt::Uninitialized);
    if (heif_image_handle_get_raw_color_profile(handle, icc.data()).code != heif_error_Ok) return {};
    return QColorSpace::fromIccProfile(icc);
}

// The boxes from `at` to `end`, each as its type and where its contents lie.
struct Box {
    QByteArray type;
    qint64 begin = 0, end = 0;
};

QList<Box> boxesIn(const QByteArray& file, qint64 at, qint64 end) {
    QList<Box> boxes;
    while (at + 8 <= end) {
        qint64 size = qint64(bigEndian(file, at, 4)), header = 8;
        if (size == 1) size = qint64(std::min<quint64>(bigEndian(file, at + 8, 8), quint64(end - at))), header = 16;
        if (size == 0) size = end - at;  // to the end
        if (size < header || size > end - at) break;
        boxes.append({file.mid(qsizetype(at + 4), 4), at + header, at + size});
        at += size;
    }
    return boxes;
}

Box find(const QList<Box>& boxes, const char* type) {
    for (const Box& box : boxes)
        if (box.type == type) return box;
    return {};
}

// The size the primary item's image spatial extent property declares: in the
// meta box, the primary item (pitm), the properties (ipco) and which belong
// to which item (ipma). Absent when any of them is missing.
std::optional<QSize> declaredSize(const QByteArray& file) {
    const Box meta = find(boxesIn(file, 0, file.size()), "meta");
    const QList<Box> inMeta = boxesIn(file, meta.begin + 4, meta.end);  // past its version and flags
    const Box pitm = find(inMeta, "pitm"), iprp = find(inMeta, "iprp");
    if (pitm.end == 0 || iprp.end == 0) return std::nullopt;
    const quint64 primary = bigEndian(file, pitm.begin + 4, bigEndian(file, pitm.begin, 1) == 0 ? 2 : 4);
    const QList<Box> inIprp = boxesIn(file, iprp.begin, iprp.end);
    const Box ipco = find(inIprp, "ipco"), ipma = find(inIprp, "ipma");
    if (ipco.end == 0 || ipma.end == 0) return std::nullopt;
    const QList<Box> properties = boxesIn(file, ipco.begin, ipco.end);
    const quint64 version = bigEndian(file, ipma.begin, 1);
    const bool wideIndex = bigEndian(file, ipma.begin + 1, 3) & 1;
    const quint64 entries = bigEndian(file, ipma.begin + 4, 4);
    qint64 at = ipma.begin + 8;
    for (quint64 e = 0; e < entries && at < ipma.end; ++e) {
        const quint64 item = bigEndian(file, at, version < 1 ? 2 : 4);
        at += version < 1 ? 2 : 4;
        const quint64 count = bigEndian(file, at, 1);
        at += 1;
        for (quint64 a = 0; a < count && at < ipma.end; ++a, at += wideIndex ? 2 : 1) {
            const quint64 index = bigEndian(file, at, wideIndex ? 2 : 1) & (wideIndex ? 0x7fff : 0x7f);
            if (item != primary || index == 0 || index > quint64(properties.size())) continue;
            const Box& property = properties[qsizetype(index - 1)];
            if (property.type != "ispe") continue;
            const quint64 width = bigEndian(file, property.begin + 4, 4), height = bigEndian(file, property.begin + 8, 4);
            if (width == 0 || height == 0 || width > (1u << 30) || height > (1u << 30)) return std::nullopt;
            return QSize(int(width), int(height));
        }
    }
    return std::nullopt;
}

// Measured with libheif decoding a phone's grid of tiles: the tiles as coded,
// the picture put together, and the interleaved result, about seven bytes a
// pixel with the threads that decode the tiles.
constexpr qint64 heifBytesPerPixel = 8;

}  // namespace

std::optional<qint64> Decode::heifNeed(const QByteArray& bytes, int across) {
    const std::optional<QSize> size = declaredSize(bytes);
    if (!size || !sized(size->width(), size->height())) return std::nullopt;
    return qint64(size->width()) * size->height() * heifBytesPerPixel + shrinking(*size, across);
}

QImage Decode::heif(const QByteArray& bytes, int across, qint64 memory) {
    startLibrary();
    Context context(heif_context_alloc());
    if (!context) return {};
    // Read in place: the bytes outlive the context.
    if (heif_context_read_from_memory_without_copy(context.get(), bytes.constData(), size_t(bytes.size()), nullptr).code !=
        heif_error_Ok)
        return {};
    heif_image_handle* primary = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &primary).code != heif_error_Ok) return {};
    const Handle handle(primary);

    // The size after turning upright; decoding holds the planes as coded and
    // the interleaved result, at least five bytes a pixel. The coded stream
    // may be larger than it declares: the child's limit holds that.
    const QSize size(heif_image_handle_get_width(primary), heif_image_handle_get_height(primary));
    const qint64 pixels = qint64(size.width()) * size.height();
    if (size.isEmpty() || pixels > maxPixels || pixels * 5 > memory) return {};
    const bool alpha = heif_image_handle_has_alpha_channel(primary);

    Options options(heif_decoding_options_alloc());
    if (!options) return {};
    options->convert_hdr_to_8bit = 1;
    heif_image* decoded = nullptr;
    if (heif_decode_image(primary, &decoded, heif_colorspace_RGB,
                          alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get())
            .code != heif_error_Ok)
        return {};
    const Image image(decoded);
    if (heif_image_get_width(decoded, heif_channel_interleaved) != size.width() ||
        heif_image_get_height(decoded, heif_channel_interleaved) != size.height())
        return {};
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(decoded, heif_channel_interleaved, &stride);
    if (!plane || stride < size.width() * (alpha ? 4 : 3)) return {};
    const bool premultiplied = heif_image_handle_is_premultiplied_alpha(primary);

    Shrink shrink(size, 3, fitted(size, across));
    std::vector<uchar> rgb(size_t(size.width()) * 3);
    for (int y = 0; y < size.height(); ++y) {
        const uint8_t* row = plane + qsizetype(y) * stride;
        if (!alpha) {
            shrink.row(row);
            continue;
        }
        // Laid on white.
        for (int x = 0; x < size.width(); ++x) {
            const uint8_t* p = row + qsizetype(x) * 4;
            const int a = p[3];
            for (int c = 0; c < 3; ++c)
                rgb[size_t(x) * 3 + size_t(c)] = uchar((premultiplied ? p[c] : p[c] * a / 255) + 255 - a);
        }
        shrink.row(rgb.data());
    }
    QImage result = shrink.result();
    toSRgb(result, spaceOf(primary));
    return result;
}
