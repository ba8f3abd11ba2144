/*
 * Tests how the watcher applies new settings, reacts to a changed room, and starts and ends a demo
 * session, each against a WatcherHarness whose test service answers the sign-in, socket-token,
 * demo-room and call paths. Most tests begin from a Following fixture, where Keynote is already
 * followed and its recorded calls are cleared, so only calls made after the action are counted.
 * Each test sets shared state first: the Clock, the Private cookie, the Demo session or the
 * Settings room. After the action it checks the watcher's problem, status and following flag.
 * Where following was reset, the test advances the clock 11 seconds and runs a step to see the
 * running show handed over again as new.
 */
#include "pictures/Pictures.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "service/Demo.h"
#include "service/Private.h"
#include "service/Settings.h"
#include "support/Await.h"
#include "support/Files.h"
#include "support/Images.h"
#include "support/Printers.h"
#include "support/WatcherHarness.h"

#include <QImage>
#include <QJsonArray>
#include <gtest/gtest.h>

namespace {

// Expected status once following has been reset and no show has been taken up yet.
const QString waiting = "Waiting for a Keynote or PowerPoint show";
// Request paths on the test service; tests count requests to them to see whether a sign-in or a
// fresh socket token was asked for.
const QString signIn = "/svc/auth/auth/login";
const QString tokenPath = "/svc/auth/auth/socket-token";

// A Keynote show followed and sent; then the settings are applied.
struct Following {
    // Reached in each test as f.h; the fixture owns it, so the harness lives as long as the
    // Following value.
    WatcherHarness h;
    Following() {
        // Keynote runs with a two-slide "Talk.key" open and playing, so the first step finds a
        // show at slide 1.
        h.stage.run("keynote").open("keynote", WatcherHarness::deck("Talk.key", 2)).play("keynote", "Talk.key");
        h.start();
        h.tick();
        h.settle();
        // Cleared after the first step has settled, so h.calls() in a test holds only what the
        // action under test caused.
        h.clearCalls();
    }
};

// Each row runs on a fresh Following with its own cookie, sign-in answer and token answer, and
// checks the outcome, message, problem and whether following was reset.
TEST(ApplySettings, EveryOutcome) {
    // signInAnswer is registered only when password is non-empty; reset means following is dropped
    // and the status falls back to waiting.
    struct Case {
        const char* name;
        QString password;
        TestService::Answer signInAnswer;
        QString cookieBefore;
        TestService::Answer tokenAnswer;
        bool ok;
        QString message;
        QString problem;
        bool reset;
    };
    // The expected messages carry "%HOST%", which is replaced by h.service.host() before
    // comparing, so the table does not depend on the service's address.
    const QString host = "%HOST%";
    const TestService::Answer granted = TestService::json(200, {{"token", "t2"}});
    const TestService::Answer refused = TestService::json(403, {});
    // Both sign-in answers are 302 redirects: the good one sets a session cookie, and the bad one
    // carries an error in Location, which the wrong-password row expects to see in its message.
    const TestService::Answer goodSignIn{302, {{"Set-Cookie", "vn-session=fresh; Path=/; HttpOnly"}}, {}, {}};
    const TestService::Answer badSignIn{302, {{"Location", "/login?error=Wrong+password"}}, {}, {}};
    const QList<Case> cases = {
        {"empty password with a good session", "", {}, "c00kie", granted, true,
         "Ready to send slides for acme on " + host + ".", "", true},
        {"good password", "pw", goodSignIn, "", granted, true, "Ready to send slides for acme on " + host + ".", "",
         true},
        {"wrong password", "pw", badSignIn, "c00kie", granted, false, "Not signed in: Wrong password",
         "Not signed in — click to open Settings", false},
        {"no session stored", "", {}, "", granted, false, "Not signed in — enter your password and sign in.",
         "Not signed in — click to open Settings", true},  // reset, though not set up: nothing follows
        {"no socket token", "", {}, "c00kie", refused, false,
         "Signed in, but this account cannot send slides for acme — check the org, or sign in again.",
         "Not allowed to send slides for “acme” — click to check Settings", true},
    };
    // Clock::useSystem comes before the harness is built, so a testing time fixed by the previous
    // row does not leak into this row's setup.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clock::useSystem();
        Following f;
        WatcherHarness& h = f.h;
        Private::setCookie(c.cookieBefore);
        // The sign-in answer is registered only for rows with a password; the request count
        // checked below is 1 for those rows and 0 for the others.
        if (!c.password.isEmpty()) h.service.answer("POST", signIn, c.signInAnswer);
        h.service.answer("GET", tokenPath, c.tokenAnswer);
        // The time is fixed at 1e9 and the demo session runs until 1e9 + 600, so a live demo is in
        // place before applySettings; it must be gone afterwards in every row.
        Clock::setForTesting(Date{1e9});
        Demo::set(DemoSession{"d", "r", "n", "c", "t", Date{1e9} + 600});

        Watcher::Applied applied = awaitValue(h->applySettings("me@example.org", c.password));
        EXPECT_EQ(applied.ok, c.ok);
        EXPECT_EQ(applied.message, QString(c.message).replace(host, h.service.host()));
        EXPECT_EQ(h->problem(), c.problem);
        EXPECT_FALSE(Demo::kept());  // the demo ends whatever the outcome
        EXPECT_FALSE(h->demoUntil());
        EXPECT_EQ(h.service.requests(signIn).size(), c.password.isEmpty() ? 0 : 1);
        // Trace of the wrong-password row: reset is false, so following stays true and the status
        // still reads slide 1.
        EXPECT_EQ(h->following(), !c.reset);
        EXPECT_EQ(h->status(), c.reset ? waiting : "Following “Talk.key” — slide 1");

        // The no-session row resets but is not set up, so this block is skipped for it.
        if (c.reset && h->isSetUp()) {  // the next step hands the running show over as new
            Clock::advanceForTesting(11);
            h.tick();
            h.settle();
            // After the 11-second advance and one step, the show is sent again as new: exactly one
            // deck call, with the slide call for index 0 first.
            EXPECT_EQ(h.calls().filter("deck").size(), 1);
            EXPECT_EQ(h.calls().first(), "slide keynote Talk.key 0");
        }
    }
}

