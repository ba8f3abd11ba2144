#pragma once

#include <QByteArray>
#include <QColorSpace>
#include <QDeadlineTimer>
#include <QIODevice>
#include <QImage>
#include <QSize>
#include <QString>

#include <chrono>
#include <optional>
#include <vector>

// Pictures from outside. Which files are pictures goes by their names; which
// decoder reads one goes by its first bytes, among the raster kinds read here
// (JPEG, PNG, GIF, TIFF, BMP, WebP, HEIF; JPEG 2000 only where a PDF names
// it). Content of any other kind (SVG, ICNS, PDF, anything unknown) gives no
// picture, and no decoder ever reads another file. Every decoding is bounded:
// a size check before any pixel is decoded, what it may hold grows with the
// bytes the file really has (a small file that claims a huge picture is
// refused), large pictures are decoded at reduced size or row by row where
// the format allows it, and a time limit. libheif and OpenJPEG cannot be held
// to a bound from outside, so they decode in a child process of their own
// that runs within one ("orvane-decode" beside the program). Any thread;
// nothing throws.
namespace Decode {
enum class Kind { png, jpeg, gif, tiff, bmp, webp, heif, jpeg2000 };

// The kind the bytes begin as, among the raster kinds a picture file may be:
// JPEG, PNG, GIF, TIFF, BMP, WebP, or HEIF by its brands. Absent for any other.
std::optional<Kind> kindOf(const QByteArray& bytes);

// Past this many pixels, as stored, a picture is taken for a lie or an attack.
constexpr qint64 maxPixels = qint64(1) << 28;
// What decoding one picture may hold beyond its encoded bytes, whatever it is.
constexpr qint64 workingMemory = qint64(128) << 20;
// More for each byte the file holds: a photograph's file holds at least a
// sixteenth of what its decoding takes (a progressive JPEG's coefficients).
constexpr qint64 memoryPerByte = 16;
// The most any one picture may hold.
constexpr qint64 mostMemory = qint64(1) << 30;
// What decoding a picture of that many encoded bytes may hold.
constexpr qint64 allowance(qint64 encoded) {
    return encoded > (mostMemory - workingMemory) / memoryPerByte ? mostMemory : workingMemory + memoryPerByte * encoded;
}
// More scans than this in one progressive JPEG is an attack on time.
constexpr int maxScans = 100;
// Past this much work on one picture it is given up, when the caller names no time.
constexpr std::chrono::seconds budget{60};

// The size shrunk to at most `across` on its longer side, never enlarged:
// each side scaled and rounded half away from zero, and at least 1.
QSize fitted(QSize size, int across);

// The picture at fitted(its size, across), opaque (transparent parts white),
// 32-bit RGB, its colours in sRGB where it names its own colour space. With
// `upright`, turned as its orientation tags say (a PDF shows pixels as
// stored). Null when it is not a picture of `kind`, is too large, or
// `deadline` passes while decoding.
QImage picture(const QByteArray& bytes, Kind kind, int across, bool upright = true,
               QDeadlineTimer deadline = QDeadlineTimer(budget));

// The decoders behind picture(), one for each library, on the same terms.
QImage jpeg(const QByteArray& bytes, int across, bool upright, QDeadlineTimer deadline);
QImage png(const QByteArray& bytes, int across, QDeadlineTimer deadline);
// HEIF or JPEG 2000 decoded in the child process, which may hold up to
// allowance(the bytes) and is ended when `deadline` passes.
QImage apart(const QByteArray& bytes, Kind kind, int across, QDeadlineTimer deadline);
// What the child runs, in its own process: each refuses early what its
// headers say takes more than `memory`; the child's limits stop the rest.
QImage heif(const QByteArray& bytes, int across, qint64 memory);
QImage jpeg2000(const QByteArray& bytes, int across, qint64 memory);
// Converts to sRGB from the colour space the picture names, when Qt reads it.
void toSRgb(QImage& image, const QColorSpace& space);

// The child process: "orvane-decode" beside this program, or the one a test
// handed in (an empty path puts the default back).
inline constexpr char decoderFileName[] = "orvane-decode";
QString decoderPath();
void setDecoderPathForTesting(const QString& path);
// The child's side, for HEIF (`kind` heif) or JPEG 2000 (any other): reads
// the encoded bytes from `in` and writes the picture to `out` as a binary PPM;
// false when there is none.
bool serve(Kind kind, int across, qint64 memory, QIODevice& in, QIODevice& out);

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
