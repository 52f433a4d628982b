/*
 * Protects and opens values with AES-256-GCM under a master key kept in a file of the user's
 * configuration folder. dpapi() gets the key from loadOrCreateKey(), hands it to protectWith() or
 * unprotectWith() and wipes its own copy before returning. Protecting creates a missing key;
 * opening does not, because a new key could not open older data. Both directions need the same
 * entropy, or the tag does not match.
 */
#include "platform/dpapi.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include "platform/crypto.h"
#include "platform/fs.h"

namespace platform {
namespace {

constexpr size_t keyLen = 32;
constexpr size_t nonceLen = 12;
constexpr size_t tagLen = 16;
constexpr unsigned char version = 1;
constexpr const char* keyFileName = "cle_protection";

std::string configDir() {
    const char* x = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored in favour of the home folder. An empty result means
    // that no folder is known.
    if (x && x[0] == '/') return joinPath(x, "orvane");
    std::string home = homeDir();
    if (home.empty()) return {};
    return joinPath(joinPath(home, ".config"), "orvane");
}

bool readAll(int fd, std::string& out) {
    char buf[256];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return true;
        out.append(buf, size_t(n));
        // A key has 32 bytes, so a file beyond 4096 is given up early instead of being read whole
        // into memory.
        if (out.size() > 4096) return false;
    }
}

// Reads the existing master key: the key, no value (nullopt) when there is
// no file, a failure when the file exists but is unusable.
Result<std::optional<std::string>> readKey(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Only ENOENT means that there is no key yet. Another error must fail here, or a key that
        // is merely unreadable would be reported as absent.
        if (errno != ENOENT) return Status::fail("clé de protection illisible (" + platform::errorText(errno) + ")");
        return std::optional<std::string>();
    }
    std::string data;
    bool ok = readAll(fd, data);
    ::close(fd);
    if (!ok || data.size() != keyLen) return Status::fail("clé de protection endommagée");
    return std::optional<std::string>(std::move(data));
}

// Creates the master key at first use. The key is written whole to a private
// temporary file and then linked to its final name: link() never replaces an
// existing file, so two processes starting together end up with the same key.
// The key, or a failure (without the "DPAPI : " of dpapi()).
Result<std::string> loadOrCreateKey(bool create) {
    std::string dir = configDir();
    if (dir.empty()) return Status::fail("dossier de configuration de l'utilisateur introuvable");
    std::string path = joinPath(dir, keyFileName);
    Result<std::optional<std::string>> have = readKey(path);
    if (!have) return have.status();
    if (*have) return std::move(**have);
    if (!create) return Status::fail("aucune clé de protection pour cet utilisateur : données protégées par un autre compte");

    if (Status made = makeDirs(dir, 0700); !made) return made.prefixed("dossier de configuration : ");
    std::string fresh(keyLen, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(fresh.data()), int(keyLen)) != 1)
        return Status::fail("source aléatoire indisponible");
    // The temporary file lies in the key's own folder because link() works only within one file
    // system. mkstemp replaces the X characters inside tmpl, so tmpl then holds the real name.
    std::string tmpl = joinPath(dir, ".cle_protection.XXXXXX");
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0) return Status::fail("création de la clé de protection impossible (" + platform::errorText(errno) + ")");
    ::fchmod(fd, 0600);
    // The bytes must be on disk before the key gets its final name; otherwise a crash could leave
    // a damaged key under which values had already been protected.
    bool ok = writeAll(fd, fresh) && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok) {
        ::unlink(tmpl.c_str());
        return Status::fail("écriture de la clé de protection impossible");
    }
    int lr = ::link(tmpl.c_str(), path.c_str());
    // Saved at once, because unlink may change errno.
    int linkErr = errno;
    ::unlink(tmpl.c_str());
    if (lr != 0) {
        // Another process created the key first. Its key is used and the fresh one dropped, since
        // a value protected with the fresh key could never be opened again.
        if (linkErr == EEXIST) {
            Result<std::optional<std::string>> other = readKey(path);
            if (!other) return other.status();
            if (*other) return std::move(**other);
            return Status::fail("clé de protection illisible");
        }
        return Status::fail("création de la clé de protection impossible (" + platform::errorText(linkErr) + ")");
    }
    // Makes the new name durable. A failure here is not reported, as the key is already in place.
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return fresh;
}

const unsigned char* u8(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

Result<std::string> fail(const std::string& why) { return Status::fail("DPAPI : " + why); }

Result<std::string> protectWith(const std::string& key, std::string_view data, std::string_view entropy) {
    // Ten bytes of data give 1 + 12 + 10 + 16 = 39 bytes.
    std::string out(1 + nonceLen + data.size() + tagLen, '\0');
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    o[0] = version;
    // Each value needs a new nonce, because GCM loses its protection when one is repeated under
    // the same key. It is stored in clear, since opening needs it.
    if (RAND_bytes(o + 1, int(nonceLen)) != 1) return fail("source aléatoire indisponible");
    crypto::Gcm g(crypto::Gcm::Way::seal, u8(key), o + 1);
    unsigned char* ct = o + 1 + nonceLen;
    if (!g.aad(entropy) || !g.update(data.data(), data.size(), ct) || !g.sealTag(ct + data.size()))
        return fail("chiffrement impossible");
    return out;
}

Result<std::string> unprotectWith(const std::string& key, std::string_view blob, std::string_view entropy) {
    // The shortest valid blob has 29 bytes and holds empty data. Checking this first keeps the
    // subtraction below from wrapping around.
    if (blob.size() < 1 + nonceLen + tagLen || static_cast<unsigned char>(blob[0]) != version)
        return fail("les données ne sont pas des données protégées valides");
    std::string_view ct = blob.substr(1 + nonceLen, blob.size() - 1 - nonceLen - tagLen);
    crypto::Gcm g(crypto::Gcm::Way::open, u8(key), u8(blob) + 1);
    std::string out(ct.size(), '\0');
    if (!g.aad(entropy) || !g.update(ct.data(), ct.size(), out.data())) return fail("déchiffrement impossible");
    // The text in out has been decrypted but not verified until this point; on a mismatch it is
    // dropped with the function.
    if (!g.openTag(blob.data() + blob.size() - tagLen))
        return fail("la clé n'est pas valide pour cet utilisateur ou les données ont été modifiées");
    return out;
}

}  // namespace

std::string dpapiKeyPath() {
    std::string dir = configDir();
    return dir.empty() ? std::string() : joinPath(dir, keyFileName);
}

Result<std::string> dpapi(dpapiDir dir, std::string_view data, std::string_view entropy) {
    Result<std::string> loaded = loadOrCreateKey(dir == dpapiDir::protect);
    if (!loaded) return fail(loaded.error());
    std::string key = std::move(*loaded);
    Result<std::string> r = dir == dpapiDir::protect ? protectWith(key, data, entropy) : unprotectWith(key, data, entropy);
    // A plain memset just before the string's destruction could be optimized away; OPENSSL_cleanse
    // is not.
    OPENSSL_cleanse(key.data(), key.size());
    return r;
}

}  // namespace platform
