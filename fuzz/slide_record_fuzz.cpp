// Slide records as the scripts give them, and a title moved to a text's front.

#include "Fuzz.h"

#include "presenters/Slide.h"
#include "service/Constants.h"

#include <QRegularExpression>
#include <algorithm>

namespace {

QStringList sortedLines(QString text) {
    static const QRegularExpression breaks(QStringLiteral("[\\r\\n\\x{000B}\\x{2028}\\x{2029}]"));
    QStringList lines = text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).split(breaks);
    std::sort(lines.begin(), lines.end());
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz::start();
    return 0;
}

// The input: a slide record; then, cut at NUL, a text and a title.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input = Fuzz::bytes(data, size);

    const QString record = QString::fromUtf8(input);
    const Slide slide(record);
    if (!record.contains(US)) Fuzz::require(slide == Slide() || slide.text == record, "a record without US is its text");
    Fuzz::require(!slide.images && !slide.page, "a record names no pictures");

    const QList<QByteArray> parts = Fuzz::pieces(input, 2);
    const QString text = QString::fromUtf8(parts[0]), title = QString::fromUtf8(parts[1]);
    const QString moved = titleFirst(text, title);
    // Moving the title only reorders the text's lines.
    Fuzz::require(moved == text || sortedLines(moved) == sortedLines(text), "titleFirst keeps every line");
    return 0;
}
