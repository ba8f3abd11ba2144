#include "app/OneProgram.h"

#include "platform/Paths.h"
#include "service/Constants.h"

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

bool OneProgram::claim(std::function<void()> again) {
    const QString folder = Paths::runtime();
    if (folder.isEmpty()) return true;  // nowhere to meet another start: this one runs
    const QString name = Paths::join(folder, QStringLiteral("orvane"));

    // Two starts at once: the second looks only once the first listens.
    QLockFile starting(name + ".lock");
    starting.tryLock(10'000);

    QLocalSocket running;
    running.connectToServer(name);
    if (running.waitForConnected(5'000)) {
        running.disconnectFromServer();
        return false;
    }
    QLocalServer::removeServer(name);  // left by a program that died
    // Lives as long as the application; its socket goes as the event loop ends.
    auto* server = new QLocalServer(QCoreApplication::instance());
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(name)) return true;
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, server, &QLocalServer::close);
    QObject::connect(server, &QLocalServer::newConnection, server, [server, again = std::move(again)] {
        while (QLocalSocket* later = server->nextPendingConnection()) {
            later->disconnectFromServer();
            later->deleteLater();
            again();
        }
    });
    return true;
}

QString OneProgram::endingWords() {
    return productName + " is running already in this session; this start leaves it as it is and ends.";
}
