#pragma once

#include "support/Slowdown.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QSslCertificate>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

// A local HTTPS service on 127.0.0.1 that a test answers by hand and whose
// requests it reads back. Its certificate is made at test time; the client
// trusts it only when the test calls trust().
//
//   TestService service;
//   service.trust();
//   Settings-wise, the server name is service.host().
//   service.answer("POST", "/svc/vn/acme/slide", TestService::json(200, {{"pack", "p1"}}));
//   ... run the client ...
//   auto sent = service.requests();
class TestService {
public:
    struct Answer {
        int status = 200;
        QList<QPair<QByteArray, QByteArray>> headers;  // sent in this order; names may repeat
        QByteArray body;
        std::chrono::milliseconds delay{0};           // before anything is answered
        std::chrono::milliseconds trickle{0};         // the body goes out a byte at a time, this long apart
        bool held = false;                            // answered only once release() is called
    };

    struct Request {
        QString method;
        QString path;  // with its query, as sent
        QList<QPair<QByteArray, QByteArray>> headers;  // names in lower case
        QByteArray body;
        std::chrono::steady_clock::time_point receivedAt;  // when its body had come
        std::chrono::steady_clock::time_point answeredAt;  // when its answer began to go; none before
        int answeredWith = 0;                              // the status of that answer; 0 before
        quint64 serial = 0;                                // one more for each request received

        QByteArray header(const QByteArray& name) const;  // first of that name; empty when none
        bool hasHeader(const QByteArray& name) const;
        QJsonObject json() const;  // the body as a JSON object, empty when it is not one
    };

    // A stranger has a certificate of its own that no test ever trusts; a
    // certified service has one issued by an authority made for the tests.
    enum class Identity { Usual, Stranger, Certified };

    explicit TestService(Identity identity = Identity::Usual);
    ~TestService();
    TestService(const TestService&) = delete;
    TestService& operator=(const TestService&) = delete;

    // "127.0.0.1:<port>", the server name to configure.
    QString host() const;
    int port() const;
    QSslCertificate certificate() const;
    // Hands the certificate to the program's TLS trust.
    void trust() const;
    // A folder of authorities as OpenSSL reads one ($SSL_CERT_DIR), holding the
    // authority of the certified services only as the hashed link to it.
    static QString authorities();

    // The answer to every request with this method and path (the path without
    // its query). Unanswered routes get 404 with an empty body.
    void answer(const QString& method, const QString& path, const Answer& answer);
    // Answers given in turn; the last one repeats once the others are used up.
    void answerInTurn(const QString& method, const QString& path, const QList<Answer>& answers);
    // The answer to each request on the route is what `decide` makes of it; it
    // runs on the service's thread and must touch nothing else.
    void answerBy(const QString& method, const QString& path, std::function<Answer(const Request&)> decide);

    static Answer json(int status, const QJsonObject& body);
    static Answer text(int status, const QByteArray& body);

    // Requests received so far, oldest first.
    QList<Request> requests() const;
    // Only those whose path (without query) equals the given one.
    QList<Request> requests(const QString& path) const;
    void clearRequests();
    // Held requests (Answer::held) go on to their answers.
    void release();
    // Requests received and held, not yet released.
    qsizetype holding() const;
    // Runs the Qt event loop until that many requests have come, or the time is up.
    bool waitForRequests(qsizetype count, std::chrono::milliseconds timeout = std::chrono::seconds(10) * slowdown) const;

    // Stops listening: connections are refused, as by a service that is down,
    // until restart() listens again on the same port. Answers set and requests
    // received stay.
    void stop();
    void restart();

    // A port on 127.0.0.1 where nothing listens.
    static int closedPort();

private:
    struct State;
    std::unique_ptr<State> state;
};
