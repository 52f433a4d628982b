/*
 * Wraps OpenSSL for authenticated encryption, hashes, random bytes and key derivation, and carries
 * its own hex, Base64 and Base32 coders. A Gcm object is used in one order: construct, aad(),
 * update() as often as needed, then one sealTag() or openTag(). Its ok_ flag is sticky: once a
 * step fails, the later ones fail too, so the last result also reports an earlier failure. Text
 * decrypted by update() is not yet authenticated and must not be used before openTag() has
 * returned true.
 */
#include "platform/crypto.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <cstdlib>

namespace platform::crypto {

// Owns the OpenSSL context, which keeps OpenSSL types out of the header. EVP_CIPHER_CTX_new may
// return null, which the constructor tests; freeing null does nothing.
struct Gcm::Ctx {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~Ctx() { EVP_CIPHER_CTX_free(ctx); }
};

Gcm::Gcm(Way way, const unsigned char* key, const unsigned char* nonce) : c_(new Ctx), way_(way) {
    EVP_CIPHER_CTX* x = c_->ctx;
    auto init = way == Way::seal ? EVP_EncryptInit_ex : EVP_DecryptInit_ex;
    // The first init call picks the cipher, so that the nonce length can be set before the second
    // one loads key and nonce. The chain stops at the first refusal and leaves ok_ false.
    ok_ = x && init(x, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
          EVP_CIPHER_CTX_ctrl(x, EVP_CTRL_GCM_SET_IVLEN, int(nonceLen), nullptr) == 1 &&
          init(x, nullptr, nullptr, key, nonce) == 1;
}

// Defined here, where Ctx is complete, because unique_ptr needs the full type to delete it.
Gcm::~Gcm() = default;

bool Gcm::aad(std::string_view data) {
    if (data.empty()) return ok_;
    // A null output pointer tells OpenSSL that these bytes are associated data: covered by the
    // tag, but not encrypted.
    return update(data.data(), data.size(), nullptr);
}

bool Gcm::update(const void* in, size_t n, void* out) {
    auto step = way_ == Way::seal ? EVP_EncryptUpdate : EVP_DecryptUpdate;
    const auto* i = static_cast<const unsigned char*>(in);
    auto* o = static_cast<unsigned char*>(out);
    while (ok_ && n > 0) {
        // OpenSSL takes the length as an int, so long input goes in pieces of at most 1 GiB: 2.5
        // GiB makes three calls. GCM works as a stream, so each piece must yield as many bytes as
        // it took in.
        size_t piece = std::min<size_t>(n, size_t(1) << 30);
        int len = 0;
        ok_ = step(c_->ctx, o, &len, i, int(piece)) == 1 && (!o || size_t(len) == piece);
        i += piece;
        if (o) o += piece;
        n -= piece;
    }
    return ok_;
}

bool Gcm::sealTag(void* tag) {
    unsigned char rest[16];
    int fin = 0;
    // The tag can be read only after the final step, which yields no more text in GCM, hence fin
    // == 0.
    ok_ = ok_ && way_ == Way::seal && EVP_EncryptFinal_ex(c_->ctx, rest, &fin) == 1 && fin == 0 &&
          EVP_CIPHER_CTX_ctrl(c_->ctx, EVP_CTRL_GCM_GET_TAG, int(tagLen), tag) == 1;
    return ok_;
}

bool Gcm::openTag(const void* tag) {
    unsigned char rest[16];
    int fin = 0;
    // The expected tag must be set before the final call, because that call compares it with the
    // computed one.
    ok_ = ok_ && way_ == Way::open &&
          EVP_CIPHER_CTX_ctrl(c_->ctx, EVP_CTRL_GCM_SET_TAG, int(tagLen), const_cast<void*>(tag)) == 1 &&
          EVP_DecryptFinal_ex(c_->ctx, rest, &fin) == 1 && fin == 0;
    return ok_;
}

std::string randomBytes(size_t n) {
    std::string out(n, '\0');
    // A request for zero bytes skips the call and returns an empty string.
    if (n > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), int(n)) != 1) {
        // The system's random source failing leaves nothing safe to do.
        std::abort();
    }
    return out;
}

