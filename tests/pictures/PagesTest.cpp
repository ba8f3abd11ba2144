#include "pictures/PageRenderer.h"
#include "pictures/Pages.h"
#include "pictures/Pictures.h"
#include "platform/ChildProcess.h"
#include "presenters/KeynoteScripts.h"
#include "service/Private.h"
#include "support/Decks.h"
#include "support/Drawings.h"
#include "support/FakeRunner.h"
#include "support/Files.h"
#include "support/Images.h"
#include "support/Pdfs.h"
#include "support/Printers.h"
#include "support/QpdfFiles.h"
#include "support/Slowdown.h"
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
#include <functional>
#include <map>
#include <iostream>
#include <sched.h>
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

// The pages as the program draws them in the renderer's role, where the
// renderer is missing beside it.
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
        {"a runner that never ends", "cat >/dev/null; exec sleep 300",
         "making the slide pictures took over three minutes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeRunner runner(c.runner);
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(Pages::exportDeck("x", home("vn-pages-B"), "T", 1.0 * slowdown), c.failure);
        EXPECT_LT(clock.elapsed(), 5000 * slowdown);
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
// and gives the very pictures the program in its role would.
TEST(PagesKeepPDF, TheRendererGivesThePicturesTheProgramInItsRoleWould) {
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

// Where the renderer is missing, the program draws the pages in its role, in
// a process of its own; with neither, every page is noted and none is drawn:
// the program's own process never draws a page.
TEST(PageRenderer, WithoutTheRendererTheProgramDrawsInItsRole) {
    const QString pdf = writeSeeThroughPDF(home("see-through.pdf"), 6);
    const PageRenderer::Rendered drawn = PageRenderer::render(pdf, home("drawn"));
    ASSERT_EQ(drawn.kept.size(), 6u);
    const QString missing = home("not there");
    struct Case {
        const char* what;
        QString program;  // serving where the renderer is missing
        size_t kept;
    };
    const QList<Case> cases = {
        {"the program in the renderer's role", ORVANE_PROGRAM, 6},
        {"no renderer and no program to start", missing, 0},
    };
    PageRenderer::setPathForTesting(missing);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChildProcess::setProgramForTesting(c.program);
        const PageRenderer::Rendered rendered = PageRenderer::render(pdf, home("kept"));
        EXPECT_EQ(rendered.pages, 6);
        EXPECT_EQ(rendered.kept.size(), c.kept);
        EXPECT_EQ(rendered.failed.size(), 6 - c.kept);
        for (const auto& [page, picture] : rendered.kept) EXPECT_EQ(picture.jpeg, drawn.kept.at(page).jpeg);
    }
    PageRenderer::setPathForTesting(ORVANE_PAGE_RENDERER);
    ChildProcess::setProgramForTesting(ORVANE_PROGRAM);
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

// The renderer is believed only as far as the PDF's own pages go: one that
// counts more (a page tree whose /Count is too high) keeps every page the PDF
// holds, and the pages past them are noted as left out.
TEST(PagesKeepPDF, ARendererCountingMorePagesThanThePDFHoldsKeepsThoseItHolds) {
    struct Case {
        const char* count;  // as the renderer tells it
        int pages;          // of the PDF
    };
    const QList<Case> cases = {{"2147483647", 12}, {"100000", 11}, {"4", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        Private::write("last-error", {});
        const QString pdf = writeSeeThroughPDF(home("see-through.pdf"), c.pages);
        const Pages::KeptPages here = keptHere(pdf);
        ASSERT_EQ(here.size(), c.pages);
        // The real renderer's pages, after the count told.
        RendererStandIn renderer(QString("\"$REAL\" \"$@\" | { read count; printf '%1\\n'; exec cat; }").arg(c.count));
        EXPECT_EQ(Pages::keepPDF(pdf, {}), here);
        EXPECT_EQ(renderer.runs().size(), 1);
        EXPECT_EQ(logged(), QStringList{QString("making the slide pictures: the PDF tells of %1 pages but holds %2")
                                            .arg(c.count)
                                            .arg(c.pages)});
    }
}

// A photograph's stand-in: a gradient across it, a blue patch on it.
QImage gradientPhoto(QSize size, QRect patch) {
    QImage photo(size, QImage::Format_RGB32);
    QPainter painter(&photo);
    painter.fillRect(photo.rect(), QLinearGradient(0, 0, size.width(), size.height()));
    painter.fillRect(patch, QColor(30, 120, 200));
    painter.end();
    return photo;
}

// Pages of a photograph, the second of which holds a JPEG 2000 picture that
// will not decode.
QString withAPictureThatWillNotDecode(const QString& name) {
    PdfBuilder pdf;
    pdf.mediaBox = "0 0 960 640";
    const int photo = pdf.jpeg(gradientPhoto({1200, 800}, {200, 150, 500, 400}));
    const int damaged = pdf.image("/Width 1200 /Height 800 /Filter /JPXDecode", QByteArray(4000, 'x'));
    const int drawing = pdf.stream({}, "q 960 0 0 640 0 0 cm /Im1 Do Q");
    for (int picture : {photo, damaged, photo})
        pdf.page({{"Im1", picture}}, "/Contents " + QByteArray::number(drawing) + " 0 R");
    return pdf.save(name);
}

// A page refused memory while it is drawn is drawn again alone; one refused
// even so is noted as not drawn, and never kept as if whole.
TEST(PagesKeepPDF, APageThatGoesWrongIsDrawnAgainAloneOrNoted) {
    struct Case {
        const char* name;
        QString pdf;
        QString renderer;             // runs as the real one would, within this
        QList<qint64> kept;           // slides kept, each as the standard tool draws it
        QStringList logged;
    };
    const QString photos = Files::write(home("photos.pdf"), Decks::progressiveJpegPages(4, {6000, 4000}));
    QList<Case> cases;
    // Under AddressSanitizer no data limit lets a renderer start.
    if (!addressSanitized) {
        // Its plan is told of gigabytes to draw in, so that pages drawn
        // together are refused what they need; alone, each is drawn.
        cases.append({"memory refused to pages drawn together", photos,
                      "pdf=$1 threads=$2\nshift 3\nulimit -d 200000\nexec \"$REAL\" \"$pdf\" \"$threads\" 4096 \"$@\"",
                      {1, 2, 3, 4}, {}});
        cases.append({"memory refused even alone", photos,
                      "pdf=$1 threads=$2\nshift 3\nulimit -d 120000\nexec \"$REAL\" \"$pdf\" \"$threads\" 4096 \"$@\"",
                      {}, {"making the slide pictures: no picture of slides 1, 2, 3, 4"}});
    }
    if (cases.isEmpty()) GTEST_SKIP() << "no renderer starts under a data limit here";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Private::write("last-error", {});
        const QList<QImage> standard = Drawings::standard(c.pdf, 1, 4);
        RendererStandIn renderer(c.renderer);
        const Pages::KeptPages kept = Pages::keepPDF(c.pdf, {});
        EXPECT_EQ(kept.keys(), c.kept);
        for (qint64 slide : kept.keys())
            EXPECT_LT(Drawings::difference(QImage::fromData(kept[slide].jpeg, "JPEG"), standard.value(slide - 1)), 2.0)
                << "slide " << slide;
        EXPECT_EQ(logged(), c.logged);
    }
}

// Shapes and a line of text in a standard font: what a slide holds.
QByteArray slideDrawing(int page) {
    return "0.2 0.4 0.8 rg 20 20 160 100 re f 0.9 0.3 0.1 rg 60 " + QByteArray::number(120 + 10 * page) + " m 140 " +
           QByteArray::number(120 + 10 * page) + " l 100 190 l f BT /F1 18 Tf 0 g 30 150 Td (Slide " +
           QByteArray::number(page + 1) + ") Tj ET\n";
}

constexpr char withHelvetica[] = "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> ";

// Pages of slideDrawing(), `more` added to each page's content and `entries`
// to its dictionary.
PdfBuilder slideDeck(int pages, const std::function<QByteArray(int)>& more = {},
                     const std::function<QByteArray(int)>& entries = {}) {
    PdfBuilder pdf;
    for (int p = 0; p < pages; ++p) {
        const int content = pdf.stream({}, slideDrawing(p) + (more ? more(p) : QByteArray()));
        pdf.page({}, withHelvetica + QByteArray("/Contents ") + QByteArray::number(content) + " 0 R " +
                         (entries ? entries(p) : QByteArray()));
    }
    return pdf;
}

QString slidePages(const QString& name, int pages, const std::function<QByteArray(int)>& more = {},
                   const std::function<QByteArray(int)>& entries = {}) {
    return slideDeck(pages, more, entries).save(name);
}

// A JBIG2 picture as a PDF holds it: the segment of a page `page` pixels across
// and down, and a 32 by 32 region coded in MMR, black from 8 to 24 each way;
// with `endOfPage`, the segment encoders end a page with, a type poppler does
// not know.
QByteArray jbig2(QSize page, bool endOfPage = false) {
    const auto u32 = [](quint32 value) {
        const char bytes[] = {char(value >> 24), char(value >> 16 & 0xff), char(value >> 8 & 0xff), char(value & 0xff)};
        return QByteArray(bytes, 4);
    };
    // Rows of two-dimensional codes: each as the row above (V0, "1") but the
    // square's first (horizontal: 8 white, 16 black) and the one after it (pass).
    QByteArray bits;
    for (int row = 0; row < 32; ++row)
        bits += row < 8 || row > 24 ? "1" : row == 8 ? "001" "10011" "0000010111" "1" : row < 24 ? "111" : "0001" "1";
    bits += "000000000001000000000001";
    QByteArray coded((bits.size() + 7) / 8, 0);
    for (qsizetype i = 0; i < bits.size(); ++i)
        if (bits[i] == '1') coded[i / 8] = char(coded[i / 8] | 0x80 >> (i % 8));
    QByteArray bytes;
    const auto segment = [&](quint32 number, char type, const QByteArray& data) {
        bytes += u32(number) + type + char(0) + char(1) + u32(quint32(data.size())) + data;
    };
    segment(0, 48, u32(quint32(page.width())) + u32(quint32(page.height())) + u32(0) + u32(0) + QByteArray(3, 0));
    segment(1, 38, u32(32) + u32(32) + u32(0) + u32(0) + char(0) + char(1) + coded);
    if (endOfPage) segment(2, 49, {});
    return bytes;
}

// Three pages of slideDrawing() with a JBIG2 picture over each.
QString jbig2Pages(const QString& name, bool endOfPage) {
    PdfBuilder pdf;
    const int picture = pdf.image("/Width 32 /Height 32 /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /JBIG2Decode",
                                  jbig2({32, 32}, endOfPage));
    for (int p = 0; p < 3; ++p) {
        const int content = pdf.stream({}, slideDrawing(p) + "q 120 0 0 120 40 40 cm /Im1 Do Q\n");
        pdf.page({}, withHelvetica + QByteArray("/XObject << /Im1 ") + QByteArray::number(picture) + " 0 R >> /Contents " +
                         QByteArray::number(content) + " 0 R");
    }
    return pdf.save(name);
}

// What poppler tells of a page's content is no loss: every page the standard
// tool draws is kept as it draws it, with the renderer and without, whatever
// poppler says of it. A page tree counting more pages than it holds keeps
// those it holds.
TEST(PagesKeepPDF, EveryPageTheStandardToolDrawsIsKeptWhateverPopplerSaysOfIt) {
    struct Case {
        const char* name;
        QString pdf;
        int pages;  // as the standard tool draws them
        QStringList logged;
    };
    const auto onPage = [](int page, const QByteArray& what) {
        return [page, what](int p) { return p == page ? what : QByteArray(); };
    };
    QByteArray counted = slideDeck(3).bytes();
    counted.replace("/Count 3 ", "/Count 5 ");  // as long: the offsets stay
    const QList<Case> cases = {
        {"content ending in an unknown operator",
         slidePages("unknown operator.pdf", 2, [](int) { return QByteArray("1 2 zz\n"); }), 2, {}},
        {"a picture its resources lack", slidePages("no logo.pdf", 2, onPage(1, "q 50 0 0 50 10 10 cm /Logo Do Q\n")), 2, {}},
        {"a font its resources lack",
         slidePages("no font.pdf", 2, onPage(1, "BT /F9 12 Tf 20 60 Td (Missing font) Tj ET\n")), 2, {}},
        {"an unknown operator, and a link whose /Rect holds three numbers",
         slidePages("five.pdf", 5, onPage(1, "1 2 zz\n"),
                    onPage(3, "/Annots [<< /Type /Annot /Subtype /Link /Rect [10 10 100] /Border [0 0 2] "
                              "/A << /S /URI /URI (https://example.com/) >> >>]")),
         5, {}},
        {"a page tree counting 5 pages over 3", Files::write(home("five over three.pdf"), counted), 3,
         {"making the slide pictures: the PDF tells of 5 pages but holds 3"}},
        {"JBIG2 pictures ending in a segment poppler does not know", jbig2Pages("jbig2 end of page.pdf", true), 3, {}},
        {"a JPEG 2000 picture that will not decode", withAPictureThatWillNotDecode("damaged.pdf"), 3, {}},
        {"control: clean pages", slidePages("clean.pdf", 5), 5, {}},
        {"control: pages turned a quarter", slidePages("turned.pdf", 3, {}, [](int) { return QByteArray("/Rotate 90"); }),
         3, {}},
        {"control: JBIG2 pictures", jbig2Pages("jbig2.pdf", false), 3, {}},
    };
    for (const Case& c : cases) {
        const QList<QImage> standard = Drawings::standard(c.pdf, 1, c.pages);
        ASSERT_EQ(standard.size(), c.pages) << c.name;
        for (const bool here : {false, true}) {
            SCOPED_TRACE(QString("%1, %2").arg(c.name, here ? "without a renderer" : "with the renderer").toStdString());
            Private::write("last-error", {});
            Private::resetForTesting();  // the same note again is noted again
            const Pages::KeptPages kept = here ? keptHere(c.pdf) : Pages::keepPDF(c.pdf, {});
            QList<qint64> slides;
            for (int p = 1; p <= c.pages; ++p) slides << p;
            ASSERT_EQ(kept.keys(), slides);
            for (qint64 slide : slides)
                EXPECT_LT(Drawings::difference(QImage::fromData(kept[slide].jpeg, "JPEG"), standard[slide - 1]), 6.0)
                    << "slide " << slide;
            EXPECT_EQ(logged(), c.logged);
        }
    }
}

// The pictures show the page as the presenter shows it: what reviewers and
// forms put over a page is left out, as the room never sees it.
TEST(PagesKeepPDF, AnnotationsAreLeftOutAsThePresenterLeavesThemOut) {
    struct Case {
        const char* name;
        // Adds what goes over the page; gives its /Annots entry and the catalog's entries.
        std::function<QPair<QByteArray, QByteArray>(PdfBuilder&)> over;
    };
    const auto one = [](const QByteArray& annotation) {
        return [annotation](PdfBuilder& pdf) {
            return QPair<QByteArray, QByteArray>{"/Annots [" + QByteArray::number(pdf.add(annotation)) + " 0 R]", {}};
        };
    };
    const QList<Case> cases = {
        {"a reviewer's square", one("<< /Type /Annot /Subtype /Square /Rect [40 40 160 120] /F 4 /C [1 0 0] "
                                    "/IC [0 0 1] /BS << /W 4 >> >>")},
        {"a comment box", one("<< /Type /Annot /Subtype /FreeText /Rect [30 130 190 180] /F 4 "
                              "/Contents (Please check this figure) /DA (0 0 1 rg /Helv 14 Tf) >>")},
        {"a sticky note", one("<< /Type /Annot /Subtype /Text /Rect [170 20 190 40] /F 4 /Name /Comment "
                              "/Contents (A note) /C [1 1 0] >>")},
        {"a link's border", one("<< /Type /Annot /Subtype /Link /Rect [20 20 100 60] /Border [0 0 3] /C [0 0 1] "
                                "/A << /S /URI /URI (https://example.com/) >> >>")},
        {"a filled form field",
         [](PdfBuilder& pdf) {
             const int font = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
             const int look = pdf.stream("/Type /XObject /Subtype /Form /BBox [0 0 140 30] /Resources << /Font << /F1 " +
                                             QByteArray::number(font) + " 0 R >> >>",
                                         "0.85 0.9 1 rg 0 0 140 30 re f BT /F1 14 Tf 0 0 0 rg 4 9 Td (Filled in) Tj ET");
             const int field = pdf.add("<< /Type /Annot /Subtype /Widget /Rect [40 100 180 130] /F 4 /FT /Tx "
                                       "/T (name) /V (Filled in) /DA (/Helv 14 Tf 0 g) /AP << /N " +
                                       QByteArray::number(look) + " 0 R >> >>");
             const QByteArray reference = QByteArray::number(field) + " 0 R";
             return QPair<QByteArray, QByteArray>{"/Annots [" + reference + "]",
                                                  "/AcroForm << /Fields [" + reference + "] >>"};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PdfBuilder bare, annotated;
        QByteArray annotations;
        for (PdfBuilder* pdf : {&bare, &annotated}) {
            const int drawing = pdf->stream({}, "0.6 0.6 0.6 rg 10 10 180 180 re f 0 0.5 0 rg 60 60 m 140 60 l 100 150 l f");
            if (pdf == &annotated) {
                const auto [entry, catalog] = c.over(*pdf);
                annotations = entry;
                pdf->catalogEntries = catalog;
            }
            pdf->page({}, "/Contents " + QByteArray::number(drawing) + " 0 R " + (pdf == &annotated ? annotations : ""));
        }
        const QString barePdf = bare.save("bare.pdf"), annotatedPdf = annotated.save("annotated.pdf");
        const Pages::KeptPages withOut = Pages::keepPDF(barePdf, {}), with = Pages::keepPDF(annotatedPdf, {});
        ASSERT_EQ(with.keys(), QList<qint64>{1});
        EXPECT_EQ(with[1].jpeg, withOut[1].jpeg);
        // What was left out shows where the standard tool is asked to draw it.
        const QImage drawn = QImage::fromData(with[1].jpeg, "JPEG");
        EXPECT_GT(Drawings::difference(drawn, Drawings::standard(annotatedPdf, 1, 1, true).value(0)), 0.5);
        EXPECT_LT(Drawings::difference(drawn, Drawings::standard(annotatedPdf, 1, 1).value(0)), 1.0);
    }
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

// What making page pictures in a process of its own told (orvane-peak):
// the process's peak and what it held before, the largest renderer's peak
// (KiB), the pages drawn and not, and the kept pictures by page (from 0).
struct Made {
    qint64 peak = 0, before = 0, pictures = -1, failed = -1, renderer = 0;
    std::map<int, QString> kept;
};

// A page that tells nothing for `stuck` stops its renderer; by default, the
// time a page may take.
Made madeBy(const QString& how, const QString& pdf, const QString& folder = {},
            std::chrono::milliseconds stuck = PageRenderer::pageLimit) {
    QProcess probe;
    const QStringList arguments{how, pdf, folder, QString::number(stuck.count())};
    probe.start(QStringLiteral(ORVANE_PEAK), arguments);
    EXPECT_TRUE(probe.waitForFinished(-1));
    EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
    const QList<QByteArray> lines = probe.readAllStandardOutput().split('\n');
    const QList<QByteArray> words = lines.value(0).simplified().split(' ');
    EXPECT_EQ(words.size(), 10) << lines.value(0).toStdString();
    Made made{words.value(1).toLongLong(), words.value(3).toLongLong(), words.value(5).toLongLong(),
              words.value(7).toLongLong(), words.value(9).toLongLong(), {}};
    for (const QByteArray& line : lines.mid(1)) {
        const QString told = QString::fromUtf8(line);
        if (told.startsWith("page ")) made.kept[told.section(' ', 1, 1).toInt()] = told.section(' ', 2);
    }
    return made;
}

// madeBy(), the pictures kept in a folder emptied first.
Made madeKeeping(const QString& how, const QString& pdf) {
    const QString kept = home("kept");
    QDir(kept).removeRecursively();
    QDir().mkpath(kept);
    return madeBy(how, pdf, kept);
}

// Making page pictures, with everything it runs, stays within 300 MiB where
// the pages hold nothing heavier, and the program's own process under 200 MiB
// always: each case runs in a process of its own, which tells its peak and
// the largest renderer's. Under AddressSanitizer what
// a process holds is the sanitizer's as much as its own: there only what is
// made is looked at.
TEST(PagesBounds, MakingPagePicturesStaysWithin300MiB) {
    QImage photo(2000, 1500, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x) photo.setPixel(x, y, qRgb(x * 7 % 256, y * 5 % 256, (x ^ y) % 256));
    const QString claims =
        pagesSharing("claims.pdf", 8, "/Width 16384 /Height 16384 /Filter /JPXDecode", codestreamClaimingGigabytes());
    struct Case {
        const char* what;
        QString how;  // with the renderer ("pages") or without ("pages-here")
        QString pdf;
        qint64 pages;
        qint64 pictures;
        // A renderer telling nothing for this long is stopped.
        std::chrono::milliseconds stuck = PageRenderer::pageLimit;
    };
    // Alone, each page of it is given gigabytes and fills them for minutes
    // (the standard tool too), with no page told: its renderer is stopped,
    // here soon, since no time would be enough.
    const std::chrono::milliseconds claimsStuck = std::chrono::milliseconds(2000);
    const QList<Case> cases = {
        // Its plan needs gigabytes: no page of it is drawn, and each is noted.
        {"8 pages sharing a JPEG 2000 picture that claims gigabytes", "pages", claims, 8, 0, claimsStuck},
        {"the same without a renderer", "pages-here", claims, 8, 0, claimsStuck},
        {"4 pages sharing an 8192 by 8192 deflated image", "pages",
         pagesSharing("deflated.pdf", 4,
                      "/Width 8192 /Height 8192 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode",
                      Pdfs::deflatedZeros(qint64(8192) * 8192 * 3 + 258)),
         4, 4},
        {"24 pages of a 2000 by 1500 photograph", "pages",
         pagesSharing("photos.pdf", 24,
                      "/Width 2000 /Height 1500 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode",
                      Images::encoded(photo, "jpeg", 90)),
         24, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Made made = madeBy(c.how, c.pdf, {}, c.stuck);
        EXPECT_EQ(made.pictures, c.pictures);
        EXPECT_EQ(made.pictures + made.failed, c.pages);
        EXPECT_GT(made.renderer, 0);
        if (!addressSanitized) {
            EXPECT_LT(made.peak, qint64(200) << 10);
            // Pages drawn together; a page drawn alone is given up to 2 GiB.
            EXPECT_LT(made.peak + made.renderer, c.stuck == claimsStuck ? qint64(2560) << 10 : qint64(300) << 10);
        }
        std::cout << c.what << ": " << made.pictures << " pictures, " << made.failed << " failed; program peak "
                  << made.peak / 1024 << " MiB, renderer peak " << made.renderer / 1024 << " MiB\n";
    }
}

// Four pages whose content is `drawing`, with these resources.
QString fourPagesDrawing(const QString& name, PdfBuilder& pdf, const QByteArray& resources, const QByteArray& drawing) {
    const int content = pdf.stream({}, drawing);
    for (int p = 0; p < 4; ++p)
        pdf.page({}, "/Resources << " + resources + " >> /Contents " + QByteArray::number(content) + " 0 R");
    return pdf.save(name);
}

// Whether half of what the machine has available now reaches what a page
// drawn alone may be given at most (2 GiB): only then must every page the
// standard tool draws within that come out.
bool roomForAPageAlone() {
    QFile meminfo("/proc/meminfo");
    if (!meminfo.open(QIODevice::ReadOnly)) return false;
    for (const QByteArray& line : meminfo.readAll().split('\n'))
        if (line.startsWith("MemAvailable:"))
            return (line.mid(13).trimmed().split(' ').value(0).toLongLong() << 10) / 2 >= qint64(2) << 30;
    return false;
}

// One page whose content is `drawing`, with these resources.
QString onePageDrawing(const QString& name, PdfBuilder& pdf, const QByteArray& resources, const QByteArray& drawing) {
    pdf.page({}, "/Resources << " + resources + " >> /Contents " + QByteArray::number(pdf.stream({}, drawing)) + " 0 R");
    return pdf.save(name);
}

// Pages of a few kilobytes that take poppler hundreds of megabytes, or
// gigabytes, to draw, with the renderer beside the program and without it
// (the program in the renderer's role): the program's own process stays under
// 200 MiB, and each page is drawn as the standard tool draws it or noted. A
// page that weighs more than a renderer's share is drawn alone by a renderer
// of its own, given up to 2 GiB: what the tool draws within that comes out.
TEST(PagesBounds, HeavyPagesStayOutOfTheProgramsOwnProcess) {
    const QByteArray progressive = Images::jpegClaiming(12000, 12000, true);
    const QByteArray declared = "/Width 12000 /Height 12000 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode";
    // A 12-megapixel photograph drawn as `drawing` says, as /Im1.
    const auto zoomedPhoto = [](const QString& name, const QByteArray& drawing) {
        PdfBuilder pdf;
        const int picture = pdf.jpeg(gradientPhoto({4000, 3000}, {1700, 1300, 600, 400}));
        return onePageDrawing(name, pdf, "/XObject << /Im1 " + QByteArray::number(picture) + " 0 R >>", drawing);
    };
    struct Case {
        const char* what;
        std::function<QString()> pdf;
        qint64 pictures;  // of `pages`
        qint64 pages = 4;
        // Over a renderer's share: drawn by a renderer of its own.
        bool alone = false;
    };
    const QList<Case> cases = {
        {"a shading shared by the pages with a 5000 by 5000 sampled function",
         [] {
             PdfBuilder pdf;
             const int function = pdf.stream("/FunctionType 0 /Domain [0 1 0 1] /Range [0 1 0 1 0 1] /Size [5000 5000] "
                                             "/BitsPerSample 8 /Filter /FlateDecode",
                                             Pdfs::deflatedZeros(qint64(5000) * 5000 * 3 + 258));
             const int shading = pdf.add("<< /ShadingType 1 /ColorSpace /DeviceRGB /Matrix [200 0 0 200 0 0] /Function " +
                                         QByteArray::number(function) + " 0 R >>");
             return fourPagesDrawing("shading.pdf", pdf, "/Shading << /Sh1 " + QByteArray::number(shading) + " 0 R >>",
                                     "q 0 0 200 200 re W n /Sh1 sh Q");
         },
         4},
        {"an inline progressive JPEG declaring 12000 by 12000",
         [&] {
             PdfBuilder pdf;
             return fourPagesDrawing("inline.pdf", pdf, {},
                                     "q 200 0 0 200 0 0 cm BI /W 12000 /H 12000 /CS /RGB /BPC 8 /F /DCT ID\n" +
                                         progressive + "\nEI Q");
         },
         4},
        {"the same JPEG as a picture ten forms deep",
         [&] {
             PdfBuilder pdf;
             QByteArray resources = "/XObject << /Im1 " + QByteArray::number(pdf.image(declared, progressive)) + " 0 R >>";
             QByteArray drawing = "q 200 0 0 200 0 0 cm /Im1 Do Q";
             for (int depth = 0; depth < 10; ++depth) {
                 const int form = pdf.stream("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Resources << " +
                                                 resources + " >>",
                                             drawing);
                 resources = "/XObject << /Fm1 " + QByteArray::number(form) + " 0 R >>", drawing = "/Fm1 Do";
             }
             return fourPagesDrawing("deep.pdf", pdf, resources, drawing);
         },
         4},
        {"a JBIG2 picture of /Width 16 whose page segment says 60000 by 60000",
         [] {
             PdfBuilder pdf;
             const int picture = pdf.image(
                 "/Width 16 /Height 16 /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /JBIG2Decode",
                 jbig2({60000, 60000}));
             return fourPagesDrawing("jbig2.pdf", pdf, "/XObject << /Im1 " + QByteArray::number(picture) + " 0 R >>",
                                     "q 200 0 0 200 0 0 cm /Im1 Do Q");
         },
         4},
        // Scaled whole, half a gigabyte: drawn, alone.
        {"a 1000 by 1000 photograph zoomed to 10 page widths",
         [] {
             PdfBuilder pdf;
             const int picture = pdf.jpeg(gradientPhoto({1000, 1000}, {420, 380, 200, 260}));
             return fourPagesDrawing("zoomed.pdf", pdf, "/XObject << /Im1 " + QByteArray::number(picture) + " 0 R >>",
                                     "q 2000 0 0 2000 -900 -900 cm /Im1 Do Q");
         },
         4},
        // Splash scales it whole, to a gigabyte and a half: drawn alone.
        {"a 2 by 2 picture scaled to 20 page widths",
         [] {
             PdfBuilder pdf;
             const int picture = pdf.rgb(2, 2, Qt::darkCyan);
             return onePageDrawing("scaled.pdf", pdf, "/XObject << /Im1 " + QByteArray::number(picture) + " 0 R >>",
                                   "q 4000 0 0 4000 -1900 -1900 cm /Im1 Do Q");
         },
         1, 1, true},
        {"the same picture in a tiling pattern's cell",
         [] {
             PdfBuilder pdf;
             const int picture = pdf.rgb(2, 2, Qt::darkCyan);
             const int cell = pdf.stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 200 200] /XStep 200 "
                                         "/YStep 200 /Resources << /XObject << /Im1 " +
                                             QByteArray::number(picture) + " 0 R >> >>",
                                         "q 4000 0 0 4000 -1900 -1900 cm /Im1 Do Q");
             return onePageDrawing("cell.pdf", pdf, "/Pattern << /P1 " + QByteArray::number(cell) + " 0 R >>",
                                   "/Pattern cs /P1 scn 0 0 200 200 re f");
         },
         1, 1, true},
        {"a 4000 by 3000 photograph zoomed 15 times behind a clip",
         [&] { return zoomedPhoto("zoomed 15.pdf", "q 0 0 200 200 re W n 3000 0 0 2250 -1400 -1025 cm /Im1 Do Q"); },
         1, 1, true},
        {"the photograph zoomed 10 times and turned 45 degrees",
         [&] { return zoomedPhoto("turned.pdf", "q 1414 1414 -1061 1061 100 -1400 cm /Im1 Do Q"); },
         1, 1, true},
        // poppler passes over a picture it cannot place: the page without it.
        {"the photograph zoomed 40 times",
         [&] { return zoomedPhoto("zoomed 40.pdf", "0 0 1 rg 10 10 50 50 re f q 8000 0 0 6000 -3900 -2900 cm /Im1 Do Q"); },
         1, 1, true},
        // Gigabytes of saved states: more than a page alone is given.
        {"a content of a million q",
         [] {
             PdfBuilder pdf;
             QByteArray saves;
             for (int i = 0; i < 1'000'000; ++i) saves += "q ";
             return onePageDrawing("saves.pdf", pdf, {}, saves);
         },
         0, 1, true},
    };
    const bool room = roomForAPageAlone();
    for (const Case& c : cases) {
        // The sanitizer's own memory would stand beside gigabytes: those
        // pages are weighed in the release build only.
        if (addressSanitized && c.alone) continue;
        const QString pdf = c.pdf();
        const QList<QImage> standard = c.pictures > 0 ? Drawings::standard(pdf, 1, 1) : QList<QImage>();
        for (const QString& way : {QStringLiteral("pages-here"), QStringLiteral("pages")}) {
            SCOPED_TRACE(QString("%1, %2").arg(c.what, way).toStdString());
            const Made made = madeKeeping(way, pdf);
            if (!c.alone || room) {
                EXPECT_EQ(made.pictures, c.pictures);
            }
            EXPECT_EQ(made.pictures + made.failed, c.pages);
            for (const auto& [page, file] : made.kept)
                EXPECT_LT(Drawings::difference(QImage(file, "JPEG"), standard.value(0)), 6.0) << "page " << page + 1;
            if (!addressSanitized) {
                EXPECT_LT(made.peak, qint64(200) << 10);
                EXPECT_LT(made.peak + made.renderer, c.alone ? qint64(2560) << 10 : qint64(1) << 20);
            }
            std::cout << c.what << (way == "pages" ? "" : ", without a renderer") << ": " << made.pictures
                      << " pictures; program " << made.peak / 1024 << " MiB + renderer " << made.renderer / 1024
                      << " MiB\n";
        }
    }
}

// A photograph deck, its page pictures held beside the standard tool's.
struct PhotoDeck {
    const char* what;
    std::function<QByteArray()> make;
    int pages;
    // The tool draws only the first page: the others are drawn alike.
    bool alike = false;
    // With the renderer ("pages"), or without it too ("pages-here").
    QStringList ways = {"pages"};
};

// Every page picture shows its photograph as the standard tool draws it, and
// making them takes at most two and a half times the tool's peak memory, or
// 300 MiB when that is more, and never more than 1 GiB, program and renderer
// together. Each side runs in a process of its own that tells its peak; under
// AddressSanitizer only the pictures are looked at.
void drawnAsTheStandardToolDrawsThem(const QList<PhotoDeck>& decks) {
    // Without a renderer the whole program draws in its role, its libraries
    // loaded: what that adds to the renderer's start, drawing a blank page, is
    // allowed for.
    const QString blank = Pdfs::filled("blank.pdf", {200, 150}, Qt::white);
    const auto peakOf = [&](const QStringList& command) {
        QProcess started;
        started.start(QStringLiteral(ORVANE_PEAK), QStringList{"run"} + command + QStringList{blank, "1", "64"});
        EXPECT_TRUE(started.waitForFinished(-1));
        // Its pages come first on the same output.
        const QByteArray told = started.readAllStandardOutput();
        return told.mid(told.lastIndexOf("peak ")).simplified().split(' ').value(1).toLongLong();
    };
    const qint64 inRole = std::max<qint64>(0, peakOf({ORVANE_PROGRAM, "--pages"}) - peakOf({ORVANE_PAGE_RENDERER}));
    for (const PhotoDeck& deck : decks) {
        const QString pdf = Files::write(home("deck.pdf"), deck.make());
        const QString prefix = home("standard/p");
        QDir(home("standard")).removeRecursively();
        QDir().mkpath(home("standard"));
        QProcess tool;
        tool.start(QStringLiteral(ORVANE_PEAK), QStringList{"run", "pdftoppm"} +
                                                    Drawings::standardArguments(pdf, 1, deck.alike ? 1 : deck.pages, prefix));
        ASSERT_TRUE(tool.waitForFinished(-1));
        ASSERT_EQ(tool.exitCode(), 0);
        const qint64 toolPeak = tool.readAllStandardOutput().simplified().split(' ').value(1).toLongLong();
        const QList<QImage> standard = Drawings::written(prefix);
        ASSERT_EQ(standard.size(), deck.alike ? 1 : deck.pages);
        const qint64 bound = std::min(std::max(toolPeak * 5 / 2, qint64(300) << 10), qint64(1) << 20);

        for (const QString& way : deck.ways) {
            SCOPED_TRACE(QString("%1, %2").arg(deck.what, way).toStdString());
            const Made made = madeKeeping(way, pdf);
            EXPECT_EQ(made.pictures, deck.pages);
            EXPECT_EQ(made.failed, 0);
            double worst = 0;
            for (int page = 0; page < deck.pages; ++page) {
                const QImage picture(made.kept.count(page) ? made.kept.at(page) : QString(), "JPEG");
                const double difference = Drawings::difference(picture, standard[deck.alike ? 0 : page]);
                EXPECT_LT(difference, 2.0) << "page " << page + 1;
                worst = std::max(worst, difference);
            }
            const qint64 allowed = bound + (way == "pages" ? 0 : inRole);
            if (!addressSanitized) {
                EXPECT_LE(made.peak + made.renderer, allowed);
            }
            std::cout << deck.what << (way == "pages" ? "" : ", without a renderer") << ": worst difference " << worst
                      << "; program " << made.peak / 1024 << " MiB + renderer " << made.renderer / 1024
                      << " MiB (the tool " << toolPeak / 1024 << " MiB, bound " << allowed / 1024 << " MiB)\n";
        }
    }
}

TEST(PagesBounds, ProgressiveJpegPhotographsComeOutAsTheStandardToolDrawsThemWithinItsMemory) {
    drawnAsTheStandardToolDrawsThem({
        {"8 pages of 6000 by 4000 progressive JPEG photographs in full colour",
         [] { return Decks::progressiveJpegPages(8, {6000, 4000}); }, 8, false, {"pages", "pages-here"}},
    });
}

TEST(PagesBounds, Jpeg2000PhotographsComeOutAsTheStandardToolDrawsThemWithinItsMemory) {
    drawnAsTheStandardToolDrawsThem({
        {"60 pages of 4032 by 3024 JPEG 2000 photographs",
         [] { return Decks::jpeg2000Pages(60, {4032, 3024}, false); }, 60, true},
        {"one page of an 8064 by 6048 JPEG 2000 photograph", [] { return Decks::jpeg2000Pages(1, {8064, 6048}); }, 1},
    });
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
    RendererStandIn renderer("echo $$ > '" + pidFile + "'; exec sleep " + QString::number(60 * slowdown));
    std::thread([pdf] { Pages::keepPDF(pdf, {}); }).detach();
    Terminal::endLeavingItBehind();
}

// Pages of many filled curves: slow to draw, a page as much as another.
QString curves(const QString& name, int pages, int each) {
    PdfBuilder pdf;
    pdf.mediaBox = "0 0 960 540";
    quint32 state = 2463534242u;
    const auto next = [&state](int range) {
        state ^= state << 13, state ^= state >> 17, state ^= state << 5;
        return int(state % quint32(range));
    };
    for (int p = 0; p < pages; ++p) {
        QByteArray drawing;
        for (int c = 0; c < each; ++c) {
            const int x = next(960), y = next(540);
            const auto near = [&] {
                return QByteArray::number(x + next(160) - 80) + " " + QByteArray::number(y + next(160) - 80) + " ";
            };
            drawing += "0." + QByteArray::number(next(10)) + " 0." + QByteArray::number(next(10)) + " 0." +
                       QByteArray::number(next(10)) + " rg " + QByteArray::number(x) + " " + QByteArray::number(y) + " m ";
            for (int k = 0; k < 4; ++k) drawing += near() + near() + near() + "c ";
            drawing += "h f\n";
        }
        pdf.page({}, "/Contents " + QByteArray::number(pdf.stream({}, drawing)) + " 0 R");
    }
    return pdf.save(name);
}

// No deck loses pages to time alone: however long the whole deck takes, a
// renderer is stopped only when it tells nothing for as long as a page may
// take. Here the deck is drawn on one core and takes longer than that.
TEST(PageRenderer, ADeckTakingLongerThanAPageMayKeepsEveryPage) {
    // A page takes well under half a second on an idle core: a third of what
    // a page may take, which stretches as every bound does, and the deck as
    // many pages more, so that it still takes longer than a page may.
    const int pages = 8 * slowdown;
    const QString pdf = curves("curves.pdf", pages, 1500);
    const std::chrono::milliseconds page = std::chrono::milliseconds(1500) * slowdown;
    cpu_set_t all, one;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    CPU_ZERO(&one);
    for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    // The renderer starts on this thread, and keeps to its one core.
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    QElapsedTimer clock;
    clock.start();
    const PageRenderer::Rendered rendered = PageRenderer::render(pdf, home("kept"), page);
    const qint64 took = clock.elapsed();
    sched_setaffinity(0, sizeof all, &all);

    EXPECT_GT(took, page.count()) << "the deck takes longer than a page may";
    EXPECT_EQ(rendered.kept.size(), size_t(pages));
    EXPECT_TRUE(rendered.failed.empty());
    const QList<QImage> standard = Drawings::standard(pdf, pages - 1, pages);
    ASSERT_EQ(standard.size(), 2);
    for (int p : {pages - 2, pages - 1}) {
        const QImage kept = QImage::fromData(rendered.kept.at(p).jpeg, "JPEG");
        EXPECT_LT(Drawings::difference(kept, standard[p - pages + 2]), 2.0);
    }
}

// A renderer that tells nothing for as long as a page may take is stuck on
// one: it is stopped, and the pages it did not tell go to a fresh one.
TEST(PageRenderer, ARendererThatTellsNothingForAPagesTimeIsStopped) {
    const QString pdf = writeSeeThroughPDF(home("see-through.pdf"), 8);
    const PageRenderer::Rendered here = PageRenderer::render(pdf, home("here"));
    struct Case {
        const char* name;
        QString first, later;  // what the first renderer does, and those after it
        size_t kept;
    };
    const QString asleep = "exec sleep " + QString::number(120 * slowdown);
    const QList<Case> cases = {
        {"says nothing at all", asleep, asleep, 0},
        {"falls silent after some pages", "\"$REAL\" \"$@\" | head -c 250000; " + asleep, "exec \"$REAL\" \"$@\"", 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(home("first"));
        RendererStandIn renderer("if [ ! -e '" + home("first") + "' ]; then touch '" + home("first") + "'; " + c.first +
                                 "; fi\n" + c.later);
        QElapsedTimer clock;
        clock.start();
        const auto page = std::chrono::milliseconds(2000) * slowdown;
        const PageRenderer::Rendered rendered = PageRenderer::render(pdf, home("kept"), page);
        EXPECT_LT(clock.elapsed(), 60'000 * slowdown);  // not the time each renderer would sleep
        EXPECT_EQ(rendered.kept.size(), c.kept);
        EXPECT_EQ(rendered.kept.size() + rendered.failed.size(), 8u);
        for (const auto& [page, picture] : rendered.kept) EXPECT_EQ(picture.jpeg, here.kept.at(page).jpeg);
    }
}

}  // namespace
