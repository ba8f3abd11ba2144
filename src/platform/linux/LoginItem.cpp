// Login items on Linux: an XDG autostart entry that starts the running program.
#include "platform/LoginItem.h"

#include "platform/AppBundle.h"
#include "platform/Paths.h"
#include "service/Constants.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>

namespace {

QString folder() { return Paths::configRoot() + "/autostart"; }
QString entryPath() { return folder() + "/" + productName.toLower() + ".desktop"; }

// The program's path as one argument of an Exec line: quoted, with the
// characters the desktop-entry format reserves escaped, so that no path can
// add arguments or field codes.
QString execArgument(const QString& path) {
    QString quoted = path;
    quoted.replace('\\', "\\\\").replace('"', "\\\"").replace('`', "\\`").replace('$', "\\$");
    QString value = '"' + quoted + '"';
    value.replace('%', "%%");
    // Then the escapes of every string value of the file.
    value.replace('\\', "\\\\").replace('\n', "\\n").replace('\t', "\\t").replace('\r', "\\r");
    return value;
}

}  // namespace

LoginItem::Status LoginItem::status() {
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly)) return Status::notRegistered;
    const QString text = QString::fromUtf8(file.readAll());
    // Desktops switch an entry off in place rather than removing it.
    static const QRegularExpression off(QStringLiteral("^(Hidden\\s*=\\s*true|X-GNOME-Autostart-enabled\\s*=\\s*false)\\s*$"),
                                        QRegularExpression::MultilineOption);
    return off.match(text).hasMatch() ? Status::notRegistered : Status::enabled;
}

QString LoginItem::registerApp() {
    if (!QDir().mkpath(folder())) return "Cannot make the folder " + folder();
    const QString entry = QStringLiteral("[Desktop Entry]\nType=Application\nName=") + productName +
                          "\nExec=" + execArgument(AppBundle::path()) + "\nX-GNOME-Autostart-enabled=true\n";
    QSaveFile file(entryPath());
    if (!file.open(QIODevice::WriteOnly)) return file.errorString();
    file.write(entry.toUtf8());
    if (!file.commit()) return file.errorString();
    return {};
}

QString LoginItem::unregisterApp() {
    QFile file(entryPath());
    if (!file.exists()) return {};
    if (!file.remove()) return file.errorString();
    return {};
}

// Autostart entries need no approval.
void LoginItem::openSettings() {}
