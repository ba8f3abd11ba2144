// The workspace on Linux: the stage's applications when it is switched on,
// otherwise nothing installed and nothing running.
#include "platform/Workspace.h"

#include "platform/stage/Stage.h"

bool Workspace::hasApplication(const QString& bundleID) {
    return Stage::enabled() && Stage::hasApplication(bundleID);
}

QList<Workspace::RunningApplication> Workspace::runningApplications() {
    return Stage::enabled() ? Stage::runningApplications() : QList<RunningApplication>{};
}
