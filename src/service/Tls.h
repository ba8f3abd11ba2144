#pragma once

class QSslCertificate;

// Certificates the program trusts beyond the system's. Verification is never
// turned off: a test hands in the certificate of its own local service.
namespace Tls {
void trust(const QSslCertificate& certificate);
}
