#pragma once

#include "platform/Clock.h"

#include <QGeoPositionInfoSource>
#include <QObject>
#include <QString>
#include <QVariant>

#include <optional>

class QGeoPositionInfo;

// A place with its uncertainty: degrees, and metres (never below 10 for a fix
// of this computer).
struct Spot {
    double lat = 0;
    double lon = 0;
    double acc = 0;

    bool operator==(const Spot&) const = default;
};

// The one location model: this computer's last fix, and why there is none.
// Main thread only.
//
// Qt Positioning has no permission states. Access counts as refused when the
// source's last error is an access error, and an access error arriving is the
// change of permission to refused. The source keeps that error until it is
// asked again, so a forced request (the speaker asking) always asks: access
// granted meanwhile then gives a fix. Without a position source nothing is asked.
class Place : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariant found READ foundValue NOTIFY foundChanged)
    Q_PROPERTY(QString note READ note NOTIFY noteChanged)

public:
    // The notes, in the words of this computer's system.
    static QString mayNotUse();  // access to the location was refused
    static QString notFound();   // the source found no fix
    static QString noService();  // there is no position source at all
    static constexpr double askEvery = 240.0;  // least time between two unforced requests

    // The one instance, over this computer's position source.
    static Place& shared();
    // Tests start the shared model afresh over a source they drive (none: no source).
    static void resetSharedForTesting(QGeoPositionInfoSource* source);

    // Takes the source; none means this computer has no position source.
    explicit Place(QGeoPositionInfoSource* source, QObject* parent = nullptr);

    std::optional<Spot> found() const { return found_; }
    QString note() const { return note_; }

    // Asks for a fix: at once when now is true, else at most once per 240 s.
    void refresh(bool now);

Q_SIGNALS:
    void foundChanged();
    void noteChanged();
    // Every fix, new or the same as the one before; the watcher listens.
    void fixed();

private:
    void use(QGeoPositionInfoSource* source);
    bool accessRefused() const;
    void positionUpdated(const QGeoPositionInfo& info);
    void errorOccurred(QGeoPositionInfoSource::Error error);
    void got(const Spot& spot);
    void setNote(const QString& value);
    QVariant foundValue() const;

    QGeoPositionInfoSource* manager = nullptr;
    std::optional<Spot> found_;
    QString note_;
    double askedAt = Clock::longAgo;  // on the steady clock
};
