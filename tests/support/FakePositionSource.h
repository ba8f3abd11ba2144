#pragma once

#include <QGeoCoordinate>
#include <QGeoPositionInfo>
#include <QGeoPositionInfoSource>

// A position source the test drives: it counts the fixes asked of it and
// reports the fixes and errors the test gives it. The last error stays until
// the next request, as the platform's sources keep it.
class FakePositionSource : public QGeoPositionInfoSource {
public:
    FakePositionSource() : QGeoPositionInfoSource(nullptr) {}

    int requests = 0;

    void fix(double lat, double lon, double accuracy) {
        QGeoPositionInfo info(QGeoCoordinate(lat, lon), QDateTime::currentDateTimeUtc());
        info.setAttribute(QGeoPositionInfo::HorizontalAccuracy, accuracy);
        Q_EMIT positionUpdated(info);
    }
    void fail(Error error) {
        last = error;
        Q_EMIT errorOccurred(error);
    }

    QGeoPositionInfo lastKnownPosition(bool) const override { return {}; }
    PositioningMethods supportedPositioningMethods() const override { return AllPositioningMethods; }
    int minimumUpdateInterval() const override { return 0; }
    Error error() const override { return last; }
    void startUpdates() override {}
    void stopUpdates() override {}
    void requestUpdate(int) override {
        ++requests;
        last = NoError;
    }

private:
    Error last = NoError;
};
