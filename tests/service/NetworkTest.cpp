/*
 * Drives Network against a local TestService to pin down sign-in, socket-token handling, slide
 * sends, org and rooms calls, demo start and problem reports. The fixture trusts the service,
 * points the "server" default at it and sets org to "acme", so the paths below are built from that
 * org. Helpers read back the requests the service saw and the lines Network writes to Private's
 * "last-error" file. Calls are awaited from the test body with awaitValue or QCoro::waitFor. Tests
 * then compare the outcome, the messages, the stored cookie and the log.
 */
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "service/Demo.h"
#include "service/Network.h"
#include "service/Private.h"
#include "service/Settings.h"
#include "support/Await.h"
#include "support/TestService.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

namespace {

using Answer = TestService::Answer;

UserDefaults& defaults() { return UserDefaults::standard(); }

// log() reads the error log whole. logTexts() drops the first space-separated word of each
// non-empty line, so tests compare the message text without whatever leads each line.
QString log() { return Private::read("last-error"); }
QStringList logTexts() {
    QStringList texts;
    for (const QString& line : log().split('\n', Qt::SkipEmptyParts)) texts.append(line.section(' ', 1));
    return texts;
}

// The headers are appended rather than replacing the answer's own, so a helper-built answer keeps
// what it already carries.
Answer withHeaders(Answer answer, QList<QPair<QByteArray, QByteArray>> headers) {
    answer.headers += headers;
    return answer;
}

// These are paths as the service sees them. The slide and languages paths embed the fixture's org,
// "acme".
const QString tokenPath = "/svc/auth/auth/socket-token";
const QString slidePath = "/svc/vn/acme/slide";
const QString loginPath = "/svc/auth/auth/login";
const QString demoPath = "/svc/auth/auth/demo-room";
const QString reportPath = "/svc/auth/auth/report";
const QString languagesPath = "/svc/auth/admin/orgs/acme/slides-languages";

class NetworkTest : public ::testing::Test {
protected:
    // Each test starts pointed at the fixture's own service with org "acme". A cookie is stored
    // only when a test calls signedIn().
    void SetUp() override {
        service.trust();
        useServer(service.host());
        defaults().set("org", "acme");
    }
    static void useServer(const QString& host) { defaults().set("server", host); }
    void signedIn() { Private::setCookie("c00kie-value"); }
    // The queued token answers are served one per token request, in order.
    void tokensGiven(QList<Answer> answers) { service.answerInTurn("GET", tokenPath, answers); }
    static Answer token(const QString& value) { return TestService::json(200, {{"token", value}}); }

    // By default this posts {"index":3} to the "slide" call, which reaches slidePath under the
    // org.
    Result<QJsonObject> send(const QString& path = "slide", const QJsonObject& body = {{"index", 3}}) {
        return awaitValue(net.send(path, body));
    }
    // Returns the error message. If the call succeeded against the test's expectation, it records
    // that failure and returns an empty string.
    QString sendFailure(const QString& path = "slide") {
        auto result = send(path);
        EXPECT_FALSE(result.ok());
        return result.ok() ? QString() : result.error().message;
    }
    // The query string is cut off, so a token request compares equal to tokenPath whatever org it
    // encodes.
    QStringList paths() const {
        QStringList seen;
        for (const auto& request : service.requests()) seen.append(request.path.section('?', 0, 0));
        return seen;
    }
    QString server() const { return service.host(); }

    // service is declared before net, so it is built first and destroyed last, and outlives any
    // request net still has open.
    TestService service;
    Network net;
};

// Sign-in

TEST_F(NetworkTest, SignInTakesTheSessionCookieWhateverTheStatus) {
    // Only the vn-session cookie is taken, even when another Set-Cookie comes before it.
    // Attributes after ';' are dropped, and a 302 counts as much as a 200.
    struct Case {
        int status;
        QList<QPair<QByteArray, QByteArray>> headers;
        QString cookie;
    };
    const QList<Case> cases = {
        {200, {{"Set-Cookie", "vn-session=abc123; Path=/; HttpOnly"}}, "abc123"},
        {302, {{"Location", "/home"}, {"Set-Cookie", "vn-session=xyz; Secure"}}, "xyz"},
        {302, {{"Set-Cookie", "theme=dark; Path=/"}, {"Set-Cookie", "vn-session=second; Path=/"}}, "second"},
    };
    for (const Case& c : cases) {
        service.answer("POST", loginPath, withHeaders(TestService::text(c.status, ""), c.headers));
        // No message, that is nullopt, means the sign-in succeeded.
        EXPECT_EQ(QCoro::waitFor(net.signIn("a@b.org", "pw")), std::nullopt) << c.status;
        EXPECT_EQ(Private::cookie(), c.cookie);
    }
}

// The message comes from the error parameter of the Location, wherever it points. It is
// percent-decoded and pluses become spaces: "Wrong%2Bpassword%21" gives "Wrong password!", so even
// an encoded plus ends up as a space. An empty error, an empty vn-session value, or a cookie whose
// name only begins with vn-session all fall back to "Sign-in failed" with the status.
TEST_F(NetworkTest, SignInMessagesWithoutACookie) {
    struct Case {
        Answer answer;
        QString message;
    };
    const QList<Case> cases = {
        {withHeaders(TestService::text(302, ""), {{"Location", "/login?error=Wrong+password"}}), "Wrong password"},
        {withHeaders(TestService::text(302, ""), {{"Location", "/login?x=1&error=Wrong%2Bpassword%21"}}),
         "Wrong password!"},
        {withHeaders(TestService::text(303, ""), {{"Location", "https://elsewhere.example/in?error=No%20such%20user"}}),
         "No such user"},
        {TestService::text(401, ""), "Sign-in failed (401)"},
        {withHeaders(TestService::text(302, ""), {{"Location", "/login?error="}}), "Sign-in failed (302)"},
        {withHeaders(TestService::text(302, ""), {{"Set-Cookie", "vn-session=; Path=/"}}), "Sign-in failed (302)"},
        {withHeaders(TestService::text(200, ""), {{"Set-Cookie", "vn-sessionX=1"}}), "Sign-in failed (200)"},
    };
    for (const Case& c : cases) {
        service.answer("POST", loginPath, c.answer);
        EXPECT_EQ(QCoro::waitFor(net.signIn("a@b.org", "pw")), c.message);
        EXPECT_EQ(Private::cookie(), "");
    }
}

// Letters of any script stay as they are, while space and reserved characters are percent-encoded:
// '+' as %2B, '@' as %40, '&' as %26, '%' as %25, and space as %20 rather than '+'. The characters
// '~', '-', '.' and '_' stay plain. The sign-in post carries no cookie, and its user-agent lacks
// the program's own name, which other calls send.
TEST_F(NetworkTest, SignInSendsAFormThatKeepsLettersOfEveryScript) {
    service.answer("POST", loginPath, withHeaders(TestService::text(302, ""), {{"Set-Cookie", "vn-session=s"}}));
    QCoro::waitFor(net.signIn("zoë+1@exämple.org", "p w&x=y+é/~ü-._%字"));

    ASSERT_EQ(service.requests().size(), 1);
    const auto request = service.requests().first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.body, QString("email=zoë%2B1%40exämple.org&password=p%20w%26x%3Dy%2Bé%2F~ü-._%25字").toUtf8());
    EXPECT_EQ(request.header("content-type"), "application/x-www-form-urlencoded");
    EXPECT_FALSE(request.hasHeader("cookie"));
    EXPECT_FALSE(request.header("user-agent").contains("Orvane"));
}

