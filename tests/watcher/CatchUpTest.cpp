// What the service missed while it was down or failing reaches it once it
// takes calls again: the latest state, in order, nothing twice.
#include "platform/Clock.h"
#include "support/Printers.h"
#include "support/WatcherHarness.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Moves the clock on in poll steps of 0.25 s, each run to its end.
void runFor(WatcherHarness& h, double seconds) {
    for (double gone = 0; gone < seconds; gone += 0.25) {
        Clock::advanceForTesting(0.25);
        h.tick();
        h.settle();
    }
}

// Runs poll steps until the service has this many slide calls, for at most `seconds`.
double runUntilCalls(WatcherHarness& h, qsizetype count, double seconds) {
    double gone = 0;
    while (h.calls().size() < count && gone < seconds) {
        runFor(h, 0.25);
        gone += 0.25;
    }
    return gone;
}

struct Fault {
    const char* name;
    std::function<void(WatcherHarness&)> begin, end;
    QString problem;  // %HOST% for the server
};

const QList<Fault> faults = {
    {"the service stops answering", [](WatcherHarness& h) { h.service.stop(); },
     [](WatcherHarness& h) { h.service.restart(); }, "Can't reach %HOST% — check the internet connection"},
    {"the service answers 500",
     [](WatcherHarness& h) {
         for (const QString call : {"slide", "deck", "end"}) h.answer(call, TestService::text(500, "down"));
     },
     [](WatcherHarness& h) {
         for (const QString call : {"slide", "deck", "end"}) h.answer(call, TestService::json(200, {}));
         h.clearCalls();  // what it refused meanwhile
     },
     "%HOST% couldn't take the slides just now — it will keep trying"},
};

void playTalk(WatcherHarness& h) {
    h.stage.run("keynote").open("keynote", WatcherHarness::deck("Talk.key", 5)).play("keynote", "Talk.key", 1);
    Clock::setForTesting(Date{1e9});
    h.start();
    h.tick();
    h.settle();
    h.clearCalls();
}

// The talk plays; the service goes down and the speaker moves on to the slide.
void downAt(WatcherHarness& h, int slide) {
    playTalk(h);
    h.service.stop();
    h.stage.goTo("keynote", slide);
    runFor(h, 0.5);
}

TEST(CatchUp, AfterAFaultTheServiceGetsTheLatestSlideThenTheEndInOrderOnce) {
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.name);
        WatcherHarness h;
        playTalk(h);
        const QString host = h.service.host();

        fault.begin(h);
        for (int slide : {2, 3, 4}) {
            h.stage.goTo("keynote", slide);
            runFor(h, 1.5);  // retries fall due and fail meanwhile
        }
        h.stage.stop("keynote");
        runFor(h, 1.5);
        EXPECT_EQ(h->problem(), QString(fault.problem).replace("%HOST%", host));
        EXPECT_EQ(h->status(), "Waiting for a Keynote or PowerPoint show");

        fault.end(h);
        const double waited = runUntilCalls(h, 2, 5);
        EXPECT_LE(waited, 5);
        EXPECT_EQ(h.calls(), (QStringList{"slide keynote Talk.key 3", "end keynote Talk.key"}));
        EXPECT_EQ(h->problem(), "");

        runFor(h, 60);
        EXPECT_EQ(h.calls().size(), 2) << "nothing the service took goes again";
    }
}

TEST(CatchUp, RetriesComeSoonThenFurtherApartUpToHalfAMinute) {
    WatcherHarness h;
    downAt(h, 2);

    // The service is reachable again but refuses: each retry reaches it, at the
    // time it falls due.
    QList<double> retries;
    Date last = Clock::now();
    h.service.restart();
    h.answer("slide", TestService::text(500, "still down"));
    for (int n = 0; n < 8; ++n) {
        const qsizetype before = h.calls().size();
        runUntilCalls(h, before + 1, 40);
        ASSERT_EQ(h.calls().size(), before + 1) << "retry " << n;
        retries.append(Clock::now() - last);
        last = Clock::now();
    }
    EXPECT_LE(retries.first(), 2.0);
    for (double gap : retries) EXPECT_LE(gap, 30.0);
    EXPECT_GE(retries.last(), 16.0) << "the waits grow";
    EXPECT_EQ(h.calls().filter("slide keynote Talk.key 1").size(), 8);
}

// A newer change takes the place of the retry; what is already owed of an
// earlier show goes first.
TEST(CatchUp, ANewerChangeReplacesThePendingRetryAndShowsKeepTheirOrder) {
    WatcherHarness h;
    downAt(h, 3);
    h.stage.stop("keynote").run("powerpoint").open("powerpoint", WatcherHarness::deck("Other.pptx", 2));
    runFor(h, 0.5);
    h.stage.play("powerpoint", "Other.pptx", 2);
    runFor(h, 0.5);

    h.service.restart();
    runUntilCalls(h, 4, 5);
    runFor(h, 30);
    EXPECT_EQ(h.calls(), (QStringList{"slide keynote Talk.key 2", "end keynote Talk.key", "deck powerpoint Other.pptx",
                                      "slide powerpoint Other.pptx 1",
                                      // the accepted deck once more, with its slide pictures
                                      "deck powerpoint Other.pptx"}));
}

// The place the catch-up was for is gone: the running show goes to the new one as new.
TEST(CatchUp, NothingOwedGoesToAnotherRoom) {
    WatcherHarness h;
    downAt(h, 2);
    h->roomChanged(true);
    h.service.restart();
    h.clearCalls();
    runFor(h, 40);
    const QStringList calls = h.calls();
    ASSERT_FALSE(calls.isEmpty());
    EXPECT_EQ(calls.first(), "slide keynote Talk.key 1");
    EXPECT_EQ(calls.filter("slide keynote Talk.key 1").size(), 2) << "sent as a new show: slide, deck, slide";
}

}  // namespace
