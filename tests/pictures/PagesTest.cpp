#include "pictures/PageRenderer.h"
#include "pictures/Pages.h"
#include "pictures/Pictures.h"
#include "presenters/KeynoteScripts.h"
#include "service/Private.h"
#include "support/FakeRunner.h"
#include "support/Files.h"
#include "support/Images.h"
#include "support/Pdfs.h"
#include "support/Printers.h"
#include "support/QpdfFiles.h"
#include "support/Sanitizers.h"
#include "support/StageSetup.h"
#include "support/TempHome.h"
#include "support/Terminal.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

QString home(const QString& name) { return TempHome::current().path() + u'/' + name; }

// Every entry below the folder, as paths relative to it, sorted.
QStringList entriesBelow(const QString& folder) {
    QStringList names;
    QDirIterator below(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (below.hasNext()) names.append(QDir(folder).relativeFilePath(below.next()));
    names.sort();
    return names;
}

QByteArray jpegOf(QSize size, QColor colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return Images::encoded(image, "jpeg");
}

// The grey in the middle of a kept picture, 0 to 255.
int middleGrey(const Pages::Kept& kept) {
    const QImage image = QImage::fromData(kept.jpeg, "JPEG");
    return qGray(image.pixel(image.width() / 2, image.height() / 2));
}

// Pages drawn with see-through colours over nothing, in assorted sizes: what
// the white under them shows.
QString writeSeeThroughPDF(const QString& path, int pages) {
    QPdfWriter pdf(path);
    pdf.setResolution(72);
    QPainter painter;
    for (int n = 0; n < pages; ++n) {
        pdf.setPageSize(QPageSize(QSizeF(300 + 40 * n, 500 - 30 * n), QPageSize::Point, {}, QPageSize::ExactMatch));
        if (n == 0)
            painter.begin(&pdf);
        else
            pdf.newPage();
        painter.setPen(Qt::NoPen);
        for (int i = 0; i < 8; ++i) {
            painter.setBrush(QColor::fromHsv((i * 40 + n * 25) % 360, 200, 180, 30 + i * 28));
            painter.drawEllipse(QPointF(30 + i * 30.5, 40 + i * 41.3), 60.2, 45.7);
        }
        painter.setPen(Qt::black);
        painter.drawText(QPointF(20, 20), QString("Page %1").arg(n + 1));
    }
    painter.end();
    return path;
}

// A renderer in the real one's place, written as a shell script: it notes its
// arguments after the PDF in a log, one run a line, then does what the test
// says ("$REAL" is the real renderer).
class RendererStandIn {
public:
    explicit RendererStandIn(const QString& body) : log(home("renderer.log")) {
        QFile::remove(log);
        const QString path = Files::write(home("renderer"), ("#!/bin/sh\nREAL='" + PageRenderer::path() +
                                                            "'\n(shift; echo \"$*\") >> '" + log + "'\n" + body + "\n")
                                                               .toUtf8());
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        real = PageRenderer::path();
        PageRenderer::setPathForTesting(path);
    }
    ~RendererStandIn() { PageRenderer::setPathForTesting(real); }
    RendererStandIn(const RendererStandIn&) = delete;
    RendererStandIn& operator=(const RendererStandIn&) = delete;

    // Each run's threads and the pages it was given.
    QStringList runs() const {
        QFile file(log);
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }

private:
    QString log, real;
};

// The error log's lines without their times.
QStringList logged() {
    QStringList notes;
    for (const QString& line : Private::read("last-error").split('\n', Qt::SkipEmptyParts)) notes << line.section(' ', 1);
    return notes;
}

// The pages as this process draws them, without a renderer.
Pages::KeptPages keptHere(const QString& pdf) {
    const QString real = PageRenderer::path();
    PageRenderer::setPathForTesting(home("no renderer"));
    const Pages::KeptPages kept = Pages::keepPDF(pdf, {});
    PageRenderer::setPathForTesting(real);
    return kept;
}

TEST(PagesFound, NumbersPicturesByTheDigitsAtTheEndOfTheirNames) {
    struct Case {
        const char* name;
        QString target;        // in the folder "exp"
        QStringList files;     // made in "exp"; a name ending in "/" is a folder
        QMap<qint64, QString> found;  // relative to "exp"
    };
    QStringList keynote;
    QMap<qint64, QString> keynoteFound;
    for (int n = 1; n <= 12; ++n) {
        keynote << QString("vn-pages-1/Deck.%1.jpeg").arg(n, 3, 10, QChar('0'));
        keynoteFound.insert(n, keynote.last());
    }
    const QList<Case> cases = {
        {"Keynote's names", "vn-pages-1", keynote, keynoteFound},
        {"the last run of digits",
         "vn-pages-1",
         {"vn-pages-1/Slide 7 copy.png", "vn-pages-1/a1b2c.JPG", "vn-pages-1/cover.jpeg",
          "vn-pages-1/99999999999999999999.png"},
         {{7, "vn-pages-1/Slide 7 copy.png"}, {2, "vn-pages-1/a1b2c.JPG"}}},
        {"the first in path order wins, at any depth and hidden ones too",
         "vn-pages-1",
         {"vn-pages-1/b/Slide 3.png", "vn-pages-1/a/Slide 3.jpg", "vn-pages-1/.Slide 4.png"},
         {{3, "vn-pages-1/a/Slide 3.jpg"}, {4, "vn-pages-1/.Slide 4.png"}}},
        {"beside the target, with names beginning with its name",
         "vn-pages-1",
         {"vn-pages-1/One 1.jpeg", "vn-pages-1 2.jpeg", "vn-pages-1-more/Slide 3.jpeg", "other 4.jpeg",
          "vn-pages-10 5.jpeg"},
         {{1, "vn-pages-1/One 1.jpeg"}, {2, "vn-pages-1 2.jpeg"}, {5, "vn-pages-10 5.jpeg"}}},
        {"a target that is itself a picture file", "shot7.png", {"shot7.png", "shot7.png-2.png"},
         {{2, "shot7.png-2.png"}}},
        {"other kinds of files, and folders",
         "vn-pages-1",
         {"vn-pages-1/notes 5.txt", "vn-pages-1/Info 6.plist", "vn-pages-1/Slide 8.jpeg/", "vn-pages-1/9"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString root = home(QString("case-%1/exp/").arg(&c - cases.data()));
        for (const QString& file : c.files) {
            if (file.endsWith('/'))
                QDir().mkpath(root + file);
            else
                Files::write(root + file, "x");
        }
        QMap<qint64, QString> expected;
        for (auto entry = c.found.cbegin(); entry != c.found.cend(); ++entry) expected.insert(entry.key(), root + entry.value());
        EXPECT_EQ(Pages::found(root + c.target), expected);
    }
}

TEST(PagesKeep, MakesJPEGsOfAtMost1280NamedByTheirBytesAndWritesEachOnce) {
    QImage clear(2560, 1440, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    const QMap<qint64, QString> found = {
        {1, Files::write(home("exp/wide 1.png"), Images::encoded(clear, "png"))},
        {2, Files::write(home("exp/small 2.jpeg"), jpegOf({640, 480}, Qt::darkRed))},
        {3, Files::write(home("exp/broken 3.jpeg"), "no picture")},
    };
    const Pages::KeptPages kept = Pages::keep(found);
    ASSERT_EQ(kept.keys(), (QList<qint64>{1, 2}));

    const QImage wide = QImage::fromData(kept[1].jpeg, "JPEG");
    EXPECT_EQ(wide.size(), QSize(1280, 720));
    EXPECT_EQ(wide.pixel(640, 360), qRgb(255, 255, 255));  // transparent comes out white
    EXPECT_EQ(QImage::fromData(kept[2].jpeg, "JPEG").size(), QSize(640, 480));
    for (const Pages::Kept& page : kept) {
        EXPECT_EQ(page.path, Pages::folder() + "/" + Pictures::sha1(page.jpeg) + ".jpg");
        QFile file(page.path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), page.jpeg);
    }

    // The same pictures again: the files are left as they are.
    const QDateTime long_ago = QDateTime::currentDateTimeUtc().addDays(-3);
    for (const Pages::Kept& page : kept) Files::touch(page.path, long_ago);
    EXPECT_EQ(Pages::keep(found), kept);
    for (const Pages::Kept& page : kept)
        EXPECT_EQ(QFileInfo(page.path).lastModified().toSecsSinceEpoch(), long_ago.toSecsSinceEpoch());
    EXPECT_EQ(QDir(Pages::folder()).entryList(QDir::Files).size(), 2);
}

// A kept file that was cut short (a full disk) would stand for its picture for
// good, since a file of that name is never written again.
TEST(PagesKeep, AFileIsWrittenWholeOrNotAtAll) {
    QImage noise(800, 600, QImage::Format_RGB32);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x) noise.setPixel(x, y, QRandomGenerator::global()->generate());
    const QMap<qint64, QString> found = {{1, Files::write(home("exp/noise 1.png"), Images::encoded(noise, "png"))}};
    Private::makeFolder(Pages::folder());

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const Pages::KeptPages cut = Pages::keep(found);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    ASSERT_EQ(cut.size(), 1);
    ASSERT_GT(cut[1].jpeg.size(), 4096);
    EXPECT_EQ(entriesBelow(Pages::folder()), QStringList());

    const Pages::KeptPages whole = Pages::keep(found);
    QFile file(whole[1].path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), whole[1].jpeg);
}

TEST(PagesKeepPDF, NumbersPagesAgainstTheVisibleSlidesOnlyWhenThePDFLeftTheHiddenOnesOut) {
    QList<bool> twelve(12, false);
    twelve[2] = twelve[6] = true;  // slides 3 and 7
    struct Case {
        const char* name;
        int pages;
        QList<bool> hidden;
        QList<qint64> slides;  // of pages 1, 2, …
    };
    const QList<Case> cases = {
        {"the visible slides", 10, twelve, {1, 2, 4, 5, 6, 8, 9, 10, 11, 12}},
        {"every slide", 12, twelve, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {"neither count", 11, twelve, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {"nothing hidden", 3, QList<bool>(3, false), {1, 2, 3}},
        {"no flags", 2, {}, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QList<QpdfFiles::Page> pages;
        for (int p = 0; p < c.pages; ++p) pages.append({160, 90, p / 16.0});
        const QString pdf = QpdfFiles::write(home(QString("%1.pdf").arg(c.name)), pages);

        const Pages::KeptPages kept = Pages::keepPDF(pdf, c.hidden);
        ASSERT_EQ(kept.keys(), c.slides);
        for (int p = 0; p < c.pages; ++p) EXPECT_NEAR(middleGrey(kept[c.slides[p]]), p * 255 / 16.0, 3) << "page " << p + 1;
    }
}

TEST(PagesKeepPDF, ScalesEveryPageToALongerSideOf1280OnWhite) {
    const QString pdf = QpdfFiles::write(home("sizes.pdf"), {
                                                        {960, 540},
                                                        {612, 792, 0.5},
                                                        {100, 50, 0.5, "[500 500 600 600]"},  // outside the page
                                                        {100, 50},
                                                        {100, 60, 0.5, "[0 0 50 60]"},
                                                    });
    const Pages::KeptPages kept = Pages::keepPDF(pdf, {});
    ASSERT_EQ(kept.keys(), (QList<qint64>{1, 2, 4, 5}));
    const QList<QPair<qint64, QSize>> sizes = {{1, {1280, 720}}, {2, {989, 1280}}, {4, {1280, 640}}, {5, {1067, 1280}}};
    for (const auto& [slide, size] : sizes) {
        const QImage image = QImage::fromData(kept[slide].jpeg, "JPEG");
        EXPECT_EQ(image.size(), size) << "slide " << slide;
        EXPECT_EQ(kept[slide].path, Pages::folder() + "/" + Pictures::sha1(kept[slide].jpeg) + ".jpg");
        EXPECT_TRUE(QFileInfo::exists(kept[slide].path));
    }
    EXPECT_GE(middleGrey(kept[1]), 253);  // an empty page is white, not black
    EXPECT_NEAR(middleGrey(kept[2]), 128, 3);
}

TEST(PagesKeepPDF, WhatIsNoPDFGivesNothing) {
    EXPECT_TRUE(Pages::keepPDF(home("missing.pdf"), {false}).isEmpty());
    EXPECT_TRUE(Pages::keepPDF(Files::write(home("not.pdf"), "%PDF-1.4 but nothing else"), {false}).isEmpty());
}

TEST(PagesExport, RunsTheScriptWithTheTargetAndTheTitle) {
    const QString args = home("args");
    FakeRunner runner("cat > '" + home("script") + "'; printf '%s\\n' \"$@\" > '" + args + "'");
    EXPECT_EQ(Pages::exportDeck("the export", "/x/vn-pages-A.pdf", "Deck “one”.pptx"), std::nullopt);
    QFile given(args);
    ASSERT_TRUE(given.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(given.readAll()), "-\n/x/vn-pages-A.pdf\nDeck “one”.pptx\n");
    QFile script(home("script"));
    ASSERT_TRUE(script.open(QIODevice::ReadOnly));
    EXPECT_EQ(script.readAll(), "the export");
}

TEST(PagesExport, AFailureIsOneLineOfText) {
    struct Case {
        const char* name;
        QString runner;
        QString failure;
    };
    const QList<Case> cases = {
        {"the script's own error", "cat >/dev/null; printf 'execution error: no. (-1728)\\n' >&2; exit 1",
         "execution error: no. (-1728)"},
        {"an application's time-out well within the limit",
         "cat >/dev/null; printf 'execution error: AppleEvent timed out. (-1712)\\n' >&2; exit 1",
         "execution error: AppleEvent timed out. (-1712)"},
        {"a runner that fails without a word", "cat >/dev/null; printf ' \\n' >&2; exit 1", ""},
        {"a runner killed well within the limit", "cat >/dev/null; kill -KILL $$", ""},
        {"a runner ended by a signal, with words", "cat >/dev/null; printf 'gone\\n' >&2; kill -TERM $$", "gone"},
        {"a runner that never ends", "cat >/dev/null; exec sleep 30", "making the slide pictures took over three minutes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeRunner runner(c.runner);
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(Pages::exportDeck("x", home("vn-pages-B"), "T", 1.0), c.failure);
        EXPECT_LT(clock.elapsed(), 5000);
    }

    Runner::setOsascriptForTesting(home("no-such-runner"));
    std::optional<QString> failed = Pages::exportDeck("x", home("vn-pages-C"), "T");
    Runner::setOsascriptForTesting({});
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->startsWith("osascript would not start: ")) << failed->toStdString();
}

TEST(PagesTidy, RemovesTheTargetAndWhatBeginsWithItsNameOnly) {
    const QString folder = home("exp/");
    for (const QString name : {"vn-pages-X/Talk.001.jpeg", "vn-pages-X/deep/er/file", "vn-pages-X.plist",
                               "vn-pages-X 2.jpeg", "vn-pages-X-more/a.jpeg", "vn-pages-Y.jpeg", "keep.jpg",
                               "vn-pages-Z.pdf", "vn-pages-Z.pdf.part"})
        Files::write(folder + name, "x");
    Pages::tidy(folder + "vn-pages-X");
    Pages::tidy(folder + "vn-pages-Z.pdf");
    EXPECT_EQ(entriesBelow(folder), (QStringList{"keep.jpg", "vn-pages-Y.jpeg"}));
}

TEST(PagesStage, AKeynoteExportGivesAKeptPicturePerSlide) {
    StageSetup stage;
    StageDocument talk{"Talk.key", home("decks/Talk.key"), {{"One"}, {"Two", "", {}, "", true}, {"Three"}}};
    stage.run("keynote").open("keynote", talk);
    const QString target = Pages::folder() + "/vn-pages-K";
    Private::makeFolder(Pages::folder());

    ASSERT_EQ(Pages::exportDeck(KeynoteScripts::exportSlides(), target, "Talk.key"), std::nullopt);
    const QMap<qint64, QString> found = Pages::found(target);
    ASSERT_EQ(found.keys(), (QList<qint64>{1, 2, 3}));  // the skipped slide too
    const Pages::KeptPages kept = Pages::keep(found);
    ASSERT_EQ(kept.keys(), (QList<qint64>{1, 2, 3}));
    Pages::tidy(target);

    QStringList names;
    for (const Pages::Kept& page : kept) {
        EXPECT_EQ(QImage::fromData(page.jpeg, "JPEG").size(), QSize(800, 450));  // not enlarged
        names << QFileInfo(page.path).fileName();
    }
    names.sort();
    EXPECT_EQ(entriesBelow(Pages::folder()), names);

    EXPECT_EQ(Pages::exportDeck(KeynoteScripts::exportSlides(), target, "Other.key"),
              "execution error: Keynote got an error: Can't get document \"Other.key\". (-1728)");
}

// The renderer draws several pages at once, one process for the whole PDF,
// and gives the very pictures this process would.
TEST(PagesKeepPDF, TheRendererGivesThePicturesThisProcessWould) {
    const QString pdf = writeSeeThroughPDF(home("see-through.pdf"), 9);
    const Pages::KeptPages here = keptHere(pdf);
    ASSERT_EQ(here.keys(), (QList<qint64>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    QDir(Pages::folder()).removeRecursively();

    RendererStandIn renderer("exec \"$REAL\" \"$@\"");
    const Pages::KeptPages drawn = Pages::keepPDF(pdf, {});
    ASSERT_EQ(renderer.runs().size(), 1);
    if (QThread::idealThreadCount() > 1) {
        EXPECT_GT(renderer.runs()[0].section(' ', 0, 0).toInt(), 1) << "several pages at once";
    }
    EXPECT_EQ(drawn, here);
    for (const Pages::Kept& page : drawn) {
        QFile file(page.path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), page.jpeg);
    }
    EXPECT_EQ(QImage::fromData(drawn[1].jpeg, "JPEG").size(), QSize(768, 1280));
    EXPECT_GE(qGray(QImage::fromData(drawn[1].jpeg, "JPEG").pixel(760, 1270)), 253);  // white where nothing is
    EXPECT_EQ(logged(), QStringList());
}

// A renderer that goes wrong loses no page: what it did not deliver is drawn
// again, on one thread.
TEST(PagesKeepPDF, PagesARendererDidNotDeliverAreDrawnAgain) {
    const QString pdf = writeSeeThroughPDF(home("see-through.pdf"), 12);
    const Pages::KeptPages here = keptHere(pdf);
    ASSERT_EQ(here.size(), 12);
    struct Case {
        const char* name;
        QString first;  // what the first renderer does
    };
    const QList<Case> cases = {
        {"crashes", "kill -SEGV $$"},
        {"fails without a word", "exit 1"},
        {"answers nonsense", "echo nonsense; exit 0"},
        {"tells a page the PDF does not have", "printf '12\\n12 3\\nabc'; exit 0"},
        {"tells a page longer than it is", "printf '12\\n1 999\\nabc'; exit 0"},
        {"is cut short", "\"$REAL\" \"$@\" | head -c 3000; exit 0"},
        {"dies after some pages", "\"$REAL\" \"$@\" | head -c 250000; kill -KILL $$"},
        {"draws nothing and ends", "printf '12\\n'; exit 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(Pages::folder()).removeRecursively();
        RendererStandIn renderer("if [ ! -e '" + home("first") + "' ]; then touch '" + home("first") + "'; " + c.first +
                                 "; fi\nexec \"$REAL\" \"$@\"");
        EXPECT_EQ(Pages::keepPDF(pdf, {}), here);
        ASSERT_GE(renderer.runs().size(), 2);
        EXPECT_TRUE(renderer.runs()[1].startsWith("1")) << "drawn again on one thread";
        EXPECT_EQ(logged(), QStringList());
        QFile::remove(home("first"));
    }
}

// A page that a renderer cannot draw even alone is passed over and noted; the
// pages after it are still drawn.
TEST(PagesKeepPDF, APageThatCannotBeDrawnEvenAloneIsNoted) {
    const QString pdf = writeSeeThroughPDF(home("see-through.pdf"), 8);
    const Pages::KeptPages here = keptHere(pdf);
    // Every renderer dies at the fifth page (counted from 0: 4).
    RendererStandIn renderer("pdf=$1 threads=$2 memory=$3\nshift 3\n[ $# = 0 ] && set -- 0 1 2 3 4 5 6 7\nbefore=\n"
                             "for p; do [ \"$p\" = 4 ] && break; before=\"$before $p\"; done\n"
                             "[ -z \"$before\" ] && kill -SEGV $$\nexec \"$REAL\" \"$pdf\" \"$threads\" \"$memory\" $before");
    Pages::KeptPages expected = here;
    expected.remove(5);
    EXPECT_EQ(Pages::keepPDF(pdf, {}), expected);
    EXPECT_EQ(logged(), QStringList{"making the slide pictures: no picture of slide 5"});

    // Numbered as the deck's slides when the PDF left the hidden ones out.
    QList<bool> hidden(9, false);
    hidden[1] = true;
    Pages::keepPDF(pdf, hidden);
    EXPECT_EQ(logged().last(), "making the slide pictures: no picture of slide 6");
}

// A renderer that never draws: every page is tried alone and noted, on one line.
TEST(PagesKeepPDF, PagesThatCannotBeDrawnAreNotedOnOneLine) {
    const QString pdf = writeSeeThroughPDF(home("see-through.pdf"), 12);
    RendererStandIn renderer("printf '12\\n'; kill -SEGV $$");
    EXPECT_TRUE(Pages::keepPDF(pdf, {}).isEmpty());
    EXPECT_EQ(renderer.runs().size(), 13);  // all pages at first, then each alone
    EXPECT_EQ(logged(),
              QStringList{"making the slide pictures: no picture of slides 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 and 2 more"});
}

// A JPEG 2000 codestream of about a hundred bytes claiming a 16384 by 16384
// picture of three components in 4 by 4 code-blocks: gigabytes to set up
// before its decoder finds that no data follows.
QByteArray codestreamClaimingGigabytes() {
    QByteArray j2k;
    const auto u8 = [&](int value) { j2k += char(value); };
    const auto u16 = [&](int value) { u8(value >> 8), u8(value & 0xff); };
    const auto u32 = [&](quint32 value) { u16(int(value >> 16)), u16(int(value & 0xffff)); };
    u16(0xff4f);                                       // start of codestream
    u16(0xff51), u16(47), u16(0);                      // image and tiles:
    u32(16384), u32(16384), u32(0), u32(0);            // the grid
    u32(16384), u32(16384), u32(0), u32(0);            // one tile as large
    u16(3);                                            // three 8-bit components
    for (int c = 0; c < 3; ++c) u8(7), u8(1), u8(1);
    u16(0xff52), u16(12), u8(0), u8(0), u16(1), u8(0);  // coding style: one layer,
    u8(5), u8(0), u8(0), u8(0), u8(1);                 // five levels, 4 by 4 blocks
    u16(0xff5c), u16(19), u8(0x40);                    // no quantization
    for (int band = 0; band < 16; ++band) u8(0x48);
    u16(0xff90), u16(10), u16(0), u32(0), u8(0), u8(1);  // the tile, to the end
    u16(0xff93), u32(0);                               // its data: empty packets
    u16(0xffd9);                                       // end of codestream
    return j2k;
}

// Every page shows the same picture.
QString pagesSharing(const QString& name, int pages, const QByteArray& image, const QByteArray& data) {
    PdfBuilder pdf;
    const int picture = pdf.image(image, data);
    const int drawing = pdf.stream({}, "q 200 0 0 150 0 25 cm /Im1 Do Q");
    for (int p = 0; p < pages; ++p) pdf.page({{"Im1", picture}}, "/Contents " + QByteArray::number(drawing) + " 0 R");
    return pdf.save(name);
}

// Making page pictures, with everything it runs, stays within 300 MiB: each
// case runs in a process of its own, which tells its peak and the largest
// renderer's. Under AddressSanitizer what a process holds is the sanitizer's as
// much as its own: there only what is made is looked at. Nor can a renderer
// there have a data limit, which ends it at its first large allocation: it
// fills its resident limit first, page after page, which takes minutes, so
// the picture that claims gigabytes is left to the other builds.
TEST(PagesBounds, MakingPagePicturesStaysWithin300MiB) {
    QImage photo(2000, 1500, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x) photo.setPixel(x, y, qRgb(x * 7 % 256, y * 5 % 256, (x ^ y) % 256));
    struct Case {
        const char* what;
        QString pdf;
        qint64 pages;
        std::optional<qint64> pictures;  // any: the pages not kept are noted as failed
    };
    QList<Case> cases = {
        {"4 pages sharing an 8192 by 8192 deflated image",
         pagesSharing("deflated.pdf", 4,
                      "/Width 8192 /Height 8192 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode",
                      Pdfs::deflatedZeros(qint64(8192) * 8192 * 3 + 258)),
         4, 4},
        {"24 pages of a 2000 by 1500 photograph",
         pagesSharing("photos.pdf", 24,
                      "/Width 2000 /Height 1500 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode",
                      Images::encoded(photo, "jpeg", 90)),
         24, 24},
    };
    if (!addressSanitized) {
        cases.prepend({"8 pages sharing a JPEG 2000 picture that claims gigabytes",
                       pagesSharing("claims.pdf", 8, "/Width 16384 /Height 16384 /Filter /JPXDecode",
                                    codestreamClaimingGigabytes()),
                       8, std::nullopt});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QProcess probe;
        probe.start(QStringLiteral(ORVANE_PEAK), {"pages", c.pdf});
        ASSERT_TRUE(probe.waitForFinished(110'000));
        ASSERT_EQ(probe.exitCode(), 0);
        const QList<QByteArray> words = probe.readAllStandardOutput().simplified().split(' ');
        ASSERT_EQ(words.size(), 10) << words.join(' ').toStdString();
        const qint64 peak = words[1].toLongLong(), before = words[3].toLongLong(), pictures = words[5].toLongLong(),
                     failed = words[7].toLongLong(), renderer = words[9].toLongLong();
        if (c.pictures) {
            EXPECT_EQ(pictures, *c.pictures);
        }
        EXPECT_EQ(pictures + failed, c.pages);
        EXPECT_GT(renderer, 0);
        const qint64 used = peak - before + renderer;
        if (!addressSanitized) {
            EXPECT_LT(used, qint64(300) << 10);
        }
        std::cout << c.what << ": " << pictures << " pictures, " << failed << " failed; renderer peak "
                  << renderer / 1024 << " MiB, the program's growth " << (peak - before) / 1024 << " MiB\n";
    }
}

// The program killed while the renderer draws: the renderer ends with it.
TEST(PageRenderer, TheRendererEndsWithTheProgram) {
    EXPECT_TRUE(Terminal::nothingLeftBehindBy("PageRenderer.DISABLED_LeftBehind"));
}

// Runs only inside TheRendererEndsWithTheProgram: makes page pictures with a
// renderer that takes its time, and ends at once, as a killed program does.
TEST(PageRenderer, DISABLED_LeftBehind) {
    const QString pidFile = Terminal::leftBehindFile();
    ASSERT_FALSE(pidFile.isEmpty()) << "runs only inside PageRenderer.TheRendererEndsWithTheProgram";
    const QString pdf = writeSeeThroughPDF(home("see-through.pdf"), 2);
    RendererStandIn renderer("echo $$ > '" + pidFile + "'; exec sleep 60");
    std::thread([pdf] { Pages::keepPDF(pdf, {}); }).detach();
    Terminal::endLeavingItBehind();
}

TEST(PageRenderer, ARendererPastItsTimeIsStopped) {
    const QString pdf = writeSeeThroughPDF(home("see-through.pdf"), 8);
    RendererStandIn renderer("exec sleep 120");
    QElapsedTimer clock;
    clock.start();
    const PageRenderer::Rendered rendered = PageRenderer::render(pdf, home("kept"), std::chrono::milliseconds(200));
    EXPECT_TRUE(rendered.kept.empty());
    EXPECT_LT(clock.elapsed(), 60'000);  // not the two minutes the renderer would sleep
}

}  // namespace
