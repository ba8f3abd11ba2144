#pragma once

#include "rooms/Pin.h"

#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

// The speaker's settings in the user defaults. Nothing is cached: every read
// goes to the store. While a demo runs, its org, room and room name stand in for
// the speaker's own, and every per-org key is formed with the demo's org.
namespace Settings {
QString server();
QString org();
std::optional<QString> room();
QString roomName();
void setRoom(const std::optional<QString>& id, const QString& name);

bool allowPictures();
bool offerDownload();
bool allowNearby();
void keepOffer(bool pictures, bool download);
void keepNearby(bool nearby);

QString orgToken();
void setOrgToken(const QString& token);

std::optional<Pin> pin();
void setPin(const std::optional<Pin>& pin);

// Refreshes the three audience-offer flags from the org's public configuration.
QCoro::Task<> refreshOffer();
}  // namespace Settings
