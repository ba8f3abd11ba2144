#pragma once

#include <QList>
#include <QString>

// The applications the system knows of and the ones that run.
namespace Workspace {

struct RunningApplication {
    QString bundleID;  // empty when the application has none
    bool finishedLaunching = false;
    bool terminated = false;
};

// Whether the system finds an application for this bundle identifier.
bool hasApplication(const QString& bundleID);
QList<RunningApplication> runningApplications();

}  // namespace Workspace
