/*
 * Exercises RoomsView over a live RoomsModel, LanguagesModel and CodesWeb against the test
 * service. It covers the opening requests, the room picker, the name and new-code alerts, the
 * language boxes, the demo and signed-out forms, and repeated showings of the window. Alerts are
 * answered by AlertAnswers through Alert's test hook, widgets are found by their text, and
 * runUntil spins the event loop until a condition holds or a deadline passes. showCodes is
 * replaced to collect each CodesPage the view draws, so pages.last() is what the view last drew.
 */
#include "rooms/RoomsView.h"
#include "rooms/WebView.h"
#include "app/Alert.h"
#include "app/Windows.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "rooms/CodesWeb.h"
#include "rooms/LanguagesModel.h"
#include "rooms/RoomsModel.h"
#include "service/Constants.h"
#include "service/Demo.h"
#include "service/Private.h"
#include "service/Settings.h"
#include "support/Printers.h"
#include "support/QrModule.h"
#include "support/Slowdown.h"
#include "support/WatcherHarness.h"
#include "support/WebViews.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using Answer = TestService::Answer;

const QString roomsPath = "/svc/auth/admin/orgs/acme/rooms";
const QString languages = "/svc/auth/admin/orgs/acme/slides-languages";
const QString waiting = "Waiting for a Keynote or PowerPoint show";

QJsonObject roomJson(const QString& id, const QString& name, const QString& code) {
    return {{"id", id}, {"name", name}, {"code", code}};
}

// Three languages are offered, one ("fr") without a name so that its box shows the code. langs are
// the chosen ones and max is the limit.
Answer languagesAnswer(const QJsonArray& langs, int max) {
    const QJsonArray offered{QJsonObject{{"code", "de"}, {"name", "Deutsch"}}, QJsonObject{{"code", "fr"}},
                             QJsonObject{{"code", "es"}, {"name", "Español"}}};
    return TestService::json(200, {{"ok", true}, {"choices", offered}, {"langs", langs}, {"max", max}});
}

// Returns the first child of type T that the predicate accepts, or null when none does.
template <typename T>
T* find(const QWidget& view, const std::function<bool(T*)>& match) {
    for (T* child : view.findChildren<T*>())
        if (match(child)) return child;
    return nullptr;
}
QPushButton* button(const QWidget& view, const QString& text) {
    return find<QPushButton>(view, [&](QPushButton* b) { return b->text() == text; });
}
QCheckBox* box(const QWidget& view, const QString& text) {
    return find<QCheckBox>(view, [&](QCheckBox* b) { return b->text() == text; });
}
QLabel* label(const QWidget& view, const QString& text) {
    return find<QLabel>(view, [&](QLabel* l) { return l->text() == text; });
}
QStringList entries(const QComboBox* picker) {
    QStringList texts;
    for (int i = 0; i < picker->count(); ++i) texts << picker->itemText(i);
    return texts;
}
QStringList paths(const QList<TestService::Request>& requests) {
    QStringList lines;
    for (const auto& request : requests) lines << request.method + " " + request.path;
    return lines;
}

// Defaults to ten seconds scaled by slowdown. DeferredDelete events are sent by hand so that
// objects released with deleteLater are deleted while spinning. The condition is checked once more
// at the end, so the result also holds when it became true at the deadline.
bool runUntil(const std::function<bool()>& done, int milliseconds = 10'000 * slowdown) {
    QDeadlineTimer deadline(milliseconds);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return done();
}

// Answers the name and new-code alerts: types into the name field, then presses a button.
class AlertAnswers {
public:
    // What one alert showed, recorded before any answer is typed into it.
    struct Asked {
        Alert::Request request;
        QString field;        // what the name field held when it came up
        QString placeholder;  // its placeholder
    };

    // Installs the test hook for the lifetime of this object. Each alert takes the next scripted
    // answer. Once the script is used up, nothing is typed and button index 1 is pressed.
    AlertAnswers() {
        Alert::answerForTesting([this](const Alert::Request& request) {
            // Only a QLineEdit accessory counts as the name field; other alerts record empty text
            // and placeholder.
            auto* field = qobject_cast<QLineEdit*>(request.accessory);
            asked.append({request, field ? field->text() : QString(), field ? field->placeholderText() : QString()});
            const auto [typed, pressed] = answers.isEmpty() ? std::pair<QString, int>{{}, 1} : answers.takeFirst();
            if (field) field->setText(typed);
            return Alert::Answer{pressed};
        });
    }
    // Clears the hook, so alerts after this object is gone are not answered by it.
    ~AlertAnswers() { Alert::answerForTesting({}); }

