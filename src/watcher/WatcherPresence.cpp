#include "watcher/Watcher.h"

#include "platform/Clock.h"
#include "rooms/Place.h"
#include "service/Constants.h"
#include "service/Demo.h"
#include "service/Settings.h"

void Watcher::hereTick() {
    if (!following_ || !Settings::allowNearby() || Demo::current()) {
        hereAt = Clock::longAgo;
        hereHadPlace = false;
        return;
    }
    const std::optional<Pin> pin = Settings::pin();
    if (!pin) Place::shared().refresh(false);

    const double now = Clock::steady();
    if (now - hereAt < hereEvery) return;
    hereAt = now;

    QJsonObject body;
    if (Settings::room()) body.insert("roomName", Settings::roomName());
    // A pin stands for a place known to within 30 m.
    const std::optional<Spot> place = pin ? std::optional<Spot>(Spot{pin->lat, pin->lon, 30.0}) : Place::shared().found();
    if (place) {
        body.insert("where", QJsonObject{{"lat", place->lat}, {"lon", place->lon}, {"acc", place->acc}});
        hereHadPlace = true;
    }
    enqueue([this, body] { return hereJob(body); });
}

// Success or failure, the answer is not looked at; the next message comes 300 s later.
QCoro::Task<> Watcher::hereJob(QJsonObject body) {
    [[maybe_unused]] Result<QJsonObject> sent = co_await net.send(QStringLiteral("here"), body);
}

void Watcher::placeFound() {
    // A newer fix of this computer waits for the next regular message; a pin goes at once.
    if (hereHadPlace && !Settings::pin()) return;
    hereAt = Clock::longAgo;
}
