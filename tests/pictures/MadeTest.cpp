/*
 * Tests Made, which turns a text file into a PDF page per paragraph and a folder of pictures into
 * a PDF page per picture. It returns a Presentable with the title, the per-page texts, the picture
 * paths and the PDF's place under the private folder. pagesOf reads a PDF back through
 * QPdfDocument into page sizes and texts, and QpdfFiles::fontSizes gives the font size of each
 * page. logLines reads the last-error file, where Made notes what it skipped or cut. Cases cover
 * encodings and line ends, the fitted font size from 12 to 160, the page cap, stopping, and
 * picture orientation, scale, order and captions.
 */
#include "pictures/Made.h"

#include "service/Private.h"
#include "support/Files.h"
#include "support/Images.h"
#include "support/Printers.h"
#include "support/QpdfFiles.h"
#include "support/Slowdown.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPainter>
#include <QPdfDocument>
#include <QRegularExpression>
#include <QStringEncoder>
#include <gtest/gtest.h>

#include <functional>

namespace {

struct Pages {
    QList<QSizeF> sizes;  // in points
    QStringList texts;
};

Pages pagesOf(const QString& pdf) {
    QPdfDocument document;
    EXPECT_EQ(document.load(pdf), QPdfDocument::Error::None) << pdf.toStdString();
    Pages pages;
    for (int i = 0; i < document.pageCount(); ++i) {
        // Sizes come in points, so a 1920×1080 page reads back as QSizeF(1920, 1080).
        pages.sizes << document.pagePointSize(i);
        pages.texts << document.getAllText(i).text();
    }
    return pages;
}

// Lines are split on line feeds with empty ones dropped, so an empty log gives an empty list.
QStringList logLines() { return Private::read("last-error").split('\n', Qt::SkipEmptyParts); }

QImage solid(int width, int height, QColor colour) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

TEST(Made, ParagraphsAreBlocksBetweenBlankLines) {
    // The encoder writes a UTF-16 little-endian byte-order mark before the text, as the UTF-16
    // case needs.
    QStringEncoder utf16(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    struct Case {
        const char* what;
        QByteArray bytes;
        QStringList paragraphs;
    };
    const QList<Case> cases = {
        {"Windows line ends, a line of blanks between",
         "One\r\nstill one\r\n  \r\nTwo\r\n\r\n\r\nThree\r\n", {"One\nstill one", "Two", "Three"}},
        {"old Mac line ends", "A\r\rB", {"A", "B"}},
        {"blanks and tabs around", "  A  \n\t\n\tB \n", {"A", "B"}},
        {"only blank lines", "\n \n\t\n\r\n", {}},
        {"Windows-1252", "caf\xe9 \x93quoted\x94 \x80 5", {QString::fromUtf8("café “quoted” € 5")}},
        {"UTF-8 with a byte-order mark", "\xef\xbb\xbfHello\n\nthere", {"Hello", "there"}},
        {"UTF-16 with a byte-order mark", utf16(QStringLiteral("Hi\n\nthere")), {"Hi", "there"}},
        {"neither UTF-8 nor Windows-1252", "caf\xe9 \x81", {}},
    };
    // The last case expects no paragraphs at all when the bytes fit neither encoding.
    for (const Case& c : cases) {
        const QString path = Files::write(Files::path("text.txt"), c.bytes);
        EXPECT_EQ(Made::paragraphs(path), c.paragraphs) << c.what;
    }
    // A missing file gives no paragraphs rather than a failure.
    EXPECT_EQ(Made::paragraphs(Files::path("missing.txt")), QStringList());
}

TEST(Made, ATextFileBecomesAPagePerParagraph) {
    const QString path = Files::write(Files::path("notes/Talk notes.txt"), "Welcome\n\nThe plan\nfor today\n\nThanks");
    const std::optional<Presentable> deck = Made::text(path);
    ASSERT_TRUE(deck);
    EXPECT_EQ(deck->title, "Talk notes");
    EXPECT_EQ(deck->texts, (QStringList{"Welcome", "The plan\nfor today", "Thanks"}));
    EXPECT_FALSE(deck->pictures);
    EXPECT_EQ(QFileInfo(deck->pdf).absolutePath(), Private::dir() + "/presented");
    // The PDF lands in presented under Private::dir, at the path Made::place gives for the source
    // file.
    EXPECT_EQ(deck->pdf, Made::place(path));

    const Pages pages = pagesOf(deck->pdf);
    EXPECT_EQ(pages.sizes, QList<QSizeF>(3, QSizeF(1920, 1080)));
    ASSERT_EQ(pages.texts.size(), 3);
    EXPECT_TRUE(pages.texts[0].contains("Welcome"));
    EXPECT_TRUE(pages.texts[1].contains("for today"));
}

TEST(Made, TheFontIsAsLargeAsFitsFrom12To160) {
    const QString word = QStringLiteral("Hi");
    const QString paragraph = QStringLiteral("a sentence of several words that goes on ").repeated(12);
    const QString tooLong = QStringLiteral("far too many words for one page ").repeated(1500);
    const QString path = Files::write(Files::path("sizes.txt"), (word + "\n\n" + paragraph + "\n\n" + tooLong).toUtf8());
    const std::optional<Presentable> deck = Made::text(path);
    ASSERT_TRUE(deck);

    const QList<double> sizes = QpdfFiles::fontSizes(deck->pdf);
    ASSERT_EQ(sizes.size(), 3);
    // "Hi" nearly reaches the 160 ceiling, the repeated sentence falls in between, and 1500
    // repetitions of a line are held at the 12 floor.
    EXPECT_GE(sizes[0], 150);
    EXPECT_LE(sizes[0], 160);
    EXPECT_GT(sizes[1], 12);
    EXPECT_LT(sizes[1], 100);
    EXPECT_EQ(sizes[2], 12);
}

// A page's lines put together as the source lines they show: a line too long
// for the page wraps onto the lines after it, but no page line holds the end
// of one source line and the start of the next.
QStringList asShown(const QString& pageText, const QStringList& source) {
    QStringList shown;
    QString line;
    // Rows are split on runs of CR and LF, and blank rows are dropped.
    for (const QString& row : pageText.split(QRegularExpression("[\r\n]+"), Qt::SkipEmptyParts)) {
        line = line.isEmpty() ? row.trimmed() : line + u' ' + row.trimmed();
        // Rows are joined until the line is as long as the source line at the same index. The
        // wrapped halves of a licence line are therefore joined with a space, while a row holding
        // the end of one line and the start of the next overshoots and fails the comparison.
        // source.value past the end is empty, so any extra row becomes its own line and the list
        // grows longer than source.
        if (line.size() >= source.value(shown.size()).size()) shown << line, line.clear();
    }
    if (!line.isEmpty()) shown << line;
    return shown;
}

// Each line feed inside a paragraph starts a line on its page, and the size
// fits the lines as broken.
TEST(Made, EveryLineOfAParagraphStartsALineOnItsPage) {
    struct Case {
        const char* what;
        QStringList lines;
        double smallest, largest;  // of the font size
    };
    const QList<Case> cases = {
        {"a poem", {"Roses are red", "Violets are blue", "Sugar is sweet", "And so are you"}, 150, 160},
        {"a hard-wrapped licence",
         {"Permission is granted to anyone to use this software for any purpose,",
          "including commercial applications, and to alter it and redistribute it",
          "freely, subject to the following restrictions: the origin of this",
          "software must not be misrepresented; altered source versions must be",
          "plainly marked as such, and must not be misrepresented as being the",
          "original software; this notice may not be removed or altered from any",
          "source distribution, and the software is provided as is, without",
          "warranty of any kind, and you run modified versions at your own risk."},
         40, 60},
        // Run together they would fit on one line at 160.
        {"twelve short lines", QString("one two three four five six seven eight nine ten eleven twelve").split(' '), 50, 75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = Files::write(Files::path("lines.txt"), c.lines.join('\n').toUtf8());
        const std::optional<Presentable> deck = Made::text(path);
        ASSERT_TRUE(deck);
        // The slide text keeps the paragraph's line feeds; only the page breaks it into lines.
        EXPECT_EQ(deck->texts, QStringList{c.lines.join('\n')});
        const Pages pages = pagesOf(deck->pdf);
        ASSERT_EQ(pages.texts.size(), 1);
        EXPECT_EQ(asShown(pages.texts[0], c.lines), c.lines);
        const double size = QpdfFiles::fontSizes(deck->pdf).value(0);
        EXPECT_GE(size, c.smallest);
        EXPECT_LE(size, c.largest);
    }
}

TEST(Made, AParagraphOfAMebibyteIsLaidOutSoon) {
    struct Case {
        const char* what;
        QByteArray unit;
    };
    const QList<Case> cases = {
        {"words", "many words "},
        {"one word without a break", "abcdefghij"},
        {"the narrowest letters", "il.,"},
        {"short lines", "a line\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Dividing 1 MiB by the unit's size gives just under a mebibyte: the 11-byte "many words "
        // repeated 95325 times is 1048575 bytes.
        const QByteArray paragraph = c.unit.repeated((1 << 20) / c.unit.size());
        const QString path = Files::write(Files::path("long.txt"), "Title\n\n" + paragraph);
        QElapsedTimer timer;
        timer.start();
        const std::optional<Presentable> deck = Made::text(path);
        // Generous for a loaded machine: it takes well under a second.
        EXPECT_LT(timer.elapsed(), 5000 * slowdown);
        ASSERT_TRUE(deck);
        // The slide keeps the whole paragraph; its page shows what fits at the smallest size.
        EXPECT_EQ(deck->texts, (QStringList{"Title", QString::fromLatin1(paragraph).trimmed()}));
        // value(1) is the size on the second page, the long paragraph's.
        EXPECT_EQ(QpdfFiles::fontSizes(deck->pdf).value(1), 12);
    }
}

TEST(Made, EveryCharacterThatFitsThePageIsOnIt) {
    // Narrow letters fill the page at the smallest size without fitting the
    // text box; a paragraph of a mebibyte shows its middle, as a centred
    // paragraph cut at the page's edges does.
    const QString fits(40000, u'i');
    const QString longer = QStringLiteral("begin ") + QString(1 << 20, u'i') + QStringLiteral(" end");
    const QString path = Files::write(Files::path("narrow.txt"), (fits + "\n\n" + longer).toUtf8());
    const std::optional<Presentable> deck = Made::text(path);
    ASSERT_TRUE(deck);
    EXPECT_EQ(deck->texts, (QStringList{fits, longer}));
    EXPECT_EQ(QpdfFiles::fontSizes(deck->pdf), (QList<double>{12, 12}));
    const Pages pages = pagesOf(deck->pdf);
    ASSERT_EQ(pages.texts.size(), 2);
    // All 40000 letters of the first paragraph appear, so nothing that fits at 12 is dropped.
    EXPECT_EQ(pages.texts[0].count(u'i'), 40000);
    EXPECT_GT(pages.texts[1].count(u'i'), 30000);
    EXPECT_FALSE(pages.texts[1].contains(u'b'));
    EXPECT_FALSE(pages.texts[1].contains(u'e'));
}

TEST(Made, ATextDeckHasAtMostAThousandPagesAndTheRestIsNoted) {
    // The log line counts 1005 paragraphs and 1000 pages, so the test expects Made::mostPages to
    // be 1000.
    const QString path = Files::write(Files::path("Endless.txt"), QByteArray("a\n\n").repeated(Made::mostPages + 5));
    const std::optional<Presentable> deck = Made::text(path);
    ASSERT_TRUE(deck);
    EXPECT_EQ(deck->texts, QStringList(Made::mostPages, "a"));
    EXPECT_EQ(pagesOf(deck->pdf).sizes.size(), Made::mostPages);
    ASSERT_EQ(logLines().size(), 1);
    EXPECT_TRUE(logLines().value(0).endsWith(" Present: Endless.txt has 1005 paragraphs; the first 1000 became pages"));
}

TEST(Made, MakingStopsWhenItIsNoLongerWanted) {
    const QString text = Files::write(Files::path("Talk.txt"), "One\n\nTwo\n\nThree");
    const QString folder = Files::path("Pictures");
    for (const char* name : {"a.png", "b.png", "c.png"})
        Files::write(folder + "/" + name, Images::encoded(solid(40, 30, Qt::red), "png"));
    struct Case {
        const char* what;
        std::function<std::optional<Presentable>(const std::function<bool()>&)> make;
    };
    const QList<Case> cases = {
        {"a text deck", [&](const std::function<bool()>& stopped) { return Made::text(text, stopped); }},
        {"a picture deck", [&](const std::function<bool()>& stopped) { return Made::pictures(folder, stopped); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int asked = 0;
        // With three pages or pictures to make, the third question says stop, so nothing comes
        // back; a stop that never comes gives a deck.
        EXPECT_FALSE(c.make([&] { return ++asked > 2; }));
        EXPECT_EQ(asked, 3);  // asked before each page, and not after it said stop
        EXPECT_TRUE(c.make([] { return false; }));
    }
}

TEST(Made, APhonePhotoInHeicBecomesAnUprightPage) {
    const QString folder = Files::path("Phone");
    QImage stored(64, 32, QImage::Format_RGB32);
    stored.fill(Qt::darkGreen);
    // The stored 64×32 picture carries orientation 6, and its page is expected to come out 32×64.
    Files::write(folder + "/IMG_0001.HEIC", Images::heic(stored, 6));
    const std::optional<Presentable> deck = Made::pictures(folder);
    ASSERT_TRUE(deck);
    EXPECT_EQ(pagesOf(deck->pdf).sizes, (QList<QSizeF>{{32, 64}}));
    EXPECT_TRUE(logLines().isEmpty());
}

TEST(Made, NoTextNoDeck) {
    EXPECT_FALSE(Made::text(Files::write(Files::path("blank.txt"), "\n  \n\n")));
    EXPECT_FALSE(Made::text(Files::path("missing.txt")));
}

TEST(Made, PresentingTheSameFileAgainRewritesItsPdf) {
    const QString path = Files::write(Files::path("again.txt"), "One");
    const std::optional<Presentable> first = Made::text(path);
    Files::write(path, "One\n\nTwo");
    const std::optional<Presentable> second = Made::text(path);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(second->pdf, first->pdf);
    EXPECT_EQ(pagesOf(second->pdf).sizes.size(), 2);
    // The same source always maps to one PDF path, and a different source maps to another.
    EXPECT_NE(Made::place(Files::path("other.txt")), first->pdf);
}

TEST(Made, AFolderOfPicturesBecomesAPagePerPictureInFinderOrder) {
    const QString folder = Files::path("Holiday pictures");
    Files::write(folder + "/IMG_10.jpg", Images::encoded(solid(100, 50, Qt::red), "jpeg"));
    Files::write(folder + "/IMG_2.jpg", Images::encoded(solid(60, 80, Qt::blue), "jpeg"));
    Files::write(folder + "/Sunset_over_the_lake.PNG", Images::encoded(solid(30, 20, Qt::yellow), "png"));
    Files::write(folder + "/notes.txt", "not a picture");
    Files::write(folder + "/.DS_Store", "finder");
    Files::write(folder + "/.hidden.png", Images::encoded(solid(10, 10, Qt::green), "png"));
    QDir().mkpath(folder + "/inside");
    Files::write(folder + "/inside/IMG_1.jpg", Images::encoded(solid(10, 10, Qt::green), "jpeg"));

    // The trailing slash is accepted and the title comes from the folder's name. Hidden files, the
    // text file and the subfolder give no pages. IMG_2 comes before IMG_10, as Finder orders
    // numbers. Underscores in a caption become spaces, and camera names get an empty caption.
    const std::optional<Presentable> deck = Made::pictures(folder + "/");
    ASSERT_TRUE(deck);
    EXPECT_EQ(deck->title, "Holiday pictures");
    EXPECT_EQ(deck->pictures,
              (QStringList{folder + "/IMG_2.jpg", folder + "/IMG_10.jpg", folder + "/Sunset_over_the_lake.PNG"}));
    EXPECT_EQ(deck->texts, (QStringList{"", "", "Sunset over the lake"}));
    EXPECT_EQ(deck->pdf, Made::place(folder));
    // One point per pixel.
    EXPECT_EQ(pagesOf(deck->pdf).sizes, (QList<QSizeF>{{60, 80}, {100, 50}, {30, 20}}));
    EXPECT_TRUE(logLines().isEmpty());
}

TEST(Made, APhotographNamedForAnotherKindIsStillAPage) {
    const QString folder = Files::path("Downloads");
    // The name says PNG but the data is JPEG; the page is still made at 90×60.
    Files::write(folder + "/Sunset_over_the_lake.png", Images::encoded(solid(90, 60, Qt::darkYellow), "jpeg"));
    const std::optional<Presentable> deck = Made::pictures(folder);
    ASSERT_TRUE(deck);
    EXPECT_EQ(deck->texts, QStringList{"Sunset over the lake"});
    EXPECT_EQ(pagesOf(deck->pdf).sizes, (QList<QSizeF>{{90, 60}}));
    EXPECT_TRUE(logLines().isEmpty());
}

TEST(Made, PhotographsAreTurnedUprightAndAtMost1920Across) {
    const QString folder = Files::path("Photos");
    const QImage stored = solid(2400, 1800, Qt::darkGreen);
    // The stored 2400×1800 picture with orientation 6 is expected upright at 1800×2400, then
    // scaled by 0.8 so its longer side is 1920, giving 1440×1920.
    Files::write(folder + "/side.jpg", Images::withOrientation(Images::encoded(stored, "jpeg"), 6));
    const std::optional<Presentable> deck = Made::pictures(folder);
    ASSERT_TRUE(deck);
    EXPECT_EQ(pagesOf(deck->pdf).sizes, (QList<QSizeF>{{1440, 1920}}));
}

TEST(Made, APictureThatWillNotReadIsSkippedWithALogLine) {
    const QString folder = Files::path("Broken");
    Files::write(folder + "/broken.jpg", "not a JPEG at all");
    // A folder whose only file will not read gives no deck and one log line naming that file.
    EXPECT_FALSE(Made::pictures(folder));
    EXPECT_EQ(logLines().size(), 1);
    EXPECT_TRUE(logLines().value(0).endsWith(" Present: broken.jpg would not read as a picture"));

    Files::write(folder + "/fine.png", Images::encoded(solid(40, 30, Qt::red), "png"));
    const std::optional<Presentable> deck = Made::pictures(folder);
    ASSERT_TRUE(deck);
    EXPECT_EQ(deck->pictures, QStringList{folder + "/fine.png"});

    // A folder with no pictures, here one never written, gives no deck.
    EXPECT_FALSE(Made::pictures(Files::path("Empty")));
}

TEST(Made, CameraNamesGetNoCaption) {
    // Stems the test expects to count as camera names, which get no caption, set against ordinary
    // titles; IMG__5 with its doubled underscore, Party 2 and Image count as titles.
    const QList<QPair<QString, bool>> stems = {
        {"Sunset_over_the_lake", false},
        {"Screen Shot 2024-05-01 at 10.00.00", true},
        {"dji_0042", true},
        {"2024-05-01", true},
        {"Image", false},
        {"IMG 123", true},
        {"Photo-5", true},
        {"P1000123", true},
        {"Party 2", false},
        {"PXL_20240501", true},
        {"IMG__5", false},
        {"Übersicht", false},
    };
    for (const auto& [stem, camera] : stems) EXPECT_EQ(Made::cameraName(stem), camera) << stem.toStdString();
}

}  // namespace
