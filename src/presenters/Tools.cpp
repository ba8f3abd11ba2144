#include "presenters/Tools.h"

#include <QFile>
#include <QProcess>

#include <chrono>
#include <filesystem>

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
    // To the nanosecond the file system keeps: a file touched within the same
    // millisecond still counts as changed, and fingerprints keep the full time.
    std::error_code failed;
    const auto modified = std::filesystem::last_write_time(std::filesystem::path(QFile::encodeName(path).toStdString()), failed);
    if (failed) return Date::distantPast();
    const auto sinceEpoch = std::chrono::file_clock::to_sys(modified).time_since_epoch();
    const auto seconds = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch - seconds);
    return Date::fromUnix(double(seconds.count()) + double(nanoseconds.count()) / 1e9);
}
