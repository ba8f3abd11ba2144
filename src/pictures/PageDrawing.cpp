#include "pictures/PageDrawing.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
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
// About what a thread's pages take: the drawing, its copy and the JPEG.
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

std::unique_ptr<poppler::document> openToDraw(const std::string& path) {
    // poppler tells of damage it mends on standard error: nobody reads it there.
    static std::once_flag quiet;
    std::call_once(quiet, [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
    std::unique_ptr<poppler::document> pdf(poppler::document::load_from_file(path));
    if (!pdf || pdf->is_locked()) return nullptr;
    return pdf;
}

// libjpeg ends the process on an error unless its handler jumps back.
struct DrawnJpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf back;
};

void jumpBackFromJpeg(j_common_ptr jpeg) { std::longjmp(reinterpret_cast<DrawnJpegErrors*>(jpeg->err)->back, 1); }

// Rows of 8-bit RGB as a JPEG; empty when it cannot be made. Nothing here
// needs unwinding: libjpeg's error handler jumps back over it.
std::string rowsAsJPEG(const poppler::image& picture) {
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
    jpeg.image_width = JDIMENSION(picture.width());
    jpeg.image_height = JDIMENSION(picture.height());
    jpeg.input_components = 3;
    jpeg.in_color_space = JCS_RGB;
    jpeg_set_defaults(&jpeg);
    jpeg.density_unit = 1;
    jpeg.X_density = jpeg.Y_density = drawnDotsPerInch;
    jpeg_set_quality(&jpeg, drawnJpegQuality, TRUE);
    jpeg_start_compress(&jpeg, TRUE);
    const char* rows = picture.const_data();
    while (jpeg.next_scanline < jpeg.image_height) {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(const_cast<char*>(rows) +
                                                  size_t(jpeg.next_scanline) * size_t(picture.bytes_per_row()));
        jpeg_write_scanlines(&jpeg, &row, 1);
    }
    jpeg_finish_compress(&jpeg);
    jpeg_destroy_compress(&jpeg);
    std::string jpegBytes(reinterpret_cast<const char*>(bytes), size);
    std::free(bytes);
    return jpegBytes;
}

std::string drawPage(const poppler::document& pdf, const poppler::page_renderer& renderer, int index) {
    const std::unique_ptr<poppler::page> page(pdf.create_page(index));
    if (!page) return {};
    const poppler::rectf box = page->page_rect(poppler::crop_box);
    double width = box.width(), height = box.height();
    // The page is drawn as it is shown: turned a quarter, its box is too.
    if (page->orientation() == poppler::page::landscape || page->orientation() == poppler::page::seascape)
        std::swap(width, height);
    if (!(width > 0 && height > 0)) return {};
    // Smaller pages are enlarged too.
    const double scale = drawnAcross / std::max(width, height);
    const int across = int(std::lround(width * scale)), down = int(std::lround(height * scale));
    if (across < 1 || down < 1) return {};
    const poppler::image drawn = renderer.render_page(page.get(), 72 * scale, 72 * scale, 0, 0, across, down);
    if (!drawn.is_valid() || drawn.width() != across || drawn.height() != down) return {};
    return rowsAsJPEG(drawn);
}

}  // namespace

std::optional<int> PageDrawing::pageCount(const std::string& pdf) {
    const std::unique_ptr<poppler::document> opened = openToDraw(pdf);
    if (!opened) return std::nullopt;
    return opened->pages();
}

void PageDrawing::draw(const std::string& pdf, const std::vector<int>& pages, int threads, const Drawn& drawn) {
    std::atomic<size_t> next = 0;
    std::mutex handing;
    // A document is drawn on one thread at a time: each thread opens its own.
    const auto work = [&] {
        if (processOwned) takeMemoryAhead(drawingMemory);
        const std::unique_ptr<poppler::document> opened = openToDraw(pdf);
        if (!opened) return;
        // As the standard tool draws: smooth edges, 8-bit RGB on white paper.
        poppler::page_renderer renderer;
        renderer.set_render_hint(poppler::page_renderer::antialiasing);
        renderer.set_render_hint(poppler::page_renderer::text_antialiasing);
        renderer.set_image_format(poppler::image::format_rgb24);
        for (size_t i = next++; i < pages.size(); i = next++) {
            const std::string jpeg = drawPage(*opened, renderer, pages[i]);
            const std::lock_guard<std::mutex> one(handing);
            drawn(pages[i], jpeg);
        }
    };
    std::vector<std::thread> others;
    for (int t = 1; t < std::min<long>(threads, long(pages.size())); ++t) others.emplace_back(work);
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
