#pragma once

#include <QString>
#include <QStringList>

class QProcess;

// What every child process of the program runs without, and within.
namespace ChildProcess {
// What a child may take; 0 leaves a resource unbounded.
struct Limits {
    // Private writable memory (heap and anonymous maps), not the libraries it maps.
    qint64 memory = 0;
    // Processor time over all its threads.
    int cpuSeconds = 0;
};

// Set before start(). The child starts a session of its own, so it has no
// controlling terminal and no tool can stop to ask there (unzip asks for the
// password of an encrypted member on the terminal). It is killed when the
// thread that started it ends, so nothing outlives the program: start and wait
// on the same thread. It runs within `limits`; past one it fails or is killed.
void confine(QProcess& process, Limits limits = {});
// As confine(), for a helper built with this program (the page renderer, the
// picture decoder). Under AddressSanitizer it is sanitized too and no data
// limit lets it start: the sanitizer's limit on resident memory holds it
// instead, with room for the sanitizer's own, and the names of the report
// files it writes end in ".rss-limit-<that limit in MB>". Set after any
// environment of its own.
void confineHelper(QProcess& process, Limits limits);

// Starts the helper at `helper` with `arguments`; where it is not there, the
// program itself in the helper's role ("--pages", "--decode"), so that no
// page or picture meant for a helper is ever worked on in the program's own
// process.
void startHelper(QProcess& process, const QString& helper, const char* role, const QStringList& arguments);
// The program that serves in a helper's role: this one, or the one a test
// handed in (an empty path puts the default back).
QString program();
void setProgramForTesting(const QString& path);
}  // namespace ChildProcess
