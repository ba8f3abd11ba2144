// JPEG through libjpeg, which decodes at 1/8 to 8/8 of the stored size: a
// 10000 by 7000 photograph is read at 1250 by 875 without ever being whole.

#include "pictures/Decode.h"

#include <csetjmp>
#include <cstdio>  // before jpeglib.h, which needs FILE
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>

#include <jpeglib.h>

namespace {

struct Reading {
    jpeg_error_mgr errors;
    jpeg_progress_mgr progress;
    std::jmp_buf failed;
    QDeadlineTimer deadline;
};

Reading& readingOf(j_common_ptr info) { return *static_cast<Reading*>(info->client_data); }

[[noreturn]] void fail(j_common_ptr info) { std::longjmp(readingOf(info).failed, 1); }

void quiet(j_common_ptr, int) {}

// Called as the scans come in: a long or endless progressive file stops here.
void watch(j_common_ptr info) {
    const auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->input_scan_number > Decode::maxScans || readingOf(info).deadline.hasExpired()) fail(info);
}

// The Exif orientation (1 to 8) of the saved APP1 markers; 1 when there is none.
int orientationOf(j_decompress_ptr info) {
    for (jpeg_saved_marker_ptr marker = info->marker_list; marker; marker = marker->next) {
        // APP1 holds XMP too.
        if (marker->marker != JPEG_APP0 + 1 || marker->data_length < 6 || memcmp(marker->data, "Exif\0\0", 6) != 0)
            continue;
        const QByteArray exif = QByteArray::fromRawData(reinterpret_cast<const char*>(marker->data), qsizetype(marker->data_length));
        if (const std::optional<int> orientation = Decode::exifOrientation(exif)) return *orientation;
    }
    return 1;
}

// The smallest eighths at which libjpeg's output covers the wanted size. Only
// 1, 2, 4 and 8: the sizes between have no fast inverse transform, and
// decoding at 5/8 through them costs more than decoding whole and shrinking.
int eighthsFor(QSize stored, QSize wanted) {
    for (int eighths = 1; eighths < 8; eighths *= 2) {
        const qint64 width = (qint64(stored.width()) * eighths + 7) / 8;
        const qint64 height = (qint64(stored.height()) * eighths + 7) / 8;
        if (width >= wanted.width() && height >= wanted.height()) return eighths;
    }
    return 8;
}

struct Decoded {
    QImage image;
    QColorSpace space;
    int orientation = 1;
};

// Everything that outlives a failure lives here, out of the way of longjmp.
struct State {
    jpeg_decompress_struct info;
    Reading reading;
    std::unique_ptr<Decode::Shrink> shrink;
    std::vector<uchar> samples, rgb;
    Decoded decoded;
};

// What decoding the JPEG takes, from its header: the coefficients of every
// block when its scans each hold a part (a progressive JPEG's, or components
// coded one after another), which libjpeg keeps until the last scan; the rows
// it works on; the shrinking. No object with a destructor lives across a call
// of libjpeg here: a failure leaves by longjmp.
bool readNeed(State& s, const QByteArray& bytes, int across, qint64& need) {
    jpeg_decompress_struct& info = s.info;
    if (setjmp(s.reading.failed)) return false;
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.constData()), (unsigned long)bytes.size());
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) return false;
    if (!Decode::sized(info.image_width, info.image_height)) return false;
    const QSize stored(int(info.image_width), int(info.image_height));
    qint64 coefficients = 0;
    if (jpeg_has_multiple_scans(&info)) {
        for (int c = 0; c < info.num_components; ++c) {
            const jpeg_component_info& component = info.comp_info[c];
            const auto roundUp = [](qint64 blocks, qint64 factor) { return (blocks + factor - 1) / factor * factor; };
            coefficients += roundUp(component.width_in_blocks, component.h_samp_factor) *
                            roundUp(component.height_in_blocks, component.v_samp_factor) * DCTSIZE2 * qint64(sizeof(JCOEF));
        }
    }
    const qint64 rows = qint64(stored.width()) * info.num_components * 128;
    need = coefficients + rows + Decode::shrinking(stored, across);
    return true;
}

