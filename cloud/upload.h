// The upload passes of one backup manager: send its backup files not yet
// sent to the cloud target (WebDAV, a synced folder or Google Drive) and note
// them in the sent list of its cloud::Target (cloud/target.h), which starts a
// pass for every new file and saved configuration the backup side offers it.
#pragma once
#include <string>
#include <vector>

#include "backup/bk_mgr.h"

namespace cloud {

// One upload pass (one at a time per manager; its Target must be attached).
void uploadPending(backup::bkMgr& m);
// Starts uploadPending on a background task without waiting.
void startUploadPending(backup::bkMgr& m);
// Waits until every pass started by startUploadPending has ended (tests and
// shutdown use it before a manager goes away).
void waitBackgroundUploads();
// Forever: sleep 60 s, then one pass.
void loop(backup::bkMgr& m);
// Sends one file; empty on success, else a French message for users.
std::string uploadOne(backup::bkMgr& m, const std::string& folder, const std::string& name, const backup::cloudCfg& c);

struct cloudFolder {
    std::string kind;  // "Google Drive", "OneDrive", "Dropbox"
    std::string path;
};
// The synced folders of the cloud clients found in the home folder.
std::vector<cloudFolder> detectCloudFolders();

}  // namespace cloud
