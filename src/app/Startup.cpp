#include "app/Startup.h"

#include "app/Install.h"
#include "app/Menu.h"
#include "watcher/Watcher.h"

#include <QCoreApplication>
#include <QTimer>

void Startup::run() {
    Watcher& watcher = Watcher::shared();
    // The menu-bar item lives as long as the process, like the watcher.
    new Menu(watcher);
    QTimer::singleShot(1500, QCoreApplication::instance(), [] { Install::offerMove(); });
}
