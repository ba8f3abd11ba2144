#include "support/TestService.h"

#include "service/Tls.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QMap>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <httplib.h>

namespace {

// Runs openssl; answers what it writes.
QByteArray openssl(const QStringList& arguments) {
    QProcess openssl;
    openssl.start("openssl", arguments);
    // A nonzero exit or a run longer than 30 s (scaled by slowdown) throws, so the test ends with
    // openssl's error output instead of a missing file.
    if (!openssl.waitForFinished(30'000 * slowdown) || openssl.exitCode() != 0)
        throw std::runtime_error("openssl could not make the test certificates: " +
                                 openssl.readAllStandardError().toStdString());
    return openssl.readAllStandardOutput();
}

// Options that make an unencrypted P-256 key as part of the req command.
const QStringList newKey = {"-nodes", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1"};

// A key and a certificate for 127.0.0.1 a test process makes once: signed by
// itself, or issued by the authority beside it. An EC key is quick to make.
struct Certificate {
    // dir must stay declared before the paths: members are initialized in declaration order, and
    // the paths are built from dir.path().
    QTemporaryDir dir;
    QString certPath, keyPath;

    explicit Certificate(bool issued = false)
        : certPath(dir.path() + "/cert.pem"), keyPath(dir.path() + "/key.pem") {
        const QStringList subject = {"-subj", "/CN=127.0.0.1"};
        if (!issued) {
            openssl(QStringList{"req", "-x509"} + newKey +
                    QStringList{"-keyout", keyPath, "-out", certPath, "-days", "2", "-addext",
                                "subjectAltName=IP:127.0.0.1"} +
                    subject);
            return;
        }
        const QString authority = dir.path() + "/authority.cer", authorityKey = dir.path() + "/authority.key";
        // Issued case: first a self-signed authority that may sign certificates, then a signing
        // request for the leaf key, which the authority signs with the extensions file below
        // marking the leaf as a non-CA server certificate.
        openssl(QStringList{"req", "-x509"} + newKey +
                QStringList{"-keyout", authorityKey, "-out", authority, "-days", "2", "-subj",
                            "/CN=Orvane test authority", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                            "keyUsage=critical,keyCertSign,cRLSign"});
        const QString request = dir.path() + "/request.csr", extensions = dir.path() + "/extensions.cnf";
        openssl(QStringList{"req", "-new"} + newKey + QStringList{"-keyout", keyPath, "-out", request} + subject);
        QFile written(extensions);
        written.open(QIODevice::WriteOnly);
        written.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                      "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n");
        written.close();
        openssl({"x509", "-req", "-in", request, "-CA", authority, "-CAkey", authorityKey, "-CAcreateserial",
                 "-out", certPath, "-days", "2", "-extfile", extensions});
        // OpenSSL's folder of authorities as c_rehash leaves it, with this one
        // in it only as the link its subject's hash names.
        const QString hash = QString::fromLatin1(openssl({"x509", "-hash", "-noout", "-in", authority}).trimmed());
        QDir(dir.path()).mkdir("authorities");
        // The ".0" suffix marks the first certificate with that subject hash, which is the name
        // OpenSSL looks up in a hashed folder.
        QFile::link(authority, dir.path() + "/authorities/" + hash + ".0");
    }
};

// testCertificate and strangerCertificate are separate statics, so a stranger's certificate is
// always a different one from the usual.
const Certificate& testCertificate() {
    static Certificate made;
    return made;
}

// Made for the strangers alone: nothing ever trusts it.
const Certificate& strangerCertificate() {
    static Certificate made;
    return made;
}

const Certificate& issuedCertificate() {
    static Certificate made(true);
    return made;
}

// Usual, like any value not listed, gets the shared test certificate.
const Certificate& ofIdentity(TestService::Identity identity) {
    switch (identity) {
    case TestService::Identity::Stranger:
        return strangerCertificate();
    case TestService::Identity::Certified:
        return issuedCertificate();
    default:
        return testCertificate();
    }
}

// For example, "POST /svc/vn/acme/slide". The handler looks routes up with the query removed, so a
// route registered with a query in its path never matches.
QString routeKey(const QString& method, const QString& path) { return method + " " + path; }

}  // namespace

struct TestService::State {
    const Certificate& certificate;
    std::unique_ptr<httplib::SSLServer> server;
    std::thread thread;
    int port = 0;

    // Guards every field below it; mutable so that const readers can lock it.
    mutable std::mutex lock;
    std::condition_variable stopping;
    bool stopped = false;
    QMap<QString, QList<Answer>> answers;
    QMap<QString, std::function<Answer(const Request&)>> deciders;
    QList<Request> received;
    quint64 serial = 0;
    // Held handlers remember this counter and go on once it changes, so one release frees every
    // request held at that moment.
    quint64 releases = 0;
    qsizetype held = 0;

    explicit State(const Certificate& certificate) : certificate(certificate) {}

    // Listens on the port, or on any free one when it is 0.
    void listen();
    void stop();
};

QByteArray TestService::Request::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers)
        if (key == name.toLower()) return value;
    return {};
}

