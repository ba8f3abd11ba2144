#pragma once

#include <QNetworkCookie>
#include <QNetworkCookieJar>

class QNetworkAccessManager;

// A cookie jar that keeps nothing and gives nothing: the only cookie ever sent
// is one a request carries in its own "Cookie" header.
class NoCookieJar : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

// The plain session for requests outside the service client (the org's public
// configuration, the update file): redirects followed, no cookies. Main thread.
QNetworkAccessManager& sharedSession();
