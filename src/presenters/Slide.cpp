#include "presenters/Slide.h"

#include "service/Constants.h"

#include <QJsonArray>
#include <QRegularExpression>

Slide::Slide(const QString& record) {
    const QStringList pieces = record.split(US);
    if (pieces.size() > 0) text = pieces[0];
    if (pieces.size() > 1) notes = pieces[1];
    if (pieces.size() > 2) hidden = pieces[2] == "1";
    if (pieces.size() > 3) fig = pieces[3];
}

QJsonObject Slide::json() const {
    QJsonObject object{{"text", text}, {"notes", notes}, {"hidden", hidden}, {"fig", fig}};
    if (images) object.insert("images", QJsonArray::fromStringList(*images));
    if (page) object.insert("page", *page);
    return object;
}

namespace {

// Carriage return, line feed, line tabulation, line and paragraph separators.
const QRegularExpression lineBreaks(QStringLiteral("[\\r\\n\\x{000B}\\x{2028}\\x{2029}]"));

bool isBlank(QChar c) { return c == '\t' || c.category() == QChar::Separator_Space; }

// Trims tabs and space separators, never line breaks.
QString trimBlanks(const QString& line) {
    qsizetype start = 0, end = line.size();
    while (start < end && isBlank(line[start])) ++start;
    while (end > start && isBlank(line[end - 1])) --end;
    return line.mid(start, end - start);
}

QStringList lines(QString text) { return text.replace("\r\n", "\n").split(lineBreaks); }

}  // namespace

QString titleFirst(const QString& text, const QString& title) {
    QStringList titleLines;
    for (const QString& line : lines(title)) {
        QString trimmed = trimBlanks(line);
        if (!trimmed.isEmpty()) titleLines.append(trimmed);
    }
    const QStringList textLines = lines(text);
    const qsizetype v = titleLines.size(), n = textLines.size();
    if (v == 0 || v >= n) return text;

    QStringList trimmedText;
    for (const QString& line : textLines) trimmedText.append(trimBlanks(line));

    for (qsizetype j = 1; j <= n - v; ++j) {
        bool matches = true;
        for (qsizetype k = 0; k < v && matches; ++k) matches = trimmedText[j + k] == titleLines[k];
        if (!matches) continue;
        return (textLines.mid(j, v) + textLines.mid(0, j) + textLines.mid(j + v)).join('\n');
    }
    return text;
}