// A host with a space fails before any request, with a fixed message. A closed port gives "Cannot
// reach" with the host and a reason, and the size check requires that reason not to be empty.
// Neither attempt reaches the service.
TEST_F(NetworkTest, SignInThatCannotBeMade) {
    useServer("bad host");
    EXPECT_EQ(QCoro::waitFor(net.signIn("a@b.org", "pw")), "That server name will not do");

    QString closed = QString("127.0.0.1:%1").arg(TestService::closedPort());
    useServer(closed);
    auto message = QCoro::waitFor(net.signIn("a@b.org", "pw"));
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->startsWith("Cannot reach " + closed + ": ")) << message->toStdString();
    EXPECT_GT(message->size(), QString("Cannot reach " + closed + ": ").size());
    EXPECT_TRUE(service.requests().isEmpty());
}

// Every call that can log is driven into failure: sign-in 500, token 500, slide and languages 401,
// demo 500, a report, then the same calls against a closed port. Neither the password, its
// percent-encoded form nor the cookie may appear in the log. Requiring at least four log lines
// keeps the check from passing on an empty log.
TEST_F(NetworkTest, NeitherPasswordNorCookieEverReachesTheLog) {
    const QString password = "sekrit pässword&=";
    const QString cookie = "c00kie-value";
    service.answer("POST", loginPath, TestService::text(500, "sign-in broke"));
    EXPECT_TRUE(QCoro::waitFor(net.signIn("a@b.org", password)));
    signedIn();
    tokensGiven({TestService::text(500, "no token")});
    service.answer("POST", slidePath, TestService::text(401, "who are you"));
    service.answer("GET", languagesPath, TestService::text(401, "who are you"));
    service.answer("POST", demoPath, TestService::text(500, "no demo"));
    send();
    QCoro::waitFor(net.orgCall("GET", "/slides-languages", std::nullopt));
    QCoro::waitFor(net.startDemo());
    QCoro::waitFor(net.report({{"text", "help"}}));
    useServer(QString("127.0.0.1:%1").arg(TestService::closedPort()));
    QCoro::waitFor(net.signIn("a@b.org", password));
    send();
    QCoro::waitFor(net.orgCall("PUT", "/slides-languages", QJsonObject{{"a", 1}}));

    EXPECT_GE(logTexts().size(), 4);
    for (const QString& secret : {password, QString(QUrl::toPercentEncoding(password)), cookie}) {
        EXPECT_FALSE(log().contains(secret)) << secret.toStdString();
    }
    // The password may travel only in the sign-in body, never in any other request.
    for (const auto& request : service.requests()) {
        if (request.path != loginPath) {
            EXPECT_FALSE(request.body.contains("sekrit")) << request.path.toStdString();
        }
    }
}

// Socket token

TEST_F(NetworkTest, NoCookieNoDemoMeansNoTokenRequestAndNoAuthorization) {
    // With no cookie and no demo, no token is asked for. The slide goes without authorization,
    // gets a 401, and is sent once more after the empty renewal, which makes two slide requests
    // and the sign-in-again message.
    service.answer("POST", slidePath, TestService::text(401, ""));
    EXPECT_EQ(sendFailure(), "Not allowed to send slides for “acme” — click to sign in again");
    EXPECT_EQ(paths(), QStringList({slidePath, slidePath}));
    for (const auto& request : service.requests()) EXPECT_FALSE(request.hasHeader("authorization"));
    EXPECT_FALSE(QCoro::waitFor(net.canSend()));
}

// The org in the token query is percent-encoded except for '/': "a b&c=d+e/f" becomes
// "a%20b%26c%3Dd%2Be/f". The GET carries the cookie, but no content type and not the program's own
// user-agent.
TEST_F(NetworkTest, TokenRequestCarriesTheCookieAndTheEncodedOrg) {
    signedIn();
    defaults().set("org", "a b&c=d+e/f");
    tokensGiven({token("t1")});
    EXPECT_TRUE(QCoro::waitFor(net.canSend()));

    ASSERT_EQ(service.requests().size(), 1);
    const auto request = service.requests().first();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, tokenPath + "?org=a%20b%26c%3Dd%2Be/f");
    EXPECT_EQ(request.header("cookie"), "vn-session=c00kie-value");
    EXPECT_FALSE(request.header("user-agent").contains("Orvane"));
    EXPECT_FALSE(request.hasHeader("content-type"));
}

// A Set-Cookie on a refused token answer still replaces the stored cookie, even though canSend
// reports false.
TEST_F(NetworkTest, ARefusedTokenStillRenewsTheCookie) {
    signedIn();
    tokensGiven({withHeaders(TestService::json(403, {{"token", "no"}}), {{"Set-Cookie", "vn-session=renewed; Path=/"}})});
    EXPECT_FALSE(QCoro::waitFor(net.canSend()));
    EXPECT_EQ(Private::cookie(), "renewed");
}

