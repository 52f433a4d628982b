// The TLS suites the server accepts, kept apart from the connection code.
#pragma once
#include <string>

#include "platform/result.h"

typedef struct ssl_ctx_st SSL_CTX;

namespace https {

// TLS 1.2: only suites with forward secrecy and authenticated encryption
// (ECDHE with AES-GCM or ChaCha20-Poly1305); no CBC, no SHA-1, no static RSA.
// TLS 1.3 keeps the library's suites, which are all of that kind. A failure
// carries the library's error text.
platform::Status applyCipherPolicy(SSL_CTX* ctx);

}  // namespace https
