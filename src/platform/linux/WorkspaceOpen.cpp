#include "platform/Workspace.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QProcess>
#include <QTimer>

void Workspace::open(const QUrl& url) { QDesktopServices::openUrl(url); }

void Workspace::openApplication(const QString& path, std::function<void(QString error)> done) {
    QProcess process;
    process.setProgram(path);
    // Detached, it also leaves the terminal; it never reads ours.
    process.setStandardInputFile(QProcess::nullDevice());
    const bool started = process.startDetached();
    const QString error = started ? QString() : process.errorString();
    // The caller hears back after its own turn, as from the desktop.
    QTimer::singleShot(0, QCoreApplication::instance(), [done = std::move(done), error] { done(error); });
}