// A current demo session supplies its own token and org. canSend makes no request, and the slide
// goes to the demo org's path with the demo token and the demo room in its body.
TEST_F(NetworkTest, TheDemoTokenNeedsNoRequest) {
    Clock::setForTesting(Date{1000});
    Demo::set(DemoSession{"demo-org", "d1", "Demo room", "CODE", "demo-token", Date{5000}});
    EXPECT_TRUE(QCoro::waitFor(net.canSend()));
    EXPECT_TRUE(service.requests().isEmpty());

    service.answer("POST", "/svc/vn/demo-org/slide", TestService::json(200, {}));
    EXPECT_TRUE(send().ok());
    ASSERT_EQ(service.requests().size(), 1);
    EXPECT_EQ(service.requests().first().header("authorization"), "Bearer demo-token");
    EXPECT_EQ(service.requests().first().json().value("room"), "d1");
}

// The cookie belongs to the server that set it: another server value never
// receives it, and the speaker signs in there anew.
TEST_F(NetworkTest, TheSessionCookieGoesOnlyToTheServerThatSetIt) {
    // Both services answer languages and reports alike, so any difference in outcome comes only
    // from which cookie each one is sent.
    TestService other;
    other.trust();
    const Answer languages = TestService::json(200, {{"languages", QJsonArray{}}});
    for (TestService* s : {&service, &other}) {
        s->answer("GET", languagesPath, languages);
        s->answer("POST", reportPath, TestService::json(200, {{"ref", "R1"}}));
    }
    service.answer("POST", loginPath, withHeaders(TestService::text(302, ""), {{"Set-Cookie", "vn-session=of-a"}}));
    other.answer("POST", loginPath, withHeaders(TestService::text(302, ""), {{"Set-Cookie", "vn-session=of-b"}}));
    tokensGiven({token("ta")});
    other.answer("GET", tokenPath, token("tb"));
    // Signing in on the fixture's service stores "of-a" under that service's host.
    ASSERT_EQ(QCoro::waitFor(net.signIn("a@b.org", "pw")), std::nullopt);

    // Every request that could carry the cookie, made to each server in turn.
    auto everyCall = [&] {
        // everyCall returns whether a token was granted and the languages status. The report's
        // outcome is left to the cookie checks.
        const bool granted = QCoro::waitFor(net.canSend());
        const int languagesStatus = QCoro::waitFor(net.orgCall("GET", "/slides-languages", std::nullopt)).status;
        QCoro::waitFor(net.report({{"what", "x"}}));
        return qMakePair(granted, languagesStatus);
    };
    auto cookiesSeen = [](const TestService& s) {
        QList<QByteArray> seen;
        for (const auto& request : s.requests()) seen.append(request.header("cookie"));
        return seen;
    };

    useServer(other.host());
    EXPECT_EQ(Private::cookie(), "") << "not signed in on this server";
    // Without a cookie for this host, no token or languages request goes out, and orgCall gives
    // 403 as when signed out.
    EXPECT_EQ(everyCall(), qMakePair(false, 403));
    EXPECT_EQ(cookiesSeen(other), QList<QByteArray>{""}) << "only the report went, without the cookie";

    // The same server written another way is the same server.
    useServer(service.host().toUpper());
    EXPECT_EQ(Private::cookie(), "of-a");
    useServer(service.host());
    EXPECT_EQ(everyCall(), qMakePair(true, 200));
    // The leading empty header is the earlier sign-in post, which never carries a cookie. The
    // token, languages and report requests then each carry of-a.
    EXPECT_EQ(cookiesSeen(service), (QList<QByteArray>{"", "vn-session=of-a", "vn-session=of-a", "vn-session=of-a"}));

    // Signed in on the other server, the first one gets no cookie any more.
    useServer(other.host());
    ASSERT_EQ(QCoro::waitFor(net.signIn("a@b.org", "pw")), std::nullopt);
    EXPECT_EQ(Private::cookie(), "of-b");
    useServer(service.host());
    // The log of requests is cleared so only this round's requests are counted.
    service.clearRequests();
    // The stored cookie now belongs to the other host, so the first server is treated as signed
    // out.
    EXPECT_EQ(everyCall(), qMakePair(false, 403));
    EXPECT_EQ(cookiesSeen(service), QList<QByteArray>{""});
}

// canSend asks again each time and never reuses a held token. Its second call's 500 replaces t1
// with nothing, so the held token is empty when send runs.
TEST_F(NetworkTest, CanSendAsksAgainAndKeepsEvenAnEmptyAnswer) {
    signedIn();
    tokensGiven({token("t1"), TestService::text(500, ""), token("t3")});
    service.answer("POST", slidePath, TestService::json(200, {}));
    EXPECT_TRUE(QCoro::waitFor(net.canSend()));
    EXPECT_FALSE(QCoro::waitFor(net.canSend()));
    EXPECT_TRUE(send().ok());  // the held token was emptied, so a third is fetched
    EXPECT_EQ(paths(), QStringList({tokenPath, tokenPath, tokenPath, slidePath}));
    EXPECT_EQ(service.requests().last().header("authorization"), "Bearer t3");
}

// Slide calls

TEST_F(NetworkTest, SendPostsJsonWithTheRoomAndTheToken) {
    // Settings::setRoom makes the room "r7", and send writes that room into every slide body.
    signedIn();
    Settings::setRoom("r7", "Hall");
    tokensGiven({token("t1")});
    service.answer("POST", slidePath, TestService::json(200, {{"pack", "p1"}}));

    // The caller's own "room" value is overwritten by the room from Settings, as the body check
    // below shows.
    auto result = send("slide", {{"index", 3}, {"room", "caller's"}});
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value(), QJsonObject({{"pack", "p1"}}));
    EXPECT_TRUE(send().ok());  // the token is kept

    // A single token request serves both sends.
    EXPECT_EQ(paths(), QStringList({tokenPath, slidePath, slidePath}));
    const auto post = service.requests()[1];
    EXPECT_EQ(post.json(), QJsonObject({{"index", 3}, {"room", "r7"}}));
    EXPECT_EQ(post.header("content-type"), "application/json");
    // Slide posts carry the program's user-agent and the bearer token, but never the cookie. A
    // success leaves the log empty.
    EXPECT_EQ(post.header("user-agent"), "Orvane/R.0.43");
    EXPECT_EQ(post.header("authorization"), "Bearer t1");
    EXPECT_FALSE(post.hasHeader("cookie"));
    EXPECT_EQ(log(), "");
}

