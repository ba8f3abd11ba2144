/*
 * Tests making slide pictures, called pages, for decks the service has accepted. After acceptance
 * the stage exports the slides, and each picture is kept under Pages::folder() named by its SHA-1.
 * The deck then goes again carrying each slide's page id. Helpers play a three-slide Keynote deck,
 * count export lines in the stage journal, and collect the page ids of every deck call. The cases
 * cover reuse of an earlier export, PowerPoint PDFs with and without hidden slides, failures noted
 * once, a repeat acceptance during a slow export, and decks for which nothing is made.
 */
#include "pictures/Pages.h"
#include "pictures/Pictures.h"
#include "platform/Clock.h"
#include "service/Private.h"
#include "support/Await.h"
#include "support/Printers.h"
#include "support/WatcherHarness.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

const QString talk = "Talk.key";

void playTalk(WatcherHarness& h) {
    h.stage.run("keynote").open("keynote", WatcherHarness::deck(talk, 3)).play("keynote", talk);
}

// The stage's journal lies in the test's home, so it counts the exports of the cases before too.
qsizetype exports(const WatcherHarness& h, const QString& app) {
    // Counts the lines the stage writes for each export, such as "keynote export".
    return h.stage.journal().filter(app + " export").size();
}

// The page id of every slide of every deck call, "" where a slide has none.
QList<QStringList> deckPages(const WatcherHarness& h) {
    // Only calls whose path ends in "/deck" are kept; each gives one list with an entry per slide.
    QList<QStringList> decks;
    for (const auto& request : h.slideCalls()) {
        if (!request.path.endsWith("/deck")) continue;
        QStringList pages;
        for (const QJsonValue& slide : request.json().value("slides").toArray())
            pages << slide.toObject().value("page").toString();
        decks << pages;
    }
    return decks;
}

// The last-error file split into lines, with empty lines dropped.
QStringList logLines() { return Private::read("last-error").split('\n', Qt::SkipEmptyParts); }

QList<Slide> slidesOf(int count) {
    QList<Slide> slides;
    for (int n = 1; n <= count; ++n) slides.append(Slide("Slide " + QString::number(n)));
    return slides;
}

TEST(PageMaking, AnAcceptedKeynoteDeckGoesAgainWithAKeptPictureOfEverySlide) {
    WatcherHarness h;
    playTalk(h);
    h.start();
    h.tick();
    h.settle();

    // The second deck call is the one that carries the page pictures.
    EXPECT_EQ(h.calls(), (QStringList{"slide keynote Talk.key 0", "deck keynote Talk.key", "slide keynote Talk.key 0",
                                      "deck keynote Talk.key"}));
    EXPECT_EQ(exports(h, "keynote"), 1);
    const QList<QStringList> decks = deckPages(h);
    ASSERT_EQ(decks.size(), 2);
    // The first send carries no page ids, since nothing has been exported yet.
    EXPECT_EQ(decks[0], QStringList(3, ""));
    const QStringList pages = decks[1];
    ASSERT_EQ(pages.size(), 3);
    // Three distinct ids mean every slide got its own picture.
    EXPECT_EQ(QSet<QString>(pages.begin(), pages.end()).size(), 3);

    QStringList kept;
    for (const QString& id : pages) {
        const QString file = Pages::folder() + "/" + id + ".jpg";
        EXPECT_EQ(Pictures::source(id), (PictureSource{file, std::nullopt, "page.image", true}));
        QFile written(file);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        // The id is the SHA-1 of the written file's bytes.
        EXPECT_EQ(Pictures::sha1(written.readAll()), id);
        kept << id + ".jpg";
    }
    // The export's own folder is gone; the kept pictures stay.
    kept.sort();
    EXPECT_EQ(QDir(Pages::folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), kept);
    EXPECT_EQ(h->pictureNote(), "");

    // The same deck handed over again: no second export, the same pictures.
    Clock::advanceForTesting(11);
    // The first slide answer says the deck is not known, which makes the watcher hand the deck
    // over again; the next answer is empty.
    h.answerInTurn("slide", {{{"known", false}}, {}});
    h.stage.goTo("keynote", 2);
    h.tick();
    h.settle();
    EXPECT_EQ(exports(h, "keynote"), 1);
    ASSERT_EQ(deckPages(h).size(), 3);
    // The third deck call reuses the kept pictures, and the export count stays at 1.
    EXPECT_EQ(deckPages(h).last(), pages);
}