std::string sha256(std::string_view data) {
    unsigned char md[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), md);
    return std::string(reinterpret_cast<char*>(md), sizeof md);
}

std::string sha256Hex(std::string_view data) { return hex(sha256(data)); }

std::string hmacSha1(std::string_view key, std::string_view data) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    HMAC(EVP_sha1(), key.data(), int(key.size()), reinterpret_cast<const unsigned char*>(data.data()), data.size(),
         md, &len);
    return std::string(reinterpret_cast<char*>(md), len);
}

std::string hex(std::string_view bytes) {
    static const char d[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

bool equalConstTime(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    // The differences are gathered with OR and judged after the last byte, so the time taken does
    // not tell where the first difference stands.
    for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

namespace {
const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char kB64Url[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
const char kB32[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

std::string b64(std::string_view in, const char* alpha, bool pad) {
    std::string out;
    out.reserve((in.size() + 2) / 3 * 4);
    size_t i = 0;
    auto u = [&](size_t k) { return unsigned(static_cast<unsigned char>(in[k])); };
    for (; i + 3 <= in.size(); i += 3) {
        // Three bytes form 24 bits, cut into four 6-bit indexes: "Man" is 0x4D616E, which gives
        // 19, 22, 5 and 46, so "TWFu".
        unsigned v = (u(i) << 16) | (u(i + 1) << 8) | u(i + 2);
        out += alpha[(v >> 18) & 63];
        out += alpha[(v >> 12) & 63];
        out += alpha[(v >> 6) & 63];
        out += alpha[v & 63];
    }
    size_t rest = in.size() - i;
    // One byte left over needs two characters, the second ending in four zero bits: "M" gives
    // "TQ==", or "TQ" without fill.
    if (rest == 1) {
        unsigned v = u(i) << 16;
        out += alpha[(v >> 18) & 63];
        out += alpha[(v >> 12) & 63];
        if (pad) out += "==";
    } else if (rest == 2) {
        unsigned v = (u(i) << 16) | (u(i + 1) << 8);
        out += alpha[(v >> 18) & 63];
        out += alpha[(v >> 12) & 63];
        out += alpha[(v >> 6) & 63];
        if (pad) out += '=';
    }
    return out;
}

// Knows the standard alphabet only: "-" and "_" from base64url() give -1, and so does "=", which
// the caller handles itself.
int b64val(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}
}  // namespace

std::string base64(std::string_view bytes) { return b64(bytes, kB64, true); }
std::string base64url(std::string_view bytes) { return b64(bytes, kB64Url, false); }

Result<std::string> unbase64(std::string_view t) {
    auto fail = [](size_t pos) { return Result<std::string>::fail("illegal base64 data at input byte " + std::to_string(pos)); };
    // Whole groups without fill, by table, into a buffer sized once; the
    // last group, a fill or any stray character go the careful way below.
    static const auto table = [] {
        std::array<signed char, 256> v{};
        v.fill(-1);
        for (int c = 0; c < 256; ++c) v[size_t(c)] = static_cast<signed char>(b64val(char(c)));
        return v;
    }();
    std::string out(t.size() / 4 * 3, '\0');
    size_t i = 0, o = 0;
    const auto* in = reinterpret_cast<const unsigned char*>(t.data());
    // The strict comparison leaves the last group out even when it is whole, because only that
    // group may carry fill: with 8 characters the loop runs once and stops at i = 4.
    while (t.size() >= 4 && i + 4 < t.size()) {
        int a = table[in[i]], b = table[in[i + 1]], c = table[in[i + 2]], d = table[in[i + 3]];
        // An invalid character is -1, so its sign bit survives the OR. The loop below then reads
        // the same group again to find the exact position.
        if ((a | b | c | d) < 0) break;
        unsigned n = (unsigned(a) << 18) | (unsigned(b) << 12) | (unsigned(c) << 6) | unsigned(d);
        out[o] = char(n >> 16);
        out[o + 1] = char((n >> 8) & 0xFF);
        out[o + 2] = char(n & 0xFF);
        o += 3;
        i += 4;
    }
    out.resize(o);
    while (i < t.size()) {
        int v[4];
        int pads = 0;
        for (int k = 0; k < 4; ++k) {
            // An incomplete last group fails at the end of the text: "TWF" fails at 3.
            if (i + size_t(k) >= t.size()) return fail(i + size_t(k));
            char c = t[i + size_t(k)];
            if (c == '=') {
                if (k < 2) return fail(i + size_t(k));
                v[k] = 0;
                ++pads;
            } else {
                if (pads > 0) return fail(i + size_t(k));
                v[k] = b64val(c);
                if (v[k] < 0) return fail(i + size_t(k));
            }
        }
        // Fill must end the text: "TQ==TWFu" fails at 4.
        if (pads > 0 && i + 4 != t.size()) return fail(i + 4);
        unsigned n = (unsigned(v[0]) << 18) | (unsigned(v[1]) << 12) | (unsigned(v[2]) << 6) | unsigned(v[3]);
        // Strict: the bits dropped by the fill must be zero.
        if (pads == 2 && (n & 0xFFFF) != 0) return fail(i + 2);
        // One fill character drops the last two bits of the third character: "TWE=" decodes to
        // "Ma", while "TWF=" fails at 3.
        if (pads == 1 && (n & 0xFF) != 0) return fail(i + 3);
        out += char((n >> 16) & 0xFF);
        if (pads < 2) out += char((n >> 8) & 0xFF);
        if (pads < 1) out += char(n & 0xFF);
        i += 4;
    }
    return out;
}

std::string base32(std::string_view bytes) {
    std::string out;
    unsigned buf = 0;
    int bits = 0;
    for (unsigned char c : bytes) {
        // Fewer than 5 bits wait here before a byte is added, so bits never exceeds 12; what is
        // shifted out at the top of buf has already been written.
        buf = (buf << 8) | c;
        bits += 8;
        while (bits >= 5) {
            out += kB32[(buf >> (bits - 5)) & 31];
            bits -= 5;
        }
    }
    // The remaining bits are filled with zeros on the right: byte 0xFF gives 31 and then 28, so
    // "74".
    if (bits > 0) out += kB32[(buf << (5 - bits)) & 31];
    return out;
}

std::string unbase32(std::string_view text, bool* ok) {
    std::string out;
    unsigned buf = 0;
    int bits = 0;
    if (ok) *ok = true;
    for (char c : text) {
        int v;
        // Only capitals and 2-7 are accepted; a lowercase letter, a space or "=" ends the
        // decoding.
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        else if (c >= '2' && c <= '7') v = c - '2' + 26;
        else {
            if (ok) *ok = false;
            break;
        }
        buf = (buf << 5) | unsigned(v);
        bits += 5;
        if (bits >= 8) {
            out += char((buf >> (bits - 8)) & 0xFF);
            // Fewer than 8 bits left at the end are dropped, whatever their value: "74" gives 0xFF
            // and leaves two.
            bits -= 8;
        }
    }
    return out;
}

Result<std::string> pbkdf2Sha256(std::string_view pass, std::string_view salt, int iterations, size_t len) {
    std::string out(len, '\0');
    if (iterations < 1 ||
        PKCS5_PBKDF2_HMAC(pass.data(), int(pass.size()), reinterpret_cast<const unsigned char*>(salt.data()),
                          int(salt.size()), iterations, EVP_sha256(), int(len),
                          reinterpret_cast<unsigned char*>(out.data())) != 1)
        return Status::fail("PBKDF2 impossible");
    return out;
}

}  // namespace platform::crypto
