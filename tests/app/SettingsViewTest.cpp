/*
 * Tests the settings window built over a SettingsModel on a started harness, finding widgets by
 * accessible name, button text or label text. Fields mirror the model as they are typed in, and
 * the buttons follow its busy flag. Every label is plain text. Each showing loads the org's offers
 * once. The pictures box springs back when a change is refused, and the map view (HereView)
 * appears only with nearby and never in a demo. The last test checks that a window opened through
 * Windows::show stays on a small screen when it grows.
 */
#include "app/SettingsModel.h"
#include "app/SettingsView.h"
#include "app/Windows.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "rooms/HereView.h"
#include "service/Constants.h"
#include "service/Demo.h"
#include "support/Await.h"
#include "support/Printers.h"
#include "support/Screens.h"
#include "support/WatcherHarness.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <gtest/gtest.h>

#include <functional>

namespace {

// The same route both reads (GET) and changes (PUT) what acme's audience may have.
const QString languages = "/svc/auth/admin/orgs/acme/slides-languages";
const QString picturesLabel = "Allow slide pictures — the audience may choose to see the slides themselves";

// Returns the first child of type T, in findChildren order, for which match holds, or nullptr when
// none does.
template <typename T>
T* find(const QWidget& view, const std::function<bool(T*)>& match) {
    for (T* child : view.findChildren<T*>())
        if (match(child)) return child;
    return nullptr;
}
// Fields and boxes are matched by accessible name, because their text changes; buttons are matched
// by text, so "Save", "Sign in" and "Checking…" each find the same button only in that state.
QLineEdit* field(const QWidget& view, const QString& name) {
    return find<QLineEdit>(view, [&](QLineEdit* e) { return e->accessibleName() == name; });
}
QPushButton* button(const QWidget& view, const QString& text) {
    return find<QPushButton>(view, [&](QPushButton* b) { return b->text() == text; });
}
QCheckBox* box(const QWidget& view, const QString& label) {
    return find<QCheckBox>(view, [&](QCheckBox* b) { return b->accessibleName() == label; });
}
QLabel* label(const QWidget& view, const QString& text) {
    return find<QLabel>(view, [&](QLabel* l) { return l->text() == text; });
}

TEST(SettingsView, ShowsTheStoredFieldsAndItsButtons) {
    WatcherHarness h;
    h.start();
    UserDefaults::standard().set("email", "me@example.org");
    SettingsModel model(*h);
    SettingsView view(model);
    view.show();

    EXPECT_EQ(view.width(), 460);
    ASSERT_TRUE(field(view, "Server") && field(view, "Org") && field(view, "Email") && field(view, "Password"));
    EXPECT_EQ(field(view, "Server")->text(), h.service.host());
    EXPECT_EQ(field(view, "Server")->placeholderText(), Maker::serviceHost);
    EXPECT_EQ(field(view, "Org")->text(), "acme");
    EXPECT_EQ(field(view, "Org")->placeholderText(), "as in the address: /org/…/");
    EXPECT_EQ(field(view, "Email")->text(), "me@example.org");
    EXPECT_EQ(field(view, "Password")->text(), "");
    EXPECT_EQ(field(view, "Password")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(field(view, "Password")->placeholderText(), "only to sign in again");

    ASSERT_TRUE(button(view, "Save"));
    field(view, "Password")->setText("s");
    ASSERT_TRUE(button(view, "Sign in"));
    EXPECT_TRUE(button(view, "Sign in")->isEnabled());
    // Typing reaches the model at once, so a blank org disables Sign in while the demo button
    // stays enabled.
    field(view, "Org")->setText(" \t");
    EXPECT_FALSE(button(view, "Sign in")->isEnabled());
    EXPECT_TRUE(button(view, "Try the demo")->isEnabled());
    EXPECT_EQ(model.org(), " \t");  // the field speaks for the model
    // Waits until the offer load started by the showing has set a note, so the test ends after it.
    runUntil([&] { return !model.offer.note().isEmpty(); });
}

TEST(SettingsView, ARefusedSignInShowsTheMessageAndEmptiesThePassword) {
    WatcherHarness h;
    h.start();
    h.service.answer("POST", "/svc/auth/auth/login", {302, {{"Location", "/login?error=Wrong+password"}}, {}, {}});
    SettingsModel model(*h);
    SettingsView view(model);
    view.show();
    runUntil([&] { return !model.offer.note().isEmpty(); });  // the offers, read at the showing
    field(view, "Password")->setText("wrong");

    button(view, "Sign in")->click();
    // While the sign-in is on its way, both the main button and the demo button are disabled.
    ASSERT_TRUE(button(view, "Checking…"));
    EXPECT_FALSE(button(view, "Checking…")->isEnabled());
    EXPECT_FALSE(button(view, "Try the demo")->isEnabled());
    runUntil([&] { return !model.busy(); });

    ASSERT_TRUE(label(view, "Not signed in: Wrong password"));
    EXPECT_TRUE(label(view, "Not signed in: Wrong password")->isVisible());
    EXPECT_EQ(field(view, "Password")->text(), "");
    ASSERT_TRUE(button(view, "Save"));
    EXPECT_TRUE(button(view, "Try the demo")->isEnabled());
}

// What the service says, and every other line of the window, is shown as text.
TEST(SettingsView, ASignInErrorThatIsMarkupShowsAsWritten) {
    WatcherHarness h;
    h.start();
    // The error comes percent-encoded in the redirect; once decoded it is markup, and it must
    // appear word for word rather than be rendered.
    h.service.answer("POST", "/svc/auth/auth/login",
                     {302, {{"Location", "/login?error=%3Cb%3EWrong%3C/b%3E%3Cimg+src%3D%22file:///etc/hosts%22%3E"}}, {}, {}});
    SettingsModel model(*h);
    SettingsView view(model);
    view.show();
    runUntil([&] { return !model.offer.note().isEmpty(); });
    field(view, "Password")->setText("wrong");
    button(view, "Sign in")->click();
    runUntil([&] { return !model.busy(); });

    const QString said = "Not signed in: <b>Wrong</b><img src=\"file:///etc/hosts\">";
    ASSERT_TRUE(label(view, said));
    // Every label of the window, not only the message, is plain text.
    for (QLabel* line : view.findChildren<QLabel*>()) EXPECT_EQ(line->textFormat(), Qt::PlainText) << line->text().toStdString();
}

TEST(SettingsView, AShowingLoadsTheOffersAndABoxSpringsBackWhenRefused) {
    WatcherHarness h;
    h.start();
    // Offers without nearby, and a refusal for any change, so the map never appears and the box
    // must spring back.
    h.service.answer("GET", languages, TestService::json(200, {{"ok", true}, {"nearby", false}}));
    h.service.answer("PUT", languages, TestService::json(403, {{"error", "Only admins may"}}));
    SettingsModel model(*h);
    SettingsView view(model);
    view.show();
    runUntil([&] { return model.offer.canChange(); });

    ASSERT_TRUE(label(view, "What the audience can have"));
    EXPECT_TRUE(label(view, "What the audience can have")->isVisible());
    QCheckBox* pictures = box(view, picturesLabel);
    ASSERT_TRUE(pictures);
    EXPECT_TRUE(pictures->isEnabled());
    EXPECT_FALSE(view.findChild<HereView*>());

    // The box takes the click and is disabled at once, then goes back to unchecked and enabled
    // when the PUT with pictures true is refused.
    pictures->click();
    EXPECT_TRUE(pictures->isChecked());
    EXPECT_FALSE(pictures->isEnabled());  // while the change is on its way
    runUntil([&] { return !model.offer.busy(); });
    EXPECT_FALSE(pictures->isChecked());
    EXPECT_TRUE(pictures->isEnabled());
    ASSERT_TRUE(label(view, "Not changed: Only admins may"));
    EXPECT_EQ(h.service.requests(languages).last().json(), (QJsonObject{{"pictures", true}}));
}

TEST(SettingsView, TheWindowShownTwiceInOneTurnLoadsTheOffersOnce) {
    WatcherHarness h;
    h.start();
    h.service.answer("GET", languages, TestService::json(200, {{"ok", true}, {"nearby", false}}));
    SettingsModel model(*h);
    const QString title = "Settings, shown twice in one turn";
    // Shown twice under one key before the event loop turns, the window still asks for the offers
    // only once.
    Windows::show(title, title, [&] { return new SettingsView(model); });
    Windows::show(title, title, [&] { return new SettingsView(model); });
    runUntil([&] { return model.offer.canChange(); });
    runFor(500 * slowdown);  // a second load would ask now
    EXPECT_EQ(h.service.requests(languages).size(), 1);
    // Deleted here because the content refers to model, which goes out of scope when the test
    // ends.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->windowTitle() == title) delete window;  // its content uses this test's model
}

TEST(SettingsView, TheMapComesWithNearbyAndNeverInADemo) {
    WatcherHarness h;
    h.start();
    h.service.answer("GET", languages, TestService::json(200, {{"ok", true}, {"nearby", true}}));
    SettingsModel model(*h);
    {
        SettingsView view(model);
        view.show();
        runUntil([&] { return model.offer.canChange(); });
        EXPECT_TRUE(view.findChild<HereView*>());
        EXPECT_TRUE(box(view, picturesLabel)->isEnabled());
    }

    Clock::setForTesting(Date{1e9});
    Demo::set(DemoSession{"demo-org", "d1", "Demo room", "QX", "t", Date{1e9} + 600});
    // During the demo, the offers come from the demo org's public config rather than the admin
    // route.
    h.service.answer("GET", "/org/demo-org/config.json", TestService::json(200, {{"slidesNearby", true}}));
    SettingsView again(model);  // the next showing, over the same model
    again.show();
    runUntil([&] { return !model.offer.note().isEmpty(); });
    EXPECT_TRUE(label(again, "What the audience can have")->isVisible());
    EXPECT_TRUE(label(again, "Set for the demo by Veltrano.")->isVisible());
    EXPECT_FALSE(box(again, picturesLabel)->isEnabled());
    EXPECT_FALSE(again.findChild<HereView*>());
    // The demo leaves the stored org in the field.
    EXPECT_EQ(field(again, "Org")->text(), "acme");
}

TEST(SettingsView, WithoutAStoredOrgThereIsNoAudienceBlock) {
    WatcherHarness h;
    h.start();
    UserDefaults::standard().remove("org");
    SettingsModel model(*h);
    SettingsView view(model);
    view.show();
    // Without a stored org the block stays hidden and no request is made.
    EXPECT_FALSE(label(view, "What the audience can have")->isVisible());
    EXPECT_TRUE(h.service.requests().isEmpty());
}

// On a small screen the window opens centred at its first size, and grows when
// the offers bring the map: it moves up rather than reach past the screen.
// Content taller than the screen keeps the window's top on it.
TEST(SettingsWindow, GrowingItStaysWhollyOnItsScreen) {
    // When a 1024×640 screen cannot be set up, the test returns without checking anything.
    if (!Screens::here({QRect(0, 0, 1024, 640)})) return;
    WatcherHarness h;
    h.start();
    h.service.answer("GET", languages, TestService::json(200, {{"ok", true}, {"nearby", true}}));
    SettingsModel model(*h);
    QWidget* content = nullptr;
    Windows::show("settings", productName, [&] { return content = new SettingsView(model); });
    QWidget* window = content->window();
    const QRect screen = window->screen()->availableGeometry();
    const QRect first = window->frameGeometry();
    runUntil([&] { return content->findChild<HereView*>() != nullptr; });
    QCoreApplication::processEvents();
    const QRect grown = window->frameGeometry();
    // Shows that the grown window would cross the bottom if its top stayed where it was, so the
    // containment check below proves it moved up.
    ASSERT_GT(first.top() + grown.height() - 1, screen.bottom()) << "grown down from where it was, it would not fit";
    EXPECT_TRUE(screen.contains(grown)) << grown.y() << " + " << grown.height();

    QWidget* growing = nullptr;
    Windows::show("tall", productName, [&] {
        growing = new QWidget;
        growing->setFixedSize(300, 100);
        return growing;
    });
    // 900 px of content on a 640 px screen cannot fit, so the window's top is kept at the screen's
    // top.
    growing->setFixedSize(300, 900);
    QCoreApplication::processEvents();
    EXPECT_EQ(growing->window()->frameGeometry().top(), screen.top());
    EXPECT_TRUE(screen.contains(growing->window()->frameGeometry().topLeft()));
    // Closed by key so that no window outlives the model.
    Windows::close("tall");
    Windows::close("settings");
}

}  // namespace
