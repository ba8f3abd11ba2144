#include "pictures/PageDrawing.h"

#include <Error.h>
#include <GfxState.h>
#include <GlobalParams.h>
#include <Lexer.h>
#include <Object.h>
#include <PDFDoc.h>
#include <Page.h>
#include <Parser.h>
#include <SplashOutputDev.h>
#include <Stream.h>
#include <goo/GooString.h>
#include <splash/SplashBitmap.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <tuple>

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <jpeglib.h>

namespace {

// The longer side of every page picture, in pixels.
constexpr double drawnAcross = 1280;
// As every JPEG the program makes.
constexpr int drawnJpegQuality = 80;
// The density the JPEG states: 96 dots per inch, whatever the screen.
constexpr int drawnDotsPerInch = 96;

constexpr size_t MiB = size_t(1) << 20;
// About what a thread's pages take in any case: the drawing and the JPEG.
constexpr size_t drawingMemory = 8 * MiB;
// What a page costs besides decoding its pictures: its drawing, its
// transparency groups and masks, the pictures scaled down to the drawing.
constexpr size_t pageItself = 16 * MiB;
// Light pages (text, shapes, photographs of a few megapixels) all draw at
// once within this: heavier ones two at a time at most, as much as the
// heaviest two take.
constexpr size_t lightTogether = 160 * MiB;

bool processOwned = false;

// Faults in `bytes` of the thread's memory in one go, and gives them back to
// the thread's heap for its pages.
void takeMemoryAhead(size_t bytes) {
    void* block = std::malloc(bytes);
    if (!block) return;
    const long page = sysconf(_SC_PAGESIZE);
    const uintptr_t start = (uintptr_t(block) + page - 1) / page * page;
    const uintptr_t end = (uintptr_t(block) + bytes) / page * page;
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
    std::free(block);
}

//----- Trouble on a page: memory refused.

// The page being drawn on this thread notes here whether it was refused memory;
// the allocator tells on the thread refused.
thread_local bool* pageTrouble = nullptr;
// Trouble on a thread drawing no page (a decoder's own): every page being
// drawn then counts as gone wrong.
std::atomic<unsigned> troubleElsewhere{0};

void noteTrouble() {
    if (pageTrouble)
        *pageTrouble = true;
    else
        troubleElsewhere.fetch_add(1, std::memory_order_relaxed);
}

// While it lives, trouble on this thread is this page's, or ignored.
class Watching {
public:
    explicit Watching(bool& trouble) : before(troubleElsewhere.load()), trouble(trouble) { pageTrouble = &trouble; }
    ~Watching() {
        pageTrouble = nullptr;
        if (troubleElsewhere.load() != before) trouble = true;
    }
    Watching(const Watching&) = delete;
    Watching& operator=(const Watching&) = delete;

private:
    unsigned before;
    bool& trouble;
};

std::unique_ptr<PDFDoc> openToDraw(const std::string& path) {
    static std::once_flag setUp;
    std::call_once(setUp, [] {
        globalParams = std::make_unique<GlobalParams>();
        // poppler's messages are about what the PDF says: an unknown operator,
        // a font or picture its resources lack, an annotation out of shape. It
        // draws the page as well as any viewer does all the same: they are no
        // page's loss. A page is lost only to memory refused, or to a drawing
        // or JPEG that could not be made.
        setErrorCallback([](ErrorCategory, Goffset, const char*) {});
        // poppler makes its colour profiles, shared by every page, when the
        // first page's graphics state is made, unguarded: pages starting at
        // once on several threads free each other's. Made here, before any.
        const PDFRectangle anyBox(0, 0, 1, 1);
        const GfxState profilesMade(72, 72, &anyBox, 0, false);
    });
    // Trouble opening it is no page's.
    bool ignored = false;
    const Watching opening(ignored);
    auto pdf = std::make_unique<PDFDoc>(std::make_unique<GooString>(path));
    if (!pdf->isOk()) return nullptr;
    return pdf;
}

//----- What a page costs to draw, from what it holds and its pictures declare.

size_t times(size_t a, size_t b) { return b != 0 && a > SIZE_MAX / 4 / b ? SIZE_MAX / 4 : a * b; }
size_t plus(size_t a, size_t b) { return std::min(a + b, SIZE_MAX / 4); }

// A picture's entry, or an inline picture's by its short name.
size_t dimension(Dict& image, const char* key, const char* shortKey = "") {
    Object value = image.lookup(key);
    if (value.isNull() && *shortKey) value = image.lookup(shortKey);
    return value.isInt() && value.getInt() > 0 ? size_t(value.getInt()) : 0;
}

// The first bytes of a picture's coded data, one at a time.
class Head {
public:
    Head(Stream& coded, size_t most) : coded(coded), left(most) { coded.reset(); }
    ~Head() { coded.close(); }
    Head(const Head&) = delete;
    Head& operator=(const Head&) = delete;