    QList<std::pair<QString, int>> answers;  // text typed, button pressed
    QList<Asked> asked;
};

class RoomsViewTest : public ::testing::Test {
protected:
    // Two rooms with token "tok", German chosen out of a limit of two, and r1 stored as the room.
    void SetUp() override {
        h.service.answer("GET", roomsPath,
                         TestService::json(200, {{"ok", true},
                                                 {"rooms", QJsonArray{roomJson("r1", "Main hall", "M1"),
                                                                      roomJson("r2", "Side room", "S2")}},
                                                 {"token", "tok"}}));
        h.service.answer("GET", languages, languagesAnswer({"de"}, 2));
        Settings::setRoom("r1", "Main hall");
        h->setStatus("Following “Talk” — slide 2");
    }

    // A showing of the window's content, once its opening work is done.
    std::unique_ptr<RoomsView> showing() {
        // Counted first, so the wait below knows when the opening's three requests (offers, rooms,
        // languages) have all arrived.
        const qsizetype before = h.service.requests().size();
        auto view = std::make_unique<RoomsView>(QUuid::createUuid(), model, langs, web);
        view->showCodes = [this](const CodesPage& page) { pages.append(page); };
        view->show();
        // A demo or a signed-out view does not send the full opening, so for those the wait is for
        // the first drawn page instead.
        const bool signedIn = !Private::cookie().isEmpty(), demo = Demo::current().has_value();
        runUntil([&] {
            if (demo || !signedIn) return !pages.isEmpty();
            return h.service.requests().size() == before + 3 && langs.shown();
        });
        QCoreApplication::processEvents();
        return view;
    }
    // Waits until neither model has a call under way.
    void settle() { runUntil([&] { return !model.busy() && !langs.busy(); }); }

    WatcherHarness h;
    Watcher& watcher = h.start();
    RoomsModel model{watcher.net, watcher};
    LanguagesModel langs{watcher.net};
    CodesWeb web;
    QList<CodesPage> pages;
};

TEST_F(RoomsViewTest, TheOpeningReadsTheOffersAndRoomsDrawsTheCodesAndThenReadsTheLanguages) {
    auto view = showing();

    EXPECT_EQ(paths(h.service.requests()),
              (QStringList{"GET /org/acme/config.json", "GET " + roomsPath, "GET " + languages}));
    EXPECT_EQ(view->width(), 640);
    auto* picker = view->findChild<QComboBox*>();
    ASSERT_TRUE(picker);
    EXPECT_EQ(entries(picker), (QStringList{"No room — the whole org", "Main hall", "Side room"}));
    EXPECT_EQ(picker->currentText(), "Main hall");
    EXPECT_TRUE(picker->isEnabled());
    EXPECT_TRUE(label(*view, "This computer is in"));
    for (const QString text : {"New room…", "Rename…", "New code…"}) {
        ASSERT_TRUE(button(*view, text)) << text.toStdString();
        EXPECT_TRUE(button(*view, text)->isVisible());
        EXPECT_TRUE(button(*view, text)->isEnabled());
    }

    ASSERT_FALSE(pages.isEmpty());
    EXPECT_EQ(pages.last().heading, "Main hall — acme");
    EXPECT_EQ(pages.last().fileBase, "Veltrano Main hall");
    ASSERT_EQ(pages.last().codes.size(), 1);
    EXPECT_TRUE(pages.last().codes.first().url.endsWith("/slides.html?room=M1"));
    // The shared web view is placed inside this view.
    EXPECT_TRUE(view->isAncestorOf(web.view()));

    ASSERT_TRUE(label(*view, "Translate into — up to 2"));
    EXPECT_TRUE(label(*view, "Translate into — up to 2")->isVisible());
    // The unnamed offer shows its code, "fr", as its label.
    ASSERT_TRUE(box(*view, "Deutsch") && box(*view, "fr") && box(*view, "Español"));
    EXPECT_TRUE(box(*view, "Deutsch")->isChecked());
    EXPECT_FALSE(box(*view, "fr")->isChecked());
    EXPECT_TRUE(label(*view, "For every room of acme. Your own text is never changed — the translations are added "
                             "beside it."));
}

