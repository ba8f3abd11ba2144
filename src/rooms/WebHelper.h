#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>

#include <map>

#include <qcoro/qcorotask.h>

class QLocalSocket;
class QWindow;
class QWebEngineView;
class WebMessages;

// The web helper's side (the program started with "--web-helper", see
// WebHost): the web views the program asks for, each serving its page through
// WebMessages, driven by the program's commands and telling it what happens on
// them. Its pages trust exactly the certificates the program hands it, and
// take no input while the program holds them.
class WebHelper : public QObject {
public:
    explicit WebHelper(QLocalSocket& program);

    // Whether the program was started as its own web helper: "--web-helper"
    // and the name of the server it connects back to.
    static bool asked(int argc, char* argv[]);
    // Serves as the web helper until the program lets it go; the exit status.
    static int run(int argc, char* argv[]);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct View {
        QPointer<QWebEngineView> view;
        QPointer<WebMessages> messages;
        QPointer<QWindow> into;  // the program's window it shows in
    };

    void receive();
    void take(const QJsonObject& command);
    void make(int number, const QJsonObject& command);
    void send(int number, QJsonObject event);
    QCoro::Task<> evaluate(int number, int ticket, QString expression);

    QLocalSocket& program;
    QByteArray received;
    std::map<int, View> views;
    bool held = false;  // a panel of the program's is up: the pages take no input
};
