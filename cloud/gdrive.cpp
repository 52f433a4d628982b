// Google Drive: the device authorisation flow, access tokens and the upload.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "backup/bk_mgr.h"
#include "backup/reply.h"
#include "cloud/gdrive.h"
#include "cloud/upload.h"
#include "cloud/http_client.h"
#include "json/reader.h"
#include "json/writer.h"
#include "platform/clock.h"
#include "platform/crypto.h"
#include "platform/fs.h"
#include "platform/mutex.h"
#include "platform/text.h"
#include "json/member.h"

namespace cloud {

using clk = std::chrono::system_clock;

// This scope opens only the files the application itself created or was given, so the search in
// gdFolder() does not see a folder of the same name that the user made by hand.
const char* const gdScope = "https://www.googleapis.com/auth/drive.file";
// Goes between single quotes in the search of gdFolder(), so an apostrophe here would end the
// quoted name early.
const char* const gdFolderName = "Orvane - sauvegardes";
const char* const gdFolderMime = "application/vnd.google-apps.folder";

namespace {

const char* const defOAuth = "https://oauth2.googleapis.com";
const char* const defApi = "https://www.googleapis.com";

// A JSON object from at most the bytes given; an empty object otherwise.
json::Value decodeObject(const std::string& body) {
    // Invalid JSON, an array or an HTML error page all end as an empty object, so callers read
    // missing fields as empty and need no separate parse error.
    auto v = json::parse(body);
    if (v && v->isObject()) return std::move(*v);
    return json::Value::object();
}


// A JSON number of seconds cut toward zero; 0 when absent or not a number.
// Kept within a billion seconds either way, so that adding it to a moment
// cannot overflow the clock.
int64_t whole(const json::Value& o, std::string_view key) {
    return std::clamp<int64_t>(json::intOf(o, key), -1000000000, 1000000000);
}

// An empty string counts as blank too.
bool blank(const std::string& s) { return s.find_first_not_of(" \t\r\n\v\f") == std::string::npos; }

std::string transportErr(const std::string& e) { return "connexion impossible (" + std::string(platform::cutUtf8(e, 120)) + ")"; }

}  // namespace

// The address variables count only while OV_GOOGLE_MOCK is non-empty; on its own, a stray
// OV_GOOGLE_API changes nothing. A variable set to an empty string is treated as unset.
std::string gEnv(const char* name, const std::string& def) {
    const char* mock = std::getenv("OV_GOOGLE_MOCK");
    if (!mock || !*mock) return def;
    const char* v = std::getenv(name);
    if (!v || !*v) return def;
    return v;
}

std::string gOAuthBase() { return gEnv("OV_GOOGLE_OAUTH", defOAuth); }
std::string gApiBase() { return gEnv("OV_GOOGLE_API", defApi); }
// The default already ends in "/upload", so gdUpload() gets the path /upload/drive/v3/files by
// adding the same suffix that the other calls use.
std::string gUploadBase() { return gEnv("OV_GOOGLE_UPLOAD", std::string(defApi) + "/upload"); }

// `err` is set only when no HTTP answer came. A refusal by Google leaves it empty, with the HTTP
// status and the decoded body filled in, so callers test `err` first and then the status or the
// "error" field.
gFormRes gForm(const std::string& url, const std::vector<std::pair<std::string, std::string>>& values) {
    gFormRes out;
    // Keys in ascending order, each value form-escaped.
    auto sorted = values;
    // Stable, so values under the same key would keep the caller's order.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string body;
    for (const auto& [k, v] : sorted) {
        if (!body.empty()) body += '&';
        body += platform::percentEscape(k, {}, true);
        body += '=';
        body += platform::percentEscape(v, {}, true);
    }
    client::Request rq;
    rq.method = "POST";
    rq.url = url;
    rq.headers = {"Content-Type: application/x-www-form-urlencoded"};
    rq.body = std::move(body);
    rq.hasBody = true;
    rq.maxBody = 1048576;
    auto res = client::performShared(rq);
    if (res.status == 0) {
        out.err = transportErr(res.err);
        out.obj = json::Value::object();
        return out;
    }
    out.status = res.status;
    out.obj = decodeObject(res.body);
    return out;
}

namespace {

// The public view at the moment `now` that the request began with.
json::Value publicView(const Target& t, clk::time_point now) REQUIRES(t.mu) {
    const googleState& g = t.gd;
    json::Value v = json::Value::object();
    v.set("state", g.state);
    v.set("error", g.err);
    // The user's code and address are shown only while an authorisation is awaited. The device
    // code and access token never go into this view. `now` is the moment `expires` was computed
    // from in gdStart(), so an expires_in of 1800 is reported as exactly 1800.
    if (g.state == "pending") {
        v.set("userCode", g.userCode);
        v.set("url", g.verifyURL);
        v.set("interval", static_cast<long long>(g.interval));
        v.set("expiresIn",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(g.expires - now).count()));
    }
    return v;
}

}  // namespace

