/*
 * Builds the benchmark inputs from fixed numbers, so each run yields the same files: generated
 * photographs, PDF decks, a JPEG, a tiled HEIC, numbered slide JPEGs and a zipped .pptx. Every
 * pseudo-random choice comes from grain(), a hash of an integer seed. Changing the seed (a page
 * number or a shape index) changes the content while keeping it repeatable. Most PDFs are painted
 * through SlideWriter on 960 by 540 point pages. The inline-picture and curve decks are instead
 * written as raw content streams through PdfBuilder and saved with write(). drawSlide and photo
 * are shared by several makers.
 */
#include "Inputs.h"

#include "support/Images.h"
#include "support/Pdfs.h"

#include <QDir>
#include <QFile>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QProcess>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace {

// The hand-written decks repeat this size as the media box "0 0 960 540".
constexpr QSizeF slidePoints(960, 540);

// The parent folder is made first: the part of path before its last slash. If the file cannot be
// opened, nothing is written and the caller is not told.
void write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(path.section(u'/', 0, -2));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write(bytes);
}

// Every size is a fraction of area, so the same slide fits a 960 by 540 page or a 1920 by 1080
// image. On a 540-point page the top band is 540 − 450 = 90 tall, the text is 45 pixels and the
// circle's radius is 960 / 12 = 80.
void drawSlide(QPainter& painter, const QRect& area, int n) {
    painter.fillRect(area, Qt::white);
    // The hue steps 37 degrees a slide and wraps at 360: slide 10 gets 370 % 360 = 10.
    painter.fillRect(area.adjusted(0, 0, 0, -area.height() * 5 / 6), QColor::fromHsv(n * 37 % 360, 160, 200));
    QFont font = painter.font();
    font.setPixelSize(area.height() / 12);
    painter.setFont(font);
    painter.setPen(Qt::black);
    // The text box is inset a tenth of the width at each side and starts a quarter of the way
    // down, below the band.
    painter.drawText(area.adjusted(area.width() / 10, area.height() / 4, -area.width() / 10, 0),
                     Qt::AlignTop | Qt::TextWordWrap,
                     QStringLiteral("Slide %1\n• A first point worth making\n• A second one, a little longer than "
                                    "the first\n• And a third to end with")
                         .arg(n));
    painter.drawEllipse(area.center(), area.width() / 12, area.width() / 12);
}

// A writer of slide-sized pages, one point to the unit.
class SlideWriter {
public:
    // The painter begins on the writer here, so the first page already exists. Callers add pages
    // with newPage() only before the second and later ones, and end painter themselves to finish
    // the file. At 72 dots per inch one device unit is one point, so area() is 960 by 540.
    explicit SlideWriter(const QString& path) : pdf(path) {
        pdf.setPageSize(QPageSize(slidePoints, QPageSize::Point, {}, QPageSize::ExactMatch));
        pdf.setResolution(72);
        painter.begin(&pdf);
    }
    void newPage() { pdf.newPage(); }
    QRect area() const { return QRect(0, 0, pdf.width(), pdf.height()); }
    QPainter painter;

private:
    QPdfWriter pdf;
};

// A cheap, repeatable noise in [0, 1).
double grain(quint32 x) {
    // The shifts and multiplications wrap modulo 2^32 on the unsigned value, so the same x always
    // gives the same result.
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    // Only the low 16 bits are kept, so results step in units of 1/65536 and the largest is
    // 65535/65536.
    return (x & 0xffff) / 65536.0;
}

}  // namespace

