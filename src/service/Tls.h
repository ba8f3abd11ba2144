#pragma once

#include <QList>

class QSslCertificate;
class QString;

// The certificates the program trusts, one list for its own calls and for
// its web pages. Verification is never turned off.
namespace Tls {
// Makes the program's trust the default of every TLS connection it opens:
// the system's certificates as OpenSSL looks them up in the system's folders,
// read under any of their names there (the hashed links among them), those in
// the folders $SSL_CERT_DIR names and the file $SSL_CERT_FILE names, and those
// handed in. Read once; the program does this as it starts.
void install();
// The certificates trusted, installed first when they are not yet.
QList<QSslCertificate> trusted();
// Trusts one more: a test hands in the certificate of its own local service,
// which its connections then trust (with the system's, once installed).
void trust(const QSslCertificate& certificate);
// Trusts exactly these: the web helper, given the program's.
void trustOnly(const QList<QSslCertificate>& certificates);
// Whether this chain (the server's own certificate first) verifies for that
// host against the certificates trusted. The web views, whose engine keeps a
// trust store of its own, ask this when their engine refuses a certificate.
bool trusts(const QList<QSslCertificate>& chain, const QString& host);
}  // namespace Tls
