/*
 * Builds the location block of the settings window: a heading, a PinMap whose clicks store a pin
 * in the settings, and a status line beside a button that drops the pin again. A stored pin wins
 * over the fix of the shared Place. refresh redraws the heading, the map's centre, the status and
 * the button from both, and runs whenever the place's fix or note changes. Every change the
 * speaker makes to the pin is passed on through placeFound.
 */
#include "rooms/HereView.h"

#include "app/PlainLabel.h"
#include "platform/MachineWords.h"
#include "rooms/PinMap.h"
#include "service/Settings.h"
#include "watcher/Watcher.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Returns a copy with its point size multiplied, e.g. 13 pt by 0.92 gives 11.96 pt.
QFont scaled(QFont font, double factor) {
    font.setPointSizeF(font.pointSizeF() * factor);
    return font;
}

}  // namespace

HereView::HereView(QWidget* parent) : HereView([] { Watcher::shared().placeFound(); }, parent) {}

HereView::HereView(std::function<void()> placeFound, QWidget* parent)
    : QWidget(parent), placeFound(std::move(placeFound)), place(Place::shared()), pin_(Settings::pin()) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    heading = plainLabel();
    heading->setWordWrap(true);
    heading->setFont(scaled(heading->font(), 0.92));
    layout->addWidget(heading);

    // The map calls pick for each click it accepts as a valid coordinate.
    map_ = new PinMap([this](const QGeoCoordinate& at) { pick(at); });
    map_->setFixedHeight(180);
    layout->addWidget(map_);

    auto* row = new QHBoxLayout;
    statusLine = plainLabel();
    statusLine->setWordWrap(true);
    statusLine->setFont(scaled(statusLine->font(), 0.85));
    statusLine->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(statusLine, 1, Qt::AlignTop);
    button = new QPushButton("Use " + MachineWords::here().thisMachine + "'s location");
    row->addWidget(button, 0, Qt::AlignTop);
    layout->addLayout(row);

    connect(button, &QPushButton::clicked, this, &HereView::useThisMac);
    connect(&place, &Place::foundChanged, this, &HereView::refresh);
    connect(&place, &Place::noteChanged, this, &HereView::refresh);
    // Run once here so that the first look already matches the stored pin and the place as it
    // stands, before any signal comes.
    refresh();
}

QString HereView::title() {
    // Without a room the heading speaks of the talk; with one, of its name, or of "this room" when
    // the name is empty.
    if (!Settings::room()) return QStringLiteral("Where the talk is — click the map to mark it");
    const QString name = Settings::roomName();
    return "Where " + (name.isEmpty() ? QStringLiteral("this room") : name) + " is — click the map to mark it";
}

QString HereView::status(const std::optional<Pin>& pin, const std::optional<Spot>& found, const QString& note) {
    // The first case that applies wins, so a note such as a refusal is shown only while there is
    // neither pin nor fix.
    if (pin) return QStringLiteral("Marked on the map.");
    const QString machine = MachineWords::here().thisMachine;
    if (found)
        return opening(machine) + "'s location, to within " + QString::number(qint64(std::trunc(found->acc))) +
               " m. Click the map if the talk is elsewhere.";
    if (!note.isEmpty()) return note;
    return "Finding " + machine + "'s location…";
}

void HereView::pick(const QGeoCoordinate& at) {
    Settings::setPin(Pin{at.latitude(), at.longitude()});
    // Read back from the settings rather than taken from the click, so pin_ holds exactly what the
    // settings keep.
    pin_ = Settings::pin();
    refresh();
    if (placeFound) placeFound();
}

void HereView::useThisMac() {
    Settings::setPin(std::nullopt);
    pin_.reset();
    refresh();
    // A forced request skips the 240 s wait and asks again even after a refusal.
    place.refresh(true);
    if (placeFound) placeFound();
}

void HereView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only a show the program asks for forces a request, not one the window system makes on its
    // own, such as restoring the window.
    if (!event->spontaneous()) place.refresh(true);
}

void HereView::refresh() {
    heading->setText(title());
    const std::optional<Spot> found = place.found();
    // Pin first, then fix; with neither the map draws no pin.
    if (pin_)
        map_->setCentre(QGeoCoordinate(pin_->lat, pin_->lon));
    else if (found)
        map_->setCentre(QGeoCoordinate(found->lat, found->lon));
    else
        map_->setCentre(std::nullopt);
    statusLine->setText(status(pin_, found, place.note()));
    // Only a pin can be dropped, so the button works only while one is set.
    button->setEnabled(pin_.has_value());
}
