// Encrypted backup files: the "ovenc" envelope and the writing of a backup.
#include <openssl/evp.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "backup/bk_mgr.h"
#include "backup/util.h"
#include "cloud/cloud.h"
#include "json/value.h"
#include "json/writer.h"
#include "platform/crypto.h"
#include "platform/fs.h"

namespace {

constexpr int kIterations = 210000;
const char kUnverified[] = "sauvegarde illisible après écriture : ";

struct ctxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// The check of a file just written under `staged`: renamed to `target` when it
// restores; otherwise removed, and the reason kept for the status.
std::string checkWritten(bkMgr& m, const std::string& staged, const std::string& target, const bkKey& key) {
    std::string why = verifyBackup(staged, key);
    if (why.empty()) {
        why = platform::renameDurable(staged, target);
        if (why.empty()) return {};
        ::unlink(staged.c_str());
        return "écriture impossible : " + why;
    }
    ::unlink(staged.c_str());
    std::string err = kUnverified + why;
    std::lock_guard<std::mutex> lock(m.mu);
    m.lastErr = err;
    return err;
}

}  // namespace

encResult encOVENC(std::string_view plain, std::string_view password, bkKey* keyOut) {
    encResult res;
    // The bound that the reading of backup files relies on (maxBackupFile).
    if (plain.size() > maxBackupPlain) {
        res.err = "sauvegarde trop grande";
        return res;
    }
    std::string salt = crypto::randomBytes(16);
    std::string iv = crypto::randomBytes(12);
    if (salt.size() != 16 || iv.size() != 12) {
        res.err = "source aléatoire indisponible";
        return res;
    }
    unsigned char key[32];
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                          kIterations, EVP_sha256(), sizeof key, key) != 1) {
        res.err = "dérivation de clé impossible";
        return res;
    }
    std::unique_ptr<EVP_CIPHER_CTX, ctxFree> ctx(EVP_CIPHER_CTX_new());
    std::string out(plain.size() + 16, '\0');
    int len = 0, fin = 0;
    bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) == 1 &&
              EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key,
                                 reinterpret_cast<const unsigned char*>(iv.data())) == 1;
    // EVP_EncryptUpdate takes an int length: feed large envelopes in pieces.
    size_t done = 0;
    while (ok && done < plain.size()) {
        size_t chunk = std::min<size_t>(plain.size() - done, size_t(1) << 30);
        int n = 0;
        ok = EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(&out[static_cast<size_t>(len)]), &n,
                               reinterpret_cast<const unsigned char*>(plain.data() + done),
                               static_cast<int>(chunk)) == 1;
        len += n;
        done += chunk;
    }
    ok = ok && EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(&out[static_cast<size_t>(len)]),
                                   &fin) == 1;
    len += fin;
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, &out[static_cast<size_t>(len)]) == 1;
    if (ok && keyOut) {
        std::memcpy(keyOut->key, key, sizeof key);
        keyOut->salt = salt;
    }
    OPENSSL_cleanse(key, sizeof key);
    if (!ok) {
        res.err = "chiffrement impossible";
        return res;
    }
    out.resize(static_cast<size_t>(len) + 16);

    // Members in ascending key order.
    json::Writer w(res.data);
    w.beginObject();
    w.key("alg").string("AES-256-GCM");
    w.key("data").string(crypto::base64(out));
    w.key("it").integer(kIterations);
    w.key("iv").string(crypto::base64(iv));
    w.key("kdf").string("PBKDF2-SHA256");
    w.key("ovenc").integer(1);
    w.key("salt").string(crypto::base64(salt));
    w.endObject();
    return res;
}

bkResult storeAt(bkMgr& m, std::string_view label, std::string_view envelope,
                 std::chrono::system_clock::time_point now) {
    std::string folder, pass;
    int64_t keep = 0;
    {
        std::lock_guard<std::mutex> lock(m.mu);
        folder = m.folderLocked();
        pass = m.cfg.Pass;
        keep = m.cfg.KeepLocal;
    }
    if (pass.empty()) return {"", "mot de passe de sauvegarde non défini"};
    bkKey key;
    encResult enc = encOVENC(envelope, pass, &key);
    if (!enc.err.empty()) return {"", enc.err};
    if (std::string err = platform::makeDirs(folder, 0700); !err.empty())
        return {"", "dossier de sauvegarde inaccessible : " + err};
    std::string name = "OV_" + std::string(label) + "_" + bk::localStamp(now) + ".ovb";
    // Written under a name of its own, read back and checked, and only then
    // given its backup name: no listing, rotation or upload sees it before.
    std::string target = platform::joinPath(folder, name);
    std::string staged = target + "." + crypto::hex(crypto::randomBytes(6)) + ".verif";
    if (std::string err = writeAtomic(staged, enc.data, 0600); !err.empty())
        return {"", "écriture impossible : " + err};
    enc.data.clear();
    enc.data.shrink_to_fit();
    if (std::string err = checkWritten(m, staged, target, key); !err.empty()) return {"", err};
    {
        std::lock_guard<std::mutex> lock(m.mu);
        m.lastLocal = bk::localDateTime(now);
        if (m.lastErr.rfind(kUnverified, 0) == 0) m.lastErr.clear();
    }
    rotate(m, folder, keep, name);
    startUploadPending(m);
    return {name, ""};
}

bkResult store(bkMgr& m, std::string_view label, std::string_view envelope) {
    return storeAt(m, label, envelope, std::chrono::system_clock::now());
}
