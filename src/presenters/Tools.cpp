/*
 * Runs a confined command-line tool under one deadline shared by its start, its reads and its
 * final wait, with an optional cap on output size. Also reads a file's modification time at full
 * precision.
 */
#include "presenters/Tools.h"

#include "platform/ChildProcess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>

#include <filesystem>

namespace {

// Kills the tool and waits up to 5000 ms for it to end before the QProcess goes away. The empty
// answer marks the failure.
QByteArray stopped(QProcess& tool) {
    tool.kill();
    tool.waitForFinished(5000);
    return {};
}

// Never negative, so every wait draws on what is left of the single deadline.
int remaining(const QDeadlineTimer& deadline) { return int(qMax<qint64>(0, deadline.remainingTime())); }

}  // namespace

QByteArray runTool(const QString& path, const QStringList& arguments, qint64 maxBytes,
                   std::chrono::milliseconds limit) {
    const QDeadlineTimer deadline(limit);
    QProcess tool;
    tool.setStandardInputFile(QProcess::nullDevice());
    tool.setStandardErrorFile(QProcess::nullDevice());
    ChildProcess::confine(tool);
    tool.start(path, arguments, QIODevice::ReadOnly);
    if (!tool.waitForStarted(remaining(deadline))) return stopped(tool);

    QByteArray output;
    for (;;) {
        const bool more = tool.waitForReadyRead(remaining(deadline));
        output += tool.readAllStandardOutput();
        // The cap is checked after each read, so a runaway tool is stopped as soon as its output
        // passes the cap.
        if (maxBytes >= 0 && output.size() > maxBytes) return stopped(tool);
        if (more) continue;
        // No more output: the tool ended, closed its output, or ran out of time.
        if (tool.state() != QProcess::NotRunning && !tool.waitForFinished(remaining(deadline))) return stopped(tool);
        break;
    }
    // Picks up output that arrived after the last ready-read and before the tool ended, then
    // checks the cap again.
    output += tool.readAllStandardOutput();
    if (maxBytes >= 0 && output.size() > maxBytes) return {};
    return output;
}

Date modificationDate(const QString& path) {
    // To the nanosecond the file system keeps: a file touched within the same
    // millisecond still counts as changed, and fingerprints keep the full time.
    std::error_code failed;
    const auto modified = std::filesystem::last_write_time(std::filesystem::path(QFile::encodeName(path).toStdString()), failed);
    if (failed) return Date::distantPast();
    // Flooring keeps the fraction non-negative. A time 1.5 s before the epoch gives -2 s plus
    // 0.5e9 ns, which comes to -1.5.
    const auto sinceEpoch = std::chrono::file_clock::to_sys(modified).time_since_epoch();
    const auto seconds = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch - seconds);
    return Date::fromUnix(double(seconds.count()) + double(nanoseconds.count()) / 1e9);
}
