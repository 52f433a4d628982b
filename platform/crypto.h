// Cryptographic helpers on OpenSSL: random bytes, hashes, encodings.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace platform::crypto {

// AES-256-GCM with a 12-byte nonce and a 16-byte tag, fed in pieces: the one
// authenticated encryption of the server (sealed secrets, backup files).
class Gcm {
public:
    static constexpr size_t keyLen = 32, nonceLen = 12, tagLen = 16;
    enum class Way { seal, open };
    // `key` holds keyLen bytes, `nonce` nonceLen; ok() is false when the
    // library refuses them.
    Gcm(Way way, const unsigned char* key, const unsigned char* nonce);
    ~Gcm();
    Gcm(const Gcm&) = delete;
    Gcm& operator=(const Gcm&) = delete;
    bool ok() const { return ok_; }
    // Additional authenticated data, before any text.
    bool aad(std::string_view data);
    // Encrypts or decrypts n bytes of `in` into the n bytes of `out`.
    bool update(const void* in, size_t n, void* out);
    // Sealing: writes the tag (tagLen bytes).
    bool sealTag(void* tag);
    // Opening: false when the tag does not match (altered text or wrong key).
    bool openTag(const void* tag);

private:
    struct Ctx;
    std::unique_ptr<Ctx> c_;
    Way way_;
    bool ok_ = false;
};

// Bytes from the system's cryptographically secure source (OpenSSL RAND_bytes).
std::string randomBytes(size_t n);
std::string sha256(std::string_view data);        // 32 raw bytes
std::string sha256Hex(std::string_view data);     // 64 lowercase hex characters
std::string hmacSha1(std::string_view key, std::string_view data);  // 20 raw bytes
std::string hex(std::string_view bytes);          // lowercase
// Constant-time equality: unequal lengths are unequal; equal lengths are
// compared over every byte without an early exit.
bool equalConstTime(std::string_view a, std::string_view b);

// Standard Base64 (RFC 4648, "+" "/", "=" fill).
std::string base64(std::string_view bytes);
// Strict decoding: the bytes, or a failure for any character outside the
// alphabet, a wrong fill or a length that is not a multiple of four (the
// decoder's message, "illegal base64 data at input byte N").
Result<std::string> unbase64(std::string_view text);
// URL-safe Base64 without "=" fill.
std::string base64url(std::string_view bytes);
// Base32 (RFC 4648, A-Z 2-7) without "=".
std::string base32(std::string_view bytes);
// Decodes base32 without "="; stops at the first character outside the
// alphabet and returns what was decoded so far (ok=false then).
std::string unbase32(std::string_view text, bool* ok = nullptr);

// PBKDF2 with HMAC-SHA-256: `len` raw bytes, or the failure "PBKDF2
// impossible" when the library refuses (fewer than one iteration included).
Result<std::string> pbkdf2Sha256(std::string_view pass, std::string_view salt, int iterations, size_t len = 32);

}  // namespace platform::crypto
