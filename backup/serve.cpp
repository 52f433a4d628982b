// The backup interface under api/bk/: status, backups now, browser backups,
// reading a backup file and the configuration.
#include <simdjson.h>

#include <chrono>
#include <cmath>
#include <optional>

#include "access/origin.h"
#include "access/remote.h"
#include "backup/serve.h"

#include "backup/bk_mgr.h"
#include "backup/encrypt.h"
#include "backup/reply.h"
#include "backup/rotate.h"
#include "backup/util.h"
#include "json/reader.h"
#include "json/writer.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/text.h"
#include "json/member.h"

namespace backup {

namespace {

constexpr size_t kSaveLimit = 536870912;  // 512 MiB
constexpr size_t kConfigLimit = 65536;
constexpr size_t kStatusFiles = 60;

const char kJsonType[] = "application/json; charset=utf-8";
const char kServerOnly[] =
    "Le dossier des sauvegardes et le dossier synchronisé se changent uniquement depuis l'ordinateur serveur.";

}  // namespace

// The server computer itself, not through a remote session (the rule of the
// remote-access administration).
bool fromServerComputer(http::Request& r) {
    if (!auth::isServerMachine(r)) return false;
    auth::sessPtr s = auth::sessionOf(r);
    return !(s && s->Remote);
}

// The store a manager belongs to: its configuration folder is "config_" + name.
std::string storeOf(const bkMgr& m) {
    std::string base = m.cfgDir;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    size_t slash = base.find_last_of('/');
    if (slash != std::string::npos) base = base.substr(slash + 1);
    if (base.rfind("config_", 0) == 0) base = base.substr(7);
    return base;
}

namespace {
// The posted configuration.
struct cfgPost {
    std::optional<bool> enabled;
    std::string pass;
    int64_t everyMin = 0;
    int64_t keepLocal = 0;
    std::optional<std::string> dir;
    std::optional<cloudCfg> cloud;
};

bool decodeCfgPost(std::string_view body, cfgPost& p) {
    std::optional<json::Value> v = json::parse(body);
    if (!v || !v->isObject()) return false;
    if (const json::Value* e = v->get("enabled"); e && !e->isNull()) {
        if (!e->isBool()) return false;
        p.enabled = e->asBool();
    }
    bool hasDir = false;
    std::string dir;
    if (!json::readText(*v, "pass", p.pass) || !json::readWhole(*v, "everyMin", p.everyMin) ||
        !json::readWhole(*v, "keepLocal", p.keepLocal) || !json::readText(*v, "dir", dir, &hasDir))
        return false;
    if (hasDir) p.dir = dir;
    if (const json::Value* c = v->get("cloud"); c && !c->isNull()) {
        if (!c->isObject()) return false;
        cloudCfg n;
        if (!json::readText(*c, "type", n.Type) || !json::readText(*c, "folder", n.Folder) || !json::readText(*c, "url", n.URL) ||
            !json::readText(*c, "user", n.User) || !json::readText(*c, "email", n.Email) || !json::readText(*c, "pass", n.Pass) ||
            !json::readText(*c, "clientId", n.ClientID) || !json::readText(*c, "clientSecret", n.ClientSecret) ||
            !json::readText(*c, "refresh", n.Refresh) || !json::readText(*c, "folderId", n.FolderID) ||
            !json::readText(*c, "passEnc", n.PassEnc) || !json::readText(*c, "clientSecretEnc", n.ClientSecretEnc) ||
            !json::readText(*c, "refreshEnc", n.RefreshEnc))
            return false;
        // Sealed members are computed when the file is written, never taken from outside.
        n.PassEnc.clear();
        n.ClientSecretEnc.clear();
        n.RefreshEnc.clear();
        p.cloud = std::move(n);
    }
    return true;
}

}  // namespace

void apiRun(http::Reply& w, const snapshotFn& snap) {
    if (!snap) return jerr(w, 404, "non disponible");
    bkResult r = snap();
    if (!r.err.empty()) return jerr(w, 500, r.err);
    jok(w, json::Value::object({{"ok", true}, {"name", r.name}}));
}

namespace {

// "data" and "label" of a browser backup body, read in place: the strings
// are views into the parser's buffer, the body holds no other copy. Members
// follow the reader's rules (the last of duplicates wins; absent or null is
// empty; another type is an error). The parser must outlive the views.
enum class saveRead { ok, invalid, retry };

saveRead readSaveBody(simdjson::dom::parser& p, std::string& body, std::string_view& data, std::string& label) {
    size_t n = body.size();
    body.append(simdjson::SIMDJSON_PADDING, '\0');
    // As deep as the reader allows.
    if (p.allocate(std::max<size_t>(n, 64), json::maxDepth)) return saveRead::invalid;
    simdjson::dom::element root;
    auto err = p.parse(body.data(), n, false).get(root);
    if (err == simdjson::NUMBER_ERROR) return saveRead::retry;  // integers beyond 64 bits: the reader widens them
    if (err) return saveRead::invalid;
    simdjson::dom::object o;
    if (root.get_object().get(o)) return saveRead::invalid;
    std::string_view lab;
    for (auto field : o) {
        if (field.key != "data" && field.key != "label") continue;
        std::string_view* target = field.key == "data" ? &data : &lab;
        if (field.value.is_null()) {
            *target = {};
            continue;
        }
        if (field.value.get_string().get(*target)) return saveRead::invalid;
    }
    label = std::string(lab);
    return saveRead::ok;
}

}  // namespace

void apiSave(bkMgr& m, http::Reply& w, http::Request& r) {
    if (r.method != "POST") return jerr(w, 405, "POST attendu");
    http::BodyRead body = r.readBody(kSaveLimit);
    // The key is derived while the body is read.
    bkKeyJob key(m);
    std::string label;
    std::string_view data;
    std::string widened;
    simdjson::dom::parser p;
    saveRead got = readSaveBody(p, body.data, data, label);
    if (got == saveRead::retry) {
        body.data.resize(body.data.size() - simdjson::SIMDJSON_PADDING);
        widened = json::widenBigIntegers(body.data);
        got = widened.empty() ? saveRead::invalid : readSaveBody(p, widened, data, label);
    }
    // The strings are in the parser's buffer now.
    body.data.clear();
    body.data.shrink_to_fit();
    widened.clear();
    widened.shrink_to_fit();
    if (got != saveRead::ok || data.empty()) return jerr(w, 400, "requête invalide");
    if (label != "manuel" && label != "fermeture") label = "auto";
    bkResult res = storeWith(m, label, data, key);
    if (!res.err.empty()) return jerr(w, 500, res.err);
    jok(w, json::Value::object({{"ok", true}, {"name", res.name}}));
}

void apiFile(bkMgr& m, http::Reply& w, http::Request& r) {
    std::string name = r.queryParam("name");
    if (!safeName(name)) return jerr(w, 400, "nom invalide");
    std::string folder;
    {
        platform::Lock lock(m.mu);
        folder = m.folderLocked();
    }
    // Only a regular file of at most the largest backup the server writes.
    std::optional<std::string> text = readBackup(folder, name);
    if (!text) return jerr(w, 404, "fichier introuvable");
    {
        platform::Lock lock(m.mu);
        m.lastRead = name;
    }
    jok(w, json::Value::object({{"ok", true}, {"name", name}, {"text", *text}}));
}

void apiConfig(bkMgr& m, http::Reply& w, http::Request& r) {
    if (r.method != "POST") return jerr(w, 405, "POST attendu");
    http::BodyRead body = r.readBody(kConfigLimit);
    cfgPost p;
    if (!decodeCfgPost(body.data, p)) return jerr(w, 400, "requête invalide");
    // A path is used as it is typed: a NUL or a line break in it would make
    // it name another file than the one shown.
    if (p.dir && hasControl(*p.dir))
        return jerr(w, 400, "dossier des sauvegardes invalide : caractère de contrôle interdit");
    if (p.cloud && hasControl(p.cloud->Folder))
        return jerr(w, 400, "dossier synchronisé invalide : caractère de contrôle interdit");
    const bool server = fromServerComputer(r);
    const std::vector<std::string> others = otherBackupFolders(m);
    std::vector<std::string> events;  // journaled once the lock is let go
    {
        platform::Lock lock(m.mu);
        bkCfg& c = m.cfg;
        // Every check comes before the first change: a refused request changes nothing.
        if (!p.pass.empty() && runeCount(p.pass) < 8)
            return jerr(w, 400, "le mot de passe de sauvegarde doit contenir au moins 8 caractères");
        if (p.cloud && p.cloud->Type != "" && p.cloud->Type != "dossier" && p.cloud->Type != "webdav" &&
            p.cloud->Type != "gdrive")
            return jerr(w, 400, "type de cloud inconnu");

        // Where the backups go is decided at the server computer; every post
        // may send the folders back unchanged.
        std::string newDir = p.dir ? std::string(platform::trimUnicode(*p.dir)) : c.Dir;
        // Compared without the blanks around them, which the page does not send back.
        bool dirChanged = newDir != platform::trimUnicode(c.Dir);
        bool folderChanged = p.cloud && p.cloud->Type == "dossier" &&
                             !(c.Cloud.Type == "dossier" &&
                               platform::trimUnicode(p.cloud->Folder) == platform::trimUnicode(c.Cloud.Folder));
        if ((dirChanged || folderChanged) && !server) return jerr(w, 403, kServerOnly);
        if (dirChanged && !newDir.empty())
            if (std::string why = backupFolderRefusal(m, newDir, others); !why.empty()) return jerr(w, 400, why);
        if (folderChanged && !platform::trimUnicode(p.cloud->Folder).empty())
            if (std::string why = backupFolderRefusal(m, p.cloud->Folder, others); !why.empty())
                return jerr(w, 400, why);

        if (!server) {
            if (p.enabled && !*p.enabled && c.Enabled) events.push_back("sauvegardes automatiques désactivées");
            if (!p.pass.empty()) events.push_back("mot de passe de sauvegarde changé");
            if (p.cloud) {
                const cloudCfg& n = *p.cloud;
                const cloudCfg& cur = c.Cloud;
                if (n.Type != cur.Type || n.URL != cur.URL || n.User != cur.User || n.ClientID != cur.ClientID ||
                    (n.Type == "webdav" && !n.Pass.empty()) || (n.Type == "gdrive" && !n.ClientSecret.empty()))
                    events.push_back("destination cloud changée : type=" + platform::logQuote(n.Type));
            }
        }

        bkCfg before = c;
        const bool unsavedBefore = m.cfgUnsaved;
        // Set when the new settings hold no Google connection: whether they held one.
        std::optional<bool> connectionGone;
        if (p.enabled) c.Enabled = *p.enabled;
        if (!p.pass.empty()) c.Pass = p.pass;
        if (p.everyMin >= 1 && p.everyMin <= 1440) c.EveryMin = p.everyMin;
        if (p.keepLocal >= 3 && p.keepLocal <= 365) c.KeepLocal = p.keepLocal;
        if (dirChanged) c.Dir = newDir;  // else the folder stays exactly as it was
        if (p.cloud) {
            cloudCfg n = std::move(*p.cloud);
            const cloudCfg& cur = c.Cloud;
            if (n.Type == "dossier" && !folderChanged) n.Folder = cur.Folder;
            std::vector<std::string> dropped;
            // A stored secret stays only with the target it was typed for: the
            // WebDAV password with its address and user, the Google client
            // secret with its client.
            bool sameTarget = n.Type == cur.Type &&
                              (n.Type != "webdav" || (n.URL == cur.URL && n.User == cur.User));
            if (n.Pass.empty()) {
                if (sameTarget) n.Pass = cur.Pass;
                else if (!cur.Pass.empty() && n.Type == "webdav" && cur.Type == "webdav")
                    dropped.push_back("mot de passe WebDAV effacé : l'adresse ou l'utilisateur a changé, saisissez-le à nouveau");
            }
            n.Refresh.clear();
            n.FolderID.clear();
            if (n.Type == "gdrive" && cur.Type == "gdrive") {
                if (n.ClientSecret.empty()) {
                    if (n.ClientID == cur.ClientID) n.ClientSecret = cur.ClientSecret;
                    else if (!cur.ClientSecret.empty())
                        dropped.push_back("secret client Google effacé : l'identifiant client a changé, saisissez-le à nouveau");
                }
                if (n.ClientID == cur.ClientID && n.ClientSecret == cur.ClientSecret) {
                    n.Refresh = cur.Refresh;
                    n.FolderID = cur.FolderID;
                }
            }
            // A dropped connection takes every credential cached for it along
            // (access token, folder, a pending authorisation): nothing more is
            // sent to the former account (once the settings are written).
            if (n.Refresh.empty()) connectionGone = !cur.Refresh.empty();
            c.Cloud = std::move(n);
            if (!dropped.empty()) {
                std::string msg;
                for (const std::string& d : dropped) msg += (msg.empty() ? "" : " ; ") + d;
                m.lastErr = msg;
            }
        }
        if (std::string err = m.saveCfgLocked(); !err.empty()) {
            // What the screen shows is what a restart shows: the old settings,
            // with the connection they hold and a write they still wait for.
            c = std::move(before);
            m.cfgUnsaved = unsavedBefore;
            return jerr(w, 500, "enregistrement impossible : " + err);
        }
        if (connectionGone)
            if (uploadQueue* q = m.queue()) q->connectionDropped(m, *connectionGone);
    }
    if (!events.empty()) {
        std::string from = " (" + storeOf(m) + ") depuis " + platform::logSafe(r.remoteHost());
        for (const std::string& e : events) auth::rEvent("sauvegarde : " + e + from);
    }
    offerUpload(m);
    jok(w, status(m));
}

void jok(http::Reply& w, const json::Value& v) {
    w.status = 200;
    w.setHeader("Content-Type", kJsonType);
    w.setHeader("Cache-Control", "no-store");
    w.body = json::toJson(v);
    w.body += '\n';
}

void jerr(http::Reply& w, int status, std::string_view message) {
    w.status = status;
    w.setHeader("Content-Type", kJsonType);
    w.body = json::toJson(json::Value::object({{"error", message}, {"ok", false}}));
    w.body += '\n';
}

bool safeName(std::string_view n) {
    return n.size() >= 3 && n.substr(0, 3) == "OV_" && n.size() >= 4 && n.substr(n.size() - 4) == ".ovb" &&
           n.find_first_of("/\\:") == std::string_view::npos && n.find("..") == std::string_view::npos;
}

json::Value status(bkMgr& m) {
    std::string folder;
    bkCfg cfg;
    {
        platform::Lock lock(m.mu);
        folder = m.folderLocked();
        cfg = m.cfg;
    }
    std::vector<bkFile> list = files(folder);

    json::Value v = json::Value::object();
    json::Value fl = json::Value::array();
    int64_t pending = 0;
    {
        platform::Lock lock(m.mu);
        // The upload queue's lock comes after mu: asking it here is in order.
        const queueView q = queueViewOf(m);
        for (auto it = list.rbegin(); it != list.rend(); ++it) {
            auto s = q.sent.find(it->name);
            std::string sent = s == q.sent.end() ? "" : s->second;
            if (sent.empty() && !cfg.Cloud.Type.empty()) ++pending;
            if (fl.asArray().size() < kStatusFiles) {
                fl.push(json::Value::object({{"name", it->name},
                                             {"size", static_cast<double>(it->size)},
                                             {"mtime", platform::localDateTime(it->mtime)},
                                             {"sent", sent}}));
            }
        }
        const cloudCfg& c = cfg.Cloud;
        v.set("cloud", json::Value::object({{"type", c.Type},
                                            {"folder", c.Folder},
                                            {"url", c.URL},
                                            {"user", c.User},
                                            {"email", c.Email},
                                            {"clientId", c.ClientID},
                                            {"hasPass", !c.Pass.empty()},
                                            {"hasSecret", !c.ClientSecret.empty()},
                                            {"connected", !c.Refresh.empty()},
                                            {"gdrive", cloudStatusLocked(m)}}));
        v.set("lastErr", json::Value(m.lastErr));
        v.set("lastUp", json::Value(q.lastUp));
        v.set("lastLocal", json::Value(m.lastLocal));
    }
    v.set("ok", json::Value(true));
    v.set("dir", json::Value(folder));
    v.set("enabled", json::Value(cfg.Enabled));
    v.set("everyMin", json::Value(static_cast<double>(cfg.EveryMin)));
    v.set("keepLocal", json::Value(static_cast<double>(cfg.KeepLocal)));
    v.set("hasPass", json::Value(!cfg.Pass.empty()));
    v.set("customDir", json::Value(cfg.Dir));
    v.set("pending", json::Value(static_cast<double>(pending)));
    v.set("files", std::move(fl));
    return v;
}

void serve(bkMgr& m, http::Reply& w, http::Request& r, std::string_view sub, const snapshotFn& snap) {
    if (sub == "status") return jok(w, status(m));
    if (sub == "run") return apiRun(w, snap);
    if (sub == "save") return apiSave(m, w, r);
    if (sub == "file") return apiFile(m, w, r);
    if (sub == "config") return apiConfig(m, w, r);
    jerr(w, 404, "inconnu");
}

}  // namespace backup
