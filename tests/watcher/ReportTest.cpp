/*
 * Tests the watcher's problem report: the details block it builds, the dialog it shows, the POST
 * to the report path, and the fallback of copying a mail text to the clipboard. Each test uses the
 * Report fixture, whose report() scripts the Alerts double. It queues the button answers for the
 * dialog and for the outcome alert. When the dialog shows, it records the dialog's views and
 * details, then types the text and the address. The clipboard starts with a marker text, so a test
 * can tell whether anything was copied. The local service records each request so that sent() can
 * read what went out.
 */
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "service/Constants.h"
#include "service/Demo.h"
#include "service/Private.h"
#include "service/Settings.h"
#include "support/Alerts.h"
#include "support/Await.h"
#include "support/SystemNames.h"
#include "support/Printers.h"
#include "support/WatcherHarness.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <gtest/gtest.h>

namespace {

// Every report request is found under this path, both to set the service's answer and to read back
// what was sent.
const QString reportPath = "/svc/auth/auth/report";
// Alert texts and the mail copy are compared against this constant rather than a literal, so the
// checks follow whatever it holds.
const QString support = Maker::supportAddress;

// Read after each report to tell whether Copy put the mail text there or left the marker in place.
QString clipboard() { return QGuiApplication::clipboard()->text(); }

// A watcher signed in to "acme" with the session cookie "c00kie"; the speaker
// writes into the report dialog and picks a button.
struct Report : ::testing::Test {
    WatcherHarness h;
    Alerts alerts;
    QStringList views;  // the dialog's views, top to bottom, by name
    QString details;    // as the details box showed them
    // The email field's placeholder text; it is filled only when the dialog has an email field,
    // which the tests show only when not signed in.
    QString placeholder;

    Report() {
        // The harness starts before the marker is set, so the marker is the clipboard's content
        // when each test begins.
        h.start();
        QGuiApplication::clipboard()->setText("before");
    }

    // Writes into the dialog, picks a button there and then one in the outcome alert.
    void report(const QString& what, int button, const QString& email = {}, int outcomeButton = 0) {
        // Two scripted answers, used in order: the first picks the button in the report dialog,
        // the second the button in the outcome alert that follows it.
        alerts.answers = {{button, false}, {outcomeButton, false}};
        // Alerts without an accessory view are left alone. The dialog's widgets are read before
        // the text is typed, so details holds exactly what the dialog showed.
        alerts.onShow = [this, what, email](const Alert::Request& request) {
            if (!request.accessory) return;
            // The box for what happened must hold the focus when the dialog opens.
            EXPECT_EQ(request.focus, request.accessory->findChild<QPlainTextEdit*>("what"));
            views.clear();
            // Only direct children count, so views lists the dialog's top-level widgets in order.
            // A label is named by its text, any other widget by its object name, e.g. what, Sent
            // with it:, details.
            for (QWidget* view : request.accessory->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                views << (qobject_cast<QLabel*>(view) ? qobject_cast<QLabel*>(view)->text() : view->objectName());
            }
            details = request.accessory->findChild<QPlainTextEdit*>("details")->toPlainText();
            request.accessory->findChild<QPlainTextEdit*>("what")->setPlainText(what);
            // The email field is optional: without it, placeholder keeps its earlier value and the
            // email argument is ignored.
            if (auto* field = request.accessory->findChild<QLineEdit*>("email")) {
                placeholder = field->placeholderText();
                field->setText(email);
            }
        };
        // reportProblem shows the dialog through Alerts, which runs onShow and returns the queued
        // buttons. settle then lets the request and the outcome alert finish before the checks
        // run.
        h->reportProblem();
        h.settle();
    }

    // Reads the recorded requests afresh on each call, so it counts every report sent since the
    // fixture started.
    QList<TestService::Request> sent() const { return h.service.requests(reportPath); }