json::Value gdPublic(const Target& t) { return publicView(t, platform::clock::wall()); }

// Takes the token as an argument because gdPoll() calls it while holding the manager's lock, which
// gdToken() would take itself. Any failure gives an empty string, and the caller then keeps the
// address it had.
std::string gdAbout(const std::string& access) {
    client::Request rq;
    rq.url = gApiBase() + "/drive/v3/about?fields=user(emailAddress)";
    rq.headers = {"Authorization: Bearer " + access};
    rq.maxBody = 65536;
    auto res = client::performShared(rq);
    if (res.status == 0) return "";
    json::Value o = decodeObject(res.body);
    const json::Value* u = o.get("user");
    return u ? json::textOf(*u, "emailAddress") : std::string();
}

namespace {

// First step of the device flow: obtain a code for the user to enter at Google. The record is
// replaced only once Google has accepted, so a failed start leaves the earlier state as it was.
void gdStart(backup::bkMgr& m, Target& t, http::Reply& w, clk::time_point now) REQUIRES(m.mu, t.mu) {
    const backup::cloudCfg& c = m.cfg.Cloud;
    // Only the client id is sent now, but the secret is demanded at once because gdPoll() cannot
    // exchange the code without it.
    if (c.Type != "gdrive" || blank(c.ClientID) || c.ClientSecret.empty()) {
        backup::jerr(w, 400, "renseignez d'abord l'identifiant client et le secret client Google, puis enregistrez");
        return;
    }
    auto r = gForm(gOAuthBase() + "/device/code", {{"client_id", c.ClientID}, {"scope", gdScope}});
    if (!r.err.empty()) {
        backup::jerr(w, 502, r.err);
        return;
    }
    std::string device = json::textOf(r.obj, "device_code");
    if (r.status != 200 || device.empty()) {
        backup::jerr(w, 502,
                     "Google a refusé la demande (" + json::textOf(r.obj, "error") + ") : vérifiez l'identifiant client");
        return;
    }
    googleState g;
    g.state = "pending";
    g.deviceCode = device;
    g.userCode = json::textOf(r.obj, "user_code");
    g.verifyURL = json::textOf(r.obj, "verification_url");
    // Google's own field is verification_url; verification_uri is the name in the device flow
    // standard.
    if (g.verifyURL.empty()) g.verifyURL = json::textOf(r.obj, "verification_uri");
    g.interval = whole(r.obj, "interval");
    // An absent interval reads as 0 and becomes 5, the standard's default. So does 2, while 3 is
    // kept.
    if (g.interval < 3) g.interval = 5;
    // Without expires_in the code expires at `now`, and a later poll reports it as expired.
    g.expires = now + std::chrono::seconds(whole(r.obj, "expires_in"));
    // Replacing the whole record also drops the cached access token; gdToken() gets another if a
    // refresh token is still held.
    t.gd = g;
    backup::jok(w, json::Value::object({{"gdrive", publicView(t, now)}, {"ok", true}}));
}

// Moves a pending authorisation to ok, denied, expired or error. In those other states it contacts
// nobody and only reports, so the page may call it as often as it likes.
void gdPoll(backup::bkMgr& m, Target& t, http::Reply& w, clk::time_point now) REQUIRES(m.mu, t.mu) {
    googleState& g = t.gd;
    if (g.state == "pending") {
        if (now > g.expires) {
            g.state = "expired";
            g.err = "le code a expiré : recommencez";
            g.deviceCode.clear();
        } else if (now - g.lastPoll >= std::chrono::seconds(g.interval)) {
            // Set before the call, so that a failed attempt also uses up the interval. With 5 s,
            // after a request at 0 s, polls at 2 and 4 s only read the state and one at 6 s asks
            // Google again.
            g.lastPoll = now;
            backup::cloudCfg& c = m.cfg.Cloud;
            auto r = gForm(gOAuthBase() + "/token", {{"client_id", c.ClientID},
                                                     {"client_secret", c.ClientSecret},
                                                     {"device_code", g.deviceCode},
                                                     {"grant_type", "urn:ietf:params:oauth:grant-type:device_code"}});
            // The refresh token decides success, not the HTTP status: without it the connection
            // could not outlive the first access token.
            std::string refresh = r.err.empty() ? json::textOf(r.obj, "refresh_token") : std::string();
            if (!r.err.empty()) {
                // The state stays pending, so a network failure is retried by a later poll with
                // the same device code.
                g.err = r.err;
            } else if (!refresh.empty()) {
                c.Refresh = refresh;
                // The folder id belongs to the Drive of the account connected before; gdFolder()
                // will look it up again in the new one.
                c.FolderID.clear();
                g.access = json::textOf(r.obj, "access_token");
                // The token is given up 60 s early, so that it does not expire during a call: 3600
                // s counts as 3540. Counting from the start of the request also covers the time
                // the exchange took.
                g.accessExp = now + std::chrono::seconds(whole(r.obj, "expires_in")) - std::chrono::seconds(60);
                g.state = "ok";
                g.err.clear();
                g.deviceCode.clear();
                std::string email = gdAbout(g.access);
                if (!email.empty()) c.Email = email;
                m.saveCfgLocked();
                startUploadPending(m);  // runs once this request lets go of mu
            } else {
                // While the user has not yet answered, Google sends authorization_pending: the
                // empty branch keeps the state pending. The branches for a denial, an expired code
                // or an unknown error end the attempt and clear the device code.
                std::string e = json::textOf(r.obj, "error");
                if (e.empty() || e == "authorization_pending") {
                } else if (e == "slow_down") {
                    // The slower pace lasts for the rest of this attempt, 5 s becoming 10, and the
                    // page learns it through "interval" in the view.
                    g.interval += 5;
                } else if (e == "access_denied") {
                    g.state = "denied";
                    g.err = "autorisation refusée sur le compte Google";
                    g.deviceCode.clear();
                } else if (e == "expired_token") {
                    g.state = "expired";
                    g.err = "le code a expiré : recommencez";
                    g.deviceCode.clear();
                } else {
                    g.state = "error";
                    g.err = "Google : " + e;
                    g.deviceCode.clear();
                }
            }
        }
    }
    // A failed authorisation is still answered with ok true; its outcome is in "gdrive".
    // "connected" tells whether a refresh token is held, so a denied attempt to reconnect leaves
    // it true for the earlier account.
    backup::jok(w, json::Value::object({{"connected", !m.cfg.Cloud.Refresh.empty()},
                                        {"email", m.cfg.Cloud.Email},
                                        {"gdrive", publicView(t, now)},
                                        {"ok", true}}));
}

void gdDisconnect(backup::bkMgr& m, Target& t, http::Reply& w) REQUIRES(m.mu, t.mu) {
    backup::cloudCfg& c = m.cfg.Cloud;
    // Has to come before the clearing below, which erases the token to revoke. A failure at Google
    // does not stop the local disconnection.
    if (!c.Refresh.empty()) gForm(gOAuthBase() + "/revoke", {{"token", c.Refresh}});  // outcome ignored
    c.Refresh.clear();
    c.FolderID.clear();
    c.Email.clear();
    // Drops the cached access token as well as any code still awaiting the user.
    t.gd = googleState{};
    // The authorisation is revoked at Google whatever happens here: it stays
    // dropped in memory and the write is tried again by the backup loop.
    if (std::string err = m.saveCfgLocked(); !err.empty())
        return backup::jerr(w, 500, "enregistrement impossible : " + err);
    backup::jok(w, json::Value::object({{"ok", true}}));
}

}  // namespace