    int next() {
        if (left == 0) return EOF;
        --left;
        return coded.getChar();
    }
    int two() {
        const int high = next(), low = next();
        return high == EOF || low == EOF ? EOF : high << 8 | low;
    }
    size_t four() {
        const int high = two(), low = two();
        return high == EOF || low == EOF ? 0 : size_t(high) << 16 | size_t(low);
    }
    bool skip(size_t count) {
        for (; count > 0; --count)
            if (next() == EOF) return false;
        return true;
    }

private:
    Stream& coded;
    size_t left;
};

// What libjpeg holds to decode a JPEG: when it is progressive, or its first
// scan leaves components for later ones, every coefficient of the picture at
// once; else a row of blocks. Absent when its header will not read.
std::optional<size_t> jpegCost(Head& head) {
    if (head.next() != 0xff || head.next() != 0xd8) return std::nullopt;
    struct Component {
        int across, down;
    };
    std::vector<Component> components;
    size_t width = 0, height = 0;
    bool progressive = false;
    for (;;) {
        if (head.next() != 0xff) return std::nullopt;
        int marker = head.next();
        while (marker == 0xff) marker = head.next();
        if (marker == EOF || marker == 0xd9) return std::nullopt;
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) continue;
        const int length = head.two();
        if (length < 2) return std::nullopt;
        const bool frame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (frame) {
            if (length < 8) return std::nullopt;
            head.next();  // precision
            height = size_t(head.two()), width = size_t(head.two());
            const int count = head.next();
            if (count < 1 || count > 4 || length != 8 + 3 * count) return std::nullopt;
            for (int c = 0; c < count; ++c) {
                head.next();
                const int sampling = head.next();
                head.next();
                if (sampling == EOF) return std::nullopt;
                components.push_back({std::max(1, sampling >> 4), std::max(1, sampling & 15)});
            }
            progressive = marker == 0xc2 || marker == 0xc6 || marker == 0xca || marker == 0xce;
            continue;
        }
        if (marker == 0xda) {
            const int inScan = head.next();
            if (components.empty() || width == 0 || height == 0 || inScan == EOF) return std::nullopt;
            int across = 1, down = 1;
            for (const Component& c : components) across = std::max(across, c.across), down = std::max(down, c.down);
            if (!progressive && inScan >= int(components.size())) return times(width, times(components.size(), 64));
            // Each component's 8 by 8 blocks of 64 two-byte coefficients.
            size_t bytes = 0;
            for (const Component& c : components) {
                const size_t blocksAcross = (width * size_t(c.across) + 8 * size_t(across) - 1) / (8 * size_t(across));
                const size_t blocksDown = (height * size_t(c.down) + 8 * size_t(down) - 1) / (8 * size_t(down));
                bytes = plus(bytes, times(times(blocksAcross, blocksDown + size_t(c.down)), 128));
            }
            return bytes;
        }
        if (!head.skip(size_t(length - 2))) return std::nullopt;
    }
}

// What OpenJPEG holds to decode a JPEG 2000 picture: every sample of it as a
// 32-bit number, and one tile's again when there are several. Its size comes
// from the codestream itself, not from the PDF's word for it. Absent when its
// header will not read.
std::optional<size_t> jpeg2000Cost(Head& head) {
    // The codestream's start and size markers, at its beginning or in a box of a JP2 file.
    for (int window = 0;;) {
        const int byte = head.next();
        if (byte == EOF) return std::nullopt;
        window = (window << 8 | byte) & 0xffffffff;
        if (unsigned(window) == 0xff4fff51u) break;
    }
    if (head.two() < 41) return std::nullopt;
    head.two();  // capabilities
    const size_t right = head.four(), bottom = head.four(), left = head.four(), top = head.four();
    const size_t tileAcross = head.four(), tileDown = head.four();
    head.four(), head.four();  // where the tiles begin
    const int count = head.two();
    if (right <= left || bottom <= top || count < 1 || count > 16384) return std::nullopt;
    const bool tiled = tileAcross < right - left || tileDown < bottom - top;
    size_t bytes = 0;
    for (int c = 0; c < count; ++c) {
        head.next();  // depth
        const int across = head.next(), down = head.next();
        if (across < 1 || down < 1) return std::nullopt;
        const auto samples = [](size_t from, size_t to, size_t step) {
            return (to + step - 1) / step - (from + step - 1) / step;
        };
        const size_t width = samples(left, right, size_t(across)), height = samples(top, bottom, size_t(down));
        bytes = plus(bytes, times(times(width, height), 4));
        if (tiled) bytes = plus(bytes, times(times(std::min(width, tileAcross), std::min(height, tileDown)), 4));
    }
    return bytes;
}

