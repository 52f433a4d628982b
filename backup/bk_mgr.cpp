// The backup manager: its configuration file with sealed secrets, its upload
// queue and the rule that picks the backup folder.
#include "backup/bk_mgr.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "access/seal.h"
#include "backup/rotate.h"
#include "backup/util.h"
#include "json/reader.h"
#include "json/writer.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/mutex.h"
#include "platform/text.h"
#include "json/member.h"

namespace backup {

namespace {

// Goes into lastErr when a sealed member cannot be opened; the matching clear member is then left
// as it was.
const char kUnreadable[] =
    "secrets illisibles sur cet ordinateur : saisissez-les à nouveau (mot de passe de sauvegarde, cloud)";

// Takes the clear secrets as well as the sealed ones, although encodeCfgFile writes only the
// sealed: a file holding clear text is still read, and newBkMgr then saves it again in sealed
// form.
void decodeCloud(const json::Value& o, cloudCfg& c) {
    json::takeText(o, "type", c.Type);
    json::takeText(o, "folder", c.Folder);
    json::takeText(o, "url", c.URL);
    json::takeText(o, "user", c.User);
    json::takeText(o, "email", c.Email);
    json::takeText(o, "pass", c.Pass);
    json::takeText(o, "clientId", c.ClientID);
    json::takeText(o, "clientSecret", c.ClientSecret);
    json::takeText(o, "refresh", c.Refresh);
    json::takeText(o, "folderId", c.FolderID);
    json::takeText(o, "passEnc", c.PassEnc);
    json::takeText(o, "clientSecretEnc", c.ClientSecretEnc);
    json::takeText(o, "refreshEnc", c.RefreshEnc);
}

// An absent key decodes to the same empty string, so leaving it out loses nothing.
void optString(json::Writer& w, std::string_view key, const std::string& v) {
    if (!v.empty()) w.key(key).string(v);
}

}  // namespace

// A member absent from the text keeps the value cfg already had, which is how the defaults of
// bkCfg survive a partial file. Ranges are not checked here; newBkMgr corrects them afterwards.
bool decodeCfgFile(std::string_view text, bkCfg& cfg) {
    std::optional<json::Value> v = json::parse(text);
    if (!v || !v->isObject()) return false;
    json::takeBool(*v, "enabled", cfg.Enabled);
    json::takeText(*v, "pass", cfg.Pass);
    json::takeText(*v, "passEnc", cfg.PassEnc);
    json::takeWhole(*v, "everyMin", cfg.EveryMin);
    json::takeWhole(*v, "keepLocal", cfg.KeepLocal);
    json::takeText(*v, "dir", cfg.Dir);
    if (const json::Value* c = v->get("cloud"); c && c->isObject()) decodeCloud(*c, cfg.Cloud);
    return true;
}

// Reads the sealed members as they stand, so the caller seals first, as saveCfgLocked does on its
// copy.
std::string encodeCfgFile(const bkCfg& cfg) {
    std::string out;
    json::Writer w(out, 1);
    w.beginObject();
    w.key("enabled").boolean(cfg.Enabled);
    optString(w, "passEnc", cfg.PassEnc);
    w.key("everyMin").integer(cfg.EveryMin);
    w.key("keepLocal").integer(cfg.KeepLocal);
    w.key("dir").string(cfg.Dir);
    w.key("cloud").beginObject();
    const cloudCfg& c = cfg.Cloud;
    w.key("type").string(c.Type);
    w.key("folder").string(c.Folder);
    w.key("url").string(c.URL);
    w.key("user").string(c.User);
    optString(w, "email", c.Email);
    optString(w, "clientId", c.ClientID);
    optString(w, "folderId", c.FolderID);
    optString(w, "passEnc", c.PassEnc);
    optString(w, "clientSecretEnc", c.ClientSecretEnc);
    optString(w, "refreshEnc", c.RefreshEnc);
    w.endObject();
    w.endObject();
    return out;
}

namespace {

// Every manager alive, so that one can tell the others' backup folders.
platform::Mutex mgrsMu ACQUIRED_BEFORE(bkMgr::mu);
// Pointers only, not owned: the constructor adds each manager and the destructor takes it out.
std::vector<bkMgr*> mgrs GUARDED_BY(mgrsMu);

// Absolute, with ".", ".." and repeated slashes resolved, and the links of
// the part that exists followed: two spellings of one folder compare equal.
std::string canonicalFolder(const std::string& p) {
    // The error_code forms report failure without throwing; each failure falls back to a less
    // resolved path.
    std::error_code ec;
    std::filesystem::path abs = std::filesystem::absolute(p, ec);
    if (ec) return p;
    // Accepts a folder that does not exist yet, which plain canonical would refuse.
    std::filesystem::path c = std::filesystem::weakly_canonical(abs, ec);
    if (ec) c = abs.lexically_normal();
    std::string s = c.string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

// Compares text only, so both paths must already have gone through canonicalFolder.
bool sameOrInside(const std::string& p, const std::string& base) {
    if (p == base) return true;
    // The root needs its own case: for "/srv" the test below would look for a slash at index 1 and
    // find "s".
    if (base == "/") return true;
    // The slash after the prefix marks a real subfolder: with base "/srv/data", "/srv/data/x" is
    // inside but "/srv/database" is not.
    return p.size() > base.size() && p.compare(0, base.size(), base) == 0 && p[base.size()] == '/';
}

}  // namespace

bkMgr::bkMgr() {
    platform::Lock l(mgrsMu);
    mgrs.push_back(this);
}

bkMgr::~bkMgr() {
    // Waits for a running otherBackupFolders, which holds mgrsMu through its loop and so never
    // meets a destroyed manager.
    platform::Lock l(mgrsMu);
    mgrs.erase(std::remove(mgrs.begin(), mgrs.end(), this), mgrs.end());
}

bool hasControl(std::string_view path) {
    // Unsigned on purpose: where char is signed, the bytes of accented UTF-8 letters would be
    // negative and pass for control characters.
    for (unsigned char c : path)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

std::vector<std::string> otherBackupFolders(const bkMgr& self) {
    std::vector<std::string> out;
    // Taken before any manager's mu, so the caller must hold none: two threads each holding their
    // own mu here could block each other.
    platform::Lock l(mgrsMu);
    for (bkMgr* m : mgrs) {
        if (m == &self) continue;
        platform::Lock ml(m->mu);
        out.push_back(m->folderLocked());
    }
    return out;
}

std::string backupFolderRefusal(const bkMgr& m, const std::string& folder, const std::vector<std::string>& others) {
    std::string f = canonicalFolder(folder);
    // Tested first because the default folder lies inside the data folder: with dir
    // "/srv/data/bk", that folder is accepted while "/srv/data/bk/x" is refused below.
    if (f == canonicalFolder(m.dir)) return {};
    std::string data = canonicalFolder(std::filesystem::path(m.dir).parent_path().string());
    if (sameOrInside(f, data))
        return "ce dossier ne peut pas recevoir les sauvegardes : il est dans le dossier des données du serveur";
    for (const std::string& o : others)
        if (sameOrInside(f, canonicalFolder(o)))
            return "ce dossier ne peut pas recevoir les sauvegardes : c'est le dossier des sauvegardes d'un autre modèle";
    return {};
}

platform::Result<std::string> readBackup(const std::string& folder, const std::string& name) {
    // A std::string can hold a NUL, but the system's file calls end a path there and would open a
    // different name.
    if (folder.find('\0') != std::string::npos || name.find('\0') != std::string::npos)
        return platform::Status::fail("nom invalide");
    return platform::readRegular(platform::joinPath(folder, name), maxBackupFile);
}

std::string bkMgr::folderLocked() const {
    // A Dir of spaces alone counts as blank; any other value is returned untrimmed.
    if (platform::trimUnicode(cfg.Dir).empty()) return dir;
    return cfg.Dir;
}

void bkMgr::openSecrets() {
    struct pair { const std::string* sealed; std::string* clear; };
    pair pairs[] = {{&cfg.PassEnc, &cfg.Pass},
                    {&cfg.Cloud.PassEnc, &cfg.Cloud.Pass},
                    {&cfg.Cloud.ClientSecretEnc, &cfg.Cloud.ClientSecret},
                    {&cfg.Cloud.RefreshEnc, &cfg.Cloud.Refresh}};
    for (const pair& p : pairs) {
        // With no sealed form, a clear value read from the file stays in place; when both exist,
        // the unsealed one replaces it.
        if (p.sealed->empty()) continue;
        auth::sealRes r = auth::unseal(*p.sealed);
        if (r.err.empty()) *p.clear = r.value;
        else lastErr = kUnreadable;
    }
}

std::string bkMgr::saveCfgLocked() {
    // Sealing and wiping happen on a copy, so the running manager keeps its clear secrets in cfg.
    bkCfg copy = cfg;
    struct pair { std::string* clear; std::string* sealed; };
    pair pairs[] = {{&copy.Pass, &copy.PassEnc},
                    {&copy.Cloud.Pass, &copy.Cloud.PassEnc},
                    {&copy.Cloud.ClientSecret, &copy.Cloud.ClientSecretEnc},
                    {&copy.Cloud.Refresh, &copy.Cloud.RefreshEnc}};
    std::string failure;
    for (const pair& p : pairs) {
        // The clear value decides: emptying a secret in cfg also removes its sealed form from the
        // file at the next save.
        if (p.clear->empty()) {
            p.sealed->clear();
        } else {
            auth::sealRes r = auth::seal(*p.clear);
            if (r.err.empty()) *p.sealed = r.value;
            else failure = r.err;
        }
        p.clear->clear();
    }
    // Nothing is written when even one secret could not be sealed, so the file on disk keeps its
    // previous content.
    if (!failure.empty()) {
        lastErr = "protection des secrets impossible : " + failure;
        cfgUnsaved = true;
        return lastErr;
    }
    std::string err = platform::writeDurable(cfgPath, encodeCfgFile(copy), 0600).error();
    if (!err.empty()) {
        // Tests the flag before it is updated below, so a write that keeps failing at each retry
        // is logged once and not at every tick.
        if (!cfgUnsaved) platform::logln("ERREUR enregistrement %s : %s", cfgPath.c_str(), platform::logSafe(err).c_str());
        lastErr = "enregistrement impossible : " + err;
    }
    cfgUnsaved = !err.empty();
    return err;
}

void bkMgr::retrySavesLocked() {
    // The returned reason can be dropped, since saveCfgLocked leaves it in lastErr; the queue's
    // own retry follows whatever the outcome.
    if (cfgUnsaved) saveCfgLocked();
    if (uploadQueue* q = queue()) q->retrySaves(*this);
}

void bkMgr::attachQueue(std::unique_ptr<uploadQueue> q) { queue_ = std::move(q); }

std::unique_ptr<bkMgr> newBkMgr(const std::string& dir, const std::string& cfgDir) {
    // A folder that cannot be made shows up when the configuration is saved.
    (void)platform::makeDirs(cfgDir, 0700);
    auto m = std::make_unique<bkMgr>();
    m->dir = dir;
    m->cfgDir = cfgDir;
    m->cfgPath = platform::joinPath(cfgDir, "sauvegarde_auto.json");
    platform::Lock lk(m->mu);  // no other thread knows m yet

    if (std::optional<std::string> text = platform::readFile(m->cfgPath)) {
        decodeCfgFile(*text, m->cfg);
        m->openSecrets();
    }
    // A folder holding a control character (written before such paths were
    // refused) is not used: the default folder, no synced folder.
    if (hasControl(m->cfg.Dir)) m->cfg.Dir.clear();
    if (hasControl(m->cfg.Cloud.Folder)) m->cfg.Cloud.Folder.clear();
    // Out-of-range values go back to the default, not to the nearest bound: a KeepLocal of 2
    // becomes 30, not 3.
    if (m->cfg.EveryMin < 1) m->cfg.EveryMin = 30;
    if (m->cfg.KeepLocal < 3) m->cfg.KeepLocal = 30;
    // The last backup made before a restart: the newest file of the folder
    // under a name the server writes (such a file gets its name only once
    // read back and checked), so the screens do not say "none" after a restart.
    for (const bkFile& f : files(m->folderLocked()))
        if (serverBackupName(f.name)) {
            std::string when = platform::localDateTime(f.mtime);
            // Keeps the greatest text, whatever order the files come in; this relies on the date
            // texts sorting like the times they show.
            if (when > m->lastLocal) m->lastLocal = when;
        }

    // Runs after the corrections above, so they are saved too. Without any clear secret in memory
    // nothing is written, and the corrections stay in memory until a later save.
    if (!m->cfg.Pass.empty() || !m->cfg.Cloud.Pass.empty() || !m->cfg.Cloud.ClientSecret.empty() ||
        !m->cfg.Cloud.Refresh.empty())
        m->saveCfgLocked();
    return m;
}

void offerUpload(bkMgr& m) {
    // The queue pointer is fixed after start-up, so it is read here without mu.
    if (uploadQueue* q = m.queue()) q->offer();
}

queueView queueViewOf(bkMgr& m) {
    if (uploadQueue* q = m.queue()) return q->view();
    return {};
}

json::Value cloudStatusLocked(const bkMgr& m) {
    if (uploadQueue* q = m.queue()) return q->googleStatus(m);
    return json::Value();
}

}  // namespace backup
