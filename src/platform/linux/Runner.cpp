/*
 * Picks the script runner's path. A path set for tests comes first, then the stage's runner beside
 * the program when the stage is on, else /usr/bin/osascript. A mutex guards the test path.
 */
#include "platform/Runner.h"

#include "platform/stage/Stage.h"

#include <QMutex>

namespace {
QMutex lock;
QString handedIn;
}  // namespace

QString Runner::osascript() {
    {
        QMutexLocker locked(&lock);
        // The lock is released before the stage check, so Stage::enabled never runs under it.
        if (!handedIn.isEmpty()) return handedIn;
    }
    return Stage::enabled() ? Stage::runnerBesideProgram() : QStringLiteral("/usr/bin/osascript");
}

void Runner::setOsascriptForTesting(const QString& path) {
    QMutexLocker locked(&lock);
    handedIn = path;
}
