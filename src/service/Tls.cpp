#include "service/Tls.h"

#include <QSslCertificate>
#include <QSslConfiguration>

void Tls::trust(const QSslCertificate& certificate) {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificate(certificate);
    QSslConfiguration::setDefaultConfiguration(config);
}
