/*
 * Tests how OfferModel shows, loads and changes an org's pictures, download and nearby flags. The
 * fixture points the defaults at a TestService host, org acme, with a session cookie set. Each
 * test builds an OfferModel on the shared Network and drives load or set to completion with
 * QCoro::waitFor. It then compares the shown flags, the flags kept in Settings, the note, and the
 * requests the service recorded.
 */
#include "app/OfferModel.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "service/Demo.h"
#include "service/Network.h"
#include "service/Private.h"
#include "service/Settings.h"
#include "support/Printers.h"
#include "support/TestService.h"

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

namespace {

using Answer = TestService::Answer;

UserDefaults& defaults() { return UserDefaults::standard(); }

// The admin path is read with GET and written with PUT; config is the public configuration read
// when the admin read is refused or impossible.
const QString languages = "/svc/auth/admin/orgs/acme/slides-languages";
const QString config = "/org/acme/config.json";
// Expected note whenever the flags come from the public configuration, or from the cache after
// every read failed.
const QString publicNote = "Set for acme. Sign in as one of its clients to change them.";

struct Flags {
    bool pictures, download, nearby;
    bool operator==(const Flags&) const = default;
};

// Lets gtest print Flags in failed EXPECT_EQ messages instead of raw bytes.
void PrintTo(const Flags& f, std::ostream* out) {
    *out << "{pictures " << f.pictures << ", download " << f.download << ", nearby " << f.nearby << "}";
}

Flags shown(const OfferModel& offer) { return {offer.pictures(), offer.download(), offer.nearby()}; }
Flags cached() { return {Settings::allowPictures(), Settings::offerDownload(), Settings::allowNearby()}; }
// Writes flags as a previous session would have kept them, so the model's starting state can be
// checked against them.
void cache(Flags f) {
    Settings::keepOffer(f.pictures, f.download);
    Settings::keepNearby(f.nearby);
}

class OfferModelTest : public ::testing::Test {
protected:
    // Runs before each test: trusting the service and setting server, org and cookie gives the
    // signed-in state; the cookie reappears as the vn-session header checked below.
    void SetUp() override {
        service.trust();
        defaults().set("server", service.host());
        defaults().set("org", "acme");
        Private::setCookie("c00kie");
    }
    // Blocks until the load coroutine has finished, so expectations see its final state.
    void load(OfferModel& offer) { QCoro::waitFor(offer.load()); }
    // An address where nothing listens, for the cases where the server cannot be reached.
    QString closedServer() const { return QString("127.0.0.1:%1").arg(TestService::closedPort()); }

