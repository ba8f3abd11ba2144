// What the watcher does when it is made: the settings when the program is not
// set up, the update checks, and the script compilations of its idle steps.
#include "platform/Clock.h"
#include "service/Private.h"
#include "support/Await.h"
#include "support/Printers.h"
#include "support/WatcherHarness.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Runs once set up and once with an empty cookie, which leaves the program not set up.
TEST(StartUp, NotSetUpTheSettingsWindowOpensOnTheFirstTurnOfTheLoop) {
    for (const bool setUp : {false, true}) {
        SCOPED_TRACE(setUp ? "set up" : "not set up");
        WatcherHarness h;
        if (!setUp) Private::setCookie("");
        h.start(Watcher::Start::withTimers);
        int opened = 0;
        // The hook is installed right after start, and the count is still 0 before the event loop
        // turns, so the window opens from a queued call rather than during construction.
        h->openSettings = [&] { ++opened; };
        EXPECT_EQ(opened, 0) << "not while the watcher is being made";
        // One turn of the loop opens the settings only when the program is not set up.
        QCoreApplication::processEvents();
        EXPECT_EQ(opened, setUp ? 0 : 1);
        // Two further poll steps do not open the window again.
        h.pollSteps(2);
        EXPECT_EQ(opened, setUp ? 0 : 1);
    }
}

TEST(StartUp, TheFirstUpdateCheckComesFiveSecondsAfterStartAndThenOneADayFromStart) {
    WatcherHarness h;
    h.service.answer("GET", WatcherHarness::versionPath,
                     TestService::json(200, {{"mac", QJsonObject{{"version", "0.44"}}}}));
    Clock::setForTesting(Date{1e9});
    h.start(Watcher::Start::withTimers);
    auto checks = [&] { return h.service.requests(WatcherHarness::versionPath).size(); };

    // Seconds after start, with the number of checks expected by then; 86,400 gives 2 because the
    // daily checks count from start, not from the 5-second one.
    const QList<std::pair<double, qsizetype>> moments = {
        {4.9, 0}, {5, 1}, {86'399.9, 1}, {86'400, 2}, {172'799.9, 2}, {172'800, 3}, {259'200, 4}};
    for (const auto& [since, expected] : moments) {
        SCOPED_TRACE(since);
        Clock::setForTesting(Date{1e9 + since});
        // Waits until the expected number of checks has arrived, then runs a little longer so that
        // a check arriving too early fails the equality.
        ASSERT_TRUE(runUntil([&, expected = expected] { return checks() >= expected; }));
        runFor(100 * slowdown);  // anything more would come now
        EXPECT_EQ(checks(), expected);
    }
    ASSERT_TRUE(h->update());
    EXPECT_EQ(h->update()->version, "0.44");
}

TEST(StartUp, SixIdleStepsCompileBothApplicationsScriptsAndTheSeventhLooksAtOpenDecks) {
    WatcherHarness h;
    h.stage.run("keynote").run("powerpoint");
    h.start();
    // Six warm-up steps are left after start, and each tick uses one; after step + 1 ticks, 5 -
    // step remain.
    EXPECT_EQ(WatcherProbe::warmUpLeft(*h), 6);
    auto compiled = [](const Presenter& presenter) {
        QStringList names = presenter.scripts.compiled.keys();
        std::sort(names.begin(), names.end());
        return names;
    };
    // Journal lines ending in " open" mark a script that looked at a presenter's open documents.
    auto looked = [&] { return h.stage.journal().filter(QRegularExpression(" open$")); };

    // The status script is compiled by the first step's question anyway; Keynote's three come first.
    const QList<std::pair<QStringList, QStringList>> afterEachStep = {
        {{"status"}, {"status"}},
        {{"open", "status"}, {"status"}},
        {{"open", "slide", "status"}, {"status"}},
        {{"open", "slide", "status"}, {"status"}},
        {{"open", "slide", "status"}, {"open", "status"}},
        {{"open", "slide", "status"}, {"open", "slide", "status"}},
    };
    // Trace: Keynote gains "open" at step 2 and "slide" at step 3; PowerPoint gains "open" at step
    // 5 and "slide" at step 6. No open-document question is asked during these steps.
    for (qsizetype step = 0; step < afterEachStep.size(); ++step) {
        SCOPED_TRACE(step + 1);
        h.tick();
        EXPECT_EQ(compiled(h.keynote), afterEachStep[step].first);
        EXPECT_EQ(compiled(h.powerpoint), afterEachStep[step].second);
        EXPECT_EQ(WatcherProbe::warmUpLeft(*h), 5 - step);
        EXPECT_TRUE(looked().isEmpty());
    }
    // The seventh tick, with warm-up done, asks both presenters for their open documents.
    h.tick();
    EXPECT_EQ(looked(), (QStringList{"keynote open", "powerpoint open"}));
}

}  // namespace