bool isRegion(int segment) {
    switch (segment) {
    case 4: case 6: case 7: case 20: case 22: case 23: case 36: case 38: case 39: case 40: case 42: case 43:
        return true;
    default:
        return false;
    }
}

// What poppler holds to decode a JBIG2 picture: its page, as large as the
// page's own segment says whatever the PDF says of the picture, and its
// largest region besides. Absent when no page segment reads.
std::optional<size_t> jbig2Cost(Head& head, size_t down) {
    std::optional<size_t> page;
    size_t region = 0;
    for (;;) {
        const size_t number = head.four();
        const int flags = head.next(), referring = head.next();
        if (referring == EOF) break;
        size_t referred = size_t(referring) >> 5;
        if (referred == 7) {
            const int high = head.next(), middle = head.next(), low = head.next();
            if (low == EOF) break;
            referred = (size_t(referring) & 0x1f) << 24 | size_t(high) << 16 | size_t(middle) << 8 | size_t(low);
            if (!head.skip((referred + 8) / 8)) break;
        }
        const size_t numberSize = number <= 256 ? 1 : number <= 65536 ? 2 : 4;
        if (!head.skip(times(referred, numberSize)) || !head.skip(flags & 0x40 ? 4 : 1)) break;
        const size_t length = head.four();
        const int type = flags & 0x3f;
        size_t read = 0;
        if (type == 48 || isRegion(type)) {
            const size_t width = head.four(), height = head.four();
            read = 8;
            if (type != 48)
                region = std::max(region, times((width + 7) / 8, height));
            else  // striped to a height not known yet: as far as the picture goes
                page = times((width + 7) / 8, height == 0xffffffff ? down : height);
        }
        if (length == 0xffffffff || length < read || !head.skip(length - read)) break;
    }
    if (!page) return std::nullopt;
    return plus(*page, region);
}

// What poppler holds of a sampled function: every sample, as a double.
size_t functionCost(Dict& function) {
    const Object size = function.lookup("Size"), range = function.lookup("Range");
    if (!size.isArray() || !range.isArray()) return 0;
    size_t samples = size_t(range.arrayGetLength() / 2);
    for (int i = 0; i < size.arrayGetLength(); ++i) {
        const Object each = size.arrayGet(i);
        if (!each.isInt() || each.getInt() < 1) return 0;
        samples = times(samples, size_t(each.getInt()));
    }
    return times(samples, sizeof(double));
}

// What decoding one picture holds at once: its decoder's, and its masks'.
size_t pictureCost(const Object& picture, int depth = 0) {
    Dict* image = picture.streamGetDict();
    const size_t width = dimension(*image, "Width", "W"), height = dimension(*image, "Height", "H");
    Stream* stream = picture.getStream();
    std::optional<size_t> bytes;
    switch (stream->getKind()) {
    case strDCT: {
        Head head(*stream->getNextStream(), size_t(1) << 20);
        bytes = jpegCost(head);
        // Unread, it counts as the costliest kind: progressive, in full colour.
        if (!bytes) bytes = times(times(width, height), 6);
        break;
    }
    case strJPX: {
        Head head(*stream->getNextStream(), size_t(1) << 20);
        bytes = jpeg2000Cost(head);
        if (!bytes) bytes = times(times(width, height), 16);
        // poppler holds the coded bytes too.
        const Object length = image->lookup("Length");
        if (length.isInt() && length.getInt() > 0) bytes = plus(*bytes, size_t(length.getInt()));
        break;
    }
    case strJBIG2: {
        Head head(*stream->getNextStream(), size_t(1) << 20);
        bytes = std::max(jbig2Cost(head, height).value_or(0), times(times(width, height), 2) / 8);
        break;
    }
    default:
        // Read a row at a time.
        bytes = times(width, 16);
        break;
    }
    size_t cost = *bytes;
    if (depth == 0) {
        // A mask is decoded beside the picture, into a bitmap of its own size.
        for (const char* key : {"SMask", "Mask"}) {
            const Object mask = image->lookup(key);
            if (!mask.isStream()) continue;
            Dict* maskImage = mask.streamGetDict();
            cost = plus(cost, plus(pictureCost(mask, 1),
                                   times(dimension(*maskImage, "Width"), dimension(*maskImage, "Height"))));
        }
    }
    return cost;
}

bool isTrue(const Object& value) { return value.isBool() && value.getBool(); }

// A transformation as PDF writes it, [a b c d e f].
using Matrix = std::array<double, 6>;

