// Encrypted backup files: the "ovenc" envelope, its key, and writing one
// backup file (checked, then renamed, pruned around and offered to the upload queue).
#pragma once
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "backup/bk_mgr.h"

namespace backup {

// Encrypts and writes one backup envelope, named by the time of the server's
// clock; the bare file name or an error.
bkResult store(bkMgr& m, std::string_view label, std::string_view envelope) EXCLUDES(m.mu);
// The encrypted envelope "ovenc" of a plaintext under a password.
struct encResult {
    std::string data;  // the envelope bytes
    std::string err;   // empty on success
};
// The key and salt of one encrypted file, kept to check that file once
// written (wiped when it goes).
struct bkKey {
    unsigned char key[32] = {};
    std::string salt;
    bkKey() = default;
    bkKey(const bkKey&) = delete;
    bkKey& operator=(const bkKey&) = delete;
    ~bkKey();
};
// With `keyOut`, the derived key and the salt are handed back as well.
encResult encOVENC(std::string_view plain, std::string_view password, bkKey* keyOut = nullptr);
// The salt, nonce and key of one "ovenc" envelope.
struct encKey {
    std::string salt, iv;  // 16 and 12 random bytes
    unsigned char key[32] = {};
    std::string err;       // empty when the key is ready
    ~encKey();             // the key is wiped
};
// Draws the salt and nonce and derives the key (PBKDF2, 210,000 rounds).
void deriveKey(encKey& k, std::string_view password);
// Writes the "ovenc" envelope of plain under k to `out` in pieces of about
// 1 MiB (the cipher text is never held whole); false on a cipher error or
// when out refuses a piece.
bool encOVENCTo(std::string_view plain, const encKey& k, const std::function<bool(std::string_view)>& out);

// The key of the next backup of a manager, derived on its own thread from
// the configured password while the caller gets the envelope ready (the
// derivation is most of a small backup's cost). get() waits for it.
class bkKeyJob {
public:
    explicit bkKeyJob(bkMgr& m);
    bkKeyJob(const bkKeyJob&) = delete;
    bkKeyJob& operator=(const bkKeyJob&) = delete;
    ~bkKeyJob();
    // The key, or an empty err with hasPass false when no password is set.
    const encKey& get();
    bool hasPass() const { return hasPass_; }

private:
    encKey key_;
    bool hasPass_ = false;
    std::thread th_;
};
// store with a key made beforehand.
bkResult storeWith(bkMgr& m, std::string_view label, std::string_view envelope, bkKeyJob& key) EXCLUDES(m.mu);

}  // namespace backup
