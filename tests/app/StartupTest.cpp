#include "platform/UserDefaults.h"
#include "service/Settings.h"
#include "support/Slowdown.h"
#include "support/TempHome.h"
#include "support/WebViews.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QWebEngineView>
#include <gtest/gtest.h>

namespace {

using WebViews::evaluate;
using WebViews::runUntil;

// The program starts and keeps running without a screen or a tray, past the
// moment it offers to move itself (from a build folder it does not).
TEST(Startup, TheProgramRunsHeadless) {
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("HOME", TempHome::current().path());
    program.setProcessEnvironment(environment);
    program.setProgram(ORVANE_PROGRAM);
    program.start();
    ASSERT_TRUE(program.waitForStarted(-1));
    // Past its start and the offer, which comes 1.5 s after it.
    EXPECT_FALSE(program.waitForFinished(2500 * slowdown)) << program.readAllStandardError().toStdString();
    program.kill();
    program.waitForFinished(-1);
}

int freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The pages of a running program, as its web engine's debugging port lists them.
QJsonArray pagesOf(QNetworkAccessManager& net, int port) {
    QNetworkReply* reply = net.get(QNetworkRequest(QUrl("http://127.0.0.1:" + QString::number(port) + "/json/list")));
    runUntil([reply] { return reply->isFinished(); }, 5000 * slowdown);
    const QJsonArray pages = QJsonDocument::fromJson(reply->readAll()).array();
    reply->deleteLater();
    return pages;
}

// Evaluates a script in another program's page through its debugging socket,
// from a page of this test.
QVariant evaluateThere(QWebEngineView& here, const QString& socket, const QString& script) {
    const QString ask = R"((() => {
  window.answer = undefined;
  const socket = new WebSocket(%1);
  socket.onopen = () => socket.send(JSON.stringify(
      {id: 1, method: 'Runtime.evaluate', params: {expression: %2, returnByValue: true}}));
  socket.onmessage = event => {
    const message = JSON.parse(event.data);
    if (message.id !== 1) return;
    window.answer = message.result && message.result.result ? message.result.result.value : null;
    socket.close();
  };
  socket.onerror = () => { window.answer = null; };
  return true;
})())";
    auto quoted = [](const QString& text) {
        return QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
    };
    evaluate(here, ask.arg(quoted(socket), quoted(script)));
    QVariant answer;
    runUntil([&] {
        answer = evaluate(here, "window.answer === undefined ? 'waiting' : window.answer");
        return answer != QVariant("waiting");
    }, 5000 * slowdown);
    return answer;
}

// A copy of the program alone in an empty folder, not set up, opens its
// settings window with the map: Leaflet and the pin are drawn from what the
// program carries in itself.
TEST(Startup, AMovedCopyDrawsTheMapAndItsPin) {
    QTemporaryDir elsewhere;
    const QString copy = elsewhere.path() + "/orvane";
    ASSERT_TRUE(QFile::copy(ORVANE_PROGRAM, copy));
    ASSERT_EQ(QDir(elsewhere.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{"orvane"});

    UserDefaults& defaults = UserDefaults::standard();
    defaults.set("org", "acme");
    defaults.set("server", "127.0.0.1:9");  // nothing answers: the cached offers stay
    defaults.set("orgNearby.acme", true);
    defaults.set("dontOfferMove", true);
    Settings::setPin(Pin{48.8566, 2.3522});

    const int port = freePort();
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QTWEBENGINE_REMOTE_DEBUGGING", "127.0.0.1:" + QString::number(port));
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(elsewhere.path());
    program.setProgram(copy);
    program.start();
    ASSERT_TRUE(program.waitForStarted(-1));
    const auto stop = qScopeGuard([&program] {
        program.kill();
        program.waitForFinished(-1);
    });

    QNetworkAccessManager net;
    QString socket;
    runUntil([&] {
        for (const QJsonValue page : pagesOf(net, port)) {
            if (page["url"].toString().startsWith("qrc:/map/")) socket = page["webSocketDebuggerUrl"].toString();
        }
        return !socket.isEmpty();
    }, 30'000 * slowdown);
    ASSERT_FALSE(socket.isEmpty()) << program.readAllStandardError().toStdString();

    QWebEngineView here;
    bool ready = false;
    QObject::connect(&here, &QWebEngineView::loadFinished, [&ready](bool ok) { ready = ok; });
    here.setHtml("<p>probe</p>", QUrl("http://localhost/"));
    here.show();
    ASSERT_TRUE(runUntil([&] { return ready; }));
    const QString drawn = "[...document.querySelectorAll('script[src], link[href]')]"
                          "    .every(e => (e.src || e.href).startsWith('qrc:/map/')) && "
                          "typeof L === 'object' && "
                          "document.querySelectorAll('.leaflet-marker-icon').length === 1 && "
                          "document.querySelector('.leaflet-marker-icon').complete && "
                          "document.querySelector('.leaflet-marker-icon').naturalWidth > 0 && "
                          "map.getBounds().contains(L.latLng(48.8566, 2.3522))";
    EXPECT_TRUE(runUntil([&] { return evaluateThere(here, socket, drawn).toBool(); }, 20'000 * slowdown))
        << program.readAllStandardError().toStdString();
}

}  // namespace
