#pragma once

#include <QHash>
#include <QIcon>
#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class QAction;
class QMenu;
class QSystemTrayIcon;
class Watcher;

// One line of the menu-bar menu.
struct MenuEntry {
    enum class Kind { text, command, toggle, separator };

    Kind kind = Kind::text;
    QString text;
    bool enabled = true;
    QKeySequence shortcut;
    bool checked = false;          // toggles only
    std::function<void()> action;  // commands and toggles
};

// The menu-bar item: an icon named by the watcher and a menu built from its
// published state and a few settings, brought up to date in place whenever
// that state changes and each time the menu opens.
class Menu : public QObject {
    Q_OBJECT

public:
    // What the menu's commands reach beyond the watcher.
    struct Commands {
        std::function<void()> showSettings;
        std::function<void()> showRooms;
        std::function<void()> present;
        std::function<void(const QUrl&)> open;
        std::function<void()> quit;

        static Commands standard();
    };

    explicit Menu(Watcher& watcher, Commands commands = Commands::standard(), QObject* parent = nullptr);
    ~Menu() override;

    // The entries shown now, top to bottom; hidden ones are left out.
    static QList<MenuEntry> entries(Watcher& watcher, const Commands& commands);
    // The room, the org and the server the slides go to.
    static QString accountLine(const QString& roomName);
    // The icon for one of the watcher's symbol names.
    static QIcon icon(const QString& symbol);

    QMenu* menu() const { return menu_; }
    // None where the desktop has no tray.
    QSystemTrayIcon* tray() const { return tray_; }

private:
    void rebuild();
    void rebuildLater();
    QAction* addAction();

    Watcher& watcher;
    Commands commands;
    QMenu* menu_;
    QSystemTrayIcon* tray_ = nullptr;
    bool rebuildPending = false;
    QHash<QAction*, std::function<void()>> runs;  // what each entry's action does now
};
