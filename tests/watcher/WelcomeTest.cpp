/*
 * Tests for the welcome-slide dialog of a watcher signed in to "acme". The ask helper scripts the
 * Alerts stub: when the dialog shows, it records the prefilled notice, replaces it with the typed
 * text and presses the chosen button, then the harness settles. The tests then check the notice
 * saved in UserDefaults under a key per org and room, the JSON posted to the welcome endpoint, and
 * the status or problem derived from the reply. They also check that a failed call and a cancel
 * leave the earlier state in place.
 */
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "service/Demo.h"
#include "service/Settings.h"
#include "support/Alerts.h"
#include "support/Printers.h"
#include "support/WatcherHarness.h"

#include <QJsonArray>
#include <QPlainTextEdit>
#include <gtest/gtest.h>

namespace {

// Fixed end of the dialog's informative text, which the tests expect right after "It shows
// <place>".
const QString informativeTail =
    " on the phones, with “the slides will appear here” in each language. Anything you write below goes under the "
    "room’s name: the next talk, or the session’s programme. Up to 5 lines.";

// A watcher signed in to "acme"; the speaker types into the welcome dialog and picks a button.
struct Welcome : ::testing::Test {
    WatcherHarness h;
    Alerts alerts;
    QString shownNotice;  // what the dialog offered

    // Each TEST_F builds a new fixture, so every test starts from a freshly started harness.
    Welcome() { h.start(); }

    // Button 0 is Show. Tests pass 1 for Cancel and -1 for a dialog closed without a button.
    void ask(const QString& typed, int button = 0) {
        alerts.answers = {{button, false}};
        // Runs when the dialog appears. It saves the prefilled text before overwriting it, so
        // shownNotice shows what the dialog loaded from storage.
        alerts.onShow = [&](const Alert::Request& request) {
            // The accessory must be a plain-text editor that also has focus. If it is not,
            // ASSERT_NE only leaves this lambda, and the failure is still recorded.
            auto* notice = qobject_cast<QPlainTextEdit*>(request.accessory);
            ASSERT_NE(notice, nullptr);
            EXPECT_EQ(request.focus, notice);
            shownNotice = notice->toPlainText();
            notice->setPlainText(typed);
        };
        h->askWelcome();
        h.settle();
    }

