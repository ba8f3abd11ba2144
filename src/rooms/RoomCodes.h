#pragma once

#include "rooms/RoomCode.h"
#include "rooms/RoomsModel.h"

#include <QList>
#include <QString>

#include <optional>

// The audience links of a room, or of the whole org when there is none, in the
// order their cards are shown.
QList<RoomCode> roomCodes(const std::optional<Room>& room);

// What the codes page shows for the room this computer presents in.
struct CodesPage {
    QList<RoomCode> codes;
    QString heading;
    QString fileBase;

    bool operator==(const CodesPage&) const = default;
};

// None is the whole org; a placeholder room (no code) has no codes.
CodesPage codesPage(const std::optional<Room>& current);