// A 401 brings one token renewal and one retry with the new token. When the retry succeeds,
// nothing is logged for the first 401.
TEST_F(NetworkTest, OneTokenRenewalAfterA401) {
    signedIn();
    tokensGiven({token("old"), token("new")});
    service.answerInTurn("POST", slidePath, {TestService::text(401, ""), TestService::json(200, {{"ok", true}})});

    auto result = send();
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value().value("ok"), true);
    EXPECT_EQ(paths(), QStringList({tokenPath, slidePath, tokenPath, slidePath}));
    EXPECT_EQ(service.requests()[3].header("authorization"), "Bearer new");
    EXPECT_EQ(log(), "");
}

// The message depends on status and body. A 401 that survives renewal asks to sign in again,
// unless a demo is stored: here one ended at 900 while the clock reads 1000. A 403 needs demoEnded
// to be exactly true. A 404 counts as an unknown org only for an error reading "Unknown org" with
// that capital. 201, 204 and a redirect fall to the keep-trying text. Each failure logs the host,
// the status and the call's name.
TEST_F(NetworkTest, SendFailureMessages) {
    struct Case {
        const char* what;
        Answer answer;
        bool demoStored;
        QString message;
    };
    const QString notAllowed = "Not allowed to send slides for “acme” — click to sign in again";
    const QString demoEnded = "The demo has ended — choose Try the demo… for another";
    const QString couldNot = server() + " couldn't take the slides just now — it will keep trying";
    const QList<Case> cases = {
        {"401 twice", TestService::text(401, ""), false, notAllowed},
        {"401 twice, demo ended", TestService::text(401, ""), true, demoEnded},
        {"demoEnded", TestService::json(403, {{"demoEnded", true}}), false, demoEnded},
        {"demoEnded not true", TestService::json(403, {{"demoEnded", 1}}), false, couldNot},
        {"unknown org", TestService::json(404, {{"error", "Unknown org: acme, sorry"}}), false,
         "No org called “acme” on " + server() + " — click to check Settings"},
        {"lower case", TestService::json(404, {{"error", "unknown org"}}), false, couldNot},
        {"201", TestService::json(201, {{"pack", "p"}}), false, couldNot},
        {"204", TestService::text(204, ""), false, couldNot},
        {"redirect", withHeaders(TestService::text(302, ""), {{"Location", "/elsewhere"}}), false, couldNot},
    };
    Clock::setForTesting(Date{1000});
    for (const Case& c : cases) {
        // The stored demo has already ended, so it gives no token. It only changes which message a
        // lasting 401 produces.
        Demo::set(c.demoStored ? std::optional(DemoSession{"acme", "d", "n", "c", "", Date{900}}) : std::nullopt);
        service.answer("POST", slidePath, c.answer);
        EXPECT_EQ(sendFailure(), c.message) << c.what;
        EXPECT_TRUE(logTexts().last().startsWith(server() + " answered " + QString::number(c.answer.status) +
                                                 " to slide: "))
            << c.what;
    }
}

// The body is 199 'x' followed by 'é', which is two UTF-8 bytes. Cutting at 200 bytes leaves half
// of 'é', which decodes to U+FFFD, so the cut counts bytes, not characters.
TEST_F(NetworkTest, AnAnswerThatIsNotJsonIsLoggedByItsFirst200Bytes) {
    QByteArray body = QByteArray(199, 'x') + "é and more beyond the cut";
    service.answer("POST", "/svc/vn/acme/deck", TestService::text(500, body));
    EXPECT_EQ(sendFailure("deck"), server() + " couldn't take the slides just now — it will keep trying");
    EXPECT_EQ(logTexts(), QStringList({server() + " answered 500 to deck: " + QString(199, 'x') + QChar(0xFFFD)}));
}

// A closed port gives the can't-reach message and one log line that starts with "cannot reach",
// the host and a reason.
TEST_F(NetworkTest, NoServiceMeansTheCantReachMessage) {
    signedIn();
    QString closed = QString("127.0.0.1:%1").arg(TestService::closedPort());
    useServer(closed);
    EXPECT_EQ(sendFailure(), "Can't reach " + closed + " — check the internet connection");
    ASSERT_EQ(logTexts().size(), 1);
    EXPECT_TRUE(logTexts().first().startsWith("cannot reach " + closed + ": "));

    useServer(server());
    defaults().set("org", "two words");  // the org goes in unchanged, so no address
    // paths() shows that the token request went out, but the slide request never left. Its failure
    // is logged with the reason "bad request" under the same can't-reach message.
    EXPECT_EQ(sendFailure(), "Can't reach " + server() + " — check the internet connection");
    EXPECT_EQ(logTexts().last(), "cannot reach " + server() + ": bad request");
    EXPECT_EQ(paths(), QStringList({tokenPath}));
}

// Org calls

TEST_F(NetworkTest, OrgCallWithoutACookieMakesNoRequest) {
    // Without a cookie, orgCall answers 403 with an empty object at once. It makes no request and
    // logs nothing.
    ServiceAnswer answer = QCoro::waitFor(net.orgCall("GET", "/slides-languages", std::nullopt));
    EXPECT_EQ(answer.status, 403);
    EXPECT_TRUE(answer.object.isEmpty());
    EXPECT_TRUE(service.requests().isEmpty());
    EXPECT_EQ(log(), "");
}

