/*
 * Runs one named gtest of this same executable in a forked child whose new session has a fresh
 * pseudo-terminal as controlling terminal and standard input, then polls for the child's exit
 * until a deadline and kills it when time runs out. nothingLeftBehindBy builds on runTest: it
 * hands the child test a pid-file path and a private TMPDIR through the environment. The child
 * test reads that path back with leftBehindFile, and endLeavingItBehind waits until the file is
 * nonempty before exiting abruptly. The parent then probes the written pid with signal 0 until it
 * is gone or ten seconds, scaled by slowdown, pass.
 */
#include "support/Terminal.h"

#include "support/Slowdown.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

// The inherited environment is copied from here into the child's envp, so the child keeps
// everything the caller does not override.
extern char** environ;

using namespace std::chrono_literals;

namespace {
// The parent passes the pid-file path under this name, and leftBehindFile in the child test reads
// it back.
const QByteArray leftBehindVariable = "ORVANE_TEST_PID_FILE";
}  // namespace

std::optional<int> Terminal::runTest(const QString& test, const QList<QPair<QByteArray, QByteArray>>& environment,
                                     std::chrono::milliseconds within) {
    // O_NOCTTY keeps the master from becoming this process's controlling terminal; only the child
    // takes the slave side as its terminal.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return std::nullopt;
    // ptsname answers a static buffer, so the name is copied before anything else can overwrite
    // it.
    const QByteArray slave = ::ptsname(master);

    // Everything the child needs is made before the fork: after it, only calls
    // that are safe in a copy of a threaded process.
    QByteArray self = QFile::encodeName(QCoreApplication::applicationFilePath());
    QByteArray filter = "--gtest_filter=" + test.toUtf8();
    QByteArray disabled = "--gtest_also_run_disabled_tests";
    // argv points into the three QByteArrays above, which stay alive in the child until execve
    // replaces it.
    std::vector<char*> arguments{self.data(), filter.data(), disabled.data(), nullptr};
    QList<QByteArray> variables;
    for (char** variable = environ; *variable; ++variable) {
        const QByteArray inherited(*variable);
        // An entry without '=' gives indexOf -1, and left(-1) then answers the whole entry as the
        // name.
        const QByteArray name = inherited.left(inherited.indexOf('='));
        // Given variables win over inherited ones of the same name: an inherited TMPDIR is dropped
        // here, and the loop below appends the caller's TMPDIR instead.
        if (std::none_of(environment.begin(), environment.end(), [&](const auto& given) { return given.first == name; }))
            variables.append(inherited);
    }
    for (const auto& [name, value] : environment) variables.append(name + "=" + value);
    std::vector<char*> envp;
    // envp points into the strings held by variables, so that list must not change after this
    // loop.
    for (QByteArray& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);

    const pid_t child = ::fork();
    if (child < 0) {
        ::close(master);
        return std::nullopt;
    }
    // In the child, exit status 126 means the terminal could not be opened and 127 means exec
    // failed; the caller sees both as a failed test.
    if (child == 0) {
        ::setsid();
        const int tty = ::open(slave.constData(), O_RDWR);  // a session leader's first terminal is its own
        if (tty < 0) ::_exit(126);
        ::ioctl(tty, TIOCSCTTY, 0);
        ::dup2(tty, STDIN_FILENO);
        ::close(master);
        ::execve(self.constData(), arguments.data(), envp.data());
        ::_exit(127);
    }

    // The master stays open meanwhile: closed, the terminal would hang up and a
    // child waiting at it would be let go.
    QDeadlineTimer deadline(within);
    int status = 0;
    // Polling with WNOHANG every 20 ms lets the deadline be checked between waits.
    while (::waitpid(child, &status, WNOHANG) != child) {
        // On timeout the child is killed and then reaped, so no zombie stays, and the caller gets
        // nothing, as for a failed setup.
        if (deadline.hasExpired()) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            ::close(master);
            return std::nullopt;
        }
        QThread::msleep(20);
    }
    ::close(master);
    // A child ended by a signal answers -1, which no exit status in 0..255 can equal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool Terminal::isControlling() {
    // Opening /dev/tty succeeds only when this process has a controlling terminal.
    const int tty = ::open("/dev/tty", O_RDONLY | O_NOCTTY);
    if (tty < 0) return false;
    ::close(tty);
    return true;
}

testing::AssertionResult Terminal::nothingLeftBehindBy(const QString& test) {
    // The folder, and whatever the child test leaves in it, is removed when this function returns.
    const QTemporaryDir folder;
    const QString pidFile = folder.filePath(QStringLiteral("left-behind.pid"));
    // The test ends without cleaning up after itself: its homes go in our folder.
    const std::optional<int> status = runTest(
        test, {{leftBehindVariable, QFile::encodeName(pidFile)}, {"TMPDIR", QFile::encodeName(folder.path())}},
        40s * slowdown);
    // A timeout or failed setup answers nothing, which also compares unequal to 0, so it is
    // reported as a failure here too.
    if (status != 0) return testing::AssertionFailure() << test.toStdString() << " failed; its output is above";
    QFile file(pidFile);
    // A missing file or text that is not a number reads as 0 and is reported as "started no
    // child".
    const pid_t pid = file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toInt() : 0;
    if (pid <= 0) return testing::AssertionFailure() << test.toStdString() << " started no child";
    QDeadlineTimer gone(10s * slowdown);
    while (::kill(pid, 0) == 0 && !gone.hasExpired()) QThread::msleep(20);
    if (::kill(pid, 0) == 0)
        return testing::AssertionFailure() << "the child " << pid << " outlived the program that started it";
    return testing::AssertionSuccess();
}

QString Terminal::leftBehindFile() { return qEnvironmentVariable(leftBehindVariable.constData()); }

// QFileInfo reports size 0 for a file that does not exist yet, so this waits both for the file to
// appear and for the id to be written; the stdio buffers are flushed by hand because _exit runs no
// destructors or atexit handlers.
void Terminal::endLeavingItBehind() {
    QDeadlineTimer written(10s * slowdown);
    while (QFileInfo(leftBehindFile()).size() == 0 && !written.hasExpired()) QThread::msleep(20);
    std::fflush(nullptr);
    ::_exit(0);
}
