// The files of a backup folder: listing, names this server writes, pruning.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "backup/bk_mgr.h"

namespace backup {

// One backup file of a folder.
struct bkFile {
    std::string name;
    int64_t size = 0;
    std::chrono::system_clock::time_point mtime{};
};

// The backup files of a folder (regular files named "OV_….ovb"); empty when it cannot be read.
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

}  // namespace backup
