// The backup manager of one store: its configuration with sealed secrets,
// the sent list, the Google Drive state and the status texts.
#pragma once
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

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
    void saveCfgLocked();
    void saveSentLocked();
};

// Snapshot function handed to serve (runBackup of the store): file name, or error.
struct bkResult {
    std::string name;
    std::string err;  // empty on success
};
using snapshotFn = std::function<bkResult()>;

// Writes a whole file: temporary name, flush, rename over the path. With
// uniqueTemp each write has its own temporary name (writers racing on one
// name: the later file replaces the earlier one, they never mix). Empty on
// success, else the platform's error text.
std::string writeAtomic(const std::string& path, std::string_view data, unsigned mode = 0600,
                        bool uniqueTemp = false);

// Decodes a configuration file over `cfg`: members of the wrong type are
// skipped, the others taken. False when the text is not a JSON object.
bool decodeCfgFile(std::string_view text, bkCfg& cfg);
// The configuration file form (one-space indentation, table order, sealed
// members only; the clear secrets are never written).
std::string encodeCfgFile(const bkCfg& cfg);

std::unique_ptr<bkMgr> newBkMgr(const std::string& dir, const std::string& cfgDir);
std::vector<bkFile> files(const std::string& folder);
void rotate(bkMgr& m, const std::string& folder, int64_t keep);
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
encResult encOVENC(std::string_view plain, std::string_view password);
// Whether a text is an acceptable backup file name to read.
bool safeName(std::string_view name);
// The status object of the backup interface (takes mu itself).
json::Value status(bkMgr& m);
// Everything under api/bk/ (sub is the path after "api/bk/").
void serve(bkMgr& m, http::Reply& w, http::Request& r, std::string_view sub, const snapshotFn& snap);
