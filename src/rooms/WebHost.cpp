#include "rooms/WebHost.h"

#include "app/Modal.h"
#include "platform/ChildProcess.h"
#include "platform/Paths.h"
#include "rooms/WebView.h"
#include "service/Tls.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QProcess>
#include <QSslCertificate>
#include <QTimer>
#include <QUuid>

#include <utility>

namespace {

// Helpers in a row that may end before one of them shows a page; then the
// views say they cannot show theirs, until a view is opened or shown again or
// makes a call.
constexpr int helperTries = 3;
const QString socketPrefix = QStringLiteral("orvane-web-");

QString chosenPath;
QHash<int, QPointer<WebView>> views;
int lastNumber = 0;
int endedInARow = 0;  // helpers that ended by themselves since one last showed a page
bool gaveUp = false;  // and then no new one was started
bool held = false;    // a panel of the program's is up

// The helper while it runs. It connects back to a server of this program's
// in the user's own runtime folder, whose name it is given.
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

void dispatch(const QByteArray& line) {
    const QJsonObject event = QJsonDocument::fromJson(line).object();
    if (event.value("loaded").toBool()) endedInARow = 0;
    if (WebView* view = views.value(event.value("from").toInt())) view->take(event);
}

// A new helper, and every view shown in it again.
void start() {
    gaveUp = false;
    running = new Helper;
    for (const QPointer<WebView>& view : std::as_const(views)) {
        if (view) view->remake();
    }
}

// A helper ended by itself: killed, crashed, out of memory or never started.
// Whatever its views awaited is answered with nothing at once; a turn later a
// new one shows them again.
void lost() {
    for (const QPointer<WebView>& view : std::as_const(views)) {
        if (view) view->lostHelper();
    }
    QTimer::singleShot(0, QCoreApplication::instance(), [] {
        if (running || views.isEmpty()) return;
        if (++endedInARow > helperTries) {
            gaveUp = true;
            for (const QPointer<WebView>& view : std::as_const(views)) {
                if (view) view->cannotShow();
            }
            return;
        }
        start();
    });
}

Helper::Helper() {
    server.setSocketOptions(QLocalServer::UserAccessOption);
    server.listen(Paths::join(Paths::runtime(), socketPrefix + QUuid::createUuid().toString(QUuid::WithoutBraces)));
    connect(&server, &QLocalServer::newConnection, this, &Helper::connected);
    // Its server and its socket go with it. A turn later, so that a helper
    // that fails to start as it is made is already the one running.
    const auto gone = [this] {
        deleteLater();
        if (running != this) return;  // let go by the program
        running = nullptr;
        lost();
    };
    connect(&process, &QProcess::finished, this, gone, Qt::QueuedConnection);
    connect(
        &process, &QProcess::errorOccurred, this,
        [gone](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart) gone();
        },
        Qt::QueuedConnection);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    ChildProcess::confine(process);
    process.start(WebHost::path(), {QStringLiteral("--web-helper"), server.fullServerName()});
    // Its pages trust exactly what the program's own calls trust.
    QJsonArray certificates;
    for (const QSslCertificate& certificate : Tls::trusted())
        certificates.append(QString::fromLatin1(certificate.toPem()));
    send({{"do", "trust"}, {"certificates", certificates}});
    if (held) send({{"do", "hold"}, {"on", true}});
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

// Once: the program's panels hold the pages, and a program that ends lets its
// helper go and removes the helper's socket.
void watchTheProgram() {
    static bool watching = false;
    if (std::exchange(watching, true)) return;
    Modal::watch([](bool up) {
        held = up;
        if (running) running->send({{"do", "hold"}, {"on", up}});
    });
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] {
        if (running) std::exchange(running, nullptr)->end();
    });
}

}  // namespace

int WebHost::open(WebView* view) {
    watchTheProgram();
    // Also after helpers that could not start: this view tries again, and
    // shows the others again with it.
    if (!running) {
        endedInARow = 0;
        start();
    }
    views.insert(++lastNumber, view);
    return lastNumber;
}

bool WebHost::send(int view, QJsonObject command) {
    if (!running) return false;
    command.insert("to", view);
    running->send(command);
    return true;
}

void WebHost::tryAgain() {
    if (!gaveUp || running || views.isEmpty()) return;
    endedInARow = 0;
    start();
}

void WebHost::close(int view) {
    send(view, {{"do", "close"}});
    views.remove(view);
    // A turn later: a view made in place of this one keeps the helper.
    QTimer::singleShot(0, QCoreApplication::instance(), [] {
        if (views.isEmpty() && running) std::exchange(running, nullptr)->end();
    });
}

void WebHost::clearLeftovers() {
    const QString folder = Paths::runtime();
    if (folder.isEmpty()) return;
    // Sockets alone: whatever else stands there is not the program's.
    for (const QFileInfo& socket : QDir(folder).entryInfoList({socketPrefix + "*"}, QDir::System))
        QFile::remove(socket.filePath());
}

qint64 WebHost::pid() { return running ? running->process.processId() : 0; }

QString WebHost::path() {
    if (!chosenPath.isEmpty()) return chosenPath;
    return QCoreApplication::applicationFilePath();
}

void WebHost::setPathForTesting(const QString& path) { chosenPath = path; }
