// The backup interface under api/bk/ (the cloud paths are cloud/serve.h and
// cloud/gdrive.h). Each takes the manager's mu itself; failures are answered
// {"error": French text, "ok": false} (backup/reply.h).
#pragma once
#include <string_view>

#include "backup/bk_mgr.h"
#include "json/value.h"
#include "server/http.h"

namespace backup {

// Whether a text is an acceptable backup file name to read.
bool safeName(std::string_view name);
// The status object of the backup interface (takes mu itself).
json::Value status(bkMgr& m) EXCLUDES(m.mu);
// The backup side's own paths in one call (sub is the path after "api/bk/"):
// status, run, save, file, config; any other 404 "inconnu". The route table
// (app/routes.cpp) runs each path itself; the backup side's tests use this.
void serve(bkMgr& m, http::Reply& w, http::Request& r, std::string_view sub, const snapshotFn& snap);
// api/bk/run: a backup of the store now (snap), {"ok", "name"} or the error.
void apiRun(http::Reply& w, const snapshotFn& snap);
// api/bk/save (POST): an envelope made by the page, encrypted and written.
void apiSave(bkMgr& m, http::Reply& w, http::Request& r);
// api/bk/file?name=: one backup file of the folder, as it is.
void apiFile(bkMgr& m, http::Reply& w, http::Request& r);
// api/bk/config (POST): the settings changed, written, the status.
void apiConfig(bkMgr& m, http::Reply& w, http::Request& r);
// Whether the request comes from the server computer.
bool fromServerComputer(http::Request& r);
// "nouveau" or "ancien": the store of a manager, from its folder's name.
std::string storeOf(const bkMgr& m);

}  // namespace backup