// Room names and the service's notes are text, whatever they hold.
TEST_F(RoomsViewTest, NamesAndNotesThatAreMarkupShowAsWritten) {
    // Markup in a room name and in a service error, to check that both are shown as plain text.
    const QString name = "<h1>Main</h1><img src=\"file:///etc/hosts\">";
    h.service.answer("GET", roomsPath,
                     TestService::json(200, {{"ok", true}, {"rooms", QJsonArray{roomJson("r1", name, "M1")}}, {"token", "tok"}}));
    h.service.answer("PUT", languages, TestService::json(500, {{"error", "<b>Busy</b>"}}));
    auto view = showing();
    box(*view, "fr")->click();
    settle();

    EXPECT_EQ(entries(view->findChild<QComboBox*>()), (QStringList{"No room — the whole org", name}));
    EXPECT_TRUE(label(*view, "The languages were not changed: <b>Busy</b>"));
    for (QLabel* line : view->findChildren<QLabel*>()) EXPECT_EQ(line->textFormat(), Qt::PlainText) << line->text().toStdString();
}

TEST_F(RoomsViewTest, PickingARoomRedrawsTheCodesAndTellsTheWatcher) {
    auto view = showing();
    auto* picker = view->findChild<QComboBox*>();
    // Emitting activated stands for a user picking index 2, "Side room".
    Q_EMIT picker->activated(2);

    EXPECT_EQ(Settings::room(), "r2");
    EXPECT_EQ(h->roomName(), "Side room");
    EXPECT_EQ(h->status(), waiting);
    EXPECT_EQ(pages.last().heading, "Side room — acme");
    EXPECT_TRUE(pages.last().codes.first().url.endsWith("?room=S2"));

    // Anything stored redraws them: here the org lets the audience have pictures.
    Settings::keepOffer(true, false);
    // Lets the stored-offer change reach the view before its pages are checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(pages.last().codes.size(), 2);

    Q_EMIT picker->activated(0);
    EXPECT_EQ(Settings::room(), std::nullopt);
    EXPECT_EQ(pages.last().heading, "acme");
    // The whole org's link carries the org token from the listing.
    EXPECT_TRUE(pages.last().codes.first().url.endsWith("?token=tok"));
}

TEST_F(RoomsViewTest, TheNameAlertMakesAndRenamesRooms) {
    auto view = showing();
    Answer made = TestService::json(201, {{"ok", true}, {"room", roomJson("r3", "Annex", "A3")}});
    // Delayed so the disabled "New room…" button can be checked while the room is being made.
    made.delay = std::chrono::milliseconds(200);
    h.service.answer("POST", roomsPath, made);
    h.service.answer("PUT", roomsPath + "/r3", TestService::json(200, {{"ok", true}, {"room", roomJson("r3", "Annex 2", "A3")}}));
    AlertAnswers alerts;
    h.service.clearRequests();

    // Button 0 is Make. The first answer is only blanks, the second presses Cancel, and the third
    // is " Annex\t", which is sent trimmed as "Annex".
    alerts.answers = {{" \t", 0}, {"Annex", 1}, {" Annex\t", 0}};
    for (int i = 0; i < 3; ++i) button(*view, "New room…")->click();
    ASSERT_EQ(alerts.asked.size(), 3);
    const AlertAnswers::Asked& first = alerts.asked.first();
    EXPECT_EQ(first.request.message, "A new room");
    EXPECT_EQ(first.request.informative, "This computer will then present in it.");
    EXPECT_EQ(first.request.buttons, (QStringList{"Make", "Cancel"}));
    EXPECT_EQ(first.field, "");
    // The placeholder is the name of the room chosen at the time.
    EXPECT_EQ(first.placeholder, "Main hall");
    EXPECT_FALSE(button(*view, "New room…")->isEnabled());  // while the room is being made
    settle();

    ASSERT_EQ(h.service.requests().size(), 1);  // blanks and a cancel send nothing
    EXPECT_EQ(h.service.requests().first().json(), (QJsonObject{{"name", "Annex"}}));
    // The made room is chosen, both in the picker and in Settings.
    EXPECT_EQ(view->findChild<QComboBox*>()->currentText(), "Annex");
    EXPECT_EQ(Settings::room(), "r3");

    alerts.answers = {{"Annex 2", 0}};
    button(*view, "Rename…")->click();
    settle();
    const AlertAnswers::Asked& rename = alerts.asked.last();
    EXPECT_EQ(rename.request.message, "Rename the room");
    EXPECT_EQ(rename.request.informative, "Its codes stay the same.");
    EXPECT_EQ(rename.request.buttons, (QStringList{"Rename", "Cancel"}));
    EXPECT_EQ(rename.request.roles, (QList{Alert::Role::plain, Alert::Role::cancel}));
    EXPECT_EQ(rename.field, "Annex");
    EXPECT_EQ(h.service.requests().last().method, "PUT");
    EXPECT_EQ(h.service.requests().last().json(), (QJsonObject{{"name", "Annex 2"}}));
    // The renamed room keeps its first place in the picker.
    EXPECT_EQ(entries(view->findChild<QComboBox*>()),
              (QStringList{"No room — the whole org", "Annex 2", "Main hall", "Side room"}));
    EXPECT_EQ(pages.last().heading, "Annex 2 — acme");
}

