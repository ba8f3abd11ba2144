/*
 * Keeps at most one demo session in the user defaults as compact JSON bytes and reads it back
 * through a strict decoder. set writes or removes the entry. current decodes it and drops it once
 * its end has passed. untilWords formats the end of whatever current returns, so an ended or
 * undecodable entry gives empty text.
 */
#include "service/Demo.h"

#include "platform/Clock.h"
#include "platform/UserDefaults.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

namespace {

const QString demoKey = QStringLiteral("demo");

// Any of the five text fields missing or not a string, or "until" not a number, rejects the whole
// entry rather than filling a session partly.
std::optional<DemoSession> decode(const QByteArray& data) {
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    QJsonObject object = document.object();
    for (const char* key : {"org", "room", "name", "code", "token"}) {
        if (!object.value(QLatin1String(key)).isString()) return std::nullopt;
    }
    if (!object.value("until").isDouble()) return std::nullopt;
    return DemoSession{object.value("org").toString(),  object.value("room").toString(),
                       object.value("name").toString(), object.value("code").toString(),
                       object.value("token").toString(), Date{object.value("until").toDouble()}};
}

}  // namespace

std::optional<DemoSession> Demo::current() {
    QVariant stored = UserDefaults::standard().value(demoKey);
    // A value of another type yields none here, though kept still reports it as present.
    if (stored.typeId() != QMetaType::QByteArray) return std::nullopt;
    auto session = decode(stored.toByteArray());
    // An end equal to now already counts as ended, since the end must lie strictly after it.
    if (!session || !(session->until > Clock::now())) return std::nullopt;
    return session;
}

bool Demo::kept() { return UserDefaults::standard().contains(demoKey); }

void Demo::set(const std::optional<DemoSession>& session) {
    if (!session) {
        UserDefaults::standard().remove(demoKey);
        return;
    }
    // "until" goes out as plain seconds, the number that decode checks with isDouble.
    QJsonObject object{{"org", session->org},   {"room", session->room},
                       {"name", session->name}, {"code", session->code},
                       {"token", session->token}, {"until", session->until.seconds}};
    UserDefaults::standard().set(demoKey, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString Demo::untilWords() {
    auto session = current();
    if (!session) return {};
    return QLocale::system().toString(session->until.toDateTime().toLocalTime().time(), QLocale::ShortFormat);
}
