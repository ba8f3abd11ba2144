/*
 * Keeps the org's room list and the chosen room id, and fetches and changes rooms through the
 * network's rooms calls. Every service request goes through call, which sets busy around the await
 * and turns a refused or failed answer into a note. load, add, rename and newCode build on call,
 * and rename and newCode rewrite one entry through replace. The chosen id starts from the
 * settings, and choose writes it back and tells the watcher. A demo skips the service entirely and
 * turns management off.
 */
#include "rooms/RoomsModel.h"

#include "platform/MachineWords.h"
#include "service/Demo.h"
#include "service/JsonFlag.h"
#include "service/Network.h"
#include "service/Settings.h"
#include "watcher/Watcher.h"

#include <QCollator>
#include <QJsonArray>
#include <QLocale>

#include <algorithm>

// An absent stored room becomes the empty id, the whole org, so current() can match against
// chosen_ before any load has run.
RoomsModel::RoomsModel(Network& net, Watcher& watcher, QObject* parent)
    : QObject(parent), net(net), watcher(watcher), chosen_(Settings::room().value_or(QString())) {}

// A linear scan by id that returns the first match; it gives none when no room in rooms_ carries
// the chosen id.
std::optional<Room> RoomsModel::current() const {
    for (const Room& room : rooms_)
        if (room.id == chosen_) return room;
    return std::nullopt;
}

// A value missing a string id or a string code is rejected. A missing or non-string name falls
// back to the id, so {"id":"a1","code":"X"} gives Room{"a1","a1","X"}.
std::optional<Room> RoomsModel::parse(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue id = object.value("id"), code = object.value("code"), name = object.value("name");
    if (!id.isString() || !code.isString()) return std::nullopt;
    return Room{id.toString(), name.isString() ? name.toString() : id.toString(), code.toString()};
}

QCoro::Task<std::optional<QJsonObject>> RoomsModel::call(QString method, QString path,
                                                          std::optional<QJsonObject> body) {
    // busy goes true before the await and back to false on both return paths, success and failure.
    setBusy(true);
    ServiceAnswer answer = co_await net.roomsCall(method, path, body);
    // Acceptance needs both a 200 or 201 status and a true ok flag as jsonFlag reads it. A 200
    // without ok falls through to the error branches below.
    if ((answer.status == 200 || answer.status == 201) && jsonFlag(answer.object.value("ok"))) {
        setBusy(false);
        co_return answer.object;
    }
    const QJsonValue error = answer.object.value("error");
    // Status 0 stands for no answer from the server at all.
    if (answer.status == 0) {
        setNote("Can't reach " + Settings::server() + " — check the internet connection");
    } else if (answer.status == 403) {
        // Also what the client answers itself when nobody is signed in.
        setNote("Only the org's clients can make and see rooms. " + opening(MachineWords::here().thisMachine) +
                " presents to the whole org.");
        // The manage buttons stay hidden until a later successful load sets canManage back to
        // true.
        setCanManage(false);
    } else if (error.isString()) {
        // The service's own error text wins over the bare status number of the last branch.
        setNote("Rooms: " + error.toString());
    } else {
        setNote("Rooms: " + Settings::server() + " answered " + QString::number(answer.status));
    }
    setBusy(false);
    co_return std::nullopt;
}

QCoro::Task<> RoomsModel::load() {
    // The list becomes the demo room alone, already chosen, and no request is made.
    if (auto demo = Demo::current()) {
        setRooms({Room{demo->room, demo->name, demo->code}});
        setChosen(demo->room);
        setCanManage(false);
        setNote("A demo room, open until " + Demo::untilWords() +
                ". A show sends its first 6 slides, translated into six languages, and the phones show a demo mark.");
        co_return;
    }

    // The stored room is read again, so a choice saved in the settings elsewhere takes effect at
    // each showing.
    setChosen(Settings::room().value_or(QString()));
    setNote(fetching);
    const QString method = QStringLiteral("GET");
    // An empty path addresses the rooms collection itself.
    const QString path;
    const std::optional<QJsonObject> noBody;
    std::optional<QJsonObject> answer = co_await call(method, path, noBody);

    QList<Room> listed;
    // On failure listed stays empty, so only the placeholder below, if any, reaches the picker;
    // the stored token and canManage are left as they were.
    if (answer) {
        for (const QJsonValue& value : answer->value("rooms").toArray())
            if (auto room = parse(value)) listed.append(*room);
        setCanManage(true);
        const QJsonValue token = answer->value("token");
        // A missing or non-string token is stored as an empty one.
        Settings::setOrgToken(token.isString() ? token.toString() : QString());
    }
    // A chosen room the service did not list stays in the picker under its stored name.
    const bool listedChosen =
        std::any_of(listed.begin(), listed.end(), [&](const Room& room) { return room.id == chosen_; });
    if (!chosen_.isEmpty() && !listedChosen) {
        const QString stored = Settings::roomName();
        // For example, a chosen "r7" absent from the answer, with no stored name, becomes
        // Room{"r7","r7",""}; its empty code keeps rename and new code off.
        listed.append(Room{chosen_, stored.isEmpty() ? chosen_ : stored, QString()});
    }
    setRooms(listed);
    // After a failure the note from call stays, and the empty-list note and the name check below
    // are skipped.
    if (!answer) co_return;

    // rooms_ includes any placeholder, so this note appears only when neither the service nor the
    // stored choice gave a room.
    setNote(rooms_.isEmpty() ? "No rooms yet — " + MachineWords::here().thisMachine + " presents to the whole org."
                             : QString());
    // Someone may have renamed the room on the service meanwhile.
    if (auto room = current(); room && room->name != Settings::roomName()) {
        Settings::setRoom(room->id, room->name);
        watcher.setRoomName(Settings::roomName());
    }
}

