#pragma once

#include "presenters/Presenter.h"
#include "support/Slowdown.h"
#include "support/StageSetup.h"
#include "support/TestService.h"
#include "watcher/Watcher.h"

#include <QJsonObject>
#include <QList>
#include <QStringList>

#include <chrono>
#include <memory>

// A watcher with fresh presenters, the stage switched on and the local HTTPS
// service as its server and update site, signed in to the org "acme" with
// socket token "t1". The catch-up's waits have no random part.
// Every slide call is answered 200 {} until a test says otherwise. The location
// model starts afresh without a position source (Place::resetSharedForTesting
// hands it one).
//
//   WatcherHarness h;
//   h.stage.run("keynote").open("keynote", WatcherHarness::deck("Talk.key", 3)).play("keynote", "Talk.key");
//   h.start();
//   h.tick();
//   h.settle();
//   EXPECT_EQ(h.calls(), (QStringList{"slide keynote Talk.key 0", "deck keynote Talk.key", "slide keynote Talk.key 0"}));
class WatcherHarness {
public:
    WatcherHarness();
    ~WatcherHarness();

    TestService service;
    StageSetup stage;
    Presenter keynote;
    Presenter powerpoint;
    std::unique_ptr<Watcher> watcher;

    // The catch-up's waits have no random part until a test gives the watcher a `chance`.
    Watcher& start(Watcher::Start start = Watcher::Start::withoutTimers, Network::Limits limits = {});
    Watcher& operator*() { return *watcher; }
    Watcher* operator->() { return watcher.get(); }

    // One poll step.
    void tick() { watcher->tick(); }
    // Runs the event loop until no job, picture pass or deck reading is left.
    void settle(std::chrono::milliseconds timeout = std::chrono::seconds(20) * slowdown);
    // Runs the event loop until the poll timer has fired that many times more
    // (a watcher started with its timers), then settles: what those steps
    // would send, they sent.
    void pollSteps(int count);

    // Answers of one slide call ("slide", "deck", "figure", "end", ...).
    void answer(const QString& call, const TestService::Answer& answer);
    void answerInTurn(const QString& call, const QList<QJsonObject>& answers);

    static QString callPath(const QString& call);
    // Where the update check finds the update file on the local service.
    static inline const QString versionPath = QStringLiteral("/orvane/version.json");
    // The slide calls received, oldest first.
    QList<TestService::Request> slideCalls() const;
    // Each slide call as one line: the call, then app, title and index where the body has them.
    QStringList calls() const;
    void clearCalls() { service.clearRequests(); }

    // A Keynote or PowerPoint document of n slides, "Slide 1" … "Slide n".
    static StageDocument deck(const QString& name, int slides);
};

// What the tests read of the watcher's private state.
class WatcherProbe {
public:
    static bool isShowing(const Watcher& w) { return w.showing.has_value(); }
    static QTimer* pollTimer(const Watcher& w) { return w.timer; }
    static int index(const Watcher& w) { return w.index; }
    static qsizetype warmUpLeft(const Watcher& w) { return qsizetype(w.warmUp.size()); }
    static bool picturesAsked(const Watcher& w, const QString& id) { return w.picturesAsked.contains(id); }
    static qsizetype decksSent(const Watcher& w) { return qsizetype(w.decksSent.size()); }
    static void setPageIDs(Watcher& w, const QString& app, const QString& title, std::map<int, QString> ids) {
        w.pageIDs[app + "\n" + title] = std::move(ids);
    }
    static void sendPictures(Watcher& w, const QJsonObject& answer, const QString& app, const QString& title) {
        w.sendPictures(answer, app, title);
    }
    static std::optional<std::map<int, QStringList>> figIDs(const Watcher& w, const QString& app, const QString& title) {
        const auto found = w.figIDs.find(app + "\n" + title);
        if (found == w.figIDs.end()) return std::nullopt;
        return found->second;
    }
    // The answer, empty when the service did not take the deck.
    static QCoro::Task<QJsonObject> sendDeck(Watcher& w, QString app, QString title, QList<Slide> slides) {
        Watcher::Sent sent = co_await w.sendDeck(std::move(app), std::move(title), std::move(slides));
        co_return sent.answer.value_or(QJsonObject());
    }
    static QCoro::Task<> checkForUpdate(Watcher& w) { return w.checkForUpdate(); }
    static QCoro::Task<> showWelcome(Watcher& w, QString notice) { return w.showWelcome(std::move(notice)); }
    static void setUpdate(Watcher& w, const std::optional<Watcher::Update>& update) { w.setUpdate(update); }
};
