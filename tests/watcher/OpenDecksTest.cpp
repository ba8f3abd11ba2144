/*
 * Tests how the watcher reads decks that are open but not playing. The fixture pins the test
 * clock, opens "Talk.key" in Keynote, starts the harness and uses up the warm-up ticks. Each test
 * then moves the clock with step() and checks the stage journal's read lines, the service calls
 * and the status. The cases cover the thirty-second reread, the once-a-second open-name query, the
 * ready line, a failed call, untitled names, open windows, decks just sent by a show, and the same
 * title in two applications.
 */
#include "app/Windows.h"
#include "platform/Clock.h"
#include "support/Printers.h"
#include "support/WatcherHarness.h"

#include <QWidget>
#include <gtest/gtest.h>

namespace {

// Keynote runs with "Talk.key" open, not playing; nothing else is installed.
class OpenDecks : public ::testing::Test {
protected:
    void SetUp() override {
        // Pinning the clock makes every step() offset exact, so the thirty-second and one-second
        // limits can be crossed on purpose.
        Clock::setForTesting(Date{700000000});
        h.stage.run("keynote").open("keynote", WatcherHarness::deck("Talk.key", 3));
        h.start();
        // The three compilations done ahead come first.
        for (int i = 0; i < 3; ++i) h.tick();
    }
    // Advances the test clock, runs one poll and waits for the work it started; step(0) polls
    // without moving time.
    void step(double seconds) {
        Clock::advanceForTesting(seconds);
        h.tick();
        h.settle();
    }
    // The journal gets one "keynote deck" line per read of the deck, so this counts reads rather
    // than sends.
    qsizetype deckReads() const { return h.stage.journal().filter("keynote deck").size(); }

    WatcherHarness h;
};

TEST_F(OpenDecks, AnUnchangedDeckIsReadEveryThirtySecondsAndSentOnce) {
    step(0);
    // The second time with its slide pictures.
    EXPECT_EQ(h.calls(), (QStringList{"deck keynote Talk.key", "deck keynote Talk.key"}));
    EXPECT_EQ(deckReads(), 1);

    step(1);
    // 1 + 28 = 29 s since the first read, still under thirty.
    step(28);
    EXPECT_EQ(deckReads(), 1);  // read less than 30 s ago
    // 29 + 1.5 = 30.5 s, so the deck is read a second time.
    step(1.5);
    EXPECT_EQ(deckReads(), 2);
    EXPECT_EQ(h.calls().size(), 2);  // unchanged: not sent again

    StageSlide edited{"Slide 2, edited"};
    h.stage.editSlide("keynote", "Talk.key", 2, edited);
    step(31);
    EXPECT_EQ(deckReads(), 3);
    ASSERT_EQ(h.calls().size(), 4);  // the edited deck, and again with its new slide pictures
    // Index 2 is the first send of the edited deck, and array index 1 is slide 2.
    EXPECT_EQ(h.slideCalls()[2].json().value("slides").toArray()[1].toObject().value("text"), "Slide 2, edited");
}

TEST_F(OpenDecks, TheOpenNameIsAskedAtMostOnceASecond) {
    step(0);
    // 0.5 + 0.4 = 0.9 s since the first query, so no second query yet.
    step(0.5);
    step(0.4);
    EXPECT_EQ(h.stage.journal().filter("keynote open").size(), 1);
    // 0.9 + 0.2 = 1.1 s, past the one-second limit.
    step(0.2);
    EXPECT_EQ(h.stage.journal().filter("keynote open").size(), 2);
}

TEST_F(OpenDecks, TheReadyLineNamesTheCountAndThePackOrTheTitle) {
    struct Case {
        const char* name;
        QJsonObject answer;
        int slides;
        QString status;
    };
    // Each case reopens the deck with a new slide count and steps 31 s to force a fresh read. A
    // string pack is named in the status; a missing or numeric pack falls back to the title. The
    // count is never made singular.
    const QList<Case> cases = {
        {"with a pack", {{"pack", "p9"}}, 12, "Ready: “Talk.key” — 12 slides, pack p9"},
        {"without a pack", {{"ok", true}}, 11, "Ready: “Talk.key” — 11 slides, pack Talk.key"},
        {"one slide", {{"pack", 4}}, 1, "Ready: “Talk.key” — 1 slides, pack Talk.key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h.stage.open("keynote", WatcherHarness::deck("Talk.key", c.slides));
        h.answer("deck", TestService::json(200, c.answer));
        step(31);
        EXPECT_EQ(h->status(), c.status);
    }
}

TEST_F(OpenDecks, AFailedDeckCallWritesNoReadyLine) {
    // A 500 answer leaves the waiting status in place but sets a problem.
    h.answer("deck", TestService::text(500, ""));
    step(0);
    EXPECT_EQ(h->status(), "Waiting for a Keynote or PowerPoint show");
    EXPECT_FALSE(h->problem().isEmpty());
    step(1);
    EXPECT_EQ(h.calls().size(), 1);  // the same unchanged deck is not read again for 30 s
}

TEST_F(OpenDecks, UntitledDocumentsAreNeverRead) {
    // The match ignores case and allows text after "Untitled".
    for (const QString name : {"Untitled", "untitled 3", "UNTITLED copy"}) {
        h.stage.open("keynote", WatcherHarness::deck(name, 2));
        step(2);
    }
    EXPECT_EQ(deckReads(), 0);
    EXPECT_TRUE(h.calls().isEmpty());
}

TEST_F(OpenDecks, NothingIsAskedWhileAWindowIsOpen) {
    // While this window is open, the Keynote open query is never made.
    Windows::show("settings", "Orvane", [] { return new QWidget; });
    step(2);
    step(2);
    EXPECT_TRUE(h.stage.journal().filter("keynote open").isEmpty());
    Windows::close("settings");
    step(0);
    EXPECT_EQ(h.calls(), (QStringList{"deck keynote Talk.key", "deck keynote Talk.key"}));  // the second with pictures
}

TEST_F(OpenDecks, ADeckJustSentByAShowIsNotReadAheadForThirtySeconds) {
    // The deck is sent here by the playing show, not by the open-deck reader.
    h.stage.play("keynote", "Talk.key");
    step(0);
    h.stage.stop("keynote");
    step(1);
    h.clearCalls();
    const qsizetype reads = deckReads();
    step(1);
    step(20);
    EXPECT_EQ(deckReads(), reads);
    step(10);
    EXPECT_EQ(deckReads(), reads + 1);
    EXPECT_TRUE(h.calls().filter("deck").isEmpty());  // unchanged since the show sent it
}

TEST_F(OpenDecks, TheSameDocumentInBothApplicationsIsTwoDecks) {
    // The same name open in PowerPoint counts as a separate deck, so both are read and sent.
    h.stage.run("powerpoint").open("powerpoint", WatcherHarness::deck("Talk.key", 3));
    step(0);
    QStringList calls = h.calls();
    calls.sort();  // the two readings run side by side
    // Each the second time with its slide pictures.
    EXPECT_EQ(calls, (QStringList{"deck keynote Talk.key", "deck keynote Talk.key", "deck powerpoint Talk.key",
                                  "deck powerpoint Talk.key"}));
}

}  // namespace
