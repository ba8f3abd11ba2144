#include "platform/Clock.h"
#include "rooms/Place.h"
#include "service/Demo.h"
#include "service/Settings.h"
#include "support/FakePositionSource.h"
#include "support/Printers.h"
#include "support/WatcherHarness.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

// A Keynote show followed in an org that lets people nearby find the talk; the
// location model runs over a source the test drives.
struct Presence {
    WatcherHarness h;
    FakePositionSource* source = new FakePositionSource;

    Presence() {
        Clock::setForTesting(Date{7e8});
        Place::resetSharedForTesting(source);
        Settings::keepNearby(true);
        h.stage.run("keynote").open("keynote", WatcherHarness::deck("Talk.key", 3)).play("keynote", "Talk.key");
        h.start();
        step();  // finds the show; presence sees it from the next step on
    }

    void step(double after = 0.25) {
        Clock::advanceForTesting(after);
        h.tick();
        h.settle();
    }

    // The bodies of the "here" calls received, oldest first.
    QStringList heres() const {
        QStringList bodies;
        for (const auto& request : h.service.requests(WatcherHarness::callPath("here")))
            bodies << QString::fromUtf8(QJsonDocument(request.json()).toJson(QJsonDocument::Compact));
        return bodies;
    }
};

QString where(double lat, double lon, double acc) {
    const QJsonObject body{{"where", QJsonObject{{"lat", lat}, {"lon", lon}, {"acc", acc}}}};
    return QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact));
}

TEST(Presence, NoMessageWithoutNearbyOrDuringADemo) {
    const QList<std::pair<const char*, std::function<void()>>> cases = {
        {"nearby not allowed", [] { Settings::keepNearby(false); }},
        {"a demo", [] { Demo::set(DemoSession{"acme", "r", "Demo room", "c", "t", Clock::now() + 3600}); }},
    };
    for (const auto& [name, change] : cases) {
        SCOPED_TRACE(name);
        Presence p;
        change();
        for (int n = 0; n < 4; ++n) p.step(300);
        EXPECT_EQ(p.heres(), QStringList());
        EXPECT_EQ(p.source->requests, 0);
    }
}

TEST(Presence, FirstMessageThenTheFirstFixAtOnceThenEvery300Seconds) {
    Presence p;
    p.step();
    EXPECT_EQ(p.heres(), QStringList{"{}"});
    EXPECT_EQ(p.source->requests, 1);

    p.source->fix(52.52, 13.405, 65);
    p.step();
    EXPECT_EQ(p.heres(), (QStringList{"{}", where(52.52, 13.405, 65)}));

    p.source->fix(52.53, 13.41, 20);  // waits for the next regular message
    p.step(299.75);
    EXPECT_EQ(p.heres().size(), 2);
    p.step(0.25);
    EXPECT_EQ(p.heres(), (QStringList{"{}", where(52.52, 13.405, 65), where(52.53, 13.41, 20)}));
}

TEST(Presence, APinGoesWithAccuracy30AndEveryChangeGoesAtOnce) {
    Presence p;
    Settings::setPin(Pin{48.137, 11.575});
    p.source->fix(1, 2, 50);  // the pin wins over a fix
    p.step();
    EXPECT_EQ(p.heres(), QStringList{where(48.137, 11.575, 30)});

    Settings::setPin(Pin{48.2, 11.6});
    p.h->placeFound();  // as the map does after a click
    p.step();
    p.source->fix(3, 4, 50);  // with a pin, a fix also sends at once, carrying the pin
    p.step();
    EXPECT_EQ(p.heres(), (QStringList{where(48.137, 11.575, 30), where(48.2, 11.6, 30), where(48.2, 11.6, 30)}));
    EXPECT_EQ(p.source->requests, 0);  // with a pin no fix is asked for
}

TEST(Presence, ANewShowTenSecondsLaterIsAnnouncedAtOnce) {
    Presence p;
    p.step();
    p.h.stage.stop("keynote");
    p.step();
    p.step(10);
    p.h.stage.play("keynote", "Talk.key");
    p.step();  // finds the show
    EXPECT_EQ(p.heres().size(), 1);
    p.step();
    EXPECT_EQ(p.heres().size(), 2);
}

TEST(Presence, TheRoomsNameGoesWithTheMessage) {
    struct Case {
        std::optional<QString> room;
        QString name;
        QString body;
    };
    const QList<Case> cases = {
        {std::nullopt, "Main hall", "{}"},
        {"r1", "Main hall", R"({"room":"r1","roomName":"Main hall"})"},
        {"r2", "", R"({"room":"r2","roomName":""})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        Presence p;
        Settings::setRoom(c.room, c.name);
        p.step();
        EXPECT_EQ(p.heres(), QStringList{c.body});
    }
}

TEST(Presence, AFailedCallIsSilent) {
    Presence p;
    p.h.answer("here", TestService::json(500, {}));
    p.step();
    p.step(1);
    EXPECT_EQ(p.heres().size(), 1);  // not tried again
    EXPECT_EQ(p.h->problem(), "");
}

}  // namespace
