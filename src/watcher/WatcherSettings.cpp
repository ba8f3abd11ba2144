#include "watcher/Watcher.h"

#include "service/Demo.h"
#include "service/Private.h"
#include "service/Settings.h"

namespace {
const QString waiting = QStringLiteral("Waiting for a Keynote or PowerPoint show");
const QString notSignedIn = QStringLiteral("Not signed in — click to open Settings");
}  // namespace

// When the account, org, room or demo changes, what was sent belongs to the old
// place: forget it, and what the old place was still owed, so that the next
// poll step hands the running show over anew. The job chains are left alone.

QCoro::Task<Watcher::Applied> Watcher::applySettings(QString email, QString password) {
    Demo::set(std::nullopt);
    setDemoUntil(std::nullopt);
    // The settings are stored already: what is owed to a place left goes no more.
    if (isBehind() && owedPlace != placeName()) forgetOwed();

    if (!password.isEmpty()) {
        std::optional<QString> failure = co_await net.signIn(email, password);
        // Nothing took effect: what is owed and followed stays.
        if (failure) {
            setProblem(notSignedIn);
            co_return Applied{false, "Not signed in: " + *failure};
        }
    }
    forgetOwed();
    net.forgetToken();

    decksSent.clear();
    openCheckAt = Clock::longAgo;
    showing.reset();
    index = -1;
    setReady(false);
    setFollowing(false);
    setPack(std::nullopt);
    setRoomName(Settings::roomName());
    setStatus(waiting);

    if (Private::cookie().isEmpty()) {
        setProblem(notSignedIn);
        co_return Applied{false, QStringLiteral("Not signed in — enter your password and sign in.")};
    }
    const QString org = Settings::org();
    const bool granted = co_await net.canSend();
    if (granted) {
        setProblem({});
        co_return Applied{true, "Ready to send slides for " + org + " on " + Settings::server() + "."};
    }
    setProblem("Not allowed to send slides for “" + org + "” — click to check Settings");
    co_return Applied{false, "Signed in, but this account cannot send slides for " + org +
                                 " — check the org, or sign in again."};
}

void Watcher::roomChanged(bool resend) {
    setRoomName(Settings::roomName());
    if (!resend) return;
    decksSent.clear();
    openCheckAt = Clock::longAgo;
    showing.reset();
    index = -1;
    forgetOwed();
    setReady(false);
    setPack(std::nullopt);
    picturesAsked.clear();
    if (!following_) setStatus(waiting);
    setFollowing(false);
}

QCoro::Task<std::optional<QString>> Watcher::startDemo() {
    DemoStart started = co_await net.startDemo();
    if (!started.session) co_return started.message;
    Demo::set(started.session);
    net.forgetToken();
    setDemoUntil(started.session->until);
    demoNote.clear();
    setProblem({});
    roomChanged(true);
    co_return std::nullopt;
}

void Watcher::endDemo(const QString& note) {
    Demo::set(std::nullopt);
    setDemoUntil(std::nullopt);
    net.forgetToken();
    roomChanged(true);
    demoNote = note;
    if (isSetUp()) {
        setStatus(note);
        setProblem({});
    }
}
