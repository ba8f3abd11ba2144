#include "presenters/Tools.h"

#include <QFileInfo>
#include <QProcess>

QByteArray runTool(const QString& path, const QStringList& arguments, qint64 maxBytes) {
    QProcess tool;
    tool.setStandardErrorFile(QProcess::nullDevice());
    tool.start(path, arguments, QIODevice::ReadOnly);
    if (!tool.waitForStarted(-1)) return {};
    if (maxBytes < 0) {
        tool.waitForFinished(-1);
        return tool.readAllStandardOutput();
    }
    QByteArray output;
    while (tool.waitForReadyRead(-1)) {
        output += tool.readAllStandardOutput();
        if (output.size() > maxBytes) {
            tool.kill();
            tool.waitForFinished(-1);
            return {};
        }
    }
    tool.waitForFinished(-1);
    output += tool.readAllStandardOutput();
    if (output.size() > maxBytes) return {};
    return output;
}

Date modificationDate(const QString& path) {
    QFileInfo info(path);
    if (!info.exists()) return Date::distantPast();
    QDateTime modified = info.lastModified();
    return modified.isValid() ? Date::fromDateTime(modified) : Date::distantPast();
}
