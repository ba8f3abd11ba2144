#include "presenters/Tools.h"

#include "platform/ChildProcess.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>

namespace {

QByteArray stopped(QProcess& tool) {
    tool.kill();
    tool.waitForFinished(5000);
    return {};
}

int remaining(const QDeadlineTimer& deadline) { return int(qMax<qint64>(0, deadline.remainingTime())); }

}  // namespace

QByteArray runTool(const QString& path, const QStringList& arguments, qint64 maxBytes,
                   std::chrono::milliseconds limit) {
    const QDeadlineTimer deadline(limit);
    QProcess tool;
    tool.setStandardInputFile(QProcess::nullDevice());
    tool.setStandardErrorFile(QProcess::nullDevice());
    ChildProcess::leaveTerminal(tool);
    tool.start(path, arguments, QIODevice::ReadOnly);
    if (!tool.waitForStarted(remaining(deadline))) return tool.state() == QProcess::NotRunning ? QByteArray() : stopped(tool);

    QByteArray output;
    for (;;) {
        const bool more = tool.waitForReadyRead(remaining(deadline));
        output += tool.readAllStandardOutput();
        if (maxBytes >= 0 && output.size() > maxBytes) return stopped(tool);
        if (more) continue;
        // No more output: the tool ended, closed its output, or ran out of time.
        if (tool.state() != QProcess::NotRunning && !tool.waitForFinished(remaining(deadline))) return stopped(tool);
        break;
    }
    output += tool.readAllStandardOutput();
    if (maxBytes >= 0 && output.size() > maxBytes) return {};
    return output;
}

Date modificationDate(const QString& path) {
    QFileInfo info(path);
    if (!info.exists()) return Date::distantPast();
    QDateTime modified = info.lastModified();
    return modified.isValid() ? Date::fromDateTime(modified) : Date::distantPast();
}
