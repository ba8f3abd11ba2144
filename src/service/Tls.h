#pragma once

#include <QList>

class QSslCertificate;
class QString;

// Certificates the program trusts beyond the system's. Verification is never
// turned off: a test hands in the certificate of its own local service.
namespace Tls {
void trust(const QSslCertificate& certificate);
// The certificates trusted here, in the order they were handed in.
QList<QSslCertificate> trusted();
// Whether this chain (the server's own certificate first) verifies for that
// host against the system's certificates and the ones trusted here. The web
// views, whose engine keeps a trust store of its own, ask this when their
// engine refuses a certificate.
bool trusts(const QList<QSslCertificate>& chain, const QString& host);
}