TEST(PageMaking, PowerPointPagesAreMatchedToSlidesWhetherOrNotThePDFHoldsTheHiddenOnes) {
    QMap<bool, QString> thirdSlide;
    for (bool withHidden : {false, true}) {
        SCOPED_TRACE(withHidden ? "with hidden slides" : "without hidden slides");
        WatcherHarness h;
        StageDocument deck = WatcherHarness::deck("Deck.pptx", 4);
        // Slide 2 is hidden; exportsHidden decides whether the exported PDF has a page for it.
        deck.slides[1].hidden = true;
        h.stage.run("powerpoint").open("powerpoint", deck).exportsHidden(withHidden).play("powerpoint", "Deck.pptx");
        const qsizetype before = exports(h, "powerpoint");
        h.start();
        h.tick();
        h.settle();

        EXPECT_EQ(exports(h, "powerpoint"), before + 1);
        ASSERT_EQ(deckPages(h).size(), 2);
        const QStringList pages = deckPages(h).last();
        ASSERT_EQ(pages.size(), 4);
        // Without the hidden page the PDF has three pages, matched to slides 1, 3 and 4, so slide
        // 2 gets none.
        EXPECT_EQ(pages[1].isEmpty(), !withHidden);
        for (int n : {0, 2, 3}) {
            // 40 characters is the length of a hex SHA-1.
            ASSERT_EQ(pages[n].size(), 40) << "slide " << n + 1;
            EXPECT_EQ(QImage(Pictures::source(pages[n])->file).size(), QSize(1280, 720));
        }
        thirdSlide[withHidden] = pages[2];
        // No temporary "vn-pages-" export folder is left behind.
        EXPECT_EQ(QDir(Pages::folder()).entryList({"vn-pages-*"}), QStringList());
    }
    // Page 2 of the shorter PDF went to slide 3: the same picture as page 3 of the longer one.
    EXPECT_EQ(thirdSlide[false], thirdSlide[true]);
}