// Even with an empty password, applying asks for one more socket token, rereads the room name from
// Settings, and clears ready and pack.
TEST(ApplySettings, TheTokenIsAskedForAfreshAndTheRoomNameRead) {
    Following f;
    WatcherHarness& h = f.h;
    Settings::setRoom("r1", "Hall 1");
    // Counted before the apply, so the expected tokens + 1 is the request the apply itself made.
    const qsizetype tokens = h.service.requests(tokenPath).size();
    awaitValue(h->applySettings("", ""));
    EXPECT_EQ(h.service.requests(tokenPath).size(), tokens + 1);
    EXPECT_EQ(h->roomName(), "Hall 1");
    EXPECT_FALSE(h->ready());
    EXPECT_FALSE(h->pack());
}

// roomChanged(false) only rereads the room name; roomChanged(true) also drops following, ready and
// the count of decks sent, but leaves the status alone.
TEST(RoomChanged, ResetsWhatWasSentOnlyWhenResending) {
    Following f;
    WatcherHarness& h = f.h;
    Settings::setRoom("r2", "Hall 2");
    h->roomChanged(false);
    EXPECT_EQ(h->roomName(), "Hall 2");
    EXPECT_TRUE(h->following());

    h->roomChanged(true);
    EXPECT_FALSE(h->following());
    EXPECT_FALSE(h->ready());
    EXPECT_EQ(h->status(), "Following “Talk.key” — slide 1");  // kept until the next step
    EXPECT_EQ(WatcherProbe::decksSent(*h), 0);

    Clock::advanceForTesting(11);
    h.tick();
    h.settle();
    EXPECT_EQ(h.calls().first(), "slide keynote Talk.key 0");
    // The show sent again after the change carries the new room id.
    EXPECT_EQ(h.slideCalls().first().json().value("room"), "r2");
    EXPECT_EQ(h.calls().filter("end").size(), 0);  // no end for the old room

    // Once Keynote has stopped and a tick has seen it, roomChanged(true) has no show to keep
    // showing, so the status becomes waiting.
    h.stage.stop("keynote");
    h.tick();
    h->roomChanged(true);
    EXPECT_EQ(h->status(), waiting);
}

