#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>

// The applications the system knows of and the ones that run.
namespace Workspace {

// Opens a web page or a file with the program the desktop chooses.
void open(const QUrl& url);
// Starts a new instance of the program at that path; done runs later on the
// main thread with an empty text, or with the error's description.
void openApplication(const QString& path, std::function<void(QString error)> done);

struct RunningApplication {
    QString bundleID;  // empty when the application has none
    bool finishedLaunching = false;
    bool terminated = false;
};

// Whether the system finds an application for this bundle identifier.
bool hasApplication(const QString& bundleID);
QList<RunningApplication> runningApplications();

}  // namespace Workspace
