/*
 * Tests the tray menu in two layers. Menu::entries builds the list of entries from a watcher in a
 * WatcherHarness. Menu wraps that list in a live QMenu and tray icon. lines turns entries into
 * comparable strings. Recorder writes down the commands that reach beyond the watcher instead of
 * running them. choose runs an entry's action by its text. The tests cover what each state shows,
 * where each command goes, the open-at-login check read back from disk, demo start and end against
 * the test service, and a QMenu that updates in place and runs a command only after the menu has
 * closed.
 */
#include "app/Install.h"
#include "app/Menu.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "service/Demo.h"
#include "service/Private.h"
#include "service/Settings.h"
#include "support/Await.h"
#include "support/Printers.h"
#include "support/TempHome.h"
#include "support/WatcherHarness.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QMenu>
#include <QSystemTrayIcon>
#include <gtest/gtest.h>

namespace {

// The prefix the menu puts before a problem line.
const QString warning = QString(QChar(0x26A0)) + QChar(0xFE0E) + " ";
// The request path the test service answers when a demo is started.
const QString demoPath = "/svc/auth/auth/demo-room";

// The entries as lines: "---" for a separator, "text: " before words, "[off]"
// after a disabled command, the shortcut in brackets, a check box before a switch.
QStringList lines(const QList<MenuEntry>& entries) {
    QStringList out;
    for (const MenuEntry& entry : entries) {
        switch (entry.kind) {
        case MenuEntry::Kind::separator:
            out << "---";
            break;
        case MenuEntry::Kind::text:
            out << "text: " + entry.text;
            break;
        case MenuEntry::Kind::command:
            out << entry.text + (entry.enabled ? "" : " [off]") +
                       (entry.shortcut.isEmpty() ? "" : " [" + entry.shortcut.toString() + "]");
            break;
        case MenuEntry::Kind::toggle:
            out << (entry.checked ? "[x] " : "[ ] ") + entry.text;
            break;
        }
    }
    return out;
}

// The commands beyond the watcher, written down instead of done.
struct Recorder {
    QStringList calls;
    // The lambdas follow the order of Menu::Commands. A URL command records the address it was
    // asked to open.
    Menu::Commands commands() {
        return {[this] { calls << "settings"; }, [this] { calls << "rooms"; }, [this] { calls << "present"; },
                [this](const QUrl& url) { calls << "open " + url.toString(); }, [this] { calls << "quit"; }};
    }
};

// Runs the first entry whose text matches exactly, without the shortcut that lines appends. If
// there is no such entry, the test fails instead of stopping.
void choose(WatcherHarness& h, const Menu::Commands& commands, const QString& text) {
    for (const MenuEntry& entry : Menu::entries(*h, commands)) {
        if (entry.text == text) return entry.action();
    }
    ADD_FAILURE() << "no entry " << text.toStdString();
}

// The lines that end the menu when no update is known. An update line goes between the version and
// Quit.
const QStringList tail = {
    "Settings… [Ctrl+,]", "[ ] Open at Login", "---", "Orvane Help [Ctrl+?]", "Report a problem…",
    "text: Orvane R.0.43", "Quit Orvane [Ctrl+Q]",
};

TEST(MenuEntries, WhatTheMenuShows) {
    struct Case {
        const char* name;
        std::function<void(WatcherHarness&)> arrange;  // starts the watcher
        // %UNTIL% stands for the demo's end as Demo::untilWords gives it.
        QStringList expected;                          // %HOST% is the test service
    };
    const QList<Case> cases = {
        {"set up, nothing going on", [](WatcherHarness& h) { h.start(); },
         QStringList{"text: Waiting for a Keynote or PowerPoint show", "---", "Present…", "---",
                     "text: acme on %HOST%", "Try the demo…", "Rooms and QR codes…", "Show the welcome slide…"} +
             tail},
        {"not set up: no org, no server, nobody signed in",
         [](WatcherHarness& h) {
             // Without org, server and a session cookie, Present and the room commands are
             // disabled. Settings and the demo stay available.
             UserDefaults::standard().remove("org");
             UserDefaults::standard().remove("server");
             Private::setCookie("");
             h.start();
             h.tick();
         },
         QStringList{"text: Not set up yet", warning + "Not signed in — click to open Settings", "---",
                     "Present… [off]", "---", "text: no org on veltrano.example.com", "Try the demo…",
                     "Rooms and QR codes… [off]", "Show the welcome slide… [off]"} +
             tail},
        {"a room, a problem, a picture note, an update, open at login",
         [](WatcherHarness& h) {
             Settings::setRoom("r1", "Hall 1");
             Install::setOpensAtLogin(true);
             h.start();
             h->setStatus("Following “Q&A” — slide 2");
             h->setProblem("Can't reach the service");
             h->setPictureNote("Slide pictures: 3 of 9");
             WatcherProbe::setUpdate(*h, Watcher::Update{"R.0.50", QUrl("https://example.org/get")});
         },
         {"text: Following “Q&A” — slide 2", warning + "Can't reach the service", "text: Slide pictures: 3 of 9",
          "---", "Present…", "---", "text: Hall 1 · acme on %HOST%", "Try the demo…", "Rooms and QR codes…",
          "Show the welcome slide…", "Settings… [Ctrl+,]", "[x] Open at Login", "---", "Orvane Help [Ctrl+?]",
          "Report a problem…", "text: Orvane R.0.43", "Update available: R.0.50…", "Quit Orvane [Ctrl+Q]"}},
        {"a demo: its org, room and end",
         [](WatcherHarness& h) {
             // A demo session with an end in the future. Its room and org replace the configured
             // ones in the menu, and "End the demo" replaces "Try the demo…".
             Demo::set(DemoSession{"demo-org", "d7", "Demo 7", "QX7", "tok", Clock::now() + 3600});
             h.start();
         },
         QStringList{"text: Waiting for a Keynote or PowerPoint show", "---", "Present…", "---",
                     "text: Demo 7 · demo-org on %HOST%", "text: Demo until %UNTIL%", "End the demo",
                     "Rooms and QR codes…", "Show the welcome slide…"} +
             tail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A TempHome for each case, so the settings, cookies and autostart entries of one case do
        // not reach the next.
        TempHome home;
        WatcherHarness h;
        Recorder recorder;
        c.arrange(h);
        QStringList expected = c.expected;
        // The test service's host and the demo's end are only known at run time, so they are
        // filled in here.
        expected.replaceInStrings("%HOST%", h.service.host()).replaceInStrings("%UNTIL%", Demo::untilWords());
        EXPECT_EQ(lines(Menu::entries(*h, recorder.commands())), expected);
    }
}

TEST(MenuEntries, EachCommandReachesItsTarget) {
    WatcherHarness h;
    h.start();
    h->setProblem("Trouble");
    WatcherProbe::setUpdate(*h, Watcher::Update{"R.0.50", QUrl("https://example.org/get")});
    // Each line is paired with the one call it must produce. The problem line leads to Settings,
    // and Help and Update open their addresses.
    const QList<std::pair<QString, QString>> cases = {
        {warning + "Trouble", "settings"},
        {"Settings…", "settings"},
        {"Present…", "present"},
        {"Rooms and QR codes…", "rooms"},
        {"Orvane Help", "open https://veltrano.example.com/orvane/help"},
        {"Update available: R.0.50…", "open https://example.org/get"},
        {"Quit Orvane", "quit"},
    };
    for (const auto& [text, call] : cases) {
        SCOPED_TRACE(text.toStdString());
        Recorder recorder;
        choose(h, recorder.commands(), text);
        EXPECT_EQ(recorder.calls, QStringList{call});
    }
}

TEST(MenuEntries, OpenAtLoginShowsTheStateReadBack) {
    WatcherHarness h;
    h.start();
    Recorder recorder;
    // The first line that mentions Open at Login, or an empty string if there is none.
    auto atLogin = [&] { return lines(Menu::entries(*h, recorder.commands())).filter("Open at Login").value(0); };

    choose(h, recorder.commands(), "Open at Login");
    EXPECT_EQ(atLogin(), "[x] Open at Login");
    choose(h, recorder.commands(), "Open at Login");
    EXPECT_EQ(atLogin(), "[ ] Open at Login");

    // A refused registration shows no check mark.
    QDir().mkpath(TempHome::current().path() + "/.config/autostart/orvane.desktop");
    choose(h, recorder.commands(), "Open at Login");
    EXPECT_EQ(atLogin(), "[ ] Open at Login");
    EXPECT_TRUE(Private::read("last-error").contains(" open at login: "));
}

TEST(MenuDemo, AFailedStartShowsWhyAndKeepsOfferingTheDemo) {
    WatcherHarness h;
    // A 503 with an error message: the problem line shows "No demo: " followed by that message,
    // and the demo can still be tried.
    h.service.answer("POST", demoPath, TestService::json(503, {{"error", "All demo rooms are busy"}}));
    h.start();
    Recorder recorder;
    choose(h, recorder.commands(), "Try the demo…");
    // Starting the demo is asynchronous, so the event loop runs until a result arrives.
    ASSERT_TRUE(runUntil([&] { return !h->problem().isEmpty(); }));

    EXPECT_EQ(h->problem(), "No demo: All demo rooms are busy");
    EXPECT_TRUE(recorder.calls.isEmpty());
    const QStringList shown = lines(Menu::entries(*h, recorder.commands()));
    EXPECT_TRUE(shown.contains(warning + "No demo: All demo rooms are busy"));
    EXPECT_TRUE(shown.contains("Try the demo…"));
    EXPECT_FALSE(shown.contains("End the demo"));
}

TEST(MenuDemo, AStartedDemoOpensTheRoomsWindowAndCanBeEnded) {
    WatcherHarness h;
    // A successful start returns the session. The Rooms command is then run so the demo room's
    // code can be shown.
    h.service.answer("POST", demoPath,
                     TestService::json(201, {{"org", "demo-org"},
                                             {"room", QJsonObject{{"id", "d7"}, {"code", "QX7"}, {"name", "Demo 7"}}},
                                             {"token", "demo-token"},
                                             {"until", "2099-01-01T10:00:00.000Z"}}));
    h.start();
    Recorder recorder;
    choose(h, recorder.commands(), "Try the demo…");
    ASSERT_TRUE(runUntil([&] { return !recorder.calls.isEmpty() || !h->problem().isEmpty(); }));

    EXPECT_EQ(recorder.calls, QStringList{"rooms"});
    QStringList shown = lines(Menu::entries(*h, recorder.commands()));
    EXPECT_TRUE(shown.contains("text: Demo 7 · demo-org on " + h.service.host()));
    EXPECT_TRUE(shown.contains("text: Demo until " + Demo::untilWords()));
    EXPECT_TRUE(shown.contains("End the demo"));
    EXPECT_FALSE(shown.contains("Try the demo…"));

    // Ending the demo clears the kept session, shows "Demo ended", and brings back the configured
    // org and "Try the demo…".
    choose(h, recorder.commands(), "End the demo");
    EXPECT_FALSE(Demo::kept());
    EXPECT_EQ(h->status(), "Demo ended");
    shown = lines(Menu::entries(*h, recorder.commands()));
    EXPECT_TRUE(shown.contains("Try the demo…"));
    EXPECT_TRUE(shown.contains("text: acme on " + h.service.host()));
}

// Looks an action up by its icon text, and gives null if none matches.
QAction* action(const Menu& menu, const QString& text) {
    for (QAction* action : menu.menu()->actions())
        if (action->iconText() == text) return action;
    return nullptr;
}

TEST(MenuItem, TheMenuFollowsTheWatcherAndRunsCommandsOnceItHasClosed) {
    WatcherHarness h;
    Demo::set(DemoSession{"demo-org", "d7", "Demo 7", "QX7", "tok", Clock::now() + 3600});
    h.start();
    Recorder recorder;
    Menu menu(*h, recorder.commands());
    // The tray icon exists only where the system offers a tray.
    EXPECT_EQ(menu.tray() != nullptr, QSystemTrayIcon::isSystemTrayAvailable());

    // Shown as written, with no mnemonic made of the ampersand.
    h->setStatus("Following “Q&A” — slide 1");
    QCoreApplication::processEvents();
    QAction* status = menu.menu()->actions().first();
    // The ampersand stays in the text instead of becoming a mnemonic, and the status line cannot
    // be chosen.
    EXPECT_EQ(status->iconText(), "Following “Q&A” — slide 1");
    EXPECT_FALSE(status->isEnabled());
    ASSERT_TRUE(action(menu, "Open at Login"));
    EXPECT_TRUE(action(menu, "Open at Login")->isCheckable());
    EXPECT_EQ(action(menu, "Settings…")->shortcut(), QKeySequence("Ctrl+,"));

    action(menu, "Settings…")->trigger();
    // The command does not run inside trigger. It runs on a later turn of the event loop, after
    // the menu has closed.
    EXPECT_TRUE(recorder.calls.isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(recorder.calls, QStringList{"settings"});

    // The command changes what the menu shows while its own entry is being chosen.
    ASSERT_TRUE(action(menu, "End the demo"));
    // The triggered action is removed by the very command it runs. The menu rebuilds without it,
    // and the status line now says the demo ended.
    action(menu, "End the demo")->trigger();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(action(menu, "End the demo"));
    EXPECT_TRUE(action(menu, "Try the demo…"));
    EXPECT_EQ(menu.menu()->actions().first()->iconText(), "Demo ended");
}

TEST(MenuItem, AnOpenMenuStaysOpenAndShowsTheNewStatus) {
    WatcherHarness h;
    h.start();
    Recorder recorder;
    Menu menu(*h, recorder.commands());
    h->setStatus("Following “Talk” — slide 1");
    QCoreApplication::processEvents();
    QMenu* open = menu.menu();
    open->popup(QPoint(100, 100));
    ASSERT_TRUE(runUntil([&] { return open->isVisible(); }));
    QAction* statusLine = open->actions().first();

    // A slide change during the talk, then a problem that adds a line.
    h->setStatus("Following “Talk” — slide 2");
    h->setProblem("Can't reach the service");
    for (int turn = 0; turn < 5; ++turn) QCoreApplication::processEvents();

    // While the menu is open, the same QMenu and the same status action are updated in place, so
    // the menu stays visible.
    EXPECT_EQ(menu.menu(), open);
    EXPECT_TRUE(open->isVisible());
    EXPECT_EQ(open->actions().first(), statusLine);
    EXPECT_EQ(statusLine->iconText(), "Following “Talk” — slide 2");
    ASSERT_TRUE(action(menu, warning + "Can't reach the service"));

    // The entries still run their own commands after the change.
    action(menu, "Settings…")->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(recorder.calls, QStringList{"settings"});
    // Closes the popup so it does not outlive the test.
    open->hide();
}

TEST(MenuItem, EachSymbolHasItsOwnIcon) {
    // Each symbol name gives a non-null icon at 32 pixels that differs from the other two.
    auto image = [](const QString& symbol) { return Menu::icon(symbol).pixmap(32).toImage(); };
    const QImage plain = image("captions.bubble");
    const QImage filled = image("captions.bubble.fill");
    const QImage warning = image("exclamationmark.bubble");
    EXPECT_FALSE(plain.isNull());
    EXPECT_NE(plain, filled);
    EXPECT_NE(plain, warning);
    EXPECT_NE(filled, warning);
}

}  // namespace
