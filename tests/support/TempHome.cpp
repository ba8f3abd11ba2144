/*
 * Points HOME and the XDG folders into a temporary folder for the object's life, keeping the old
 * values and restoring them on destruction; current returns the most recently made home.
 */
#include "support/TempHome.h"

#include "platform/Clock.h"
#include "service/Private.h"

#include <QDir>

namespace {
TempHome* running = nullptr;
}

TempHome::TempHome()
    : savedHome(qgetenv("HOME")),
      savedData(qgetenv("XDG_DATA_HOME")),
      savedConfig(qgetenv("XDG_CONFIG_HOME")),
      savedRuntime(qgetenv("XDG_RUNTIME_DIR")) {
    qputenv("HOME", QFile::encodeName(dir.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path() + "/.local/share"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path() + "/.config"));
    // The user's runtime folder holds the program's sockets: one a test of its own.
    const QString runtime = dir.path() + "/run";
    // The folder is readable, writable and searchable by its owner only.
    QDir().mkdir(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    Private::resetForTesting();
    Clock::useSystem();
    running = this;
}

TempHome::~TempHome() {
    // A home destroyed after a newer one was made leaves the newer one current.
    if (running == this) running = nullptr;
    qputenv("HOME", savedHome);
    qputenv("XDG_DATA_HOME", savedData);
    qputenv("XDG_CONFIG_HOME", savedConfig);
    // qgetenv gives a null array for an unset variable, so a runtime folder that was unset is
    // unset again rather than set to an empty value.
    if (savedRuntime.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", savedRuntime);
    Private::resetForTesting();
    Clock::useSystem();
}

QString TempHome::path() const { return dir.path(); }

TempHome& TempHome::current() {
    Q_ASSERT(running);
    return *running;
}
