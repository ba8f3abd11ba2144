#include "platform/ChildProcess.h"

#include <QProcess>

#include <unistd.h>

void ChildProcess::leaveTerminal(QProcess& process) {
    // Runs in the child between fork and exec: setsid() is safe there.
    process.setChildProcessModifier([] { ::setsid(); });
}
