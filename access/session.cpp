#include "access/session.h"

#include <openssl/evp.h>
#include <unistd.h>
#include <algorithm>
#include <unordered_map>
#include <vector>

#include "access/body.h"
#include "access/origin.h"
#include "access/remote.h"
#include "access/seal.h"
#include "json/reader.h"
#include "json/writer.h"
#include "platform/clock.h"
#include "platform/crypto.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "server/jsonout.h"
#include "platform/mutex.h"
#include "platform/text.h"
#include "json/member.h"

namespace auth {

platform::Mutex sessMu;
std::map<std::string, sessPtr> sessions GUARDED_BY(sessMu);

namespace {

constexpr std::string_view keyAlphabet = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";  // 31 characters
// Domain label of the key fingerprint; changing it drops the stored sessions once.
constexpr std::string_view fpLabel = "ov-cle-res:";
static_assert(fpLabel.size() == 11);
constexpr size_t keyBodyLimit = 4096;
constexpr int maxKeyFails = 10;

std::string theKey;            // written during start-up only
std::string sessionsPath GUARDED_BY(sessMu);  // written at start-up
std::string sessionsFP GUARDED_BY(sessMu);    // idem

platform::Mutex keyMu;
std::unordered_map<std::string, std::vector<std::chrono::steady_clock::time_point>> keyFails GUARDED_BY(keyMu);
std::unordered_map<std::string, std::vector<std::chrono::steady_clock::time_point>> newSessions GUARDED_BY(keyMu);

json::Value recJSON(const sessRec& s) {
    json::Value o = json::Value::object();
    o.set("exp", json::Value(static_cast<long long>(s.Exp)));
    o.set("created", json::Value(static_cast<long long>(s.Created)));
    if (s.Remote) o.set("remote", json::Value(true));
    if (!s.Acc.empty()) o.set("acc", json::Value(s.Acc));
    if (s.Last != 0) o.set("last", json::Value(static_cast<long long>(s.Last)));
    return o;
}

uint64_t useTick GUARDED_BY(sessMu) = 0;  // ranks creations and uses since the start

// Whether a was of use less recently than b: by the rank of its last use since
// the start; among sessions unused since then, by the last use on file.
bool usedBefore(const sessRec& a, const sessRec& b) {
    if (a.Used != b.Used) return a.Used < b.Used;
    return std::max(a.Last, a.Created) < std::max(b.Last, b.Created);
}

// Removes the least recently used record, so that a post that keeps opening
// sessions evicts its own unused ones, not the posts at work; the caller
// holds sessMu.
// Takes the least recently used session out of the table and hands it back
// (to be put back when the table cannot be written without it).
std::pair<std::string, sessPtr> evictOldestLocked() REQUIRES(sessMu) {
    auto oldest = sessions.end();
    for (auto it = sessions.begin(); it != sessions.end(); ++it)
        if (oldest == sessions.end() || usedBefore(*it->second, *oldest->second)) oldest = it;
    if (oldest == sessions.end()) return {};
    std::pair<std::string, sessPtr> out{oldest->first, oldest->second};
    sessions.erase(oldest);
    return out;
}

std::string newToken() { return platform::crypto::base64url(platform::crypto::randomBytes(32)); }

}  // namespace

const std::string& netKey() { return theKey; }

std::string newKey() {
    std::string rnd = platform::crypto::randomBytes(10);
    std::string k;
    for (size_t i = 0; i < rnd.size(); i++) {
        if (i == 5) k += '-';
        // The plain remainder of each byte: 256 is not a multiple of 31, so the
        // first characters of the alphabet come out slightly more often.
        k += keyAlphabet[static_cast<unsigned char>(rnd[i]) % keyAlphabet.size()];
    }
    return k;
}

std::string keyFP(std::string_view key) {
    std::string d = platform::crypto::sha256(std::string(fpLabel) + std::string(key));
    return platform::crypto::hex(d.substr(0, 8));
}

// Every request with a cookie hashes it: the digest is looked up once and
// each thread keeps its own context, instead of both being made anew per call.
std::string tokHash(std::string_view token) {
    static EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    struct Ctx {
        EVP_MD_CTX* c = EVP_MD_CTX_new();
        ~Ctx() { EVP_MD_CTX_free(c); }
    };
    thread_local Ctx ctx;
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (!md || !ctx.c || EVP_DigestInit_ex2(ctx.c, md, nullptr) != 1 ||
        EVP_DigestUpdate(ctx.c, token.data(), token.size()) != 1 || EVP_DigestFinal_ex(ctx.c, d, &n) != 1 || n != 32)
        return platform::crypto::sha256Hex(token);
    return platform::crypto::hex(std::string_view(reinterpret_cast<const char*>(d), n));
}

std::string loadNetKey(const std::string& dataDir) {
    const std::string sealedPath = platform::joinPath(dataDir, "cle_reseau.scellee");
    const std::string plainPath = platform::joinPath(dataDir, "cle_reseau.txt");
    if (auto raw = platform::readFile(sealedPath)) {
        platform::Result<std::string> u = dpapiUnprotect(*raw);
        if (u) {
            std::string k(platform::trim(*u));
            if (k.size() >= 8) {
                theKey = toUpper(k);
                return theKey;
            }
        }
        platform::logln("clé scellée illisible (autre compte Windows ?) : nouvelle clé générée");
    }
    std::string key;
    if (auto txt = platform::readFile(plainPath)) {
        std::string k(platform::trim(*txt));
        if (k.size() >= 8) key = toUpper(k);
    }
    if (key.empty()) key = newKey();
    platform::Result<std::string> p = dpapiProtect(key);
    bool sealed = p && platform::writeDurable(sealedPath, *p, 0600).ok();
    if (sealed) {
        ::unlink(plainPath.c_str());
    } else if (std::string err = platform::writeDurable(plainPath, key + "\n", 0600).error(); !err.empty()) {
        // The key works until the server stops; the next start makes another.
        platform::logln("ERREUR enregistrement de la clé réseau : %s", platform::logSafe(err).c_str());
    }
    theKey = key;
    return theKey;
}

namespace {
bool sessUnsaved GUARDED_BY(sessMu) = false;  // the last write of sessions.json failed
int64_t sessTried GUARDED_BY(sessMu) = 0;
}  // namespace

platform::Status saveSessionsLocked() {
    json::Value s = json::Value::object();
    for (const auto& [h, rec] : sessions) s.set(h, recJSON(*rec));
    std::string out;
    json::Writer w(out);
    w.beginObject().key("fp").string(sessionsFP).key("s").value(s).endObject();
    platform::Status written = platform::writeDurable(sessionsPath, out, 0600);
    sessTried = unixNow();
    if (written) {
        if (sessUnsaved) platform::logln("sessions de nouveau enregistrées");
        sessUnsaved = false;
    } else {
        if (!sessUnsaved)
            platform::logln("ERREUR enregistrement des sessions : %s", platform::logSafe(written.error()).c_str());
        sessUnsaved = true;
    }
    return written;
}

namespace {
// A write of the table whose failure needs nothing more from the caller:
// saveSessionsLocked has logged it, and the next session check tries again.
void saveSessionsOrRetryLocked() REQUIRES(sessMu) { (void)saveSessionsLocked(); }
}  // namespace

void loadSessions(const std::string& dataDir) {
    const int64_t now = unixNow();
    platform::Lock lk(sessMu);
    sessionsPath = platform::joinPath(dataDir, "sessions.json");
    sessionsFP = keyFP(theKey);
    sessions.clear();
    if (auto text = platform::readFile(sessionsPath)) {
        auto v = json::parse(*text);
        const json::Value* fp = v ? v->get("fp") : nullptr;
        const json::Value* s = v ? v->get("s") : nullptr;
        if (fp && fp->isString() && fp->asString() == sessionsFP && s && s->isObject()) {
            for (const auto& m : s->asObject()) {
                const json::Value& r = m.value;
                if (!r.isObject() || m.name().size() != 64) continue;
                auto rec = std::make_shared<sessRec>();
                rec->Exp = json::intOf(r.get("exp"));
                rec->Created = json::intOf(r.get("created"));
                rec->Last = json::intOf(r.get("last"));
                const json::Value* rem = r.get("remote");
                rec->Remote = rem && rem->asBool();
                const json::Value* acc = r.get("acc");
                if (acc && acc->isString()) rec->Acc.assign(acc->asString());
                if (rec->Exp <= now) continue;
                sessions.emplace(std::string(m.name()), std::move(rec));
            }
        }
    }
    saveSessionsOrRetryLocked();
}

platform::Result<std::string> addSession(sessRec rec) {
    std::string token = newToken();
    std::string h = tokHash(token);
    auto p = std::make_shared<sessRec>(std::move(rec));
    platform::Lock lk(sessMu);
    std::pair<std::string, sessPtr> evicted;
    if (sessions.size() >= maxSessions) evicted = evictOldestLocked();
    p->Used = ++useTick;
    sessions[h] = std::move(p);
    if (platform::Status saved = saveSessionsLocked(); !saved) {
        // A session that a restart would forget is not handed out, and takes
        // no other post's place.
        sessions.erase(h);
        if (evicted.second) sessions.emplace(std::move(evicted.first), std::move(evicted.second));
        return saved;
    }
    return token;
}

platform::Result<std::string> newSession() {
    const int64_t now = unixNow();
    sessRec r;
    r.Exp = now + postSessionLife;
    r.Created = now;
    return addSession(std::move(r));
}

bool sessionOK(http::Request& r) {
    const std::string* c = r.cookie("ov_net");
    if (!c || c->size() < 20 || c->size() > 100) return false;
    std::string origin = originOf(r);
    if (origin == "autre") return false;
    std::string h = tokHash(*c);
    const int64_t now = unixNow();
    platform::Lock lk(sessMu);
    if (sessUnsaved && now - sessTried >= 5) saveSessionsOrRetryLocked();
    auto it = sessions.find(h);
    if (it == sessions.end()) return false;
    sessRec& s = *it->second;
    if (s.Exp <= now) {
        sessions.erase(it);
        saveSessionsOrRetryLocked();
        return false;
    }
    if (origin == "distant" && !s.Remote) return false;  // the post session still works from the school
    if (!s.Remote) {
        s.Used = ++useTick;
        if (s.Exp - now < postSessionRenew) {
            s.Exp = now + postSessionLife;
            saveSessionsOrRetryLocked();
        }
        return true;
    }
    if (now - s.Last > remoteSessionIdle) {
        sessions.erase(it);
        saveSessionsOrRetryLocked();
        return false;
    }
    if (!remoteAccountUsable(s.Acc)) {  // takes accessMu under sessMu: the allowed order
        sessions.erase(it);
        saveSessionsOrRetryLocked();
        return false;
    }
    s.Used = ++useTick;
    if (now - s.Last > 60) {
        s.Last = now;
        saveSessionsOrRetryLocked();
    }
    return true;
}

void dropSession(http::Request& r) {
    const std::string* c = r.cookie("ov_net");
    if (!c) return;
    std::string h = tokHash(*c);
    platform::Lock lk(sessMu);
    sessions.erase(h);
    saveSessionsOrRetryLocked();
}

bool checkKey(const http::Request& r, std::string_view typed) {
    std::string k = toUpper(platform::trim(typed));
    const std::string host = r.remoteHost();
    const auto now = platform::clock::steady();
    platform::Lock lk(keyMu);
    auto& fails = keyFails[host];
    std::erase_if(fails, [&](auto t) { return now - t >= std::chrono::seconds(60); });
    if (fails.size() >= size_t(maxKeyFails)) return false;
    if (platform::crypto::equalConstTime(k, theKey)) return true;
    fails.push_back(now);
    return false;
}

bool newSessionAllowed(const std::string& host) {
    const auto now = platform::clock::steady();
    platform::Lock lk(keyMu);
    auto& made = newSessions[host];
    std::erase_if(made, [&](auto t) { return now - t >= std::chrono::seconds(60); });
    if (made.size() >= maxNewSessionsPerMinute) return false;
    made.push_back(now);
    return true;
}

bool keyOK(http::Request& r) {
    if (sessionOK(r)) return true;
    if (originOf(r) != "local") return false;
    // Only a call that carries a key is an attempt: a page whose session has
    // gone keeps polling without one, and must not block the key form of its post.
    std::string_view typed = r.header("X-Cle");
    if (platform::trim(typed).empty()) return false;
    return checkKey(r, typed);
}

std::string sessionCookie(std::string_view token, int64_t maxAge) {
    return "ov_net=" + std::string(token) + "; Path=/; Max-Age=" + std::to_string(maxAge) +
           "; Secure; HttpOnly; SameSite=Strict";
}

std::string clearCookie() { return "ov_net=; Path=/; Max-Age=0; Secure; HttpOnly; SameSite=Strict"; }

void apiLogout(http::Reply& w, http::Request& r) {
    if (r.method != "POST") return http::jsonOutNull(w, 405);
    dropSession(r);
    w.addHeader("Set-Cookie", clearCookie());
    http::jsonOut(w, 200, json::Value::object({{"ok", true}}));
}

void apiSession(http::Reply& w, http::Request& r) {
    if (r.method != "POST") return http::jsonOutNull(w, 405);
    if (originOf(r) != "local") return http::jsonOut(w, 403, json::Value::object({{"error", "LOCAL_SEULEMENT"}}));
    std::string cle;
    if (!readTexts(r, keyBodyLimit, {{"cle", &cle}})) return http::jsonOut(w, 401, json::Value::object({{"error", "CLE"}}));
    if (!checkKey(r, cle)) return http::jsonOut(w, 401, json::Value::object({{"error", "CLE"}}));
    if (!newSessionAllowed(r.remoteHost()))
        return http::jsonOut(w, 429, json::Value::object({{"error", "TROP_D_ESSAIS"}}));
    platform::Result<std::string> token = newSession();
    if (!token) {
        return http::jsonOut(w, 500, json::Value::object({{"error", "ENREGISTREMENT"},
                                                          {"message", "enregistrement impossible : sessions.json"}}));
    }
    w.addHeader("Set-Cookie", sessionCookie(*token, postSessionLife));
    platform::logln("nouvelle session ouverte depuis %s", platform::logSafe(r.remoteHost()).c_str());
    http::jsonOut(w, 200, json::Value::object({{"ok", true}}));
}

bool handleSession(http::Reply& w, http::Request& r, std::string_view sub) {
    if (handleRemote(w, r, sub)) return true;
    if (sub == "api/logout") {
        apiLogout(w, r);
        return true;
    }
    if (sub == "api/session") {
        apiSession(w, r);
        return true;
    }
    return false;
}

}  // namespace auth