// 200, 204 and 302 are returned as they came and not logged. A 401 is logged with the method, the
// org-relative path and the raw body. A body that is JSON but not an object, such as "[1]", gives
// an empty object.
TEST_F(NetworkTest, OrgCallAnswersAndLogsOnlyFailures) {
    signedIn();
    struct Case {
        Answer answer;
        int status;
        QJsonObject object;
        QString logged;  // empty: nothing
    };
    const QList<Case> cases = {
        {TestService::json(200, {{"ok", true}}), 200, {{"ok", true}}, ""},
        {TestService::text(204, ""), 204, {}, ""},
        {TestService::text(200, "[1]"), 200, {}, ""},
        {withHeaders(TestService::text(302, ""), {{"Location", "/x"}}), 302, {}, ""},
        {TestService::json(401, {{"error", "signed out"}}), 401, {{"error", "signed out"}},
         "org: " + server() + " answered 401 to GET /slides-languages: {\"error\":\"signed out\"}"},
    };
    for (const Case& c : cases) {
        service.answer("GET", languagesPath, c.answer);
        // The log is emptied before each case, so logTexts shows only this call's lines.
        Private::write("last-error", "");
        ServiceAnswer answer = QCoro::waitFor(net.orgCall("GET", "/slides-languages", std::nullopt));
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.object, c.object) << c.status;
        EXPECT_EQ(logTexts(), c.logged.isEmpty() ? QStringList() : QStringList({c.logged})) << c.status;
    }
    // An org GET carries the cookie and the program's user-agent, but no content type and no
    // bearer token.
    const auto request = service.requests().last();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.header("cookie"), "vn-session=c00kie-value");
    EXPECT_EQ(request.header("user-agent"), "Orvane/R.0.43");
    EXPECT_FALSE(request.hasHeader("content-type"));
    EXPECT_FALSE(request.hasHeader("authorization"));
}

// As with sign-in, any vn-session cookie an org call receives is stored, on success and on a 401
// alike.
TEST_F(NetworkTest, OrgCallStoresANewCookieWhateverTheStatus) {
    signedIn();
    for (int status : {200, 401}) {
        QByteArray cookie = "fresh" + QByteArray::number(status);
        service.answer("GET", languagesPath,
                       withHeaders(TestService::json(status, {}), {{"Set-Cookie", "vn-session=" + cookie + "; Path=/"}}));
        EXPECT_EQ(QCoro::waitFor(net.orgCall("GET", "/slides-languages", std::nullopt)).status, status);
        EXPECT_EQ(Private::cookie(), cookie);
    }
}

// The org is encoded as a single path segment: space as %20, each '/' in "a/../b" as %2F, and "zü"
// as the UTF-8 bytes %C3%BC. This differs from the token query, where '/' stays plain. An empty
// rooms path ends the URL at /rooms.
TEST_F(NetworkTest, OrgNamesAreOnePathSegment) {
    signedIn();
    for (const auto& [org, path] : QList<QPair<QString, QString>>{{"my org", "/svc/auth/admin/orgs/my%20org/rooms"},
                                                                  {"a/../b", "/svc/auth/admin/orgs/a%2F..%2Fb/rooms"},
                                                                  {"zü", "/svc/auth/admin/orgs/z%C3%BC/rooms"}}) {
        defaults().set("org", org);
        service.clearRequests();
        QCoro::waitFor(net.roomsCall("GET", "", std::nullopt));
        ASSERT_EQ(service.requests().size(), 1);
        EXPECT_EQ(service.requests().first().path, path);
    }
}

// roomsCall appends its path after /rooms under the org and sends the body as JSON. The 409 is
// logged with "/rooms/r9" as the path.
TEST_F(NetworkTest, RoomsCallReachesTheRoomAndNamesItInTheLog) {
    signedIn();
    service.answer("PUT", "/svc/auth/admin/orgs/acme/rooms/r9", TestService::json(409, {{"error", "taken"}}));
    ServiceAnswer answer = QCoro::waitFor(net.roomsCall("PUT", "/r9", QJsonObject{{"name", "Hall"}}));
    EXPECT_EQ(answer.status, 409);
    EXPECT_EQ(answer.object.value("error"), "taken");
    ASSERT_EQ(service.requests().size(), 1);
    EXPECT_EQ(service.requests().first().json(), QJsonObject({{"name", "Hall"}}));
    EXPECT_EQ(service.requests().first().header("content-type"), "application/json");
    EXPECT_EQ(logTexts(), QStringList({"org: " + server() + " answered 409 to PUT /rooms/r9: {\"error\":\"taken\"}"}));
}

// An unreachable service gives status 0 and an empty object, with one log line prefixed "org:
// cannot reach".
TEST_F(NetworkTest, OrgCallThatCannotReachTheService) {
    QString closed = QString("127.0.0.1:%1").arg(TestService::closedPort());
    useServer(closed);
    signedIn();  // there, before it stopped answering
    ServiceAnswer answer = QCoro::waitFor(net.roomsCall("POST", "", QJsonObject{{"name", "New"}}));
    EXPECT_EQ(answer.status, 0);
    EXPECT_TRUE(answer.object.isEmpty());
    ASSERT_EQ(logTexts().size(), 1);
    EXPECT_TRUE(logTexts().first().startsWith("org: cannot reach " + closed + ": "));
}

// Demo start

