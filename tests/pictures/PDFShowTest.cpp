/*
 * Tests PDFShow, which presents a PDF, a text file or a folder of pictures full screen, chosen
 * through the open panel and reported on the Watcher. The Present fixture makes the open panel
 * answer with `picked`, records every request, and records each status the watcher takes. TearDown
 * ends any show still current and flushes deferred deletes, so each test starts with no show. The
 * tests cover what each kind of source becomes, how failures reach the problem line and the error
 * log, cancelling, a later choice replacing a show or a deck still being made, layout that keeps
 * the event loop running, screen choice and keys, centring, and the watcher following the show.
 */
#include "app/OpenPanel.h"
#include "pictures/Made.h"
#include "pictures/PDFShow.h"
#include "pictures/PresenterPDFView.h"
#include "platform/Application.h"
#include "service/Private.h"
#include "support/Files.h"
#include "support/Images.h"
#include "support/Pdfs.h"
#include "support/Printers.h"
#include "support/Screens.h"
#include "support/WatcherHarness.h"
#include "watcher/Watcher.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPainter>
#include <QPdfDocument>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

namespace {

using Policy = Application::ActivationPolicy;

// A PDF whose pages hold these texts in Helvetica (an empty text: a page without any).
QString textPdf(const QString& name, const QList<QByteArray>& pageTexts) {
    PdfBuilder pdf;
    // One Helvetica font object, referred to as F1 by every page.
    const int font = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (const QByteArray& text : pageTexts) {
        // Each text is raw content operators placed at (10, 150). An empty text gives an empty
        // content stream, which makes a page without text.
        const int content = pdf.stream("", text.isEmpty() ? QByteArray() : "BT /F1 12 Tf 10 150 Td " + text + " ET");
        pdf.page({}, "/Resources << /Font << /F1 " + QByteArray::number(font) + " 0 R >> >> /Contents " +
                         QByteArray::number(content) + " 0 R");
    }
    return pdf.save(name);
}

QString pdfOf(const QString& name, int pages) {
    QList<QByteArray> texts;
    // Page n shows "Page n", with n counted from 1.
    for (int n = 1; n <= pages; ++n) texts << "(Page " + QByteArray::number(n) + ") Tj";
    return textPdf(name, texts);
}

QString png(const QString& path) {
    // A 40 by 30 dark cyan PNG. The path returned is the one Files::write gives back.
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    return Files::write(path, Images::encoded(picture, "png"));
}

QStringList textsOf(const PDFShow& show) {
    QStringList texts;
    // Slide texts in slide order.
    for (const Slide& slide : show.slides) texts << slide.text;
    return texts;
}

// The error log's lines without their times.
QStringList logLines() {
    QStringList lines;
    // Blank lines are skipped. section(u' ', 1) keeps everything after the first space, dropping
    // the leading time field.
    for (const QString& line : Private::read("last-error").split('\n', Qt::SkipEmptyParts)) lines << line.section(u' ', 1);
    return lines;
}

void press(QWidget* view, int key, const QString& text = {}) {
    // The event is sent synchronously to the view. `text` carries the typed character for keys
    // such as digits and letters.
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(view, &event);
}

// The open panel answers with `picked`; the watcher's status lines are kept.
class Present : public ::testing::Test {
protected:
    void SetUp() override {
        // Starting as an accessory lets the tests see a show switch the policy to regular and
        // back.
        Application::setActivationPolicy(Policy::accessory);
        QObject::connect(&watcher, &Watcher::statusChanged, [this] { statuses << watcher.status(); });
        // Every request is recorded and answered with `picked`. std::nullopt stands for cancelling
        // the panel.
        OpenPanel::answerForTesting([this](const OpenPanel::Request& request) {
            asked.append(request);
            return picked;
        });
    }
    void TearDown() override {
        // Any show left over is ended, the real panel is restored, and deferred deletes are
        // flushed so QPointers in the next test start clear.
        if (PDFShow* show = PDFShow::current()) show->end();
        OpenPanel::answerForTesting({});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void choose(const std::optional<QString>& path) {
        // `picked` must be set before the choice runs, because the panel's answer reads it.
        picked = path;
        // Runs the choice coroutine to its end, panel and building included.
        QCoro::waitFor(PDFShow::choose(&watcher));
    }

    Watcher watcher{{}, Watcher::Start::withoutTimers};
    std::optional<QString> picked;
    QList<OpenPanel::Request> asked;
    QStringList statuses;
};

TEST_F(Present, EachKindOfSourceIsShownOnAWholeScreenUntilEscape) {
    struct Case {
        const char* name;
        QString path;
        QString title;
        QString url;
        QStringList texts;
        std::optional<QStringList> pictures;
        QString problem = {};
    };
    // Page texts lose the blanks and line ends around them and end their lines with line feeds;
    // the folder's pages go in the Finder's order; a text longer than a deck may be is cut, and
    // the speaker told.
    const QString pdf = textPdf("Deck.PDF", {"(   Opening words) Tj 0 -20 Td (   ) Tj", "(Line one) Tj 0 -20 Td (Line two) Tj", ""});
    // CRLF line ends and a line holding only a space separate paragraphs. "Second" and "part" stay
    // one paragraph joined by a line feed.
    const QString text = Files::write(Files::path("Talk notes.txt"), "First words\r\n \r\nSecond\npart\n");
    // Underscores become spaces in the slide text. IMG_2 gives an empty text and is expected
    // first, before the sunset picture.
    const QString sunset = png(Files::path("Holiday/Sunset_over_the_lake.png"));
    const QString camera = png(Files::path("Holiday/IMG_2.png"));
    // Five more paragraphs of "a" than Made::mostPages. The expected message (1005, then 1000)
    // assumes that count is 1000.
    const QString endless = Files::write(Files::path("Endless.txt"), QByteArray("a\n\n").repeated(Made::mostPages + 5));
    const QList<Case> cases = {
        {"a PDF", pdf, "Deck", pdf, {"Opening words", "Line one\nLine two", ""}, std::nullopt},
        {"a text file", text, "Talk notes", Made::place(text), {"First words", "Second\npart"}, std::nullopt},
        {"a folder of pictures", Files::path("Holiday"), "Holiday", Made::place(Files::path("Holiday")),
         {"", "Sunset over the lake"}, QStringList{camera, sunset}},
        {"a text of more paragraphs than a deck has pages", endless, "Endless", Made::place(endless),
         QStringList(Made::mostPages, "a"), std::nullopt, "“Endless.txt” has 1005 paragraphs — the first 1000 became slides"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        asked.clear();
        statuses.clear();
        choose(c.path);

        // Exactly one panel request per choice, asking for PDFs and plain text while also allowing
        // folders.
        ASSERT_EQ(asked.size(), 1);
        EXPECT_EQ(asked[0].message, "Choose a PDF, a text file, or a folder of pictures to present");
        EXPECT_EQ(asked[0].mimeTypes, (QStringList{"application/pdf", "text/plain"}));
        EXPECT_TRUE(asked[0].canChooseFolders);

        // A QPointer so the test can see the show deleted later.
        QPointer<PDFShow> show = PDFShow::current();
        ASSERT_TRUE(show);
        EXPECT_EQ(show->title, c.title);
        EXPECT_EQ(show->url, c.url);
        EXPECT_EQ(textsOf(*show), c.texts);
        EXPECT_EQ(show->pictures, c.pictures);
        EXPECT_EQ(show->index(), 0);
        EXPECT_EQ(watcher.problem(), c.problem);
        // The service takes the show's first slide, which clears the line of failures.
        watcher.setProblem({});
        EXPECT_EQ(watcher.problem(), c.problem) << "gone before the speaker could see it";
        // Only the folder case posts a status line while its slides are made.
        EXPECT_EQ(statuses, c.pictures ? QStringList{"Making “Holiday” into slides…"} : QStringList{});

        // Borderless over the whole screen, in front, taking the keys.
        QPointer<PresenterWindow> window = show->window();
        ASSERT_TRUE(window);
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(window->isFullScreen());
        EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
        EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_EQ(window->geometry(), QGuiApplication::screens().first()->geometry());
        // The view holds the focus, so the keys sent to it drive the show.
        EXPECT_EQ(window->focusWidget(), show->view);
        EXPECT_EQ(show->view->viewport()->cursor().shape(), Qt::BlankCursor);
        EXPECT_EQ(Application::activationPolicy(), Policy::regular);

        // Escape ends the show, hides the window and restores the accessory policy at once. The
        // objects are deleted only when deferred deletes are flushed.
        press(show->view, Qt::Key_Escape);
        EXPECT_EQ(PDFShow::current(), nullptr);
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(Application::activationPolicy(), Policy::accessory);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(show.isNull());
        EXPECT_TRUE(window.isNull());
        // Seen after the show too, until the line is cleared again.
        EXPECT_EQ(watcher.problem(), c.problem);
        watcher.setProblem({});
        EXPECT_EQ(watcher.problem(), "");
    }
}

TEST_F(Present, WhatWillNotShowIsNamedOnTheProblemLineAndTheStatusComesBack) {
    struct Case {
        const char* what;
        QString path;
        QString name;
        QString reason;
        QStringList alsoLogged = {};
    };
    // A builder with no pages, saved as it is.
    PdfBuilder noPages;
    const QList<Case> cases = {
        {"a PDF of no pages", noPages.save("Empty.pdf"), "Empty.pdf", "would not open as a PDF"},
        {"a PDF that is none", Files::write(Files::path("Broken.PDF"), "not a PDF at all"), "Broken.PDF",
         "would not open as a PDF"},
        {"a PDF that is not there", Files::path("Gone.pdf"), "Gone.pdf", "would not open as a PDF"},
        {"a text of blank lines", Files::write(Files::path("Blank.txt"), "\n  \n\t\n\n"), "Blank.txt",
         "has no text to show"},
        {"something else", Files::write(Files::path("Talk.key"), ""), "Talk.key", "has no text to show"},
        {"an empty folder", QString(Files::path("Nothing") + "/"), "Nothing", "has no pictures that will read"},
        {"a folder of a damaged picture", Files::path("Damaged"), "Damaged", "has no pictures that will read",
         {"Present: photo.jpg would not read as a picture"}},
    };
    // The folders are made after the list is built, since the list holds only paths; they must
    // exist before choose runs. The empty-folder path ends in a slash, yet the name reported is
    // still "Nothing".
    QDir().mkpath(Files::path("Nothing"));
    Files::write(Files::path("Damaged/photo.jpg"), "not a picture");
    Files::write(Files::path("Damaged/notes.txt"), "words");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The log is emptied for each case, so logLines sees only this case's lines.
        Private::write("last-error", {});
        // This status is set before the choice and must be back unchanged after the failure.
        watcher.setStatus("Following “Talk” — slide 3");
        choose(c.path);

        EXPECT_EQ(PDFShow::current(), nullptr);
        EXPECT_EQ(watcher.problem(), "“" + c.name + "” " + c.reason);
        EXPECT_EQ(watcher.status(), "Following “Talk” — slide 3");
        // Only lines starting with "Present: " are compared. The damaged photo is logged by name
        // before the summary line, and notes.txt is never reported.
        EXPECT_EQ(logLines().filter("Present: "), c.alsoLogged + QStringList{"Present: " + c.name + " " + c.reason});
        EXPECT_EQ(Application::activationPolicy(), Policy::accessory);
    }
}

TEST_F(Present, CancellingThePanelLeavesNoShowAndTheMenuBarOnly) {
    watcher.setStatus("Waiting for a Keynote or PowerPoint show");
    // No path means the panel was cancelled.
    choose(std::nullopt);
    EXPECT_EQ(asked.size(), 1);
    EXPECT_EQ(PDFShow::current(), nullptr);
    EXPECT_EQ(Application::activationPolicy(), Policy::accessory);
    EXPECT_EQ(watcher.status(), "Waiting for a Keynote or PowerPoint show");
    EXPECT_EQ(watcher.problem(), "");
}

TEST_F(Present, PresentingAnotherEndsTheShowOnScreen) {
    choose(pdfOf("First.pdf", 2));
    QPointer<PDFShow> first = PDFShow::current();
    ASSERT_TRUE(first);
    QPointer<PresenterWindow> firstWindow = first->window();

    // start skips the panel. The first show's window is hidden at once, and the policy stays
    // regular because a show is still on screen.
    QCoro::waitFor(PDFShow::start(pdfOf("Second.pdf", 3), &watcher));
    ASSERT_TRUE(PDFShow::current());
    EXPECT_EQ(PDFShow::current()->title, "Second");
    EXPECT_FALSE(firstWindow->isVisible());
    EXPECT_EQ(Application::activationPolicy(), Policy::regular);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
}

TEST_F(Present, AFolderStillBeingMadeGivesWayToALaterChoice) {
    png(Files::path("Pictures/one.png"));
    // The folder task is not awaited until after the later PDF has been shown. It then runs to its
    // end without its deck ever becoming current.
    QCoro::Task<> folder = PDFShow::start(Files::path("Pictures"), &watcher);
    QCoro::waitFor(PDFShow::start(pdfOf("Later.pdf", 2), &watcher));
    QCoro::waitFor(std::move(folder));

    ASSERT_TRUE(PDFShow::current());
    EXPECT_EQ(PDFShow::current()->title, "Later");
    EXPECT_TRUE(PDFShow::current()->window()->isVisible());
    // The folder's deck never came on screen.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    int presenting = 0;
    // Counts visible PresenterWindows among the top-level widgets. Only the later PDF's window may
    // be showing.
    for (QWidget* widget : QApplication::topLevelWidgets())
        presenting += dynamic_cast<PresenterWindow*>(widget) && widget->isVisible();
    EXPECT_EQ(presenting, 1);
}

TEST_F(Present, ATextStillBeingMadeStopsForALaterChoice) {
    // Half a minute of layout if it ran to its end: words that never break.
    const QString path = Files::write(Files::path("Long.txt"), (QByteArray(32768, 'x') + "\n\n").repeated(200));
    QCoro::Task<> text = PDFShow::start(path, &watcher);
    QCoro::waitFor(PDFShow::start(pdfOf("Later.pdf", 2), &watcher));
    QCoro::waitFor(std::move(text));

    ASSERT_TRUE(PDFShow::current());
    EXPECT_EQ(PDFShow::current()->title, "Later");
    // The text's deck stopped within a page or two of the later choice.
    QPdfDocument made;
    // Made::place(path) is the PDF the text was being laid out into. Fewer than 20 of its 200
    // possible pages may exist.
    made.load(Made::place(path));
    EXPECT_LT(made.pageCount(), 20);
}

TEST_F(Present, ALongTextIsLaidOutWhileTheEventLoopRuns) {
    // Seconds of layout: words that never break, page after page.
    const QString path = Files::write(Files::path("Long.txt"), (QByteArray(32768, 'x') + "\n\n").repeated(8));
    QElapsedTimer sinceTick;
    qint64 longest = 0;
    QTimer ticks;
    // A 10 ms timer records the longest gap between its ticks while the show is being made.
    ticks.setInterval(10);
    QObject::connect(&ticks, &QTimer::timeout, [&] { longest = std::max(longest, sinceTick.restart()); });
    QElapsedTimer laidOut;
    laidOut.start();
    sinceTick.start();
    ticks.start();
    QCoro::waitFor(PDFShow::start(path, &watcher));
    ticks.stop();
    const qint64 took = laidOut.elapsed();

    ASSERT_TRUE(PDFShow::current());
    EXPECT_EQ(PDFShow::current()->slides.size(), 8);
    // The main thread only waits: on a loaded machine as on an idle one, none
    // of its pauses comes near the time the layout takes.
    EXPECT_LT(longest * 8, took) << "paused " << longest << " ms of " << took << " ms";
}

TEST_F(Present, TextsShorterThanTheDocumentLeaveTheLastPagesEmpty) {
    // The fields are the document, title, slide texts and pictures. Three pages with one text
    // leave slides 2 and 3 default-constructed.
    PDFShow* show = PDFShow::present(Presentable{pdfOf("Three.pdf", 3), "Three", QStringList{"only one"}, std::nullopt});
    ASSERT_TRUE(show);
    Slide first;
    first.text = "only one";
    EXPECT_EQ(show->slides, (QList<Slide>{first, Slide(), Slide()}));
}

TEST_F(Present, WithOneScreenTheNextScreenKeyDoesNothing) {
    // The test assumes the usual single-screen run.
    ASSERT_EQ(QGuiApplication::screens().size(), 1);
    PDFShow* show = PDFShow::present(Presentable{pdfOf("One.pdf", 2), "One", std::nullopt, std::nullopt});
    ASSERT_TRUE(show);
    // D moves to the next screen. With one screen, the index, geometry and show all stay as they
    // were.
    press(show->view, Qt::Key_D, "d");
    EXPECT_EQ(show->screenIndex(), 0);
    EXPECT_EQ(show->window()->geometry(), QGuiApplication::screens().first()->geometry());
    EXPECT_EQ(PDFShow::current(), show);
}

// Runs again in a process of its own that has two screens.
TEST_F(Present, WithTwoScreensTheShowOpensOnTheSecondAndTheNextScreenKeyTakesItRound) {
    // When Screens::here cannot give this two-screen layout, the test returns without checking
    // anything.
    if (!Screens::here({QRect(0, 0, 1280, 800), QRect(1280, 0, 1920, 1080)})) return;

    const QList<QScreen*> screens = QGuiApplication::screens();
    ASSERT_EQ(screens.size(), 2);
    PDFShow* show = PDFShow::present(Presentable{pdfOf("Two.pdf", 2), "Two", std::nullopt, std::nullopt});
    ASSERT_TRUE(show);
    // The show opens on the second screen, index 1.
    EXPECT_EQ(show->screenIndex(), 1);
    EXPECT_EQ(show->window()->geometry(), QRect(1280, 0, 1920, 1080));

    // From the last screen, D wraps round to screen 0. The window keeps full screen and focus, and
    // the view takes the new size once events are processed.
    press(show->view, Qt::Key_D, "d");
    EXPECT_EQ(show->screenIndex(), 0);
    EXPECT_EQ(show->window()->geometry(), QRect(0, 0, 1280, 800));
    EXPECT_EQ(show->window()->focusWidget(), show->view);
    EXPECT_TRUE(show->window()->isFullScreen());
    QApplication::processEvents();
    EXPECT_EQ(show->view->size(), QSize(1280, 800));

    // With a cover on, the key only takes the cover away.
    press(show->view, Qt::Key_B, "b");
    press(show->view, Qt::Key_D, "d");
    EXPECT_EQ(show->screenIndex(), 0);
    // The D press is used up removing the cover, so the screen index stays 0.
    EXPECT_EQ(show->view->coveredBlack(), std::nullopt);
    press(show->view, Qt::Key_Escape);

    // A new show opens on the second screen again. Two presses go 1 → 0 → 1.
    PDFShow* again = PDFShow::present(Presentable{pdfOf("Two.pdf", 2), "Two", std::nullopt, std::nullopt});
    ASSERT_TRUE(again);
    press(again->view, Qt::Key_D, "d");
    press(again->view, Qt::Key_D, "d");
    EXPECT_EQ(again->screenIndex(), 1);
    EXPECT_EQ(again->window()->geometry(), QRect(1280, 0, 1920, 1080));
}

// A 16:9 deck on a 16:10 projector: the page spans the width, in the middle
// of the height, with equal black bands above and below.
TEST_F(Present, ADeckOfAnotherShapeIsCentredOnTheScreen) {
    if (!Screens::here({QRect(0, 0, 1280, 800)})) return;
    const QString deck = Pdfs::filled("Wide.pdf", QSize(1600, 900), Qt::red);
    PDFShow* show = PDFShow::present(Presentable{deck, "Wide", std::nullopt, std::nullopt});
    ASSERT_TRUE(show);
    QImage shown;
    QDeadlineTimer deadline(10'000 * slowdown);
    // Rendering arrives through the event loop, so the loop polls until the centre pixel turns red
    // or 10 s (scaled by slowdown) pass.
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        shown = show->window()->grab().toImage();
    } while (shown.pixelColor(640, 400) != QColor(Qt::red) && !deadline.hasExpired());

    ASSERT_EQ(shown.size(), QSize(1280, 800));
    const QRect page = Images::areaOf(shown, Qt::red);
    // 1600 by 900 scaled to 1280 wide is 1280 by 720, leaving (800 − 720) / 2 = 40 black rows
    // above and below.
    EXPECT_EQ(page.width(), 1280);
    EXPECT_NEAR(page.height(), 720, 1);
    EXPECT_NEAR(page.top(), 40, 1);
    EXPECT_NEAR(shown.height() - 1 - page.bottom(), 40, 1);
    EXPECT_EQ(shown.pixelColor(640, 10), QColor(Qt::black));
    EXPECT_EQ(shown.pixelColor(640, 790), QColor(Qt::black));
    press(show->view, Qt::Key_Escape);
}

TEST(OwnShowFollowed, TheWatcherFollowsTheShowPageByPageUntilItEnds) {
    WatcherHarness h;
    h.start();
    // &*h is the harness's watcher, so the watcher follows this show.
    QCoro::waitFor(PDFShow::start(pdfOf("Talk.pdf", 3), &*h));
    QPointer<PDFShow> show = PDFShow::current();
    ASSERT_TRUE(show);

    h.tick();
    h.settle();
    EXPECT_EQ(h->status(), "Presenting “Talk” — page 1");
    // After one tick and settle, the status names page 1 and two "slide" calls for index 0 are
    // expected.
    EXPECT_EQ(h.calls().filter("slide"), (QStringList{"slide pdf Talk 0", "slide pdf Talk 0"}));

    // Clears the recorded calls, acts, then ticks and settles. Returns the text of the last
    // "slide" request sent, or an empty string when none was sent.
    auto pageAfter = [&](const std::function<void()>& act) {
        h.clearCalls();
        act();
        h.tick();
        h.settle();
        const QList<TestService::Request> sent = h.service.requests(WatcherHarness::callPath("slide"));
        return sent.isEmpty() ? QString() : sent.last().json().value("text").toString();
    };
    EXPECT_EQ(pageAfter([&] { press(show->view, Qt::Key_Right); }), "Page 2");
    EXPECT_EQ(h->status(), "Presenting “Talk” — page 2");
    EXPECT_EQ(h.calls(), QStringList{"slide pdf Talk 1"});

    // Typing 3 and then Return goes straight to page 3.
    EXPECT_EQ(pageAfter([&] { press(show->view, Qt::Key_3, "3"), press(show->view, Qt::Key_Return, "\r"); }), "Page 3");
    EXPECT_EQ(h->status(), "Presenting “Talk” — page 3");

    // A cover changes nothing the audience is sent.
    EXPECT_EQ(pageAfter([&] { press(show->view, Qt::Key_B, "b"); }), "");
    EXPECT_EQ(h.calls(), QStringList{});

    // Escape sends "end pdf Talk", puts the waiting status back, and deletes the show without a
    // deferred-delete flush from the test.
    pageAfter([&] { press(show->view, Qt::Key_Escape); });
    EXPECT_EQ(h.calls(), QStringList{"end pdf Talk"});
    EXPECT_EQ(h->status(), "Waiting for a Keynote or PowerPoint show");
    EXPECT_TRUE(show.isNull());
}

}  // namespace
