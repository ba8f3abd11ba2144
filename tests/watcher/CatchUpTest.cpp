// What the service missed while it was down or failing reaches it once it
// takes calls again: the latest state, in order, nothing twice.
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "service/Settings.h"
#include "support/Await.h"
#include "support/Printers.h"
#include "support/Slowdown.h"
#include "support/WatcherHarness.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QLocale>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <ostream>
#include <utility>

namespace {

// What the service has had and answered: it moves while calls come and go.
std::pair<qsizetype, qsizetype> heardSoFar(const WatcherHarness& h) {
    const QList<TestService::Request> requests = h.service.requests();
    return {requests.size(), std::count_if(requests.begin(), requests.end(),
                                           [](const TestService::Request& r) { return r.answeredWith != 0; })};
}

// Runs a poll step's work to its end or, while the service holds a call, as
// far as it goes without it.
void settleStep(WatcherHarness& h) {
    using namespace std::chrono_literals;
    QDeadlineTimer deadline(20s * slowdown);
    auto heard = heardSoFar(h);
    QDeadlineTimer quiet(20ms * slowdown);
    while (!h->isIdle() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (const auto now = heardSoFar(h); now != heard) {
            heard = now;
            quiet.setRemainingTime(20ms * slowdown);
        }
        if (h.service.holding() > 0 && quiet.hasExpired()) return;
    }
}

// Moves the clock on in poll steps of 0.25 s, each run to its end, or as far
// as it goes while the service holds a call.
void runFor(WatcherHarness& h, double seconds) {
    for (double gone = 0; gone < seconds; gone += 0.25) {
        Clock::advanceForTesting(0.25);
        h.tick();
        settleStep(h);
    }
}

// Runs poll steps until the service has this many slide calls, for at most `seconds`.
double runUntilCalls(WatcherHarness& h, qsizetype count, double seconds) {
    double gone = 0;
    while (h.calls().size() < count && gone < seconds) {
        runFor(h, 0.25);
        gone += 0.25;
    }
    return gone;
}

struct Fault {
    const char* name;
    std::function<void(WatcherHarness&)> begin, end;
    QString problem;  // %HOST% for the server
};

const QList<Fault> faults = {
    {"the service stops answering", [](WatcherHarness& h) { h.service.stop(); },
     [](WatcherHarness& h) { h.service.restart(); }, "Can't reach %HOST% — check the internet connection"},
    {"the service answers 500",
     [](WatcherHarness& h) {
         for (const QString call : {"slide", "deck", "end"}) h.answer(call, TestService::text(500, "down"));
     },
     [](WatcherHarness& h) {
         for (const QString call : {"slide", "deck", "end"}) h.answer(call, TestService::json(200, {}));
         h.clearCalls();  // what it refused meanwhile
     },
     "%HOST% couldn't take the slides just now — it will keep trying"},
};

void playTalk(WatcherHarness& h) {
    h.stage.run("keynote").open("keynote", WatcherHarness::deck("Talk.key", 5)).play("keynote", "Talk.key", 1);
    Clock::setForTesting(Date{1e9});
    h.start();
    h.tick();
    h.settle();
    h.clearCalls();
}

// The talk plays; the service goes down and the speaker moves on to the slide.
void downAt(WatcherHarness& h, int slide) {
    playTalk(h);
    h.service.stop();
    h.stage.goTo("keynote", slide);
    runFor(h, 0.5);
}

// The show ended while the service was away: its end is all it still owes.
TEST(CatchUp, AfterAFaultTheServiceGetsTheEndOfAShowThatEndedMeanwhileOnce) {
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.name);
        WatcherHarness h;
        playTalk(h);
        const QString host = h.service.host();

        fault.begin(h);
        for (int slide : {2, 3, 4}) {
            h.stage.goTo("keynote", slide);
            runFor(h, 1.5);  // retries fall due and fail meanwhile
        }
        h.stage.stop("keynote");
        runFor(h, 1.5);
        EXPECT_EQ(h->problem(), QString(fault.problem).replace("%HOST%", host));
        EXPECT_EQ(h->status(), "Waiting for a Keynote or PowerPoint show");

        fault.end(h);
        const double waited = runUntilCalls(h, 1, 5);
        EXPECT_LE(waited, 5);
        EXPECT_EQ(h.calls(), QStringList{"end keynote Talk.key"});
        EXPECT_EQ(h->problem(), "");

        runFor(h, 60);
        EXPECT_EQ(h.calls().size(), 1) << "nothing the service took goes again";
    }
}

TEST(CatchUp, RetriesComeSoonThenFurtherApartButNeverMoreThanEightSeconds) {
    WatcherHarness h;
    playTalk(h);
    h.service.stop();
    h.stage.goTo("keynote", 2);
    runFor(h, 0.25);  // the slide call misses

    // The service is reachable again but refuses for now: each retry reaches
    // it, at the time it falls due, counted from the miss before.
    QList<double> retries;
    Date last = Clock::now();
    h.service.restart();
    h.answer("slide", TestService::text(500, "still down"));
    for (int n = 0; n < 8; ++n) {
        const qsizetype before = h.calls().size();
        runUntilCalls(h, before + 1, 40);
        ASSERT_EQ(h.calls().size(), before + 1) << "retry " << n;
        retries.append(Clock::now() - last);
        last = Clock::now();
    }
    EXPECT_EQ(retries, (QList<double>{1, 2, 4, 8, 8, 8, 8, 8}));
    EXPECT_EQ(h.calls().filter("slide keynote Talk.key 1").size(), 8);
}

// However long the service was away, the audience has the slide within seconds
// of its return, whenever in the retry rhythm it comes back. The speaker stays
// on one slide meanwhile.
TEST(CatchUp, AfterALongOutageWhatIsOwedArrivesWithinTenSeconds) {
    for (double outage : {300.0, 300.25, 302.0, 305.0, 306.75}) {
        SCOPED_TRACE(outage);
        WatcherHarness h;
        downAt(h, 2);
        h.stage.goTo("keynote", 3);
        runFor(h, outage);
        EXPECT_EQ(h->problem(), "Can't reach " + h.service.host() + " — check the internet connection");

        h.service.restart();
        h.clearCalls();
        const double waited = runUntilCalls(h, 1, 30);
        EXPECT_LE(waited, 10);
        EXPECT_EQ(h.calls(), QStringList{"slide keynote Talk.key 2"});
        EXPECT_EQ(h->problem(), "");
    }
}

// A newer change takes the place of the retry; what is already owed of an
// earlier show goes first, but never the slide of a show the speaker left.
TEST(CatchUp, ANewerChangeReplacesThePendingRetryAndShowsKeepTheirOrder) {
    WatcherHarness h;
    downAt(h, 3);
    h.stage.stop("keynote").run("powerpoint").open("powerpoint", WatcherHarness::deck("Other.pptx", 2));
    runFor(h, 0.5);
    h.stage.play("powerpoint", "Other.pptx", 2);
    runFor(h, 0.5);

    h.service.restart();
    runUntilCalls(h, 4, 5);
    runFor(h, 30);
    EXPECT_EQ(h.calls(), (QStringList{"end keynote Talk.key", "deck powerpoint Other.pptx",
                                      "slide powerpoint Other.pptx 1",
                                      // the accepted deck once more, with its slide pictures
                                      "deck powerpoint Other.pptx"}));
}

