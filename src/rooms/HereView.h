#pragma once

#include "rooms/Pin.h"
#include "rooms/Place.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class PinMap;
class QLabel;
class QPushButton;

// Where the talk is: a title, the map on which a click sets the pin for the
// current org and room, a status line and the button that goes back to this
// computer's own location. The settings window shows it while people nearby
// may find the talk.
class HereView : public QWidget {
    Q_OBJECT

public:
    // Tells the shared watcher when the place changes.
    explicit HereView(QWidget* parent = nullptr);
    // Tells this function instead.
    explicit HereView(std::function<void()> placeFound, QWidget* parent = nullptr);

    // The title for the room set now.
    static QString title();
    // The status line, first that applies: the pin, the fix, the note, the search.
    static QString status(const std::optional<Pin>& pin, const std::optional<Spot>& found, const QString& note);

    // A click on the map.
    void pick(const QGeoCoordinate& at);
    // The button "Use this computer's location" (in the words of its system).
    void useThisMac();

    std::optional<Pin> pin() const { return pin_; }
    PinMap* map() const { return map_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    std::function<void()> placeFound;
    Place& place;
    std::optional<Pin> pin_;
    QLabel* heading;
    PinMap* map_;
    QLabel* statusLine;
    QPushButton* button;
};