bool TestService::Request::hasHeader(const QByteArray& name) const {
    for (const auto& header : headers)
        if (header.first == name.toLower()) return true;
    return false;
}

QJsonObject TestService::Request::json() const { return QJsonDocument::fromJson(body).object(); }

void TestService::State::listen() {
    // Handlers reach State through this raw pointer; stop joins the server thread before the
    // server is reset, so no handler outlives it.
    State* s = this;
    server = std::make_unique<httplib::SSLServer>(QFile::encodeName(certificate.certPath).constData(),
                                                  QFile::encodeName(certificate.keyPath).constData());
    // Every method and path goes to one handler, which runs after the body is read.
    auto handle = [s](const httplib::Request& req, httplib::Response& res) {
        Request request;
        request.method = QString::fromStdString(req.method);
        request.path = QString::fromStdString(req.target);
        for (const auto& [name, value] : req.headers)
            request.headers.append({QByteArray::fromStdString(name).toLower(), QByteArray::fromStdString(value)});
        request.body = QByteArray::fromStdString(req.body);
        request.receivedAt = std::chrono::steady_clock::now();

        // Used when the route has neither decider nor answers: 404 with no headers and no body.
        Answer answer{404, {}, {}, {}};
        {
            std::unique_lock locked(s->lock);
            // Serials are assigned under the lock, so they follow the order in which requests
            // reach this point.
            request.serial = ++s->serial;
            s->received.append(request);
            // section('?', 0, 0) drops the query: "/a?x=1" becomes "/a".
            const QString route = routeKey(request.method, request.path.section('?', 0, 0));
            auto found = s->answers.find(route);
            // A decider takes precedence over queued answers on the same route.
            if (auto decider = s->deciders.find(route); decider != s->deciders.end()) {
                answer = (*decider)(request);
            } else if (found != s->answers.end() && !found->isEmpty()) {
                // Answers [A, B, C] are given as A, B, C, C, …: the last answer is never taken
                // from the list.
                answer = found->size() > 1 ? found->takeFirst() : found->first();
            }
            // The wait releases the lock while blocked. A release() made before the counter is
            // read here does not free this request.
            if (answer.held) {
                const quint64 release = s->releases;
                ++s->held;
                s->stopping.wait(locked, [s, release] { return s->stopped || s->releases != release; });
                --s->held;
            }
            // Waits on the same condition variable, so stop cuts the delay short; any hold comes
            // first.
            if (answer.delay.count() > 0) {
                s->stopping.wait_for(locked, answer.delay, [s] { return s->stopped; });
            }
            // The stored copy is found by serial; after clearRequests it is gone, and nothing is
            // updated.
            for (Request& kept : s->received) {
                if (kept.serial != request.serial) continue;
                kept.answeredAt = std::chrono::steady_clock::now();
                kept.answeredWith = answer.status;
            }
        }
        res.status = answer.status;
        for (const auto& [name, value] : answer.headers) res.headers.emplace(name.toStdString(), value.toStdString());
        // A body without a Content-Type header of its own is sent as JSON; a header of that name
        // overrides it.
        std::string contentType = answer.body.isEmpty() ? "" : "application/json";
        for (const auto& [name, value] : answer.headers)
            if (name.toLower() == "content-type") contentType = value.toStdString();
        if (answer.body.isEmpty()) return;
        if (answer.trickle.count() == 0) {
            res.set_content(answer.body.toStdString(), contentType.c_str());
            return;
        }
        // httplib calls the provider with rising offsets; each call sends one byte, waiting
        // `pause` before every byte but the first. Returning false when stop comes ends the
        // response early.
        res.set_content_provider(
            size_t(answer.body.size()), contentType,
            [s, body = answer.body, pause = answer.trickle](size_t offset, size_t, httplib::DataSink& sink) {
                std::unique_lock locked(s->lock);
                if (offset > 0 && s->stopping.wait_for(locked, pause, [s] { return s->stopped; })) return false;
                return sink.write(body.constData() + offset, 1);
            });
    };
    const std::string anyPath = ".*";
    server->Get(anyPath, handle);
    server->Post(anyPath, handle);
    server->Put(anyPath, handle);
    server->Patch(anyPath, handle);
    server->Delete(anyPath, handle);
    server->Options(anyPath, handle);
    // One request per connection, so that stopping never waits for an idle keep-alive.
    server->set_keep_alive_max_count(1);
    // The first listen takes any free port and keeps it in port; restart binds that same port
    // again, so host() stays valid.
    if (port == 0) {
        port = server->bind_to_any_port("127.0.0.1");
        if (port <= 0) throw std::runtime_error("the test service could not bind a port");
    } else if (!server->bind_to_port("127.0.0.1", port)) {
        throw std::runtime_error("the test service could not bind its port again");
    }
    {
        // Cleared so that, after a stop, the holds, delays and trickles of later requests wait
        // again.
        std::lock_guard locked(lock);
        stopped = false;
    }
    httplib::SSLServer* listening = server.get();
    // Busy-waits in 1 ms steps until the server runs, so a request sent right after construction
    // or restart finds it listening.
    thread = std::thread([listening] { listening->listen_after_bind(); });
    while (!server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// stopped is set and waiters are woken before the server stops, so handlers blocked in a hold,
// delay or trickle let the join finish; the reset server then tells the destructor there is
// nothing left to stop.
void TestService::State::stop() {
    {
        std::lock_guard locked(lock);
        stopped = true;
    }
    stopping.notify_all();
    server->stop();
    thread.join();
    server.reset();
}

TestService::TestService(Identity identity) : state(std::make_unique<State>(ofIdentity(identity))) {
    state->listen();
}

TestService::~TestService() {
    if (state->server) state->stop();
}

void TestService::stop() { state->stop(); }

void TestService::restart() { state->listen(); }

QString TestService::host() const { return QStringLiteral("127.0.0.1:%1").arg(state->port); }
int TestService::port() const { return state->port; }

QSslCertificate TestService::certificate() const {
    // The PEM file is read again on every call.
    QFile file(state->certificate.certPath);
    file.open(QIODevice::ReadOnly);
    return QSslCertificate(&file, QSsl::Pem);
}

void TestService::trust() const { Tls::trust(certificate()); }

// Calling this makes the issued certificate even when no certified service exists.
QString TestService::authorities() { return issuedCertificate().dir.path() + "/authorities"; }

void TestService::answer(const QString& method, const QString& path, const Answer& answer) {
    answerInTurn(method, path, {answer});
}

void TestService::answerInTurn(const QString& method, const QString& path, const QList<Answer>& answers) {
    std::lock_guard locked(state->lock);
    // Dropping the decider lets the new answers take effect; answerBy leaves the queued answers in
    // place, but its decider wins.
    state->deciders.remove(routeKey(method, path));
    state->answers[routeKey(method, path)] = answers;
}

void TestService::answerBy(const QString& method, const QString& path, std::function<Answer(const Request&)> decide) {
    std::lock_guard locked(state->lock);
    state->deciders[routeKey(method, path)] = std::move(decide);
}

TestService::Answer TestService::json(int status, const QJsonObject& body) {
    return Answer{status, {{"Content-Type", "application/json"}}, QJsonDocument(body).toJson(QJsonDocument::Compact), {}};
}

TestService::Answer TestService::text(int status, const QByteArray& body) {
    return Answer{status, {{"Content-Type", "text/plain"}}, body, {}};
}

QList<TestService::Request> TestService::requests() const {
    std::lock_guard locked(state->lock);
    // Answers a copy, so callers read it without holding the lock.
    return state->received;
}

QList<TestService::Request> TestService::requests(const QString& path) const {
    QList<Request> matching;
    for (const Request& request : requests())
        if (request.path.section('?', 0, 0) == path) matching.append(request);
    return matching;
}

void TestService::clearRequests() {
    std::lock_guard locked(state->lock);
    state->received.clear();
}

void TestService::release() {
    {
        std::lock_guard locked(state->lock);
        ++state->releases;
    }
    state->stopping.notify_all();
}

qsizetype TestService::holding() const {
    std::lock_guard locked(state->lock);
    return state->held;
}

bool TestService::waitForRequests(qsizetype count, std::chrono::milliseconds timeout) const {
    QDeadlineTimer deadline(timeout);
    while (requests().size() < count) {
        if (deadline.hasExpired()) return false;
        // Events are processed so that a client using Qt networking on this thread keeps sending
        // while this waits.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// Binds port 0 to get a free local port, then closes it, so nothing of this process listens there.
int TestService::closedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    int port = probe.serverPort();
    probe.close();
    return port;
}
