#include "app/OneProgram.h"

#include "platform/Paths.h"
#include "service/Constants.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

#include <algorithm>
#include <memory>

namespace {

// How long a start waits in all on another program, or on another start.
constexpr int patience = 2'000;

int remaining(const QDeadlineTimer& deadline) { return int(std::max<qint64>(0, deadline.remainingTime())); }

// What stands at the program's socket: nothing, or a socket nobody listens on,
// which is a program's that died; a program that took this start; or one that
// did not answer in time.
enum class Found { nobody, answered, mute };

Found look(const QString& name, const QDeadlineTimer& deadline) {
    QLocalSocket running;
    running.connectToServer(name);
    if (!running.waitForConnected(remaining(deadline))) {
        // Only a socket nobody listens on refuses; one still connecting after
        // the wait is a program's whose queue of starts is full.
        const QLocalSocket::LocalSocketError error = running.error();
        const bool nobody =
            error == QLocalSocket::ServerNotFoundError || error == QLocalSocket::ConnectionRefusedError;
        return nobody ? Found::nobody : Found::mute;
    }
    // The program takes a later start by letting it go.
    if (running.state() == QLocalSocket::UnconnectedState || running.waitForDisconnected(remaining(deadline)))
        return Found::answered;
    return Found::mute;
}

}  // namespace

OneProgram::Claim OneProgram::claim(std::function<void()> again) {
    const QString folder = Paths::runtime();
    if (folder.isEmpty()) return Claim::ours;  // nowhere to meet another start: this one runs
    const QString name = Paths::join(folder, QStringLiteral("orvane"));
    const QDeadlineTimer deadline(patience);

    // Two starts at once: the second looks only once the first listens. A lock
    // held past the wait is a start, or a program without its socket, that
    // answers no more than a mute program.
    auto starting = std::make_shared<QLockFile>(name + ".lock");
    // Only a dead holder's lock is stale: a program that keeps it may be old.
    starting->setStaleLockTime(0);
    if (!starting->tryLock(remaining(deadline)) && starting->error() == QLockFile::LockFailedError)
        return Claim::unanswered;

    switch (look(name, deadline)) {
    case Found::answered:
        return Claim::told;
    case Found::mute:
        return Claim::unanswered;
    case Found::nobody:
        break;
    }
    QLocalServer::removeServer(name);  // left by a program that died
    // Lives as long as the application; its socket goes as the event loop ends.
    auto* server = new QLocalServer(QCoreApplication::instance());
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(name)) {
        delete server;
        // Without its socket, the program keeps the lock while it runs: later
        // starts wait on it as on a start, and end.
        if (starting->isLocked())
            QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                             QCoreApplication::instance(), [starting] { starting->unlock(); });
        return Claim::ours;
    }
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, server, &QLocalServer::close);
    QObject::connect(server, &QLocalServer::newConnection, server, [server, again = std::move(again)] {
        while (QLocalSocket* later = server->nextPendingConnection()) {
            later->disconnectFromServer();
            later->deleteLater();
            again();
        }
    });
    return Claim::ours;
}

QString OneProgram::endingWords() {
    return productName + " is running already in this session; this start leaves it as it is and ends.";
}

QString OneProgram::unansweredWords() {
    return productName +
           " is running or starting already in this session and did not answer within 2 seconds; this start leaves "
           "it as it is and ends.";
}
