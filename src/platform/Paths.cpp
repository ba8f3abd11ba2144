#include "platform/Paths.h"

#include <QDir>

namespace {
QString fromEnvironment(const char* name, const QString& fallback) {
    QString value = qEnvironmentVariable(name);
    return QDir::isAbsolutePath(value) ? value : fallback;
}
}  // namespace

QString Paths::home() { return fromEnvironment("HOME", QDir::homePath()); }

QString Paths::supportRoot() {
#ifdef Q_OS_MACOS
    return home() + "/Library/Application Support";
#else
    return fromEnvironment("XDG_DATA_HOME", home() + "/.local/share");
#endif
}

QString Paths::configRoot() { return fromEnvironment("XDG_CONFIG_HOME", home() + "/.config"); }

QString Paths::join(QString folder, const QString& name) {
    while (folder.size() > 1 && folder.endsWith(u'/')) folder.chop(1);
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}