// Paints a sky gradient and twelve soft coloured lights at seeded places, then adds grain to each
// pixel. The same size and seed always give the same pixels.
QImage Inputs::photo(QSize size, int seed) {
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, size.height());
    // The top and bottom hues are 150 degrees apart: seed 2 gives 74 at the top and 224 at the
    // bottom.
    sky.setColorAt(0, QColor::fromHsv((seed * 37) % 360, 120, 240));
    sky.setColorAt(1, QColor::fromHsv((seed * 37 + 150) % 360, 180, 90));
    painter.fillRect(image.rect(), sky);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < 12; ++i) {
        const double x = grain(seed * 97 + i) * size.width(), y = grain(seed * 89 + i + 50) * size.height();
        // The radius is 5 to 25 percent of the width: 100 to 500 pixels for a 2000-wide picture.
        const double r = (0.05 + 0.2 * grain(seed * 83 + i + 100)) * size.width();
        QRadialGradient light(x, y, r);
        // Each light fades from alpha 220 at its centre to fully transparent at its rim, so
        // overlapping lights blend.
        light.setColorAt(0, QColor::fromHsv(int(grain(seed + i * 7) * 360), 150, 250, 220));
        light.setColorAt(1, QColor::fromHsv(int(grain(seed + i * 11) * 360), 200, 60, 0));
        painter.setBrush(light);
        painter.drawEllipse(QPointF(x, y), r, r);
    }
    painter.end();
    // Grain, as a camera's sensor leaves it: what makes a photograph's JPEG heavy.
    for (int y = 0; y < size.height(); ++y) {
        // Format_RGB32 stores one 32-bit QRgb per pixel, so a scan line can be read as width QRgb
        // values.
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            // grain × 24 lies in [0, 24), so d runs from −12 to 11. The seed is shifted into the
            // top byte of the pixel index so that different seeds give different grain.
            const int d = int(grain(quint32(y * size.width() + x) ^ quint32(seed) << 24) * 24) - 12;
            const QRgb p = row[x];
            // Each channel moves by the same d and is clamped: a red of 250 with d = 11 becomes
            // 255 rather than wrapping.
            row[x] = qRgb(std::clamp(qRed(p) + d, 0, 255), std::clamp(qGreen(p) + d, 0, 255),
                          std::clamp(qBlue(p) + d, 0, 255));
        }
    }
    return image;
}

QString Inputs::deckPDF(const QString& path, int slides) {
    SlideWriter deck(path);
    for (int n = 1; n <= slides; ++n) {
        // The writer opens with its first page, so a page is added only before slides after the
        // first.
        if (n > 1) deck.newPage();
        drawSlide(deck.painter, deck.area(), n);
    }
    // Ending the painter finishes the PDF before the writer goes out of scope.
    deck.painter.end();
    return path;
}