TEST_F(RoomsViewTest, ANewCodeIsAskedForFirst) {
    auto view = showing();
    h.service.answer("PUT", roomsPath + "/r1", TestService::json(200, {{"ok", true}, {"room", roomJson("r1", "Main hall", "N1")}}));
    AlertAnswers alerts;
    h.service.clearRequests();

    // Button 1 cancels the first request and button 0 confirms the second.
    alerts.answers = {{"", 1}, {"", 0}};
    button(*view, "New code…")->click();
    // A cancelled alert sends nothing.
    EXPECT_TRUE(h.service.requests().isEmpty());
    button(*view, "New code…")->click();
    settle();

    ASSERT_EQ(alerts.asked.size(), 2);
    EXPECT_EQ(alerts.asked.first().request.message, "Give “Main hall” a new code?");
    EXPECT_EQ(alerts.asked.first().request.informative,
              "Every QR code and link already made for this room — printed ones too — stops working at once.");
    EXPECT_EQ(alerts.asked.first().request.buttons, (QStringList{"New code", "Cancel"}));
    EXPECT_EQ(alerts.asked.first().request.roles, (QList{Alert::Role::destructive, Alert::Role::cancel}));
    ASSERT_EQ(h.service.requests().size(), 1);
    EXPECT_EQ(h.service.requests().first().json(), (QJsonObject{{"newCode", true}}));
    EXPECT_TRUE(label(*view, "“Main hall” has a new code. Codes made before no longer work."));
    EXPECT_TRUE(pages.last().codes.first().url.endsWith("?room=N1"));
}

// The codes page itself, against the service's QR module: a first showing
// that could not draw the codes, then a showing again once the module is there.
TEST_F(RoomsViewTest, ShowingTheWindowAgainAfterAFailedDrawDrawsTheCodes) {
    // The QR module is refused with 503, so the first showing cannot draw its codes.
    h.service.answer("GET", QrModule::path, TestService::Answer{503, {}, "down", {}});
    // The codes page lives in the single web view that CodesWeb owns and that every showing
    // shares.
    auto& page = *static_cast<WebView*>(web.view());
    auto first = std::make_unique<RoomsView>(QUuid::createUuid(), model, langs, web);
    first->show();
    ASSERT_TRUE(WebViews::waitFor(page, "document.getElementById('row').textContent.startsWith('The codes could not')"));
    ASSERT_TRUE(runUntil([&] { return web.drawFailed(); }));
    first->hide();

    h.service.answer("GET", QrModule::path, QrModule::answer());
    auto again = std::make_unique<RoomsView>(QUuid::createUuid(), model, langs, web);
    again->show();
    // The module's function being defined marks the second attempt as loaded.
    ASSERT_TRUE(WebViews::waitFor(page, "typeof window.vnPng === 'function'"));
    EXPECT_TRUE(WebViews::evaluate(page, "[...document.querySelectorAll('.card')].every(c => c.querySelector('canvas'))")
                    .toBool());
    EXPECT_TRUE(WebViews::evaluate(page, "document.getElementById('heading').textContent === 'Main hall — acme'").toBool());

    // Drawn, the page stays when the window is shown once more.
    const qsizetype fetched = h.service.requests(QrModule::path).size();
    const qsizetype before = h.service.requests().size();
    auto third = std::make_unique<RoomsView>(QUuid::createUuid(), model, langs, web);
    third->show();
    // The opening asks for the offers, the rooms and the languages; none is left
    // under way when the test ends.
    runUntil([&] { return h.service.requests().size() >= before + 3 && langs.shown(); });
    settle();
    EXPECT_EQ(h.service.requests(QrModule::path).size(), fetched);
    EXPECT_EQ(WebViews::evaluate(page, "typeof window.vnPng").toString(), "function");
    EXPECT_FALSE(web.drawFailed());
}

