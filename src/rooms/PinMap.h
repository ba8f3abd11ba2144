#pragma once

#include "rooms/WebView.h"

#include <QGeoCoordinate>
#include <QJsonValue>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// An interactive map (Leaflet, compiled into the program) that draws at most one
// pin and reports where it is clicked. It centres on its first pin on a 600 m
// square, and later moves only when the pin leaves the visible area.
class PinMap : public WebView {
    Q_OBJECT

public:
    explicit PinMap(std::function<void(const QGeoCoordinate&)> onPick, QWidget* parent = nullptr);

    // Where the pin is drawn; none draws no pin.
    void setCentre(const std::optional<QGeoCoordinate>& centre);
    std::optional<QGeoCoordinate> centre() const { return centre_; }
    bool isLoaded() const { return loaded; }

    // Where the page stands: among Leaflet's files, compiled into the program.
    static QUrl pageBase();
    // The map's page: the template with the tile address filled in.
    static QString pageText();

    // Opens the web pages that the map's links lead to; the desktop's choice
    // unless a test says otherwise.
    std::function<void(const QUrl&)> openURL;

Q_SIGNALS:
    // The page is ready and shows the current centre.
    void ready();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void clicked(const QJsonValue& body);
    void draw();

    std::function<void(const QGeoCoordinate&)> onPick;
    std::optional<QGeoCoordinate> centre_;
    bool requested = false;
    bool loaded = false;
};
