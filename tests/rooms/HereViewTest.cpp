/*
 * Tests the view where the speaker marks the room's place on a map. It covers the title and status
 * text, and how a click on the map stores a pin per org and room while the button drops the pin
 * and goes back to the computer's own fix. Further tests drive the real map page in the web
 * engine: pins drawn where clicked, links sent to openURL only on a user click, the web helper
 * ending with its window, and the first zoom. The fixture gives the shared Place a fake position
 * source that the tests feed fixes through, sets org acme and room r1, and counts calls of the
 * callback each view receives.
 */
#include "app/Windows.h"
#include "platform/UserDefaults.h"
#include "rooms/HereView.h"
#include "rooms/PinMap.h"
#include "rooms/WebHost.h"
#include "service/Settings.h"
#include "support/FakePositionSource.h"
#include "support/Printers.h"
#include "support/WebViews.h"

#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

using WebViews::evaluate;
using WebViews::runUntil;
using WebViews::waitFor;

// Status while no pin, fix or note exists yet.
const QString finding = "Finding this computer's location…";
// Status whenever a pin is set, whatever fix or note there is.
const QString marked = "Marked on the map.";

struct HereViewTest : ::testing::Test {
    HereViewTest() {
        Place::resetSharedForTesting(source);
        UserDefaults::standard().set("org", "acme");
        Settings::setRoom(QString("r1"), "Main hall");
    }
    // The callback runs each time the pin changes, by a click or by the button, so told counts pin
    // changes.
    std::unique_ptr<HereView> make() {
        return std::make_unique<HereView>([this] { ++told; });
    }
    // Relies on the view having exactly two labels, title first and status second; any other count
    // gives an empty string, so the check fails instead of indexing past the list.
    static QString statusOf(const HereView& view) {
        const QList<QLabel*> labels = view.findChildren<QLabel*>();
        return labels.size() == 2 ? labels[1]->text() : QString();
    }
    // Dereferences the first push button found, so it assumes the view has one.
    static QPushButton& button(const HereView& view) { return *view.findChild<QPushButton*>(); }

    // Handed to the shared Place in the constructor; the tests then push fixes and failures
    // through it.
    FakePositionSource* source = new FakePositionSource;
    int told = 0;
};

// Wraps a coordinate in an optional so it compares directly with the map's centre.
std::optional<QGeoCoordinate> at(double lat, double lon) { return QGeoCoordinate(lat, lon); }

// An empty room name falls back to "this room", and no room at all to "the talk".
TEST(HereView, TitleNamesTheRoomSetNow) {
    UserDefaults::standard().set("org", "acme");
    struct Case {
        std::optional<QString> room;
        QString name;
        QString title;
    };
    const QList<Case> cases = {
        {QString("r1"), "Main hall", "Where Main hall is — click the map to mark it"},
        {QString("r2"), "", "Where this room is — click the map to mark it"},
        {std::nullopt, "Main hall", "Where the talk is — click the map to mark it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        Settings::setRoom(c.room, c.name);
        EXPECT_EQ(HereView::title(), c.title);
    }
}

// Every label must be plain text, so markup in a room name, such as an image with a file URL, is
// shown as typed and never rendered.
TEST(HereView, ARoomNameThatIsMarkupIsShownAsTyped) {
    Place::resetSharedForTesting(nullptr);
    UserDefaults::standard().set("org", "acme");
    const QString name = "<h1>Main</h1><img src=\"file:///etc/hosts\">";
    Settings::setRoom(QString("r1"), name);
    HereView view([] {});
    const QList<QLabel*> lines = view.findChildren<QLabel*>();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.first()->text(), "Where " + name + " is — click the map to mark it");
    for (QLabel* line : lines) EXPECT_EQ(line->textFormat(), Qt::PlainText) << line->text().toStdString();
}