    TestService service;
    Network net;
};

TEST_F(OfferModelTest, StartsFromTheCachedFlagsOfTheOrg) {
    cache({true, false, true});
    OfferModel offer(net);
    EXPECT_EQ(shown(offer), (Flags{true, false, true}));
    EXPECT_FALSE(offer.canChange());
    EXPECT_FALSE(offer.busy());
    EXPECT_EQ(offer.note(), "");
}

TEST_F(OfferModelTest, WithoutAnOrgLoadingAsksNothing) {
    defaults().remove("org");
    cache({true, true, false});
    OfferModel offer(net);
    load(offer);
    EXPECT_EQ(shown(offer), (Flags{true, true, false}));
    EXPECT_FALSE(offer.canChange());
    EXPECT_EQ(offer.note(), "");
    EXPECT_TRUE(service.requests().isEmpty());
}

TEST_F(OfferModelTest, AnAcceptedReadLetsTheSpeakerChangeTheFlags) {
    // Values come in mixed types: bool true and number 1 count as set, but the text "true" does
    // not, hence nearby false below.
    service.answer("GET", languages,
                   TestService::json(200, {{"ok", true}, {"pictures", true}, {"download", 1}, {"nearby", "true"},
                                           {"langs", QJsonArray{"de"}}}));
    cache({false, false, true});
    OfferModel offer(net);
    load(offer);
    EXPECT_TRUE(offer.canChange());
    EXPECT_EQ(offer.note(), "");
    EXPECT_EQ(shown(offer), (Flags{true, true, false}));
    EXPECT_EQ(cached(), (Flags{true, true, false}));
    ASSERT_EQ(service.requests().size(), 1);  // the public configuration is not needed
    EXPECT_EQ(service.requests().first().header("cookie"), "vn-session=c00kie");
}

TEST_F(OfferModelTest, ARefusedReadShowsThePublicConfiguration) {
    struct Case {
        const char* name;
        Answer read;
        bool signedIn;
        qsizetype reads;
    };
    // reads is how many admin reads the second load makes; with no cookie it asks nothing and goes
    // straight to the public configuration.
    const QList<Case> cases = {
        {"ok false", TestService::json(200, {{"ok", false}, {"pictures", true}}), true, 1},
        {"ok as text", TestService::json(200, {{"ok", "true"}, {"pictures", true}}), true, 1},
        {"forbidden", TestService::json(403, {{"error", "not yours"}}), true, 1},
        {"not signed in", TestService::json(200, {{"ok", true}}), false, 0},
    };
    const Answer granted = TestService::json(200, {{"ok", true}, {"pictures", true}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.clearRequests();
        Private::setCookie("c00kie");
        // The granted answer serves the first load, so canChange starts true; the case's answer
        // serves the second.
        service.answerInTurn("GET", languages, {granted, c.read});
        // slidesNearby as the number 1 counts as true, giving {false, true, true}.
        service.answer("GET", config, TestService::json(200, {{"slidesPictures", false}, {"slidesDownload", true},
                                                              {"slidesNearby", 1}}));
        OfferModel offer(net);
        load(offer);
        ASSERT_TRUE(offer.canChange());
        // Dropping the cookie only after the first load makes the second load the only one that is
        // not signed in.
        if (!c.signedIn) Private::setCookie("");

        load(offer);
        EXPECT_FALSE(offer.canChange());  // every load starts over
        EXPECT_EQ(offer.note(), publicNote);
        EXPECT_EQ(shown(offer), (Flags{false, true, true}));
        EXPECT_EQ(cached(), (Flags{false, true, true}));
        EXPECT_EQ(service.requests(languages).size(), 1 + c.reads);
        EXPECT_EQ(service.requests(config).size(), 1);
    }
}

TEST_F(OfferModelTest, WhenNothingCanBeReadTheCacheIsShownWithTheSameNote) {
    // With the config missing and the server closed, both reads fail; the cache written after
    // construction still shows, so load reads the cache anew.
    service.answer("GET", config, TestService::json(404, {}));
    OfferModel offer(net);
    cache({true, true, true});  // kept meanwhile, as by another window
    defaults().set("server", closedServer());
    load(offer);
    EXPECT_EQ(shown(offer), (Flags{true, true, true}));
    EXPECT_FALSE(offer.canChange());
    EXPECT_EQ(offer.note(), publicNote);
}

TEST_F(OfferModelTest, DuringADemoOnlyThePublicConfigurationIsRead) {
    // The clock is frozen at 1e9 and the demo ends 600 later, so the demo is active during the
    // load.
    Clock::setForTesting(Date{1e9});
    Demo::set(DemoSession{"demo-org", "d1", "Demo room", "QX", "t", Date{1e9} + 600});
    // No slidesDownload here, so download comes out false.
    service.answer("GET", "/org/demo-org/config.json",
                   TestService::json(200, {{"slidesPictures", true}, {"slidesNearby", true}}));
    OfferModel offer(net);
    load(offer);
    EXPECT_EQ(offer.note(), "Set for the demo by Veltrano.");
    EXPECT_EQ(shown(offer), (Flags{true, false, true}));
    EXPECT_EQ(cached(), (Flags{true, false, true}));  // under the demo org's keys
    EXPECT_TRUE(defaults().boolean("orgPictures.demo-org"));
    EXPECT_FALSE(defaults().contains("orgPictures.acme"));
    ASSERT_EQ(service.requests().size(), 1);
    EXPECT_EQ(service.requests().first().path, "/org/demo-org/config.json");
}

TEST_F(OfferModelTest, AChangeSendsOnlyItsFlagAndTheServiceHasTheLastWord) {
    cache({false, false, false});
    OfferModel offer(net);
    service.answer("PUT", languages,
                   TestService::json(200, {{"ok", true}, {"pictures", true}, {"download", true}, {"nearby", false}}));

    // nullopt leaves download and nearby unsent; the flag is shown at once, before the PUT is
    // answered.
    QCoro::Task<> change = offer.set(true, std::nullopt, std::nullopt);
    EXPECT_TRUE(offer.pictures());  // at once, before any answer
    EXPECT_TRUE(offer.busy());
    QCoro::waitFor(std::move(change));

    EXPECT_FALSE(offer.busy());
    ASSERT_EQ(service.requests(languages).size(), 1);
    const auto sent = service.requests(languages).first();
    EXPECT_EQ(sent.method, "PUT");
    EXPECT_EQ(sent.header("content-type"), "application/json");
    // Only the changed flag goes in the body.
    EXPECT_EQ(sent.json(), (QJsonObject{{"pictures", true}}));
    // The answer's flags replace what was shown, even those not sent: download becomes true and
    // nearby false.
    EXPECT_EQ(shown(offer), (Flags{true, true, false}));
    EXPECT_EQ(cached(), (Flags{true, true, false}));
    EXPECT_EQ(offer.note(), "Saved, for every room of acme.");
}

TEST_F(OfferModelTest, ARefusedChangeSpringsBackAndSaysWhy) {
    struct Case {
        const char* name;
        Answer answer;
        bool signedIn;
        bool reachable;
        QString note;  // %HOST% for the server
    };
    // A non-string error text falls back to the status code, and ok missing at 200 still counts as
    // refused; with no cookie the note gives 403 although the canned answer is 200.
    const QList<Case> cases = {
        {"error text", TestService::json(500, {{"error", "Only admins may"}}), true, true,
         "Not changed: Only admins may"},
        {"no error text", TestService::json(500, {{"error", 7}}), true, true, "Not changed: %HOST% answered 500"},
        {"ok missing", TestService::json(200, {{"pictures", true}, {"nearby", true}}), true, true,
         "Not changed: %HOST% answered 200"},
        {"not signed in", TestService::json(200, {{"ok", true}}), false, true, "Not changed: %HOST% answered 403"},
        {"no answer", {}, true, false, "Can't reach %HOST% — not changed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString host = c.reachable ? service.host() : closedServer();
        defaults().set("server", host);
        Private::setCookie(c.signedIn ? "c00kie" : "");
        service.answer("PUT", languages, c.answer);
        cache({false, true, false});
        OfferModel offer(net);

        // Asks for pictures and nearby; after the refusal, shown and kept flags return to {false,
        // true, false}.
        QCoro::waitFor(offer.set(true, std::nullopt, true));
        EXPECT_EQ(shown(offer), (Flags{false, true, false}));
        EXPECT_EQ(cached(), (Flags{false, true, false}));
        EXPECT_EQ(offer.note(), QString(c.note).replace("%HOST%", host));
        EXPECT_FALSE(offer.busy());
    }
}

}  // namespace
