/*
 * Recognises picture formats by their opening bytes, estimates the memory a shrunk decode needs,
 * reads EXIF orientation, and decodes. picture() refuses a picture whose estimate is missing or
 * over mostMemory. It decodes JPEG and PNG in this process when the estimate fits workingMemory,
 * and hands everything else to apart(). Shrink is a box filter fed one source row at a time: the
 * constructor works out each new column's source columns and shares, row() adds rows into running
 * sums and finishes each new row once its last source row arrives, and result() gives the picture
 * only after all rows have come.
 */
#include "pictures/Decode.h"

#include <QTransform>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <exception>

namespace {

// Gives false, with no read past the end, when fewer than size bytes follow at.
bool startsWith(const QByteArray& bytes, qsizetype at, const char* text, qsizetype size) {
    return bytes.size() >= at + size && std::memcmp(bytes.constData() + at, text, size_t(size)) == 0;
}

// HEIF's brands, in the file type box that begins the file: the major one, or
// any compatible one (a phone's photograph may name "mif1" first).
bool isHeif(const QByteArray& bytes) {
    if (!startsWith(bytes, 4, "ftyp", 4)) return false;
    const qint64 size = qFromBigEndian<quint32>(bytes.constData());
    // The box must hold at least size, type, major brand and minor version, and be no longer than
    // the bytes at hand, so every brand read lies within it.
    if (size < 16 || size > bytes.size()) return false;
    static constexpr std::array<const char*, 10> brands{"heic", "heix", "heim", "heis", "hevc",
                                                        "hevx", "hevm", "hevs", "mif1", "msf1"};
    // Brands are four-byte words from offset 8 to the box's end, with offset 12 skipped: a 24-byte
    // box checks offsets 8, 16 and 20.
    for (qsizetype at = 8; at + 4 <= size; at += 4) {
        if (at == 12) continue;  // the minor version
        if (std::any_of(brands.begin(), brands.end(), [&](const char* b) { return startsWith(bytes, at, b, 4); }))
            return true;
    }
    return false;
}

}  // namespace

// Fixed signatures at offset 0 are tried first, and HEIF last, since its box must be sized.
// Unrecognised bytes give nullopt, and jpeg2000 never comes from here.
std::optional<Decode::Kind> Decode::kindOf(const QByteArray& bytes) {
    if (startsWith(bytes, 0, "\xff\xd8\xff", 3)) return Kind::jpeg;
    if (startsWith(bytes, 0, "\x89PNG\r\n\x1a\n", 8)) return Kind::png;
    if (startsWith(bytes, 0, "GIF87a", 6) || startsWith(bytes, 0, "GIF89a", 6)) return Kind::gif;
    // Classic TIFF, and BigTIFF.
    if (startsWith(bytes, 0, "II*\0", 4) || startsWith(bytes, 0, "MM\0*", 4) || startsWith(bytes, 0, "II+\0", 4) ||
        startsWith(bytes, 0, "MM\0+", 4))
        return Kind::tiff;
    if (startsWith(bytes, 0, "BM", 2)) return Kind::bmp;
    if (startsWith(bytes, 0, "RIFF", 4) && startsWith(bytes, 8, "WEBP", 4)) return Kind::webp;
    if (isHeif(bytes)) return Kind::heif;
    return std::nullopt;
}

namespace {

constexpr std::array<std::pair<Decode::Kind, const char*>, 8> kindNames{{{Decode::Kind::png, "png"},
                                                                         {Decode::Kind::jpeg, "jpeg"},
                                                                         {Decode::Kind::gif, "gif"},
                                                                         {Decode::Kind::tiff, "tiff"},
                                                                         {Decode::Kind::bmp, "bmp"},
                                                                         {Decode::Kind::webp, "webp"},
                                                                         {Decode::Kind::heif, "heif"},
                                                                         {Decode::Kind::jpeg2000, "jpeg2000"}}};

}  // namespace

const char* Decode::nameOf(Kind kind) {
    for (const auto& [named, name] : kindNames)
        if (named == kind) return name;
    return "";
}

std::optional<Decode::Kind> Decode::kindNamed(const QByteArray& name) {
    for (const auto& [kind, named] : kindNames)
        if (name == named) return kind;
    return std::nullopt;
}

// Scales the longest side down to across, never up, and keeps each side at least 1. For example,
// 4000×3000 at 1000 gives 1000×750, and 4000×10 at 100 gives 100×1, because 0.25 rounds to 0. An
// across below 1 counts as 1, and a size with no positive side comes back unchanged.
QSize Decode::fitted(QSize size, int across) {
    const int longest = std::max(size.width(), size.height());
    if (longest <= 0) return size;
    const double scale = std::min(double(std::max(across, 1)) / longest, 1.0);
    return QSize(std::max(1, int(std::lround(size.width() * scale))), std::max(1, int(std::lround(size.height() * scale))));
}

