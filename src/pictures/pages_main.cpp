// The page renderer the program runs to draw a PDF's pages:
//   orvane-pages PDF THREADS MEMORY [PAGE…]
// writes the PDF's page count to standard output as "count\n", then draws the
// pages named (counted from 0; every page when none is) on up to THREADS
// threads, those drawn at once costing at most MEMORY mebibytes, and writes
// each as "page length\n" and its JPEG bytes, a length of 0 for a page with
// nothing to draw, or as "page -\n" for a page it could not draw whole. On one
// thread the pages come in the order named. Exits with 1 when the PDF will not
// open.
#include "pictures/PageDrawing.h"
#include "platform/Sanitizers.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#ifndef ORVANE_ADDRESS_SANITIZER
// Every allocation the renderer's libraries make, and every one refused: past
// its data limit, a decoder that is refused memory may leave its picture out
// without a word, and the page would pass for whole.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);

namespace {
void* told(void* block, size_t size) {
    if (!block && size != 0) PageDrawing::memoryRefused();
    return block;
}
}  // namespace

void* malloc(size_t size) { return told(__libc_malloc(size), size); }
void* calloc(size_t count, size_t size) { return told(__libc_calloc(count, size), count * size); }
void* realloc(void* block, size_t size) { return told(__libc_realloc(block, size), size); }
void* memalign(size_t alignment, size_t size) { return told(__libc_memalign(alignment, size), size); }
void* aligned_alloc(size_t alignment, size_t size) { return told(__libc_memalign(alignment, size), size); }
int posix_memalign(void** block, size_t alignment, size_t size) {
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* made = told(__libc_memalign(alignment, size), size);
    if (!made && size != 0) return ENOMEM;
    *block = made;
    return 0;
}
}
#endif

namespace {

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

int main(int argc, char* argv[]) {
    const std::optional<int> threads = argc >= 4 ? number(argv[2]) : std::nullopt;
    const std::optional<int> memory = argc >= 4 ? number(argv[3]) : std::nullopt;
    if (!threads || *threads < 1 || *threads > 1024 || !memory || *memory < 1) {
        std::fputs("usage: orvane-pages PDF THREADS MEMORY [PAGE…]\n", stderr);
        return 2;
    }
    PageDrawing::ownTheProcess();

    const std::optional<int> count = PageDrawing::pageCount(argv[1]);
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
    PageDrawing::draw(argv[1], pages, *threads, size_t(*memory) << 20,
                      [](int page, const std::optional<std::string>& jpeg) {
                          if (jpeg)
                              put(std::to_string(page) + ' ' + std::to_string(jpeg->size()) + '\n', *jpeg);
                          else
                              put(std::to_string(page) + " -\n");
                      });
    return 0;
}
