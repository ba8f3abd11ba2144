/*
 * Builds the tray menu as a flat list of MenuEntry values from the watcher's state and a few
 * settings, then copies that list onto the actions of one QMenu by position, so an open menu is
 * updated rather than replaced. Watcher change signals are gathered into one rebuild per
 * event-loop turn, and opening the menu rebuilds at once. A triggered action looks up its current
 * function in runs and runs it after a zero-delay timer. The tray icon is made as soon as a system
 * tray exists, and until then the program checks again every trayRetryMs.
 */
#include "app/Menu.h"

#include "app/Install.h"
#include "app/Windows.h"
#include "pictures/PDFShow.h"
#include "platform/Application.h"
#include "platform/Workspace.h"
#include "service/Constants.h"
#include "service/Demo.h"
#include "service/Settings.h"
#include "watcher/Watcher.h"

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

#include <qcoro/qcorotask.h>

namespace {

using Kind = MenuEntry::Kind;

// Runs on its own: choosing the entry again starts another one.
QCoro::Task<> startDemo(Watcher* watcher, std::function<void()> showRooms) {
    // A failure's words become the watcher's problem, which the menu then shows as a command
    // leading to settings; success opens the rooms window.
    std::optional<QString> failure = co_await watcher->startDemo();
    if (failure) {
        watcher->setProblem("No demo: " + *failure);
    } else {
        showRooms();
    }
}

// A tray that is missing at start (a panel that comes up after the program) is
// looked for again this often.
constexpr int trayRetryMs = 5000;

}  // namespace

// Aggregate initialisation fills the fields in declaration order, so these lambdas must stay in
// the order showSettings, showRooms, present, open, quit.
Menu::Commands Menu::Commands::standard() {
    return Commands{
        [] { SettingsWindow::show(); },
        [] { RoomsWindow::show(); },
        [] { PDFShow::choose(); },
        [](const QUrl& url) { Workspace::open(url); },
        [] { Application::terminate(); },
    };
}

// Example: room "Hall A", org "acme", server "s" gives "Hall A · acme on s"; with an empty room
// and an empty org it gives "no org on s".
QString Menu::accountLine(const QString& roomName) {
    const QString room = roomName.isEmpty() ? QString() : roomName + " · ";
    const QString org = Settings::org();
    return room + (org.isEmpty() ? QStringLiteral("no org") : org) + " on " + Settings::server();
}

// Builds a fresh list on each call, and its order matters because rebuild matches entries to
// actions by index. The braced fields follow MenuEntry's order: kind, text, enabled, shortcut,
// checked, action.
QList<MenuEntry> Menu::entries(Watcher& watcher, const Commands& commands) {
    QList<MenuEntry> list;
    auto text = [&](const QString& words) { list.append({Kind::text, words, false, {}, false, {}}); };
    auto separator = [&] { list.append({Kind::separator, {}, false, {}, false, {}}); };
    auto command = [&](const QString& title, bool enabled, std::function<void()> action, QKeySequence key = {}) {
        list.append({Kind::command, title, enabled, key, false, std::move(action)});
    };
    // The lambdas are kept in runs and called long after this returns, so they capture the watcher
    // by pointer; it must outlive the menu.
    Watcher* w = &watcher;
    const bool setUp = watcher.isSetUp();

    text(watcher.status());
    // The problem line is an enabled command, so clicking it opens settings.
    if (!watcher.problem().isEmpty()) {
        command(QString(QChar(0x26A0)) + QChar(0xFE0E) + " " + watcher.problem(), true, commands.showSettings);
    }
    if (!watcher.pictureNote().isEmpty()) text(watcher.pictureNote());
    separator();
    // Commands that need a configured watcher are disabled until isSetUp is true, which is read
    // here on each build.
    command(QStringLiteral("Present…"), setUp, commands.present);
    separator();
    text(accountLine(watcher.roomName()));
    if (watcher.demoUntil()) {
        text("Demo until " + Demo::untilWords());
        command(QStringLiteral("End the demo"), true, [w] { w->endDemo(QStringLiteral("Demo ended")); });
    } else {
        command(QStringLiteral("Try the demo…"), true, [w, showRooms = commands.showRooms] { startDemo(w, showRooms); });
    }
    command(QStringLiteral("Rooms and QR codes…"), setUp, commands.showRooms);
    command(QStringLiteral("Show the welcome slide…"), setUp, [w] { w->askWelcome(); });
    command(QStringLiteral("Settings…"), true, commands.showSettings, QKeySequence(QStringLiteral("Ctrl+,")));
    // The toggle's action holds the opposite of the state read now, so a click flips it. Because
    // the menu rebuilds as it opens, that state is current when shown.
    const bool atLogin = Install::opensAtLogin();
    list.append({Kind::toggle, QStringLiteral("Open at Login"), true, {}, atLogin,
                 [on = !atLogin] { Install::setOpensAtLogin(on); }});
    separator();
    command(productName + " Help", true,
            [open = commands.open] {
                // StrictMode parsing; an invalid or relative help address does nothing instead of
                // being opened.
                const QUrl url(helpPage, QUrl::StrictMode);
                if (url.isValid() && !url.isRelative()) open(url);
            },
            QKeySequence(QStringLiteral("Ctrl+?")));
    command(QStringLiteral("Report a problem…"), true, [w] { w->reportProblem(); });
    text(productName + " " + appVersion);
    // The entry appears only while the watcher reports an update, and its address is copied into
    // the action.
    if (std::optional<Watcher::Update> update = watcher.update()) {
        command("Update available: " + update->version + "…", true, [open = commands.open, url = update->url] { open(url); });
    }
    command("Quit " + productName, true, commands.quit, QKeySequence(QStringLiteral("Ctrl+Q")));
    return list;
}

