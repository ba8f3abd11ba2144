#pragma once

#include "watcher/Publish.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

class Network;

// What the org lets its audience have: slide pictures, downloads after the talk,
// discovery by people nearby. Read from the service when the speaker may change
// them, else from the org's public configuration; every value learnt is kept in
// the per-org cache of Settings.
class OfferModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool pictures READ pictures NOTIFY picturesChanged)
    Q_PROPERTY(bool download READ download NOTIFY downloadChanged)
    Q_PROPERTY(bool nearby READ nearby NOTIFY nearbyChanged)
    Q_PROPERTY(bool canChange READ canChange NOTIFY canChangeChanged)
    Q_PROPERTY(QString note READ note NOTIFY noteChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    // The program passes Watcher::shared().net.
    explicit OfferModel(Network& net, QObject* parent = nullptr);

    bool pictures() const { return pictures_; }
    bool download() const { return download_; }
    bool nearby() const { return nearby_; }
    bool canChange() const { return canChange_; }
    QString note() const { return note_; }
    bool busy() const { return busy_; }

    // Reads the flags and decides whether they can be changed here.
    QCoro::Task<> load();
    // Changes the flags passed at once; puts them back when the service refuses.
    QCoro::Task<> set(std::optional<bool> pictures, std::optional<bool> download, std::optional<bool> nearby);
    // Copies the three flags of an answer into the model and the cache.
    void take(const QJsonObject& answer);

Q_SIGNALS:
    void picturesChanged();
    void downloadChanged();
    void nearbyChanged();
    void canChangeChanged();
    void noteChanged();
    void busyChanged();

private:
    void setPictures(bool value) { publish(this, pictures_, value, &OfferModel::picturesChanged); }
    void setDownload(bool value) { publish(this, download_, value, &OfferModel::downloadChanged); }
    void setNearby(bool value) { publish(this, nearby_, value, &OfferModel::nearbyChanged); }
    void setCanChange(bool value) { publish(this, canChange_, value, &OfferModel::canChangeChanged); }
    void setNote(const QString& value) { publish(this, note_, value, &OfferModel::noteChanged); }
    void setBusy(bool value) { publish(this, busy_, value, &OfferModel::busyChanged); }

    Network& net;
    bool pictures_;
    bool download_;
    bool nearby_;
    bool canChange_ = false;
    QString note_;
    bool busy_ = false;
};