QString Inputs::photoPDF(const QString& path, int pages) {
    SlideWriter deck(path);
    for (int n = 1; n <= pages; ++n) {
        if (n > 1) deck.newPage();
        QPainter& painter = deck.painter;
        painter.fillRect(deck.area(), Qt::white);
        // A 2000 by 1500 photograph, seeded by the page number, is scaled into a 560 by 420 box,
        // keeping its 4:3 shape. It is centred across the page: (960 − 560) / 2 = 200.
        painter.drawImage(QRectF(200, 90, 560, 420), photo(QSize(2000, 1500), n));
        QFont font = painter.font();
        font.setPixelSize(40);
        painter.setFont(font);
        painter.drawText(QRectF(40, 20, 880, 60), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Photograph %1").arg(n));
    }
    deck.painter.end();
    return path;
}

// Uses its own QPdfWriter on 1920 by 1080 point pages rather than SlideWriter. Each page gets a
// black ground and one paragraph whose length is chosen by grain(page).
QString Inputs::textPDF(const QString& path, int pages) {
    QPdfWriter pdf(path);
    pdf.setPageSize(QPageSize(QSizeF(1920, 1080), QPageSize::Point, {}, QPageSize::ExactMatch));
    pdf.setResolution(72);
    QPainter painter(&pdf);
    // The list holds 32 words. The space ending the first part joins it to the second without an
    // empty entry.
    const QStringList words = QStringLiteral(
        "the speaker walks through results of the year with a few remarks on what comes next and why it matters "
        "for everyone here today including numbers trends plans questions answers and thanks")
                                  .split(u' ');
    for (int n = 0; n < pages; ++n) {
        if (n > 0) pdf.newPage();
        painter.fillRect(QRectF(0, 0, 1920, 1080), Qt::black);
        QString paragraph;
        // The paragraph has 6 to 95 words: grain is below 1, so grain × 90 truncates to at most
        // 89.
        const int length = 6 + int(grain(quint32(n)) * 90);
        // The index starts 7 words further on for each page and steps by 3. Because 3 and 32 share
        // no factor, a paragraph passes through all 32 words before any repeats.
        for (int w = 0; w < length; ++w) paragraph += words[(n * 7 + w * 3) % words.size()] + u' ';
        QFont font = painter.font();
        font.setPixelSize(std::clamp(int(2200 / std::sqrt(double(length))), 24, 160));
        painter.setFont(font);
        painter.setPen(QColor::fromRgbF(0.98f, 0.92f, 0.84f));
        // The margins are 86.4 points on every side: 1920 − 2 × 86.4 = 1747.2 and 1080 − 2 × 86.4
        // = 907.2. trimmed() drops the space left after the last word.
        painter.drawText(QRectF(86.4, 86.4, 1747.2, 907.2), Qt::AlignVCenter | Qt::TextWordWrap, paragraph.trimmed());
    }
    painter.end();
    return path;
}

// Draws 300 closed curves a page, each starting inside a 30-point margin: x in [30, 930) and y in
// [30, 510).
QString Inputs::vectorPDF(const QString& path, int pages) {
    SlideWriter deck(path);
    for (int n = 0; n < pages; ++n) {
        if (n > 0) deck.newPage();
        QPainter& painter = deck.painter;
        painter.fillRect(deck.area(), Qt::white);
        painter.setRenderHint(QPainter::Antialiasing);
        for (int i = 0; i < 300; ++i) {
            const quint32 seed = quint32(n * 1000 + i);
            const QPointF at(grain(seed) * 900 + 30, grain(seed + 7919) * 480 + 30);
            // This path is the shape and hides the parameter only inside the loop, so the path
            // returned at the end is the file path.
            QPainterPath path(at);
            // There are three cubic segments. Control points lie within 60 points of the start and
            // end points within 40.
            for (int k = 0; k < 3; ++k)
                path.cubicTo(at + QPointF(grain(seed * 3 + k) * 120 - 60, grain(seed * 5 + k) * 120 - 60),
                             at + QPointF(grain(seed * 7 + k) * 120 - 60, grain(seed * 11 + k) * 120 - 60),
                             at + QPointF(grain(seed * 13 + k) * 80 - 40, grain(seed * 17 + k) * 80 - 40));
            path.closeSubpath();
            // Every tenth shape gets a gradient. The others get a flat colour, half see-through
            // (alpha 120) when i is a multiple of 3 and opaque otherwise.
            if (i % 10 == 0) {
                QLinearGradient shade(at, at + QPointF(60, 60));
                shade.setColorAt(0, QColor::fromHsv(int(grain(seed + 1) * 360), 180, 230));
                shade.setColorAt(1, QColor::fromHsv(int(grain(seed + 2) * 360), 200, 120));
                painter.setBrush(shade);
            } else {
                painter.setBrush(QColor::fromHsv(int(grain(seed + 3) * 360), 160, 210, i % 3 ? 255 : 120));
            }
            painter.setPen(QPen(QColor::fromHsv(int(grain(seed + 4) * 360), 200, 90), 0.5 + grain(seed + 5) * 3));
            painter.drawPath(path);
        }
    }
    deck.painter.end();
    return path;
}

// Writes the PDF by hand with PdfBuilder. Each page's content draws 200 inline 24 by 24 RGB
// images, deflated into one stream.
QString Inputs::inlinePicturesPDF(const QString& path, int pages) {
    PdfBuilder pdf;
    pdf.mediaBox = "0 0 960 540";
    for (int n = 0; n < pages; ++n) {
        QByteArray drawing;
        for (int i = 0; i < 200; ++i) {
            const quint32 seed = quint32(n * 1000 + i);
            QByteArray pixels;
            // Each picture has 576 pixels of three bytes, 1728 bytes in all. Red comes from grain
            // for each pixel, green is fixed for the picture, and blue is the pixel index wrapped
            // at 256.
            for (int p = 0; p < 24 * 24; ++p) {
                const double light = grain(seed * 31 + quint32(p));
                pixels += char(int(light * 255)), pixels += char(int(grain(seed + 1) * 255)), pixels += char(p % 256);
            }
            // q and Q save and restore the graphics state, so each cm scaling of the unit image
            // square to 40 by 40 points applies to one picture only. Pictures fill 20 columns 46
            // apart and 10 rows 50 apart: i = 45 sits in column 5, row 2, at (250, 120).
            drawing += "q 40 0 0 40 " + QByteArray::number(20 + (i % 20) * 46) + " " +
                       QByteArray::number(20 + (i / 20) * 50) + " cm BI /W 24 /H 24 /CS /RGB /BPC 8 ID\n" + pixels +
                       "\nEI Q\n";
        }
        // The number stream() gives is the object the page's /Contents refers to as "N 0 R".
        pdf.page({}, "/Contents " + QByteArray::number(pdf.stream("/Filter /FlateDecode", Pdfs::deflated(drawing))) +
                         " 0 R");
    }
    write(path, pdf.bytes());
    return path;
}

// Built like inlinePicturesPDF, but each page has 20,000 small filled curves, a text run for every
// tenth, and a logo picture. All pages share one font object and one logo object.
QString Inputs::curvesPDF(const QString& path, int pages) {
    PdfBuilder pdf;
    pdf.mediaBox = "0 0 960 540";
    const int font = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    // The deck's logo in a corner of every slide: the plan reads the whole
    // content of a page that draws a picture.
    const int logo = pdf.rgb(16, 16, Qt::darkBlue);
    for (int n = 0; n < pages; ++n) {
        QByteArray drawing;
        const auto at = [&](quint32 seed, int range) { return QByteArray::number(int(grain(seed) * range)) + " "; };
        for (int c = 0; c < 20'000; ++c) {
            const quint32 seed = quint32(n * 100'000 + c) * 7;
            // A small shape, as a chart's marks are: a few points across.
            const int x = int(grain(seed) * 940), y = int(grain(seed + 1) * 520);
            const auto near = [&](quint32 more) {
                return QByteArray::number(x + int(grain(seed + more) * 20)) + " " +
                       QByteArray::number(y + int(grain(seed + more + 1) * 20)) + " ";
            };
            // The fill colour comes from c's last two digits: c = 1234 gives "0.4 0.3 0.5 rg".
            // Each mark is a move, one cubic curve through three nearby points, a close and a
            // fill.
            drawing += "0." + QByteArray::number(c % 10) + " 0." + QByteArray::number(c / 10 % 10) + " 0.5 rg " +
                       near(2) + "m " + near(4) + near(6) + near(8) + "c h f\n";
            // A text run for every tenth mark makes 2,000 a page, in Helvetica at 9 points.
            if (c % 10 == 0)
                drawing += "BT /F1 9 Tf " + at(seed + 3, 900) + at(seed + 4, 530) + "Td (Run " +
                           QByteArray::number(c / 10) + " of the slide's small print) Tj ET\n";
        }
        // The logo is scaled to 32 points and sits 8 points in from the top-right corner: 920 + 32
        // = 952 and 500 + 32 = 532.
        drawing += "q 32 0 0 32 920 500 cm /Logo Do Q\n";
        // The names F1 and Logo used in the content stream are bound here to the shared font and
        // logo objects.
        pdf.page({}, "/Resources << /Font << /F1 " + QByteArray::number(font) + " 0 R >> /XObject << /Logo " +
                         QByteArray::number(logo) + " 0 R >> >> /Contents " +
                         QByteArray::number(pdf.stream("/Filter /FlateDecode", Pdfs::deflated(drawing))) + " 0 R");
    }
    write(path, pdf.bytes());
    return path;
}

// Makes twenty pages of eight photographs in a 4 by 2 grid. Seeds run from 1 to 160, so every
// picture differs.
QString Inputs::picturesPDF(const QString& path) {
    const QList<QSize> sizes = {{640, 480}, {800, 600}, {1024, 768}, {1200, 900},
                                {1600, 1200}, {2000, 1500}, {480, 640}, {900, 1200}};
    SlideWriter deck(path);
    for (int page = 0; page < 20; ++page) {
        if (page > 0) deck.newPage();
        // Cells are 220 by 165 points, 235 apart across and 250 apart down: i = 5 lands in column
        // 1, row 1, at (255, 280). Every size is drawn into the same cell whatever its shape.
        for (int i = 0; i < 8; ++i)
            deck.painter.drawImage(QRectF(20 + (i % 4) * 235, 30 + (i / 4) * 250, 220, 165),
                                   photo(sizes[i], page * 8 + i + 1));
    }
    deck.painter.end();
    return path;
}

QString Inputs::photoJPEG(const QString& path) {
    QDir().mkpath(path.section(u'/', 0, -2));
    photo(QSize(4000, 3000), 1).save(path, "JPEG", 90);
    return path;
}

QString Inputs::phoneHEIC(const QString& path) {
    constexpr int side = 512;
    const QSize size(8064, 6048);
    // Columns round up: 8064 / 512 is 15.75, giving 16 columns. 6048 likewise gives 12 rows, 192
    // tiles in all, and the last column and row reach past the picture's edge.
    const int columns = (size.width() + side - 1) / side;
    QList<QImage> tiles;
    {
        const QImage whole = photo(size, 5);
        for (int y = 0; y < size.height(); y += side)
            for (int x = 0; x < size.width(); x += side) tiles << whole.copy(x, y, side, side);
    }
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(Images::largeHeic(size, tiles, [columns](int x, int y) { return y * columns + x; }, 50));
    return path;
}

QMap<qint64, QString> Inputs::slideImages(const QString& folder, int slides) {
    QDir().mkpath(folder);
    QMap<qint64, QString> found;
    for (int n = 1; n <= slides; ++n) {
        QImage image(1920, 1080, QImage::Format_RGB32);
        QPainter painter(&image);
        drawSlide(painter, image.rect(), n);
        painter.end();
        // Numbers are padded to three digits: slide 7 becomes Deck.007.jpeg.
        const QString path = QStringLiteral("%1/Deck.%2.jpeg").arg(folder).arg(n, 3, 10, QChar('0'));
        image.save(path, "JPEG", 90);
        found.insert(n, path);
    }
    return found;
}

// Writes the parts of a 200-slide deck under dir/parts, zips them into dir/bench.pptx and removes
// the parts. Even slides add a picture part and a relationship to it, 100 in all.
QString Inputs::pptxDeck(const QString& dir) {
    const QString root = dir + "/parts";
    QString list, rels;
    for (int i = 1; i <= 200; ++i) {
        // Slide ids start at 256 and relationship ids at rId2, matching the entries collected in
        // rels.
        list += QStringLiteral("<p:sldId id=\"%1\" r:id=\"rId%2\"/>").arg(255 + i).arg(i + 1);
        rels += QStringLiteral("<Relationship Id=\"rId%1\" Type=\"slide\" Target=\"slides/slide%2.xml\"/>").arg(i + 1).arg(i);
        QString slide = QStringLiteral(
            "<p:sld xmlns:a=\"a\" xmlns:p=\"p\" xmlns:r=\"r\"><p:cSld><p:spTree>"
            "<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"Title 1\"/><p:cNvSpPr/><p:nvPr><p:ph type=\"title\"/></p:nvPr>"
            "</p:nvSpPr><p:txBody><a:bodyPr/><a:p><a:r><a:rPr lang=\"en-US\"/><a:t>Slide %1</a:t></a:r>"
            "<a:br><a:rPr lang=\"en-US\"/></a:br><a:r><a:t>of the deck</a:t></a:r></a:p></p:txBody></p:sp>"
            "<p:sp><p:nvSpPr><p:cNvPr id=\"3\" name=\"Content\"/><p:nvPr><p:ph idx=\"1\"/></p:nvPr></p:nvSpPr>"
            "<p:txBody><a:p><a:r><a:t>A point worth making about slide %1</a:t></a:r></a:p></p:txBody></p:sp>"
            "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"5\" name=\"Chart\" descr=\"Sales in quarter %1\"/>"
            "</p:nvGraphicFramePr></p:graphicFrame>").arg(i);
        QString slideRels = "<Relationships>";
        if (i % 2 == 0) {
            slide += QStringLiteral("<p:pic><p:nvPicPr><p:cNvPr id=\"4\" name=\"Picture\" descr=\"Photo %1\"/></p:nvPicPr>"
                                    "<p:blipFill><a:blip r:embed=\"rId2\"/></p:blipFill></p:pic>").arg(i);
            // Picture numbers are i / 2, so slides 2, 4 and 6 use image1, image2 and image3.
            slideRels += QStringLiteral("<Relationship Id=\"rId2\" Type=\"image\" Target=\"../media/image%1.png\"/>").arg(i / 2);
            write(root + QStringLiteral("/ppt/media/image%1.png").arg(i / 2), QByteArray(2000, char(i)));
        }
        write(root + QStringLiteral("/ppt/slides/slide%1.xml").arg(i), (slide + "</p:spTree></p:cSld></p:sld>").toUtf8());
        write(root + QStringLiteral("/ppt/slides/_rels/slide%1.xml.rels").arg(i), (slideRels + "</Relationships>").toUtf8());
    }
    write(root + "/ppt/presentation.xml", ("<p:presentation xmlns:p=\"p\" xmlns:r=\"r\"><p:sldIdLst>" + list + "</p:sldIdLst></p:presentation>").toUtf8());
    write(root + "/ppt/_rels/presentation.xml.rels", ("<Relationships>" + rels + "</Relationships>").toUtf8());
    const QString deck = dir + "/bench.pptx";
    // Any old archive is removed first, since zip adds to an existing file.
    QFile::remove(deck);
    QProcess zip;
    // Zipping from inside parts keeps entry names relative (ppt/...). -r recurses, -X leaves out
    // extra file attributes, and waitForFinished(-1) waits without a time limit.
    zip.setWorkingDirectory(root);
    zip.start("/usr/bin/zip", {"-q", "-r", "-X", deck, "."});
    zip.waitForFinished(-1);
    QDir(root).removeRecursively();
    return deck;
}
