#pragma once

#include <QByteArray>
#include <QColorSpace>
#include <QDeadlineTimer>
#include <QImage>
#include <QSize>
#include <QString>

#include <optional>
#include <vector>

// Pictures from outside, decoded only as the kind their name (or the PDF that
// holds them) claims, never as one guessed from their content: a file named
// .png that holds SVG, ICNS or PDF gives no picture, and no picture reads
// another file. Every decoding is bounded: a size check before any pixel is
// decoded, a memory limit while decoding, and large pictures are decoded at
// reduced size where the format allows it. Any thread; nothing throws.
namespace Decode {
enum class Kind { png, jpeg, gif, tiff, bmp, webp, heif, jpeg2000 };

// The kind a file's extension names, for the picture kinds; absent otherwise.
std::optional<Kind> kindOf(const QString& path);

// Past this many pixels, as stored, a picture is taken for a lie or an attack.
constexpr qint64 maxPixels = qint64(1) << 28;
// What decoding one picture may hold beyond its encoded bytes, where the
// decoder can shrink while decoding (JPEG, JPEG 2000).
constexpr qint64 workingMemory = qint64(128) << 20;
// The most a picture that can only be decoded whole may take once decoded.
constexpr qint64 wholeMemory = qint64(256) << 20;
// More scans than this in one progressive JPEG is an attack on time.
constexpr int maxScans = 100;

// The size shrunk to at most `across` on its longer side, never enlarged:
// each side scaled and rounded half away from zero, and at least 1.
QSize fitted(QSize size, int across);

// The picture at fitted(its size, across), opaque (transparent parts white),
// 32-bit RGB, its colours in sRGB where it names its own colour space. With
// `upright`, turned as its orientation tags say (a PDF shows pixels as
// stored). Null when it is not a picture of `kind`, is too large, or
// `deadline` passes while decoding.
QImage picture(const QByteArray& bytes, Kind kind, int across, bool upright = true,
               QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));

// The decoders behind picture(), one for each library, on the same terms.
QImage jpeg(const QByteArray& bytes, int across, bool upright, QDeadlineTimer deadline);
QImage heif(const QByteArray& bytes, int across);
QImage jpeg2000(const QByteArray& bytes, int across, QDeadlineTimer deadline);
// Converts to sRGB from the colour space the picture names, when Qt reads it.
void toSRgb(QImage& image, const QColorSpace& space);

// Shrinks a picture fed to it row by row to a smaller size by averaging the
// area each new pixel covers. It holds a few rows of the smaller picture, so
// pictures far larger than memory pass through it.
class Shrink {
public:
    // `components`: 1 (grey) or 3 (red, green, blue), 8 bits each.
    Shrink(QSize from, int components, QSize to);

    // The next row of `from.width()` pixels; rows past the last are ignored.
    void row(const uchar* samples);
    int rowsTaken() const { return taken; }
    // The shrunk picture once every row is in; null before.
    QImage result() const;

    // The source columns a new column covers, and the share of the two at its
    // edges, in units where a whole source column is `to.width()`.
    struct Span {
        int first = 0, last = 0;
        quint32 firstShare = 0, lastShare = 0;
    };

    // A new column that covers at most three source columns, as their weights,
    // a weight of 0 where it covers fewer: the common case of shrinking by
    // less than half, summed without branches.
    struct Taps {
        int first = 0, second = 0, third = 0;
        quint32 weights[3] = {0, 0, 0};
    };

    // The current source row shrunk across, and new rows `next` and `next` + 1
    // summed so far: 32 bits wide where every sum fits, which is twice as fast.
    template <typename Sum>
    struct Sums {
        std::vector<Sum> line, into, over;
    };

private:
    template <typename Sum>
    void add(const uchar* samples, Sums<Sum>& sums);
    template <typename Sum>
    void finishRow(Sums<Sum>& sums);

    QSize from, to;
    int components;
    int taken = 0;
    std::vector<Span> spans;
    std::vector<Taps> taps;  // empty when a new column covers more
    bool narrow = false;
    Sums<quint32> narrowSums;
    Sums<quint64> wideSums;
    int next = 0;
    QImage out;
};
}  // namespace Decode
