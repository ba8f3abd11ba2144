#include "support/TempHome.h"

#include "platform/Clock.h"
#include "service/Private.h"

#include <QDir>

namespace {
TempHome* running = nullptr;
}

TempHome::TempHome()
    : savedHome(qgetenv("HOME")), savedData(qgetenv("XDG_DATA_HOME")), savedConfig(qgetenv("XDG_CONFIG_HOME")) {
    qputenv("HOME", QFile::encodeName(dir.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path() + "/.local/share"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path() + "/.config"));
    Private::resetForTesting();
    Clock::useSystem();
    running = this;
}

TempHome::~TempHome() {
    if (running == this) running = nullptr;
    qputenv("HOME", savedHome);
    qputenv("XDG_DATA_HOME", savedData);
    qputenv("XDG_CONFIG_HOME", savedConfig);
    Private::resetForTesting();
    Clock::useSystem();
}

QString TempHome::path() const { return dir.path(); }

TempHome& TempHome::current() {
    Q_ASSERT(running);
    return *running;
}
