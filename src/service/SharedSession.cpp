/*
 * Builds one process-wide network manager on first use, with a cookie jar that stores and returns
 * nothing.
 */
#include "service/SharedSession.h"

#include <QNetworkAccessManager>

QNetworkAccessManager& sharedSession() {
    static QNetworkAccessManager* manager = [] {
        auto* made = new QNetworkAccessManager();
        made->setCookieJar(new NoCookieJar(made));
        return made;
    }();
    return *manager;
}
