#include "pictures/PageDrawing.h"

#include <Error.h>
#include <GfxState.h>
#include <GlobalParams.h>
#include <Object.h>
#include <PDFDoc.h>
#include <Page.h>
#include <SplashOutputDev.h>
#include <Stream.h>
#include <goo/GooString.h>
#include <splash/SplashBitmap.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>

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

//----- What a page costs to draw, from what its pictures declare.

size_t times(size_t a, size_t b) { return b != 0 && a > SIZE_MAX / 4 / b ? SIZE_MAX / 4 : a * b; }
size_t plus(size_t a, size_t b) { return std::min(a + b, SIZE_MAX / 4); }

size_t dimension(Dict& image, const char* key) {
    const Object value = image.lookup(key);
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

// What decoding one picture holds at once: its decoder's, and its masks'.
size_t pictureCost(const Object& picture, int depth = 0) {
    Dict* image = picture.streamGetDict();
    const size_t width = dimension(*image, "Width"), height = dimension(*image, "Height");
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
    case strJBIG2:
        bytes = times(times(width, height), 2) / 8;
        break;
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

// The costliest picture drawn from these resources, forms and patterns within
// them included: pictures are drawn one after another.
size_t costliestPicture(Dict* resources, std::set<int>& seen, int depth) {
    size_t most = 0;
    for (const char* kind : {"XObject", "Pattern"}) {
        const Object named = resources->lookup(kind);
        if (!named.isDict()) continue;
        Dict* entries = named.getDict();
        for (int i = 0; i < entries->getLength(); ++i) {
            const Object& reference = entries->getValNF(i);
            if (reference.isRef() && !seen.insert(reference.getRefNum()).second) continue;
            const Object entry = entries->getVal(i);
            if (!entry.isStream()) continue;
            Dict* dict = entry.streamGetDict();
            if (dict->lookup("Subtype").isName("Image")) {
                most = std::max(most, pictureCost(entry));
            } else if (depth < 8) {
                const Object inner = dict->lookup("Resources");
                if (inner.isDict()) most = std::max(most, costliestPicture(inner.getDict(), seen, depth + 1));
            }
        }
    }
    return most;
}

size_t pageCost(PDFDoc& pdf, int page) {
    Page* drawn = pdf.getPage(page);
    Dict* resources = drawn ? drawn->getResourceDict() : nullptr;
    std::set<int> seen;
    return plus(pageItself, resources ? costliestPicture(resources, seen, 0) : 0);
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
    double width = pdf.getPageCropWidth(page), height = pdf.getPageCropHeight(page);
    // The page is drawn as it is shown: turned a quarter, its box is too.
    if (pdf.getPageRotate(page) % 180 != 0) std::swap(width, height);
    if (!(width > 0 && height > 0)) return std::string();
    // Smaller pages are enlarged too.
    const double scale = drawnAcross / std::max(width, height);
    const int across = int(std::lround(width * scale)), down = int(std::lround(height * scale));
    if (across < 1 || down < 1) return std::string();
    pdf.displayPageSlice(&device, page, 72 * scale, 72 * scale, 0, false, true, false, 0, 0, across, down, nullptr,
                         nullptr, noAnnotation, nullptr);
    SplashBitmap* drawn = device.getBitmap();
    if (!drawn || drawn->getWidth() != across || drawn->getHeight() != down) return std::nullopt;
    std::optional<std::string> jpeg = rowsAsJPEG(*drawn);
    if (trouble) return std::nullopt;
    return jpeg;
}

//----- Pages drawn at once, within the plan.

// Hands the pages out in order, each once the memory it costs is free.
class Turns {
public:
    Turns(std::vector<size_t> costs, size_t together) : costs(std::move(costs)), free(together) {}

    // The next page's place in the list, once it may be drawn; absent when none is left.
    std::optional<size_t> take() {
        std::unique_lock<std::mutex> locked(lock);
        const size_t mine = next++;
        if (mine >= costs.size()) return std::nullopt;
        turned.wait(locked, [&] { return turn == mine && costs[mine] <= free; });
        free -= costs[mine];
        ++turn;
        turned.notify_all();
        return mine;
    }
    void done(size_t place) {
        const std::lock_guard<std::mutex> locked(lock);
        free += costs[place];
        turned.notify_all();
    }

private:
    std::vector<size_t> costs;
    std::mutex lock;
    std::condition_variable turned;
    size_t free, next = 0, turn = 0;
};

}  // namespace

std::optional<int> PageDrawing::pageCount(const std::string& pdf) {
    const std::unique_ptr<PDFDoc> opened = openToDraw(pdf);
    if (!opened) return std::nullopt;
    return opened->getNumPages();
}

void PageDrawing::draw(const std::string& path, const std::vector<int>& pages, int threads, size_t memory,
                       const Drawn& drawn) {
    const std::unique_ptr<PDFDoc> pdf = openToDraw(path);
    if (!pdf) return;
    std::mutex handing;
    const auto hand = [&](int page, const std::optional<std::string>& jpeg) {
        const std::lock_guard<std::mutex> one(handing);
        drawn(page, jpeg);
    };

    // The plan: what each page costs, what pages drawn at once may cost together.
    std::vector<int> planned;
    std::vector<size_t> costs;
    size_t heaviest = 0, lightest = SIZE_MAX;
    for (int page : pages) {
        bool ignored = false;
        const Watching reading(ignored);
        const size_t cost = pageCost(*pdf, page + 1);
        if (cost > memory) {
            hand(page, std::nullopt);  // more than it may take even alone
            continue;
        }
        planned.push_back(page);
        costs.push_back(cost);
        heaviest = std::max(heaviest, cost), lightest = std::min(lightest, cost);
    }
    if (planned.empty()) return;
    const size_t together = std::min(memory, std::max(lightTogether, 2 * heaviest));
    // No more threads than pages that could be drawn at once: the others would
    // only wait.
    const int most = std::max(threads, 1);
    threads = int(std::clamp<size_t>(std::min(together / lightest, planned.size()), 1, size_t(most)));
    // The cores the pages leave decode JPEG 2000 pictures: OpenJPEG reads
    // how many it may use as it starts on each.
    if (processOwned) setenv("OPJ_NUM_THREADS", std::to_string(std::max(1, most / threads)).c_str(), 1);

    Turns turns(std::move(costs), together);
    std::vector<int> again;
    // A document is drawn on one thread at a time: each thread opens its own,
    // but for the first, which draws with the one planned on.
    const auto work = [&](PDFDoc* own) {
        if (processOwned) takeMemoryAhead(drawingMemory);
        std::unique_ptr<PDFDoc> opened;
        if (!own) {
            opened = openToDraw(path);
            own = opened.get();
        }
        if (!own) return;
        const std::unique_ptr<SplashOutputDev> device = deviceFor(*own);
        while (const std::optional<size_t> place = turns.take()) {
            const int page = planned[*place];
            const std::optional<std::string> jpeg = drawPage(*own, *device, page + 1);
            turns.done(*place);
            if (jpeg) {
                hand(page, jpeg);
            } else {
                const std::lock_guard<std::mutex> one(handing);
                again.push_back(page);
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

    // Pages that went wrong, drawn again alone, all the memory theirs.
    std::sort(again.begin(), again.end());
    for (int page : again) {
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
