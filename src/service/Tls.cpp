#include "service/Tls.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>

namespace {

// Where Qt's connections have OpenSSL look the system's certificates up.
const QStringList systemFolders = {
    "/etc/ssl/certs",        "/usr/lib/ssl/certs", "/usr/share/ssl",     "/usr/local/ssl",   "/var/ssl/certs",
    "/usr/local/ssl/certs", "/etc/openssl/certs", "/opt/openssl/certs", "/etc/ssl",
};

// A certificate's file in such a folder: OpenSSL finds it by the hash of its
// subject ("1a2b3c4d.0"), Qt by its ending.
bool isCertificateFile(const QString& name) {
    static const QRegularExpression hashed(QStringLiteral("^[0-9a-f]{8}\\.[0-9]+$"));
    return name.endsWith(u".pem") || name.endsWith(u".crt") || hashed.match(name).hasMatch();
}

QList<QSslCertificate> systemCertificates() {
    QStringList folders = systemFolders;
    folders += qEnvironmentVariable("SSL_CERT_DIR").split(u':', Qt::SkipEmptyParts);
    QStringList files;
    if (const QString file = qEnvironmentVariable("SSL_CERT_FILE"); !file.isEmpty()) files.append(file);
    for (const QString& folder : folders) {
        for (const QFileInfo& entry : QDir(folder).entryInfoList(QDir::Files)) {
            if (isCertificateFile(entry.fileName())) files.append(entry.canonicalFilePath());
        }
    }
    files.removeDuplicates();  // a hashed link and the file it names are one
    // The system's bundle repeats the folder's files: each certificate's text
    // is read once, as it takes most of the program's start.
    static const QByteArray begin = "-----BEGIN CERTIFICATE-----", end = "-----END CERTIFICATE-----";
    QList<QSslCertificate> certificates;
    QSet<QByteArray> read;
    QSet<QSslCertificate> seen;
    for (const QString& path : std::as_const(files)) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QByteArray text = file.readAll();
        for (qsizetype at = text.indexOf(begin); at >= 0; at = text.indexOf(begin, at + 1)) {
            const qsizetype to = text.indexOf(end, at);
            if (to < 0) break;
            const QByteArray block = text.mid(at, to + end.size() - at);
            if (read.contains(block)) continue;
            read.insert(block);
            for (const QSslCertificate& certificate : QSslCertificate::fromData(block, QSsl::Pem)) {
                if (!seen.contains(certificate)) {
                    seen.insert(certificate);
                    certificates.append(certificate);
                }
            }
        }
    }
    return certificates;
}

void setDefault(const QList<QSslCertificate>& certificates) {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    // An explicit list: no connection looks up anything beside it.
    config.setCaCertificates(certificates);
    QSslConfiguration::setDefaultConfiguration(config);
}

struct Trust {
    bool installed = false;
    QList<QSslCertificate> certificates;
};

Trust& held() {
    static Trust one;
    return one;
}

}  // namespace

void Tls::install() {
    Trust& now = held();
    if (std::exchange(now.installed, true)) return;
    now.certificates = systemCertificates() + now.certificates;  // any handed in already stay
    setDefault(now.certificates);
}

QList<QSslCertificate> Tls::trusted() {
    install();
    return held().certificates;
}

void Tls::trust(const QSslCertificate& certificate) {
    held().certificates.append(certificate);
    setDefault(held().certificates);
}

void Tls::trustOnly(const QList<QSslCertificate>& certificates) {
    Trust& now = held();
    now.installed = true;
    now.certificates = certificates;
    setDefault(certificates);
}

bool Tls::trusts(const QList<QSslCertificate>& chain, const QString& host) {
    if (chain.isEmpty() || host.isEmpty()) return false;
    return QSslCertificate::verify(chain, host).isEmpty();
}
