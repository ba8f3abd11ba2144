#include "pictures/Decode.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

// Qt's own readers give up on any image larger than this once decoded.
void limitQtReaders() {
    static const bool once = [] {
        QImageReader::setAllocationLimit(int(Decode::wholeMemory >> 20));
        return true;
    }();
    (void)once;
}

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
QImage qtPicture(const QByteArray& encoded, const char* format, int across, bool upright) {
    limitQtReaders();
    QByteArray bytes = encoded;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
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
        default: return qtPicture(bytes, qtFormat(kind), across, upright);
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
    // In units of 1/w of a source column, source column x covers [x·w, (x + 1)·w)
    // and new column d covers [d·W, (d + 1)·W): every share is a whole number.
    const qint64 W = from.width(), w = to.width();
    spans.resize(size_t(w));
    for (qint64 d = 0; d < w; ++d) {
        const qint64 start = d * W, end = (d + 1) * W;
        Span& span = spans[size_t(d)];
        span.first = int(start / w);
        span.last = int((end - 1) / w);
        span.firstShare = quint64(std::min((span.first + 1) * w, end) - start);
        span.lastShare = quint64(end - std::max(qint64(span.last) * w, start));
    }
    line.assign(size_t(w) * 3, 0);
    for (auto& sum : sums) sum.assign(size_t(w) * 3, 0);
    out = QImage(to, QImage::Format_RGB32);
}

namespace {

// The sums of `N` (1 or 3) interleaved samples over the columns [first, last],
// the edge columns counted at their shares and the others whole.
template <int N>
void spanSums(const uchar* samples, int first, int last, quint64 firstShare, quint64 lastShare, quint64 whole,
              quint64* sums) {
    const uchar* a = samples + size_t(first) * N;
    if (first == last) {
        for (int c = 0; c < N; ++c) sums[c] = a[c] * firstShare;
        return;
    }
    // Kept in registers: summed through memory, each add waits for the one before.
    quint64 m0 = 0, m1 = 0, m2 = 0;
    const uchar* z = samples + size_t(last) * N;
    for (const uchar* p = a + N; p < z; p += N) {
        m0 += p[0];
        if constexpr (N == 3) m1 += p[1], m2 += p[2];
    }
    const quint64 middle[3] = {m0, m1, m2};
    for (int c = 0; c < N; ++c) sums[c] = a[c] * firstShare + z[c] * lastShare + middle[c] * whole;
}

}  // namespace

void Decode::Shrink::row(const uchar* samples) {
    if (to.isEmpty() || out.isNull() || taken >= from.height()) return;
    const quint64 w = quint64(to.width());
    for (size_t d = 0; d < spans.size(); ++d) {
        const Span& s = spans[d];
        quint64* sum = &line[d * 3];
        if (components == 3) {
            spanSums<3>(samples, s.first, s.last, s.firstShare, s.lastShare, w, sum);
        } else {
            spanSums<1>(samples, s.first, s.last, s.firstShare, s.lastShare, w, sum);
            sum[1] = sum[2] = sum[0];
        }
    }
    // Rows likewise, in units of 1/h of a source row.
    const qint64 H = from.height(), h = to.height(), y = taken;
    const quint64 share = quint64(std::min((y * h / H + 1) * H, (y + 1) * h) - y * h);
    const quint64 rest = quint64(h) - share;
    quint64* into = sums[0].data();
    quint64* over = sums[1].data();
    const quint64* across = line.data();
    const size_t count = line.size();
    if (rest == 0) {
        for (size_t i = 0; i < count; ++i) into[i] += across[i] * share;
    } else {
        for (size_t i = 0; i < count; ++i) into[i] += across[i] * share, over[i] += across[i] * rest;
    }
    ++taken;
    // Every new row that ends within the rows taken so far is complete.
    while (next < (qint64(taken) * h) / H) finishRow(next);
}

void Decode::Shrink::finishRow(int target) {
    // A new pixel's shares add up to W across and H down. Sums stay below 2^53,
    // so a double holds them exactly.
    const double per = 1.0 / (double(from.width()) * double(from.height()));
    QRgb* pixels = reinterpret_cast<QRgb*>(out.scanLine(target));
    auto level = [per](quint64 sum) { return std::min(int(double(sum) * per + 0.5), 255); };
    for (int x = 0; x < to.width(); ++x) {
        const size_t at = size_t(x) * 3;
        pixels[x] = qRgb(level(sums[0][at]), level(sums[0][at + 1]), level(sums[0][at + 2]));
    }
    std::swap(sums[0], sums[1]);
    std::fill(sums[1].begin(), sums[1].end(), 0);
    ++next;
}

QImage Decode::Shrink::result() const {
    if (to.isEmpty() || taken < from.height()) return {};
    return out;
}
