// HEIC and HEIF through libheif, which Debian's Qt has no reader for; it runs
// in the child process (DecodeChild.cpp). libheif turns the picture upright
// itself (its rotation and mirroring boxes, which a HEIF file's Exif
// orientation only repeats).

#include "pictures/Decode.h"

#include <libheif/heif.h>

#include <memory>

namespace {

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

}  // namespace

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
