#include "pictures/PDFShow.h"
#include "pictures/PresenterPDFView.h"
#include "pictures/Pictures.h"
#include "platform/Background.h"
#include "platform/Clock.h"
#include "service/Private.h"
#include "support/Files.h"
#include "support/Images.h"
#include "support/Printers.h"
#include "support/WatcherHarness.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QPointer>
#include <QSemaphore>
#include <QThreadPool>
#include <gtest/gtest.h>

namespace {

// A PDF of blank pages.
void blankPdf(const QString& path, int pages) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QPdfWriter writer(path);
    QPainter painter(&writer);
    for (int n = 1; n < pages; ++n) writer.newPage();
}

// An own show that a test puts on screen and pages through; its slides read
// "Page 1" … "Page n". Where no PDF lies, blank pages lie there only while the
// show opens them, so that no page pictures are made from them.
class OwnShow {
public:
    OwnShow(const QString& title, const QString& pdf, int pages, std::optional<QStringList> pictureFiles = std::nullopt) {
        const bool blank = !QFileInfo::exists(pdf);
        if (blank) blankPdf(pdf, pages);
        QStringList texts;
        for (int n = 1; n <= pages; ++n) texts << QStringLiteral("Page %1").arg(n);
        show = PDFShow::present(Presentable{pdf, title, texts, std::move(pictureFiles)});
        EXPECT_TRUE(show) << pdf.toStdString();
        if (blank) QFile::remove(pdf);
    }
    ~OwnShow() { end(); }
    void goTo(int index) { show->view->goToPage(index); }
    void end() {
        if (show) show->end();
    }

    QPointer<PDFShow> show;
};

QImage striped(int width, int height, int seed) {
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    for (int x = 0; x < width; x += 10)
        painter.fillRect(x, 0, 10, height, QColor::fromHsv((seed * 71 + x * 3) % 360, 220, 200));
    return image;
}

// A PDF whose pages show these pictures (an empty list: a page without any).
QString pdfWith(const QString& name, const QList<QList<QImage>>& pages) {
    const QString path = Files::path(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QPdfWriter writer(path);
    QPainter painter(&writer);
    for (qsizetype p = 0; p < pages.size(); ++p) {
        if (p > 0) writer.newPage();
        for (const QImage& image : pages[p]) painter.drawImage(QRectF(0, 0, 2000, 1500), image);
    }
    return path;
}

// The picture ids of each slide of a deck call; empty where a slide has none.
QList<QStringList> idsOf(const TestService::Request& deck) {
    QList<QStringList> ids;
    for (const QJsonValue slide : deck.json().value("slides").toArray()) {
        QStringList slideIDs;
        for (const QJsonValue id : slide.toObject().value("images").toArray()) slideIDs << id.toString();
        ids << slideIDs;
    }
    return ids;
}

QList<TestService::Request> decks(const WatcherHarness& h) { return h.service.requests(WatcherHarness::callPath("deck")); }

// The seconds since 1970 of a file time, whole or in milliseconds.
QDateTime at(double seconds) { return QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000)); }

TEST(OwnShow, AFolderShowHandsItsDeckOverWithPictureIdsBeforeTheFirstSlide) {
    WatcherHarness h;
    const QString first = Files::write(Files::path("Pics/a.png"), Images::encoded(striped(40, 30, 1), "png"));
    const QString second = Files::write(Files::path("Pics/b.png"), Images::encoded(striped(40, 30, 2), "png"));
    const QString gone = Files::path("Pics/gone.png");
    Files::touch(first, at(1700000000));
    Files::touch(second, at(1700000000.25));
    OwnShow show("Pics", Files::path("presented.pdf"), 3, QStringList{first, second, gone});
    h.start();
    h.tick();
    h.settle();

    EXPECT_EQ(h.calls(), (QStringList{"deck pdf Pics", "slide pdf Pics 0", "slide pdf Pics 0"}));
    // Size, modification time and path: the same file has the same id in every run.
    const QString size = QString::number(QFileInfo(first).size());
    const QStringList ids = {Pictures::sha1((size + " 1700000000.0 " + first).toUtf8()),
                             Pictures::sha1((size + " 1700000000.25 " + second).toUtf8()),
                             Pictures::sha1(("0 0.0 " + gone).toUtf8())};
    EXPECT_EQ(idsOf(decks(h).value(0)), (QList<QStringList>{{ids[0]}, {ids[1]}, {ids[2]}}));
    EXPECT_EQ(Pictures::source(ids[1]), (PictureSource{second, std::nullopt, "fig.image", false}));
    EXPECT_EQ(Pictures::source(ids[2]), (PictureSource{gone, std::nullopt, "fig.image", false}));

    // Shown again later with a file replaced meanwhile: the ids stay those of the first time.
    show.end();
    h.tick();
    h.settle();
    Files::touch(first, at(1800000000));
    Clock::advanceForTesting(60);
    OwnShow again("Pics", Files::path("presented.pdf"), 3, QStringList{first, second, gone});
    h.clearCalls();
    h.tick();
    h.settle();
    EXPECT_EQ(h.calls(), (QStringList{"slide pdf Pics 0", "deck pdf Pics", "slide pdf Pics 0"}));
    EXPECT_EQ(idsOf(decks(h).value(0)), (QList<QStringList>{{ids[0]}, {ids[1]}, {ids[2]}}));
}

