// The service's answers as the client reads them: the JSON object, the session
// cookie, the demo room and the time a busy service asks for.

#include "Fuzz.h"

#include "service/Network.h"

#include <array>
#include <cmath>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz::start();
    return 0;
}

// The input: a byte choosing the status, then the body; cut at NUL, also a
// Set-Cookie header, then a Retry-After header.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static constexpr std::array<int, 8> statuses{201, 200, 0, 204, 401, 403, 404, 500};
    const int status = statuses[data[0] % statuses.size()];
    const QList<QByteArray> parts = Fuzz::pieces(Fuzz::bytes(data + 1, size - 1), 3);

    const QJsonObject answer = ServiceAnswers::object(parts[0]);
    if (const std::optional<DemoSession> demo = ServiceAnswers::demo(status, answer)) {
        Fuzz::require(status == 201, "only a 201 answer lends a demo room");
        Fuzz::require(demo->org == answer.value("org").toString() && demo->token == answer.value("token").toString(),
                      "the demo session is the answer's");
    }

    if (const std::optional<QString> cookie = ServiceAnswers::cookie(parts[1])) {
        Fuzz::require(!cookie->isEmpty(), "a session cookie is never empty");
        for (QChar c : *cookie)
            Fuzz::require(!QStringLiteral(";, \t\n\r\f\v").contains(c), "a cookie ends at ; , or a blank");
    }

    // 2001-01-01 plus a billion seconds: 2032.
    if (const std::optional<double> wait = ServiceAnswers::retryAfter(parts[2], Date{1e9})) {
        Fuzz::require(*wait >= 0 && std::isfinite(*wait), "a wait is a time to come");
    }
    return 0;
}
