/*
 * Feeds PptxAlt::read, Pictures::jpeg and Pictures::zipMembers broken or hostile decks and
 * pictures. Each case is built and run inside its own timing, so a slow parse fails as well as a
 * wrong result. deckOf writes decks as zips holding a presentation part, its relationships, the
 * slide parts and one media member. slides() builds the result expected when every slide yields an
 * empty alt, no images and one shared title. The picture cases claim sizes their data does not
 * bear out, and the last case gives unzip as a command that prints garbage.
 */
#include "pictures/Pictures.h"
#include "presenters/PptxAlt.h"

#include "support/Files.h"
#include "support/Images.h"
#include "support/Printers.h"
#include "support/Slowdown.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <functional>

namespace {

using Images::jpegClaiming;

// Hostile or broken input: each case gives the empty result or no picture, soon.
// Without care, "unclosed tags" takes minutes: every "<a:p" rescans to the end.

QByteArray repeated(const char* text, int times) { return QByteArray(text).repeated(times); }

// Wraps a slide-id list in a presentation part that declares the p and r prefixes.
QByteArray presentation(const QByteArray& slideList) {
    return "<p:presentation xmlns:p=\"p\" xmlns:r=\"r\"><p:sldIdLst>" + slideList + "</p:sldIdLst></p:presentation>";
}

// One slide whose r:id, rId2, matches the Id in slideTarget, so the deck resolves to
// ppt/slides/slide1.xml.
const QByteArray oneSlide = presentation("<p:sldId id=\"256\" r:id=\"rId2\"/>");
const QByteArray slideTarget =
    "<Relationships><Relationship Id=\"rId2\" Type=\"t\" Target=\"slides/slide1.xml\"/></Relationships>";
// A title placeholder whose text is Kept; a case that expects slides(1, "Kept") shows the title
// was still found past the bad input.
const QByteArray titleShape =
    "<p:sp><p:nvSpPr><p:nvPr><p:ph type=\"title\"/></p:nvPr></p:nvSpPr><p:txBody>"
    "<a:p><a:r><a:t>Kept</a:t></a:r></a:p></p:txBody></p:sp>";

QString deckOf(const QByteArray& slide, const QByteArray& list = oneSlide, const QByteArray& rels = slideTarget) {
    return Files::zip(Files::path("bad.pptx"), {{"ppt/presentation.xml", list},
                                                {"ppt/_rels/presentation.xml.rels", rels},
                                                {"ppt/slides/slide1.xml", slide},
                                                {"ppt/media/image1.png", "x"}});
}

// A deck of several slide parts.
QString deckOf(const QList<QByteArray>& parts) {
    QByteArray list, rels;
    Files::Members members;
    // Slide i gets id i and r:id rIdi, and its relationship points to slides/slidei.xml: for three
    // parts the list runs rId1 to rId3 and the members are slide1.xml to slide3.xml in order.
    for (qsizetype i = 1; i <= parts.size(); ++i) {
        list += QStringLiteral("<p:sldId id=\"%1\" r:id=\"rId%1\"/>").arg(i).toUtf8();
        rels += QStringLiteral("<Relationship Id=\"rId%1\" Target=\"slides/slide%1.xml\"/>").arg(i).toUtf8();
        members << qMakePair(QStringLiteral("ppt/slides/slide%1.xml").arg(i), parts[i - 1]);
    }
    members << qMakePair(QStringLiteral("ppt/presentation.xml"), presentation(list))
            << qMakePair(QStringLiteral("ppt/_rels/presentation.xml.rels"), "<Relationships>" + rels + "</Relationships>");
    return Files::zip(Files::path("bad.pptx"), members);
}

PptxAlt::File slides(qsizetype count, const QString& title = {}) {
    PptxAlt::File file;
    // The comma operator keeps the three appends in one loop body, so the three lists always have
    // the same length.
    for (qsizetype i = 0; i < count; ++i) file.alts << "", file.images << QStringList(), file.titles << title;
    return file;
}

// A PNG whose header claims another size than its pixel data has.
QByteArray pngClaiming(quint32 width, quint32 height) {
    // Only 10×10 pixels are encoded, so a claim of 2000×2000 leaves the data far short of what the
    // header says.
    QImage image(10, 10, QImage::Format_RGB32);
    image.fill(Qt::red);
    // Width and height are written big-endian, most significant byte first: 30000 becomes the
    // bytes 0, 0, 0x75, 0x30.
    QByteArray png = Images::encoded(image, "png");
    // Signature (8), IHDR length and type (8), then width and height; the chunk's CRC follows its 13 data bytes.
    for (int i = 0; i < 4; ++i) png[16 + i] = char(width >> (24 - 8 * i)), png[20 + i] = char(height >> (24 - 8 * i));
    // The CRC covers the chunk type and its 13 data bytes, 4 + 13 = 17 bytes from offset 12, and
    // is written big-endian at offset 12 + 17 = 29.
    quint32 crc = Images::crc32(png.mid(12, 17));
    for (int i = 0; i < 4; ++i) png[29 + i] = char(crc >> (24 - 8 * i));
    return png;
}

QByteArray garbage() {
    // A fixed seed makes the same 200000 bytes on every run.
    QRandomGenerator random(4);
    QByteArray bytes;
    for (int i = 0; i < 200000; ++i) bytes += char(random.bounded(256));
    // After the random bytes come a line laid out like a row of an archive listing, then a line of
    // odd bytes and numbers that ends in a 500000-byte run of z.
    bytes += "\n       5  Stored        5   0% 2024-01-01 10:00 1234567  seven.png\n";
    bytes += "\xff\xfe\xc3\x28 12 a b c d e 12345678\n" + QByteArray(500000, 'z') + "\n";
    return bytes;
}

TEST(BadInput, GivesEmptyResultsSoon) {
    struct Case {
        const char* what;
        std::function<bool()> check;  // made and run inside the timed part
    };
    const QList<Case> cases = {
        {"a .pptx that is not a zip",
         [] { return PptxAlt::read(Files::write(Files::path("text.pptx"), repeated("no zip here ", 1000))) == PptxAlt::File(); }},
        {"a truncated .pptx",
         [] {
             QString deck = deckOf("<p:sld>" + titleShape + "</p:sld>");
             QFile file(deck);
             // Halving the file cuts off the end of the zip, where its central directory is, and
             // read must then give the empty File rather than a partial deck.
             file.resize(file.size() / 2);
             return PptxAlt::read(deck) == PptxAlt::File();
         }},
        {"a slide part too large to take",
         [] { return PptxAlt::read(deckOf(titleShape + QByteArray(17 << 20, ' '))) == slides(1); }},
        {"deep nesting",
         [] {
             // The title sits inside 100000 nested p:sp and p:pic pairs and must still be found.
             return PptxAlt::read(deckOf(repeated("<p:sp><p:pic>", 100000) + titleShape +
                                         repeated("</p:pic></p:sp>", 100000))) == slides(1, "Kept");
         }},
        {"megabytes without a closing tag",
         [] {
             // The picture element is never closed and is followed by 4 MiB of x; only the title
             // before it is expected to survive.
             return PptxAlt::read(deckOf(titleShape + "<p:pic><p:cNvPr descr=\"A\"/><a:blip r:embed=\"rId3\"/>" +
                                         QByteArray(4 << 20, 'x'))) == slides(1, "Kept");
         }},
        {"unclosed tags",
         [] {
             auto title = [](const QByteArray& body) { return "<p:sp><p:nvPr><p:ph type=\"title\"/></p:nvPr>" + body + "</p:sp>"; };
             const QList<QByteArray> parts = {
                 title(repeated("<a:p ", 100000)),
                 title("<a:p>" + repeated("<a:t ", 100000) + "</a:p>"),
                 title("<a:p><a:r><a:t>T</a:t></a:r>" + repeated("<a:br>", 100000) + "</a:p>"),
                 repeated("<p:pic ", 100000) + repeated("<p:graphicFrame ", 50000) + repeated("<p:sp ", 100000) + ">",
                 repeated("<p:sp><p:ph ", 100000) + ">\"" + repeated("<p:pic descr=\"", 50000) + ">",
             };
             PptxAlt::File expected = slides(5);
             // Only the third part closes a full a:t run, so its slide alone keeps a title, T; the
             // others end unclosed and give empty slides.
             expected.titles[2] = "T";
             return PptxAlt::read(deckOf(parts)) == expected;
         }},
        {"unclosed slide ids",
         [] { return PptxAlt::read(deckOf(titleShape, presentation(repeated("<p:sldId r:id=\"", 200000)))) == slides(1); }},
        {"unclosed relationships",
         [] { return PptxAlt::read(deckOf(titleShape, oneSlide, repeated("<Relationship Id=\"rId2\" ", 200000))) == slides(1); }},
        {"one slide part named a great many times",
         [] {
             // One relationship named 20000 times yields 20000 slides, each titled Kept, so
             // repeated ids are not merged into one.
             return PptxAlt::read(deckOf(titleShape, presentation(repeated("<p:sldId r:id=\"rId2\"/>", 20000)))) ==
                    slides(20000, "Kept");
         }},
        {"a PNG claiming 30000×30000 pixels",
         [] { return !Pictures::jpeg({Files::write(Files::path("huge.png"), pngClaiming(30000, 30000)), std::nullopt}); }},
        {"a JPEG claiming 30000×30000 pixels",
         [] { return !Pictures::jpeg({Files::write(Files::path("huge.jpg"), jpegClaiming(30000, 30000)), std::nullopt}); }},
        {"a PNG whose data is smaller than its header says",
         [] { return !Pictures::jpeg({Files::write(Files::path("lie.png"), pngClaiming(2000, 2000)), std::nullopt}); }},
        {"an unzip that prints garbage",
         [] {
             const QString deck = deckOf("<p:sld>" + titleShape + "</p:sld>");
             // The three readers run while unzip is given as a command that prints the garbage
             // file, and each must come back empty rather than read a listing out of it.
             Files::UnzipStandIn unzip("cat '" + Files::write(Files::path("garbage"), garbage()) + "'");
             return Pictures::zipMembers(deck).isEmpty() && PptxAlt::read(deck) == PptxAlt::File() &&
                    !Pictures::jpeg({deck, QStringLiteral("ppt/media/image1.png")});
         }},
    };
    // Each case is timed on its own, so a slow case names itself in the failure.
    for (const Case& c : cases) {
        QElapsedTimer timer;
        timer.start();
        EXPECT_TRUE(c.check()) << c.what;
        // Generous, for a loaded machine: what it guards against took minutes.
        EXPECT_LT(timer.elapsed(), 30000 * slowdown) << c.what;
    }
}

}  // namespace
