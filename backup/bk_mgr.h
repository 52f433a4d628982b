// The backup manager of one store: its configuration with sealed secrets,
// the sent list, the Google Drive state and the status texts; the checks of
// a backup folder; reading one backup file.
#pragma once
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/result.h"

#include "json/value.h"
#include "platform/mutex.h"

namespace backup {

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

struct bkMgr {
    bkMgr();
    ~bkMgr();
    bkMgr(const bkMgr&) = delete;
    bkMgr& operator=(const bkMgr&) = delete;

    platform::Mutex mu;  // guards everything below except the four paths
    std::string dir;       // default backup folder
    std::string cfgPath;   // cfgDir + "/sauvegarde_auto.json"
    std::string cfgDir;
    gdState gd GUARDED_BY(mu);
    std::string sentPath;  // cfgDir + "/sauvegarde_envoyees.json"
    bkCfg cfg GUARDED_BY(mu);
    std::map<std::string, std::string> sent GUARDED_BY(mu);
    std::string lastErr GUARDED_BY(mu);
    std::string lastUp GUARDED_BY(mu);
    std::string lastLocal GUARDED_BY(mu);
    bool uploading GUARDED_BY(mu) = false;
    bool testing GUARDED_BY(mu) = false;  // a connection test (api/bk/test) is running

    // The backup folder in use: cfg.Dir unless blank, else dir. mu held.
    std::string folderLocked() const REQUIRES(mu);
    // Unseals the four sealed members into their clear ones (newBkMgr only).
    void openSecrets() REQUIRES(mu);
    // Write the configuration and the sent list: empty on success, else the
    // reason, which is also logged and kept in lastErr; a failed write is
    // tried again by retrySavesLocked (every tick of the backup loop).
    std::string saveCfgLocked() REQUIRES(mu);
    std::string saveSentLocked() REQUIRES(mu);
    void retrySavesLocked() REQUIRES(mu);
    bool cfgUnsaved GUARDED_BY(mu) = false;
    bool sentUnsaved GUARDED_BY(mu) = false;
    // The last file read back through api/bk/file (a restore reads its file,
    // then makes a safety backup): rotation leaves it in place.
    std::string lastRead GUARDED_BY(mu);
};

// The largest backup file the server writes: the encrypted envelope of
// 512 MiB of plaintext (base64 of the ciphertext and its tag, and the other
// members). A larger file is not read.
constexpr size_t maxBackupPlain = 536870912;
constexpr size_t maxBackupFile = (maxBackupPlain + 16 + 2) / 3 * 4 + 4096;
// Reads one backup file of a folder: a regular file of at most maxBackupFile,
// never through a link; otherwise the French reason as the error.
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

// A manager with its default folder `dir` and its settings folder `cfgDir`:
// the configuration and the sent list read (a file that does not read leaves
// the defaults), the sealed secrets opened.
std::unique_ptr<bkMgr> newBkMgr(const std::string& dir, const std::string& cfgDir);

// The upload queue of the cloud side, told of every new backup file and of
// every saved configuration, so that a pass starts (mu not held). The cloud
// side registers it when it is part of the program (cloud/upload.cpp);
// without one, nothing is sent.
using uploadQueueFn = void (*)(bkMgr& m);
void setUploadQueue(uploadQueueFn fn);
void offerUpload(bkMgr& m);
// The state of the cloud connection shown in the status ("gdrive"), from the
// cloud side when it registered one; mu held. Null otherwise.
using cloudStatusFn = json::Value (*)(const bkMgr& m);
void setCloudStatus(cloudStatusFn fn);
json::Value cloudStatusLocked(const bkMgr& m);

}  // namespace backup
