#include "presenters/OSA.h"

#include "platform/ChildProcess.h"
#include "platform/Runner.h"

#include <QProcess>
#include <QRegularExpression>

Result<QString> OSA::runNow(const QString& script, const QStringList& args, double timeout) {
    QProcess runner;
    ChildProcess::leaveTerminal(runner);
    runner.start(Runner::osascript(), QStringList{"-"} + args);
    if (!runner.waitForStarted(-1)) return ScriptError{"osascript would not start: " + runner.errorString(), std::nullopt};

    runner.write(script.toUtf8());
    runner.closeWriteChannel();

    // The watchdog: the runner is ended at the time limit.
    if (!runner.waitForFinished(qMax(0, int(timeout * 1000))) && runner.state() != QProcess::NotRunning) {
        runner.terminate();
        if (!runner.waitForFinished(2000)) {  // one that ignores the request is killed
            runner.kill();
            runner.waitForFinished(-1);
        }
    }

    if (runner.exitStatus() == QProcess::CrashExit)
        return ScriptError{"took over " + QString::number(qint64(timeout)) + " s", -1712};

    if (runner.exitCode() != 0) {
        QString error = QString::fromUtf8(runner.readAllStandardError()).trimmed();
        if (error.isEmpty()) return ScriptError{"osascript failed (" + QString::number(runner.exitCode()) + ")", std::nullopt};
        static const QRegularExpression numberAtEnd(QStringLiteral("\\(-?[0-9]+\\)\\s*$"));
        std::optional<int> number;
        QRegularExpressionMatch found = numberAtEnd.match(error);
        if (found.hasMatch()) {
            QString digits;
            for (QChar c : found.captured(0))
                if (c == '-' || c.isDigit()) digits += c;
            bool ok = false;
            int value = digits.toInt(&ok);
            if (ok) number = value;
        }
        return ScriptError{error, number};
    }

    QString output = QString::fromUtf8(runner.readAllStandardOutput());
    if (output.endsWith('\n')) output.chop(1);
    return output;
}