// Every published change of the watcher leads only to a deferred rebuild. menu_ is given no
// QObject parent, so the destructor owns it.
Menu::Menu(Watcher& watcher, Commands commands, QObject* parent)
    : QObject(parent), watcher(watcher), commands(std::move(commands)), menu_(new QMenu) {
    for (auto changed : {&Watcher::statusChanged, &Watcher::problemChanged, &Watcher::pictureNoteChanged,
                         &Watcher::readyChanged, &Watcher::followingChanged, &Watcher::packChanged,
                         &Watcher::packTitleChanged, &Watcher::roomNameChanged, &Watcher::demoUntilChanged,
                         &Watcher::updateChanged, &Watcher::iconChanged}) {
        connect(&watcher, changed, this, &Menu::rebuildLater);
    }
    // What is not published (set-up, org, server, the demo's end, the login item) is read as the menu opens.
    connect(menu_, &QMenu::aboutToShow, this, &Menu::rebuild);
    // Built once now so the menu has actions before any tray shows it.
    rebuild();

    auto* lookForTray = new QTimer(this);
    lookForTray->setInterval(trayRetryMs);
    // Returns at once when a tray exists already or none is available, so later timer ticks do
    // nothing once it is made.
    auto makeTray = [this, lookForTray] {
        if (tray_ || !QSystemTrayIcon::isSystemTrayAvailable()) return;
        lookForTray->stop();
        tray_ = new QSystemTrayIcon(icon(this->watcher.icon()), this);
        tray_->setContextMenu(menu_);
        connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            // Only a plain click pops the menu up at the cursor; a context click uses the context
            // menu set above.
            if (reason == QSystemTrayIcon::Trigger) menu_->popup(QCursor::pos());
        });
        tray_->show();
    };
    connect(lookForTray, &QTimer::timeout, this, makeTray);
    makeTray();
    // The timer runs only when the first try found no tray.
    if (!tray_) lookForTray->start();
}

Menu::~Menu() {
    // The tray goes first because it uses menu_ as its context menu.
    delete tray_;
    delete menu_;
}

// Gathers many signals into one rebuild: status and icon changing in the same turn cause a single
// queued call.
void Menu::rebuildLater() {
    if (rebuildPending) return;
    rebuildPending = true;
    QTimer::singleShot(0, this, &Menu::rebuild);
}

void Menu::rebuild() {
    // Cleared before building, so a change signalled during the build queues another rebuild.
    rebuildPending = false;
    // The entries change in place: an open menu stays open through a change of
    // status, which comes with every slide of a talk.
    const QList<MenuEntry> list = entries(watcher, commands);
    // Surplus actions are dropped from the end. With 20 shown and 18 entries, actions 18 and 19
    // lose their run function and are deleted.
    QList<QAction*> shown = menu_->actions();
    for (qsizetype i = list.size(); i < shown.size(); ++i) {
        runs.remove(shown[i]);
        menu_->removeAction(shown[i]);
        delete shown[i];
    }
    for (qsizetype i = 0; i < list.size(); ++i) {
        const MenuEntry& entry = list[i];
        // Reused by position, so every property is set again each time; an action that was a
        // separator may become a command.
        QAction* action = i < shown.size() ? shown[i] : addAction();
        action->setSeparator(entry.kind == Kind::separator);
        // Texts are shown as written: an ampersand is no mnemonic here.
        action->setText(QString(entry.text).replace('&', QStringLiteral("&&")));
        // Text and separator lines are never enabled, whatever their enabled field says.
        action->setEnabled(entry.kind != Kind::text && entry.kind != Kind::separator && entry.enabled);
        action->setShortcut(entry.shortcut);
        action->setCheckable(entry.kind == Kind::toggle);
        action->setChecked(entry.kind == Kind::toggle && entry.checked);
        // Text and separator entries store an empty function, which the trigger handler skips.
        runs[action] = entry.action;
    }
    // The icon is redrawn on each rebuild; iconChanged also leads here.
    if (tray_) tray_->setIcon(icon(watcher.icon()));
}

QAction* Menu::addAction() {
    QAction* action = menu_->addAction(QString());
    // The function is looked up at trigger time, so it is whatever the latest rebuild stored for
    // this action.
    connect(action, &QAction::triggered, this, [this, action] {
        // After the menu has closed and the action has finished, so that a
        // command may show a modal dialog or change what the menu shows.
        if (std::function<void()> run = runs.value(action)) QTimer::singleShot(0, this, run);
    });
    return action;
}
