// The page renderer the program runs to draw a PDF's pages:
//   orvane-pages PDF THREADS [PAGE…]
// writes the PDF's page count to standard output as "count\n", then draws the
// pages named (counted from 0; every page when none is) on up to THREADS
// threads and writes each as "page length\n" and its JPEG bytes, a length of 0
// for a page with nothing to draw. On one thread the pages come in the order
// named. Exits with 1 when the PDF will not open.
#include "pictures/PageDrawing.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>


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
    const std::optional<int> threads = argc >= 3 ? number(argv[2]) : std::nullopt;
    if (!threads || *threads < 1 || *threads > 1024) {
        std::fputs("usage: orvane-pages PDF THREADS [PAGE…]\n", stderr);
        return 2;
    }
    PageDrawing::ownTheProcess();

    const std::optional<int> count = PageDrawing::pageCount(argv[1]);
    if (!count) return 1;
    std::vector<int> pages;
    for (int i = 3; i < argc; ++i) {
        const std::optional<int> page = number(argv[i]);
        if (!page || *page >= *count) {
            std::fputs("orvane-pages: no such page\n", stderr);
            return 2;
        }
        pages.push_back(*page);
    }
    if (argc == 3)
        for (int page = 0; page < *count; ++page) pages.push_back(page);

    put(std::to_string(*count) + '\n');
    PageDrawing::draw(argv[1], pages, *threads, [](int page, const std::string& jpeg) {
        put(std::to_string(page) + ' ' + std::to_string(jpeg.size()) + '\n', jpeg);
    });
    return 0;
}
