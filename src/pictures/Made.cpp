#include "pictures/Made.h"

#include "pictures/Pictures.h"
#include "service/Private.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QImage>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <array>
#include <limits>

namespace {

// The text box of a text page: 4.5 % of the width free on either side; the
// text fits when it takes at most 84 % of the height.
constexpr double boxLeft = Made::width * 0.045;
constexpr double boxWidth = Made::width - 2 * boxLeft;
constexpr double tallest = Made::height * 0.84;
// The longest side of a picture deck's page.
constexpr int pictureAcross = 1920;

// Windows-1252's characters for the bytes 0x80 to 0x9f; 0 where it has none.
constexpr std::array<char16_t, 32> windows1252High = {
    0x20ac, 0,      0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021, 0x02c6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017d, 0,      0,      0x2018, 0x2019, 0x201c, 0x201d, 0x2022,
    0x2013, 0x2014, 0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0,      0x017e, 0x0178};

std::optional<QString> windows1252(const QByteArray& bytes) {
    QString text(bytes.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const uchar byte = uchar(bytes[i]);
        char16_t unit = byte;
        if (byte >= 0x80 && byte <= 0x9f) {
            unit = windows1252High[byte - 0x80];
            if (unit == 0) return std::nullopt;
        }
        text[i] = QChar(unit);
    }
    return text;
}

// The file's text: in the encoding its byte-order mark names, else UTF-8,
// else Windows-1252; empty when none of them reads it.
QString readText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    const std::optional<QStringConverter::Encoding> marked = QStringConverter::encodingForData(bytes);
    QStringDecoder decode(marked.value_or(QStringConverter::Utf8), QStringConverter::Flag::Stateless);
    const QString text = decode(bytes);
    if (!decode.hasError()) return text;
    return windows1252(bytes).value_or(QString());
}

QPageLayout pageOf(QSizeF points) {
    return QPageLayout(QPageSize(points, QPageSize::Point, QString(), QPageSize::ExactMatch), QPageLayout::Portrait,
                       QMarginsF());
}

QTextOption wrapping() {
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

// Lays the paragraph out in the text box line by line from the top, with the
// font's leading, and gives the height taken. Stops at the first line past
// `limit`: whether a paragraph fits never needs more than a page of lines.
double layOut(QTextLayout& layout, double limit = std::numeric_limits<double>::infinity()) {
    layout.setTextOption(wrapping());
    layout.beginLayout();
    double taken = 0;
    while (taken <= limit) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(boxWidth);
        line.setLeadingIncluded(true);
        line.setPosition(QPointF(0, taken));
        taken += line.height();
    }
    layout.endLayout();
    return taken;
}

// The sizes a text page's words are set in.
constexpr double smallest = 12, largest = 160;

// The largest size from 12 to 160 at which the paragraph fits, by bisection.
double fittingSize(QPaintDevice* device, QFont font, const QString& paragraph) {
    double lo = smallest, hi = largest;
    while (hi - lo > 1) {
        const double mid = (lo + hi) / 2;
        font.setPointSizeF(mid);
        QTextLayout layout(paragraph, font, device);
        if (layOut(layout, tallest) <= tallest)
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

// `length` characters from the middle of the paragraph, never cutting a
// character in two.
QString middle(const QString& paragraph, qsizetype length) {
    qsizetype start = (paragraph.size() - length) / 2, end = start + length;
    if (paragraph[start].isLowSurrogate()) ++start;
    if (end < paragraph.size() && paragraph[end].isLowSurrogate()) ++end;
    return paragraph.mid(start, end - start);
}

// What of a paragraph can show on its page: the whole of one that fits the
// page at the smallest size; of a longer one, which is centred and cut at the
// page's edges, as many characters around its middle as overfill the page at
// that size. Found by doubling, so that the layout's time stays bounded however
// long the paragraph: Qt seeks a word's end over the rest of the text at every line.
QString shownPart(QPaintDevice* device, QFont font, const QString& paragraph) {
    font.setPointSizeF(smallest);
    for (qsizetype length = 4096; length < paragraph.size(); length *= 2) {
        const QString part = middle(paragraph, length);
        QTextLayout layout(part, font, device);
        if (layOut(layout, Made::height) > Made::height) return part;
    }
    return paragraph;
}

// The paragraph as the layout takes it: QTextLayout breaks a line only at a
// line separator, and would run the lines of a line feed together.
QString withLineBreaks(QString paragraph) { return paragraph.replace(u'\n', QChar::LineSeparator); }

QString stemOf(const QString& name) { return QFileInfo(name).completeBaseName(); }

}  // namespace

QColor Made::ink() { return QColor::fromRgbF(0.98f, 0.92f, 0.84f, 1.0f); }

QString Made::folder() { return Private::folder(QStringLiteral("presented")); }

QString Made::place(const QString& source) {
    const QString path = QDir::cleanPath(QFileInfo(source).absoluteFilePath());
    return folder() + "/" + Pictures::sha1(path.toUtf8()) + ".pdf";
}

QStringList Made::paragraphs(const QString& path) {
    QString text = readText(path);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    static const QRegularExpression blankLine(QStringLiteral("\n[ \t]*\n"));
    text.replace(blankLine, QString(QChar(30)));
    QStringList found;
    for (const QString& piece : text.split(QChar(30))) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty()) found << trimmed;
    }
    return found;
}

