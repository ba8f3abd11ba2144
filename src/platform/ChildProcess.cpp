#include "platform/ChildProcess.h"

#include "platform/Sanitizers.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>
#include <QProcessEnvironment>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

QMutex programLock;
QString handedIn;

// Only async-signal-safe calls: this runs in the child between fork and exec.
void setLimit(int resource, rlim_t value) {
    if (value == 0) return;
    const rlimit limit{value, value};
    ::setrlimit(resource, &limit);
}

}  // namespace

void ChildProcess::confine(QProcess& process, Limits limits) {
    const pid_t parent = ::getpid();
    process.setChildProcessModifier([parent, limits] {
        ::setsid();
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The program may have ended before the signal was asked for.
        if (::getppid() != parent) ::_exit(127);
        setLimit(RLIMIT_DATA, rlim_t(limits.memory));
        setLimit(RLIMIT_CPU, rlim_t(limits.cpuSeconds));
    });
}

void ChildProcess::confineHelper(QProcess& process, Limits limits) {
    if (addressSanitized && limits.memory > 0) {
        QProcessEnvironment environment = process.processEnvironment();
        if (environment.isEmpty()) environment = QProcessEnvironment::systemEnvironment();
        const QString options = environment.value(QStringLiteral("ASAN_OPTIONS"));
        const QString limit = QString::number((limits.memory >> 20) * 2 + 1024);
        // Its report files, when it writes any, name the limit: ended there, it
        // came to the end the data limit would have brought it to, no fault.
        environment.insert(QStringLiteral("ASAN_OPTIONS"), options + (options.isEmpty() ? "" : ":") +
                                                               "hard_rss_limit_mb=" + limit +
                                                               ":log_suffix=.rss-limit-" + limit);
        process.setProcessEnvironment(environment);
        limits.memory = 0;
    }
    confine(process, limits);
}

void ChildProcess::startHelper(QProcess& process, const QString& helper, const char* role, const QStringList& arguments) {
    if (const QFileInfo file(helper); file.isFile() && file.isExecutable())
        process.start(helper, arguments);
    else
        process.start(program(), QStringList{QLatin1String(role)} + arguments);
}

QString ChildProcess::program() {
    {
        QMutexLocker locked(&programLock);
        if (!handedIn.isEmpty()) return handedIn;
    }
    return QCoreApplication::applicationFilePath();
}

void ChildProcess::setProgramForTesting(const QString& path) {
    QMutexLocker locked(&programLock);
    handedIn = path;
}
