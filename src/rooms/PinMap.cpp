#include "rooms/PinMap.h"

#include "platform/Workspace.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QShowEvent>
#include <QUrl>

#include <cmath>

namespace {

// The map's tiles. ORVANE_MAP_TILES names another address with {z}, {x} and {y}
// in it, or, when empty, none at all (the tests: they reach no other host).
QJsonValue tiles() {
    static const QString standard = QStringLiteral("https://tile.openstreetmap.org/{z}/{x}/{y}.png");
    if (!qEnvironmentVariableIsSet("ORVANE_MAP_TILES"))
        return QJsonObject{{"url", standard}, {"attribution", "© OpenStreetMap contributors"}};
    const QString chosen = qEnvironmentVariable("ORVANE_MAP_TILES");
    if (chosen.isEmpty()) return QJsonValue::Null;
    return QJsonObject{{"url", chosen}, {"attribution", QString()}};
}

QString number(double value) { return QString::number(value, 'g', 17); }

}  // namespace

PinMap::PinMap(std::function<void(const QGeoCoordinate&)> onPick, QWidget* parent)
    : WebView(parent), openURL(Workspace::open), onPick(std::move(onPick)) {
    connect(this, &WebView::posted, this, &PinMap::clicked);
    connect(this, &WebView::leaving, this, [this](const QUrl& url) { openURL(url); });
    // The page is loaded once; a navigation the view refuses also ends in a
    // failed load, and leaves the map as it was.
    connect(this, &WebView::loadFinished, this, [this](bool ok) {
        if (!ok) return;
        loaded = true;
        draw();
        Q_EMIT ready();
    });
}

QUrl PinMap::pageBase() { return QUrl(QStringLiteral("qrc:/map/")); }

QString PinMap::pageText() {
    QFile file(QStringLiteral(":/rooms/map.html"));
    file.open(QIODevice::ReadOnly);
    const QJsonValue address = tiles();
    const QString json = address.isNull()
                             ? QStringLiteral("null")
                             : QString::fromUtf8(QJsonDocument(address.toObject()).toJson(QJsonDocument::Compact));
    return QString::fromUtf8(file.readAll()).replace("TILES_JSON", QString(json).replace('<', "\\u003c"));
}

void PinMap::showEvent(QShowEvent* event) {
    WebView::showEvent(event);
    // The engine starts with the first showing, not with every settings window.
    if (requested) return;
    requested = true;
    setHtml(pageText(), pageBase());
}

void PinMap::setCentre(const std::optional<QGeoCoordinate>& centre) {
    centre_ = centre;
    draw();
}

void PinMap::draw() {
    if (!loaded) return;  // the page shows the centre once it is ready
    const QString argument =
        centre_ ? "{lat: " + number(centre_->latitude()) + ", lon: " + number(centre_->longitude()) + "}" : "null";
    run("window.vnShow(" + argument + ")");
}

void PinMap::clicked(const QJsonValue& body) {
    const QJsonValue lat = body.toObject().value("lat"), lon = body.toObject().value("lon");
    if (!lat.isDouble() || !lon.isDouble()) return;
    const QGeoCoordinate at(lat.toDouble(), lon.toDouble());
    if (!at.isValid() || !std::isfinite(at.latitude()) || !std::isfinite(at.longitude())) return;
    if (onPick) onPick(at);
}
