#include "platform/Clock.h"
#include "rooms/Place.h"
#include "service/Settings.h"
#include "support/Await.h"
#include "support/FakePositionSource.h"
#include "support/Printers.h"
#include "support/TempHome.h"
#include "support/WatcherHarness.h"

#include <gtest/gtest.h>

namespace {

FakePositionSource* source = nullptr;  // the location rows' own

// One of the watcher's waits: what starts it, what is done once it may be
// over, and how often the thing waited for has happened.
struct Wait {
    const char* name;
    double seconds;
    std::function<void(WatcherHarness&)> begin;  // sets the stage, starts the watcher and the wait
    std::function<void(WatcherHarness&)> look;
    std::function<qsizetype(const WatcherHarness&)> count;
};

void step(WatcherHarness& h) {
    h.tick();
    h.settle();
}

qsizetype scripts(const WatcherHarness& h, const QString& kind) {
    return h.stage.journal().filter("keynote " + kind).size();
}
qsizetype calls(const WatcherHarness& h, const QString& call) {
    return h.service.requests(WatcherHarness::callPath(call)).size();
}

// Keynote runs with "Talk.key" open, not playing; after the three compilations
// ahead, the first scan of open decks reads it and sends it.
void openTalk(WatcherHarness& h) {
    h.stage.run("keynote").open("keynote", WatcherHarness::deck("Talk.key", 3));
    h.start();
    for (int i = 0; i < 3; ++i) h.tick();
    step(h);
}

// Keynote plays "Talk.key" in an org that lets people nearby find the talk; the
// step after the one that found the show sends the first presence message.
void presentNearby(WatcherHarness& h) {
    source = new FakePositionSource;
    Place::resetSharedForTesting(source);
    Settings::keepNearby(true);
    h.stage.run("keynote").open("keynote", WatcherHarness::deck("Talk.key", 3)).play("keynote", "Talk.key");
    h.start();
    step(h);
    step(h);
}

void sendTalkDeck(WatcherHarness& h) {
    awaitValue(WatcherProbe::sendDeck(*h, "keynote", "Talk.key", {Slide(QString("One")), Slide(QString("Two"))}));
}

// The wall clock steps (set by hand, by the network's time, or on waking from
// sleep) while the watcher waits: each wait keeps its length in time passing.
TEST(WallClockStep, NeitherStallsNorHastensAWait) {
    const QList<Wait> waits = {
        {"a presenter's rest after an unanswered question", 15,
         [](WatcherHarness& h) {
             h.stage.run("keynote").open("keynote", WatcherHarness::deck("Talk.key", 3)).play("keynote", "Talk.key");
             h.stage.fail("keynote", "status", -600, "Keynote got an error: Application isn't running.");
             h.start();
             step(h);
             h.stage.heal("keynote");
         },
         step, [](const WatcherHarness& h) { return scripts(h, "status"); }},
        {"the open-document question", 1, openTalk, step,
         [](const WatcherHarness& h) { return scripts(h, "open"); }},
        {"reading an open deck again", 30, openTalk, step,
         [](const WatcherHarness& h) { return scripts(h, "deck"); }},
        {"the same deck handed over again", 10,
         [](WatcherHarness& h) {
             h.start();
             sendTalkDeck(h);
         },
         sendTalkDeck, [](const WatcherHarness& h) { return calls(h, "deck"); }},
        {"the next presence message", 300, presentNearby, step,
         [](const WatcherHarness& h) { return calls(h, "here"); }},
        {"asking for this computer's location again", 240, presentNearby, step,
         [](const WatcherHarness&) { return qsizetype(source->requests); }},
    };
    for (double wallStep : {-3600.0, 3600.0}) {
        for (const Wait& wait : waits) {
            SCOPED_TRACE(std::string(wait.name) + ", the wall clock stepped by " + std::to_string(wallStep) + " s");
            TempHome home;
            WatcherHarness h;
            Clock::setForTesting(Date{1e9});
            wait.begin(h);
            const qsizetype before = wait.count(h);
            ASSERT_GT(before, 0);

            Clock::setForTesting(Clock::now() + wallStep);
            Clock::advanceForTesting(wait.seconds - 0.1);
            wait.look(h);
            EXPECT_EQ(wait.count(h), before) << "not before its time";
            Clock::advanceForTesting(1.1);  // open decks are looked at once a second
            wait.look(h);
            EXPECT_EQ(wait.count(h), before + 1) << "once its time has passed";
        }
    }
}

}  // namespace
