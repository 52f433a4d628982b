// Google Drive: the device authorisation (api/bk/gdrive/...), its tokens and
// the uploads. The authorisation state lives in the manager's cloud::Target
// (Target::gd, under its mu); the client and the connection (refresh token,
// folder) in the manager's settings (bkMgr::cfg.Cloud, under the manager's mu).
#pragma once
#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backup/bk_mgr.h"
#include "cloud/target.h"
#include "json/value.h"
#include "server/http.h"

namespace cloud {

// api/bk/gdrive/start, poll and disconnect (sub is the whole "gdrive/..." sub-path).
// The poll throttling and the code expiry follow the server's clock.
void serveGdrive(backup::bkMgr& m, http::Reply& w, http::Request& r, std::string_view sub);

// The override `name` when OV_GOOGLE_MOCK is set (non-empty) and the override
// is non-empty; the default otherwise. Read afresh at every call.
std::string gEnv(const char* name, const std::string& def);
std::string gOAuthBase();   // OV_GOOGLE_OAUTH or Google's OAuth 2.0 base
std::string gApiBase();     // OV_GOOGLE_API or Google's API base
std::string gUploadBase();  // OV_GOOGLE_UPLOAD or the API host followed by /upload

// Per-file Drive scope asked at connection.
extern const char* const gdScope;
// Name and type of the Drive folder that receives the backups.
extern const char* const gdFolderName;
extern const char* const gdFolderMime;

struct gFormRes {
    json::Value obj;   // the decoded reply object (empty object when not JSON)
    long status = 0;
    std::string err;   // "connexion impossible (...)" on a transport failure
};
// Posts form values (application/x-www-form-urlencoded) with the Google client.
gFormRes gForm(const std::string& url, const std::vector<std::pair<std::string, std::string>>& values);

// Public view of the authorisation state; the record's mu held.
json::Value gdPublic(const Target& t) REQUIRES(t.mu);

struct gdTok {
    std::string token;
    std::string err;  // empty on success
};
// A valid access token (refreshed when needed); mu not held.
gdTok gdToken(backup::bkMgr& m);
// E-mail address of the account behind an access token, empty on any failure.
std::string gdAbout(const std::string& access);

struct gdReply {
    long status = 0;
    std::string body;
    std::string err;  // empty when a reply came
};
// One authorised Drive request, retried once after a 401 with the same body bytes.
gdReply gdReq(backup::bkMgr& m, const std::string& method, const std::string& url, const std::string& contentType,
              const std::string& body);

struct gdFolderRes {
    std::string id;
    std::string err;
};
// Identifier of the backup folder: remembered, found by name or created.
gdFolderRes gdFolder(backup::bkMgr& m);
// Uploads one file of a folder; empty on success, else a French message.
std::string gdUpload(backup::bkMgr& m, const std::string& folder, const std::string& name);

}  // namespace cloud
