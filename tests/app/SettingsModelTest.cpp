/*
 * Tests the settings model over a started WatcherHarness and its fake service. It covers which
 * stored values the model starts from, how the apply button follows the password, the org and the
 * busy flag, and how fields are normalised before they are stored. It also covers every outcome of
 * apply and of starting a demo. Form pairs a started harness with a model whose window callbacks
 * append to a list, so a case can check what the model did to the windows once the close delay has
 * passed. Stored values live in UserDefaults::standard(), so the tests read them back from there
 * and from its file.
 */
#include "app/SettingsModel.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "service/Constants.h"
#include "service/Demo.h"
#include "service/Private.h"
#include "service/Settings.h"
#include "support/Await.h"
#include "support/Printers.h"
#include "support/WatcherHarness.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>
#include <QUrlQuery>
#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

namespace {

using Answer = TestService::Answer;

// A started harness leaves org as acme and server as its service's host, as the first test checks;
// tests change these keys to reach other cases.
UserDefaults& defaults() { return UserDefaults::standard(); }

// The fake service's routes for signing in, for the socket token asked for after a session exists,
// and for starting a demo room.
const QString loginPath = "/svc/auth/auth/login";
const QString tokenPath = "/svc/auth/auth/socket-token";
const QString demoPath = "/svc/auth/auth/demo-room";

// A model over a started watcher that counts what it does to the windows.
struct Form {
    // Declared before model, so the harness is destroyed after the model that was built over it.
    WatcherHarness h;
    std::unique_ptr<SettingsModel> model;
    // Appended to in call order by the callbacks below, so the demo test can check that settings
    // close before the rooms open.
    QStringList windows;