TEST(OwnShow, APdfShowsDeckGoesAgainWithThePicturesFoundOnItsPages) {
    WatcherHarness h;
    const QString pdf = pdfWith("Talk.pdf", {{striped(300, 200, 1)}, {}, {striped(200, 300, 2)}});
    OwnShow show("Talk", pdf, 3);
    // Painting scales the page on the worker threads, which this test holds.
    show.show->window()->hide();
    h.start();

    // The extraction waits behind a task that holds the only worker thread
    // until the show's first job has handed its deck over.
    QThreadPool* pool = Background::pool();
    const int threads = pool->maxThreadCount();
    pool->setMaxThreadCount(1);
    QSemaphore hold;
    pool->start([&hold] { hold.acquire(); });
    h.tick();
    EXPECT_EQ(WatcherProbe::figIDs(*h, "pdf", "Talk"), (std::map<int, QStringList>{}));
    EXPECT_TRUE(h.service.waitForRequests(3));
    hold.release();
    h.settle();
    pool->waitForDone();
    pool->setMaxThreadCount(threads);

    // The last deck carries the page pictures made from the accepted deck as well.
    EXPECT_EQ(h.calls(), (QStringList{"slide pdf Talk 0", "deck pdf Talk", "slide pdf Talk 0", "deck pdf Talk",
                                      "deck pdf Talk"}));
    ASSERT_EQ(decks(h).size(), 3);
    EXPECT_EQ(idsOf(decks(h)[0]), (QList<QStringList>{{}, {}, {}}));
    const QList<QStringList> found = idsOf(decks(h)[1]);
    EXPECT_EQ(idsOf(decks(h)[2]), found);
    ASSERT_EQ(found.size(), 3);
    ASSERT_EQ(found[0].size(), 1);
    EXPECT_TRUE(found[1].isEmpty());
    ASSERT_EQ(found[2].size(), 1);
    for (const QString& id : found[0] + found[2]) {
        const std::optional<PictureSource> source = Pictures::source(id);
        ASSERT_TRUE(source);
        EXPECT_EQ(source->file, Private::dir() + "/pdf-pictures/" + id + ".jpg");
        EXPECT_EQ(source->column, "fig.image");
        EXPECT_TRUE(source->ready);
    }
    for (const auto& slide : h.service.requests(WatcherHarness::callPath("slide")))
        EXPECT_FALSE(slide.json().contains("images"));
}

TEST(OwnShow, AnotherPdfWithATitleSeenBeforeKeepsTheFirstIds) {
    WatcherHarness h;
    h.start();
    std::optional<OwnShow> show(std::in_place, "Talk", pdfWith("first/Talk.pdf", {{striped(300, 200, 1)}}), 1);
    h.tick();
    h.settle();
    const QList<QStringList> firstIDs = idsOf(decks(h).last());
    ASSERT_EQ(firstIDs.value(0).size(), 1);

    show.reset();
    h.tick();
    h.settle();
    Clock::advanceForTesting(60);
    OwnShow other("Talk", pdfWith("second/Talk.pdf", {{striped(300, 200, 7)}, {striped(300, 200, 8)}}), 2);
    h.clearCalls();
    h.tick();
    h.settle();

    // No second extraction: the deck carries the ids found in the first PDF (the
    // deck after it only adds the new slides' page pictures).
    EXPECT_EQ(h.calls(), (QStringList{"slide pdf Talk 0", "deck pdf Talk", "slide pdf Talk 0", "deck pdf Talk"}));
    EXPECT_EQ(idsOf(decks(h)[0]), (QList<QStringList>{firstIDs[0], {}}));
    EXPECT_EQ(idsOf(decks(h)[1]), (QList<QStringList>{firstIDs[0], {}}));
}