// `first`, then `then`.
Matrix followedBy(const Matrix& first, const Matrix& then) {
    const Matrix& m = first;
    const Matrix& n = then;
    return {m[0] * n[0] + m[1] * n[2], m[0] * n[1] + m[1] * n[3], m[2] * n[0] + m[3] * n[2],
            m[2] * n[1] + m[3] * n[3], m[4] * n[0] + m[5] * n[2] + n[4], m[4] * n[1] + m[5] * n[3] + n[5]};
}

// Six numbers, as `cm` and a form's /Matrix give them.
std::optional<Matrix> matrixOf(const Object* numbers, int count) {
    if (count != 6) return std::nullopt;
    Matrix matrix{};
    for (int i = 0; i < 6; ++i) {
        if (!numbers[i].isNum()) return std::nullopt;
        matrix[size_t(i)] = numbers[i].getNum();
    }
    return matrix;
}

// Forms within forms, and the objects read to find what a page holds: no more,
// so that no PDF makes the plan itself endless.
constexpr int mostDepth = 100;
constexpr size_t mostSteps = 5'000'000;

// What drawing a page holds at most at once: its costliest picture, decoded
// and scaled to its place on the page (Splash scales a picture whole, however
// much of it the page shows), or the costliest function its shadings,
// patterns and colours sample. Its content is read as poppler reads it, the
// transformation followed into forms at any depth; pictures are drawn one
// after another.
class Costing {
public:
    explicit Costing(XRef* xref) : xref(xref) {}

    size_t of(Page& page, const Matrix& base) {
        Object contents = page.getContents();
        walk(contents, page.getResourceDict(), base, 0);
        return most;
    }

private:
    void note(size_t cost) { most = std::max(most, cost); }

    // Whether the content names an XObject or holds a picture (a Do or BI
    // among its words): most pages of shapes and text do neither, and reading
    // their bytes takes far less than reading their operators.
    static bool drawsPictures(Object& content) {
        const auto boundary = [](int byte) { return byte == EOF || Lexer::isSpace(byte) || strchr("()<>[]{}/%", byte); };
        const int streams = content.isArray() ? content.arrayGetLength() : 1;
        for (int i = 0; i < streams; ++i) {
            Object each = content.isArray() ? content.arrayGet(i) : content.copy();
            if (!each.isStream()) continue;
            Stream* stream = each.getStream();
            stream->reset();
            // The last two bytes of the chunk before, to find a word across two chunks.
            unsigned char chunk[2 + 16384] = {' ', ' '};
            bool found = false;
            for (int read; !found && (read = stream->doGetChars(16384, chunk + 2)) > 0;) {
                for (int at = 1; at + 1 < read + 2 && !found; ++at) {
                    const bool word = (chunk[at] == 'D' && chunk[at + 1] == 'o') || (chunk[at] == 'B' && chunk[at + 1] == 'I');
                    found = word && boundary(chunk[at - 1]) && (at + 2 < read + 2 ? boundary(chunk[at + 2]) : true);
                }
                chunk[0] = chunk[read], chunk[1] = chunk[read + 1];
            }
            stream->close();
            if (found) return true;
        }
        return false;
    }

    // The content of a page or form, drawn with `ctm`.
    // `number`: the form's object, read once for whether it draws pictures.
    void walk(Object& content, Dict* resources, Matrix ctm, int depth, int number = -1) {
        if (resources && resourcesSeen.insert(resources).second) held(resources);
        if (!content.isStream() && !content.isArray()) return;
        const auto [known, added] = picturesIn.emplace(number, false);
        if (added || number < 0) known->second = drawsPictures(content);
        if (!known->second) return;
        Parser parser(xref, &content, false);
        // As poppler keeps them: the first so many.
        constexpr int mostOperands = 33;
        std::array<Object, mostOperands> operands;
        int count = 0;
        std::vector<Matrix> saved;
        // Saves past so many are only counted, so that the stack stays small.
        size_t unsaved = 0;
        for (Object token = parser.getObj(); !token.isEOF() && steps < mostSteps; token = parser.getObj(), ++steps) {
            if (!token.isCmd()) {
                if (count < mostOperands) operands[size_t(count++)] = std::move(token);
                continue;
            }
            const std::string_view op = token.getCmd();
            if (op == "q") {
                if (saved.size() < 4096)
                    saved.push_back(ctm);
                else
                    ++unsaved;
            } else if (op == "Q") {
                if (unsaved > 0)
                    --unsaved;
                else if (!saved.empty())
                    ctm = saved.back(), saved.pop_back();
            } else if (op == "cm") {
                if (const std::optional<Matrix> by = matrixOf(operands.data(), count)) ctm = followedBy(*by, ctm);
            } else if (op == "Do") {
                if (count == 1 && operands[0].isName()) drawn(operands[0].getName(), resources, ctm, depth);
            } else if (op == "BI") {
                inlinePicture(parser, ctm);
            }
            count = 0;
        }
    }

