#include "platform/AppBundle.h"

#include "platform/Paths.h"

#include <QCoreApplication>

namespace {
QString testPath;
}

QString AppBundle::path() {
    return testPath.isEmpty() ? QCoreApplication::applicationFilePath() : testPath;
}

// The per-user folder of programs in the XDG layout, on the PATH of a Debian login.
QString AppBundle::appsFolder() { return Paths::home() + "/.local/bin"; }

QString AppBundle::appsPath(const QString& product) { return appsFolder() + "/" + product.toLower(); }

void AppBundle::setPathForTesting(const QString& path) { testPath = path; }