TEST(OwnShow, TheFirstSlideGoesAgainAfterTheDeckUnlessTheServiceCues) {
    struct Case {
        const char* name;
        QJsonObject firstAnswer;
        QStringList calls;
    };
    const QStringList all = {"deck pdf Pics", "slide pdf Pics 0", "slide pdf Pics 0"};
    const QList<Case> cases = {
        {"cue", {{"mode", "cue"}}, all.mid(0, 2)},
        {"another mode", {{"mode", "full"}}, all},
        {"no mode", {}, all},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WatcherHarness h;
        h.answerInTurn("slide", {c.firstAnswer, {}});
        OwnShow show("Pics", Files::path("p.pdf"), 2, QStringList{Files::path("a.png"), Files::path("b.png")});
        h.start();
        h.tick();
        h.settle();
        EXPECT_EQ(h.calls(), c.calls);
    }
}

TEST(OwnShow, AnotherPageHandsTheDeckOverOnlyWhenTheServiceDoesNotKnowIt) {
    struct Case {
        const char* name;
        QJsonObject answer;
        QStringList calls;
    };
    const QList<Case> cases = {
        {"unknown", {{"known", false}}, {"slide pdf Pics 1", "deck pdf Pics", "slide pdf Pics 1"}},
        {"known", {{"known", true}}, {"slide pdf Pics 1"}},
        {"not said", {}, {"slide pdf Pics 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WatcherHarness h;
        OwnShow show("Pics", Files::path("p.pdf"), 2, QStringList{Files::path("a.png"), Files::path("b.png")});
        h.start();
        h.tick();
        h.settle();
        h.clearCalls();
        Clock::advanceForTesting(60);
        h.answer("slide", TestService::json(200, c.answer));
        show.goTo(1);
        h.tick();
        h.settle();
        EXPECT_EQ(h.calls(), c.calls);
        EXPECT_EQ(h->status(), "Presenting “Pics” — page 2");
    }
}

TEST(OwnShow, OpeningOverAKeynoteShowSendsNoEndAndClosingFollowsKeynoteAgainAsANewShow) {
    WatcherHarness h;
    h.stage.run("keynote").open("keynote", WatcherHarness::deck("Talk.key", 3)).play("keynote", "Talk.key", 2);
    h.start();
    h.tick();
    h.settle();
    h.clearCalls();

    OwnShow show("Own", Files::path("own.pdf"), 2);
    h.tick();
    h.settle();
    EXPECT_EQ(h.calls().value(0), "slide pdf Own 0");
    EXPECT_TRUE(h.calls().filter("end").isEmpty());
    EXPECT_EQ(h->status(), "Presenting “Own” — page 1");
    h.tick();  // Keynote is not asked while the own show is on screen
    EXPECT_EQ(h.stage.journal().filter("keynote status").size(), 1);

    h.clearCalls();
    show.end();
    Clock::advanceForTesting(11);
    h.tick();
    h.settle();
    // A new show: slide, deck, slide; no end for the own show.
    EXPECT_EQ(h.calls(), (QStringList{"slide keynote Talk.key 1", "deck keynote Talk.key", "slide keynote Talk.key 1"}));
    EXPECT_EQ(h->status(), "Following “Talk.key” — slide 2");
}

TEST(OwnShow, APageOutsideTheSlidesShowsAndSendsTheNearestSlide) {
    struct Case {
        const char* name;
        std::function<void(PDFShow&)> view;
        int index;
    };
    const QList<Case> cases = {
        {"a page past the last slide",
         [](PDFShow& show) {
             blankPdf(Files::path("longer.pdf"), 5);
             show.doc->load(Files::path("longer.pdf"));
             show.view->goToPage(4);
         },
         1},
        {"no current page", [](PDFShow& show) { show.doc->close(); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WatcherHarness h;
        OwnShow show("Own", Files::path("own.pdf"), 2);
        show.goTo(1);
        c.view(*show.show);
        h.start();
        h.tick();
        h.settle();
        EXPECT_EQ(h.calls().value(0), "slide pdf Own " + QString::number(c.index));
        EXPECT_EQ(h.slideCalls().value(0).json().value("text"), "Page " + QString::number(c.index + 1));
        EXPECT_EQ(h->status(), "Presenting “Own” — page " + QString::number(c.index + 1));
    }
}

}  // namespace
