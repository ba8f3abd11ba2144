#pragma once

#include <QString>

// One audience link, drawn as one QR card: its caption and the link it encodes.
struct RoomCode {
    QString title;
    QString url;

    bool operator==(const RoomCode&) const = default;
};
