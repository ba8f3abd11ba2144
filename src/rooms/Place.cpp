/*
 * Wraps one Qt position source for the program. refresh asks it for a fix, holding unforced
 * requests to one per askEvery seconds, and its answers come back through positionUpdated and
 * errorOccurred. A fix goes to got, which stores the spot, clears the note and emits fixed; an
 * error leaves a note saying why no location is shown. shared builds the instance lazily over the
 * platform's source, and the test reset swaps the source in place so that references already
 * handed out stay valid.
 */
#include "rooms/Place.h"

#include "platform/Clock.h"
#include "platform/MachineWords.h"
#include "platform/PositionSource.h"
#include "service/Constants.h"

#include <QGeoPositionInfo>

#include <algorithm>
#include <cmath>

namespace {
Place*& instance() {
    static Place* made = nullptr;
    return made;
}
}  // namespace

Place& Place::shared() {
    if (!instance()) instance() = new Place(PositionSource::make());
    return *instance();
}

void Place::resetSharedForTesting(QGeoPositionInfoSource* source) {
    // Made here first, the model never starts the platform's source in a test.
    if (!instance()) {
        instance() = new Place(source);
        return;
    }
    Place& place = *instance();
    place.use(source);
    place.found_.reset();
    place.note_.clear();
    place.askedAt = Clock::longAgo;
}

Place::Place(QGeoPositionInfoSource* source, QObject* parent) : QObject(parent) { use(source); }

void Place::use(QGeoPositionInfoSource* source) {
    // The previous source goes with its connections; a null source leaves refresh with only the
    // noService note.
    delete manager;
    manager = source;
    if (!manager) return;
    // Parented to the model, which now owns and deletes it.
    manager->setParent(this);
    // A hundred metres are enough: Wi-Fi and network positions do.
    manager->setPreferredPositioningMethods(QGeoPositionInfoSource::NonSatellitePositioningMethods);
    connect(manager, &QGeoPositionInfoSource::positionUpdated, this, &Place::positionUpdated);
    connect(manager, &QGeoPositionInfoSource::errorOccurred, this, &Place::errorOccurred);
}

QString Place::mayNotUse() {
    const MachineWords words = MachineWords::here();
    return productName + " may not use " + words.thisMachine +
           "'s location — mark the room on the map, or allow it in " + words.locationSettings;
}

QString Place::notFound() {
    const MachineWords words = MachineWords::here();
    return opening(words.thisMachine) + "'s location could not be found — mark the room on the map (Wi-Fi helps " +
           words.aMachine + " find it)";
}

QString Place::noService() {
    const QString words = MachineWords::here().noLocationService;
    return words.isEmpty() ? mayNotUse() : words;
}

bool Place::accessRefused() const { return manager && manager->error() == QGeoPositionInfoSource::AccessError; }

void Place::refresh(bool now) {
    const double at = Clock::steady();
    // E.g. asked at 100 s, an unforced call at 300 s returns (200 ≤ 240) and one at 341 s asks
    // again.
    if (!now && at - askedAt <= askEvery) return;
    // Stamped before the checks below, so their notes too come at most once per interval when not
    // forced.
    askedAt = at;
    if (!manager) {
        setNote(noService());
        return;
    }
    // A refusal is asked again only when the speaker asks.
    if (accessRefused() && !now) {
        setNote(mayNotUse());
        return;
    }
    manager->requestUpdate();
}

void Place::positionUpdated(const QGeoPositionInfo& info) {
    if (!info.isValid()) return;
    const double reported = info.attribute(QGeoPositionInfo::HorizontalAccuracy);
    // A missing accuracy counts as 10 m and a smaller one is raised to 10: 4 m becomes 10, 35 m
    // stays 35.
    const double acc = std::isnan(reported) ? 10.0 : std::max(reported, 10.0);
    got(Spot{info.coordinate().latitude(), info.coordinate().longitude(), acc});
}

void Place::errorOccurred(QGeoPositionInfoSource::Error error) {
    if (error == QGeoPositionInfoSource::AccessError) {
        setNote(mayNotUse());
        return;
    }
    // Other errors leave an earlier fix in place with no note; the not-found note appears only
    // while there is none.
    if (!found_) setNote(notFound());
}

void Place::got(const Spot& spot) {
    // foundChanged only for a different spot; fixed below goes out for every fix.
    if (found_ != spot) {
        found_ = spot;
        Q_EMIT foundChanged();
    }
    setNote({});
    Q_EMIT fixed();
}

void Place::setNote(const QString& value) {
    if (note_ == value) return;
    note_ = value;
    Q_EMIT noteChanged();
}

QVariant Place::foundValue() const {
    // An empty QVariant when there is no fix, else a map with lat, lon and acc.
    if (!found_) return {};
    return QVariantMap{{"lat", found_->lat}, {"lon", found_->lon}, {"acc", found_->acc}};
}