// No object with a destructor lives across a call of libjpeg here: a failure
// leaves by longjmp.
bool decode(State& s, const QByteArray& bytes, int across, bool upright) {
    jpeg_decompress_struct& info = s.info;
    if (setjmp(s.reading.failed)) return false;
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.constData()), (unsigned long)bytes.size());
    if (upright) jpeg_save_markers(&info, JPEG_APP0 + 1, 0xffff);
    jpeg_save_markers(&info, JPEG_APP0 + 2, 0xffff);  // ICC profile
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) return false;

    const QSize stored(int(info.image_width), int(info.image_height));
    if (stored.isEmpty() || qint64(stored.width()) * stored.height() > Decode::maxPixels) return false;
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    // The saved markers last only until the decoding ends.
    if (upright) s.decoded.orientation = orientationOf(&info);
    JOCTET* icc = nullptr;
    unsigned int iccLength = 0;
    if (info.num_components == 3 && !cmyk && jpeg_read_icc_profile(&info, &icc, &iccLength)) {
        s.decoded.space = QColorSpace::fromIccProfile(QByteArray(reinterpret_cast<const char*>(icc), int(iccLength)));
        free(icc);
    }
    info.out_color_space = cmyk ? JCS_CMYK : info.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    const QSize wanted = Decode::fitted(stored, across);
    info.scale_num = (unsigned int)eighthsFor(stored, wanted);
    info.scale_denom = 8;
    jpeg_calc_output_dimensions(&info);

    jpeg_start_decompress(&info);
    const QSize output(int(info.output_width), int(info.output_height));
    const int components = info.out_color_space == JCS_GRAYSCALE ? 1 : 3;
    s.shrink = std::make_unique<Decode::Shrink>(output, components, wanted);
    s.samples.resize(size_t(output.width()) * size_t(info.output_components));
    s.rgb.resize(size_t(output.width()) * 3);
    while (info.output_scanline < info.output_height) {
        if (s.reading.deadline.hasExpired()) return false;
        JSAMPROW row = s.samples.data();
        if (jpeg_read_scanlines(&info, &row, 1) != 1) return false;
        if (!cmyk) {
            s.shrink->row(s.samples.data());
            continue;
        }
        // Stored inverted, as Adobe's programs write CMYK JPEGs.
        for (int x = 0; x < output.width(); ++x) {
            const uchar* p = &s.samples[size_t(x) * 4];
            for (int c = 0; c < 3; ++c) s.rgb[size_t(x) * 3 + size_t(c)] = uchar(p[c] * p[3] / 255);
        }
        s.shrink->row(s.rgb.data());
    }
    jpeg_finish_decompress(&info);
    s.decoded.image = s.shrink->result();
    return true;
}

// libjpeg set up to report failures by longjmp, watch `deadline` as the scans
// come in, and hold no more than `memory`: past it libjpeg (which has no disk
// to spill to) gives up instead of allocating.
std::unique_ptr<State> started(QDeadlineTimer deadline, qint64 memory) {
    auto s = std::make_unique<State>();
    s->reading.deadline = deadline;
    s->info.err = jpeg_std_error(&s->reading.errors);
    s->reading.errors.error_exit = fail;
    s->reading.errors.emit_message = quiet;
    s->reading.progress.progress_monitor = watch;
    s->info.client_data = &s->reading;
    jpeg_create_decompress(&s->info);
    s->info.progress = &s->reading.progress;
    s->info.mem->max_memory_to_use = long(memory);
    return s;
}

}  // namespace

std::optional<qint64> Decode::jpegNeed(const QByteArray& bytes, int across) {
    const std::unique_ptr<State> s = started(QDeadlineTimer(QDeadlineTimer::Forever), mostMemory);
    qint64 need = 0;
    const bool read = readNeed(*s, bytes, across, need);
    jpeg_destroy_decompress(&s->info);
    if (!read) return std::nullopt;
    return need;
}

QImage Decode::jpeg(const QByteArray& bytes, int across, bool upright, QDeadlineTimer deadline, qint64 memory) {
    const std::unique_ptr<State> s = started(deadline, memory);
    bool ok = false;
    try {
        ok = decode(*s, bytes, across, upright);
    } catch (const std::exception&) {
        ok = false;  // out of memory for the rows: libjpeg's own memory is let go below
    }
    jpeg_destroy_decompress(&s->info);
    if (!ok || s->decoded.image.isNull()) return {};
    QImage image = turned(s->decoded.image, s->decoded.orientation);
    toSRgb(image, s->decoded.space);
    return image;
}