    // An XObject drawn by name.
    void drawn(const char* name, Dict* resources, const Matrix& ctm, int depth) {
        if (!resources) return;
        const Object xobjects = resources->lookup("XObject");
        if (!xobjects.isDict()) return;
        const Object& reference = xobjects.dictLookupNF(name);
        const int number = reference.isRef() ? reference.getRefNum() : -1;
        Object object = xobjects.dictLookup(name);
        if (!object.isStream()) return;
        Dict* dict = object.streamGetDict();
        const Object subtype = dict->lookup("Subtype");
        if (subtype.isName("Image")) {
            note(plus(decoded(object, number), placed(ctm, pixelBytes(*dict))));
        } else if (subtype.isName("Form") && depth < mostDepth) {
            Matrix inner = ctm;
            const Object matrix = dict->lookup("Matrix");
            if (matrix.isArray() && matrix.arrayGetLength() == 6) {
                std::array<Object, 6> numbers;
                for (int i = 0; i < 6; ++i) numbers[size_t(i)] = matrix.arrayGet(i);
                if (const std::optional<Matrix> by = matrixOf(numbers.data(), 6)) inner = followedBy(*by, ctm);
            }
            // Drawn again at the same size, a form costs what it did.
            if (number >= 0 && !formsSeen.emplace(number, inner[0], inner[1], inner[2], inner[3]).second) return;
            const Object own = dict->lookup("Resources");
            walk(object, own.isDict() ? own.getDict() : resources, inner, depth + 1, number);
        }
    }

    // A picture in the content itself, read as poppler reads it: its entries
    // up to ID, its data up to EI.
    void inlinePicture(Parser& parser, const Matrix& ctm) {
        Object entries(new Dict(xref));
        Object token = parser.getObj();
        while (!token.isCmd("ID") && !token.isEOF() && !token.isError()) {
            if (token.isName()) {
                const std::string key = token.getName();
                Object value = parser.getObj();
                if (value.isEOF() || value.isError()) return;
                entries.dictAdd(key.c_str(), std::move(value));
            }
            token = parser.getObj();
        }
        Stream* content = parser.getStream();
        if (!token.isCmd("ID") || !content) return;
        Dict* dict = entries.getDict();
        // Unfiltered, its data is its rows exactly: EI is looked for after them.
        size_t exact = 0;
        if (dict->lookup("Filter").isNull() && dict->lookup("F").isNull()) {
            const bool mask = isTrue(dict->lookup("ImageMask")) || isTrue(dict->lookup("IM"));
            Object space = dict->lookup("ColorSpace");
            if (space.isNull()) space = dict->lookup("CS");
            const size_t components = mask ? 1
                                      : space.isName("RGB") || space.isName("DeviceRGB")   ? 3
                                      : space.isName("CMYK") || space.isName("DeviceCMYK") ? 4
                                                                                           : 1;
            const size_t bits = mask ? 1 : std::max<size_t>(dimension(*dict, "BitsPerComponent", "BPC"), 1);
            exact = times(dimension(*dict, "Height", "H"),
                          (times(times(dimension(*dict, "Width", "W"), components), bits) + 7) / 8);
        }
        // The head of the data is enough to know what decoding it takes.
        constexpr size_t headMost = size_t(1) << 20;
        std::string head;
        int before = ' ', last = EOF;
        for (size_t at = 0;; ++at) {
            const int byte = content->getChar();
            if (byte == EOF) break;
            // Filtered, its data may hold "EI" too: only after a blank is it the end.
            if (at > exact && (exact > 0 || Lexer::isSpace(before)) && last == 'E' && byte == 'I' &&
                (content->lookChar() == EOF || Lexer::isSpace(content->lookChar()))) {
                if (at - 1 < headMost) head.pop_back();  // the E
                break;
            }
            if (head.size() < headMost) head += char(byte);
            before = last, last = byte;
        }
        const size_t length = head.size();
        auto* data = new MemStream(head.data(), 0, Goffset(length), std::move(entries));
        const Object picture(data->addFilters(data->getDict()));
        note(plus(pictureCost(picture), placed(ctm, pixelBytes(*picture.streamGetDict()))));
    }

    // What decoding a picture holds; the same picture decoded again holds the same.
    size_t decoded(const Object& picture, int number) {
        if (number < 0) return pictureCost(picture);
        const auto [known, added] = decodedSeen.emplace(number, 0);
        if (added) known->second = pictureCost(picture);
        return known->second;
    }

    // A pixel of the picture Splash scales a picture to: its colour, and its
    // opacity when it has a mask; a stencil's, one byte.
    static size_t pixelBytes(Dict& picture) {
        if (isTrue(picture.lookup("ImageMask")) || isTrue(picture.lookup("IM"))) return 1;
        return picture.lookup("SMask").isStream() || !picture.lookup("Mask").isNull() ? 4 : 3;
    }

