// The check of a backup file just written: read back from the disk,
// decrypted with the key that encrypted it, its inner fingerprint compared.
#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>

#include "backup/verify.h"
#include "platform/text.h"
#include "json/reader.h"
#include "platform/crypto.h"
#include "platform/fs.h"

namespace backup {

namespace {

constexpr int kIterations = 210000;

// The whole file as the disk holds it: the pages the write left in memory
// are dropped first (it was synced), so that the read goes to the device.
platform::Result<std::string> readBack(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return platform::Status::fail("relecture impossible : " + platform::errorText(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return platform::Status::fail("relecture impossible : ce n'est pas un fichier");
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    std::string out(static_cast<size_t>(st.st_size), '\0');
    size_t got = 0;
    for (;;) {
        if (got == out.size()) out.resize(out.size() + 65536);
        ssize_t n = ::read(fd, &out[got], out.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            platform::Status st = platform::Status::fail("relecture impossible : " + platform::errorText(errno));
            ::close(fd);
            return st;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    out.resize(got);
    return out;
}

}  // namespace

bkKey::~bkKey() { OPENSSL_cleanse(key, sizeof key); }

platform::Status verifyBackup(const std::string& path, const bkKey& key) {
    auto file = readBack(path);
    if (!file) return file.status();
    // The file must be exactly the envelope the writer makes (members in
    // ascending order, no blanks), with our salt: any other byte would be a
    // change made on the way to the disk.
    const std::string head = "{\"alg\":\"AES-256-GCM\",\"data\":\"";
    const std::string tail =
        "\",\"kdf\":\"PBKDF2-SHA256\",\"ovenc\":1,\"salt\":\"" + platform::crypto::base64(key.salt) + "\"}";
    const std::string mid = "\",\"it\":" + std::to_string(kIterations) + ",\"iv\":\"";
    const size_t ivLen = 16;  // 12 bytes in Base64
    std::string_view f(*file);
    if (f.size() < head.size() + mid.size() + ivLen + tail.size() || f.substr(0, head.size()) != head)
        return platform::Status::fail("enveloppe chiffrée illisible");
    if (f.substr(f.size() - tail.size()) != tail) {
        // Tell a changed salt from any other damage.
        size_t at = f.rfind("\"salt\":\"");
        const size_t saltLen = 24;  // 16 bytes in Base64
        if (at != std::string_view::npos && f.substr(0, at).ends_with("\"kdf\":\"PBKDF2-SHA256\",\"ovenc\":1,") &&
            f.size() == at + 8 + saltLen + 2 && f.ends_with("\"}"))
            return platform::Status::fail("sel de chiffrement altéré");
        return platform::Status::fail("enveloppe chiffrée altérée");
    }
    std::string_view rest = f.substr(head.size(), f.size() - head.size() - tail.size());
    if (rest.size() < mid.size() + ivLen || rest.substr(rest.size() - ivLen - mid.size(), mid.size()) != mid)
        return platform::Status::fail("enveloppe chiffrée altérée");
    std::optional<std::string> iv = platform::crypto::unbase64(rest.substr(rest.size() - ivLen));
    std::optional<std::string> data = platform::crypto::unbase64(rest.substr(0, rest.size() - ivLen - mid.size()));
    std::string().swap(*file);  // what is left is in iv and data
    if (!iv || iv->size() != 12 || !data || data->size() < 16)
        return platform::Status::fail("enveloppe chiffrée altérée");

    size_t clen = data->size() - platform::crypto::Gcm::tagLen;
    std::string plain(clen, '\0');
    platform::crypto::Gcm gcm(platform::crypto::Gcm::Way::open, key.key,
                              reinterpret_cast<const unsigned char*>(iv->data()));
    if (!gcm.update(data->data(), clen, plain.data()) || !gcm.openTag(data->data() + clen))
        return platform::Status::fail("déchiffrement impossible (contenu altéré)");
    data.reset();

    // A backup envelope carries the fingerprint of its document: the one a
    // browser checks before it restores.
    std::optional<json::Value> inner = json::parse(plain);
    if (!inner || !inner->isObject() || !inner->get("ovbk")) return {};
    const json::Value* meta = inner->get("meta");
    if (!meta || !meta->isObject()) return {};
    const json::Value* sha = meta->get("sha256");
    if (!sha) return {};
    const json::Value* doc = inner->get("data");
    if (!sha->isString() || !doc || !doc->isString() ||
        !platform::iequals(platform::crypto::sha256Hex(doc->asString()), sha->asString()))
        return platform::Status::fail("empreinte des données différente de celle de l'enveloppe");
    return {};
}

}  // namespace backup