// The place the catch-up was for is gone: the running show goes to the new one as new.
TEST(CatchUp, NothingOwedGoesToAnotherRoom) {
    WatcherHarness h;
    Settings::setRoom("r1", "Hall 1");
    downAt(h, 2);
    Settings::setRoom("r2", "Hall 2");
    h->roomChanged(true);
    EXPECT_EQ(h->problem(), "") << "what was owed, and the line that said so, went with the old room";
    h.service.restart();
    h.clearCalls();
    runFor(h, 40);
    const QStringList calls = h.calls();
    ASSERT_FALSE(calls.isEmpty());
    EXPECT_EQ(calls.first(), "slide keynote Talk.key 1");
    EXPECT_EQ(calls.filter("slide keynote Talk.key 1").size(), 2) << "sent as a new show: slide, deck, slide";
    for (const auto& call : h.slideCalls()) EXPECT_EQ(call.json().value("room"), "r2");
}

// The room changes while a retried call is under way: the rest of that round,
// here another show's deck and end, never goes to either room.
TEST(CatchUp, ARoomChangeEndsTheRoundUnderWay) {
    WatcherHarness h;
    Settings::setRoom("r1", "Hall 1");
    downAt(h, 2);
    h.stage.stop("keynote");
    runFor(h, 0.5);  // Talk.key's end owed
    h.stage.run("powerpoint").open("powerpoint", WatcherHarness::deck("Other.pptx", 3)).play("powerpoint", "Other.pptx", 1);
    runFor(h, 0.5);  // Other.pptx's deck owed
    h.stage.stop("powerpoint");
    runFor(h, 0.5);  // and its end

    h.service.restart();
    TestService::Answer slow = TestService::json(200, {});
    slow.delay = std::chrono::milliseconds(300) * slowdown;
    h.answer("end", slow);
    h.clearCalls();
    // Poll steps until the retry is under way, and no further.
    for (double gone = 0; gone < 10 && h.service.requests().isEmpty();) {
        if (h->isIdle()) {
            Clock::advanceForTesting(0.25);
            gone += 0.25;
            h.tick();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    ASSERT_EQ(h.calls(), QStringList{"end keynote Talk.key"});

    Settings::setRoom("r2", "Hall 2");
    h->roomChanged(true);
    h.settle();
    runFor(h, 40);
    const QStringList calls = h.calls();
    ASSERT_FALSE(calls.isEmpty());
    EXPECT_EQ(calls.first(), "end keynote Talk.key");
    QStringList ahead = calls.mid(1);
    ahead.sort();  // the two decks are read side by side
    EXPECT_EQ(ahead, (QStringList{"deck keynote Talk.key", "deck powerpoint Other.pptx", "deck powerpoint Other.pptx"}))
        << "no more of the round, to either room: only the decks still open, ahead to the new room, Other.pptx's "
           "again with its slide pictures";
    EXPECT_EQ(h.slideCalls().last().json().value("room"), "r2");
    EXPECT_EQ(h->problem(), "");
}

// A call refused for good is said once and not retried; what comes after it
// goes as if it had been taken.
TEST(CatchUp, ALastingRefusalHoldsNothingBack) {
    struct Case {
        const char* name;
        QString refused;  // the call the service refuses
        int status;
        std::function<void(WatcherHarness&)> talk;
        QStringList calls;
    };
    const QList<Case> cases = {
        {"a deck too large", "deck", 413,
         [](WatcherHarness& h) {
             for (int slide : {2, 3}) {
                 h.stage.goTo("keynote", slide);
                 runFor(h, 60);
             }
         },
         {"slide keynote Talk.key 0", "deck keynote Talk.key", "slide keynote Talk.key 0", "slide keynote Talk.key 1",
          "slide keynote Talk.key 2"}},
        {"an end for a show the service does not know", "end", 404,
         [](WatcherHarness& h) {
             h.stage.stop("keynote").run("powerpoint").open("powerpoint", WatcherHarness::deck("Other.pptx", 3));
             runFor(h, 0.5);
             h.stage.play("powerpoint", "Other.pptx", 1);
             for (int slide : {2, 3}) {
                 runFor(h, 30);
                 h.stage.goTo("powerpoint", slide);
             }
             runFor(h, 60);
         },
         {"slide keynote Talk.key 0", "deck keynote Talk.key", "slide keynote Talk.key 0", "deck keynote Talk.key",
          "end keynote Talk.key", "slide powerpoint Other.pptx 0", "deck powerpoint Other.pptx",
          "slide powerpoint Other.pptx 0", "deck powerpoint Other.pptx", "slide powerpoint Other.pptx 1",
          "slide powerpoint Other.pptx 2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WatcherHarness h;
        h.answer(c.refused, TestService::text(c.status, "no"));
        h.stage.run("keynote").open("keynote", WatcherHarness::deck("Talk.key", 3)).play("keynote", "Talk.key", 1);
        Clock::setForTesting(Date{1e9});
        h.start();
        h.tick();
        h.settle();
        c.talk(h);
        EXPECT_EQ(h.calls(), c.calls);
        EXPECT_EQ(h->problem(), "");
    }
}

// The service takes no "end" for a while: the next show's calls go all the same,
// and the line says what is owed until the end is taken.
TEST(CatchUp, OneShowsMissedEndNeverHoldsTheNextShowBack) {
    WatcherHarness h;
    playTalk(h);
    const QString couldNot = h.service.host() + " couldn't take the slides just now — it will keep trying";
    h.answer("end", TestService::text(500, "busy"));
    h.stage.stop("keynote").run("powerpoint").open("powerpoint", WatcherHarness::deck("Other.pptx", 3));
    runFor(h, 0.5);
    EXPECT_EQ(h->problem(), couldNot);
    h.stage.play("powerpoint", "Other.pptx", 1);
    for (int slide : {2, 3}) {
        runFor(h, 20);
        EXPECT_EQ(h->problem(), couldNot);
        h.stage.goTo("powerpoint", slide);
    }
    runFor(h, 20);
    const QStringList calls = h.calls();
    for (int index : {0, 1, 2}) {
        EXPECT_EQ(calls.filter("slide powerpoint Other.pptx " + QString::number(index)).size(), index == 0 ? 2 : 1);
    }
    EXPECT_GE(calls.filter("end keynote Talk.key").size(), 8) << "retried meanwhile";
    EXPECT_EQ(h->problem(), couldNot);

    h.answer("end", TestService::json(200, {}));
    h.clearCalls();
    runFor(h, 10);
    EXPECT_EQ(h.calls(), QStringList{"end keynote Talk.key"});
    EXPECT_EQ(h->problem(), "");
}

// A show ends while the service is away, and the next show runs for a minute:
// the line says so all along, and once the service is back the end and then
// the new show's latest state arrive, once.
TEST(CatchUp, AnOutageThatBeginsWithAnEndIsShownThroughout) {
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.name);
        WatcherHarness h;
        playTalk(h);
        const QString problem = QString(fault.problem).replace("%HOST%", h.service.host());

        fault.begin(h);
        h.stage.stop("keynote").run("powerpoint").open("powerpoint", WatcherHarness::deck("Other.pptx", 3));
        runFor(h, 0.5);
        EXPECT_EQ(h->problem(), problem);
        h.stage.play("powerpoint", "Other.pptx", 1);
        for (int slide : {2, 3}) {
            runFor(h, 30);
            EXPECT_EQ(h->problem(), problem);
            EXPECT_EQ(h->status(), "Following “Other.pptx” — slide " + QString::number(slide - 1));
            h.stage.goTo("powerpoint", slide);
        }
        runFor(h, 0.5);
        EXPECT_EQ(h->problem(), problem);

        fault.end(h);
        const double waited = runUntilCalls(h, 3, 10);
        EXPECT_LE(waited, 10);
        runFor(h, 30);
        EXPECT_EQ(h.calls(), (QStringList{"end keynote Talk.key", "deck powerpoint Other.pptx",
                                          "slide powerpoint Other.pptx 2",
                                          // the accepted deck once more, with its slide pictures
                                          "deck powerpoint Other.pptx"}));
        EXPECT_EQ(h->problem(), "");
    }
}

// A deck misses once: it goes again, and the speaker's slide follows it, as
// after the show's deck; the deck with the slide pictures follows the show's.
TEST(CatchUp, AMissedDeckGoesAgainInTheOrderOfANewShow) {
    struct Case {
        const char* name;
        QList<TestService::Answer> decks;  // in turn
        QStringList show, caughtUp;
    };
    const QString deck = "deck keynote Talk.key", slide = "slide keynote Talk.key 0";
    const TestService::Answer taken = TestService::json(200, {}), missed = TestService::text(500, "busy");
    const QList<Case> cases = {
        {"the show's deck", {missed, taken}, {slide, deck, slide}, {deck, slide, deck}},
        {"the deck with the slide pictures", {taken, missed, taken}, {slide, deck, slide, deck}, {deck, slide}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WatcherHarness h;
        h.service.answerInTurn("POST", WatcherHarness::callPath("deck"), c.decks);
        h.stage.run("keynote").open("keynote", WatcherHarness::deck("Talk.key", 3)).play("keynote", "Talk.key", 1);
        Clock::setForTesting(Date{1e9});
        h.start();
        h.tick();
        h.settle();
        EXPECT_EQ(h.calls(), c.show);
        EXPECT_EQ(h->problem(), h.service.host() + " couldn't take the slides just now — it will keep trying");

        h.clearCalls();
        runFor(h, 2);
        EXPECT_EQ(h.calls(), c.caughtUp);
        const QJsonArray pages =
            h.service.requests(WatcherHarness::callPath("deck")).last().json().value("slides").toArray();
        for (const QJsonValue& page : pages) EXPECT_TRUE(page.toObject().value("page").isString());
        EXPECT_EQ(h->problem(), "");
        runFor(h, 30);
        EXPECT_EQ(h.calls(), c.caughtUp) << "nothing more";
    }
}

// Faults a speaker meets, each as the audience and the menu see it. The
// service's calls that the speaker's changes make go at once, whatever is owed.

// A slide call as the calls() line names it.
QString slideOf(const QString& app, const QString& title, int index) {
    return "slide " + app + " " + title + " " + QString::number(index);
}

// The slides the service received, each once in a row.
QStringList slidesInTurn(const QStringList& calls) {
    QStringList slides;
    for (const QString& call : calls.filter(QRegularExpression("^slide ")))
        if (slides.isEmpty() || slides.last() != call) slides.append(call);
    return slides;
}

// The speaker goes through slides 1 to 5, 30 s each, while the service keeps
// failing a deck: each slide reaches it at once, in order, and the deck is
// tried all along.
TEST(CatchUp, EverySlideGoesAtOnceWhateverADeckOwes) {
    struct Row {
        const char* name;
        QList<TestService::Answer> decks;  // in turn, the last one for good
    };
    const QList<Row> rows = {
        {"every deck answered 504", {TestService::text(504, "gateway time-out")}},
        {"the page-pictures deck answered 500 for good", {TestService::json(200, {}), TestService::text(500, "no")}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WatcherHarness h;
        h.service.answerInTurn("POST", WatcherHarness::callPath("deck"), row.decks);
        h.stage.run("keynote").open("keynote", WatcherHarness::deck("Talk.key", 5)).play("keynote", "Talk.key", 1);
        Clock::setForTesting(Date{1e9});
        h.start();
        h.tick();
        h.settle();

        for (int slide : {2, 3, 4, 5}) {
            h.stage.goTo("keynote", slide);
            double waited = 0;
            while (!h.calls().contains(slideOf("keynote", "Talk.key", slide - 1)) && waited < 5) {
                runFor(h, 0.25);
                waited += 0.25;
            }
            EXPECT_LE(waited, 1) << "slide " << slide;
            runFor(h, 30 - waited);
        }
        EXPECT_EQ(slidesInTurn(h.calls()),
                  (QStringList{slideOf("keynote", "Talk.key", 0), slideOf("keynote", "Talk.key", 1),
                               slideOf("keynote", "Talk.key", 2), slideOf("keynote", "Talk.key", 3),
                               slideOf("keynote", "Talk.key", 4)}));
        EXPECT_GE(h.calls().filter("deck keynote Talk.key").size(), 10) << "the deck is still tried";
        EXPECT_EQ(h->status(), "Following “Talk.key” — slide 5");
        EXPECT_EQ(h->problem(), h.service.host() + " couldn't take the slides just now — it will keep trying");
    }
}

// Talk.key, then Other.pptx while the service is away, then back to Talk.key
// slide 3: whatever the order of the rest, the audience ends on Talk.key slide 3.
TEST(CatchUp, AfterShowsAlternateAroundAnOutageTheAudienceEndsOnTheSpeakersSlide) {
    struct Row {
        const char* name;
        bool backBeforeRecovery;
        QList<TestService::Answer> decksOnReturn;  // in turn
    };
    const QList<Row> rows = {
        {"back to Talk.key right after recovery", false, {TestService::json(200, {})}},
        {"back to Talk.key during the outage", true, {TestService::json(200, {})}},
        {"Other.pptx's deck missing again on the first round", true,
         {TestService::text(500, "busy"), TestService::json(200, {})}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WatcherHarness h;
        h.stage.run("keynote").open("keynote", WatcherHarness::deck("Talk.key", 5)).play("keynote", "Talk.key", 1);
        h.stage.run("powerpoint").open("powerpoint", WatcherHarness::deck("Other.pptx", 3));
        Clock::setForTesting(Date{1e9});
        h.start();
        h.tick();
        h.settle();

        h.service.stop();
        h.stage.stop("keynote").play("powerpoint", "Other.pptx", 1);
        runFor(h, 5);
        const auto backToTalk = [&] { h.stage.stop("powerpoint").play("keynote", "Talk.key", 3); };
        if (row.backBeforeRecovery) {
            backToTalk();
            runFor(h, 5);
        }
        h.service.answerInTurn("POST", WatcherHarness::callPath("deck"), row.decksOnReturn);
        h.clearCalls();
        h.service.restart();
        if (!row.backBeforeRecovery) backToTalk();
        runFor(h, 40);

        EXPECT_EQ(h.calls().filter(QRegularExpression("^slide ")).last(), slideOf("keynote", "Talk.key", 2))
            << h.calls().join(", ").toStdString();
        EXPECT_TRUE(h.calls().contains("deck powerpoint Other.pptx"));
        EXPECT_EQ(h->status(), "Following “Talk.key” — slide 3");
        EXPECT_EQ(h->problem(), "");
    }
}

// Every slide call the service receives, with its time from the start.
struct Heard {
    double at;
    QString call;
    bool operator==(const Heard&) const = default;
};

void PrintTo(const Heard& heard, std::ostream* out) { *out << heard.at << " s " << heard.call.toStdString(); }

// Runs poll steps for `seconds`, taking each step of the speaker's when its time
// comes, and notes when the service receives each call.
QList<Heard> listen(WatcherHarness& h, double seconds, const std::map<double, std::function<void()>>& steps) {
    QList<Heard> heard;
    qsizetype seen = h.calls().size();
    for (double gone = 0; gone < seconds; gone += 0.25) {
        if (auto step = steps.find(gone); step != steps.end()) step->second();
        runFor(h, 0.25);
        const QStringList calls = h.calls();
        for (; seen < calls.size(); ++seen) heard.append({gone + 0.25, calls[seen]});
    }
    return heard;
}

// A date as a busy service names it, that many seconds from now.
QByteArray httpDateIn(double seconds) {
    return QLocale::c()
        .toString((Clock::now() + seconds).toDateTime(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
        .toUtf8();
}

// The speaker moves to slide 2, and 10 s later to slide 3: both go at once.
// What missed goes again no sooner than the service asks, or spread out.
TEST(CatchUp, RoundsComeNoSoonerThanTheServiceAsksAndSpreadOut) {
    const QString two = slideOf("keynote", "Talk.key", 1), three = slideOf("keynote", "Talk.key", 2);
    struct Row {
        const char* name;
        int status;
        std::function<QByteArray()> retryAfter;  // none: no header
        double chance;                           // the random part of each wait, 0 to 1
        double takesAt;                          // when the service takes slides again
        QList<Heard> heard;                      // in 75 s
    };
    const QList<Row> rows = {
        {"429 with Retry-After: 30", 429, [] { return QByteArray("30"); }, 0, 35,
         {{0.25, two}, {10.25, three}, {40.25, three}}},
        {"503 with Retry-After a date 20 s ahead", 503, [] { return httpDateIn(20); }, 0, 15,
         {{0.25, two}, {10.25, three}, {20, three}}},
        {"429 with Retry-After: 3600, kept to a minute", 429, [] { return QByteArray("3600"); }, 0, 35,
         {{0.25, two}, {10.25, three}, {70.25, three}}},
        {"429 with Retry-After: 30 and the greatest random part", 429, [] { return QByteArray("30"); }, 1, 35,
         {{0.25, two}, {10.25, three}, {46.25, three}}},
        {"500, no random part", 500, nullptr, 0, 35,
         {{0.25, two}, {1.25, two}, {3.25, two}, {7.25, two}, {10.25, three}, {15.25, three}, {23.25, three},
          {31.25, three}, {39.25, three}}},
        {"500, the greatest random part", 500, nullptr, 1, 35,
         {{0.25, two}, {1.5, two}, {4, two}, {9, two}, {10.25, three}, {18.75, three}, {28.5, three},
          {38.25, three}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WatcherHarness h;
        playTalk(h);
        h->chance = [chance = row.chance] { return chance; };
        TestService::Answer busy = TestService::text(row.status, "busy");
        if (row.retryAfter) busy.headers.append({"Retry-After", row.retryAfter()});
        h.answer("slide", busy);

        const QList<Heard> heard = listen(h, 75, {{0, [&] { h.stage.goTo("keynote", 2); }},
                                                  {10, [&] { h.stage.goTo("keynote", 3); }},
                                                  {row.takesAt, [&] { h.answer("slide", TestService::json(200, {})); }}});
        EXPECT_EQ(heard, row.heard);
        EXPECT_EQ(h->problem(), "");
    }
}

// A service that works 15 s over every deck while the program waits 5 s for an
// answer, and 20 s is as long as a request may last (here at a tenth of those
// times, as the network keeps them, stretched alike): every slide goes at once
// and is taken, and the line then says the service couldn't take the deck, not
// that it can't be reached; the deck, cut each time, goes again from the
// catch-up only once the service may be done with it, never twice at once.
TEST(CatchUp, ADeckTheServiceWorksLongOnGoesAgainOnlyOnceItMayBeDone) {
    using namespace std::chrono_literals;
    WatcherHarness h;
    TestService::Answer slow = TestService::json(200, {});
    slow.delay = 1500ms * slowdown;
    h.answer("deck", slow);
    h.stage.run("keynote").open("keynote", WatcherHarness::deck("Talk.key", 5)).play("keynote", "Talk.key", 1);
    Clock::setForTesting(Date{1e9});
    h.start(Watcher::Start::withoutTimers, Network::Limits{500ms * slowdown, 2000ms * slowdown});
    h.tick();
    h.settle();
    EXPECT_EQ(h.calls(), (QStringList{"slide keynote Talk.key 0", "deck keynote Talk.key", "slide keynote Talk.key 0"}));

    for (int slide : {2, 3, 4, 5}) {
        const qsizetype before = h.calls().size();
        h.stage.goTo("keynote", slide);
        runFor(h, 0.25);
        EXPECT_EQ(h.calls().mid(before).first(), "slide keynote Talk.key " + QString::number(slide - 1));
        EXPECT_EQ(h->problem(), h.service.host() + " couldn't take the slides just now — it will keep trying")
            << "the slide taken, the deck still owed";
        runFor(h, 2);
    }
    const auto decks = [&] { return h.service.requests(WatcherHarness::callPath("deck")); };
    QDeadlineTimer deadline(30s * slowdown);
    while (decks().size() < 2 && !deadline.hasExpired()) runFor(h, 1);
    const QList<TestService::Request> sent = decks();
    ASSERT_GE(sent.size(), 2) << "tried again once the service may be done with it";
    for (qsizetype i = 1; i < sent.size(); ++i)
        EXPECT_GE(sent[i].receivedAt, sent[i - 1].answeredAt) << "deck " << i << " went while the one before was under way";
    for (const auto& request : h.service.requests(WatcherHarness::callPath("slide")))
        EXPECT_EQ(request.answeredWith, 200);
    EXPECT_EQ(h->problem(), "Can't reach " + h.service.host() + " — check the internet connection")
        << "the deck still owed, cut again since the last slide";
}

// The speaker moves on and back while a round's call is under way, longer
// than the round's wait: no second round comes between, and the speaker's
// slides go next, in the speaker's order.
TEST(CatchUp, OneRoundAtATimeAndTheSpeakersSlidesNextAfterIt) {
    using namespace std::chrono_literals;
    WatcherHarness h;
    playTalk(h);
    TestService::Answer slowRefusal = TestService::text(500, "busy");
    slowRefusal.delay = 300ms * slowdown;
    h.service.answerInTurn("POST", WatcherHarness::callPath("slide"),
                           {TestService::text(500, "busy"), slowRefusal, TestService::json(200, {})});
    h.stage.goTo("keynote", 2);
    runFor(h, 1);  // missed, then a round falls due

    Clock::advanceForTesting(0.25);
    h.tick();
    ASSERT_TRUE(h.service.waitForRequests(2)) << "the round's call under way";
    Clock::advanceForTesting(2);
    h.tick();
    for (int slide : {3, 2}) {
        Clock::advanceForTesting(0.25);
        h.stage.goTo("keynote", slide);
        h.tick();
    }
    h.settle();
    EXPECT_EQ(h.calls(), (QStringList{"slide keynote Talk.key 1", "slide keynote Talk.key 1", "slide keynote Talk.key 2",
                                      "slide keynote Talk.key 1"}));
    EXPECT_EQ(h->problem(), "");
}

// The speaker moves on while a round's deck is under way at a slow service:
// the deck's call stops where it stands, and the speaker's slide goes at once.
// The deck, which the service may still be working on, waits for a later round.
TEST(CatchUp, TheSpeakersSlideWaitsForNoCallOfARound) {
    using namespace std::chrono_literals;
    WatcherHarness h;
    h.answer("deck", TestService::text(500, "busy"));
    playTalk(h);
    TestService::Answer slow = TestService::json(200, {});
    slow.delay = 8000ms * slowdown;
    h.answer("deck", slow);
    Clock::advanceForTesting(0.25);
    h.tick();  // the service took the slide after the deck: the round comes at once
    ASSERT_TRUE(h.service.waitForRequests(1)) << "the round's deck under way";

    h.stage.goTo("keynote", 2);
    Clock::advanceForTesting(0.25);
    h.tick();
    h.settle();
    runFor(h, 30);
    const QList<TestService::Request> calls = h.slideCalls();
    ASSERT_GE(calls.size(), 2);
    EXPECT_EQ(h.calls().mid(0, 2), (QStringList{"deck keynote Talk.key", "slide keynote Talk.key 1"}));
    EXPECT_TRUE(calls[0].answeredWith == 0 || calls[1].receivedAt < calls[0].answeredAt)
        << "the slide waited for the deck";
    EXPECT_EQ(h.calls().filter("deck").size(), 1) << "the deck may still be under way at the service";
    EXPECT_EQ(h->problem(), h.service.host() + " couldn't take the slides just now — it will keep trying");
}

// What the menu's line says is true at every moment: it promises another try
// only while something is owed.
TEST(CatchUp, TheLineSaysItWillKeepTryingOnlyWhileSomethingIsOwed) {
    const QString couldNot = "%HOST% couldn't take the slides just now — it will keep trying";
    struct Row {
        const char* name;
        std::function<void(WatcherHarness&)> fault;  // while the talk plays
        std::function<void(WatcherHarness&)> act;    // what the speaker does while a call is owed
        QString lineMeanwhile;                       // %HOST% for the server
        std::function<void(WatcherHarness&)> then;
        QStringList callsAfter;
        QString line;
    };
    const QList<Row> rows = {
        {"an owed end refused on return",
         [](WatcherHarness& h) {
             h.answer("end", TestService::text(500, "busy"));
             h.stage.stop("keynote");
         },
         [](WatcherHarness&) {}, couldNot,
         [](WatcherHarness& h) { h.answer("end", TestService::text(404, "no such show")); }, {"end keynote Talk.key"},
         ""},
        {"a sign-in that fails while a slide is owed",
         [](WatcherHarness& h) {
             h.service.stop();
             h.stage.goTo("keynote", 2);
         },
         [](WatcherHarness& h) { EXPECT_FALSE(awaitValue(h->applySettings("me@example.org", "secret")).ok); },
         "Not signed in — click to open Settings", [](WatcherHarness& h) { h.service.restart(); },
         {"slide keynote Talk.key 1"}, ""},
        {"the welcome slide taken while a slide is owed",
         [](WatcherHarness& h) {
             h.answer("slide", TestService::text(500, "busy"));
             h.stage.goTo("keynote", 2);
         },
         [](WatcherHarness& h) {
             QCoro::waitFor(WatcherProbe::showWelcome(*h, "Next: lunch"));
             EXPECT_EQ(h->status(), "Welcome slide showing, in 1 language — 0 phones connected");
         },
         couldNot, [](WatcherHarness& h) { h.answer("slide", TestService::json(200, {})); },
         {"slide keynote Talk.key 1"}, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WatcherHarness h;
        playTalk(h);
        row.fault(h);
        runFor(h, 5);
        row.act(h);
        EXPECT_EQ(h->problem(), QString(row.lineMeanwhile).replace("%HOST%", h.service.host()));

        h.clearCalls();
        row.then(h);
        runFor(h, 30);
        EXPECT_EQ(h.calls(), row.callsAfter);
        EXPECT_EQ(h->problem(), row.line);
    }
}

// The talk plays in room r1 of acme; seconds after the service took its deck
// the place changes. A new place gets the deck; the same place is not sent it
// again within ten seconds.
TEST(CatchUp, ANewPlaceGetsTheDeckThatTheOldOneTookSecondsBefore) {
    struct Row {
        const char* name;
        std::function<void(WatcherHarness&)> change;
        QString org;
        QJsonValue room;  // undefined: none (the new org has no room chosen)
        qsizetype decks;
    };
    const QList<Row> rows = {
        {"another org",
         [](WatcherHarness& h) {
             UserDefaults::standard().set("org", "beta");
             EXPECT_TRUE(awaitValue(h->applySettings("", "")).ok);
         },
         "beta", QJsonValue::Undefined, 1},
        {"another room",
         [](WatcherHarness& h) {
             Settings::setRoom("r2", "Hall 2");
             h->roomChanged(true);
         },
         "acme", "r2", 1},
        {"the same room chosen again",
         [](WatcherHarness& h) {
             Settings::setRoom("r1", "Hall 1");
             h->roomChanged(true);
         },
         "acme", "r1", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WatcherHarness h;
        for (const QString call : {"slide", "deck", "end"})
            h.service.answer("POST", "/svc/vn/beta/" + call, TestService::json(200, {}));
        Settings::setRoom("r1", "Hall 1");
        playTalk(h);
        runFor(h, 2);
        ASSERT_TRUE(h.calls().isEmpty()) << "the page pictures went with the deck already";

        row.change(h);
        runFor(h, 2);
        QList<TestService::Request> decks = h.service.requests("/svc/vn/" + row.org + "/deck");
        EXPECT_EQ(decks.size(), row.decks);
        for (const auto& deck : decks) EXPECT_EQ(deck.json().value("room"), row.room);
        EXPECT_EQ(h.service.requests("/svc/vn/" + row.org + "/slide").size(), 2) << "slide, deck, slide";
    }
}

// Faults in the orders a speaker meets them, each as the whole sequence of
// calls the service received. Over every sequence: after each change of the
// speaker, no slide of a show other than the speaker's; nothing of a show
// after the end the service took, until the speaker shows it again; and the
// last slide the service took is the speaker's.

// A change of the speaker's, or of the service's, at a moment of the talk.
struct Move {
    double at;
    std::function<void(WatcherHarness&)> act;
    std::optional<QString> speaker = std::nullopt;  // the slide shown from then on as calls() names it, "" for
                                                    // none; unset: as before
};

// "keynote Talk.key" of "slide keynote Talk.key 2", "end keynote Talk.key" and the like.
QString showOf(const QString& call) { return call.section(' ', 1, 2); }

void expectTheAudienceFollowsTheSpeaker(const QList<Heard>& heard, const QList<int>& statuses, const QString& first,
                                        const QList<Move>& moves) {
    const auto speakerAt = [&](double at) {
        QString on = first;
        for (const Move& move : moves)
            if (move.at < at && move.speaker) on = *move.speaker;
        return on;
    };
    std::optional<QString> lastTaken;
    for (qsizetype i = 0; i < heard.size(); ++i) {
        const Heard& call = heard[i];
        if (call.call.startsWith("slide ")) {
            EXPECT_EQ(showOf(call.call), showOf("slide " + speakerAt(call.at))) << "at " << call.at << " s";
            if (statuses[i] == 200) lastTaken = call.call;
        }
        if (!call.call.startsWith("end ") || statuses[i] != 200) continue;
        const QString show = showOf(call.call);
        for (const Heard& later : heard.mid(i + 1)) {
            if (showOf(later.call) != show) continue;
            const bool shownAgain = std::any_of(moves.begin(), moves.end(), [&](const Move& move) {
                return move.speaker && showOf("slide " + *move.speaker) == show && move.at >= call.at - 0.25 &&
                       move.at < later.at;
            });
            EXPECT_TRUE(shownAgain) << later.call.toStdString() << " at " << later.at << " s, after its end";
        }
    }
    const QString last = speakerAt(std::numeric_limits<double>::infinity());
    if (!last.isEmpty()) {
        EXPECT_EQ(lastTaken, "slide " + last) << "the audience ends on the speaker's slide";
    }
}

// Every call of that kind answered by the title it names.
void answerByTitle(WatcherHarness& h, const QString& call, const std::map<QString, TestService::Answer>& byTitle,
                   const TestService::Answer& otherwise) {
    h.service.answerBy("POST", WatcherHarness::callPath(call), [=](const TestService::Request& request) {
        const auto found = byTitle.find(request.json().value("title").toString());
        return found == byTitle.end() ? otherwise : found->second;
    });
}

void answerAll(WatcherHarness& h, const TestService::Answer& answer) {
    for (const QString call : {"slide", "deck", "end"}) h.answer(call, answer);
}

TEST(CatchUp, FaultOrdersAsTheAudienceSeesThem) {
    using namespace std::chrono_literals;
    const TestService::Answer ok = TestService::json(200, {}), failing = TestService::text(500, "busy");
    const auto held = [](TestService::Answer answer) {
        answer.held = true;
        return answer;
    };
    // The held call is never cut before the row releases it, however slowly the steps go meanwhile.
    const Network::Limits heldLonger{60s * slowdown, 120s * slowdown};
    const auto play = [](const QString& app, const QString& title, int slide) {
        return [=](WatcherHarness& h) {
            h.stage.stop(app == "keynote" ? "powerpoint" : "keynote").play(app, title, slide);
        };
    };
    struct Row {
        const char* name;
        Network::Limits limits;
        std::function<void(WatcherHarness&)> before;  // Talk.key (5 slides) plays from slide 1 and is taken
        QList<Move> moves;
        double seconds;
        QList<Heard> heard;
        QString line;  // %HOST% for the server
    };
    const QList<Row> rows = {
        {"Talk.key's deck refused for now for good, its slides unknown; the speaker alternates with Other.pptx",
         {},
         [&](WatcherHarness& h) {
             h.stage.run("powerpoint").open("powerpoint", WatcherHarness::deck("Other.pptx", 3));
             answerByTitle(h, "deck", {{"Talk.key", failing}}, ok);
             answerByTitle(h, "slide", {{"Talk.key", TestService::json(200, {{"known", false}})}}, ok);
         },
         {{0, play("powerpoint", "Other.pptx", 1), "powerpoint Other.pptx 0"},
          {20, play("keynote", "Talk.key", 2), "keynote Talk.key 1"},
          {40, play("powerpoint", "Other.pptx", 2), "powerpoint Other.pptx 1"},
          {60, play("keynote", "Talk.key", 3), "keynote Talk.key 2"}},
         70,
         {{0.25, "slide powerpoint Other.pptx 0"}, {0.25, "deck powerpoint Other.pptx"},
          {0.25, "slide powerpoint Other.pptx 0"},
          // The round that fell due in the same step goes after the speaker's new slide.
          {0.25, "deck keynote Talk.key"},
          {0.25, "deck powerpoint Other.pptx"},  // with its slide pictures
          // The service took a call: the next round at the next step, then further apart.
          {0.5, "deck keynote Talk.key"}, {4.5, "deck keynote Talk.key"}, {12.5, "deck keynote Talk.key"},
          {20.25, "slide keynote Talk.key 1"}, {20.25, "deck keynote Talk.key"}, {20.25, "slide keynote Talk.key 1"},
          {20.5, "deck keynote Talk.key"}, {28.5, "deck keynote Talk.key"}, {36.5, "deck keynote Talk.key"},
          {40.25, "slide powerpoint Other.pptx 1"}, {40.25, "deck powerpoint Other.pptx"},
          {40.25, "slide powerpoint Other.pptx 1"}, {40.5, "deck keynote Talk.key"}, {48.5, "deck keynote Talk.key"},
          {56.5, "deck keynote Talk.key"}, {60.25, "slide keynote Talk.key 2"}, {60.25, "deck keynote Talk.key"},
          {60.25, "slide keynote Talk.key 2"}, {60.5, "deck keynote Talk.key"}, {68.5, "deck keynote Talk.key"}},
         "%HOST% couldn't take the slides just now — it will keep trying"},
        {"a return to a slide whose call was cut",
         {1000ms * slowdown, 6000ms * slowdown},
         [](WatcherHarness&) {},
         {{0,
           [](WatcherHarness& h) {
               TestService::Answer slow = TestService::json(200, {});
               slow.delay = 3000ms * slowdown;
               h.service.answerInTurn("POST", WatcherHarness::callPath("slide"), {slow, TestService::json(200, {})});
               h.stage.goTo("keynote", 2);
           },
           "keynote Talk.key 1"},
          {0.5, [](WatcherHarness& h) { h.stage.goTo("keynote", 3); }, "keynote Talk.key 2"},
          {1, [](WatcherHarness& h) { h.stage.goTo("keynote", 2); }, "keynote Talk.key 1"}},
         10,
         {{0.25, "slide keynote Talk.key 1"}, {0.75, "slide keynote Talk.key 2"}, {1.25, "slide keynote Talk.key 1"}},
         ""},
        {"the service back in the middle of a round, with an ended show's end owed",
         {},
         [](WatcherHarness& h) { h.stage.run("powerpoint").open("powerpoint", WatcherHarness::deck("Other.pptx", 3)); },
         {{0,
           [&](WatcherHarness& h) {
               answerAll(h, failing);
               play("powerpoint", "Other.pptx", 1)(h);
           },
           "powerpoint Other.pptx 0"},
          {2, [](WatcherHarness& h) { h.stage.goTo("powerpoint", 2); }, "powerpoint Other.pptx 1"},
          {4, [](WatcherHarness& h) { h.stage.stop("powerpoint"); }, ""},
          {6, play("keynote", "Talk.key", 3), "keynote Talk.key 2"},
          // The next round's first call is refused, the rest taken.
          {10,
           [&](WatcherHarness& h) {
               answerAll(h, ok);
               h.service.answerInTurn("POST", WatcherHarness::callPath("deck"), {failing, ok});
           }}},
         40,
         {{0.25, "slide powerpoint Other.pptx 0"}, {0.25, "deck powerpoint Other.pptx"},
          {0.25, "slide powerpoint Other.pptx 0"}, {1.25, "deck powerpoint Other.pptx"},
          {1.25, "slide powerpoint Other.pptx 0"}, {2.25, "slide powerpoint Other.pptx 1"},
          {3.25, "deck powerpoint Other.pptx"}, {3.25, "slide powerpoint Other.pptx 1"},
          // The show's slide goes with the show.
          {4.25, "end powerpoint Other.pptx"},
          // Talk.key's deck was taken seconds ago.
          {6.25, "slide keynote Talk.key 2"}, {6.25, "slide keynote Talk.key 2"}, {6.5, "deck powerpoint Other.pptx"},
          {6.5, "end powerpoint Other.pptx"}, {6.5, "slide keynote Talk.key 2"},
          // Back while this round goes: the deck refused, the end and the slide taken, nothing more.
          {14.5, "deck powerpoint Other.pptx"}, {14.5, "end powerpoint Other.pptx"}, {14.5, "slide keynote Talk.key 2"}},
         ""},
        {"a deck refused for now until the show ends",
         {},
         [&](WatcherHarness& h) { h.answer("deck", TestService::text(504, "gateway time-out")); },
         {{0, [](WatcherHarness& h) { h.stage.goTo("keynote", 2); }, "keynote Talk.key 1"},
          {20, [](WatcherHarness& h) { h.stage.stop("keynote"); }, ""}},
         60,
         {{0.25, "slide keynote Talk.key 1"}, {0.25, "deck keynote Talk.key"}, {2.25, "deck keynote Talk.key"},
          {6.25, "deck keynote Talk.key"}, {14.25, "deck keynote Talk.key"}, {20.25, "end keynote Talk.key"}},
         ""},
        {"a room change while the service asked for a minute",
         {},
         [](WatcherHarness&) { Settings::setRoom("r1", "Hall 1"); },
         {{0,
           [](WatcherHarness& h) {
               TestService::Answer busy = TestService::text(429, "busy");
               busy.headers.append({QByteArray("Retry-After"), QByteArray("60")});
               h.answer("slide", busy);
               h.stage.goTo("keynote", 2);
           },
           "keynote Talk.key 1"},
          {5,
           [&](WatcherHarness& h) {
               answerAll(h, failing);
               Settings::setRoom("r2", "Hall 2");
               h->roomChanged(true);
           }},
          {10, [&](WatcherHarness& h) { answerAll(h, ok); }}},
         30,
         {{0.25, "slide keynote Talk.key 1"},
          // The new room's first round comes a second after its first miss.
          {5.25, "slide keynote Talk.key 1"}, {5.25, "deck keynote Talk.key"}, {5.25, "slide keynote Talk.key 1"},
          {6.25, "deck keynote Talk.key"}, {6.25, "slide keynote Talk.key 1"}, {8.25, "deck keynote Talk.key"},
          {8.25, "slide keynote Talk.key 1"},
          // The deck taken at last, the speaker's slide follows it.
          {12.25, "deck keynote Talk.key"}, {12.25, "slide keynote Talk.key 1"}},
         ""},
        {"a slide answered as unknown after the speaker closed its document",
         {},
         [](WatcherHarness&) {},
         {{0,
           [](WatcherHarness& h) {
               TestService::Answer unknown = TestService::json(200, {{"known", false}});
               unknown.delay = 300ms * slowdown;
               h.answer("slide", unknown);
               h.stage.goTo("keynote", 2);
               h.tick();
               // The call is under way when the speaker closes the document.
               ASSERT_TRUE(h.service.waitForRequests(1));
               h.stage.stop("keynote").close("keynote", "Talk.key");
               h.tick();
           },
           "keynote Talk.key 1"},
          {0.25, [](WatcherHarness&) {}, ""}},
         10,
         {{0.25, "slide keynote Talk.key 1"}, {0.25, "end keynote Talk.key"}},
         ""},
        {"a round queued behind a job's call that the service holds, the speaker moving on meanwhile",
         heldLonger,
         [&](WatcherHarness& h) { h.answer("deck", failing); },
         {{0,
           [&](WatcherHarness& h) {
               h.answer("deck", ok);
               h.service.answerInTurn("POST", WatcherHarness::callPath("slide"),
                                      {held(TestService::text(504, "gateway time-out")), ok});
               h.stage.goTo("keynote", 2);
           },
           "keynote Talk.key 1"},
          // A round falls due at 1 s, queued behind slide 2's call.
          {3.5, [](WatcherHarness& h) { h.stage.goTo("keynote", 3); }, "keynote Talk.key 2"},
          {5.5, [](WatcherHarness& h) { h.stage.goTo("keynote", 4); }, "keynote Talk.key 3"},
          {10, [](WatcherHarness& h) { h.service.release(); }}},
         20,
         {{0.25, "slide keynote Talk.key 1"},
          // The call under way, the speaker's slides in turn, then the round.
          {10.25, "slide keynote Talk.key 2"}, {10.25, "slide keynote Talk.key 3"}, {10.25, "deck keynote Talk.key"},
          {10.25, "slide keynote Talk.key 3"},
          {10.25, "deck keynote Talk.key"}},  // with its slide pictures
         ""},
        {"a round's deck out whole when the speaker moves on to a slide the service does not know",
         heldLonger,
         [&](WatcherHarness& h) { h.answer("deck", failing); },
         {{0, [&](WatcherHarness& h) { h.service.answerInTurn("POST", WatcherHarness::callPath("deck"), {held(ok), ok}); }},
          {1.5,
           [](WatcherHarness& h) {
               h.answer("slide", TestService::json(200, {{"known", false}}));
               h.stage.goTo("keynote", 2);
           },
           "keynote Talk.key 1"},
          {3, [](WatcherHarness& h) { h.service.release(); }}},
         20,
         {// The service took the show's slide: the round comes at once.
          {0.25, "deck keynote Talk.key"},
          // The speaker's slide goes at once; its deck waits for the one under
          // way, which the service then took: it goes no second time.
          {1.75, "slide keynote Talk.key 1"}, {3.25, "slide keynote Talk.key 1"},
          {3.25, "deck keynote Talk.key"}},  // with its slide pictures
         ""},
        {"a round re-sends the speaker's slide, unknown, and its deck is out whole when the speaker moves on",
         heldLonger,
         [](WatcherHarness&) {},
         // Past the ten seconds in which the deck taken at the start goes no second time.
         {{10,
           [&](WatcherHarness& h) {
               h.service.answerInTurn("POST", WatcherHarness::callPath("slide"),
                                      {failing, TestService::json(200, {{"known", false}}), ok});
               h.service.answerInTurn("POST", WatcherHarness::callPath("deck"), {held(ok), ok});
               h.stage.goTo("keynote", 2);
           },
           "keynote Talk.key 1"},
          {12, [](WatcherHarness& h) { h.stage.goTo("keynote", 3); }, "keynote Talk.key 2"},
          {14, [](WatcherHarness& h) { h.service.release(); }}},
         25,
         {{10.25, "slide keynote Talk.key 1"}, {11.25, "slide keynote Talk.key 1"}, {11.25, "deck keynote Talk.key"},
          // Nothing more of the round: not the slide the speaker left.
          {12.25, "slide keynote Talk.key 2"}},
         ""},
        {"the speaker moves on while a round's token is renewed after a 401",
         heldLonger,
         [&](WatcherHarness& h) { h.answer("deck", failing); },
         {{0,
           [&](WatcherHarness& h) {
               h.service.answerInTurn("POST", WatcherHarness::callPath("deck"), {TestService::text(401, ""), ok});
               h.service.answerInTurn("GET", "/svc/auth/auth/socket-token",
                                      {held(TestService::json(200, {{"token", "t2"}})),
                                       TestService::json(200, {{"token", "t2"}})});
           }},
          {2, [](WatcherHarness& h) { h.stage.goTo("keynote", 2); }, "keynote Talk.key 1"},
          {3, [](WatcherHarness& h) { h.service.release(); }}},
         20,
         {{0.25, "deck keynote Talk.key"}, {2.25, "slide keynote Talk.key 1"},
          // Stopped while its token was renewed, the deck waits for the next round.
          {5.25, "deck keynote Talk.key"}, {5.25, "slide keynote Talk.key 1"},
          {5.25, "deck keynote Talk.key"}},  // with its slide pictures
         ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WatcherHarness h;
        h.stage.run("keynote").open("keynote", WatcherHarness::deck("Talk.key", 5)).play("keynote", "Talk.key", 1);
        row.before(h);
        Clock::setForTesting(Date{1e9});
        h.start(Watcher::Start::withoutTimers, row.limits);
        h.tick();
        h.settle();
        h.clearCalls();

        std::map<double, std::function<void()>> steps;
        for (const Move& move : row.moves) steps[move.at] = [&h, &move] { move.act(h); };
        const QList<Heard> heard = listen(h, row.seconds, steps);
        QList<int> statuses;
        for (const auto& request : h.slideCalls()) statuses.append(request.answeredWith);
        EXPECT_EQ(heard, row.heard);
        expectTheAudienceFollowsTheSpeaker(heard, statuses, "keynote Talk.key 0", row.moves);
        EXPECT_EQ(h->problem(), QString(row.line).replace("%HOST%", h.service.host()));
    }
}

// From a moment of the talk on, the service holds every call, each cut at the
// silence limit, while the speaker moves on faster than that: from the first
// call that got no answer until the service takes one again, the line says so
// at every poll step, however often the speaker moves; then the next slide
// taken empties it.
TEST(CatchUp, TheLineTellsOfAServiceThatHangsHoweverOftenTheSpeakerMoves) {
    using namespace std::chrono_literals;
    WatcherHarness h;
    h.stage.run("keynote").open("keynote", WatcherHarness::deck("Talk.key", 40)).play("keynote", "Talk.key", 1);
    Clock::setForTesting(Date{1e9});
    h.start(Watcher::Start::withoutTimers, Network::Limits{300ms * slowdown, 1000ms * slowdown});
    h.tick();
    h.settle();
    const QString cantReach = "Can't reach " + h.service.host() + " — check the internet connection";

    TestService::Answer hangs = TestService::json(200, {});
    hangs.held = true;
    answerAll(h, hangs);
    // Poll steps of about 25 ms, the speaker on the next slide every eighth.
    QStringList lines;
    qsizetype firstWarned = -1;
    int slide = 1;
    QDeadlineTimer deadline(60s * slowdown);
    for (int step = 0; (firstWarned < 0 || lines.size() - firstWarned < 40) && !deadline.hasExpired(); ++step) {
        if (step % 8 == 0) h.stage.goTo("keynote", ++slide);
        Clock::advanceForTesting(0.25);
        h.tick();
        ::runFor(25);
        lines.append(h->problem());
        if (firstWarned < 0 && !lines.last().isEmpty()) firstWarned = lines.size() - 1;
    }
    ASSERT_GE(firstWarned, 0) << "no call was cut";
    for (qsizetype i = firstWarned; i < lines.size(); ++i) EXPECT_EQ(lines[i], cantReach) << "step " << i;
    EXPECT_GE(h.slideCalls().size(), 3) << "the speaker's slides went on meanwhile";

    answerAll(h, TestService::json(200, {}));
    h.service.release();
    h.stage.goTo("keynote", ++slide);
    runFor(h, 0.5);
    h.settle();
    EXPECT_EQ(h.calls().filter(QRegularExpression("^slide ")).last(), slideOf("keynote", "Talk.key", slide - 1));
    EXPECT_EQ(h->problem(), "");
}

}  // namespace
