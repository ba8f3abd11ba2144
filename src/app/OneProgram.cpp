#include "app/OneProgram.h"

#include "platform/Paths.h"
#include "service/Constants.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

#include <algorithm>

namespace {

// How long a start waits in all on another program, or on another start.
constexpr int patience = 2'000;

// Why the socket could not be made, in a sentence.
QString unmade;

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
    if (folder.isEmpty()) {  // nowhere to meet another start
        unmade = QStringLiteral("No runtime folder of the user's own could be made.");
        return Claim::unfindable;
    }
    const QString name = Paths::join(folder, QStringLiteral("orvane"));
    const QDeadlineTimer deadline(patience);

    // Two starts at once: the second looks only once the first listens. A lock
    // held past the wait is a start that answers no more than a mute program.
    QLockFile starting(name + ".lock");
    if (!starting.tryLock(remaining(deadline)) && starting.error() == QLockFile::LockFailedError)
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
    // A program no later start can find would not be the only one for long.
    if (!server->listen(name)) {
        unmade = "Its socket " + name + " could not be made: " + server->errorString() + ".";
        delete server;
        return Claim::unfindable;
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

QString OneProgram::unfindableWords() {
    QString words = productName +
                    " cannot make its socket in the runtime folder, by which a later start would find it; so as not "
                    "to run beside another, this start ends.";
    return unmade.isEmpty() ? words : words + " " + unmade;
}
