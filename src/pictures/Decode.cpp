#include "pictures/Decode.h"

#include <QBuffer>
#include <QImageReader>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>

namespace {

// Qt's own readers give up on any image larger than this once decoded.
void limitQtReaders() {
    static const bool once = [] {
        QImageReader::setAllocationLimit(int(Decode::wholeMemory >> 20));
        return true;
    }();
    (void)once;
}

// A PNG is a signature, then chunks: data length (4 bytes), type (4), data, CRC (4).
constexpr qsizetype pngSignature = 8, pngChunkHeader = 8, pngCrc = 4;

// Where the chunk at `at` ends. The CRC of the file's last chunk may be
// missing: Qt's reader takes a PNG whose IEND has none.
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

// Critical chunks, known or not (libpng refuses a file with one it does not
// know), and the ancillary ones that make transparency and colours.
bool makesPixels(const char* type) {
    if ((type[0] & 0x20) == 0) return true;
    static constexpr std::array<const char*, 5> kept{"tRNS", "gAMA", "cHRM", "sRGB", "iCCP"};
    return std::any_of(kept.begin(), kept.end(), [type](const char* k) { return std::memcmp(type, k, 4) == 0; });
}

// A PNG as Qt's reader is given it: only the chunks that make its pixels, read
// in place, front to back. libpng reads the others (text, Exif, suggested
// palettes) whole, and with Qt holds several times their size, though nothing
// here uses them.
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

const char* qtFormat(Decode::Kind kind) {
    switch (kind) {
    case Decode::Kind::png: return "png";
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

// PNG, GIF, TIFF, BMP and WebP through Qt's readers, which decode them whole.
QImage qtPicture(const QByteArray& encoded, Decode::Kind kind, int across, bool upright) {
    limitQtReaders();
    std::unique_ptr<QIODevice> device;
    if (kind == Decode::Kind::png) {
        const qsizetype end = pngChunksEnd(encoded);
        if (end < 0) return {};
        device = std::make_unique<PngPixelChunks>(encoded, end);
    } else {
        auto buffer = std::make_unique<QBuffer>();
        buffer->setData(encoded);
        buffer->open(QIODevice::ReadOnly);
        device = std::move(buffer);
    }
    QImageReader reader(device.get(), qtFormat(kind));
    reader.setAutoDetectImageFormat(false);
    reader.setAutoTransform(upright);
    if (!reader.canRead()) return {};
    const QSize stored = reader.size();
    if (stored.isValid() &&
        (stored.isEmpty() || qint64(stored.width()) * stored.height() > std::min(Decode::maxPixels, Decode::wholeMemory / 4)))
        return {};
    const QImage image = reader.read();
    if (image.isNull()) return {};

    Decode::Shrink shrink(image.size(), 3, Decode::fitted(image.size(), across));
    if (!shrinkOnWhite(image, shrink)) return {};
    QImage result = shrink.result();
    Decode::toSRgb(result, image.colorSpace());
    return result;
}

}  // namespace

std::optional<Decode::Kind> Decode::kindOf(const QString& path) {
    const QString name = path.section(u'/', -1);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0) return std::nullopt;
    const QString extension = name.mid(dot + 1).toLower();
    if (extension == u"png") return Kind::png;
    if (extension == u"jpg" || extension == u"jpeg") return Kind::jpeg;
    if (extension == u"gif") return Kind::gif;
    if (extension == u"tif" || extension == u"tiff") return Kind::tiff;
    if (extension == u"bmp") return Kind::bmp;
    if (extension == u"webp") return Kind::webp;
    if (extension == u"heic" || extension == u"heif") return Kind::heif;
    return std::nullopt;
}

QSize Decode::fitted(QSize size, int across) {
    const int longest = std::max(size.width(), size.height());
    if (longest <= 0) return size;
    const double scale = std::min(double(std::max(across, 1)) / longest, 1.0);
    return QSize(std::max(1, int(std::lround(size.width() * scale))), std::max(1, int(std::lround(size.height() * scale))));
}

QImage Decode::picture(const QByteArray& bytes, Kind kind, int across, bool upright, QDeadlineTimer deadline) {
    if (bytes.isEmpty()) return {};
    try {
        switch (kind) {
        case Kind::jpeg: return jpeg(bytes, across, upright, deadline);
        case Kind::heif: return heif(bytes, across);
        case Kind::jpeg2000: return jpeg2000(bytes, across, deadline);
        default: return qtPicture(bytes, kind, across, upright);
        }
    } catch (const std::exception&) {
        return {};  // out of memory, most likely: no picture
    }
}

void Decode::toSRgb(QImage& image, const QColorSpace& space) {
    if (image.isNull() || !space.isValid() || space == QColorSpace(QColorSpace::SRgb)) return;
    image.setColorSpace(space);
    image.convertToColorSpace(QColorSpace::SRgb);
    image.setColorSpace(QColorSpace());
}

Decode::Shrink::Shrink(QSize from, int components, QSize to) : from(from), to(to), components(components) {
    if (from.isEmpty() || to.isEmpty() || to.width() > from.width() || to.height() > from.height() ||
        (components != 1 && components != 3)) {
        this->to = QSize();
        return;
    }
    out = QImage(to, QImage::Format_RGB32);
    if (to == from) return;
    // In units of 1/w of a source column, source column x covers [x·w, (x + 1)·w)
    // and new column d covers [d·W, (d + 1)·W): every share is a whole number.
    const qint64 W = from.width(), w = to.width();
    spans.resize(size_t(w));
    for (qint64 d = 0; d < w; ++d) {
        const qint64 start = d * W, end = (d + 1) * W;
        Span& span = spans[size_t(d)];
        span.first = int(start / w);
        span.last = int((end - 1) / w);
        span.firstShare = quint32(std::min((span.first + 1) * w, end) - start);
        span.lastShare = quint32(end - std::max(qint64(span.last) * w, start));
    }
    if (std::all_of(spans.begin(), spans.end(), [](const Span& span) { return span.last - span.first < 3; })) {
        taps.resize(spans.size());
        for (size_t d = 0; d < spans.size(); ++d) {
            const Span& span = spans[d];
            Taps& tap = taps[d];
            // Columns past the last one covered weigh 0, and stay within the row.
            tap.first = span.first;
            tap.second = std::min(span.first + 1, span.last);
            tap.third = span.last;
            if (span.first == span.last) {
                tap.weights[0] = span.firstShare;
            } else {
                tap.weights[0] = span.firstShare;
                const bool middle = span.last - span.first == 2;
                tap.weights[1] = middle ? quint32(w) : span.lastShare;
                tap.weights[2] = middle ? span.lastShare : 0;
            }
        }
    }
    // A new pixel's sum is at most 255 times its shares, which add up to W·H.
    narrow = 255 * W * from.height() <= qint64(UINT32_MAX);
    auto size = [w](auto& sums) {
        sums.line.assign(size_t(w) * 3, 0);
        sums.into.assign(size_t(w) * 3, 0);
        sums.over.assign(size_t(w) * 3, 0);
    };
    narrow ? size(narrowSums) : size(wideSums);
}

namespace {

// The sums of `N` (1 or 3) interleaved samples over the columns [first, last],
// the edge columns counted at their shares and the others whole.
template <int N, typename Sum>
void spanSums(const uchar* samples, const Decode::Shrink::Span& span, Sum whole, Sum* sums) {
    const uchar* a = samples + size_t(span.first) * N;
    if (span.first == span.last) {
        for (int c = 0; c < N; ++c) sums[c] = a[c] * Sum(span.firstShare);
        return;
    }
    // Kept in registers: summed through memory, each add waits for the one before.
    Sum m0 = 0, m1 = 0, m2 = 0;
    const uchar* z = samples + size_t(span.last) * N;
    for (const uchar* p = a + N; p < z; p += N) {
        m0 += p[0];
        if constexpr (N == 3) m1 += p[1], m2 += p[2];
    }
    const Sum middle[3] = {m0, m1, m2};
    for (int c = 0; c < N; ++c) sums[c] = a[c] * Sum(span.firstShare) + z[c] * Sum(span.lastShare) + middle[c] * whole;
}

}  // namespace

void Decode::Shrink::row(const uchar* samples) {
    if (to.isEmpty() || out.isNull() || taken >= from.height()) return;
    if (to == from) {  // nothing to shrink: the row is the new row
        QRgb* pixels = reinterpret_cast<QRgb*>(out.scanLine(taken));
        if (components == 3) {
            for (int x = 0; x < to.width(); ++x, samples += 3) pixels[x] = qRgb(samples[0], samples[1], samples[2]);
        } else {
            for (int x = 0; x < to.width(); ++x) pixels[x] = qRgb(samples[x], samples[x], samples[x]);
        }
        next = ++taken;
        return;
    }
    narrow ? add(samples, narrowSums) : add(samples, wideSums);
}

template <typename Sum>
void Decode::Shrink::add(const uchar* samples, Sums<Sum>& sums) {
    const Sum w = Sum(to.width());
    Sum* across = sums.line.data();
    if (!taps.empty()) {
        for (const Taps& tap : taps) {
            const Sum a = tap.weights[0], b = tap.weights[1], c = tap.weights[2];
            if (components == 3) {
                const uchar *x = samples + size_t(tap.first) * 3, *y = samples + size_t(tap.second) * 3,
                            *z = samples + size_t(tap.third) * 3;
                across[0] = x[0] * a + y[0] * b + z[0] * c;
                across[1] = x[1] * a + y[1] * b + z[1] * c;
                across[2] = x[2] * a + y[2] * b + z[2] * c;
            } else {
                across[0] = across[1] = across[2] =
                    samples[tap.first] * a + samples[tap.second] * b + samples[tap.third] * c;
            }
            across += 3;
        }
    } else if (components == 3) {
        for (const Span& span : spans) spanSums<3>(samples, span, w, across), across += 3;
    } else {
        for (const Span& span : spans) {
            spanSums<1>(samples, span, w, across);
            across[1] = across[2] = across[0];
            across += 3;
        }
    }
    // Rows likewise, in units of 1/h of a source row.
    const qint64 H = from.height(), h = to.height(), y = taken;
    const Sum share = Sum(std::min((y * h / H + 1) * H, (y + 1) * h) - y * h);
    const Sum rest = Sum(h) - share;
    Sum* into = sums.into.data();
    Sum* over = sums.over.data();
    const Sum* line = sums.line.data();
    const size_t count = sums.line.size();
    if (rest == 0) {
        for (size_t i = 0; i < count; ++i) into[i] += line[i] * share;
    } else {
        for (size_t i = 0; i < count; ++i) into[i] += line[i] * share, over[i] += line[i] * rest;
    }
    ++taken;
    // Every new row that ends within the rows taken so far is complete.
    while (next < (qint64(taken) * h) / H) finishRow(sums);
}

template <typename Sum>
void Decode::Shrink::finishRow(Sums<Sum>& sums) {
    // A new pixel's shares add up to W across and H down. Sums stay below 2^53,
    // so a double holds them exactly.
    const double per = 1.0 / (double(from.width()) * double(from.height()));
    QRgb* pixels = reinterpret_cast<QRgb*>(out.scanLine(next));
    auto level = [per](Sum sum) { return std::min(int(double(sum) * per + 0.5), 255); };
    const Sum* into = sums.into.data();
    for (int x = 0; x < to.width(); ++x, into += 3) pixels[x] = qRgb(level(into[0]), level(into[1]), level(into[2]));
    std::swap(sums.into, sums.over);
    std::fill(sums.over.begin(), sums.over.end(), Sum(0));
    ++next;
}

QImage Decode::Shrink::result() const {
    if (to.isEmpty() || taken < from.height()) return {};
    return out;
}