TEST_F(RoomsViewTest, TheLanguageBoxesSaveAndStopAtTheLimit) {
    auto view = showing();
    // The saving PUT is answered with both languages chosen.
    h.service.answer("PUT", languages, languagesAnswer({"de", "fr"}, 2));
    h.service.clearRequests();

    box(*view, "fr")->click();
    // The box is disabled until the save answers.
    EXPECT_FALSE(box(*view, "fr")->isEnabled());  // while saving
    settle();
    ASSERT_EQ(h.service.requests().size(), 1);
    EXPECT_EQ(h.service.requests().first().json(), (QJsonObject{{"langs", QJsonArray{"de", "fr"}}}));
    EXPECT_TRUE(box(*view, "fr")->isChecked());
    EXPECT_TRUE(box(*view, "fr")->isEnabled());
    EXPECT_TRUE(box(*view, "Deutsch")->isEnabled());
    // With two of two chosen, any box not ticked is disabled.
    EXPECT_FALSE(box(*view, "Español")->isEnabled());  // two of two
    EXPECT_TRUE(label(*view, "Saved. Slides are translated into Deutsch, fr from the next one shown."));

    // Set by the service in a way that cannot be ticked here.
    h.service.answer("GET", languages, languagesAnswer({"de", "ja"}, 2));
    QCoro::waitFor(langs.load());
    // When the service's choice holds a language the boxes cannot show ("ja"), the boxes are
    // hidden and a fixed text is shown instead.
    EXPECT_FALSE(box(*view, "fr")->isVisible());
    const QString fixed = "Translated into de, ja, as set for acme by Veltrano. Write to " + Maker::contactAddress +
                          " to change it.";
    ASSERT_TRUE(label(*view, fixed));
    EXPECT_TRUE(label(*view, fixed)->isVisible());
}

TEST_F(RoomsViewTest, AChosenRoomTheServiceDidNotListCanBeNeitherRenamedNorRecoded) {
    // r9 is not in the service's listing.
    Settings::setRoom("r9", "Old hall");
    auto view = showing();
    EXPECT_EQ(view->findChild<QComboBox*>()->currentText(), "Old hall");
    EXPECT_TRUE(button(*view, "New room…")->isEnabled());
    EXPECT_FALSE(button(*view, "Rename…")->isEnabled());
    EXPECT_FALSE(button(*view, "New code…")->isEnabled());
    EXPECT_TRUE(pages.last().codes.isEmpty());
}

TEST_F(RoomsViewTest, NotSignedInTheOrgsCodesShowWithoutManaging) {
    // An empty cookie means signed out.
    Private::setCookie("");
    Settings::setRoom("r9", "Old hall");
    auto view = showing();

    const QString note = "Only the org's clients can make and see rooms. This computer presents to the whole org.";
    ASSERT_TRUE(label(*view, note));
    EXPECT_TRUE(label(*view, note)->isVisible());
    EXPECT_FALSE(button(*view, "New room…")->isVisible());
    EXPECT_FALSE(label(*view, "Translate into — up to 6")->isVisible());
    EXPECT_EQ(entries(view->findChild<QComboBox*>()), (QStringList{"No room — the whole org", "Old hall"}));
    // The placeholder room has no code, so no links are drawn for it.
    EXPECT_TRUE(pages.last().codes.isEmpty());  // a room the service did not list
    EXPECT_EQ(pages.last().heading, "Old hall — acme");
}

