/*
 * Runs AppleScript through the command-line runner and turns each run into an outcome. run()
 * starts the runner confined, writes the script to its standard input and then polls it on the
 * steady clock until it exits or its time runs out, at which point it is terminated and, if still
 * alive two seconds later, killed. runNow() builds on run(). A failure to start, a time-out or a
 * non-zero exit becomes a ScriptError carrying the number that closes the error text, and a
 * success becomes the output without its final line feed.
 */
#include "presenters/OSA.h"

#include "platform/ChildProcess.h"
#include "platform/Clock.h"
#include "platform/Runner.h"

#include <QProcess>
#include <QRegularExpression>

#include <algorithm>

OSA::Ended OSA::run(const QString& script, const QStringList& args, double timeout, bool keepOutput) {
    QProcess runner;
    ChildProcess::confine(runner);
    // Without keepOutput the output goes nowhere, so ended.output stays empty.
    if (!keepOutput) runner.setStandardOutputFile(QProcess::nullDevice());
    // "-" makes osascript read the script from standard input; the arguments after it reach the
    // script's run handler as argv.
    runner.start(Runner::osascript(), QStringList{"-"} + args);
    Ended ended;
    // Waits with no limit; on failure only wouldNotStart is set and every flag keeps its default.
    if (!runner.waitForStarted(-1)) {
        ended.wouldNotStart = runner.errorString();
        return ended;
    }

    runner.write(script.toUtf8());
    // Closing the channel sends end of file, which tells the runner the script is complete.
    runner.closeWriteChannel();

    // The watchdog counts on the steady clock: a step of the wall clock or a
    // wake from sleep neither cuts a run short nor stretches it.
    const double deadline = Clock::steady() + timeout;
    while (runner.state() != QProcess::NotRunning) {
        const double left = deadline - Clock::steady();
        if (left <= 0) {
            ended.timedOut = true;
            runner.terminate();
            if (!runner.waitForFinished(2000)) {  // one that ignores the request is killed
                runner.kill();
                runner.waitForFinished(-1);
            }
            break;
        }
        // Waits in slices of 1 to 100 ms so the deadline is checked at least ten times a second;
        // 0.35 s left gives 100 ms, 0.0004 s left gives 1 ms rather than 0.
        runner.waitForFinished(int(std::clamp(left * 1000, 1.0, 100.0)));
    }
    // A runner that dies of a signal of its own did not run out of time.
    ended.status = runner.exitCode();
    ended.exitedNonZero = !ended.timedOut && (runner.exitStatus() == QProcess::CrashExit || ended.status != 0);
    if (keepOutput) ended.output = runner.readAllStandardOutput();
    ended.error = runner.readAllStandardError();
    return ended;
}

Result<QString> OSA::runNow(const QString& script, const QStringList& args, double timeout) {
    const Ended ended = run(script, args, timeout);
    if (ended.wouldNotStart) return ScriptError{"osascript would not start: " + *ended.wouldNotStart, std::nullopt};
    // The limit is printed in whole seconds, so 2.5 shows as 2; -1712 is the number that
    // Presenter::unanswered() holds for a run that timed out.
    if (ended.timedOut) return ScriptError{"took over " + QString::number(qint64(timeout)) + " s", -1712};

    if (ended.exitedNonZero) {
        const QString error = QString::fromUtf8(ended.error).trimmed();
        if (error.isEmpty()) return ScriptError{"osascript failed (" + QString::number(ended.status) + ")", std::nullopt};
        // Only a parenthesised integer at the very end counts: "failed (-10)" gives -10, while a
        // number earlier in the text gives none.
        static const QRegularExpression numberAtEnd(QStringLiteral("\\(-?[0-9]+\\)\\s*$"));
        std::optional<int> number;
        QRegularExpressionMatch found = numberAtEnd.match(error);
        if (found.hasMatch()) {
            QString digits;
            // Keeps only the sign and digits of the match; toInt fails on overflow, leaving no
            // number.
            for (QChar c : found.captured(0))
                if (c == '-' || c.isDigit()) digits += c;
            bool ok = false;
            int value = digits.toInt(&ok);
            if (ok) number = value;
        }
        return ScriptError{error, number};
    }

    QString output = QString::fromUtf8(ended.output);
    // Drops the single line feed the runner prints after the result.
    if (output.endsWith('\n')) output.chop(1);
    return output;
}
