// The TLS server context of the HTTPS listener.
#pragma once

#include <string>

typedef struct ssl_ctx_st SSL_CTX;

// Makes the context: TLS 1.2 and up, ECDHE on P-256, no client certificate,
// and the chain, certificate and key files of the install folder
// "C:\ORVA\KestoClient" (ca.pem, server.pem, server.key, all PEM), the key
// checked against the certificate. Null on failure, which is logged; `reason`
// (when given) then says in plain words what is wrong, naming the file.
SSL_CTX* CreateServerTlsContext(std::string* reason = nullptr);

// The files, read through the drive mapping of platform/paths.
inline constexpr const char* kTlsChainFile = "C:\\ORVA\\KestoClient\\ca.pem";
inline constexpr const char* kTlsCertificateFile = "C:\\ORVA\\KestoClient\\server.pem";
inline constexpr const char* kTlsKeyFile = "C:\\ORVA\\KestoClient\\server.key";
