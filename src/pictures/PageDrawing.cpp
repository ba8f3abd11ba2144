#include "pictures/PageDrawing.h"

#include <Error.h>
#include <GlobalParams.h>
#include <PDFDoc.h>
#include <SplashOutputDev.h>
#include <goo/GooString.h>
#include <splash/SplashBitmap.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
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
// About what a thread's pages take: the drawing and the JPEG.
constexpr size_t drawingMemory = size_t(8) << 20;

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

std::unique_ptr<PDFDoc> openToDraw(const std::string& path) {
    static std::once_flag setUp;
    std::call_once(setUp, [] {
        globalParams = std::make_unique<GlobalParams>();
        // poppler tells of damage it mends on standard error: nobody reads it there.
        setErrorCallback([](ErrorCategory, Goffset, const char*) {});
    });
    auto pdf = std::make_unique<PDFDoc>(std::make_unique<GooString>(path));
    if (!pdf->isOk()) return nullptr;
    return pdf;
}

// libjpeg ends the process on an error unless its handler jumps back.
struct DrawnJpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf back;
};

void jumpBackFromJpeg(j_common_ptr jpeg) { std::longjmp(reinterpret_cast<DrawnJpegErrors*>(jpeg->err)->back, 1); }

// A drawing's rows of 8-bit RGB as a JPEG; empty when it cannot be made.
// Nothing here needs unwinding: libjpeg's error handler jumps back over it.
std::string rowsAsJPEG(SplashBitmap& picture) {
    jpeg_compress_struct jpeg{};
    DrawnJpegErrors errors{};
    jpeg.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jumpBackFromJpeg;
    unsigned char* bytes = nullptr;
    unsigned long size = 0;
    if (setjmp(errors.back)) {
        jpeg_destroy_compress(&jpeg);
        std::free(bytes);
        return {};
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

// Draws the page (counted from 1) on the thread's own output device, whose
// drawing and fonts serve its next page too.
std::string drawPage(PDFDoc& pdf, SplashOutputDev& device, int page) {
    double width = pdf.getPageCropWidth(page), height = pdf.getPageCropHeight(page);
    // The page is drawn as it is shown: turned a quarter, its box is too.
    if (pdf.getPageRotate(page) % 180 != 0) std::swap(width, height);
    if (!(width > 0 && height > 0)) return {};
    // Smaller pages are enlarged too.
    const double scale = drawnAcross / std::max(width, height);
    const int across = int(std::lround(width * scale)), down = int(std::lround(height * scale));
    if (across < 1 || down < 1) return {};
    pdf.displayPageSlice(&device, page, 72 * scale, 72 * scale, 0, false, true, false, 0, 0, across, down);
    SplashBitmap* drawn = device.getBitmap();
    if (!drawn || drawn->getWidth() != across || drawn->getHeight() != down) return {};
    return rowsAsJPEG(*drawn);
}

}  // namespace

std::optional<int> PageDrawing::pageCount(const std::string& pdf) {
    const std::unique_ptr<PDFDoc> opened = openToDraw(pdf);
    if (!opened) return std::nullopt;
    return opened->getNumPages();
}

void PageDrawing::draw(const std::string& pdf, const std::vector<int>& pages, int threads, const Drawn& drawn) {
    std::atomic<size_t> next = 0;
    std::mutex handing;
    // A document is drawn on one thread at a time: each thread opens its own.
    const auto work = [&] {
        if (processOwned) takeMemoryAhead(drawingMemory);
        const std::unique_ptr<PDFDoc> opened = openToDraw(pdf);
        if (!opened) return;
        // As the standard tool draws: smooth edges, 8-bit RGB on white paper.
        SplashColor white = {0xff, 0xff, 0xff};
        SplashOutputDev device(splashModeRGB8, 4, false, white);
        device.setFontAntialias(true);
        device.setVectorAntialias(true);
        device.startDoc(opened.get());
        for (size_t i = next++; i < pages.size(); i = next++) {
            const std::string jpeg = drawPage(*opened, device, pages[i] + 1);
            const std::lock_guard<std::mutex> one(handing);
            drawn(pages[i], jpeg);
        }
    };
    std::vector<std::thread> others;
    for (int t = 1; t < std::min<long>(threads, long(pages.size())); ++t) {
        try {
            others.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // the threads there are draw every page
        }
    }
    work();
    for (std::thread& other : others) other.join();
}

void PageDrawing::ownTheProcess() {
    // Larger blocks than a page's drawings would be mapped apart, and given
    // back to the system when freed.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    processOwned = true;
}
