#include "presenters/Tools.h"

#include <QFileInfo>
#include <QProcess>

QByteArray runTool(const QString& path, const QStringList& arguments) {
    QProcess tool;
    tool.setStandardErrorFile(QProcess::nullDevice());
    tool.start(path, arguments, QIODevice::ReadOnly);
    if (!tool.waitForStarted(-1)) return {};
    tool.waitForFinished(-1);
    return tool.readAllStandardOutput();
}

Date modificationDate(const QString& path) {
    QFileInfo info(path);
    if (!info.exists()) return Date::distantPast();
    QDateTime modified = info.lastModified();
    return modified.isValid() ? Date::fromDateTime(modified) : Date::distantPast();
}
