/*
 * Reads and writes the speaker's settings in the user defaults, going to the store on every call.
 * Per-org values are keyed by a prefix joined to the current org, and the map pin also by the
 * current room, so a change of org or room reads another set of keys rather than clearing any.
 * While a demo runs, the org, room and room name come from the demo. refreshOffer fetches the
 * org's public configuration over the shared session and stores its three flags through keepOffer
 * and keepNearby.
 */
#include "service/Settings.h"
#include "service/JsonFlag.h"

#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "service/Constants.h"
#include "service/Demo.h"
#include "service/SharedSession.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>
#include <QVariantList>

#include <qcoro/qcoronetworkreply.h>

namespace {

UserDefaults& defaults() { return UserDefaults::standard(); }

// A per-org key: the prefix and the org exactly as Settings::org() gives it.
QString orgKey(const QString& prefix) { return prefix + "." + Settings::org(); }

// The pin is kept per org and per room: org "acme" with room "r7" gives the key "pin.acme.r7".
QString pinKey() { return orgKey("pin") + "." + Settings::room().value_or(QString()); }

bool isNumber(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

}  // namespace

QString Settings::server() {
    QString stored = defaults().string("server");
    // An empty stored value, whether never set or cleared, falls back to the built-in service
    // host.
    return stored.isEmpty() ? Maker::serviceHost : stored;
}

QString Settings::org() {
    if (auto demo = Demo::current()) return demo->org;
    return defaults().string("org");
}

std::optional<QString> Settings::room() {
    if (auto demo = Demo::current()) return demo->room;
    QString stored = defaults().string(orgKey("room"));
    // An empty stored id reads as no room, which is how setRoom records a nullopt id.
    if (stored.isEmpty()) return std::nullopt;
    return stored;
}

QString Settings::roomName() {
    if (auto demo = Demo::current()) return demo->name;
    // A name is given only while a room is chosen, so a leftover name is never returned without
    // its room.
    return room() ? defaults().string(orgKey("roomName")) : QString();
}

void Settings::setRoom(const std::optional<QString>& id, const QString& name) {
    defaults().set(orgKey("room"), id.value_or(QString()));
    // The name is stored only with an id, so clearing the room clears its name as well.
    defaults().set(orgKey("roomName"), id ? name : QString());
}

bool Settings::allowPictures() { return defaults().boolean(orgKey("orgPictures")); }
bool Settings::offerDownload() { return defaults().boolean(orgKey("orgDownload")); }
bool Settings::allowNearby() { return defaults().boolean(orgKey("orgNearby")); }

void Settings::keepOffer(bool pictures, bool download) {
    defaults().set(orgKey("orgPictures"), pictures);
    defaults().set(orgKey("orgDownload"), download);
}

void Settings::keepNearby(bool nearby) { defaults().set(orgKey("orgNearby"), nearby); }

QString Settings::orgToken() { return defaults().string(orgKey("orgToken")); }
void Settings::setOrgToken(const QString& token) { defaults().set(orgKey("orgToken"), token); }

std::optional<Pin> Settings::pin() {
    QVariant stored = defaults().value(pinKey());
    // A missing key or anything other than a two-element list of numbers reads as no pin.
    if (stored.typeId() != QMetaType::QVariantList) return std::nullopt;
    QVariantList numbers = stored.toList();
    if (numbers.size() != 2 || !isNumber(numbers[0]) || !isNumber(numbers[1])) return std::nullopt;
    return Pin{numbers[0].toDouble(), numbers[1].toDouble()};
}

void Settings::setPin(const std::optional<Pin>& pin) {
    if (!pin) {
        defaults().remove(pinKey());
        return;
    }
    // Stored as [lat, lon] in that order, the order pin() reads it back in.
    defaults().set(pinKey(), QVariantList{pin->lat, pin->lon});
}

QCoro::Task<> Settings::refreshOffer() {
    QString org = Settings::org();
    if (org.isEmpty()) co_return;
    // Characters outside the unreserved set and the listed ones are percent-encoded; a space in
    // the org becomes %20.
    QByteArray encoded = QUrl::toPercentEncoding(org, "!$&'()*+,;=:@/");
    QUrl address = QUrl::fromEncoded("https://" + server().toUtf8() + "/org/" + encoded + "/config.json",
                                     QUrl::StrictMode);
    // A server value that gives no valid URL or no host ends the refresh without any request.
    if (!address.isValid() || address.host().isEmpty()) co_return;

    QNetworkRequest request(address);
    // Always asks the network, so a cached configuration never stands in for the current one.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    QNetworkReply* asked = sharedSession().get(request);
    // 60 s, on the program's clock, and the request is given up.
    Clock::after(asked, 60, [asked] { asked->abort(); });
    // The reply is owned from here and deleted when the coroutine ends, on every return path
    // below.
    std::unique_ptr<QNetworkReply> reply(co_await asked);

    QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A transport error, a missing status or any status but 200 leaves the stored flags as they
    // were.
    if (reply->error() != QNetworkReply::NoError || !status.isValid() || status.toInt() != 200) co_return;
    QJsonDocument document = QJsonDocument::fromJson(reply->readAll());
    if (!document.isObject()) co_return;
    QJsonObject config = document.object();
    // jsonFlag reads each flag from its key; keepOffer and keepNearby then store them under the
    // current org's keys.
    keepOffer(jsonFlag(config.value("slidesPictures")), jsonFlag(config.value("slidesDownload")));
    keepNearby(jsonFlag(config.value("slidesNearby")));
}
