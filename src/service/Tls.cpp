#include "service/Tls.h"

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>

void Tls::trust(const QSslCertificate& certificate) {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificate(certificate);
    QSslConfiguration::setDefaultConfiguration(config);
}

bool Tls::trusts(const QList<QSslCertificate>& chain, const QString& host) {
    if (chain.isEmpty() || host.isEmpty()) return false;
    return QSslCertificate::verify(chain, host).isEmpty();
}