std::optional<Presentable> Made::text(const QString& path, const std::function<bool()>& stopped) {
    QStringList found = paragraphs(path);
    if (found.isEmpty()) return std::nullopt;
    QString note;
    if (found.size() > mostPages) {
        Private::noteError("Present: " + QFileInfo(path).fileName() + " has " + QString::number(found.size()) +
                           " paragraphs; the first " + QString::number(mostPages) + " became pages");
        note = "has " + QString::number(found.size()) + " paragraphs — the first " + QString::number(mostPages) +
               " became slides";
        found.resize(mostPages);
    }

    const QString pdf = place(path);
    QPdfWriter writer(pdf);
    writer.setResolution(72);  // one unit is one point
    writer.setPageLayout(pageOf(QSizeF(width, height)));
    QPainter painter;
    if (!painter.begin(&writer)) return std::nullopt;

    const QFont system = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    for (qsizetype i = 0; i < found.size(); ++i) {
        if (stopped && stopped()) return std::nullopt;
        if (i > 0) writer.newPage();
        painter.fillRect(QRectF(0, 0, width, height), Qt::black);
        const QString shown = shownPart(&writer, system, withLineBreaks(found[i]));
        QFont font = system;
        font.setPointSizeF(fittingSize(&writer, system, shown));
        QTextLayout layout(shown, font, &writer);
        const double h = layOut(layout);
        painter.setPen(ink());
        // Centred; a paragraph too long even at 12 runs past the page and is cut there.
        layout.draw(&painter, QPointF(boxLeft, (height - h) / 2), {}, QRectF(0, 0, width, height));
    }
    painter.end();
    return Presentable{pdf, QFileInfo(path).completeBaseName(), found, std::nullopt, note};
}

std::optional<Presentable> Made::pictures(const QString& folder, const std::function<bool()>& stopped) {
    const QDir dir(folder);
    QStringList names;
    for (const QString& name : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (!name.startsWith(u'.') && Pictures::isPicture(name)) names << name;
    }
    // The Finder's order: digit runs compare as numbers, so IMG_2 comes before
    // IMG_10. The C locale's collation has no numeric mode; English stands in.
    QCollator finder(QLocale().language() == QLocale::C ? QLocale(QLocale::English) : QLocale());
    finder.setNumericMode(true);
    finder.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(names.begin(), names.end(), finder);
    if (names.isEmpty()) return std::nullopt;

    const QString pdf = place(folder);
    QPdfWriter writer(pdf);
    writer.setResolution(72);
    QPainter painter;
    QStringList captions, paths;
    for (const QString& name : names) {
        if (stopped && stopped()) return std::nullopt;
        const QString path = dir.filePath(name);
        // Upright, at most 1920 on the longer side, on white, as JPEG: the PDF holds that JPEG.
        const std::optional<QByteArray> jpeg = Pictures::jpeg(PictureSource{path, std::nullopt}, pictureAcross);
        QImage image;
        if (jpeg) image.loadFromData(*jpeg, "jpeg");
        if (image.isNull()) {
            Private::noteError("Present: " + name + " would not read as a picture");
            continue;
        }
        // One point per pixel.
        writer.setPageLayout(pageOf(QSizeF(image.size())));
        if (!painter.isActive()) {
            if (!painter.begin(&writer)) return std::nullopt;
        } else {
            writer.newPage();
        }
        painter.drawImage(QRectF(QPointF(0, 0), QSizeF(image.size())), image);

        const QString stem = stemOf(name);
        captions << (cameraName(stem) ? QString() : QString(stem).replace(u'_', u' '));
        paths << path;
    }
    if (!painter.isActive()) return std::nullopt;
    painter.end();
    return Presentable{pdf, QFileInfo(QDir::cleanPath(folder)).fileName(), captions, paths};
}

bool Made::cameraName(const QString& stem) {
    static const QRegularExpression camera(
        QStringLiteral("^(IMG|DSC|DSCN|DSCF|PXL|MVIMG|GOPR|DJI|P|Photo|Image|Screenshot|Screen Shot)[ _-]?[0-9]"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{3}"));
    return camera.match(stem).hasMatch() || !word.match(stem).hasMatch();
}