TEST(RoomChanged, ResendingForgetsThePackAndThePicturesAskedFor) {
    // An 8×8 image encoded as JPEG is written to disk and registered; the returned id is what
    // wantImages asks for.
    const QByteArray jpeg = Images::encoded(QImage(8, 8, QImage::Format_RGB32), "jpg");
    const QString id = Pictures::registerReady(Files::write(Files::path("photo.jpg"), jpeg), jpeg);
    const QJsonObject wants{{"wantImages", QJsonArray{id}}};
    for (const bool resend : {false, true}) {
        SCOPED_TRACE(resend ? "resending" : "not resending");
        WatcherHarness h;
        // The first slide answer hands back pack "p-1", which the watcher keeps until a resending
        // room change.
        h.answerInTurn("slide", {{{"pack", "p-1"}}});
        // Figure uploads are answered after 300 ms, so the first upload is still under way when
        // the room changes.
        h.answer("figure", TestService::Answer{200, {}, "{}", std::chrono::milliseconds(300)});
        h.stage.run("keynote").open("keynote", WatcherHarness::deck("Talk.key", 2)).play("keynote", "Talk.key");
        h.start();
        h.tick();
        h.settle();
        ASSERT_EQ(h->pack(), "p-1");

        WatcherProbe::sendPictures(*h, wants, "keynote", "Talk.key");  // its upload under way
        h->roomChanged(resend);
        EXPECT_EQ(h->pack(), resend ? std::nullopt : std::optional<QString>("p-1"));
        // Asked for again by the new room, it goes again; asked again in the same room, it does not.
        WatcherProbe::sendPictures(*h, wants, "keynote", "Talk.key");
        h.settle();
        // Trace: without resending, the second request in the same room adds no figure call,
        // giving 1; with resending it is sent again, giving 2.
        EXPECT_EQ(h.calls().filter("figure").size(), resend ? 2 : 1);
    }
}

const QString demoPath = "/svc/auth/auth/demo-room";

// The service lends the demo room "Demo 7" of that org, with the token "demo-token".
TestService::Answer demoLent(const QString& org) {
    // A 201 answer naming the org, a room with id "d7", the token and an end time.
    return TestService::json(201, {{"org", org},
                                   {"room", QJsonObject{{"id", "d7"}, {"code", "QX7"}, {"name", "Demo 7"}}},
                                   {"token", "demo-token"},
                                   {"until", "2099-01-01T10:00:00.250Z"}});
}

TEST(DemoStartEnd, StartingSendsTheRunningShowToTheDemoRoom) {
    Following f;
    WatcherHarness& h = f.h;
    h.service.answer("POST", demoPath, demoLent("demo-org"));
    // Slide and deck answers sit under "demo-org" because the demo lends that org, not the regular
    // one.
    h.service.answer("POST", "/svc/vn/demo-org/slide", TestService::json(200, {}));
    h.service.answer("POST", "/svc/vn/demo-org/deck", TestService::json(200, {}));
    h->setProblem("old trouble");

    // startDemo yields no value on success and the failure text otherwise.
    std::optional<QString> failure = awaitValue(h->startDemo());
    EXPECT_FALSE(failure);
    ASSERT_TRUE(Demo::current());
    EXPECT_EQ(h->demoUntil(), Demo::current()->until);
    EXPECT_EQ(h->problem(), "");
    EXPECT_FALSE(h->following());

    Clock::advanceForTesting(11);
    h.tick();
    h.settle();
    // The step after the advance sends under the demo org, with the demo token and the demo room's
    // id "d7".
    const auto demoSlides = h.service.requests("/svc/vn/demo-org/slide");
    ASSERT_FALSE(demoSlides.isEmpty());
    EXPECT_EQ(demoSlides.first().header("authorization"), "Bearer demo-token");
    EXPECT_EQ(demoSlides.first().json().value("room"), "d7");
}

