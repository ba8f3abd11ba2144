/*
 * Tests a single poll step of the watcher against a scripted stage. A table of situations starts a
 * show, runs a first step, overwrites the status, changes the stage, and checks only the calls and
 * status of the second step. Further tests cover Keynote taking precedence over PowerPoint, the
 * end job when a show stops, idle work with nothing installed, a missing or foreign sign-in, an
 * expired demo, and the icon's order of choice.
 */
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "service/Demo.h"
#include "service/Private.h"
#include "support/Printers.h"
#include "support/WatcherHarness.h"

#include <gtest/gtest.h>

namespace {

const QString waiting = "Waiting for a Keynote or PowerPoint show";

// Something plays before the first step; then the stage changes and one more
// step runs. The calls of that second step and the status after it are checked;
// the status was overwritten in between, as the demo-limit or welcome lines do.
struct Situation {
    const char* name;
    // Sets up what plays before the first step.
    std::function<void(StageSetup&)> before;
    // The stage change made before the second step.
    std::function<void(StageSetup&)> change;
    QStringList calls;
    // The expected status after the second step; "written meanwhile" means the step wrote none.
    QString status;
};

TEST(PollStep, Situations) {
    const QString untouched = "written meanwhile";
    const QList<Situation> situations = {
        {"the same slide again",
         [](StageSetup& s) { s.play("keynote", "Talk.key", 2); },
         [](StageSetup&) {},
         {},
         untouched},
        {"back one slide",
         [](StageSetup& s) { s.play("keynote", "Talk.key", 5); },
         [](StageSetup& s) { s.goTo("keynote", 4); },
         {"slide keynote Talk.key 3"},
         "Following “Talk.key” — slide 4"},
        {"Keynote and PowerPoint both playing",
         [](StageSetup& s) { s.play("keynote", "Talk.key", 1).play("powerpoint", "Other.pptx", 3); },
         [](StageSetup& s) { s.goTo("powerpoint", 4); },
         {},
         untouched},
        {"the same title moves from Keynote to PowerPoint",
         [](StageSetup& s) { s.play("keynote", "Talk.key", 2); },
         [](StageSetup& s) {
             // A title moving to another application counts as a new show. So slide, deck and
             // slide go out, and then the deck again with its pictures.
             s.stop("keynote").open("powerpoint", WatcherHarness::deck("Talk.key", 5)).play("powerpoint", "Talk.key", 2);
         },
         // The deck goes once more with its slide pictures.
         {"slide powerpoint Talk.key 1", "deck powerpoint Talk.key", "slide powerpoint Talk.key 1",
          "deck powerpoint Talk.key"},
         "Following “Talk.key” — slide 2"},
        {"the show ends",
         [](StageSetup& s) { s.play("keynote", "Talk.key", 3); },
         [](StageSetup& s) { s.stop("keynote"); },
         {"end keynote Talk.key"},
         waiting},
    };
    for (const Situation& situation : situations) {
        SCOPED_TRACE(situation.name);
        WatcherHarness h;
        h.stage.run("keynote").run("powerpoint");
        h.stage.open("keynote", WatcherHarness::deck("Talk.key", 5));
        h.stage.open("powerpoint", WatcherHarness::deck("Other.pptx", 5));
        situation.before(h.stage);
        h.start();
        h.tick();
        h.settle();
        h.clearCalls();
        // Overwriting here lets the check tell whether the second step wrote any status at all.
        h->setStatus(untouched);

        situation.change(h.stage);
        h.tick();
        h.settle();
        EXPECT_EQ(h.calls(), situation.calls);
        EXPECT_EQ(h->status(), situation.status);
    }
}

TEST(PollStep, WhileKeynotePlaysPowerPointIsNotAsked) {
    WatcherHarness h;
    h.stage.run("keynote").run("powerpoint");
    h.stage.open("keynote", WatcherHarness::deck("Talk.key", 2)).play("keynote", "Talk.key");
    h.stage.open("powerpoint", WatcherHarness::deck("Other.pptx", 2)).play("powerpoint", "Other.pptx");
    h.start();
    for (int i = 0; i < 3; ++i) h.tick();
    h.settle();
    // While Keynote plays, PowerPoint gets no journal line at all, not even a status query.
    for (const QString& line : h.stage.journal()) EXPECT_FALSE(line.startsWith("powerpoint")) << line.toStdString();
    EXPECT_EQ(h->status(), "Following “Talk.key” — slide 1");
}

TEST(PollStep, AShowThatEndsGetsOneEndJobAndTheSameStepDoesIdleWork) {
    WatcherHarness h;
    h.stage.run("keynote").open("keynote", WatcherHarness::deck("Talk.key", 2)).play("keynote", "Talk.key");
    h.start();
    // One compilation is left to do for each of Keynote's three scripts.
    const qsizetype warmUp = WatcherProbe::warmUpLeft(*h);
    ASSERT_EQ(warmUp, 3);  // Keynote's status, open and slide scripts
    h.tick();
    h.settle();
    h.stage.stop("keynote");
    h.tick();
    // The ending step compiles one script ahead, clears following, and sets the index to -1,
    // meaning no current slide.
    EXPECT_EQ(WatcherProbe::warmUpLeft(*h), warmUp - 1);  // one compilation in the ending step
    EXPECT_FALSE(h->following());
    EXPECT_EQ(WatcherProbe::index(*h), -1);
    // The end job runs in a later tick and settle, and is sent exactly once.
    h.tick();
    h.settle();
    EXPECT_EQ(h.calls().filter("end"), (QStringList{"end keynote Talk.key"}));
}

TEST(PollStep, WithNothingInstalledTheFirstIdleStepLooksAtOpenDecks) {
    WatcherHarness h;
    h.start();
    // With nothing installed there is nothing to compile ahead.
    EXPECT_EQ(WatcherProbe::warmUpLeft(*h), 0);
    h.stage.run("keynote").open("keynote", WatcherHarness::deck("Talk.key", 2));  // installed after start
    h.tick();
    h.settle();
    // The second time with its slide pictures.
    EXPECT_EQ(h.calls(), (QStringList{"deck keynote Talk.key", "deck keynote Talk.key"}));
}

TEST(PollStep, NotSetUpShowsTheNoteAndTouchesNothing) {
    const QList<QPair<const char*, std::function<void()>>> cases = {
        {"a blank session", [] { Private::setCookie(" \n"); }},
        {"the session of another server", [] { UserDefaults::standard().set("server", "elsewhere.example"); }},
    };
    for (const auto& [what, notSetUp] : cases) {
        SCOPED_TRACE(what);
        WatcherHarness h;
        h.stage.run("keynote").open("keynote", WatcherHarness::deck("Talk.key", 2)).play("keynote", "Talk.key");
        notSetUp();
        h.start();
        h.tick();
        h.settle();
        EXPECT_EQ(h->status(), "Not set up yet");
        EXPECT_EQ(h->problem(), "Not signed in — click to open Settings");
        EXPECT_EQ(h->icon(), "exclamationmark.bubble");
        // Neither the stage nor the service is touched.
        EXPECT_TRUE(h.stage.journal().isEmpty());
        EXPECT_TRUE(h.calls().isEmpty());
    }
}

TEST(PollStep, AnExpiredDemoEndsWithItsNote) {
    struct Case {
        const char* name;
        bool signedIn;
        QString status, problem;
    };
    const QList<Case> cases = {
        {"signed in", true, "The demo hour is over", ""},
        {"not signed in", false, "The demo hour is over", "Not signed in — click to open Settings"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WatcherHarness h;
        // Removing "org" makes the harness count as not signed in.
        if (!c.signedIn) UserDefaults::standard().remove("org");
        Clock::setForTesting(Date{900000000});
        // The demo ends 60 s after the pinned time, so advancing 60 s reaches the end.
        Demo::set(DemoSession{"demo-org", "d1", "Demo room", "C0DE", "demo-token", Date{900000000} + 60});
        h.start();
        EXPECT_TRUE(h->demoUntil());
        Clock::advanceForTesting(60);
        h.tick();
        // The demo session is no longer kept once it expires.
        EXPECT_FALSE(Demo::kept());
        EXPECT_FALSE(h->demoUntil());
        EXPECT_EQ(h->status(), c.status);
        // Without a sign-in, the not-signed-in problem is shown as well.
        EXPECT_EQ(h->problem(), c.problem);
    }
}

TEST(PollStep, IconFollowsProblemThenReadyOrFollowing) {
    WatcherHarness h;
    h.start();
    // Problem wins over following, and following over the plain icon.
    EXPECT_EQ(h->icon(), "captions.bubble");
    h->setFollowing(true);
    EXPECT_EQ(h->icon(), "captions.bubble.fill");
    h->setProblem("Trouble");
    EXPECT_EQ(h->icon(), "exclamationmark.bubble");
}

}  // namespace