    // The picture Splash makes of a picture drawn with `ctm`, before it
    // clips it to the page: as large as its place. (Wholly outside the page
    // it is not made at all; counted all the same, a form's cost stays the
    // same wherever it is drawn.)
    static size_t placed(const Matrix& ctm, size_t pixel) {
        const double across = std::abs(ctm[0]) + std::abs(ctm[2]), down = std::abs(ctm[1]) + std::abs(ctm[3]);
        const double bytes = (across + 2) * (down + 2) * double(pixel);
        return bytes < double(SIZE_MAX / 4) ? size_t(bytes) : SIZE_MAX / 4;
    }

    // Pictures and sampled functions reached other than by Do: through
    // patterns, shadings, colour spaces, graphics states and Type 3 fonts.
    void held(Dict* resources) {
        for (const char* kind : {"Pattern", "Shading", "ColorSpace", "ExtGState", "Font"})
            heldIn(resources->lookupNF(kind).copy(), 0);
    }
    void heldIn(const Object& object, int depth) {
        if (depth > mostDepth || ++steps > mostSteps) return;
        if (object.isRef()) {
            if (heldSeen.insert(object.getRefNum()).second) heldIn(object.fetch(xref), depth + 1);
            return;
        }
        if (object.isArray()) {
            for (int i = 0; i < object.arrayGetLength(); ++i) heldIn(object.arrayGetNF(i).copy(), depth + 1);
            return;
        }
        Dict* dict = object.isDict() ? object.getDict() : object.isStream() ? object.streamGetDict() : nullptr;
        if (!dict) return;
        if (object.isStream() && dict->lookup("Subtype").isName("Image")) {
            note(decoded(object, -1));
            return;
        }
        const Object function = dict->lookup("FunctionType");
        if (object.isStream() && function.isInt() && function.getInt() == 0) note(functionCost(*dict));
        for (int i = 0; i < dict->getLength(); ++i)
            if (std::string_view(dict->getKey(i)) != "Parent") heldIn(dict->getValNF(i).copy(), depth + 1);
    }

    XRef* xref;
    size_t most = 0, steps = 0;
    std::set<const Dict*> resourcesSeen;
    std::set<int> heldSeen;
    std::map<int, size_t> decodedSeen;
    std::map<int, bool> picturesIn;
    std::set<std::tuple<int, double, double, double, double>> formsSeen;
};

// A page's picture: its scale from points, and its size in pixels.
struct Slice {
    double scale;
    int across, down;
};

// Absent for a page with nothing to draw (an empty crop box).
std::optional<Slice> sliceOf(PDFDoc& pdf, int page) {
    double width = pdf.getPageCropWidth(page), height = pdf.getPageCropHeight(page);
    // The page is drawn as it is shown: turned a quarter, its box is too.
    if (pdf.getPageRotate(page) % 180 != 0) std::swap(width, height);
    if (!(width > 0 && height > 0)) return std::nullopt;
    // Smaller pages are enlarged too.
    const double scale = drawnAcross / std::max(width, height);
    const int across = int(std::lround(width * scale)), down = int(std::lround(height * scale));
    if (across < 1 || down < 1) return std::nullopt;
    return Slice{scale, across, down};
}

size_t pageCost(PDFDoc& pdf, int page) {
    Page* drawn = pdf.getPage(page);
    const std::optional<Slice> slice = sliceOf(pdf, page);
    if (!drawn || !slice) return pageItself;
    // Where the page's points land in its picture, as poppler places them.
    const GfxState state(72 * slice->scale, 72 * slice->scale, drawn->getCropBox(), drawn->getRotate(), true);
    Matrix base;
    std::copy_n(state.getCTM(), 6, base.begin());
    return plus(pageItself, Costing(pdf.getXRef()).of(*drawn, base));
}

//----- Drawing a page.

// libjpeg ends the process on an error unless its handler jumps back.
struct DrawnJpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf back;
};

void jumpBackFromJpeg(j_common_ptr jpeg) { std::longjmp(reinterpret_cast<DrawnJpegErrors*>(jpeg->err)->back, 1); }

