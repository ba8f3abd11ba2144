/*
 * Talks to the service over one network manager, which the constructor sets to manual redirects, a
 * NoCookieJar and a transfer timeout taken from the limits. Each public coroutine builds an https
 * address from the configured server, sets headers and awaits exchange, which turns one reply into
 * an Exchange record; answers are then read through ServiceAnswers. The session cookie lives in
 * Private: signIn stores it, while freshToken, orgCall and report send it, and the first three
 * store any renewed one. Slide calls through send use the socket token held in the token member,
 * fetching one when none is held and renewing once after a 401.
 */
#include "service/Network.h"

#include "platform/Clock.h"
#include "service/Constants.h"
#include "service/Private.h"
#include "service/Settings.h"
#include "service/SharedSession.h"

#include <QDate>
#include <QDateTime>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QTime>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <memory>

#include <qcoro/qcoronetworkreply.h>

// When reached is false, only failure, sentWhole, timedOut and stopped carry meaning; the header
// fields hold raw bytes and stay empty when the header is absent.
struct Network::Exchange {
    bool reached = false;    // false: the request failed, see failure
    QString failure;         // the platform's description of the failure
    bool sentWhole = false;  // every byte of the request went out
    bool timedOut = false;   // cut for want of an answer
    bool stopped = false;    // stopped by its caller
    int status = 0;          // 0 when the answer is not an HTTP answer
    QByteArray body;
    QByteArray setCookie;  // every "Set-Cookie" value, joined by the platform
    QByteArray location;
    QByteArray retryAfter;
};

