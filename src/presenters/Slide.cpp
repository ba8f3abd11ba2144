#include "presenters/Slide.h"

#include "service/Constants.h"

#include <QHash>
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

// Where the title's lines first stand together in the text, from line 1 on.
// Lines are compared as numbers (a title line's index, or -1), and the search
// is Knuth-Morris-Pratt's, so the time stays linear in the text's length.
std::optional<qsizetype> titleAt(const QStringList& trimmedText, const QStringList& titleLines) {
    QHash<QString, int> number;
    for (const QString& line : titleLines)
        if (!number.contains(line)) number.insert(line, int(number.size()));
    QList<int> title, text;
    for (const QString& line : titleLines) title.append(number.value(line));
    for (const QString& line : trimmedText) text.append(number.value(line, -1));

    const qsizetype v = title.size();
    QList<qsizetype> fallback(v, 0);  // the longest proper border of title[0..k]
    for (qsizetype k = 1, border = 0; k < v; ++k) {
        while (border > 0 && title[k] != title[border]) border = fallback[border - 1];
        if (title[k] == title[border]) ++border;
        fallback[k] = border;
    }
    for (qsizetype i = 1, matched = 0; i < text.size(); ++i) {
        while (matched > 0 && text[i] != title[matched]) matched = fallback[matched - 1];
        if (text[i] == title[matched]) ++matched;
        if (matched == v) return i - v + 1;
    }
    return std::nullopt;
}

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

    const std::optional<qsizetype> j = titleAt(trimmedText, titleLines);
    if (!j) return text;
    return (textLines.mid(*j, v) + textLines.mid(0, *j) + textLines.mid(*j + v)).join('\n');
}