// The pin comes first, then a fix, then a non-empty note, then the search message. A fix outranks
// a notFound note, and its accuracy is cut to whole metres, so 65.9 shows as 65 m.
TEST(HereView, StatusLineSaysThePinTheFixTheNoteOrTheSearch) {
    struct Case {
        std::optional<Pin> pin;
        std::optional<Spot> found;
        QString note;
        QString status;
    };
    const QList<Case> cases = {
        {Pin{1, 2}, Spot{3, 4, 10}, Place::notFound(), marked},
        {std::nullopt, Spot{3, 4, 65.9}, Place::notFound(),
         "This computer's location, to within 65 m. Click the map if the talk is elsewhere."},
        {std::nullopt, Spot{3, 4, 10}, "",
         "This computer's location, to within 10 m. Click the map if the talk is elsewhere."},
        {std::nullopt, std::nullopt, Place::mayNotUse(), Place::mayNotUse()},
        {std::nullopt, std::nullopt, "", finding},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status.toStdString());
        EXPECT_EQ(HereView::status(c.pin, c.found, c.note), c.status);
    }
}

TEST_F(HereViewTest, AClickSetsThePinOfTheRoomAndTheButtonDropsIt) {
    const auto view = make();
    // Before any fix the map has no centre, and the button stays disabled while no pin is set.
    EXPECT_EQ(view->map()->centre(), std::nullopt);
    EXPECT_EQ(statusOf(*view), finding);
    EXPECT_FALSE(button(*view).isEnabled());
    EXPECT_EQ(button(*view).text(), "Use this computer's location");

    source->fix(52.52, 13.405, 65.9);
    EXPECT_EQ(view->map()->centre(), at(52.52, 13.405));
    EXPECT_EQ(statusOf(*view), "This computer's location, to within 65 m. Click the map if the talk is elsewhere.");

    // A pick stores the pin in Settings under "pin.<org>.<room>" (here pin.acme.r1), centres the
    // map on it, enables the button and calls the callback once.
    view->pick(QGeoCoordinate(48.8566, 2.3522));
    EXPECT_EQ(Settings::pin(), (Pin{48.8566, 2.3522}));
    EXPECT_EQ(UserDefaults::standard().value("pin.acme.r1").toList(), (QVariantList{48.8566, 2.3522}));
    EXPECT_EQ(view->pin(), (Pin{48.8566, 2.3522}));
    EXPECT_EQ(view->map()->centre(), at(48.8566, 2.3522));
    EXPECT_EQ(statusOf(*view), marked);
    EXPECT_TRUE(button(*view).isEnabled());
    EXPECT_EQ(told, 1);

    // A later view of the same room starts with the stored pin.
    EXPECT_EQ(make()->pin(), (Pin{48.8566, 2.3522}));

    // The button clears the stored pin, asks the source for a fix at once, calls the callback
    // again and centres the map back on the last fix.
    const int asked = source->requests;
    button(*view).click();
    EXPECT_EQ(Settings::pin(), std::nullopt);
    EXPECT_EQ(view->pin(), std::nullopt);
    EXPECT_EQ(source->requests, asked + 1) << "asks for a fix at once";
    EXPECT_EQ(told, 2);
    EXPECT_EQ(view->map()->centre(), at(52.52, 13.405));
    EXPECT_FALSE(button(*view).isEnabled());
}

// With no source, the status names the missing location service, and the callback does not run,
// since no pin changed.
TEST_F(HereViewTest, WithoutAPositionSourceItSaysWhy) {
    Place::resetSharedForTesting(nullptr);
    const auto view = make();
    view->show();
    EXPECT_EQ(statusOf(*view), "This computer has no location service — mark the room on the map");
    EXPECT_EQ(told, 0);
}

