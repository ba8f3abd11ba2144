#include "rooms/WebHost.h"

#include "platform/ChildProcess.h"
#include "rooms/WebView.h"
#include "service/Tls.h"

#include <QCoreApplication>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QProcess>
#include <QSslCertificate>
#include <QStandardPaths>
#include <QTimer>
#include <QUuid>

#include <utility>

namespace {

QString chosenPath;
QHash<int, QPointer<WebView>> views;
int lastNumber = 0;

void dispatch(const QByteArray& line) {
    const QJsonObject event = QJsonDocument::fromJson(line).object();
    if (WebView* view = views.value(event.value("from").toInt())) view->take(event);
}

// The helper while it runs. It connects back to a server of this program's
// that only this user may reach, and whose name it is given.
class Helper : public QObject {
public:
    Helper();
    void send(const QJsonObject& command);
    // Without its connection the helper quits; one that does not is ended.
    void end();

    QProcess process;

private:
    void connected();
    void receive();

    QLocalServer server;
    QPointer<QLocalSocket> program;
    QList<QByteArray> waiting;  // commands sent before the helper connected
    QByteArray received;
};

Helper* running = nullptr;

Helper::Helper() {
    // In the user's own runtime folder: on Linux the temporary folder is everyone's.
    server.setSocketOptions(QLocalServer::UserAccessOption);
    server.listen(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + "/orvane-web-" +
                  QUuid::createUuid().toString(QUuid::WithoutBraces));
    connect(&server, &QLocalServer::newConnection, this, &Helper::connected);
    // Ended, or never started: the next view starts another.
    const auto gone = [this] {
        if (running == this) running = nullptr;
        deleteLater();
    };
    connect(&process, &QProcess::finished, this, gone);
    connect(&process, &QProcess::errorOccurred, this, [gone](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) gone();
    });
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    ChildProcess::confine(process);
    process.start(WebHost::path(), {QStringLiteral("--web-helper"), server.fullServerName()});
    // The program's own trust for the pages' TLS connections comes first.
    QJsonArray certificates;
    for (const QSslCertificate& certificate : Tls::trusted())
        certificates.append(QString::fromLatin1(certificate.toPem()));
    send({{"do", "trust"}, {"certificates", certificates}});
}

void Helper::send(const QJsonObject& command) {
    const QByteArray line = QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n';
    if (program)
        program->write(line);
    else
        waiting.append(line);
}

void Helper::end() {
    server.close();
    if (program) program->disconnectFromServer();
    QTimer::singleShot(10'000, this, [this] { process.kill(); });
}

void Helper::connected() {
    QLocalSocket* first = server.nextPendingConnection();
    server.close();
    if (program || !first) return;
    program = first;
    connect(program, &QLocalSocket::readyRead, this, &Helper::receive);
    for (const QByteArray& line : std::exchange(waiting, {})) program->write(line);
}

void Helper::receive() {
    received += program->readAll();
    for (qsizetype end = received.indexOf('\n'); end >= 0; end = received.indexOf('\n')) {
        const QByteArray line = received.left(end);
        received.remove(0, end + 1);
        dispatch(line);
    }
}

}  // namespace

int WebHost::open(WebView* view) {
    if (!running) running = new Helper;
    views.insert(++lastNumber, view);
    return lastNumber;
}

void WebHost::send(int view, QJsonObject command) {
    if (!running) return;
    command.insert("to", view);
    running->send(command);
}

void WebHost::close(int view) {
    send(view, {{"do", "close"}});
    views.remove(view);
    // A turn later: a view made in place of this one keeps the helper.
    QTimer::singleShot(0, QCoreApplication::instance(), [] {
        if (views.isEmpty() && running) std::exchange(running, nullptr)->end();
    });
}

qint64 WebHost::pid() { return running ? running->process.processId() : 0; }

QString WebHost::path() {
    if (!chosenPath.isEmpty()) return chosenPath;
    return QCoreApplication::applicationFilePath();
}

void WebHost::setPathForTesting(const QString& path) { chosenPath = path; }
