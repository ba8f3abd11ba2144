#pragma once

#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <coroutine>
#include <map>
#include <optional>

#include <qcoro/qcorotask.h>

class QWebEngineView;
class WebMessages;

// The object a page reaches as window.vn through the web channel. It only hands
// on to its target, held weakly: a page can delete the channel's objects, and
// then only its messages stop.
class WeakMessages : public QObject {
    Q_OBJECT

public:
    explicit WeakMessages(WebMessages* target) : target(target) {}

public Q_SLOTS:
    // A message of the page.
    void post(const QJsonValue& body);
    // The value of a script the program ran in the page (see WebMessages::evaluate).
    void answer(const QString& ticket, bool ok, const QJsonValue& value);

private:
    QPointer<WebMessages> target;
};

// The program's side of a web view's page: the page posts its messages with
// vn.post(body), and scripts the program runs there answer through vn.answer.
// The view stays on the page the program loads into it: every other navigation
// of its main frame is refused, so the channel never serves another page. Only
// a web link the user follows leaves, for the system's browser.
class WebMessages : public QObject {
    Q_OBJECT

public:
    // Serves the page of this view: the channel under the name
    // "vn", a promise window.vnReady of the channel's object in every document,
    // and the program's own trust for the page's TLS connections.
    explicit WebMessages(QWebEngineView* view);
    ~WebMessages() override;

    // Evaluates a script expression in the page, awaits the promise it gives and
    // answers its value; nothing when the expression fails, the page cannot run
    // it or the page is replaced first.
    QCoro::Task<std::optional<QJsonValue>> evaluate(QString expression);

    // A script's answer while it is awaited.
    struct Wait;

Q_SIGNALS:
    void posted(const QJsonValue& body);
    // The user followed a web link on the page: it is for the system's browser.
    void leaving(const QUrl& url);
    // The page could not reach that address: its certificate is not one the
    // program trusts.
    void untrusted(const QUrl& url);

private:
    friend class WeakMessages;
    void settle(const QString& ticket, std::optional<QJsonValue> value);
    void failAll();

    QWebEngineView* view;
    // Tickets the page cannot guess: only the script asked can answer.
    std::map<QString, Wait*> waiting;
};