std::optional<qint64> Decode::need(const QByteArray& bytes, Kind kind, int across) {
    switch (kind) {
    case Kind::jpeg: return jpegNeed(bytes, across);
    case Kind::png: return pngNeed(bytes, across);
    case Kind::heif: return heifNeed(bytes, across);
    case Kind::jpeg2000: return jpeg2000Need(bytes, across);
    default: return qtNeed(bytes, kind, across);
    }
}

// JPEG and PNG are decoded here by rows, within what they take, while that is
// little; any other decoder only a child's limit holds.
bool Decode::decodedHere(Kind kind, qint64 need) {
    // Both must hold: a JPEG over workingMemory goes apart like any other kind.
    return (kind == Kind::jpeg || kind == Kind::png) && need <= workingMemory;
}

// For 4000×3000 at 1000 (made 1000×750): rows come to 4000·16 + 1000·72 = 136,000, pictures to
// 1000·750·12 = 9,000,000, and state to 4,194,304, in all 13,330,304 bytes.
qint64 Decode::shrinking(QSize size, int across) {
    const QSize made = fitted(size, across);
    // Rows as decoded (up to 8 bytes a pixel) and as colours; three rows of
    // sums (8 bytes a colour); the picture made, turned and converted.
    const qint64 rows = qint64(size.width()) * 16 + qint64(made.width()) * 72;
    const qint64 pictures = qint64(made.width()) * made.height() * 4 * 3;
    // The libraries' own small tables and the decoder's state.
    constexpr qint64 state = qint64(4) << 20;
    return rows + pictures + state;
}

namespace {
// A read reaching past the end gives 0, never part of a number. mostFirst reads big-endian: bytes
// 01 02 give 0x0102, or 0x0201 otherwise.
quint64 numberAt(const QByteArray& bytes, qint64 at, int size, bool mostFirst) {
    if (at < 0 || at + size > bytes.size()) return 0;
    quint64 value = 0;
    for (int i = 0; i < size; ++i) value = value << 8 | uchar(bytes[qsizetype(at + (mostFirst ? i : size - 1 - i))]);
    return value;
}
}  // namespace

quint64 Decode::bigEndian(const QByteArray& bytes, qint64 at, int size) { return numberAt(bytes, at, size, true); }

quint64 Decode::littleEndian(const QByteArray& bytes, qint64 at, int size) { return numberAt(bytes, at, size, false); }

std::optional<int> Decode::exifOrientation(const QByteArray& exif) {
    // A leading six-byte Exif header is skipped, and every offset after it counts from the TIFF
    // header, in the byte order that header names.
    const qint64 tiff = exif.startsWith(QByteArrayView("Exif\0\0", 6)) ? 6 : 0;
    const bool big = exif.mid(tiff, 2) == "MM";
    if (!big && exif.mid(tiff, 2) != "II") return std::nullopt;
    const auto number = [&](qint64 at, int size) { return numberAt(exif, tiff + at, size, big); };
    const qint64 entries = qint64(number(4, 4));
    const quint64 count = number(entries, 2);
    for (quint64 i = 0; i < count; ++i) {
        // Entries follow the two-byte count at 12 bytes each; reading stops at the first entry
        // that does not fit.
        const qint64 entry = entries + 2 + qint64(i) * 12;
        if (tiff + entry + 12 > exif.size()) break;
        if (number(entry, 2) != 0x0112) continue;  // Orientation
        const quint64 value = number(entry + 8, 2);
        // A found tag outside 1 to 8 reads as 1; no tag at all gives nullopt.
        return value >= 1 && value <= 8 ? int(value) : 1;
    }
    return std::nullopt;
}

QImage Decode::turned(const QImage& image, int orientation) {
    switch (orientation) {
    case 2: return image.mirrored(true, false);
    case 3: return image.mirrored(true, true);
    case 4: return image.mirrored(false, true);
    case 5: return image.mirrored(false, true).transformed(QTransform().rotate(90));
    case 6: return image.transformed(QTransform().rotate(90));
    case 7: return image.mirrored(true, false).transformed(QTransform().rotate(90));
    case 8: return image.transformed(QTransform().rotate(270));
    default: return image;
    }
}

