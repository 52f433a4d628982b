// The check of a backup file once written.
#pragma once
#include <string>

#include "backup/encrypt.h"
#include "platform/result.h"

namespace backup {

// Reads a backup file back from the disk and checks that it restores: the
// salt and iteration count of `key`, decryption with its key (the tag check
// covers every byte), and, for an "ovbk" envelope, the SHA-256 of its "data"
// against its "meta". A failure says why (French).
platform::Status verifyBackup(const std::string& path, const bkKey& key);

}  // namespace backup
