/*
 * Runs as a separate process, started with "--web-helper" and a local socket name, and hosts web
 * engine views for the program. Commands arrive as newline-ended JSON objects. receive splits
 * them, and take dispatches each one by its "do" field to the view numbered in "to". Replies and
 * page events go back the same way, tagged with "from". A request carrying a "ticket" is answered
 * once with that ticket and an ok flag. An application-wide event filter drops user input while
 * hold is on, and puts a view's window back inside the program's window when the engine replaces
 * it.
 */
#include "rooms/WebHelper.h"

#include "rooms/WebMessages.h"
#include "service/Tls.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QMouseEvent>
#include <QPageLayout>
#include <QPageSize>
#include <QSslCertificate>
#include <QWindow>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

namespace {

// Paper, orientation and margins as the program sends them, in points.
QPageLayout layoutOf(const QJsonObject& paper) {
    // Margins are read as left, top, right, bottom, the order of the QMarginsF constructor;
    // missing entries read as 0.
    const QJsonArray margins = paper.value("margins").toArray();
    return QPageLayout(
        QPageSize(QSizeF(paper.value("width").toDouble(), paper.value("height").toDouble()), QPageSize::Point),
        paper.value("landscape").toBool() ? QPageLayout::Landscape : QPageLayout::Portrait,
        QMarginsF(margins.at(0).toDouble(), margins.at(1).toDouble(), margins.at(2).toDouble(),
                  margins.at(3).toDouble()),
        QPageLayout::Point);
}

// What a user does to a page: a click, a key, the wheel, a touch, a drag.
bool isInput(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::InputMethod:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

// The left button pressed and released there, through the view's input.
void click(QWebEngineView& view, QPointF at) {
    // The events go to the view's focus proxy, the widget the engine takes input through; a view
    // without one gets no click.
    QWidget* input = view.focusProxy();
    if (!input) return;
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        // The press carries the left button as held, and the release carries none.
        const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
        QMouseEvent event(type, at, input->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
        QCoreApplication::sendEvent(input, &event);
    }
}

}  // namespace

// Exactly two arguments are expected: the flag, then the socket name.
bool WebHelper::asked(int argc, char* argv[]) { return argc == 3 && qstrcmp(argv[1], "--web-helper") == 0; }

int WebHelper::run(int argc, char* argv[]) {
    // Set before the QApplication is made.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);  // as the web engine asks
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);  // it ends with its connection
    QLocalSocket program;
    program.connectToServer(QString::fromLocal8Bit(argv[2]));
    // Waits up to 10 seconds, then exits with code 1.
    if (!program.waitForConnected(10'000)) return 1;
    // The helper lives on the stack for as long as app.exec runs.
    WebHelper helper(program);
    QObject::connect(&program, &QLocalSocket::disconnected, &app, &QCoreApplication::quit);
    return app.exec();
}

WebHelper::WebHelper(QLocalSocket& program) : program(program) {
    QCoreApplication::instance()->installEventFilter(this);
    connect(&program, &QLocalSocket::readyRead, this, &WebHelper::receive);
    // Read once now, since bytes may have arrived before the readyRead connection was made.
    receive();
}

void WebHelper::receive() {
    received += program.readAll();
    // A partial line stays in received until its newline comes; "a\nb" takes a and keeps b.
    for (qsizetype end = received.indexOf('\n'); end >= 0; end = received.indexOf('\n')) {
        // A line that is not a JSON object gives an empty object.
        const QJsonObject command = QJsonDocument::fromJson(received.left(end)).object();
        received.remove(0, end + 1);
        take(command);
    }
}

void WebHelper::send(int number, QJsonObject event) {
    event.insert("from", number);
    program.write(QJsonDocument(event).toJson(QJsonDocument::Compact) + '\n');
}

void WebHelper::take(const QJsonObject& command) {
    const QString what = command.value("do").toString();
    const int number = command.value("to").toInt();
    // trust, hold and make act without an existing view.
    if (what == "trust") {
        QList<QSslCertificate> certificates;
        for (const QJsonValue& pem : command.value("certificates").toArray())
            certificates += QSslCertificate::fromData(pem.toString().toLatin1());
        Tls::trustOnly(certificates);
        return;
    }
    if (what == "hold") {
        held = command.value("on").toBool();
        return;
    }
    if (what == "make") {
        make(number, command);
        return;
    }
    // Other commands need the numbered view. For an unknown number, a failure is sent only when a
    // ticket was given.
    const auto found = views.find(number);
    QWebEngineView* view = found != views.end() ? found->second.view.data() : nullptr;
    const int ticket = command.value("ticket").toInt();
    if (!view) {
        if (command.contains("ticket")) send(number, {{"ticket", ticket}, {"ok", false}});
        return;
    }
    if (what == "load") {
        view->setHtml(command.value("html").toString(), QUrl(command.value("base").toString()));
    } else if (what == "run") {
        QPointer<WebHelper> self(this);
        view->page()->runJavaScript(command.value("script").toString(), QWebEngineScript::MainWorld,
                                    [self, number, ticket](const QVariant& value) {
                                        if (self)
                                            self->send(number, {{"ticket", ticket},
                                                                {"ok", value.isValid()},
                                                                {"value", QJsonValue::fromVariant(value)}});
                                    });
    } else if (what == "evaluate") {
        evaluate(number, ticket, command.value("script").toString());
    } else if (what == "pdf") {
        QPointer<WebHelper> self(this);
        view->page()->printToPdf(
            [self, number, ticket](const QByteArray& pdf) {
                if (self)
                    self->send(number, {{"ticket", ticket}, {"ok", !pdf.isEmpty()},
                                        {"value", QString::fromLatin1(pdf.toBase64())}});
            },
            layoutOf(command.value("paper").toObject()));
    } else if (what == "size") {
        view->resize(command.value("width").toInt(), command.value("height").toInt());
    } else if (what == "show") {
        // Inside the program's window, when it names one.
        if (command.contains("into")) {
            // The window id arrives as a JSON number, read as a double.
            QWindow* into = QWindow::fromWinId(WId(command.value("into").toDouble()));
            static_cast<QObject*>(into)->setParent(view);  // goes after the view's own window
            found->second.into = into;
            // winId creates the native window, so windowHandle is not null below.
            view->winId();
            view->windowHandle()->setParent(into);
        }
        view->show();
    } else if (what == "click") {
        click(*view, QPointF(command.value("x").toDouble(), command.value("y").toDouble()));
    } else if (what == "close") {
        // The view is deleted on a later loop turn; the entry goes now, so later commands for this
        // number find no view.
        view->deleteLater();
        views.erase(found);
    }
}

// Every event of the helper's comes here first. A held page takes no input;
// the engine's surface makes the view's window anew when the first page comes,
// and the new one goes where the old one was.
bool WebHelper::eventFilter(QObject* watched, QEvent* event) {
    // Returning true swallows the event, so held pages take no input.
    if (held && isInput(event->type())) return true;
    if (event->type() == QEvent::WinIdChange) {
        // Only the view whose window changed, and that has a target window, is moved.
        for (const auto& [number, shown] : views) {
            if (shown.view != watched || !shown.into || !shown.view->windowHandle()) continue;
            shown.view->windowHandle()->setParent(shown.into);
        }
    }
    return QObject::eventFilter(watched, event);
}

void WebHelper::make(int number, const QJsonObject& command) {
    auto* view = new QWebEngineView;
    // Shown inside one of the program's windows, never one of its own.
    view->setWindowFlags(Qt::FramelessWindowHint);
    view->resize(command.value("width").toInt(), command.value("height").toInt());
    // The messages object is a child of the view, so it goes with the view.
    auto* messages = new WebMessages(view);
    connect(messages, &WebMessages::posted, this, [this, number](const QJsonValue& body) {
        send(number, {{"posted", body}});
    });
    connect(messages, &WebMessages::leaving, this, [this, number](const QUrl& url) {
        send(number, {{"leaving", url.toString()}});
    });
    connect(messages, &WebMessages::untrusted, this, [this, number](const QUrl& url) {
        send(number, {{"untrusted", url.toString()}});
    });
    connect(view, &QWebEngineView::loadFinished, this, [this, number](bool ok) { send(number, {{"loaded", ok}}); });
    // into stays null until a show command names a window.
    views[number] = {view, messages, nullptr};
}

QCoro::Task<> WebHelper::evaluate(int number, int ticket, QString expression) {
    const auto found = views.find(number);
    // A missing view or a deleted messages object leaves value empty, so the answer still goes
    // out, with ok false.
    const QPointer<WebMessages> messages = found != views.end() ? found->second.messages : nullptr;
    std::optional<QJsonValue> value;
    if (messages) value = co_await messages->evaluate(expression);
    send(number, {{"ticket", ticket}, {"ok", value.has_value()}, {"value", value.value_or(QJsonValue())}});
}
