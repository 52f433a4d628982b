// The backup manager of one store: its configuration with sealed secrets
// (the cloud's settings among them) and the status texts, and the upload
// queue attached to it (the sent list, the upload status and the Google
// Drive state are the queue's); the checks of a backup folder; reading one
// backup file.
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

struct uploadQueue;

struct bkMgr {
    bkMgr();
    ~bkMgr();
    bkMgr(const bkMgr&) = delete;
    bkMgr& operator=(const bkMgr&) = delete;

    platform::Mutex mu;  // guards everything below except the three paths and the queue
    std::string dir;       // default backup folder
    std::string cfgPath;   // cfgDir + "/sauvegarde_auto.json"
    std::string cfgDir;
    bkCfg cfg GUARDED_BY(mu);
    std::string lastErr GUARDED_BY(mu);
    std::string lastLocal GUARDED_BY(mu);

    // The backup folder in use: cfg.Dir unless blank, else dir. mu held.
    std::string folderLocked() const REQUIRES(mu);
    // Unseals the four sealed members into their clear ones (newBkMgr only).
    void openSecrets() REQUIRES(mu);
    // Writes the configuration: empty on success, else the reason, which is
    // also logged and kept in lastErr; a failed write is tried again by
    // retrySavesLocked (every tick of the backup loop), with the queue's
    // sent list.
    std::string saveCfgLocked() REQUIRES(mu);
    void retrySavesLocked() REQUIRES(mu);
    bool cfgUnsaved GUARDED_BY(mu) = false;
    // The last file read back through api/bk/file (a restore reads its file,
    // then makes a safety backup): rotation leaves it in place.
    std::string lastRead GUARDED_BY(mu);

    // The upload queue, owned by the manager: attached once at start-up,
    // before any other thread knows the manager, and read without a lock
    // after that. Null when the program has no cloud side (nothing is sent,
    // no sent list is kept).
    void attachQueue(std::unique_ptr<uploadQueue> q);
    uploadQueue* queue() const { return queue_.get(); }

private:
    std::unique_ptr<uploadQueue> queue_;
};

// What the upload queue of a manager shows the backup side (a copy).
struct queueView {
    std::map<std::string, std::string> sent;  // file name -> time sent ("" or absent: not sent)
    std::string lastUp;                       // time of the last upload, "" before the first
};

// The upload queue of one manager as the backup side sees it. The cloud side
// implements it (cloud::Target, which owns the sent list, the upload status
// and the Google state under a lock of its own, taken after the manager's mu, never
// before) and attaches it to its manager at start-up (bkMgr::attachQueue).
struct uploadQueue {
    virtual ~uploadQueue() = default;
    // A new backup file or saved settings: a pass starts in the background.
    // No lock needed.
    virtual void offer() = 0;
    // The sent list and the time of the last upload; may be called with the
    // manager's mu held.
    virtual queueView view() = 0;
    // Rotation deleted `names`: their entries leave the sent list, which is
    // written (even when nothing changed); a failed write is reported in
    // m.lastErr and tried again by retrySaves.
    virtual void forget(bkMgr& m, const std::vector<std::string>& names) REQUIRES(m.mu) = 0;
    // A sent list that could not be written is written again.
    virtual void retrySaves(bkMgr& m) REQUIRES(m.mu) = 0;
    // The state of the Google connection shown in the status ("gdrive").
    virtual json::Value googleStatus(const bkMgr& m) REQUIRES(m.mu) = 0;
    // Saved settings hold no Google connection any more: the credentials
    // cached for the one there was (access token, a pending authorisation)
    // go with it when `wasConnected` or a token is cached.
    virtual void connectionDropped(bkMgr& m, bool wasConnected) REQUIRES(m.mu) = 0;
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
// the configuration read (a file that does not read leaves the defaults),
// the sealed secrets opened. No upload queue is attached yet.
std::unique_ptr<bkMgr> newBkMgr(const std::string& dir, const std::string& cfgDir);

// Tells the manager's upload queue about a new backup file or saved settings
// (mu not held); nothing without a queue.
void offerUpload(bkMgr& m);
// The queue's view (empty without a queue); mu may be held.
queueView queueViewOf(bkMgr& m);
// The state of the Google connection for the status, from the queue; mu
// held. Null without a queue.
json::Value cloudStatusLocked(const bkMgr& m) REQUIRES(m.mu);

}  // namespace backup
