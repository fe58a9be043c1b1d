// Made for the stand-in only, with its key here in the open: it serves
// loopback tests and the local run command, nothing else.

#include "Certificate.h"

#include <QSslConfiguration>

namespace Standin {

QSslCertificate certificate()
{
    static const QSslCertificate certificate(QByteArrayLiteral(R"PEM(-----BEGIN CERTIFICATE-----
MIIBczCCARqgAwIBAgIBATAKBggqhkjOPQQDAjAUMRIwEAYDVQQDDAkxMjcuMC4w
LjEwIBcNMjAwMTAxMDAwMDAwWhgPMjEyMDAxMDEwMDAwMDBaMBQxEjAQBgNVBAMM
CTEyNy4wLjAuMTBZMBMGByqGSM49AgEGCCqGSM49AwEHA0IABAC8qJMkHcELSH1f
drfX1466pjT02bAXifNTMKaOj0+QNdbsmMGZ6Vk3bNTv2//nVJANRM6P0lpCF118
AkfoBc6jWzBZMBoGA1UdEQQTMBGHBH8AAAGCCWxvY2FsaG9zdDAPBgNVHRMBAf8E
BTADAQH/MAsGA1UdDwQEAwIChDAdBgNVHQ4EFgQUQfVY8VkX8j/8AkK3ys8uMsBg
PiowCgYIKoZIzj0EAwIDRwAwRAIgMEpGJPMAOG0PBjOiFGiRNEPa9zxQJNXtFqR2
dduPzawCIBCg51na6kTi8NLapTicaWxW4V47rDh6QyeGDGI5ZVat
-----END CERTIFICATE-----
)PEM"), QSsl::Pem);
    return certificate;
}

QSslKey certificateKey()
{
    return QSslKey(QByteArrayLiteral(R"PEM(-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgCcTEPfsgkTf726Od
HfrYjDo7TBbLSZlwpEViN1MTgR+hRANCAAQAvKiTJB3BC0h9X3a319eOuqY09Nmw
F4nzUzCmjo9PkDXW7JjBmelZN2zU79v/51SQDUTOj9JaQhddfAJH6AXO
-----END PRIVATE KEY-----
)PEM"), QSsl::Ec, QSsl::Pem);
}

void trustCertificate()
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates({certificate()});
    QSslConfiguration::setDefaultConfiguration(tls);
}

} // namespace Standin