    Form() {
        h.start();
        model = std::make_unique<SettingsModel>(*h);
        model->closeWindow = [this] { windows << "close settings"; };
        model->openRooms = [this] { windows << "show rooms"; };
        // Scaled by slowdown so slow runs still pass; pastTheCloseDelay waits on this same value.
        model->closeAfter = std::chrono::milliseconds(30) * slowdown;
    }
    // Lets a test write f->apply() as if Form were the model.
    SettingsModel* operator->() { return model.get(); }
    // Runs the event loop until a timer of the close delay, started now, has
    // fired: one the model started before it has fired too.
    void pastTheCloseDelay() {
        bool past = false;
        QTimer::singleShot(model->closeAfter, [&past] { past = true; });
        runUntil([&past] { return past; });
    }
};

// Reads the store's file as raw text, so a test can check that nothing like the password was
// written to disk; an unreadable file gives an empty string.
QString settingsFile() {
    QFile file(defaults().filePath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

TEST(SettingsModel, StartsWithTheStoredServerOrgAndEmailNotTheDemos) {
    WatcherHarness h;
    h.start();
    defaults().set("email", "me@example.org");
    // A demo session that ends 600 s after the frozen clock is current while the model is built,
    // yet the model still starts from the stored org rather than demo-org.
    Clock::setForTesting(Date{1e9});
    Demo::set(DemoSession{"demo-org", "d1", "Demo room", "QX", "t", Date{1e9} + 600});
    SettingsModel model(*h);
    EXPECT_EQ(model.server(), h.service.host());
    EXPECT_EQ(model.org(), "acme");
    EXPECT_EQ(model.email(), "me@example.org");
    EXPECT_EQ(model.password(), "");
    EXPECT_EQ(model.message(), "");
    EXPECT_FALSE(model.busy());

    // With the keys gone, server falls back to Maker::serviceHost and org and email fall back to
    // empty.
    defaults().remove("server");
    defaults().remove("org");
    defaults().remove("email");
    SettingsModel bare(*h);
    EXPECT_EQ(bare.server(), Maker::serviceHost);
    EXPECT_EQ(bare.org(), "");
    EXPECT_EQ(bare.email(), "");
}

TEST(SettingsModel, TheDefaultButtonFollowsThePasswordTheOrgAndBusy) {
    Form f;
    EXPECT_EQ(f->applyTitle(), "Save");
    f->setPassword("x");
    EXPECT_EQ(f->applyTitle(), "Sign in");
    EXPECT_TRUE(f->canApply());
    // A tab and a no-break space count as blank, so each of these orgs disables apply; " acme "
    // below is allowed.
    for (const QString org : {"", " \t ", "\u00a0"}) {
        f->setOrg(org);
        EXPECT_FALSE(f->canApply()) << org.toStdString();
    }
    f->setOrg(" acme ");
    EXPECT_TRUE(f->canApply());
}

TEST(SettingsModel, NormalisingTakesBlanksAndTabsButNotLineBreaks) {
    // The no-break space and the em space are trimmed along with spaces and tabs, but the newlines
    // around acme are kept.
    EXPECT_EQ(SettingsModel::normalised(" \t\u00a0Talks Example\u2003 "), "Talks Example");
    EXPECT_EQ(SettingsModel::normalised("\nacme\n"), "\nacme\n");
    EXPECT_EQ(SettingsModel::normalised("   "), "");
}

TEST(SettingsModel, ApplyStoresTheFieldsNormalisedButLeavesThemAsTyped) {
    struct Case {
        QString server, org, email;
        QString storedServer, storedOrg, storedEmail;
    };
    // The first case stores the server lower-cased and trimmed and the org lower-cased, and trims
    // the email but keeps its case; the second stores a blank server as Maker::serviceHost.
    const QList<Case> cases = {
        {"  Talks.EXAMPLE.org\t", " ACME ", "  Me@Example.org ", "talks.example.org", "acme", "Me@Example.org"},
        {" \t ", "acme", "", Maker::serviceHost, "acme", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server.toStdString());
        Form f;
        Private::setCookie("");  // so no request leaves for the typed server
        f->setServer(c.server);
        f->setOrg(c.org);
        f->setEmail(c.email);
        QCoro::waitFor(f->apply());
        EXPECT_EQ(defaults().string("server"), c.storedServer);
        EXPECT_EQ(defaults().string("org"), c.storedOrg);
        EXPECT_EQ(defaults().string("email"), c.storedEmail);
        EXPECT_EQ(f->server(), c.server);
        EXPECT_EQ(f->org(), c.org);
        // With no cookie and no password, apply asks nothing of the service and says the user must
        // sign in.
        EXPECT_EQ(f->message(), "Not signed in — enter your password and sign in.");
        EXPECT_TRUE(f.h.service.requests().isEmpty());
    }
}

TEST(SettingsModel, EveryOutcomeOfApply) {
    struct Case {
        const char* name;
        QString password;
        Answer signIn;
        QString cookie;
        Answer token;
        QString message;  // %HOST% for the server
        bool closes;
    };
    const Answer granted = TestService::json(200, {{"token", "t2"}});
    const Answer refused = TestService::json(403, {});
    // A sign-in is read from a 302: a session cookie means success, while a Location carrying
    // error= gives the message, with "Wrong+password" decoded to "Wrong password".
    const Answer goodSignIn{302, {{"Set-Cookie", "vn-session=fresh; Path=/; HttpOnly"}}, {}, {}};
    const Answer badSignIn{302, {{"Location", "/login?error=Wrong+password"}}, {}, {}};
    // Only a sign-in or a kept cookie that is then granted a token closes the window; each other
    // outcome leaves it open with its message.
    const QList<Case> cases = {
        {"signed in", " pässword 1 ", goodSignIn, "", granted, "Ready to send slides for acme on %HOST%.", true},
        {"saved with the session kept", "", {}, "c00kie", granted, "Ready to send slides for acme on %HOST%.", true},
        {"wrong password", " pässword 1 ", badSignIn, "", granted, "Not signed in: Wrong password", false},
        {"no session", "", {}, "", granted, "Not signed in — enter your password and sign in.", false},
        {"no token", "", {}, "c00kie", refused,
         "Signed in, but this account cannot send slides for acme — check the org, or sign in again.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Form f;
        Private::setCookie(c.cookie);
        f.h.service.answer("POST", loginPath, c.signIn);
        f.h.service.answer("GET", tokenPath, c.token);
        f->setEmail(" me@example.org ");
        f->setPassword(c.password);

        QCoro::Task<> applying = f->apply();
        EXPECT_EQ(defaults().string("email"), "me@example.org");  // stored before the answer
        // The service is asked only when a password or a session cookie exists, and only then is
        // the model busy with its button reading Checking….
        const bool asksTheService = !c.password.isEmpty() || !c.cookie.isEmpty();
        EXPECT_EQ(f->busy(), asksTheService);
        if (asksTheService) {
            EXPECT_EQ(f->applyTitle(), "Checking…");
            EXPECT_FALSE(f->canApply());
        }
        QCoro::waitFor(std::move(applying));

        EXPECT_FALSE(f->busy());
        EXPECT_EQ(f->message(), QString(c.message).replace("%HOST%", f.h.service.host()));
        // The password field is emptied after every outcome, including a failed one.
        EXPECT_EQ(f->password(), "");
        EXPECT_TRUE(f.windows.isEmpty());  // not at once
        f.pastTheCloseDelay();
        EXPECT_EQ(f.windows, c.closes ? QStringList{"close settings"} : QStringList{});
        if (!c.password.isEmpty()) {
            EXPECT_EQ(f.h.service.requests(loginPath).size(), 1);
            const QUrlQuery form(QString::fromUtf8(f.h.service.requests(loginPath).first().body));
            EXPECT_EQ(form.queryItemValue("email", QUrl::FullyDecoded), "me@example.org");
            // The email is sent normalised, but the password is sent exactly as typed, surrounding
            // spaces included.
            EXPECT_EQ(form.queryItemValue("password", QUrl::FullyDecoded), c.password);  // as typed
            // Neither any stored value nor the file holds the password.
            for (const QString& key : defaults().keys())
                EXPECT_FALSE(defaults().value(key).toString().contains("pässword")) << key.toStdString();
            EXPECT_FALSE(settingsFile().contains("ssword"));
        }
    }
}

TEST(SettingsModel, ADemoThatStartsSwapsTheSettingsWindowForTheRooms) {
    Form f;
    // A 201 with org, room, token and end time starts the demo; the typed org and email are not
    // stored.
    f.h.service.answer("POST", demoPath,
                       TestService::json(201, {{"org", "demo-org"},
                                               {"room", QJsonObject{{"id", "d7"}, {"code", "QX7"}}},
                                               {"token", "demo-token"},
                                               {"until", "2099-01-01T10:00:00.250Z"}}));
    f->setOrg("typed-org");
    f->setEmail("typed@example.org");

    QCoro::Task<> starting = f->demo();
    EXPECT_TRUE(f->busy());
    QCoro::waitFor(std::move(starting));

    EXPECT_FALSE(f->busy());
    EXPECT_EQ(f->message(), "");
    EXPECT_EQ(f.windows, (QStringList{"close settings", "show rooms"}));
    ASSERT_TRUE(Demo::current());
    EXPECT_EQ(Demo::current()->org, "demo-org");
    EXPECT_EQ(defaults().string("org"), "acme");  // only the server is stored
    EXPECT_FALSE(defaults().contains("email"));
}

TEST(SettingsModel, ADemoThatCannotStartSaysWhyAndStays) {
    struct Case {
        const char* name;
        Answer answer;
        bool reachable;
        QString message;  // %HOST% for the server
    };
    const QList<Case> cases = {
        {"refused with a reason", TestService::json(503, {{"error", "No demo rooms left"}}), true,
         "No demo: No demo rooms left"},
        {"refused", TestService::json(500, {}), true, "No demo: %HOST% couldn't start a demo just now (500)"},
        {"unreachable", {}, false, "No demo: Can't reach %HOST%: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Form f;
        f.h.service.answer("POST", demoPath, c.answer);
        // The unreachable case points at a closed local port, so the connection fails before the
        // fake service is asked.
        const QString host = c.reachable ? f.h.service.host() : QString("127.0.0.1:%1").arg(TestService::closedPort());
        f->setServer(" " + host + " ");
        QCoro::waitFor(f->demo());
        EXPECT_EQ(defaults().string("server"), host);
        // Only the start is compared, since the text after "Can't reach host: " comes from the
        // network error.
        EXPECT_TRUE(f->message().startsWith(QString(c.message).replace("%HOST%", host))) << f->message().toStdString();
        EXPECT_FALSE(f->busy());
        EXPECT_TRUE(f.windows.isEmpty());
        // No demo session is kept after a failed start.
        EXPECT_FALSE(Demo::kept());
    }
}

// The audience block follows the stored org, not the typed one; the map also needs loaded offers
// with nearby true; during a demo the block shows for the demo's org and the map is hidden.
TEST(SettingsModel, TheAudienceBlockFollowsTheStoredOrgAndTheMapNeedsNearbyOutsideADemo) {
    Form f;
    defaults().remove("org");
    f->setOrg("typed-but-not-saved");
    EXPECT_FALSE(f->showsAudience());

    defaults().set("org", "acme");
    EXPECT_TRUE(f->showsAudience());
    EXPECT_FALSE(f->showsMap());

    f.h.service.answer("GET", "/svc/auth/admin/orgs/acme/slides-languages",
                       TestService::json(200, {{"ok", true}, {"nearby", true}}));
    QCoro::waitFor(f->offer.load());
    EXPECT_TRUE(f->showsMap());

    Clock::setForTesting(Date{1e9});
    Demo::set(DemoSession{"demo-org", "d1", "Demo room", "QX", "t", Date{1e9} + 600});
    defaults().remove("org");
    EXPECT_TRUE(f->showsAudience());  // for the demo's org
    EXPECT_FALSE(f->showsMap());
}

}  // namespace
