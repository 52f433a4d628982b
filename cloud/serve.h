// The cloud paths of the backup interface that need no Google account:
// the connection test and the synced-folder detection.
#pragma once
#include "backup/bk_mgr.h"
#include "server/http.h"

namespace cloud {

// api/bk/test: sends a small test file from a private temporary folder.
void apiTest(backup::bkMgr& m, http::Reply& w, http::Request& r);
// api/bk/detect: {"ok": true, "folders": [...] or null}.
void apiDetect(backup::bkMgr& m, http::Reply& w, http::Request& r);

}  // namespace cloud