QImage Decode::picture(const QByteArray& bytes, Kind kind, int across, bool upright, QDeadlineTimer deadline) {
    if (bytes.isEmpty()) return {};
    try {
        const std::optional<qint64> memory = need(bytes, kind, across);
        // No estimate, or one over mostMemory, refuses the picture before any decoding starts.
        if (!memory || *memory > mostMemory) return {};
        if (!decodedHere(kind, *memory)) return apart(bytes, kind, across, upright, *memory, deadline);
        return kind == Kind::jpeg ? jpeg(bytes, across, upright, deadline, *memory) : png(bytes, across, upright, deadline);
    } catch (const std::exception&) {
        return {};  // out of memory, most likely: no picture
    }
}

void Decode::toSRgb(QImage& image, const QColorSpace& space) {
    // Nothing is done for a null image, an invalid space or sRGB itself; afterwards the image
    // carries no colour space.
    if (image.isNull() || !space.isValid() || space == QColorSpace(QColorSpace::SRgb)) return;
    image.setColorSpace(space);
    image.convertToColorSpace(QColorSpace::SRgb);
    image.setColorSpace(QColorSpace());
}

// An empty size, a larger target, or components other than 1 or 3 leave `to` empty. After that,
// row() ignores every row and result() is null.
Decode::Shrink::Shrink(QSize from, int components, QSize to) : from(from), to(to), components(components) {
    if (from.isEmpty() || to.isEmpty() || to.width() > from.width() || to.height() > from.height() ||
        (components != 1 && components != 3)) {
        this->to = QSize();
        return;
    }
    out = QImage(to, QImage::Format_RGB32);
    // At the same size there are no spans, and row() copies each row straight in.
    if (to == from) return;
    // In units of 1/w of a source column, source column x covers [x·w, (x + 1)·w)
    // and new column d covers [d·W, (d + 1)·W): every share is a whole number.
    const qint64 W = from.width(), w = to.width();
    spans.resize(size_t(w));
    // For W = 5, w = 2: new column 0 covers [0, 5), which is source columns 0 to 2 at shares 2, 2
    // and 1. New column 1 covers [5, 10), which is columns 2 to 4 at shares 1, 2 and 2. A new
    // column's shares always add up to W.
    for (qint64 d = 0; d < w; ++d) {
        const qint64 start = d * W, end = (d + 1) * W;
        Span& span = spans[size_t(d)];
        span.first = int(start / w);
        span.last = int((end - 1) / w);
        span.firstShare = quint32(std::min((span.first + 1) * w, end) - start);
        span.lastShare = quint32(end - std::max(qint64(span.last) * w, start));
    }
    // When every new column covers at most three source columns, fixed three-tap weights replace
    // the span loops. In the example above, new column 0 takes columns 0, 1 and 2 at 2, w = 2 and
    // 1.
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
    // Each buffer holds three sums per new column. line holds the source row across, into the new
    // row being filled, and over what spills into the new row after it. 4000×3000 gives
    // 255·12,000,000 = 3,060,000,000 and takes the narrow sums; 5000×4000 gives 5,100,000,000 and
    // takes the wide ones.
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
    // The first and last columns count at their shares and those between at whole, the weight
    // passed in.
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
    // Does nothing for an invalid shrink, or once every source row is taken.
    if (to.isEmpty() || out.isNull() || taken >= from.height()) return;
    if (to == from) {  // nothing to shrink: the row is the new row
        QRgb* pixels = reinterpret_cast<QRgb*>(out.scanLine(taken));
        if (components == 3) {
            for (int x = 0; x < to.width(); ++x, samples += 3) pixels[x] = qRgb(samples[0], samples[1], samples[2]);
        } else {
            for (int x = 0; x < to.width(); ++x) pixels[x] = qRgb(samples[x], samples[x], samples[x]);
        }
        // next follows taken, so no sums are finished and result() finds every row filled.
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
                // Grey sums fill all three channels, so finishing treats both kinds alike.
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
    // For H = 5, h = 2: source row 0 gives share 2 to new row 0 and a rest of 0. Row 2, covering
    // [4, 6), gives 1 to new row 0 and the rest, 1, to new row 1. As h ≤ H, a source row spans at
    // most two new rows.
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
    // Rounded to the nearest level and held to 255.
    auto level = [per](Sum sum) { return std::min(int(double(sum) * per + 0.5), 255); };
    const Sum* into = sums.into.data();
    for (int x = 0; x < to.width(); ++x, into += 3) pixels[x] = qRgb(level(into[0]), level(into[1]), level(into[2]));
    // The spill becomes the next new row's start, and the emptied buffer takes the next spill.
    std::swap(sums.into, sums.over);
    std::fill(sums.over.begin(), sums.over.end(), Sum(0));
    ++next;
}

QImage Decode::Shrink::result() const {
    // Null until every source row has come.
    if (to.isEmpty() || taken < from.height()) return {};
    return out;
}