// The map's page in the web engine, with Leaflet compiled in.
TEST_F(HereViewTest, TheMapDrawsThePinWhereItIsClicked) {
    // Showing the view asks for a fix; the Leaflet globals must exist before any script below can
    // fire clicks.
    const auto view = make();
    view->resize(460, 240);
    view->show();
    EXPECT_EQ(source->requests, 1) << "coming on screen asks for a fix";
    PinMap& map = *view->map();
    ASSERT_TRUE(runUntil([&] { return map.isLoaded(); }));
    ASSERT_TRUE(waitFor(map, "typeof L === 'object' && typeof window.vn === 'object'"));
    const QString pins = "document.querySelectorAll('.leaflet-marker-icon').length";
    EXPECT_EQ(evaluate(map, pins).toInt(), 0);

    // A click fired through Leaflet reaches the view as a pick, which the callback count confirms.
    evaluate(map, "map.fire('click', {latlng: L.latLng(48.8566, 2.3522)}); true");
    ASSERT_TRUE(runUntil([&] { return told == 1; }));
    EXPECT_EQ(Settings::pin(), (Pin{48.8566, 2.3522}));
    ASSERT_TRUE(waitFor(map, pins + " === 1"));
    // Centred on a square of 600 m.
    EXPECT_TRUE(evaluate(map, "map.getBounds().contains(L.latLng(48.8566, 2.3522).toBounds(600))").toBool());
    EXPECT_TRUE(evaluate(map, "map.getCenter().distanceTo(L.latLng(48.8566, 2.3522)) < 50").toBool());

    // A click inside the visible map moves the pin, not the map.
    const QString centre = evaluate(map, "map.getCenter().toString()").toString();
    // A point three quarters of the way toward the north-east corner lies inside the visible
    // bounds, so clicking there must not pan the map.
    const QVariantList inside = evaluate(map, "(() => { const b = map.getBounds(); return "
                                              "[(b.getNorth() * 3 + b.getSouth()) / 4, (b.getEast() * 3 + b.getWest()) / 4]; })()")
                                    .toList();
    ASSERT_EQ(inside.size(), 2);
    const double lat = inside[0].toDouble(), lon = inside[1].toDouble();
    // Seventeen significant digits let the double survive the trip into JavaScript and back, so
    // the stored pin compares equal.
    evaluate(map, QString("map.fire('click', {latlng: L.latLng(%1, %2)}); true").arg(lat, 0, 'g', 17).arg(lon, 0, 'g', 17));
    ASSERT_TRUE(runUntil([&] { return told == 2; }));
    EXPECT_EQ(Settings::pin(), (Pin{lat, lon}));
    EXPECT_TRUE(waitFor(map, QString("pin.getLatLng().lat === %1").arg(lat, 0, 'g', 17)));
    EXPECT_EQ(evaluate(map, "map.getCenter().toString()").toString(), centre);

    // A message that names no place is dropped.
    evaluate(map, "window.vn.post({lat: 'north', lon: 2}); window.vn.post('x'); true");

    // Back to this computer's location: the pin goes; a fix far away is shown, centred.
    button(*view).click();
    ASSERT_TRUE(waitFor(map, pins + " === 0"));
    source->fix(52.52, 13.405, 20);
    ASSERT_TRUE(waitFor(map, pins + " === 1"));
    EXPECT_TRUE(evaluate(map, "map.getCenter().distanceTo(L.latLng(52.52, 13.405)) < 50").toBool());
    EXPECT_EQ(told, 3);
}

