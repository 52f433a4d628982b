// AES-256-GCM in pieces: the published vectors, pieces of any size, and a
// changed byte, nonce, tag or additional data refused.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/crypto.h"

namespace {

// Two digits make one byte, so "53" becomes 0x53. A last odd digit is dropped, and std::stoi
// throws on a pair that does not start as a number.
std::string unhex(std::string_view h) {
    std::string out;
    for (size_t i = 0; i + 1 < h.size(); i += 2) out += char(std::stoi(std::string(h.substr(i, 2)), nullptr, 16));
    return out;
}

// The pointer borrows the string's bytes: it holds only while the string lives unchanged.
const unsigned char* u8(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// Cipher text followed by the tag, fed `piece` bytes at a time.
std::string seal(const std::string& key, const std::string& nonce, const std::string& plain, size_t piece,
                 std::string_view aad = {}) {
    platform::crypto::Gcm g(platform::crypto::Gcm::Way::seal, u8(key), u8(nonce));
    std::string out(plain.size() + platform::crypto::Gcm::tagLen, '\0');
    EXPECT_TRUE(g.aad(aad));
    // A piece must not be 0, or the loop would not advance. With 16 bytes and pieces of 5 the
    // calls take 5, 5, 5 and 1; an empty text makes no call, and the result is the tag alone.
    for (size_t at = 0; at < plain.size(); at += piece) {
        size_t n = std::min(piece, plain.size() - at);
        EXPECT_TRUE(g.update(plain.data() + at, n, out.data() + at));
    }
    EXPECT_TRUE(g.sealTag(out.data() + plain.size()));
    return out;
}

std::optional<std::string> open(const std::string& key, const std::string& nonce, const std::string& sealed,
                                std::string_view aad = {}) {
    // The calls keep the order additional data, cipher text, tag. The plain text is handed out
    // only after openTag has accepted the last tagLen bytes, so the input must be at least that
    // long.
    platform::crypto::Gcm g(platform::crypto::Gcm::Way::open, u8(key), u8(nonce));
    size_t n = sealed.size() - platform::crypto::Gcm::tagLen;
    std::string out(n, '\0');
    if (!g.aad(aad) || !g.update(sealed.data(), n, out.data()) || !g.openTag(sealed.data() + n)) return std::nullopt;
    return out;
}

TEST(Gcm, PublishedVectorsInAnyPieces) {
    struct Case { std::string key, nonce, plain, sealed; } cases[] = {
        {std::string(32, '\0'), std::string(12, '\0'), "", unhex("530f8afbc74536b9a963b4f1c4cb738b")},
        {std::string(32, '\0'), std::string(12, '\0'), std::string(16, '\0'),
         unhex("cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919")},
    };
    for (const auto& c : cases)
        for (size_t piece : {size_t(1), size_t(5), size_t(16)}) {
            EXPECT_EQ(seal(c.key, c.nonce, c.plain, piece), c.sealed) << piece;
            EXPECT_EQ(open(c.key, c.nonce, c.sealed), c.plain);
        }
}

TEST(Gcm, AnyChangeIsRefused) {
    const std::string key = unhex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    const std::string nonce = unhex("cafebabefacedbaddecaf888");
    const std::string plain = "Bulletin du 1er trimestre : 14,5/20";
    const std::string sealed = seal(key, nonce, plain, 7, "entropie");
    ASSERT_EQ(open(key, nonce, sealed, "entropie"), plain);
    std::string otherKey = key, otherNonce = nonce;
    // A single bit is enough: the last key byte goes from 0x1f to 0x1e, the first nonce byte from
    // 0xca to 0xcb.
    otherKey[31] ^= 1;
    otherNonce[0] ^= 1;
    EXPECT_FALSE(open(otherKey, nonce, sealed, "entropie"));
    EXPECT_FALSE(open(key, otherNonce, sealed, "entropie"));
    EXPECT_FALSE(open(key, nonce, sealed, "autre"));
    EXPECT_FALSE(open(key, nonce, sealed));
    // The text has 35 bytes and the tag 16, so these are offsets 0 and 34, the ends of the cipher
    // text, and 35 and 50, the ends of the tag.
    for (size_t at : {size_t(0), plain.size() - 1, plain.size(), sealed.size() - 1}) {
        std::string changed = sealed;
        changed[at] ^= 0x40;
        EXPECT_FALSE(open(key, nonce, changed, "entropie")) << at;
    }
}

}  // namespace