TEST_F(NetworkTest, DemoStartAcceptsOnlyA201WithEveryField) {
    // A session is accepted only from a 201 whose org, room id, room code and token are text and
    // whose until has a fraction of a second and a zone. A missing room name becomes "Demo room".
    // The "+02:30" case is the same instant: 05:34:05.25 less two and a half hours is 03:04:05.25
    // Z.
    const QJsonObject room{{"id", "d1"}, {"code", "K3Y"}, {"name", "Demo Hall"}};
    const QJsonObject full{{"org", "demo-org"}, {"room", room}, {"token", "tok"}, {"until", "2030-01-02T03:04:05.25Z"}};
    auto without = [&](const QString& key) {
        QJsonObject changed = full;
        changed.remove(key);
        return changed;
    };
    auto withRoom = [&](const QString& key, const QJsonValue& value) {
        QJsonObject changed = full, inner = room;
        if (value.isUndefined()) inner.remove(key); else inner[key] = value;
        changed["room"] = inner;
        return changed;
    };
    auto withUntil = [&](const QString& until) {
        QJsonObject changed = full;
        changed["until"] = until;
        return changed;
    };
    const double until2030 = 1893553445.25;  // 2030-01-02T03:04:05.25Z in Unix seconds
    struct Case {
        const char* what;
        Answer answer;
        std::optional<DemoSession> session;
        QString message;
    };
    // An error field in the answer becomes the message as it stands. Otherwise the message is
    // couldNot with the status and a closing parenthesis.
    const QString couldNot = server() + " couldn't start a demo just now (";
    const QList<Case> cases = {
        {"full", TestService::json(201, full),
         DemoSession{"demo-org", "d1", "Demo Hall", "K3Y", "tok", Date::fromUnix(until2030)}, ""},
        {"offset", TestService::json(201, withUntil("2030-01-02T05:34:05.250000+02:30")),
         DemoSession{"demo-org", "d1", "Demo Hall", "K3Y", "tok", Date::fromUnix(until2030)}, ""},
        {"no name", TestService::json(201, withRoom("name", QJsonValue::Undefined)),
         DemoSession{"demo-org", "d1", "Demo room", "K3Y", "tok", Date::fromUnix(until2030)}, ""},
        {"status 200", TestService::json(200, full), std::nullopt, couldNot + "200)"},
        {"error given", TestService::json(503, {{"error", "No demo rooms free"}}), std::nullopt, "No demo rooms free"},
        {"no org", TestService::json(201, without("org")), std::nullopt, couldNot + "201)"},
        {"id not text", TestService::json(201, withRoom("id", 5)), std::nullopt, couldNot + "201)"},
        {"no code", TestService::json(201, withRoom("code", QJsonValue::Undefined)), std::nullopt, couldNot + "201)"},
        {"no token", TestService::json(201, without("token")), std::nullopt, couldNot + "201)"},
        {"whole seconds", TestService::json(201, withUntil("2030-01-02T03:04:05Z")), std::nullopt, couldNot + "201)"},
        {"no zone", TestService::json(201, withUntil("2030-01-02T03:04:05.25")), std::nullopt, couldNot + "201)"},
        {"no such day", TestService::json(201, withUntil("2030-02-30T03:04:05.25Z")), std::nullopt, couldNot + "201)"},
        {"not json", TestService::text(201, "<html>"), std::nullopt, couldNot + "201)"},
    };
    for (const Case& c : cases) {
        service.answer("POST", demoPath, c.answer);
        Private::write("last-error", "");
        DemoStart start = QCoro::waitFor(net.startDemo());
        EXPECT_EQ(start.session, c.session) << c.what;
        // The parsed end time is also checked to within four ulps of the expected seconds, so the
        // fraction survives parsing.
        if (start.session && c.session) {
            EXPECT_DOUBLE_EQ(start.session->until.seconds, c.session->until.seconds);
        }
        EXPECT_EQ(start.message, c.message) << c.what;
        QStringList expectedLog;
        // Every rejected answer logs "demo:" with the host, the status and the raw body. Accepted
        // answers log nothing.
        if (!c.session) expectedLog.append("demo: " + server() + " answered " + QString::number(c.answer.status) + ": " +
                                           QString::fromUtf8(c.answer.body));
        EXPECT_EQ(logTexts(), expectedLog) << c.what;
    }
}

// Even when signed in with a token held, demo start sends "{}" as JSON with neither cookie nor
// bearer token.
TEST_F(NetworkTest, DemoStartSendsAnEmptyObjectAndNoCredentials) {
    signedIn();
    tokensGiven({token("t1")});
    ASSERT_TRUE(QCoro::waitFor(net.canSend()));
    QCoro::waitFor(net.startDemo());
    const auto request = service.requests().last();
    EXPECT_EQ(request.path, demoPath);
    EXPECT_EQ(request.body, "{}");
    EXPECT_EQ(request.header("content-type"), "application/json");
    EXPECT_EQ(request.header("user-agent"), "Orvane/R.0.43");
    EXPECT_FALSE(request.hasHeader("cookie"));
    EXPECT_FALSE(request.hasHeader("authorization"));

    QString closed = QString("127.0.0.1:%1").arg(TestService::closedPort());
    useServer(closed);
    Private::write("last-error", "");
    // Against a closed port, the message starts with "Can't reach" and the host, and unlike a
    // slide send nothing is logged.
    DemoStart start = QCoro::waitFor(net.startDemo());
    EXPECT_FALSE(start.session);
    EXPECT_TRUE(start.message.startsWith("Can't reach " + closed + ": ")) << start.message.toStdString();
    EXPECT_EQ(log(), "");
}

// Problem report

TEST_F(NetworkTest, ReportGoesWithTheCookieOnlyWhenSignedInAndKeepsNone) {
    // The report carries the cookie only when one is stored. The answer's Set-Cookie is never
    // kept: the stored cookie stays empty before sign-in and unchanged after it.
    service.answer("POST", reportPath,
                   withHeaders(TestService::json(200, {{"ref", "R-17"}}), {{"Set-Cookie", "vn-session=from-report"}}));
    const QJsonObject body{{"details", "it broke"}};
    for (bool signIn : {false, true}) {
        if (signIn) signedIn();
        ServiceAnswer answer = QCoro::waitFor(net.report(body));
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.object.value("ref"), "R-17");
        const auto request = service.requests().last();
        EXPECT_EQ(request.json(), body);
        EXPECT_EQ(request.header("user-agent"), "Orvane/R.0.43");
        EXPECT_EQ(request.header("content-type"), "application/json");
        EXPECT_EQ(request.header("cookie"), signIn ? QByteArray("vn-session=c00kie-value") : QByteArray());
        EXPECT_EQ(Private::cookie(), signIn ? "c00kie-value" : "");
    }
}

// Offline, the report answers status 0 with an object holding only "error", which starts with
// "Can't reach" and the host. Nothing is logged.
TEST_F(NetworkTest, ReportWhileOfflineGivesTheCantReachText) {
    QString closed = QString("127.0.0.1:%1").arg(TestService::closedPort());
    useServer(closed);
    ServiceAnswer answer = QCoro::waitFor(net.report({{"details", "x"}}));
    EXPECT_EQ(answer.status, 0);
    EXPECT_EQ(answer.object.keys(), QStringList({"error"}));
    EXPECT_TRUE(answer.object.value("error").toString().startsWith("Can't reach " + closed + ": "));
    EXPECT_EQ(log(), "");
}