// The map's own links (the library's name) open in the browser when the user
// follows them; the map stays.
TEST_F(HereViewTest, TheMapStaysOnItsPageAndItsLinksOpenInTheBrowser) {
    // openURL is replaced before the link is clicked, so nothing actually leaves the test.
    const auto view = make();
    view->resize(460, 240);
    view->show();
    PinMap& map = *view->map();
    QList<QUrl> opened;
    map.openURL = [&](const QUrl& url) { opened.append(url); };
    ASSERT_TRUE(runUntil([&] { return map.isLoaded(); }));
    ASSERT_TRUE(waitFor(map, "document.querySelector('.leaflet-control-attribution a') !== null"));
    const QString link = evaluate(map, "document.querySelector('.leaflet-control-attribution a').href").toString();
    ASSERT_TRUE(link.startsWith("https://"));

    // A click a script makes is not the user's: nothing opens.
    evaluate(map, "document.querySelector('.leaflet-control-attribution a').click(); true");
    EXPECT_TRUE(opened.isEmpty());
    ASSERT_TRUE(WebViews::clickAsUser(map, ".leaflet-control-attribution a"));
    ASSERT_TRUE(runUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened, QList<QUrl>{QUrl(link)});
    // Still the map, and it still draws.
    EXPECT_TRUE(evaluate(map, "typeof window.vnShow === 'function' && typeof window.vn === 'object'").toBool());
    map.setCentre(QGeoCoordinate(48.8566, 2.3522));
    EXPECT_TRUE(waitFor(map, "document.querySelectorAll('.leaflet-marker-icon').length === 1"));
}

// The map goes with the window that showed it, and the web helper with it,
// taking all the web engine held; the next showing makes a map anew.
TEST_F(HereViewTest, TheWebHelperEndsWithTheMapsWindow) {
    // Run twice, so the second showing must build a new map and a new helper after the first one
    // ended.
    for (int showing = 0; showing < 2; ++showing) {
        SCOPED_TRACE(showing);
        HereView* view = nullptr;
        // The view is released to the window, which owns it from then on; the raw pointer is kept
        // only to reach its map.
        Windows::show("map", "Map", [&] { return view = make().release(); });
        ASSERT_TRUE(runUntil([&] { return view->map()->isLoaded(); }));
        const qint64 helper = WebHost::pid();
        ASSERT_TRUE(WebViews::runs(helper));
        Windows::close("map");
        // The helper process has up to 30 seconds, scaled by the slowdown factor, to exit after
        // its window closes.
        EXPECT_TRUE(runUntil([&] { return !WebViews::runs(helper); }, 30'000 * slowdown));
    }
}

// The first view holds 600 m around the fix across the map's shorter side, at
// whatever zoom that takes, not the nearest whole one.
TEST_F(HereViewTest, TheFirstViewShowsSixHundredMetresAroundTheFix) {
    struct Case {
        const char* name;
        QSize size;
    };
    const QList<Case> cases = {
        {"wide, as in the settings window", {460, 180}},
        {"tall", {240, 400}},
    };
    // Measures the north-to-south and west-to-east distances through the centre, in metres.
    const QString spans = "(() => { const b = map.getBounds(), c = map.getCenter(); return ["
                          "map.distance(L.latLng(b.getNorth(), c.lng), L.latLng(b.getSouth(), c.lng)),"
                          "map.distance(L.latLng(c.lat, b.getWest()), L.latLng(c.lat, b.getEast()))]; })()";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto view = make();
        view->show();
        PinMap& map = *view->map();
        map.setFixedSize(c.size);
        ASSERT_TRUE(runUntil([&] { return map.isLoaded(); }));
        source->fix(59.3293, 18.0686, 20);
        ASSERT_TRUE(waitFor(map, "document.querySelectorAll('.leaflet-marker-icon').length === 1"));
        const QVariantList metres = evaluate(map, spans).toList();
        ASSERT_EQ(metres.size(), 2);
        // The shorter span must be 600 m within 60 m. The longer span runs along the longer side,
        // so a tall map spans more from north to south.
        const double shorter = std::min(metres[0].toDouble(), metres[1].toDouble());
        const double longer = std::max(metres[0].toDouble(), metres[1].toDouble());
        EXPECT_NEAR(shorter, 600, 60);
        EXPECT_GE(longer, shorter);
        EXPECT_EQ(metres[0].toDouble() < metres[1].toDouble(), c.size.height() < c.size.width());
    }
}

}  // namespace
