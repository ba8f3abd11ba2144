// The page renderer the program runs to draw a PDF's pages:
//   orvane-pages PDF THREADS [PAGE…]
// writes the PDF's page count to standard output as "count\n", then draws the
// pages named (counted from 0; every page when none is) on up to THREADS
// threads and writes each as "page length\n" and its JPEG bytes, a length of 0
// for a page with nothing to draw. On one thread the pages come in the order
// named. Exits with 1 when the PDF will not open.
#include "pictures/PageDrawing.h"

#include <QCoreApplication>

#include <cstdio>
#include <malloc.h>

namespace {

void put(const QByteArray& line, const QByteArray& jpeg = {}) {
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fwrite(jpeg.constData(), 1, size_t(jpeg.size()), stdout);
    // The program reads each page as it comes.
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char* argv[]) {
    // Each page's bitmaps would otherwise be mapped anew and given back at its
    // end: page faults and flushes on every thread, for every page.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    // Finds the JPEG writer.
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    bool threadsOk = false;
    const int threads = args.value(2).toInt(&threadsOk);
    if (args.size() < 3 || !threadsOk || threads < 1 || threads > 1024) {
        std::fputs("usage: orvane-pages PDF THREADS [PAGE…]\n", stderr);
        return 2;
    }
    const std::optional<int> count = PageDrawing::pageCount(args[1]);
    if (!count) return 1;

    std::vector<int> pages;
    for (qsizetype i = 3; i < args.size(); ++i) {
        bool ok = false;
        const int page = args[i].toInt(&ok);
        if (!ok || page < 0 || page >= *count) {
            std::fputs("orvane-pages: no such page\n", stderr);
            return 2;
        }
        pages.push_back(page);
    }
    if (args.size() == 3)
        for (int page = 0; page < *count; ++page) pages.push_back(page);

    put(QByteArray::number(*count) + '\n');
    PageDrawing::draw(args[1], pages, threads,
                      [](int page, const QByteArray& jpeg) {
                          put(QByteArray::number(page) + ' ' + QByteArray::number(jpeg.size()) + '\n', jpeg);
                      });
    return 0;
}
