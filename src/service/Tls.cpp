#include "service/Tls.h"

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>

namespace {
QList<QSslCertificate>& handedIn() {
    static QList<QSslCertificate> certificates;
    return certificates;
}
}  // namespace

void Tls::trust(const QSslCertificate& certificate) {
    handedIn().append(certificate);
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificate(certificate);
    QSslConfiguration::setDefaultConfiguration(config);
}

QList<QSslCertificate> Tls::trusted() { return handedIn(); }

bool Tls::trusts(const QList<QSslCertificate>& chain, const QString& host) {
    if (chain.isEmpty() || host.isEmpty()) return false;
    return QSslCertificate::verify(chain, host).isEmpty();
}