// Faults a user meets

TEST_F(NetworkTest, AServiceThatSaysNothingIsGivenUpAfterTenSeconds) {
    // The answer is held sixty seconds, far past the default limit, so the call must give up on
    // its own.
    Answer silent = TestService::json(200, {});
    silent.delay = std::chrono::seconds(60);
    service.answer("POST", slidePath, silent);
    service.answer("POST", "/svc/vn/acme/end", TestService::json(200, {{"ok", true}}));

    QElapsedTimer waited;
    waited.start();
    EXPECT_EQ(sendFailure(), "Can't reach " + server() + " — check the internet connection");
    // At least nine seconds must pass, so the call is not abandoned early.
    EXPECT_GE(waited.elapsed(), 9'000);
    EXPECT_LT(waited.elapsed(), 10'000 + 10'000 * slowdown);  // the ten seconds, and the rest of the call
    EXPECT_EQ(logTexts().last(), "cannot reach " + server() + ": The request timed out");
    // A call given up does not spoil the next one: the "end" call on the same Network succeeds.
    EXPECT_TRUE(send("end").ok());
}

TEST_F(NetworkTest, ARequestsOwnLimitIsOnTimeWithoutProgressNotOnTheWholeExchange) {
    using namespace std::chrono_literals;
    // Only the second limit is short here, so any failure below comes from it, not from the ten
    // seconds.
    Network quick(Network::Limits{10s, 400ms * slowdown});
    const QByteArray body = R"({"pack":"p-1","padding":"0123456789"})";
    struct Case {
        const char* name;
        Answer answer;
        bool arrives;
    };
    const QList<Case> cases = {
        // 1.5 s in all, never 400 ms without a byte: each time stretched alike.
        {"an answer that keeps moving", Answer{200, {}, body, 0ms, 40ms * slowdown}, true},
        {"a service that says nothing", Answer{200, {}, body, 1500ms * slowdown, 0ms}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.answer("POST", slidePath, c.answer);
        QElapsedTimer waited;
        waited.start();
        Result<QJsonObject> result = awaitValue(quick.send("slide", {{"index", 3}}));
        ASSERT_EQ(result.ok(), c.arrives);
        if (c.arrives) {
            EXPECT_EQ(result.value().value("pack"), "p-1");
            // At least a second elapses, well past the 400 ms limit, yet the answer arrives, so
            // the limit does not bound the whole exchange.
            EXPECT_GE(waited.elapsed(), 1'000 * slowdown);
        } else {  // given up before its answer came
            EXPECT_EQ(logTexts().last(), "cannot reach " + server() + ": The request timed out");
        }
    }
}

// A service that asks for time says how long, in seconds or as a date.
TEST_F(NetworkTest, ABusyServiceSaysHowLongToLeaveItAlone) {
    struct Case {
        const char* name;
        int status;
        QByteArray retryAfter;  // empty: no header
        std::optional<double> seconds;
    };
    const QList<Case> cases = {
        {"429 in seconds", 429, "30", 30},
        {"503 in seconds", 503, " 120 ", 120},
        {"a date in the fixed form", 429, "Sun, 06 Nov 1994 08:50:22 GMT", 45},
        {"a date of the old two-digit form", 503, "Sunday, 06-Nov-94 08:50:22 GMT", 45},
        {"a date in the C library's form", 503, "Sun Nov  6 08:50:22 1994", 45},
        {"a date gone by", 429, "Sun, 06 Nov 1994 08:49:00 GMT", 0},
        {"no header", 429, "", std::nullopt},
        {"not a time", 429, "soon", std::nullopt},
        {"a month that is none", 429, "Sun, 06 Nox 1994 08:50:22 GMT", std::nullopt},
        {"a 500 is not asking", 500, "30", std::nullopt},
    };
    // "Now" is fixed 45 s before the dates in the cases, so each readable date gives 45. The date
    // 37 s earlier has gone by and gives 0.
    Clock::setForTesting(Date::fromDateTime(QDateTime(QDate(1994, 11, 6), QTime(8, 49, 37), Qt::UTC)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Answer busy = TestService::text(c.status, "busy");
        if (!c.retryAfter.isEmpty()) busy.headers.append({"Retry-After", c.retryAfter});
        service.answer("POST", slidePath, busy);
        Result<QJsonObject> result = send();
        ASSERT_FALSE(result.ok());
        EXPECT_TRUE(result.error().passing);
        // A missing header, text that is no time, an unknown month, or a 500 all leave retryAfter
        // empty.
        EXPECT_EQ(result.error().retryAfter, c.seconds);
    }
}

// A call the service got whole and did not answer in time is cut, and says so:
// the service may still be working on it. Whoever makes it again, it goes on
// the wire at once; holding it back is the caller's choice. A call that never
// reached a service is not cut.
TEST_F(NetworkTest, ACallCutAfterItWentOutWholeSaysSoAndEveryCallGoesOnTheWire) {
    using namespace std::chrono_literals;
    // The answer's 2.5 s delay lies between the two limits. The call is cut after the request has
    // fully reached the service, so it is both unanswered and cut.
    Network quick(Network::Limits{1000ms * slowdown, 4000ms * slowdown});
    Answer slow = TestService::json(200, {});
    slow.delay = 2500ms * slowdown;
    service.answer("POST", slidePath, slow);
    const QString cantReach = "Can't reach " + server() + " — check the internet connection";

    for (int made = 1; made <= 2; ++made) {
        SCOPED_TRACE(made);
        Result<QJsonObject> sent = awaitValue(quick.send("slide", {{"index", 3}}));
        ASSERT_FALSE(sent.ok());
        EXPECT_EQ(sent.error().message, cantReach);
        EXPECT_TRUE(sent.error().passing);
        EXPECT_TRUE(sent.error().unanswered);
        EXPECT_TRUE(sent.error().cut);
        // The count grows by one each round: the second call is not held back because the first
        // was cut.
        EXPECT_EQ(service.requests(slidePath).size(), made);
    }

    useServer(QString("127.0.0.1:%1").arg(TestService::closedPort()));
    Result<QJsonObject> refused = awaitValue(quick.send("slide", {{"index", 3}}));
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().unanswered);
    // A refused connection is also unanswered, but not cut.
    EXPECT_FALSE(refused.error().cut) << "nothing reached a service";
}

// The caller stops a call. One not yet out whole stops where it stands, and
// nothing of it can be at work at the service; one out whole is there, and its
// answer comes all the same; one stopped while its token is renewed after a
// 401 is not made again.
TEST_F(NetworkTest, AStopTakesOnlyACallNotYetOutWholeAndHoldsThroughATokenRenewal) {
    // tokenAtHand means an earlier call already fetched a token, so the stopped call goes straight
    // to its slide post. stopOnceHeld waits until the service is holding one request before
    // stopping. taken and slideCalls are the expected outcome and the count of this call's slide
    // posts.
    struct Row {
        const char* name;
        QList<Answer> slides, tokens;  // in turn
        bool tokenAtHand;              // a call taken before this one
        bool stopOnceHeld;             // else at once
        bool taken;
        qsizetype slideCalls;          // this one's
    };
    // Held answers are kept by the service until release(), which lets the test stop a call while
    // it is in flight.
    Answer held = TestService::json(200, {{"ok", true}});
    held.held = true;
    Answer heldToken = token("new");
    heldToken.held = true;
    const QList<Row> rows = {
        {"stopped while its token is fetched", {TestService::json(200, {})}, {token("t1")}, false, false, false, 0},
        {"stopped before it went out whole", {TestService::json(200, {})}, {token("t1")}, true, false, false, 0},
        {"stopped once out whole", {held}, {token("t1")}, false, true, true, 1},
        {"stopped while its token is renewed after a 401", {TestService::text(401, ""), TestService::json(200, {})},
         {token("old"), heldToken}, false, true, false, 1},
    };
    signedIn();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets its own Network, so no token held by an earlier row's client carries over.
        Network client;
        service.answerInTurn("POST", slidePath, row.slides);
        tokensGiven(row.tokens);
        if (row.tokenAtHand) {
            ASSERT_TRUE(awaitValue(client.send("slide", {{"index", 2}})).ok());
        }
        service.clearRequests();

        // The QObject passed to send marks the call's life, and destroying it with reset() is the
        // stop.
        auto until = std::make_unique<QObject>();
        QCoro::Task<Result<QJsonObject>> call = client.send("slide", {{"index", 3}}, until.get());
        if (row.stopOnceHeld) {
            ASSERT_TRUE(runUntil([&] { return service.holding() == 1; }));
        }
        until.reset();
        // The 50 ms pause lets the stop take effect before release() lets any held answer go.
        runFor(50);
        service.release();
        const Result<QJsonObject> sent = awaitValue(std::move(call));
        EXPECT_EQ(sent.ok(), row.taken);
        if (!sent.ok()) {
            // A stopped call reports stopped and never cut, since nothing of it is at work at the
            // service.
            EXPECT_TRUE(sent.error().stopped);
            EXPECT_FALSE(sent.error().cut) << "nothing of it is at work at the service";
        }
        // Waiting 100 ms more means a slide post sent late, after the stop, would still be
        // counted.
        runFor(100);
        EXPECT_EQ(service.requests(slidePath).size(), row.slideCalls);
    }
}

// A 307 on sign-in and on the slide post, and a 302 on languages, all point at another service.
// None is followed: sign-in reports the 307, orgCall returns 302 as its status, the other service
// sees no request, and the stored cookie is unchanged.
TEST_F(NetworkTest, ARedirectToAnotherHostIsNeverFollowed) {
    TestService other;
    QByteArray elsewhere = "https://" + other.host().toUtf8() + "/catch";
    other.answer("POST", "/catch", withHeaders(TestService::text(200, ""), {{"Set-Cookie", "vn-session=stolen"}}));
    other.answer("GET", "/catch", withHeaders(TestService::text(200, ""), {{"Set-Cookie", "vn-session=stolen"}}));
    Answer redirect = withHeaders(TestService::text(307, ""), {{"Location", elsewhere}});
    service.answer("POST", loginPath, redirect);
    service.answer("POST", slidePath, redirect);
    service.answer("GET", languagesPath, withHeaders(TestService::text(302, ""), {{"Location", elsewhere}}));

    EXPECT_EQ(QCoro::waitFor(net.signIn("a@b.org", "pw")), "Sign-in failed (307)");
    EXPECT_FALSE(send().ok());
    signedIn();
    EXPECT_EQ(QCoro::waitFor(net.orgCall("GET", "/slides-languages", std::nullopt)).status, 302);
    EXPECT_TRUE(other.requests().isEmpty());
    EXPECT_EQ(Private::cookie(), "c00kie-value");
}

// This service is never trusted. Sign-in gives "Cannot reach" and stores no cookie, the slide send
// gives the can't-reach message, the report gives status 0, and no request reaches the service.
TEST_F(NetworkTest, ACertificateNotTrustedIsAFailure) {
    TestService stranger(TestService::Identity::Stranger);
    stranger.answer("POST", loginPath, withHeaders(TestService::text(200, ""), {{"Set-Cookie", "vn-session=s"}}));
    stranger.answer("POST", slidePath, TestService::json(200, {}));
    stranger.answer("POST", reportPath, TestService::json(200, {{"ref", "R"}}));
    useServer(stranger.host());

    auto signIn = QCoro::waitFor(net.signIn("a@b.org", "pw"));
    ASSERT_TRUE(signIn);
    EXPECT_TRUE(signIn->startsWith("Cannot reach " + stranger.host() + ": ")) << signIn->toStdString();
    EXPECT_EQ(Private::cookie(), "");
    EXPECT_EQ(sendFailure(), "Can't reach " + stranger.host() + " — check the internet connection");
    EXPECT_EQ(QCoro::waitFor(net.report({})).status, 0);
    EXPECT_TRUE(stranger.requests().isEmpty());
}

}  // namespace
