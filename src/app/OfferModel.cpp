/*
 * Holds three audience flags, starting from the Settings cache, and syncs them with the org's
 * slides-languages resource. load first tries a GET; only an accepted answer lets the flags be
 * changed, and otherwise it refreshes the public configuration through Settings and explains why
 * in note. set shows the new values at once and sends only the flags passed in a PUT. If refused,
 * it restores the earlier values and says why. Each accepted answer goes through take, which
 * writes the flags back to the cache.
 */
#include "app/OfferModel.h"

#include "service/Demo.h"
#include "service/Network.h"
#include "service/Settings.h"
#include "service/JsonFlag.h"

namespace {

const QString resource = QStringLiteral("/slides-languages");

// Only the Boolean true or the number 1 count as true.
bool accepted(const ServiceAnswer& answer) {
    // Both parts are needed: a 200 answer whose ok is false counts as refused.
    return answer.status == 200 && jsonFlag(answer.object.value("ok"));
}

}  // namespace

OfferModel::OfferModel(Network& net, QObject* parent)
    : QObject(parent),
      net(net),
      pictures_(Settings::allowPictures()),
      download_(Settings::offerDownload()),
      nearby_(Settings::allowNearby()) {}


QCoro::Task<> OfferModel::load() {
    // Reset first, so a reload after an earlier success does not leave changes allowed while it
    // waits. With no org, the model stays unchangeable and shows no note.
    setCanChange(false);
    setNote({});
    if (Settings::org().isEmpty()) co_return;

    // In a demo no GET is tried, so the public configuration is shown.
    if (!Demo::current()) {
        const QString method = QStringLiteral("GET");
        const std::optional<QJsonObject> noBody;
        ServiceAnswer answer = co_await net.orgCall(method, resource, noBody);
        if (accepted(answer)) {
            take(answer.object);
            setCanChange(true);
            co_return;
        }
    }
    // Not one who may change them: show what the org's public configuration says.
    co_await Settings::refreshOffer();
    setPictures(Settings::allowPictures());
    setDownload(Settings::offerDownload());
    setNearby(Settings::allowNearby());
    if (Demo::current())
        setNote(QStringLiteral("Set for the demo by Veltrano."));
    else
        setNote("Set for " + Settings::org() + ". Sign in as one of its clients to change them.");
}

QCoro::Task<> OfferModel::set(std::optional<bool> pictures, std::optional<bool> download,
                              std::optional<bool> nearby) {
    // Saved before the flags are changed here, so a refusal can put them back.
    const bool oldPictures = pictures_, oldDownload = download_, oldNearby = nearby_;
    QJsonObject body;
    if (pictures) {
        setPictures(*pictures);
        body.insert("pictures", *pictures);
    }
    if (download) {
        setDownload(*download);
        body.insert("download", *download);
    }
    if (nearby) {
        setNearby(*nearby);
        body.insert("nearby", *nearby);
    }
    setBusy(true);

    const QString method = QStringLiteral("PUT");
    const std::optional<QJsonObject> sent = body;
    ServiceAnswer answer = co_await net.orgCall(method, resource, sent);
    if (accepted(answer)) {
        take(answer.object);  // what the service stored wins over what was sent
        setNote("Saved, for every room of " + Settings::org() + ".");
    } else {
        setPictures(oldPictures);
        setDownload(oldDownload);
        setNearby(oldNearby);
        const QJsonValue error = answer.object.value("error");
        // A status of 0 is taken to mean the server gave no reply at all.
        if (answer.status == 0)
            setNote("Can't reach " + Settings::server() + " — not changed");
        else if (error.isString())
            setNote("Not changed: " + error.toString());
        else
            setNote("Not changed: " + Settings::server() + " answered " + QString::number(answer.status));
    }
    setBusy(false);
}

void OfferModel::take(const QJsonObject& answer) {
    setPictures(jsonFlag(answer.value("pictures")));
    setDownload(jsonFlag(answer.value("download")));
    // Pictures and download are cached together and nearby separately.
    Settings::keepOffer(pictures_, download_);
    setNearby(jsonFlag(answer.value("nearby")));
    Settings::keepNearby(nearby_);
}
