// Plain-text files presented as decks: their encoding and their paragraphs.

#include "Fuzz.h"

#include "pictures/Made.h"

#include <QRegularExpression>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz::start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString path = Fuzz::file(QStringLiteral("talk.txt"), Fuzz::bytes(data, size));
    // A line feed, then only spaces or tabs, then another line feed: the break between paragraphs,
    // which no paragraph may contain.
    static const QRegularExpression blankLine(QStringLiteral("\n[ \t]*\n"));
    for (const QString& paragraph : Made::paragraphs(path)) {
        // Empty paragraphs must be dropped and each one trimmed.
        Fuzz::require(!paragraph.isEmpty() && paragraph == paragraph.trimmed(), "a paragraph comes trimmed");
        // A carriage return anywhere fails this, not only one at a line's end.
        Fuzz::require(!paragraph.contains(u'\r'), "a paragraph has line feeds only");
        Fuzz::require(!paragraph.contains(blankLine), "a paragraph holds no blank line");
    }
    return 0;
}
