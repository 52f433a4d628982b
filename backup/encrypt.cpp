// Encrypted backup files: the "ovenc" envelope and the writing of a backup.
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

#include "backup/bk_mgr.h"
#include "backup/util.h"
#include "backup/encrypt.h"
#include "backup/rotate.h"
#include "backup/verify.h"
#include "json/value.h"
#include "json/writer.h"
#include "platform/clock.h"
#include "platform/crypto.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace backup {

namespace {

constexpr int kIterations = 210000;
const char kUnverified[] = "sauvegarde illisible après écriture : ";

// The check of a file just written under `staged`: renamed to `target` when it
// restores; otherwise removed, and the reason kept for the status.
std::string checkWritten(bkMgr& m, const std::string& staged, const std::string& target, const bkKey& key) {
    std::string why = verifyBackup(staged, key).error();
    if (why.empty()) {
        why = platform::renameDurable(staged, target).error();
        if (why.empty()) return {};
        ::unlink(staged.c_str());
        return "écriture impossible : " + why;
    }
    ::unlink(staged.c_str());
    std::string err = kUnverified + why;
    platform::Lock lock(m.mu);
    m.lastErr = err;
    return err;
}

}  // namespace

encKey::~encKey() { OPENSSL_cleanse(key, sizeof key); }

void deriveKey(encKey& k, std::string_view password) {
    k.salt = platform::crypto::randomBytes(16);
    k.iv = platform::crypto::randomBytes(12);
    if (k.salt.size() != 16 || k.iv.size() != 12) {
        k.err = "source aléatoire indisponible";
        return;
    }
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(k.salt.data()), static_cast<int>(k.salt.size()),
                          kIterations, EVP_sha256(), sizeof k.key, k.key) != 1) {
        k.err = "dérivation de clé impossible";
        return;
    }
    k.err.clear();
}

bool encOVENCTo(std::string_view plain, const encKey& k, const std::function<bool(std::string_view)>& out) {
    // Pieces of cipher text of a whole number of Base64 groups, so that the
    // Base64 of the pieces put together is the Base64 of the whole.
    constexpr size_t kPiece = size_t(3) << 18;  // 786,432 bytes, 1 MiB of Base64
    if (k.iv.size() != platform::crypto::Gcm::nonceLen) return false;
    platform::crypto::Gcm gcm(platform::crypto::Gcm::Way::seal, k.key, reinterpret_cast<const unsigned char*>(k.iv.data()));
    if (!gcm.ok()) return false;
    // Members in ascending key order, as the JSON writer puts them; Base64
    // needs no escaping inside a JSON string.
    if (!out("{\"alg\":\"AES-256-GCM\",\"data\":\"")) return false;
    std::vector<unsigned char> ct(kPiece + 64), b64((kPiece + 64) / 3 * 4 + 8);
    size_t done = 0, carry = 0;  // carry: cipher bytes left over for the next group of three
    for (;;) {
        size_t n = std::min(kPiece, plain.size() - done);
        if (!gcm.update(plain.data() + done, n, ct.data() + carry)) return false;
        done += n;
        size_t have = carry + n;
        bool last = done == plain.size();
        if (last) {
            if (!gcm.sealTag(ct.data() + have)) return false;
            have += platform::crypto::Gcm::tagLen;
        }
        size_t whole = last ? have : have / 3 * 3;
        int bl = EVP_EncodeBlock(b64.data(), ct.data(), static_cast<int>(whole));
        if (bl < 0 || !out(std::string_view(reinterpret_cast<const char*>(b64.data()), static_cast<size_t>(bl))))
            return false;
        carry = have - whole;
        if (carry) std::memmove(ct.data(), ct.data() + whole, carry);
        if (last) break;
    }
    std::string tail = "\",\"it\":" + std::to_string(kIterations) + ",\"iv\":\"" + platform::crypto::base64(k.iv) +
                       "\",\"kdf\":\"PBKDF2-SHA256\",\"ovenc\":1,\"salt\":\"" + platform::crypto::base64(k.salt) + "\"}";
    return out(tail);
}

