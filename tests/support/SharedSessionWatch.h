#pragma once

#include "service/SharedSession.h"
#include "support/TempHome.h"

#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>

// For one test, the shared session keeps a cache of the answers it gets, as the
// platform's shared session does, and every request it finishes is kept as it
// went out.
class SharedSessionWatch {
public:
    SharedSessionWatch() {
        auto* cache = new QNetworkDiskCache;
        cache->setCacheDirectory(TempHome::current().path() + "/shared-session-cache");
        sharedSession().setCache(cache);
        connection = QObject::connect(&sharedSession(), &QNetworkAccessManager::finished,
                                      [this](QNetworkReply* reply) { sent.append(reply->request()); });
    }
    ~SharedSessionWatch() {
        QObject::disconnect(connection);
        sharedSession().setCache(nullptr);
    }
    SharedSessionWatch(const SharedSessionWatch&) = delete;
    SharedSessionWatch& operator=(const SharedSessionWatch&) = delete;

    QList<QNetworkRequest> sent;

private:
    QMetaObject::Connection connection;
};