TEST_F(RoomsViewTest, ADemoShowsItsRoomOnly) {
    Clock::setForTesting(Date{1e9});
    Demo::set(DemoSession{"demo-org", "d7", "Demo 7", "QX7", "t", Date{1e9} + 600});
    auto view = showing();

    auto* picker = view->findChild<QComboBox*>();
    EXPECT_FALSE(picker->isEnabled());
    EXPECT_EQ(entries(picker), (QStringList{"No room — the whole org", "Demo 7"}));
    EXPECT_EQ(picker->currentText(), "Demo 7");
    EXPECT_FALSE(button(*view, "New room…")->isVisible());
    EXPECT_TRUE(label(*view, model.note()));
    EXPECT_TRUE(model.note().startsWith("A demo room, open until "));
    EXPECT_EQ(pages.last().heading, "Demo 7 — demo-org");
    // A demo only reads the demo org's offers; it lists no rooms and reads no languages.
    EXPECT_EQ(paths(h.service.requests()), QStringList{"GET /org/demo-org/config.json"});
}

TEST_F(RoomsViewTest, TheWindowShownAgainOpensOnceAndListsTheRoomsOnce) {
    // Each showing gets a new view; the window takes ownership of it.
    auto content = [this] {
        auto* view = new RoomsView(QUuid::createUuid(), model, langs, web);
        view->showCodes = [this](const CodesPage& page) { pages.append(page); };
        return view;
    };
    const QString key = "rooms, shown again";
    Windows::show(key, "Rooms", content);
    // Shown twice before the event loop runs, yet only one opening is sent.
    Windows::show(key, "Rooms", content);  // before the first showing had its turn
    ASSERT_TRUE(runUntil([&] { return langs.shown(); }));
    auto* window = qobject_cast<QWidget*>(web.view()->window());
    ASSERT_TRUE(window);

    // A showing again while the first is still reading the offers.
    h.service.answer("GET", "/org/acme/config.json", Answer{404, {}, {}, std::chrono::milliseconds(300) * slowdown});
    Windows::show(key, "Rooms", content);
    // The first opening's three requests, plus the offers read by this showing.
    ASSERT_TRUE(runUntil([&] { return h.service.requests().size() == 4; }));
    Windows::show(key, "Rooms", content);
    // The last showing replaces the slow one and sends a full opening of its own: three more
    // requests.
    ASSERT_TRUE(runUntil([&] { return h.service.requests().size() == 7; }));
    // The result is ignored; this only gives any doubled request time to arrive.
    runUntil([&] { return h.service.requests().size() > 7; }, 1'000 * slowdown);  // anything doubled would come now

    const QStringList opening{"GET /org/acme/config.json", "GET " + roomsPath, "GET " + languages};
    EXPECT_EQ(paths(h.service.requests()), opening + QStringList{"GET /org/acme/config.json"} + opening);
    const QList<QComboBox*> pickers = window->findChildren<QComboBox*>();
    // Only the last showing's content is left in the window.
    ASSERT_EQ(pickers.size(), 1) << "the content of the last showing only";
    EXPECT_EQ(entries(pickers.first()), (QStringList{"No room — the whole org", "Main hall", "Side room"}));
    delete window;  // its content uses this test's models
}

TEST_F(RoomsViewTest, EveryShowingOpensAgainOverTheSameModels) {
    auto first = showing();
    // The first view picks "Side room" before the second view opens.
    Q_EMIT first->findChild<QComboBox*>()->activated(2);
    h.service.clearRequests();

    auto second = showing();  // the window shown again: new content
    EXPECT_EQ(paths(h.service.requests()),
              (QStringList{"GET /org/acme/config.json", "GET " + roomsPath, "GET " + languages}));
    // The new content opens on the room the first view chose, because both share the same models.
    EXPECT_EQ(second->findChild<QComboBox*>()->currentText(), "Side room");
    EXPECT_TRUE(second->isAncestorOf(web.view()));
    first.reset();
    ASSERT_TRUE(web.view());
    // Destroying the first content leaves the shared web view alive inside the second.
    EXPECT_TRUE(second->isAncestorOf(web.view()));
}

}  // namespace

