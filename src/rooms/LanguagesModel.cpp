/*
 * Keeps the org's slide languages in step with the service's /slides-languages resource. load
 * fetches them with GET and toggle sends the whole new list with PUT; both hand an accepted answer
 * to take, which sets the choices on offer, the limit and either the ticks or the fixed text.
 * toggle shows the new ticks before the answer comes and puts the old ones back when the service
 * refuses, leaving the reason in note, with busy set while the save runs.
 */
#include "rooms/LanguagesModel.h"

#include "service/Demo.h"
#include "service/JsonFlag.h"
#include "service/Network.h"
#include "service/Settings.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const QString resource = QStringLiteral("/slides-languages");

// Only status 200 with an "ok" that jsonFlag reads as true counts; callers treat every other
// answer alike as a failure.
bool accepted(const ServiceAnswer& answer) { return answer.status == 200 && jsonFlag(answer.object.value("ok")); }

// Whole numbers that fit an int: 6.0 gives 6; 6.5, a string or a missing value give nothing.
std::optional<int> integer(const QJsonValue& value) {
    if (!value.isDouble()) return std::nullopt;
    const double number = value.toDouble();
    if (number != std::floor(number) || std::abs(number) > std::numeric_limits<int>::max()) return std::nullopt;
    return int(number);
}

// Every element a string, or nothing at all.
QStringList strings(const QJsonValue& value) {
    // A value that is not an array also gives an empty list.
    QStringList list;
    for (const QJsonValue& element : value.toArray()) {
        if (!element.isString()) return {};
        list.append(element.toString());
    }
    return list;
}

}  // namespace

LanguagesModel::LanguagesModel(Network& net, QObject* parent) : QObject(parent), net(net) {}

void LanguagesModel::take(const QJsonObject& answer) {
    QList<Choice> offered;
    for (const QJsonValue& element : answer.value("choices").toArray()) {
        const QJsonObject choice = element.toObject();
        const QJsonValue code = choice.value("code"), name = choice.value("name");
        // A choice without a string code is dropped; a missing name falls back to the code, so
        // {"code": "fr"} becomes {"fr", "fr"}.
        if (!code.isString()) continue;
        offered.append(Choice{code.toString(), name.isString() ? name.toString() : code.toString()});
    }
    setChoices(offered);
    // Without a usable "max" the limit stays at 6.
    setLimit(integer(answer.value("max")).value_or(6));

    // A list with any non-string element is read as empty, and so counts as editable with nothing
    // ticked.
    const QStringList langs = strings(answer.value("langs"));
    // Editable only when the list fits the limit and every code is on offer: with fr and de
    // offered, ["fr", "it"] is not, fixed reads "fr, it" and the ticks keep their previous value.
    const bool editable = langs.size() <= limit_ && std::all_of(langs.begin(), langs.end(), [&](const QString& code) {
                              return std::any_of(offered.begin(), offered.end(),
                                                 [&](const Choice& c) { return c.code == code; });
                          });
    if (editable) {
        setFixed({});
        setChosen(langs);
    } else {
        // Set for the org in a way this window cannot show as ticks.
        setFixed(langs.join(", "));
    }
}

QCoro::Task<> LanguagesModel::load() {
    // Hidden first, so a demo or a failed request leaves the block hidden; in a demo nothing is
    // asked at all.
    setShown(false);
    if (Demo::current()) co_return;
    const QString method = QStringLiteral("GET");
    const std::optional<QJsonObject> noBody;
    ServiceAnswer answer = co_await net.orgCall(method, resource, noBody);
    if (!accepted(answer)) co_return;
    take(answer.object);
    setShown(true);
    setNote({});
}

QCoro::Task<> LanguagesModel::toggle(QString code, bool on) {
    // A toggle that changes nothing sends no request, and a new tick past the limit, e.g. a
    // seventh of 6, is ignored.
    if (on == chosen_.contains(code)) co_return;
    if (on && chosen_.size() >= limit_) co_return;

    // Kept to spring back to when the service refuses.
    const QStringList old = chosen_;
    QStringList wanted = old;
    if (on)
        wanted.append(code);
    else
        wanted.removeAll(code);
    // The ticks change before the answer, so the click shows at once.
    setChosen(wanted);
    setBusy(true);

    const QString method = QStringLiteral("PUT");
    const std::optional<QJsonObject> body = QJsonObject{{"langs", QJsonArray::fromStringList(wanted)}};
    ServiceAnswer answer = co_await net.orgCall(method, resource, body);
    if (accepted(answer)) {
        take(answer.object);
        QStringList names;
        // Names come from the choices take has just set, falling back to the code when one is not
        // on offer.
        for (const QString& wantedCode : wanted) {
            auto choice = std::find_if(choices_.begin(), choices_.end(),
                                       [&](const Choice& c) { return c.code == wantedCode; });
            names.append(choice != choices_.end() ? choice->name : wantedCode);
        }
        setNote(wanted.isEmpty() ? QStringLiteral("Slides will not be translated.")
                                 : "Saved. Slides are translated into " + names.join(", ") + " from the next one shown.");
    } else {
        setChosen(old);
        const QJsonValue error = answer.object.value("error");
        // Status 0 is taken as no connection; otherwise the service's own error text is used, or
        // else the bare status.
        if (answer.status == 0)
            setNote("Can't reach " + Settings::server() + " — the languages were not changed");
        else if (error.isString())
            setNote("The languages were not changed: " + error.toString());
        else
            setNote("The languages were not changed: " + Settings::server() + " answered " +
                    QString::number(answer.status));
    }
    // Cleared on both paths, so a refusal also frees the block.
    setBusy(false);
}
