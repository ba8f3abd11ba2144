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

Decode::Shrink::Shrink(QSize from, int components, QSize to)
    : from(from), to(to), components(components), columnAt(size_t(std::max(from.width(), 0))),
      columnShare(size_t(std::max(from.width(), 0))) {
    if (from.isEmpty() || to.isEmpty() || to.width() > from.width() || to.height() > from.height() ||
        (components != 1 && components != 3)) {
        this->to = QSize();
        return;
    }
    // Source column x covers [x, x + 1); new column d covers [d, d + 1) × W / w.
    // Its share in the first new column it falls in is exact in integers.
    const qint64 W = from.width(), w = to.width();
    for (qint64 x = 0; x < W; ++x) {
        const qint64 first = x * w / W;
        columnAt[size_t(x)] = int(first);
        columnShare[size_t(x)] = float(std::min(w, (first + 1) * W - x * w)) / float(w);
    }
    line.assign(size_t(to.width()) * 3, 0.f);
    for (auto& sum : sums) sum.assign(size_t(to.width()) * 3, 0.f);
    out = QImage(to, QImage::Format_RGB32);
}

void Decode::Shrink::row(const uchar* samples) {
    if (to.isEmpty() || out.isNull() || taken >= from.height()) return;
    std::fill(line.begin(), line.end(), 0.f);
    const int W = from.width();
    for (int x = 0; x < W; ++x) {
        const size_t at = size_t(columnAt[size_t(x)]) * 3;
        const float share = columnShare[size_t(x)];
        const uchar* pixel = samples + size_t(x) * components;
        for (int c = 0; c < 3; ++c) {
            const float value = pixel[components == 3 ? c : 0];
            line[at + c] += value * share;
            if (share < 1.f) line[at + 3 + c] += value * (1.f - share);
        }
    }
    const qint64 H = from.height(), h = to.height(), y = taken;
    const float share = float(std::min(h, (y * h / H + 1) * H - y * h)) / float(h);
    for (size_t i = 0; i < line.size(); ++i) {
        sums[0][i] += line[i] * share;
        if (share < 1.f) sums[1][i] += line[i] * (1.f - share);
    }
    ++taken;
    // Every new row that ends within the rows taken so far is complete.
    while (next < (qint64(taken) * h) / H) finishRow(next);
}

void Decode::Shrink::finishRow(int target) {
    const float area = float(double(from.width()) * from.height() / (double(to.width()) * to.height()));
    QRgb* pixels = reinterpret_cast<QRgb*>(out.scanLine(target));
    auto level = [area](float sum) { return std::clamp(int(sum / area + 0.5f), 0, 255); };
    for (int x = 0; x < to.width(); ++x)
        pixels[x] = qRgb(level(sums[0][size_t(x) * 3]), level(sums[0][size_t(x) * 3 + 1]), level(sums[0][size_t(x) * 3 + 2]));
    std::swap(sums[0], sums[1]);
    std::fill(sums[1].begin(), sums[1].end(), 0.f);
    ++next;
}

QImage Decode::Shrink::result() const {
    if (to.isEmpty() || taken < from.height()) return {};
    return out;
}
