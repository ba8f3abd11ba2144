// The pages of a PDF drawn as page pictures within the memory plan, as the
// renderer draws them first, on several threads: the plan reads every page's
// content, its inline pictures and its pictures' headers, and a page over its
// share is told as not drawn, for a run of its own with more memory.

#include "Fuzz.h"

#include "pictures/PageDrawing.h"

#include <QFile>

#include <algorithm>
#include <set>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz::start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string pdf = QFile::encodeName(Fuzz::file(QStringLiteral("deck.pdf"), Fuzz::bytes(data, size))).toStdString();
    const std::optional<int> count = PageDrawing::pageCount(pdf);
    if (!count) return 0;
    // A few pages, within a small plan: what cannot fit is told as not drawn.
    std::vector<int> pages;
    for (int page = 0; page < std::min(*count, 4); ++page) pages.push_back(page);
    std::set<int> told;
    PageDrawing::draw(pdf, pages, 2, size_t(256) << 20, [&](int page, const std::optional<std::string>& jpeg) {
        Fuzz::require(page >= 0 && page < int(pages.size()), "only the pages asked for are told");
        Fuzz::require(told.insert(page).second, "a page is told once");
        Fuzz::require(!jpeg || jpeg->empty() || jpeg->rfind("\xff\xd8", 0) == 0, "a page drawn is a JPEG");
    });
    Fuzz::require(told.size() == pages.size(), "every page asked for is told");
    return 0;
}