namespace {

// The name and "=" together; addCookie prefixes them, and cookie() strips exactly this many bytes
// (11) from a match.
const QByteArray sessionCookie = "vn-session=";

// "https://" + the server name unchanged + an already encoded path; none when that
// is not a usable address.
std::optional<QUrl> address(const QByteArray& pathAndQuery) {
    QUrl url = QUrl::fromEncoded("https://" + Settings::server().toUtf8() + pathAndQuery, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
    return url;
}

// The org as one path segment. A "/" in it is escaped so that it cannot reach
// another resource with the session cookie.
QByteArray pathSegment(const QString& org) { return QUrl::toPercentEncoding(org, "!$&'()*+,;=:@"); }

// The org as a query value. "&", "=", "+" and "#" are escaped so that the org
// cannot end the value early.
QByteArray queryValue(const QString& org) { return QUrl::toPercentEncoding(org, "!$'()*,;:@/?"); }

// Only "-._~" and letter, mark and digit categories pass; ASCII space, "&", "=" and "+" are
// escaped, so a space goes as "%20", not "+".
bool keptInForm(char32_t code) {
    if (code == '-' || code == '.' || code == '_' || code == '~') return true;
    switch (QChar::category(code)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

// Letters, marks and digits of every script and "-._~" go as their UTF-8 bytes;
// everything else percent-encoded. Text that is not valid UTF-16 counts as empty.
QByteArray formEncoded(const QString& value) {
    QByteArray encoded;
    // Walks UTF-16 units: a high surrogate followed by a low one becomes one code point and the
    // index skips the low half; any lone surrogate empties the whole result.
    for (qsizetype i = 0; i < value.size(); ++i) {
        char32_t code = value[i].unicode();
        if (QChar::isHighSurrogate(code) && i + 1 < value.size() && value[i + 1].isLowSurrogate()) {
            code = QChar::surrogateToUcs4(value[i], value[i + 1]);
            ++i;
        } else if (QChar::isSurrogate(code)) {
            return {};
        }
        QByteArray bytes = QString::fromUcs4(&code, 1).toUtf8();
        if (keptInForm(code)) {
            encoded += bytes;
        } else {
            // Each UTF-8 byte becomes "%" and two uppercase hex digits, the uchar cast keeping
            // bytes above 0x7F positive and rightJustified padding small ones: "&" gives "%26", a
            // line feed gives "%0A".
            for (char byte : bytes) encoded += '%' + QByteArray::number(uchar(byte), 16).toUpper().rightJustified(2, '0');
        }
    }
    return encoded;
}

// The first 200 bytes for the error log; broken and cut characters become U+FFFD.
QString textOf(const QByteArray& body) { return QString::fromUtf8(body.left(200)); }

// An ISO 8601 internet date and time with a fraction of a second and a zone.
std::optional<Date> internetDate(const QString& text) {
    // The fraction is required, so a time without one does not match; group 7 is the fraction with
    // its dot, 8 the zone, 9 its sign, 10 and 11 its hours and minutes.
    static const QRegularExpression form(
        "^([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2}):([0-9]{2})(\\.[0-9]+)(Z|([+-])([0-9]{2}):([0-9]{2}))$");
    QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch()) return std::nullopt;
    auto number = [&](int group) { return match.captured(group).toInt(); };
    QDate date(number(1), number(2), number(3));
    QTime time(number(4), number(5), number(6));
    // QDate and QTime reject out-of-range fields such as month 13, hour 24 or second 60, which the
    // digit pattern alone lets through.
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    int offset = 0;
    if (match.captured(8) != "Z") {
        if (number(10) > 23 || number(11) > 59) return std::nullopt;
        // The offset is subtracted below, so "T10:00:00.5+02:00" gives 08:00:00.5 UTC, and
        // "-05:30" adds 19800 seconds.
        offset = (number(10) * 3600 + number(11) * 60) * (match.captured(9) == "-" ? -1 : 1);
    }
    double seconds = double(QDateTime(date, time, Qt::UTC).toSecsSinceEpoch() - offset);
    // The captured fraction ".5" becomes "0.5" and is added to the whole seconds.
    return Date::fromUnix(seconds + ("0" + match.captured(7)).toDouble());
}

// An HTTP date in any of its three forms: "Sun, 06 Nov 1994 08:49:37 GMT",
// "Sunday, 06-Nov-94 08:49:37 GMT" and "Sun Nov  6 08:49:37 1994".
std::optional<Date> httpDate(const QString& text, Date now) {
    static const QString month = QStringLiteral("(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)");
    static const QString time = QStringLiteral("([0-9]{2}):([0-9]{2}):([0-9]{2})");
    static const QRegularExpression fixed("^[A-Z][a-z]{2}, ([0-9]{2}) " + month + " ([0-9]{4}) " + time + " GMT$");
    static const QRegularExpression rfc850("^[A-Z][a-z]{5,8}, ([0-9]{2})-" + month + "-([0-9]{2}) " + time + " GMT$");
    static const QRegularExpression asctime("^[A-Z][a-z]{2} " + month + " ([ 0-9][0-9]) " + time + " ([0-9]{4})$");
    static const QStringList months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

    // The groups of the day, month, year and hours in each form.
    struct Form {
        const QRegularExpression& pattern;
        int day, month, year, hours;
    };
    // The asctime form puts the month before the day and the year last, hence groups 2, 1, 6, with
    // hours at 3; hours, minutes and seconds are always three groups in a row.
    for (const Form& form : {Form{fixed, 1, 2, 3, 4}, Form{rfc850, 1, 2, 3, 4}, Form{asctime, 2, 1, 6, 3}}) {
        const QRegularExpressionMatch match = form.pattern.match(text);
        if (!match.hasMatch()) continue;
        // Trimming lets asctime's space-padded day " 6" read as 6.
        auto number = [&](int group) { return match.captured(group).trimmed().toInt(); };
        int year = number(form.year);
        if (&form.pattern == &rfc850) {
            // Two digits name the latest such year not more than 50 years ahead.
            const int thisYear = now.toDateTime().date().year();
            // With the current year's century base c, "94" first becomes c+94 and drops by 100
            // only when that lies more than 50 years after the current year.
            year += thisYear - thisYear % 100;
            if (year > thisYear + 50) year -= 100;
        }
        // The month group matched one of the twelve names, so indexOf + 1 lies in 1 to 12.
        const QDate date(year, int(months.indexOf(match.captured(form.month))) + 1, number(form.day));
        const QTime clock(number(form.hours), number(form.hours + 1), number(form.hours + 2));
        // A form that matched but names an impossible day, such as day 31 of a 30-day month, gives
        // none without trying the later forms.
        if (!date.isValid() || !clock.isValid()) return std::nullopt;
        return Date::fromDateTime(QDateTime(date, clock, Qt::UTC));
    }
    return std::nullopt;
}

void addUserAgent(QNetworkRequest& request) { request.setRawHeader("User-Agent", userAgent.toUtf8()); }

void addCookie(QNetworkRequest& request, const QString& cookie) {
    // The cookie value goes out as its UTF-8 bytes right after "vn-session=".
    request.setRawHeader("Cookie", sessionCookie + cookie.toUtf8());
}

void addJsonType(QNetworkRequest& request) { request.setRawHeader("Content-Type", "application/json"); }

QByteArray compact(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

// Shown both when an answer flags demoEnded and on a 401 while anything is stored under the demo
// key.
const QString demoEnded = QStringLiteral("The demo has ended — choose Try the demo… for another");

}  // namespace

Network::Network() : Network(Limits{}) {}

// The manager is the cookie jar's parent, so the jar is deleted with it.
Network::Network(Limits limits) : limits(limits), session(std::make_unique<QNetworkAccessManager>()) {
    // A 3xx answer comes back as it is, with its Location header, which signIn reads for an error.
    session->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    session->setCookieJar(new NoCookieJar(session.get()));
    session->setTransferTimeout(int(limits.silence.count()));
}

Network::~Network() = default;

void Network::forgetToken() { token.reset(); }

QCoro::Task<Network::Exchange> Network::exchange(QNetworkRequest request, QByteArray method,
                                                  std::optional<QByteArray> body, QPointer<QObject> until) {
    // The transport's own time-out, which every byte sent or received puts off,
    // is what ends a request that stalls.
    request.setTransferTimeout(int(std::min(limits.request, limits.silence).count()));
    QPointer<QNetworkReply> reply =
        body ? session->sendCustomRequest(request, method, *body) : session->sendCustomRequest(request, method);
    // Shared so the upload lambda and this coroutine see one flag; the connection's context is the
    // reply, so the lambda goes with it.
    auto sentWhole = std::make_shared<bool>(false);
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [sentWhole](qint64 sent, qint64 total) {
        // A request with no body never has a total above 0, so it never counts as sent whole.
        if (total > 0 && sent == total) *sentWhole = true;
    });
    auto stopped = std::make_shared<bool>(false);
    if (until) {
        // From the event loop: the caller that lets `until` go goes on first.
        // A request out whole is at the service, which works on it whatever
        // becomes of the wait here: its answer is still worth having.
        QObject::connect(
            until, &QObject::destroyed, reply,
            [stopped, sentWhole, reply = reply.data()] {
                // Once every byte is out, losing `until` no longer aborts the reply.
                if (*sentWhole) return;
                *stopped = true;
                reply->abort();
            },
            Qt::QueuedConnection);
    }
    // The reply pointer may become null while this waits, which the check below reports as
    // cancelled.
    co_await qCoro(reply.data()).waitForFinished();

    Exchange answer;
    answer.sentWhole = *sentWhole;
    answer.stopped = *stopped;
    if (!reply) {
        answer.failure = QStringLiteral("The request was cancelled");
        co_return answer;
    }

    QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Errors below 200 are the connection's (network and proxy); the others only
    // name an HTTP status, which is an answer like any other.
    bool connectionFailed = reply->error() != QNetworkReply::NoError && int(reply->error()) < 200;
    // A 404 answer, for instance, carries a content error above 200 together with a status, so it
    // counts as reached; an error without any status attribute is treated as a failed connection.
    if (connectionFailed || (!status.isValid() && reply->error() != QNetworkReply::NoError)) {
        // Both abort and the transfer timeout end a reply as cancelled; the stopped flag set
        // before abort is what tells them apart.
        answer.timedOut = reply->error() == QNetworkReply::OperationCanceledError && !answer.stopped;
        answer.failure = answer.timedOut  ? QStringLiteral("The request timed out")
                         : answer.stopped ? QStringLiteral("The request was stopped")
                                          : reply->errorString();
        reply->deleteLater();
        co_return answer;
    }
    answer.reached = true;
    // A reply that reached the end with no status attribute keeps status 0.
    answer.status = status.isValid() ? status.toInt() : 0;
    answer.body = reply->readAll();
    answer.setCookie = reply->rawHeader("Set-Cookie");
    answer.location = reply->rawHeader("Location");
    answer.retryAfter = reply->rawHeader("Retry-After");
    reply->deleteLater();
    co_return answer;
}

QJsonObject ServiceAnswers::object(const QByteArray& body) {
    QJsonDocument document = QJsonDocument::fromJson(body);
    return document.isObject() ? document.object() : QJsonObject();
}

std::optional<QString> ServiceAnswers::cookie(const QByteArray& setCookie) {
    // The match ends at the first ";", "," or whitespace, so "vn-session=abc; Path=/" yields "abc"
    // and later cookies are left out.
    static const QRegularExpression cookie("vn-session=[^;,\\s]+");
    if (setCookie.isEmpty()) return std::nullopt;
    QRegularExpressionMatch match = cookie.match(QString::fromUtf8(setCookie));
    if (!match.hasMatch()) return std::nullopt;
    return match.captured().mid(sessionCookie.size());
}

std::optional<double> ServiceAnswers::retryAfter(const QByteArray& value, Date now) {
    static const QRegularExpression seconds("^[0-9]+$");
    const QString text = QString::fromLatin1(value).trimmed();
    // More digits than a wait the client keeps: as good as forever.
    if (seconds.match(text).hasMatch()) return text.size() > 9 ? 1e9 : text.toDouble();
    const std::optional<Date> at = httpDate(text, now);
    if (!at) return std::nullopt;
    // A date already past gives 0 rather than a negative wait.
    return std::max(0.0, *at - now);
}

std::optional<DemoSession> ServiceAnswers::demo(int status, const QJsonObject& answer) {
    const QJsonObject room = answer.value("room").toObject();
    std::optional<Date> until;
    // until is assigned only once every earlier check has passed, and a text that internetDate
    // rejects makes the whole answer unaccepted.
    const bool accepted = status == 201 && answer.value("org").isString() && answer.value("room").isObject() &&
                          room.value("id").isString() && room.value("code").isString() &&
                          answer.value("token").isString() && answer.value("until").isString() &&
                          (until = internetDate(answer.value("until").toString()));
    if (!accepted) return std::nullopt;
    const QJsonValue name = room.value("name");
    // A room without a text name falls back to "Demo room".
    return DemoSession{answer.value("org").toString(), room.value("id").toString(),
                       name.isString() ? name.toString() : QStringLiteral("Demo room"), room.value("code").toString(),
                       answer.value("token").toString(), *until};
}

QCoro::Task<std::optional<QString>> Network::signIn(QString email, QString password) {
    QString server = Settings::server();
    auto url = address(authPath.toUtf8() + "/auth/login");
    if (!url) co_return QStringLiteral("That server name will not do");

    QNetworkRequest request(*url);
    request.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
    // Both fields go through formEncoded, so either one holding a lone surrogate is sent empty.
    QByteArray form = "email=" + formEncoded(email) + "&password=" + formEncoded(password);
    Exchange answer = co_await exchange(request, "POST", form);

    if (!answer.reached) co_return "Cannot reach " + server + ": " + answer.failure;
    if (answer.status == 0) co_return "No answer from " + server;
    // The cookie is looked for before the status, so any answer carrying a session cookie, a
    // redirect included, counts as signed in.
    if (auto cookie = ServiceAnswers::cookie(answer.setCookie)) {
        Private::setCookie(*cookie, server);
        // The next slide call then fetches a token under the new session.
        token.reset();
        co_return std::nullopt;
    }
    QUrl location = QUrl::fromEncoded(answer.location);
    if (!answer.location.isEmpty() && location.isValid()) {
        // FullyDecoded turns %xx into characters, but QUrlQuery leaves "+" as it is, hence the
        // replacement: "error=Bad+password" shows "Bad password".
        QString error = QUrlQuery(location).queryItemValue("error", QUrl::FullyDecoded);
        if (!error.isEmpty()) co_return error.replace('+', ' ');
    }
    co_return "Sign-in failed (" + QString::number(answer.status) + ")";
}

QCoro::Task<std::optional<QString>> Network::freshToken() {
    // While a demo is current, its stored token serves and no request is made.
    if (auto demo = Demo::current()) co_return demo->token;
    const QString server = Settings::server();
    QString cookie = Private::cookieFor(server);
    if (cookie.isEmpty()) co_return std::nullopt;
    // The org is escaped as a query value, so an org holding "&" cannot add a parameter.
    auto url = address(authPath.toUtf8() + "/auth/socket-token?org=" + queryValue(Settings::org()));
    if (!url) co_return std::nullopt;

    QNetworkRequest request(*url);
    addCookie(request, cookie);
    Exchange answer = co_await exchange(request, "GET", std::nullopt);
    if (!answer.reached || answer.status == 0) co_return std::nullopt;
    // A renewed cookie is stored even when the status is not 200.
    if (auto renewed = ServiceAnswers::cookie(answer.setCookie)) Private::setCookie(*renewed, server);
    QJsonValue given = ServiceAnswers::object(answer.body).value("token");
    if (answer.status != 200 || !given.isString()) co_return std::nullopt;
    co_return given.toString();
}

QCoro::Task<Network::Posted> Network::post(QString path, QJsonObject body, QPointer<QObject> until) {
    // QJsonObject::insert replaces any "room" already in the body.
    if (auto room = Settings::room()) body.insert("room", *room);
    // For org "acme" and path "slide", this gives "/svc/vn/acme/slide".
    auto url = address(vnPath.toUtf8() + "/" + Settings::org().toUtf8() + "/" + path.toUtf8());
    // requested is false, which later decides that this failure does not pass.
    if (!url) co_return Posted{0, {}, QStringLiteral("bad request"), false};

    QNetworkRequest request(*url);
    addJsonType(request);
    addUserAgent(request);
    if (token) request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
    Exchange answer = co_await exchange(request, "POST", compact(body), until);
    if (!answer.reached) {
        // Only a request that went out whole may be at work at the service.
        const bool cut = (answer.timedOut || answer.stopped) && answer.sentWhole;
        // In order: no status, no object, the failure text, requested, no Retry-After, cut and
        // stopped.
        co_return Posted{0, {}, answer.failure, true, {}, cut, answer.stopped};
    }
    // text holds at most the first 200 bytes of the body, for the error log.
    co_return Posted{answer.status, ServiceAnswers::object(answer.body), textOf(answer.body), true,
                     answer.retryAfter};
}

QCoro::Task<bool> Network::canSend() {
    // The token is replaced even when none came, so a failed fetch also drops the old one.
    token = co_await freshToken();
    co_return token.has_value();
}

QCoro::Task<Result<QJsonObject>> Network::send(QString path, QJsonObject body, QPointer<QObject> until) {
    // A caller that stopped the call while a token was fetched has it stopped
    // there: it is not made after all.
    const bool stoppable = !until.isNull();
    // Captured before any await: a call started without `until`, or with one already gone, never
    // counts as stopped meanwhile.
    const auto stoppedMeanwhile = [&] { return stoppable && until.isNull(); };
    // Awaits in a branch go into named variables: GCC 12 destroys an awaited
    // temporary of a branch not taken.
    if (!token) {
        std::optional<QString> fetched = co_await freshToken();
        token = fetched;
    }
    // Stands for a call skipped because its caller went away: no status, stopped, not cut.
    const Posted notMade{0, {}, QStringLiteral("The request was stopped"), true, {}, false, true};
    Posted answer = notMade;
    if (!stoppedMeanwhile()) {
        Posted first = co_await post(path, body, until);
        answer = first;
    }
    // Only one renewal is tried; a second 401 goes on to the error messages.
    if (answer.status == 401) {
        std::optional<QString> renewed = co_await freshToken();
        token = renewed;
        answer = notMade;
        if (!stoppedMeanwhile()) {
            Posted again = co_await post(path, body, until);
            answer = again;
        }
    }
    // Only 200 succeeds; any other status, 201 and 204 included, takes the error path.
    if (answer.status == 200) co_return answer.object;
    // No fault: its caller wanted it no more.
    if (answer.stopped) co_return ScriptError{answer.text, std::nullopt, true, true, answer.cut, true};

    QString server = Settings::server();
    QString org = Settings::org();
    if (answer.status != 0) {
        Private::noteError(server + " answered " + QString::number(answer.status) + " to " + path + ": " +
                           answer.text);
    } else {
        Private::noteError("cannot reach " + server + ": " + answer.text);
    }

    QJsonValue error = answer.object.value("error");
    QString message;
    bool passing = false;
    std::optional<double> retryAfter;
    // The checks run in order: the demoEnded flag wins over any status, and a 401 means the demo
    // ended whenever anything is stored under the demo key, decodable or not.
    if (answer.status != 0 && answer.object.value("demoEnded") == QJsonValue(true)) {
        message = demoEnded;
    } else if (answer.status == 401 && Demo::kept()) {
        message = demoEnded;
    } else if (answer.status == 401) {
        message = "Not allowed to send slides for “" + org + "” — click to sign in again";
    } else if (answer.status != 0 && error.isString() && error.toString().startsWith("Unknown org")) {
        message = "No org called “" + org + "” on " + server + " — click to check Settings";
    } else if (answer.status != 0) {
        // 503 and 429 pass and may carry a wait; 404 or 400 does not pass.
        message = couldNotTakeForNow(server);
        // Busy or failing for now; any other status is the service's answer to this call.
        passing = answer.status == 408 || answer.status == 429 || (answer.status >= 500 && answer.status <= 599);
        // How long to leave it alone, when it says so.
        if (answer.status == 429 || answer.status == 503)
            retryAfter = ServiceAnswers::retryAfter(answer.retryAfter, Clock::now());
    } else {
        message = "Can't reach " + server + " — check the internet connection";
        // Status 0 passes only when a request was made, so an unusable address does not pass while
        // an unreachable server does.
        passing = answer.requested;
    }
    co_return ScriptError{message, std::nullopt, passing, answer.status == 0, answer.cut, false, retryAfter};
}

QCoro::Task<ServiceAnswer> Network::orgCall(QString method, QString path, std::optional<QJsonObject> body) {
    QString server = Settings::server();
    QString cookie = Private::cookieFor(server);
    // Without a cookie no request is made, and callers see 403 as if the service had refused.
    if (cookie.isEmpty()) co_return ServiceAnswer{403, {}};
    // Only the org is escaped; path is appended as it stands, so it must begin with "/" and
    // already be encoded.
    auto url = address(authPath.toUtf8() + "/admin/orgs/" + pathSegment(Settings::org()) + path.toUtf8());
    if (!url) co_return ServiceAnswer{403, {}};

    QNetworkRequest request(*url);
    addCookie(request, cookie);
    addUserAgent(request);
    std::optional<QByteArray> bytes;
    if (body) {
        bytes = compact(*body);
        addJsonType(request);
    }
    Exchange answer = co_await exchange(request, method.toUtf8(), bytes);
    if (!answer.reached) {
        Private::noteError("org: cannot reach " + server + ": " + answer.failure);
        co_return ServiceAnswer{0, {}};
    }
    if (answer.status == 0) co_return ServiceAnswer{0, {}};
    // Error answers renew the cookie as well, since this runs before the status is looked at.
    if (auto renewed = ServiceAnswers::cookie(answer.setCookie)) Private::setCookie(*renewed, server);
    if (answer.status > 399) {
        Private::noteError("org: " + server + " answered " + QString::number(answer.status) + " to " + method + " " +
                           path + ": " + textOf(answer.body));
    }
    co_return ServiceAnswer{answer.status, ServiceAnswers::object(answer.body)};
}

QCoro::Task<ServiceAnswer> Network::roomsCall(QString method, QString path, std::optional<QJsonObject> body) {
    // "/x" becomes "/admin/orgs/<org>/rooms/x" under the auth path.
    co_return co_await orgCall(method, "/rooms" + path, body);
}

QCoro::Task<DemoStart> Network::startDemo() {
    QString server = Settings::server();
    auto url = address(authPath.toUtf8() + "/auth/demo-room");
    if (!url) co_return DemoStart{std::nullopt, QStringLiteral("That server name will not do")};

    QNetworkRequest request(*url);
    addJsonType(request);
    addUserAgent(request);
    // The service is sent an empty JSON object.
    Exchange answer = co_await exchange(request, "POST", QByteArray("{}"));
    if (!answer.reached) co_return DemoStart{std::nullopt, "Can't reach " + server + ": " + answer.failure};

    QJsonObject object = ServiceAnswers::object(answer.body);
    // Only a 201 with every required field gives a session.
    if (std::optional<DemoSession> session = ServiceAnswers::demo(answer.status, object))
        co_return DemoStart{session, QString()};

    // The message prefers the service's own "error" text over the generic line with its status.
    Private::noteError("demo: " + server + " answered " + QString::number(answer.status) + ": " + textOf(answer.body));
    QJsonValue error = object.value("error");
    co_return DemoStart{std::nullopt, error.isString() ? error.toString()
                                                       : server + " couldn't start a demo just now (" +
                                                             QString::number(answer.status) + ")"};
}

QCoro::Task<ServiceAnswer> Network::report(QJsonObject body) {
    QString server = Settings::server();
    auto url = address(authPath.toUtf8() + "/auth/report");
    if (!url) co_return ServiceAnswer{0, {}};

    QNetworkRequest request(*url);
    addJsonType(request);
    addUserAgent(request);
    QString cookie = Private::cookieFor(server);
    if (!cookie.isEmpty()) addCookie(request, cookie);  // someone not signed in can still report
    Exchange answer = co_await exchange(request, "POST", compact(body));
    if (!answer.reached) {
        // The failure is given as an "error" field, so callers can read it as they would read the
        // service's own error.
        co_return ServiceAnswer{0, QJsonObject{{"error", "Can't reach " + server + ": " + answer.failure}}};
    }
    co_return ServiceAnswer{answer.status, ServiceAnswers::object(answer.body)};
}