// A drawing's rows of 8-bit RGB as a JPEG; absent when it cannot be made.
// Nothing here needs unwinding: libjpeg's error handler jumps back over it.
std::optional<std::string> rowsAsJPEG(SplashBitmap& picture) {
    jpeg_compress_struct jpeg{};
    DrawnJpegErrors errors{};
    jpeg.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jumpBackFromJpeg;
    unsigned char* bytes = nullptr;
    unsigned long size = 0;
    if (setjmp(errors.back)) {
        jpeg_destroy_compress(&jpeg);
        std::free(bytes);
        return std::nullopt;
    }
    jpeg_create_compress(&jpeg);
    jpeg_mem_dest(&jpeg, &bytes, &size);
    jpeg.image_width = JDIMENSION(picture.getWidth());
    jpeg.image_height = JDIMENSION(picture.getHeight());
    jpeg.input_components = 3;
    jpeg.in_color_space = JCS_RGB;
    jpeg_set_defaults(&jpeg);
    jpeg.density_unit = 1;
    jpeg.X_density = jpeg.Y_density = drawnDotsPerInch;
    jpeg_set_quality(&jpeg, drawnJpegQuality, TRUE);
    jpeg_start_compress(&jpeg, TRUE);
    while (jpeg.next_scanline < jpeg.image_height) {
        JSAMPROW row = picture.getDataPtr() + size_t(jpeg.next_scanline) * size_t(picture.getRowSize());
        jpeg_write_scanlines(&jpeg, &row, 1);
    }
    jpeg_finish_compress(&jpeg);
    jpeg_destroy_compress(&jpeg);
    std::string jpegBytes(reinterpret_cast<const char*>(bytes), size);
    std::free(bytes);
    return jpegBytes;
}

// The presenter shows no annotations: no comments, form fields or link borders.
bool noAnnotation(Annot*, void*) { return false; }

// As the standard tool draws: smooth edges, 8-bit RGB on white paper.
std::unique_ptr<SplashOutputDev> deviceFor(PDFDoc& pdf) {
    SplashColor white = {0xff, 0xff, 0xff};
    auto device = std::make_unique<SplashOutputDev>(splashModeRGB8, 4, false, white);
    device->setFontAntialias(true);
    device->setVectorAntialias(true);
    device->startDoc(&pdf);
    return device;
}

// Draws the page (counted from 1) on the thread's own output device, whose
// drawing and fonts serve its next page too. Absent when anything went wrong.
std::optional<std::string> drawPage(PDFDoc& pdf, SplashOutputDev& device, int page) {
    bool trouble = false;
    const Watching watching(trouble);
    const std::optional<Slice> slice = sliceOf(pdf, page);
    if (!slice) return std::string();
    const auto [scale, across, down] = *slice;
    pdf.displayPageSlice(&device, page, 72 * scale, 72 * scale, 0, false, true, false, 0, 0, across, down, nullptr,
                         nullptr, noAnnotation, nullptr);
    SplashBitmap* drawn = device.getBitmap();
    if (!drawn || drawn->getWidth() != across || drawn->getHeight() != down) return std::nullopt;
    std::optional<std::string> jpeg = rowsAsJPEG(*drawn);
    if (trouble) return std::nullopt;
    return jpeg;
}

//----- Pages drawn at once, within the plan.

// Hands the pages out in order, each once the memory it costs is free. The
// threads weigh the pages they take while others draw, so that no page waits
// for the whole PDF to be weighed; what pages drawn at once may take grows
// with the heaviest weighed so far.
class Turns {
public:
    Turns(size_t count, size_t memory) : count(count), memory(memory) {}

    // The next page's place in the list; absent when none is left.
    std::optional<size_t> next() {
        const std::lock_guard<std::mutex> locked(lock);
        if (taken >= count) return std::nullopt;
        return taken++;
    }
    // Waits for the page's turn and for the memory it costs. False for a page
    // that costs more than `memory`, which is not drawn with others.
    bool start(size_t place, size_t cost) {
        std::unique_lock<std::mutex> locked(lock);
        const bool fits = cost <= memory;
        if (fits && cost > heaviest) {
            heaviest = cost;
            turned.notify_all();
        }
        turned.wait(locked, [&] { return turn == place && (!fits || used + cost <= together()); });
        ++turn;
        if (fits) used += cost;
        turned.notify_all();
        return fits;
    }
    void done(size_t cost) {
        const std::lock_guard<std::mutex> locked(lock);
        used -= cost;
        turned.notify_all();
    }

private:
    // Light pages all at once; heavier ones two at a time at most.
    size_t together() const { return std::min(memory, std::max(lightTogether, 2 * heaviest)); }

    const size_t count, memory;
    std::mutex lock;
    std::condition_variable turned;
    size_t taken = 0, turn = 0, used = 0, heaviest = 0;
};

//----- The renderer's side: its command line and what it tells.

std::optional<int> number(const char* text) {
    int value = 0;
    const char* end = text + std::strlen(text);
    const auto [at, error] = std::from_chars(text, end, value);
    if (error != std::errc() || at != end || value < 0) return std::nullopt;
    return value;
}

void put(const std::string& line, const std::string& jpeg = {}) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fwrite(jpeg.data(), 1, jpeg.size(), stdout);
    // The program reads each page as it comes.
    std::fflush(stdout);
}

}  // namespace