encResult encOVENC(std::string_view plain, std::string_view password, bkKey* keyOut) {
    encResult res;
    encKey k;
    deriveKey(k, password);
    if (!k.err.empty()) {
        res.err = k.err;
        return res;
    }
    res.data.reserve((plain.size() + 16 + 2) / 3 * 4 + 160);
    if (!encOVENCTo(plain, k, [&](std::string_view piece) {
            res.data.append(piece);
            return true;
        })) {
        res.data.clear();
        res.err = "chiffrement impossible";
    } else if (keyOut) {
        std::memcpy(keyOut->key, k.key, sizeof k.key);
        keyOut->salt = k.salt;
    }
    return res;
}

bkKeyJob::bkKeyJob(bkMgr& m) {
    std::string pass;
    {
        platform::Lock lock(m.mu);
        pass = m.cfg.Pass;
    }
    hasPass_ = !pass.empty();
    if (!hasPass_) return;
    try {
        th_ = std::thread([this, pass = std::move(pass)] { deriveKey(key_, pass); });
    } catch (const std::system_error&) {
        // No thread to spare: the caller waits for the derivation here.
        platform::Lock lock(m.mu);
        deriveKey(key_, m.cfg.Pass);
    }
}

bkKeyJob::~bkKeyJob() {
    if (th_.joinable()) th_.join();
}

const encKey& bkKeyJob::get() {
    if (th_.joinable()) th_.join();
    return key_;
}

bkResult storeWith(bkMgr& m, std::string_view label, std::string_view envelope, bkKeyJob& key) {
    const auto now = platform::clock::wall();
    std::string folder;
    int64_t keep = 0;
    {
        platform::Lock lock(m.mu);
        folder = m.folderLocked();
        keep = m.cfg.KeepLocal;
    }
    if (!key.hasPass()) return {"", "mot de passe de sauvegarde non défini"};
    const encKey& k = key.get();
    if (!k.err.empty()) return {"", k.err};
    if (std::string err = platform::makeDirs(folder, 0700).error(); !err.empty())
        return {"", "dossier de sauvegarde inaccessible : " + err};
    std::string name = "OV_" + std::string(label) + "_" + platform::localCompactStamp(now) + ".ovb";
    // Encrypted, encoded and written piece by piece (the file's text is never
    // held whole) under a name of its own, read back and checked, and only
    // then given its backup name: no listing, rotation or upload sees it before.
    std::string target = platform::joinPath(folder, name);
    std::string staged = target + "." + platform::crypto::hex(platform::crypto::randomBytes(6)) + ".verif";
    platform::DurableFile f;
    if (std::string err = f.open(staged, 0600).error(); !err.empty()) return {"", "écriture impossible : " + err};
    if (!encOVENCTo(envelope, k, [&](std::string_view piece) { return f.write(piece); })) {
        if (!f.error().empty()) return {"", "écriture impossible : " + f.error()};
        return {"", "chiffrement impossible"};
    }
    if (std::string err = f.commit().error(); !err.empty()) return {"", "écriture impossible : " + err};
    bkKey check;
    std::memcpy(check.key, k.key, sizeof k.key);
    check.salt = k.salt;
    if (std::string err = checkWritten(m, staged, target, check); !err.empty()) return {"", err};
    {
        platform::Lock lock(m.mu);
        m.lastLocal = platform::localDateTime(now);
        if (m.lastErr.rfind(kUnverified, 0) == 0) m.lastErr.clear();
    }
    rotate(m, folder, keep, name);
    offerUpload(m);
    return {name, ""};
}

bkResult store(bkMgr& m, std::string_view label, std::string_view envelope) {
    bkKeyJob key(m);
    return storeWith(m, label, envelope, key);
}

}  // namespace backup