TEST(DemoStartEnd, EndingDropsTheDemoTokenSoTheNextCallAsksForOne) {
    Following f;
    WatcherHarness& h = f.h;
    h.service.answer("POST", demoPath, demoLent("acme"));  // slide calls under the same org
    ASSERT_FALSE(awaitValue(h->startDemo()));
    Clock::advanceForTesting(11);
    h.tick();
    h.settle();
    ASSERT_FALSE(h.slideCalls().isEmpty());
    EXPECT_EQ(h.slideCalls().last().header("authorization"), "Bearer demo-token");

    h->endDemo("Demo ended");
    // Counted after endDemo but before the step, so the extra token request comes from the step
    // that needs a token again.
    const qsizetype tokens = h.service.requests(tokenPath).size();
    h.clearCalls();
    Clock::advanceForTesting(11);
    h.tick();
    h.settle();
    ASSERT_FALSE(h.slideCalls().isEmpty());
    // With the demo dropped, slide calls go back to the regular token "t1".
    EXPECT_EQ(h.slideCalls().first().header("authorization"), "Bearer t1");
    EXPECT_EQ(h.service.requests(tokenPath).size(), tokens + 1);
}

TEST(DemoStartEnd, ARefusedStartChangesNothing) {
    Following f;
    WatcherHarness& h = f.h;
    // A 503 whose "error" text becomes the failure that startDemo returns.
    h.service.answer("POST", demoPath, TestService::json(503, {{"error", "No demo rooms free"}}));
    h->setProblem("as it was");
    std::optional<QString> failure = awaitValue(h->startDemo());
    EXPECT_EQ(failure, "No demo rooms free");
    // A refused start leaves the problem, status and following exactly as they were.
    EXPECT_EQ(h->problem(), "as it was");
    EXPECT_EQ(h->status(), "Following “Talk.key” — slide 1");
    EXPECT_TRUE(h->following());
    EXPECT_FALSE(Demo::kept());
}

TEST(DemoStartEnd, EndingShowsTheNoteAndResets) {
    Following f;
    WatcherHarness& h = f.h;
    Clock::setForTesting(Date{1e9});
    Demo::set(DemoSession{"d", "r", "n", "c", "t", Date{1e9} + 600});
    h->setProblem("trouble");
    // Ending while set up puts the note in the status at once, clears the problem and stops
    // following.
    h->endDemo("Demo ended");
    EXPECT_FALSE(Demo::kept());
    EXPECT_EQ(h->status(), "Demo ended");
    EXPECT_EQ(h->problem(), "");
    EXPECT_FALSE(h->following());
}

TEST(DemoStartEnd, EndingWhenNotSetUpLeavesTheNoteToThePollStep) {
    WatcherHarness h;
    // Removing "org" makes the watcher not set up, so endDemo leaves status and problem as they
    // were; the next tick shows the note along with the not-signed-in problem.
    UserDefaults::standard().remove("org");
    h.start();
    h->setProblem("as it was");
    h->endDemo("Demo ended");
    EXPECT_EQ(h->status(), waiting);
    EXPECT_EQ(h->problem(), "as it was");
    h.tick();
    EXPECT_EQ(h->status(), "Demo ended");
    EXPECT_EQ(h->problem(), "Not signed in — click to open Settings");
}

}  // namespace
