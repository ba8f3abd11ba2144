#include "watcher/Watcher.h"

#include "service/Constants.h"
#include "service/SharedSession.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringView>

#include <memory>

#include <unicode/uchar.h>

#include <qcoro/qcoronetworkreply.h>

QString Watcher::versionFile = Maker::updateFile;

namespace {

// Letters before the number ("R." of "R.0.43") are not part of it. A number
// starts at any character with a numeric value: digits of every script, and
// numerals such as Ⅻ, ½ or 三.
bool isNumeric(char32_t code) { return u_getIntPropertyValue(UChar32(code), UCHAR_NUMERIC_TYPE) != U_NT_NONE; }

// A whole piece as a signed 64-bit decimal number; anything else is 0.
qint64 partValue(QStringView piece) {
    QStringView digits = piece;
    if (digits.startsWith(u'+') || digits.startsWith(u'-')) digits = digits.mid(1);
    if (digits.isEmpty()) return 0;
    for (QChar c : digits)
        if (c < u'0' || c > u'9') return 0;
    bool ok = false;
    const qint64 value = piece.toLongLong(&ok, 10);
    return ok ? value : 0;
}

// An address the menu can open as the download page.
bool isWebPage(const QUrl& url) {
    return url.isValid() && (url.scheme() == "https" || url.scheme() == "http") && !url.host().isEmpty();
}

}  // namespace

QList<qint64> Watcher::versionParts(const QString& version) {
    const QList<uint> codes = version.toUcs4();
    qsizetype start = 0;
    while (start < codes.size() && !isNumeric(codes[start])) ++start;
    if (start == codes.size()) return {};

    const QString rest = QString::fromUcs4(reinterpret_cast<const char32_t*>(codes.constData() + start),
                                           codes.size() - start);
    QList<qint64> parts;
    for (QStringView piece : QStringView(rest).split(u'.', Qt::SkipEmptyParts)) parts.append(partValue(piece));
    return parts;
}

bool Watcher::isNewer(const QString& version, const QString& other) {
    const QList<qint64> mine = versionParts(version);
    const QList<qint64> theirs = versionParts(other);
    for (qsizetype i = 0; i < std::max(mine.size(), theirs.size()); ++i) {
        const qint64 a = mine.value(i, 0);
        const qint64 b = theirs.value(i, 0);
        if (a != b) return a > b;
    }
    return false;
}

// Every failure ends the check quietly and leaves the last verdict standing.
QCoro::Task<> Watcher::checkForUpdate() {
    const QUrl address(versionFile, QUrl::StrictMode);
    if (!isWebPage(address)) co_return;

    QNetworkRequest request(address);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setTransferTimeout(15'000);
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgent);
    const QPointer<Watcher> alive(this);
    QNetworkReply* sent = co_await sharedSession().get(request);
    const std::unique_ptr<QNetworkReply> reply(sent);
    if (!alive) co_return;

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (reply->error() != QNetworkReply::NoError || !status.isValid() || status.toInt() != 200) co_return;

    const QJsonDocument document = QJsonDocument::fromJson(reply->readAll());
    if (!document.isObject()) co_return;
    const QJsonValue mac = document.object().value("mac");
    if (!mac.isObject()) co_return;
    const QJsonValue version = mac.toObject().value("version");
    if (!version.isString()) co_return;

    const QJsonValue link = mac.toObject().value("url");
    QUrl page(link.isString() ? link.toString() : QString(), QUrl::StrictMode);
    if (!isWebPage(page)) page = QUrl(Maker::downloadPage);

    if (isNewer(version.toString(), appVersion)) {
        setUpdate(Update{version.toString(), page});
    } else {
        setUpdate(std::nullopt);
    }
}
