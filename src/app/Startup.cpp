#include "app/Startup.h"

#include "app/Install.h"
#include "app/Menu.h"
#include "app/Windows.h"
#include "service/Tls.h"
#include "watcher/Watcher.h"

#include <QCoreApplication>
#include <QTimer>

void Startup::run() {
    Tls::install();  // before the first call
    Watcher& watcher = Watcher::shared();
    // The menu-bar item lives as long as the process, like the watcher.
    new Menu(watcher);
    QTimer::singleShot(1500, QCoreApplication::instance(), [] { Install::offerMove(); });
}

void Startup::again() {
    if (!Watcher::shared().isSetUp()) SettingsWindow::show();
}