void RoomsModel::choose(const QString& id) {
    // Picking the room already chosen does nothing, so the watcher hears nothing.
    if (id == chosen_) return;
    setChosen(id);
    const std::optional<Room> room = current();
    // current() runs after setChosen, so a listed room stores its name; the whole org stores no
    // room and an empty name.
    Settings::setRoom(id.isEmpty() ? std::nullopt : std::optional<QString>(id), room ? room->name : QString());
    watcher.roomChanged(true);
}

QCoro::Task<> RoomsModel::add(QString name) {
    const QString method = QStringLiteral("POST");
    const QString path;
    const std::optional<QJsonObject> body = QJsonObject{{"name", name}};
    std::optional<QJsonObject> answer = co_await call(method, path, body);
    if (!answer) co_return;
    // A malformed room in the answer leaves the list untouched, even though the service accepted
    // the request.
    const std::optional<Room> room = parse(answer->value("room"));
    if (!room) co_return;

    QList<Room> list = rooms_;
    list.append(*room);
    // In the user's language; stable, so a room goes after those whose names
    // compare equal to its own.
    const QCollator collator{QLocale()};
    std::stable_sort(list.begin(), list.end(),
                     [&](const Room& a, const Room& b) { return collator.compare(a.name, b.name) < 0; });
    setRooms(list);
    setNote({});
    // Called after setRooms, so current() inside choose finds the new room and its name is stored.
    choose(room->id);
}

QCoro::Task<> RoomsModel::rename(QString name) {
    const std::optional<Room> room = current();
    if (!room) co_return;
    // The id is captured before the await, because the chosen room may change while the call runs.
    const QString id = room->id;
    const QString method = QStringLiteral("PUT");
    const QString path = "/" + id;
    const std::optional<QJsonObject> body = QJsonObject{{"name", name}};
    std::optional<QJsonObject> answer = co_await call(method, path, body);
    if (!answer) co_return;
    // replace matches the captured id, not whatever is chosen now.
    const std::optional<Room> renamed = replace(id, *answer);
    if (!renamed) co_return;
    // The picker stays live during the call: a room picked meanwhile keeps its place.
    if (chosen_ != id) co_return;
    Settings::setRoom(renamed->id, renamed->name);
    watcher.setRoomName(Settings::roomName());
}

QCoro::Task<> RoomsModel::newCode() {
    const std::optional<Room> room = current();
    if (!room) co_return;
    const QString id = room->id;
    const QString method = QStringLiteral("PUT");
    const QString path = "/" + id;
    const std::optional<QJsonObject> body = QJsonObject{{"newCode", true}};
    std::optional<QJsonObject> answer = co_await call(method, path, body);
    if (!answer) co_return;
    const std::optional<Room> changed = replace(id, *answer);
    if (!changed) co_return;
    setNote("“" + changed->name + "” has a new code. Codes made before no longer work.");
}

// Works on a copy and publishes it once through setRooms. When the id is gone, nothing is
// published and the changed room is not added.
std::optional<Room> RoomsModel::replace(const QString& id, const QJsonObject& answer) {
    const std::optional<Room> room = parse(answer.value("room"));
    if (!room) return std::nullopt;
    QList<Room> list = rooms_;
    const auto at = std::find_if(list.begin(), list.end(), [&](const Room& r) { return r.id == id; });
    if (at == list.end()) return std::nullopt;  // the list changed meanwhile
    *at = *room;
    setRooms(list);
    return room;
}