void serveGdrive(backup::bkMgr& m, http::Reply& w, http::Request& r, std::string_view sub) {
    // Read before waiting for the locks: a poll held up behind another is judged by when it
    // arrived, so it does not ask Google again at once because of the wait.
    const clk::time_point now = platform::clock::wall();
    Target& t = targetOf(m);
    // Each of these holds the manager's lock and then its record's for the
    // whole request, calls to Google included.
    if (sub == "gdrive/start") {
        if (r.method != "POST") return backup::jerr(w, 405, "POST attendu");
        // The manager's lock first, then the record's, as in gdToken(); the reverse order in one
        // place could deadlock two requests.
        platform::Lock l(m.mu);
        platform::Lock tl(t.mu);
        gdStart(m, t, w, now);
    } else if (sub == "gdrive/poll") {
        platform::Lock l(m.mu);
        platform::Lock tl(t.mu);
        gdPoll(m, t, w, now);
    } else if (sub == "gdrive/disconnect") {
        if (r.method != "POST") return backup::jerr(w, 405, "POST attendu");
        platform::Lock l(m.mu);
        platform::Lock tl(t.mu);
        gdDisconnect(m, t, w);
    } else {
        backup::jerr(w, 404, "inconnu");
    }
}

// Returns either a token or an error text. It takes both locks itself, so callers must not hold
// them, and it releases them during the call to Google so that a slow answer does not block the
// other requests.
gdTok gdToken(backup::bkMgr& m) {
    const clk::time_point now = platform::clock::wall();
    Target& t = targetOf(m);
    backup::cloudCfg c;
    {
        platform::Lock l(m.mu);
        // A copy, because the settings may change once the lock is released; the refresh below
        // works on these values throughout.
        c = m.cfg.Cloud;
        platform::Lock tl(t.mu);  // after the manager's mu, in order
        // A cached token counts only while the connection it came from is held.
        if (!c.Refresh.empty() && !t.gd.access.empty() && now < t.gd.accessExp) return {t.gd.access, ""};
    }
    if (c.Refresh.empty()) return {"", "Google Drive n'est pas connecté : cliquez sur « Connecter à Google »"};
    auto r = gForm(gOAuthBase() + "/token", {{"client_id", c.ClientID},
                                             {"client_secret", c.ClientSecret},
                                             {"refresh_token", c.Refresh},
                                             {"grant_type", "refresh_token"}});
    if (!r.err.empty()) return {"", r.err};
    std::string e = json::textOf(r.obj, "error");
    // The OAuth answer for a refresh token that is expired or revoked, which no retry can repair.
    // Other errors leave the authorisation in place for another attempt.
    if (e == "invalid_grant") {
        platform::Lock l(m.mu);
        // Only the authorisation that was refused is dropped: an account
        // connected again meanwhile stays connected.
        if (m.cfg.Cloud.Refresh == c.Refresh) {
            m.cfg.Cloud.Refresh.clear();
            m.cfg.Cloud.FolderID.clear();
            m.saveCfgLocked();
        }
        return {"", "l'autorisation Google a expiré ou a été retirée : reconnectez Google Drive"};
    }
    std::string tok = json::textOf(r.obj, "access_token");
    if (r.status != 200 || tok.empty()) return {"", "Google a refusé le renouvellement (" + e + ")"};
    platform::Lock l(t.mu);
    // If the user disconnected during the call, this token stays unused: the cached path above
    // also requires a refresh token in the settings.
    t.gd.access = tok;
    t.gd.accessExp = now + std::chrono::seconds(whole(r.obj, "expires_in")) - std::chrono::seconds(60);
    return {tok, ""};
}

