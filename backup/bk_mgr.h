// The backup manager of one store: its configuration with sealed secrets,
// the sent list, the Google Drive state and the status texts.
#pragma once
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/result.h"

#include "json/value.h"
#include "server/http.h"

struct cloudCfg {
    std::string Type;  // "", "dossier", "webdav", "gdrive"
    std::string Folder;
    std::string URL;
    std::string User;
    std::string Email;
    std::string Pass;          // memory only
    std::string ClientID;
    std::string ClientSecret;  // memory only
    std::string Refresh;       // memory only; non-empty means connected
    std::string FolderID;
    std::string PassEnc;
    std::string ClientSecretEnc;
    std::string RefreshEnc;
};

struct bkCfg {
    bool Enabled = true;
    std::string Pass;     // memory only
    std::string PassEnc;
    int64_t EveryMin = 30;
    int64_t KeepLocal = 30;
    std::string Dir;
    cloudCfg Cloud;
};

// Google Drive authorisation state, memory only.
struct gdState {
    std::string access;
    std::chrono::system_clock::time_point accessExp{};
    std::string deviceCode;
    std::string userCode;
    std::string verifyURL;
    int64_t interval = 0;
    std::chrono::system_clock::time_point expires{};
    std::chrono::system_clock::time_point lastPoll{};
    std::string state;  // "", "pending", "ok", "expired", "denied", "error"
    std::string err;
};

// One backup file of a folder.
struct bkFile {
    std::string name;
    int64_t size = 0;
    std::chrono::system_clock::time_point mtime{};
};

struct bkMgr {
    bkMgr();
    ~bkMgr();
    bkMgr(const bkMgr&) = delete;
    bkMgr& operator=(const bkMgr&) = delete;

    std::mutex mu;  // guards everything below except the four paths
    std::string dir;       // default backup folder
    std::string cfgPath;   // cfgDir + "/sauvegarde_auto.json"
    std::string cfgDir;
    gdState gd;
    std::string sentPath;  // cfgDir + "/sauvegarde_envoyees.json"
    bkCfg cfg;
    std::map<std::string, std::string> sent;
    std::string lastErr;
    std::string lastUp;
    std::string lastLocal;
    bool uploading = false;
    bool testing = false;  // a connection test (api/bk/test) is running

    // The backup folder in use: cfg.Dir unless blank, else dir. mu held.
    std::string folderLocked() const;
    // Unseals the four sealed members into their clear ones (newBkMgr only).
    void openSecrets();
    // Write the configuration and the sent list: empty on success, else the
    // reason, which is also logged and kept in lastErr; a failed write is
    // tried again by retrySavesLocked (every tick of the backup loop).
    std::string saveCfgLocked();
    std::string saveSentLocked();
    void retrySavesLocked();
    bool cfgUnsaved = false;
    bool sentUnsaved = false;
    // The last file read back through api/bk/file (a restore reads its file,
    // then makes a safety backup): rotation leaves it in place.
    std::string lastRead;
};

// The largest backup file the server writes: the encrypted envelope of
// 512 MiB of plaintext (base64 of the ciphertext and its tag, and the other
// members). A larger file is not read.
constexpr size_t maxBackupPlain = 536870912;
constexpr size_t maxBackupFile = (maxBackupPlain + 16 + 2) / 3 * 4 + 4096;
// Reads one backup file of a folder: a regular file of at most maxBackupFile,
// never through a link; nullopt otherwise (err receives the reason).
platform::Result<std::string> readBackup(const std::string& folder, const std::string& name);

// Whether a path typed by a user holds a NUL or another control character
// (such a path is refused before use).
bool hasControl(std::string_view path);

// The backup folders of every other manager of the process, as they are now
// (each manager's lock taken in turn, never two at once).
std::vector<std::string> otherBackupFolders(const bkMgr& self);
// Why `folder` cannot be the backup folder of `m` (empty when it can): it may
// not be the data folder (the folder that holds m's default folder), another
// store's backup folder, or inside either; m's own default folder is allowed.
std::string backupFolderRefusal(const bkMgr& m, const std::string& folder, const std::vector<std::string>& others);

// Snapshot function handed to serve (runBackup of the store): file name, or error.
struct bkResult {
    std::string name;
    std::string err;  // empty on success
};
using snapshotFn = std::function<bkResult()>;

// Decodes a configuration file over `cfg`: members of the wrong type are
// skipped, the others taken. False when the text is not a JSON object.
bool decodeCfgFile(std::string_view text, bkCfg& cfg);
// The configuration file form (one-space indentation, table order, sealed
// members only; the clear secrets are never written).
std::string encodeCfgFile(const bkCfg& cfg);

std::unique_ptr<bkMgr> newBkMgr(const std::string& dir, const std::string& cfgDir);
std::vector<bkFile> files(const std::string& folder);
// Prunes the folder to the newest `keep` files by the time stamp in their
// names; `written` (the file just written) is never deleted, nor a file whose
// name this server does not write, nor, with a cloud target, an unsent one.
void rotate(bkMgr& m, const std::string& folder, int64_t keep, std::string_view written = {});
// Whether a name is that of a backup being checked ("OV_….ovb.<12 hex>.verif")
// or of its temporary file; rotation removes those older than an hour.
bool stagedName(std::string_view name);
// The time stamp YYYYMMDD-HHMMSS in a backup file name, empty when it has none.
std::string backupStamp(std::string_view name);
// Whether a name is one this server writes: "OV_", "auto", "manuel" or
// "fermeture", "_", a time stamp, ".ovb".
bool serverBackupName(std::string_view name);
// Encrypts and writes one backup envelope; the bare file name or an error.
bkResult store(bkMgr& m, std::string_view label, std::string_view envelope);
// The same with the time that names the file given.
bkResult storeAt(bkMgr& m, std::string_view label, std::string_view envelope,
                 std::chrono::system_clock::time_point now);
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
// Reads a backup file back from the disk and checks that it restores: the
// salt and iteration count of `key`, decryption with its key (the tag check
// covers every byte), and, for an "ovbk" envelope, the SHA-256 of its "data"
// against its "meta". A failure says why (French).
platform::Status verifyBackup(const std::string& path, const bkKey& key);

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
// storeAt with a key made beforehand.
bkResult storeWith(bkMgr& m, std::string_view label, std::string_view envelope, bkKeyJob& key,
                   std::chrono::system_clock::time_point now);
// Whether a text is an acceptable backup file name to read.
bool safeName(std::string_view name);
// The status object of the backup interface (takes mu itself).
json::Value status(bkMgr& m);
// Everything under api/bk/ (sub is the path after "api/bk/").
void serve(bkMgr& m, http::Reply& w, http::Request& r, std::string_view sub, const snapshotFn& snap);