TEST(PageMaking, AMakingWithoutPicturesIsNotedOnceAndNotTriedAgainUntilTheDeckChanges) {
    struct Case {
        const char* name;
        std::function<void(StageSetup&)> spoil;
        std::function<void(StageSetup&)> mend;
        QString note;
        QString logLine;
    };
    // The note keeps 80 characters of the failure, the emoji at the end whole.
    const QString failure = "Keynote got an error: " + QString(40, 'x') + "👍🏽 and the rest of a long story";
    const QString shown = "execution error: Keynote got an error: " + QString(40, 'x') + "👍🏽";
    // The first case makes the export itself fail with an error code. The second makes it succeed
    // but write nothing. Each mend undoes its own spoiling.
    const QList<Case> cases = {
        {"a failed export",
         [&](StageSetup& s) { s.fail("keynote", "export", -1708, failure); },
         [](StageSetup& s) { s.heal("keynote"); },
         "No slide pictures for “Talk.key” — " + shown,
         "making the keynote slide pictures: execution error: " + failure + " (-1708)"},
        {"an export that wrote nothing",
         [](StageSetup& s) { s.answer("keynote", "export", ""); },
         [](StageSetup& s) {
             QJsonObject keynote = s.model.value("keynote").toObject();
             keynote.remove("answers");
             s.model.insert("keynote", keynote);
             s.save();
         },
         "No slide pictures for “Talk.key” — keynote made none",
         "making the keynote slide pictures: none were made"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WatcherHarness h;
        playTalk(h);
        c.spoil(h.stage);
        const qsizetype before = exports(h, "keynote");
        h.start();
        h.tick();
        h.settle();
        // With no pictures made, the deck is not sent a second time.
        EXPECT_EQ(h.calls(), (QStringList{"slide keynote Talk.key 0", "deck keynote Talk.key", "slide keynote Talk.key 0"}));
        EXPECT_EQ(h->pictureNote(), c.note);
        ASSERT_FALSE(logLines().isEmpty());
        // Log lines carry a prefix before the message, so only the ending is compared.
        EXPECT_TRUE(logLines().last().endsWith(" " + c.logLine)) << logLines().last().toStdString();
        EXPECT_EQ(QDir(Pages::folder()).entryList({"vn-pages-*"}), QStringList());

        // The same deck again: not tried again, whatever the application would do now.
        c.mend(h.stage);
        Clock::advanceForTesting(11);
        h.answer("slide", TestService::json(200, {{"known", false}}));
        h.stage.goTo("keynote", 2);
        h.tick();
        h.settle();
        // The mended application is still not asked, because the deck is unchanged.
        EXPECT_EQ(exports(h, "keynote"), before + 1);

        // A changed deck is made again, and its success clears the note.
        h.stage.editSlide("keynote", talk, 3, StageSlide{"Slide 3, edited"});
        Clock::advanceForTesting(11);
        h.stage.goTo("keynote", 3);
        h.tick();
        h.settle();
        // The edit changes the deck, so a second export runs.
        EXPECT_EQ(exports(h, "keynote"), before + 2);
        EXPECT_EQ(h->pictureNote(), "");
        EXPECT_EQ(deckPages(h).last().filter(QRegularExpression("^[0-9a-f]{40}$")).size(), 3);
    }
}

TEST(PageMaking, ADeckAcceptedAgainWhileItsPicturesAreMadeIsExportedOnce) {
    WatcherHarness h;
    // Export is delayed by about a second (scaled), so the second acceptance arrives while
    // pictures are still being made.
    h.stage.run("keynote").open("keynote", WatcherHarness::deck(talk, 3)).delay("keynote", "export", 1.0 * slowdown);
    h.start();
    Clock::setForTesting(Date{1e9});
    QJsonObject first = awaitValue(WatcherProbe::sendDeck(*h, "keynote", talk, slidesOf(3)));
    Clock::advanceForTesting(11);
    QJsonObject second = awaitValue(WatcherProbe::sendDeck(*h, "keynote", talk, slidesOf(3)));
    EXPECT_FALSE(h->isIdle());  // still making them
    h.settle();

    EXPECT_EQ(exports(h, "keynote"), 1);
    // Two sends plus one deck with pictures, from a single export.
    EXPECT_EQ(h.calls(), QStringList(3, "deck keynote Talk.key"));
    EXPECT_EQ(deckPages(h).last().filter(QRegularExpression("^[0-9a-f]{40}$")).size(), 3);
}

TEST(PageMaking, NothingIsMadeForAnOwnShowNotOnScreenOrAnUnknownApplication) {
    // "pdf" is an own show with no window on screen; "impress" is an application the page maker
    // does not handle.
    for (const QString app : {"pdf", "impress"}) {
        SCOPED_TRACE(app.toStdString());
        WatcherHarness h;
        h.start();
        QJsonObject answer = awaitValue(WatcherProbe::sendDeck(*h, app, "Own.pdf", slidesOf(2)));
        h.settle();
        EXPECT_EQ(h.calls(), QStringList{"deck " + app + " Own.pdf"});
        EXPECT_EQ(h->pictureNote(), "");
        EXPECT_EQ(Private::read("last-error"), "");
        // The pages folder is never even created.
        EXPECT_FALSE(QFileInfo::exists(Pages::folder()));
    }
}

}  // namespace
