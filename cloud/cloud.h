// Upload of backup files to the cloud target: WebDAV, a synced folder or Google Drive.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "backup/bk_mgr.h"
#include "server/http.h"

// One upload pass (one at a time per manager).
void uploadPending(bkMgr& m);
// Starts uploadPending on a background task without waiting.
void startUploadPending(bkMgr& m);
// Forever: sleep 60 s, then one pass.
void loop(bkMgr& m);
// Sends one file; empty on success, else a French message for users.
std::string uploadOne(bkMgr& m, const std::string& folder, const std::string& name, const cloudCfg& c);

struct cloudFolder {
    std::string kind;  // "Google Drive", "OneDrive", "Dropbox"
    std::string path;
};
std::vector<cloudFolder> detectCloudFolders();

// api/bk/gdrive/start, poll and disconnect (sub is the whole "gdrive/..." sub-path).
void serveGdrive(bkMgr& m, http::Reply& w, http::Request& r, std::string_view sub);

// api/bk/test: sends a small test file from a private temporary folder.
void serveTest(bkMgr& m, http::Reply& w, http::Request& r);
// api/bk/detect: {"ok": true, "folders": [...] or null}.
void serveDetect(bkMgr& m, http::Reply& w, http::Request& r);
