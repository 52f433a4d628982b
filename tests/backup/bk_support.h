// Helpers of the backup tests: a private sealing key per test, files on disk
// and an independent decryption of "ovenc" files with OpenSSL.
#pragma once
#include <openssl/evp.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "backup/bk_mgr.h"
#include "backup/encrypt.h"
#include "backup/rotate.h"
#include "backup/serve.h"
#include "backup/verify.h"
#include "cloud/gdrive.h"
#include "cloud/serve.h"
#include "cloud/target.h"
#include "cloud/upload.h"
#include "json/reader.h"
#include "platform/crypto.h"
#include "tests/support/harness.h"

namespace bktest {

inline void writeRaw(const std::string& path, const std::string& data) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << data;
}

inline std::optional<std::string> readRaw(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return std::nullopt;
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

inline bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Decrypts an "ovenc" envelope on its own (PBKDF2-HMAC-SHA-256 and
// AES-256-GCM straight from OpenSSL); nullopt when anything fails, the tag
// check included.
inline std::optional<std::string> decrypt(const std::string& envelope, const std::string& password) {
    std::optional<json::Value> v = json::parse(envelope);
    if (!v || !v->isObject()) return std::nullopt;
    const json::Value *salt = v->get("salt"), *iv = v->get("iv"), *data = v->get("data"), *it = v->get("it");
    if (!salt || !iv || !data || !it || !salt->isString() || !iv->isString() || !data->isString()) return std::nullopt;
    auto s = platform::crypto::unbase64(salt->asString());
    auto n = platform::crypto::unbase64(iv->asString());
    auto d = platform::crypto::unbase64(data->asString());
    if (!s || !n || !d || d->size() < 16) return std::nullopt;
    unsigned char key[32];
    if (PKCS5_PBKDF2_HMAC(password.data(), int(password.size()), reinterpret_cast<const unsigned char*>(s->data()),
                          int(s->size()), int(it->asNumber()), EVP_sha256(), 32, key) != 1)
        return std::nullopt;
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    size_t clen = d->size() - 16;
    std::string out(clen + 16, '\0');
    int len = 0, fin = 0;
    std::string tag = d->substr(clen);
    bool ok = EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(n->size()), nullptr) == 1 &&
              EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key, reinterpret_cast<const unsigned char*>(n->data())) == 1 &&
              EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len,
                                reinterpret_cast<const unsigned char*>(d->data()), int(clen)) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16, tag.data()) == 1 &&
              EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + len, &fin) == 1;
    if (!ok) return std::nullopt;
    out.resize(size_t(len + fin));
    return out;
}

// A manager that waits for the upload passes it started before it goes away.
struct waitDel {
    void operator()(backup::bkMgr* p) const {
        cloud::waitBackgroundUploads();
        delete p;
    }
};
using mgrPtr = std::unique_ptr<backup::bkMgr, waitDel>;

// A private folder, the sealing key kept inside it and the Google endpoints
// pointed at a closed loopback port, so that nothing leaves the machine.
class Fixture : public ::testing::Test {
protected:
    void SetUp() override {
        keyHome = tmp.path() + "/cles";
        ::mkdir(keyHome.c_str(), 0700);
        ::setenv("XDG_CONFIG_HOME", keyHome.c_str(), 1);
        ::setenv("OV_GOOGLE_MOCK", "1", 1);
        for (const char* v : {"OV_GOOGLE_OAUTH", "OV_GOOGLE_API", "OV_GOOGLE_UPLOAD"}) ::setenv(v, "http://127.0.0.1:9", 1);
        dir = tmp.path() + "/sauvegardes_auto_nouveau";
        cfgDir = tmp.path() + "/config_nouveau";
    }
    void TearDown() override { cloud::waitBackgroundUploads(); }

    // A manager with its cloud record attached, as the program makes them.
    mgrPtr make() {
        mgrPtr m(backup::newBkMgr(dir, cfgDir).release());
        cloud::attachTarget(*m);
        return m;
    }
    std::string cfgFile() const { return cfgDir + "/sauvegarde_auto.json"; }
    std::string sentFile() const { return cfgDir + "/sauvegarde_envoyees.json"; }
    void writeCfg(const std::string& text) {
        ::mkdir(cfgDir.c_str(), 0700);
        writeRaw(cfgFile(), text);
    }

    ovtest::TempDir tmp;
    std::string keyHome, dir, cfgDir;
};

}  // namespace bktest
