/*
 * Limits the context to the fixed TLS 1.2 suite list and turns a refusal into a failed Status with
 * OpenSSL's own text.
 */
#include "server/tls_policy.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

namespace https {

namespace {

constexpr const char* tls12Suites =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-ECDSA-CHACHA20-POLY1305:"
    "ECDHE-RSA-AES128-GCM-SHA256:ECDHE-RSA-AES256-GCM-SHA384:ECDHE-RSA-CHACHA20-POLY1305";

}  // namespace

platform::Status applyCipherPolicy(SSL_CTX* ctx) {
    // OpenSSL returns 1 as soon as one suite of the list can be used.
    if (SSL_CTX_set_cipher_list(ctx, tls12Suites) == 1) return {};
    unsigned long e = ERR_get_error();
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    return platform::Status::fail(buf);
}

}  // namespace https
