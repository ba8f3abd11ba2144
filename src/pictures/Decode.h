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
// picture, and no decoder ever reads another file. Every decoding is bounded
// by what decoding the picture its headers declare takes (its pixels, its
// kind, how it is coded), read before any pixel is, never by the file's size:
// a well-compressed photograph takes as much as a large file of the same
// pixels. A picture that would take more than one cap is refused at once.
// JPEG and PNG, which are decoded here row by row (a large JPEG at reduced
// size), stay in this process while they take little; the rest, and every
// decoder whose memory only the operating system can hold (Qt's readers,
// libheif, OpenJPEG), decode in a child process of its own that runs within
// what the picture takes and ends with the deadline ("orvane-decode" beside
// the program, or the program itself in that role). Any thread; nothing throws.
namespace Decode {
enum class Kind { png, jpeg, gif, tiff, bmp, webp, heif, jpeg2000 };

// The kind the bytes begin as, among the raster kinds a picture file may be:
// JPEG, PNG, GIF, TIFF, BMP, WebP, or HEIF by its brands. Absent for any other.
std::optional<Kind> kindOf(const QByteArray& bytes);
// The kind's name on the child's command line, and back.
const char* nameOf(Kind kind);
std::optional<Kind> kindNamed(const QByteArray& name);

// Past this many pixels, as stored, a picture is taken for a lie or an attack.
constexpr qint64 maxPixels = qint64(1) << 28;
// Whether a picture of these sides, as a header declares them, has pixels and
// no more than maxPixels; each side is tried alone first, so that no product overflows.
constexpr bool sized(qint64 width, qint64 height) {
    return width > 0 && height > 0 && width <= maxPixels && height <= maxPixels && width * height <= maxPixels;
}
// The most one picture's decoding may hold in the program's own process;
// a picture that takes more is decoded in the child.
constexpr qint64 workingMemory = qint64(128) << 20;
// The most any one picture's decoding may hold, wherever it runs.
constexpr qint64 mostMemory = qint64(1) << 30;
// More scans than this in one progressive JPEG is an attack on time.
constexpr int maxScans = 100;
// Past this much work on one picture it is given up, when the caller names no time.
constexpr std::chrono::seconds budget{60};

// The size shrunk to at most `across` on its longer side, never enlarged:
// each side scaled and rounded half away from zero, and at least 1.
QSize fitted(QSize size, int across);

// What decoding the picture at `across` holds at most beside its encoded
// bytes, as its headers declare it: the largest buffers its decoder makes,
// the shrinking and the picture made. Absent when the headers do not read or
// declare more than maxPixels.
std::optional<qint64> need(const QByteArray& bytes, Kind kind, int across);
// Whether a picture of `kind` whose decoding takes `need` is decoded in this
// process, by rows, rather than in the child.
bool decodedHere(Kind kind, qint64 need);

// The picture at fitted(its size, across), opaque (transparent parts white),
// 32-bit RGB, its colours in sRGB where it names its own colour space. With
// `upright`, turned as its orientation tags say (a PDF shows pixels as
// stored). Null when it is not a picture of `kind`, would take more than
// mostMemory, or `deadline` passes while decoding.
QImage picture(const QByteArray& bytes, Kind kind, int across, bool upright = true,
               QDeadlineTimer deadline = QDeadlineTimer(budget));

// The decoders behind picture(), one for each library, on the same terms,
// each given what the picture takes (its need) and held to it where the
// library allows: libjpeg by its own limit; the others by their checks of
// what the headers say, and in the child by its limit.
QImage jpeg(const QByteArray& bytes, int across, bool upright, QDeadlineTimer deadline, qint64 memory);
QImage png(const QByteArray& bytes, int across, bool upright, QDeadlineTimer deadline);
// GIF, TIFF, BMP and WebP through Qt's readers, which decode them whole.
QImage qt(const QByteArray& bytes, Kind kind, int across, bool upright);
QImage heif(const QByteArray& bytes, int across, qint64 memory);
QImage jpeg2000(const QByteArray& bytes, int across, qint64 memory);
// The picture decoded in the child process, which may hold what it takes
// (`memory`) and is ended when `deadline` passes.
QImage apart(const QByteArray& bytes, Kind kind, int across, bool upright, qint64 memory, QDeadlineTimer deadline);
// What the child may hold in all: its own libraries' data and its thread,
// the encoded bytes (a reader may copy them once), and what the picture takes.
qint64 childMemory(qint64 encoded, qint64 need);
// Converts to sRGB from the colour space the picture names, when Qt reads it.
void toSRgb(QImage& image, const QColorSpace& space);

// What each kind's decoding takes, read from its own headers (need() above).
std::optional<qint64> jpegNeed(const QByteArray& bytes, int across);
std::optional<qint64> pngNeed(const QByteArray& bytes, int across);
std::optional<qint64> qtNeed(const QByteArray& bytes, Kind kind, int across);
std::optional<qint64> heifNeed(const QByteArray& bytes, int across);
std::optional<qint64> jpeg2000Need(const QByteArray& bytes, int across);
// What every decoder holds beside its library's buffers: the rows of a
// picture `size` across being shrunk to `across`, the picture made and its copies.
qint64 shrinking(QSize size, int across);
// The orientation (1 to 8) an Exif block names: a TIFF header and its first
// list of entries, after "Exif\0\0" as in a JPEG (and as some writers put it
// in a PNG or WebP too) or not. 1 for a value out of range; absent when it
// names none.
std::optional<int> exifOrientation(const QByteArray& exif);
// The picture as an Exif orientation says it is to be shown.
QImage turned(const QImage& image, int orientation);
// The number the `size` bytes at `at` of a header make, most significant
// first, or last; 0 when they run past the end.
quint64 bigEndian(const QByteArray& bytes, qint64 at, int size);
quint64 littleEndian(const QByteArray& bytes, qint64 at, int size);

// The child process: "orvane-decode" beside this program, or the one a test
// handed in (an empty path puts the default back); where it is missing, the
// program itself as "orvane --decode".
inline constexpr char decoderFileName[] = "orvane-decode";
QString decoderPath();
void setDecoderPathForTesting(const QString& path);
// The child's side: reads the encoded bytes of a picture of `kind` from `in`
// and writes the picture to `out` as a binary PPM; false when there is none.
bool serve(Kind kind, int across, qint64 memory, bool upright, QIODevice& in, QIODevice& out);
// The child's main, its arguments from KIND on (decode_main.cpp says them).
int serveChild(int argc, char* argv[]);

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