    // Only requests on /svc/vn/<org>/welcome are counted. The org defaults to the signed-in
    // "acme".
    QList<TestService::Request> welcomeCalls(const QString& org = "acme") const {
        return h.service.requests("/svc/vn/" + org + "/welcome");
    }
};

TEST_F(Welcome, KeptPerOrgAndRoomAndSentTrimmed) {
    struct Case {
        const char* name;
        std::function<void()> setUp;
        QString key;
        QString org;
        QString room;  // id sent by the client, empty when none
        QString roomName;
        QString typed;
        QString notice;
    };
    const QList<Case> cases = {
        {"a room chosen", [] { Settings::setRoom("r1", "Hall A"); }, "welcomeNotice.acme.r1", "acme", "r1", "Hall A",
         "\n  Next: the keynote at 10\nthen coffee \t\n", "Next: the keynote at 10\nthen coffee"},
        {"no room", [] { Settings::setRoom(std::nullopt, {}); }, "welcomeNotice.acme.", "acme", "", "",
         "Lunch at one", "Lunch at one"},
        {"an empty notice", [] { Settings::setRoom(std::nullopt, {}); }, "welcomeNotice.acme.", "acme", "", "",
         " \n\t ", ""},
        {"a demo",
         [] { Demo::set(DemoSession{"demo-org", "d1", "Demo room", "QX", "t", Clock::now() + 3600}); },
         "welcomeNotice.demo-org.d1", "demo-org", "d1", "Demo room", "Try it", "Try it"},
    };
    // The demo case posts under demo-org rather than acme, so a 200 reply is registered for that
    // path first.
    h.service.answer("POST", "/svc/vn/demo-org/welcome", TestService::json(200, {}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.setUp();
        // The key is "welcomeNotice.<org>.<room>", ending in a bare dot when there is no room.
        // Storing an old value proves the dialog prefills from this exact key.
        UserDefaults::standard().set(c.key, "Last time's notice");
        h.clearCalls();
        h.service.clearRequests();
        alerts.asked.clear();

        ask(c.typed);

        ASSERT_EQ(alerts.asked.size(), 1);
        const Alert::Request& request = alerts.asked.first();
        EXPECT_EQ(request.message, "Show the welcome slide");
        // For example, "acme — Hall A" with a room name, or just "acme" without one.
        const QString place = c.org + (c.roomName.isEmpty() ? "" : " — " + c.roomName);
        EXPECT_EQ(request.informative, "It shows " + place + informativeTail);
        EXPECT_EQ(request.buttons, (QStringList{"Show", "Cancel"}));
        EXPECT_EQ(shownNotice, "Last time's notice");

        EXPECT_EQ(UserDefaults::standard().value(c.key), QVariant(c.notice));  // stored even when empty
        const auto sent = welcomeCalls(c.org);
        ASSERT_EQ(sent.size(), 1);
        QJsonObject expected{{"roomName", c.roomName}, {"notice", c.notice}};
        // The "room" field is sent only when the client has a room id; "roomName" is always sent,
        // even when empty.
        if (!c.room.isEmpty()) expected.insert("room", c.room);
        EXPECT_EQ(sent.first().json(), expected);
        // Leaves demo mode so the next case uses the signed-in org again.
        Demo::set(std::nullopt);
    }
}

// A "languages" value that is not an array, or holds a non-string, counts as 1 language; an empty
// array counts as 0. A "connected" value must be an integer, so 1.5 and "3" give 0. Only a count
// of exactly 1 is singular.
TEST_F(Welcome, TheStatusCountsLanguagesAndPhones) {
    struct Case {
        QJsonObject answer;
        QString status;
    };
    const QList<Case> cases = {
        {{{"languages", QJsonArray{"en", "fr", "de"}}, {"connected", 1}},
         "Welcome slide showing, in 3 languages — 1 phone connected"},
        {{{"languages", QJsonArray{"en"}}, {"connected", 0}}, "Welcome slide showing, in 1 language — 0 phones connected"},
        {{}, "Welcome slide showing, in 1 language — 0 phones connected"},
        {{{"languages", "en, fr"}, {"connected", 12}}, "Welcome slide showing, in 1 language — 12 phones connected"},
        {{{"languages", QJsonArray{"en", 2}}}, "Welcome slide showing, in 1 language — 0 phones connected"},
        {{{"languages", QJsonArray{}}, {"connected", 2}}, "Welcome slide showing, in 0 languages — 2 phones connected"},
        {{{"connected", 1.5}}, "Welcome slide showing, in 1 language — 0 phones connected"},
        {{{"connected", "3"}}, "Welcome slide showing, in 1 language — 0 phones connected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status.toStdString() + " from " + QJsonDocument(c.answer).toJson(QJsonDocument::Compact).toStdString());
        // Set before each call to show that a successful reply clears an earlier problem.
        h->setProblem("an earlier problem");
        h.answer("welcome", TestService::json(200, c.answer));
        ask("Hello");
        EXPECT_EQ(h->status(), c.status);
        EXPECT_EQ(h->problem(), "");
    }
}

TEST_F(Welcome, AFailedCallShowsTheProblemAndKeepsTheStatusAndNotice) {
    h->setStatus("Following “Talk” — slide 2");
    h.answer("welcome", TestService::json(500, {}));
    ask("Doors open at nine");
    // Not sent again, so nothing promises it.
    EXPECT_EQ(h->problem(), h.service.host() + " couldn't take the slides just now");
    EXPECT_EQ(h->status(), "Following “Talk” — slide 2");
    // The notice is stored even though the call failed.
    EXPECT_EQ(UserDefaults::standard().string("welcomeNotice.acme."), "Doors open at nine");
    EXPECT_EQ(welcomeCalls().size(), 1);  // not tried again
}

TEST_F(Welcome, CancelTouchesNothing) {
    for (int button : {1, -1}) {  // Cancel, or the dialog closed
        SCOPED_TRACE(button);
        UserDefaults::standard().set("welcomeNotice.acme.", "Kept");
        ask("Something else", button);
        EXPECT_EQ(UserDefaults::standard().string("welcomeNotice.acme."), "Kept");
        EXPECT_TRUE(welcomeCalls().isEmpty());
        // The status stays at its starting text because nothing was sent.
        EXPECT_EQ(h->status(), "Waiting for a Keynote or PowerPoint show");
    }
}

}  // namespace
