#pragma once

#include "watcher/Publish.h"

#include <QHashFunctions>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

class Network;
class Watcher;

// One room of the org. An empty code marks a placeholder: a chosen room that
// the service did not list.
struct Room {
    QString id;
    QString name;  // the id when the service gives none
    QString code;

    bool operator==(const Room&) const = default;
};

inline size_t qHash(const Room& room, size_t seed = 0) { return qHashMulti(seed, room.id, room.name, room.code); }

// The rooms of the org and the one this computer presents in. Lists, adds,
// renames and re-codes rooms through the service; stores the chosen room in the
// settings and tells the watcher. In a demo it shows the demo room and asks
// nothing. Failures become one line in `note`.
class RoomsModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<Room> rooms READ rooms NOTIFY roomsChanged)
    Q_PROPERTY(QString chosen READ chosen NOTIFY chosenChanged)
    Q_PROPERTY(bool canManage READ canManage NOTIFY canManageChanged)
    Q_PROPERTY(QString note READ note NOTIFY noteChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    static inline const QString fetching = QStringLiteral("Fetching the rooms…");

    // The program passes Watcher::shared().net and Watcher::shared().
    RoomsModel(Network& net, Watcher& watcher, QObject* parent = nullptr);

    QList<Room> rooms() const { return rooms_; }
    QString chosen() const { return chosen_; }  // empty: the whole org
    bool canManage() const { return canManage_; }
    QString note() const { return note_; }
    bool busy() const { return busy_; }

    // The chosen room when it is in the list.
    std::optional<Room> current() const;

    // Run at every showing of the rooms window.
    QCoro::Task<> load();
    // The picker's choice; an empty id is the whole org.
    void choose(const QString& id);
    // Names come trimmed and not empty.
    QCoro::Task<> add(QString name);
    QCoro::Task<> rename(QString name);
    QCoro::Task<> newCode();

    // A room of a service answer, or none.
    static std::optional<Room> parse(const QJsonValue& value);

Q_SIGNALS:
    void roomsChanged();
    void chosenChanged();
    void canManageChanged();
    void noteChanged();
    void busyChanged();

private:
    // A rooms call: the answer object when it was accepted, else none with a note.
    QCoro::Task<std::optional<QJsonObject>> call(QString method, QString path, std::optional<QJsonObject> body);
    // Puts a changed room of an answer in the place of the one with that id.
    std::optional<Room> replace(const QString& id, const QJsonObject& answer);

    void setRooms(const QList<Room>& value) { publish(this, rooms_, value, &RoomsModel::roomsChanged); }
    void setChosen(const QString& value) { publish(this, chosen_, value, &RoomsModel::chosenChanged); }
    void setCanManage(bool value) { publish(this, canManage_, value, &RoomsModel::canManageChanged); }
    void setNote(const QString& value) { publish(this, note_, value, &RoomsModel::noteChanged); }
    void setBusy(bool value) { publish(this, busy_, value, &RoomsModel::busyChanged); }

    Network& net;
    Watcher& watcher;
    QList<Room> rooms_;
    QString chosen_;
    bool canManage_ = false;
    QString note_ = fetching;
    bool busy_ = false;
};