// Sends one authorised request, repeated at most once after a 401. `err` covers only a missing
// token or the lack of an answer; HTTP errors come back in `status` for the caller to interpret.
gdReply gdReq(backup::bkMgr& m, const std::string& method, const std::string& url, const std::string& contentType,
              const std::string& body) {
    gdReply out;
    Target& target = targetOf(m);
    for (int attempt = 0; attempt < 2; ++attempt) {
        gdTok t = gdToken(m);
        if (!t.err.empty()) {
            out.err = t.err;
            return out;
        }
        client::Request rq;
        rq.method = method;
        rq.url = url;
        rq.headers = {"Authorization: Bearer " + t.token};
        if (!contentType.empty()) rq.headers.push_back("Content-Type: " + contentType);
        rq.bodyRef = &body;  // the same bytes at each attempt, never rebuilt
        // The body reference is set for every method, so this flag is what keeps a GET from
        // sending one.
        rq.hasBody = method != "GET" && method != "HEAD";
        rq.maxBody = 1048576;
        auto res = client::performShared(rq);
        if (res.status == 0) {
            out.err = transportErr(res.err);
            return out;
        }
        // Google may reject a token before its stated end. The cached one is dropped only if it is
        // still the one just refused, since another thread may have stored a newer one. A second
        // 401 goes to the caller as an ordinary status.
        if (res.status == 401 && attempt == 0) {
            platform::Lock l(target.mu);
            if (target.gd.access == t.token) target.gd.access.clear();  // gdToken refreshes
            continue;
        }
        out.status = res.status;
        out.body = std::move(res.body);
        return out;
    }
    return out;  // not reached: the second attempt always returns
}

