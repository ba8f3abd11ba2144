/*
 * Builds a Watcher over two fresh presenters whose server is a local TestService, then drives the
 * Qt event loop for tests. The constructor resets the shared place, trusts the service's
 * certificate, points the user defaults at its host and the org "acme", and sets a cookie. It also
 * answers the socket token and each slide call in advance. Watcher::versionFile is a static that
 * the constructor points at the service, and the destructor restores it after settling. start
 * builds the watcher, settle and pollSteps wait for its work, and calls and slideCalls read back
 * what it sent.
 */
#include "support/WatcherHarness.h"

#include "platform/UserDefaults.h"
#include "rooms/Place.h"
#include "service/Constants.h"
#include "service/Private.h"

#include "support/Await.h"
#include "support/TempHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

WatcherHarness::WatcherHarness() : keynote(makeKeynote()), powerpoint(makePowerPoint()) {
    Place::resetSharedForTesting(nullptr);
    service.trust();
    UserDefaults::standard().set("server", service.host());
    UserDefaults::standard().set("org", "acme");
    Private::setCookie("c00kie");
    service.answer("GET", "/svc/auth/auth/socket-token", TestService::json(200, {{"token", "t1"}}));
    // Each call gets POST /svc/vn/acme/<call> answered with 200 and an empty JSON object.
    for (const QString call : {"slide", "deck", "figure", "end", "here", "welcome"}) {
        service.answer("POST", callPath(call), TestService::json(200, {}));
    }
    // An update check asks this machine, never the maker's site.
    Watcher::versionFile = "https://" + service.host() + versionPath;
}

WatcherHarness::~WatcherHarness() {
    // The watcher exists only after start, so settling is skipped when it was never called.
    if (watcher) settle();
    // versionFile is static, so it is restored here for the tests that follow.
    Watcher::versionFile = Maker::updateFile;
}

Watcher& WatcherHarness::start(Watcher::Start start, Network::Limits limits) {
    // A second call replaces the watcher, and the old one is destroyed.
    watcher = std::make_unique<Watcher>(QList<Presenter*>{&keynote, &powerpoint}, start, limits);
    // Waits without their random part, so that a test knows when a retry comes.
    watcher->chance = [] { return 0.0; };
    return *watcher;
}

void WatcherHarness::settle(std::chrono::milliseconds timeout) {
    QDeadlineTimer deadline(timeout);
    // Runs events in 5 ms slices with short sleeps between them; a timeout ends the loop without
    // failing the test.
    while (!watcher->isIdle() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!watcher->isIdle()) QThread::usleep(200);
    }
}

void WatcherHarness::pollSteps(int count) {
    int fired = 0;
    // Only timeouts from this point on are counted, which gives the "that many times more" of the
    // header; the connection is cut before `fired` goes out of scope.
    const QMetaObject::Connection counting =
        QObject::connect(WatcherProbe::pollTimer(*watcher), &QTimer::timeout, [&fired] { ++fired; });
    EXPECT_TRUE(runUntil([&fired, count] { return fired >= count; })) << "the poll timer fired " << fired << " times";
    QObject::disconnect(counting);
    settle();
}

void WatcherHarness::answer(const QString& call, const TestService::Answer& answer) {
    service.answer("POST", callPath(call), answer);
}

void WatcherHarness::answerInTurn(const QString& call, const QList<QJsonObject>& answers) {
    QList<TestService::Answer> turns;
    for (const QJsonObject& answer : answers) turns.append(TestService::json(200, answer));
    service.answerInTurn("POST", callPath(call), turns);
}

QString WatcherHarness::callPath(const QString& call) { return "/svc/vn/acme/" + call; }

QList<TestService::Request> WatcherHarness::slideCalls() const {
    QList<TestService::Request> calls;
    // The prefix leaves out the socket-token request and the update check.
    for (const auto& request : service.requests())
        if (request.path.startsWith("/svc/vn/acme/")) calls.append(request);
    return calls;
}

QStringList WatcherHarness::calls() const {
    QStringList lines;
    for (const auto& request : slideCalls()) {
        QJsonObject body = request.json();
        // The last path segment names the call: "/svc/vn/acme/slide" with body
        // {"app":"keynote","title":"Talk.key","index":0} gives "slide keynote Talk.key 0".
        QStringList parts{request.path.section('/', -1)};
        if (body.contains("app")) parts << body.value("app").toString();
        if (body.contains("title")) parts << body.value("title").toString();
        if (body.contains("index")) parts << QString::number(body.value("index").toInt());
        lines << parts.join(' ');
    }
    return lines;
}

StageDocument WatcherHarness::deck(const QString& name, int slides) {
    // Keynote's documents are package folders; the picture step looks into them.
    const QString path = TempHome::current().path() + "/decks/" + name;
    // mkpath also makes decks/ and any other missing parents under the temporary home.
    QDir().mkpath(path + "/Data");
    StageDocument document{name, path, {}};
    // Slides are numbered from 1: deck("Talk.key", 3) holds "Slide 1", "Slide 2" and "Slide 3".
    for (int n = 1; n <= slides; ++n) document.slides.append(StageSlide{QString("Slide %1").arg(n)});
    return document;
}