std::optional<int> PageDrawing::pageCount(const std::string& pdf) {
    const std::unique_ptr<PDFDoc> opened = openToDraw(pdf);
    if (!opened) return std::nullopt;
    return opened->getNumPages();
}

void PageDrawing::draw(const std::string& path, const std::vector<int>& pages, int threads, size_t memory,
                       const Drawn& drawn) {
    const std::unique_ptr<PDFDoc> pdf = openToDraw(path);
    if (!pdf || pages.empty()) return;
    std::mutex handing;
    const auto hand = [&](int page, const std::optional<std::string>& jpeg) {
        const std::lock_guard<std::mutex> one(handing);
        drawn(page, jpeg);
    };

    const int most = std::max(threads, 1);
    threads = int(std::min<size_t>(size_t(most), pages.size()));
    // The cores the pages leave decode JPEG 2000 pictures: OpenJPEG reads
    // how many it may use as it starts on each.
    if (processOwned) setenv("OPJ_NUM_THREADS", std::to_string(std::max(1, most / threads)).c_str(), 1);

    Turns turns(pages.size(), memory);
    // Pages that went wrong, drawn again alone after the others. A page that
    // costs more than `memory` is drawn in its turn on one thread, where
    // every page is drawn alone; on several, it goes back as not drawn, to be
    // drawn alone by whoever gave it.
    std::vector<int> alone;
    // A document is drawn on one thread at a time: each thread opens its own,
    // but for the first, which draws with the one opened here.
    const auto work = [&](PDFDoc* own) {
        if (processOwned) takeMemoryAhead(drawingMemory);
        std::unique_ptr<PDFDoc> opened;
        if (!own) {
            opened = openToDraw(path);
            own = opened.get();
        }
        if (!own) return;
        const std::unique_ptr<SplashOutputDev> device = deviceFor(*own);
        while (const std::optional<size_t> place = turns.next()) {
            const int page = pages[*place];
            size_t cost = 0;
            {
                bool ignored = false;
                const Watching weighing(ignored);
                cost = pageCost(*own, page + 1);
            }
            const bool fits = turns.start(*place, cost);
            if (!fits && most > 1) {
                hand(page, std::nullopt);
                continue;
            }
            const std::optional<std::string> jpeg = drawPage(*own, *device, page + 1);
            if (fits) turns.done(cost);
            if (jpeg) {
                hand(page, jpeg);
            } else {
                const std::lock_guard<std::mutex> one(handing);
                alone.push_back(page);
            }
        }
    };
    std::vector<std::thread> others;
    for (int t = 1; t < threads; ++t) {
        try {
            others.emplace_back(work, nullptr);
        } catch (const std::system_error&) {
            break;  // the threads there are draw every page
        }
    }
    work(pdf.get());
    for (std::thread& other : others) other.join();

    // Drawn alone, all the memory theirs: poppler passes over what it cannot
    // place even then, as the standard tool does.
    std::sort(alone.begin(), alone.end());
    for (int page : alone) {
        const std::unique_ptr<SplashOutputDev> device = deviceFor(*pdf);
        hand(page, drawPage(*pdf, *device, page + 1));
    }
}

void PageDrawing::ownTheProcess() {
    // Larger blocks than a page's drawings would be mapped apart, and given
    // back to the system when freed.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    processOwned = true;
}

void PageDrawing::memoryRefused() { noteTrouble(); }

int PageDrawing::serve(int argc, char* argv[]) {
    const std::optional<int> threads = argc >= 4 ? number(argv[2]) : std::nullopt;
    const std::optional<int> memory = argc >= 4 ? number(argv[3]) : std::nullopt;
    if (!threads || *threads < 1 || *threads > 1024 || !memory || *memory < 1) {
        std::fputs("usage: orvane-pages PDF THREADS MEMORY [PAGE…]\n", stderr);
        return 2;
    }
    ownTheProcess();

    const std::optional<int> count = pageCount(argv[1]);
    if (!count) return 1;
    std::vector<int> pages;
    for (int i = 4; i < argc; ++i) {
        const std::optional<int> page = number(argv[i]);
        if (!page || *page >= *count) {
            std::fputs("orvane-pages: no such page\n", stderr);
            return 2;
        }
        pages.push_back(*page);
    }
    if (argc == 4)
        for (int page = 0; page < *count; ++page) pages.push_back(page);

    put(std::to_string(*count) + '\n');
    draw(argv[1], pages, *threads, size_t(*memory) << 20, [](int page, const std::optional<std::string>& jpeg) {
        if (jpeg)
            put(std::to_string(page) + ' ' + std::to_string(jpeg->size()) + '\n', *jpeg);
        else
            put(std::to_string(page) + " -\n");
    });
    return 0;
}