    // As the machine names itself, not as the program asks for it.
    static QString system() { return SystemNames::system() + ", " + SystemNames::processor(); }
};

TEST_F(Report, TheDetailsBlock) {
    Settings::setRoom("r1", "Hall A");
    h->setStatus("Following “Talk” — slide 3");
    h->setProblem("Can't reach here — check the internet connection");
    // Written with a leading newline and two trailing ones; the expected block shows only the two
    // log lines in order, so the surrounding blank lines are dropped.
    Private::write("last-error", "\n2024-05-01T10:00:00Z cannot reach here: timed out\n"
                                 "2024-05-01T10:01:00Z keynote status: gone\n\n");
    // Fixed-width labels with one field per line, then a blank line and the recent log under its
    // file name.
    EXPECT_EQ(h->reportDetails(),
              "App:       Orvane R.0.43 (Linux)\n"
              "System:    " + system() + "\n"
              "Server:    " + h.service.host() + "\n"
              "Org:       acme\n"
              "Room:      Hall A\n"
              "Signed in: yes\n"
              "Status:    Following “Talk” — slide 3\n"
              "Problem:   Can't reach here — check the internet connection\n"
              "\n"
              "Recent log (last-error):\n"
              "2024-05-01T10:00:00Z cannot reach here: timed out\n"
              "2024-05-01T10:01:00Z keynote status: gone");
}

TEST_F(Report, TheDetailsWithoutAccountOrLog) {
    struct Case {
        const char* name;
        std::function<void()> setUp;
        QString org;
        QString room;
        QString signedIn;
    };
    // Both cases run on one fixture, so settings changed by the first carry into the second; there
    // the demo session supplies the org and the room name.
    const QList<Case> cases = {
        {"not signed in, no org", [] { UserDefaults::standard().remove("org"); Private::setCookie(" \n"); }, "—", "—",
         "no"},
        {"a demo without a cookie",
         [] {
             Private::setCookie("");
             Demo::set(DemoSession{"demo-org", "d1", "Demo room", "QX", "t", Clock::now() + 3600});
         },
         "demo-org", "Demo room", "a demo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.setUp();
        const QStringList lines = h->reportDetails().split('\n');
        // Eleven lines: eight fields, a blank line, the log heading and the (empty) placeholder.
        // For example, Org is at index 3 and Problem at index 7.
        ASSERT_EQ(lines.size(), 11);
        EXPECT_EQ(lines[3], "Org:       " + c.org);
        EXPECT_EQ(lines[4], "Room:      " + c.room);
        EXPECT_EQ(lines[5], "Signed in: " + c.signedIn);
        EXPECT_EQ(lines[7], "Problem:   —");
        EXPECT_EQ(lines[10], "(empty)");  // no log file
    }
    // A log file holding only whitespace and newlines also reads as empty.
    Private::write("last-error", " \n\n");
    EXPECT_TRUE(h->reportDetails().endsWith("Recent log (last-error):\n(empty)"));
}

TEST_F(Report, SignedInSendsWithTheCookieAndWithoutAnAddress) {
    Settings::setRoom("r1", "Hall A");
    // The details end with this noted error, as checked further down.
    Private::noteError("keynote status: gone");
    h.service.answer("POST", reportPath, TestService::json(200, {{"ref", "R-1042"}}));
    // Taken before the dialog opens, so the test can check that the dialog's box and the request's
    // log field carry the same text.
    const QString expectedDetails = h->reportDetails();

    // Surrounding spaces and newlines are trimmed: the request's what field is the bare sentence.
    report("\n  The slides stopped at 4 \n", 0);

    // Signed in, the dialog has no email field between the text box and the details.
    EXPECT_EQ(views, (QStringList{"what", "Sent with it:", "details"}));
    EXPECT_EQ(details, expectedDetails);
    ASSERT_EQ(sent().size(), 1);
    const TestService::Request request = sent().first();
    // Signed in, the session cookie goes as a header, and the body's contact is empty because no
    // address is asked for.
    EXPECT_EQ(request.header("cookie"), "vn-session=c00kie");
    EXPECT_EQ(request.header("user-agent"), "Orvane/R.0.43");
    EXPECT_EQ(request.json(), (QJsonObject{{"app", "mac"},
                                           {"version", "R.0.43"},
                                           {"os", SystemNames::system()},
                                           {"server", h.service.host()},
                                           {"org", "acme"},
                                           {"room", "Hall A"},
                                           {"what", "The slides stopped at 4"},
                                           {"log", expectedDetails},
                                           {"contact", ""}}));
    EXPECT_TRUE(expectedDetails.endsWith(" keynote status: gone"));

    ASSERT_EQ(alerts.asked.size(), 2);
    EXPECT_EQ(alerts.asked[0].message, "Report a problem");
    EXPECT_EQ(alerts.asked[0].informative, "Say what happened, and what you were doing. It goes to " + support +
                                               " with the details below — nothing else — and you will be given a "
                                               "reference.");
    EXPECT_EQ(alerts.asked[0].buttons, (QStringList{"Send", "Copy", "Cancel"}));
    EXPECT_EQ(alerts.asked[1].message, "Sent — your reference is R-1042");
    EXPECT_EQ(alerts.asked[1].informative, "Quote it if you write to " + support + " about this.");
    EXPECT_EQ(alerts.asked[1].buttons, QStringList{"OK"});
    // Send copies nothing, so the marker stays.
    EXPECT_EQ(clipboard(), "before");
}

TEST_F(Report, NotSignedInAsksForAnAddress) {
    Private::setCookie("");
    h.service.answer("POST", reportPath, TestService::json(200, {{"ref", "R-7"}}));

    // The address is trimmed of spaces and tabs before it goes as contact, and an empty text goes
    // as an empty what.
    report("", 0, " \t me@example.org\t ");

    EXPECT_EQ(views, (QStringList{"what", "email", "Sent with it:", "details"}));
    EXPECT_EQ(placeholder, "Your email, for the reply");
    ASSERT_EQ(sent().size(), 1);
    // Not signed in, no cookie header goes with the request.
    EXPECT_FALSE(sent().first().hasHeader("cookie"));
    EXPECT_EQ(sent().first().json().value("contact"), "me@example.org");
    EXPECT_EQ(sent().first().json().value("what"), "");  // nothing written
}

TEST_F(Report, NotSentOffersTheMailCopy) {
    // A marker, replaced below with the server each case uses, because the offline case points at
    // a different address.
    const QString host = "%HOST%";
    struct Case {
        const char* name;
        std::optional<TestService::Answer> answer;  // none: nothing listens
        QString why;
    };
    const QList<Case> cases = {
        {"200 without a reference", TestService::json(200, {{"ok", true}}), "No answer from " + host + "."},
        {"a refusal with its reason", TestService::json(429, {{"error", "Too many reports today"}}),
         "Too many reports today"},
        {"an error that is no text", TestService::json(500, {{"error", 5}}), "No answer from " + host + "."},
        {"an answer that is no JSON", TestService::text(502, "<html>Bad gateway</html>"), "No answer from " + host + "."},
        {"offline", std::nullopt, "Can't reach " + host + ": "},
    };
    for (const Case& c : cases) {
        // The dialog itself always gets Send (0); the loop varies only the outcome alert's button.
        for (int button : {0, 1}) {  // Copy, Cancel
            SCOPED_TRACE(std::string(c.name) + (button == 0 ? ", copied" : ", cancelled"));
            QString server = h.service.host();
            if (c.answer) {
                h.service.answer("POST", reportPath, *c.answer);
            } else {
                // No answer is set; instead the server setting points at a port where nothing
                // listens, so the request cannot connect.
                server = QString("127.0.0.1:%1").arg(TestService::closedPort());
            }
            UserDefaults::standard().set("server", server);
            QGuiApplication::clipboard()->setText("before");
            // last-error and the problem line are cleared so the checks below can show that a
            // failed report leaves both untouched.
            Private::write("last-error", "");
            h->setProblem("");
            alerts.asked.clear();

            report("It froze", 0, {}, button);

            ASSERT_EQ(alerts.asked.size(), 2);
            const Alert::Request& outcome = alerts.asked[1];
            EXPECT_EQ(outcome.message, "The report was not sent");
            const QString why = QString(c.why).replace(host, server);
            // Only the start is compared in every case, because the offline reason continues with
            // the connection error's text; the full text is compared only where an answer came.
            EXPECT_TRUE(outcome.informative.startsWith(why)) << outcome.informative.toStdString();
            EXPECT_TRUE(outcome.informative.endsWith("\n\nCopy it, and email it to " + support + "."));
            if (c.answer) {
                EXPECT_EQ(outcome.informative, why + "\n\nCopy it, and email it to " + support + ".");
            }
            EXPECT_EQ(outcome.buttons, (QStringList{"Copy", "Cancel"}));
            // Copy gives a mail text: a To line, a subject with the version and the org, what
            // happened, then the details the dialog showed, ending with a newline.
            EXPECT_EQ(clipboard(), button == 0 ? "To: " + support +
                                                     "\nSubject: [Orvane R.0.43] Problem report — acme\n\n"
                                                     "What happened:\nIt froze\n\n" + details + "\n"
                                               : "before");
            EXPECT_EQ(h->problem(), "");                     // left alone
            EXPECT_EQ(Private::read("last-error"), "");      // nothing logged
        }
    }
    // Puts the server setting back to the local service after the offline case changed it.
    UserDefaults::standard().set("server", h.service.host());
}

TEST_F(Report, TheFirstDialogsCopyAndCancelSendNothing) {
    struct Case {
        int button;
        std::function<void()> setUp;
        QString clipboard;  // %DETAILS% stands for the details block
    };
    // Only button 1 (Copy) changes the clipboard; button 2 and -1 both leave the marker.
    const QList<Case> cases = {
        {1, [] {},
         "To: " + support + "\nSubject: [Orvane R.0.43] Problem report — acme\n\nWhat happened:\nIt froze on slide 2\n\n"
                            "%DETAILS%\n"},
        {1, [] { UserDefaults::standard().remove("org"); },
         "To: " + support + "\nSubject: [Orvane R.0.43] Problem report — \n\nWhat happened:\n(nothing written)\n\n"
                            "%DETAILS%\n"},
        {2, [] {}, "before"},
        {-1, [] {}, "before"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        // Each setUp's effects persist across cases on this fixture; removing the org only shows
        // in the second case's subject, which then ends with nothing after the dash.
        c.setUp();
        QGuiApplication::clipboard()->setText("before");
        alerts.asked.clear();
        // The expected clipboard tells whether to type a text. A whitespace-only text shows as
        // (nothing written) in the copy.
        const bool written = c.clipboard.contains("It froze");
        report(written ? "  It froze on slide 2\n" : " \n ", c.button);
        EXPECT_EQ(clipboard(), QString(c.clipboard).replace("%DETAILS%", details));
        EXPECT_TRUE(sent().isEmpty());
        // Copy or Cancel in the first dialog ends the flow, so no outcome alert follows.
        EXPECT_EQ(alerts.asked.size(), 1);
    }
}

TEST_F(Report, NeitherPasswordNorCookieGoesOut) {
    const QString password = "pa55-w0rd!";
    const QString cookie = "s3ss10n-v4lue";
    // Login is answered with a redirect that sets the session cookie, and the socket-token call
    // gets a 403; the assert below shows the cookie was stored.
    h.service.answer("POST", "/svc/auth/auth/login",
                     TestService::Answer{302, {{"Set-Cookie", ("vn-session=" + cookie + "; Path=/").toUtf8()}}, {}, {}});
    h.service.answer("GET", "/svc/auth/auth/socket-token", TestService::json(403, {}));
    awaitValue(h->applySettings("me@example.org", password));
    ASSERT_EQ(Private::cookie(), cookie);
    // The failed welcome call leaves an entry in last-error, so the details include a log that is
    // not empty.
    h.answer("welcome", TestService::json(500, {}));
    QCoro::waitFor(WatcherProbe::showWelcome(*h, "Hello"));  // a failure in the log
    h.service.answer("POST", reportPath, TestService::json(503, {}));

    report("It stopped", 0, {}, 0);  // sent, refused, then copied

    ASSERT_EQ(sent().size(), 1);
    ASSERT_FALSE(clipboard().isEmpty());
    ASSERT_FALSE(Private::read("last-error").isEmpty());
    // Checks all three outgoing texts: the request body, the mail copy on the clipboard, and the
    // details shown in the dialog.
    for (const QString& secret : {password, cookie}) {
        SCOPED_TRACE(secret.toStdString());
        EXPECT_FALSE(QString::fromUtf8(sent().first().body).contains(secret));
        EXPECT_FALSE(clipboard().contains(secret));
        EXPECT_FALSE(details.contains(secret));
    }
}

}  // namespace