// Uses the remembered folder id, else searches by name, else creates the folder, and saves what it
// found. The lock is released before the requests, because gdReq() takes it again through
// gdToken().
gdFolderRes gdFolder(backup::bkMgr& m) {
    {
        platform::Lock l(m.mu);
        if (!m.cfg.Cloud.FolderID.empty()) return {m.cfg.Cloud.FolderID, ""};
    }
    // Without the trashed condition, a folder the user has put in the bin would be found and used
    // again.
    std::string q = std::string("name='") + gdFolderName + "' and mimeType='" + gdFolderMime + "' and trashed=false";
    auto s = gdReq(m, "GET", gApiBase() + "/drive/v3/files?fields=files(id)&q=" + platform::percentEscape(q, {}, true), "", "");
    if (!s.err.empty()) return {"", s.err};
    std::string id;
    if (s.status == 200) {
        json::Value o = decodeObject(s.body);
        const json::Value* fl = o.get("files");
        // Each level is tested before use; if several folders match, the first is taken. An empty
        // list leaves `id` empty, which leads to the creation below.
        if (fl && fl->isArray() && !fl->asArray().empty() && fl->asArray()[0].isObject())
            id = json::textOf(fl->asArray()[0], "id");
    }
    if (id.empty()) {
        std::string meta;
        json::Writer(meta)
            .beginObject()
            .key("mimeType")
            .string(gdFolderMime)
            .key("name")
            .string(gdFolderName)
            .endObject();
        auto c = gdReq(m, "POST", gApiBase() + "/drive/v3/files?fields=id", "application/json", meta);
        if (!c.err.empty()) return {"", c.err};
        // A reply longer than 64 KiB is cut, no longer parses and so counts as a failed creation.
        if (c.status < 300) id = json::textOf(decodeObject(c.body.substr(0, 65536)), "id");
        if (c.status >= 300 || id.empty())
            return {"", "création du dossier Google Drive impossible (" + std::to_string(c.status) + ")"};
    }
    platform::Lock l(m.mu);
    m.cfg.Cloud.FolderID = id;
    m.saveCfgLocked();
    return {id, ""};
}

// Returns an empty string on success, else a message for the user. The file is read first, so an
// unreadable backup costs no call to Google.
std::string gdUpload(backup::bkMgr& m, const std::string& folder, const std::string& name) {
    auto data = backup::readBackup(folder, name);
    if (!data) return data.error();
    auto f = gdFolder(m);
    if (!f.err.empty()) return f.err;

    // 30 random bytes make 60 hexadecimal characters, within the 70 that multipart allows, and
    // long enough that the backup will not contain them by chance.
    std::string boundary = platform::crypto::hex(platform::crypto::randomBytes(30));
    std::string meta;
    json::Writer(meta).beginObject().key("name").string(name).key("parents").beginArray().string(f.id).endArray().endObject();
    std::string body;
    // Delimiters and part headers take 290 bytes, so 400 suffices and the body never has to grow,
    // which would copy the backup once more.
    body.reserve(data->size() + meta.size() + 400);
    body += "--" + boundary + "\r\n";
    body += "Content-Type: application/json; charset=UTF-8\r\n\r\n";
    body += meta;
    body += "\n";
    body += "\r\n--" + boundary + "\r\n";
    body += "Content-Type: application/octet-stream\r\n\r\n";
    body += *data;
    // The line break before the boundary belongs to the delimiter, so the stored file gets no
    // extra bytes at its end.
    body += "\r\n--" + boundary + "--\r\n";
    std::string().swap(*data);  // the copy in the body is enough

    // A multipart upload expects the metadata part first and the file second, and the boundary in
    // the header must be the one used in the body.
    auto r = gdReq(m, "POST", gUploadBase() + "/drive/v3/files?uploadType=multipart&fields=id",
                   "multipart/related; boundary=" + boundary, body);
    if (!r.err.empty()) return r.err;
    if (r.status == 404) {
        platform::Lock l(m.mu);
        // A 404 here means the remembered parent folder is gone. It is forgotten only if it is
        // still the one this upload used, as another pass may have stored a new folder since.
        if (m.cfg.Cloud.FolderID == f.id) {
            m.cfg.Cloud.FolderID.clear();
            m.saveCfgLocked();
        }
        return "dossier Google Drive introuvable : il sera recréé au prochain essai";
    }
    if (r.status == 403) return "Google Drive a refusé l'envoi (espace plein ou droit insuffisant)";
    if (r.status < 300) return "";
    return "Google Drive a répondu " + std::to_string(r.status);
}

}  // namespace cloud
