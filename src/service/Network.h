#pragma once

#include "service/Demo.h"
#include "service/ScriptError.h"

#include <QByteArray>
#include <QJsonObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class QNetworkAccessManager;
class QNetworkRequest;

// A status (0 when no HTTP answer came) and the answer's JSON object (empty when
// the body is not one).
struct ServiceAnswer {
    int status = 0;
    QJsonObject object;
};

// A demo room lent by the service, or the message that says why not.
struct DemoStart {
    std::optional<DemoSession> session;
    QString message;
};

// How the message of a slide call the service could not take for now ends.
// It promises that the call goes again: a caller that will not send it again
// shows the message without it.
inline const QString keepTrying = QStringLiteral(" — it will keep trying");

// The line for a call the service answered but could not take for now.
inline QString couldNotTakeForNow(const QString& server) {
    return server + " couldn't take the slides just now" + keepTrying;
}

// How the client reads the service's answers; nothing here keeps state.
namespace ServiceAnswers {
// The body's JSON object; empty when the body is not one.
QJsonObject object(const QByteArray& body);
// The session cookie among the "Set-Cookie" values.
std::optional<QString> cookie(const QByteArray& setCookie);
// The seconds from `now` that a "Retry-After" value asks for, in seconds or as an
// HTTP date (never below 0); none when it is neither.
std::optional<double> retryAfter(const QByteArray& value, Date now);
// The session of a demo-room answer, when the answer is accepted.
std::optional<DemoSession> demo(int status, const QJsonObject& answer);
}  // namespace ServiceAnswers

// The one client of the Veltrano service. Its operations are coroutines on the
// main thread over one network manager that never follows a redirect, keeps no
// cookies, waits at most 10 s for data and always verifies TLS. None of them
// throws: every failure becomes a status, an empty value or a message.
class Network {
public:
    // Both are limits on time without progress, not on a whole exchange: a long
    // upload or answer that keeps moving is never cut. A request has its own
    // limit, unless the session's is stricter.
    struct Limits {
        std::chrono::milliseconds silence{10'000};  // the session's: the longest wait for data
        std::chrono::milliseconds request{60'000};  // each request's own; the longest the service may work on one
    };

    Network();
    explicit Network(Limits limits);
    ~Network();
    Network(const Network&) = delete;
    Network& operator=(const Network&) = delete;

    // The next slide call fetches a new socket token.
    void forgetToken();

    // Stores the session cookie on success (nullopt); else the message to show.
    QCoro::Task<std::optional<QString>> signIn(QString email, QString password);

    // The org's administration resources, with the session cookie.
    QCoro::Task<ServiceAnswer> roomsCall(QString method, QString path, std::optional<QJsonObject> body);
    QCoro::Task<ServiceAnswer> orgCall(QString method, QString path, std::optional<QJsonObject> body);

    QCoro::Task<DemoStart> startDemo();
    QCoro::Task<ServiceAnswer> report(QJsonObject body);

    // Fetches a new socket token and keeps it; true when one came.
    QCoro::Task<bool> canSend();
    // One slide call ("slide", "deck", "figure", "end", "here", "welcome") with a
    // single token renewal after a 401. A failure says whether it passes, whether
    // any answer came, whether the call was cut after it went out whole, and how
    // long the service asked to be left alone. Every call goes on the wire. A
    // call is stopped where it stands when `until` goes away before it went out
    // whole, also while its token is fetched or renewed; once out whole, its
    // answer is awaited.
    QCoro::Task<Result<QJsonObject>> send(QString path, QJsonObject body, QPointer<QObject> until = {});

    // The longest the service may work on a request: how long a call cut after
    // it went out whole may still be under way there.
    std::chrono::milliseconds requestLimit() const { return limits.request; }

    struct Exchange;  // what came back from one request

private:
    struct Posted {
        int status = 0;
        QJsonObject object;
        QString text;
        bool requested = true;  // false: no request could be made of the address or body
        QByteArray retryAfter = {};
        bool cut = false;      // went out whole and had no answer in time
        bool stopped = false;  // its caller stopped it
    };

    QCoro::Task<std::optional<QString>> freshToken();
    QCoro::Task<Posted> post(QString path, QJsonObject body, QPointer<QObject> until);
    QCoro::Task<Exchange> exchange(QNetworkRequest request, QByteArray method, std::optional<QByteArray> body,
                                   QPointer<QObject> until = {});

    Limits limits;
    std::unique_ptr<QNetworkAccessManager> session;
    std::optional<QString> token;
};
