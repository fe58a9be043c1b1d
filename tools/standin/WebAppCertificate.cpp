// The stand-in's own certificate for 127.0.0.1 and localhost, so its web app is
// served over https as the service's is (the session cookie's "__Host-" prefix
// demands it). Self-signed and good for a century; it protects nothing, and a
// client trusts it only when told to.

#include "WebApp.h"

namespace Standin {

QSslCertificate webCertificate()
{
    static const QSslCertificate certificate(QByteArrayLiteral(R"PEM(-----BEGIN CERTIFICATE-----
MIIBvzCCAWWgAwIBAgIUFu0uPFuIIawinieU7YPb1236dE4wCgYIKoZIzj0EAwIw
JjEkMCIGA1UEAwwbWmVwaHlsIHN0YW5kLWluICgxMjcuMC4wLjEpMCAXDTI2MTIw
NjIxMzA1NFoYDzIxMjYxMTEyMjEzMDU0WjAmMSQwIgYDVQQDDBtaZXBoeWwgc3Rh
bmQtaW4gKDEyNy4wLjAuMSkwWTATBgcqhkjOPQIBBggqhkjOPQMBBwNCAAQSYfO+
b/FuYTcpmrJWkOzGhcr63BZA1I0UvNo8TEW8tN63QmnSTam1IdHl3l7itLikn7WT
OSMdVd5u4jKfhdpBo28wbTAdBgNVHQ4EFgQU216342c1RB2TpUb2pFyzur/Kgbkw
HwYDVR0jBBgwFoAU216342c1RB2TpUb2pFyzur/KgbkwDwYDVR0TAQH/BAUwAwEB
/zAaBgNVHREEEzARhwR/AAABgglsb2NhbGhvc3QwCgYIKoZIzj0EAwIDSAAwRQIh
AObNnDdAKok4k4Pueb8KkXLQxpeiq8XbiHqgzRvGwCEbAiBoFd1qf0gK/Xkeaw1d
y4sjsBJB/E6nbjLa75jrieqz2g==
-----END CERTIFICATE-----
)PEM"), QSsl::Pem);
    return certificate;
}

QSslKey webKey()
{
    return QSslKey(QByteArrayLiteral(R"PEM(-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgWj+4OvJ7KnbsKj0P
aPjWwwGI8FS1ZVbMvhOzxz30crGhRANCAAQSYfO+b/FuYTcpmrJWkOzGhcr63BZA
1I0UvNo8TEW8tN63QmnSTam1IdHl3l7itLikn7WTOSMdVd5u4jKfhdpB
-----END PRIVATE KEY-----
)PEM"), QSsl::Ec, QSsl::Pem);
}

} // namespace Standin
