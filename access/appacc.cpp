/*
 * Keeps the application's passwords, sign-ins and failure lists in memory, and seals the passwords
 * on disk. appCredsOf hands out the record of a store, which loadAppCreds fills and
 * saveAppCredsLocked writes; makeCred and passMatches turn passwords into hashes and compare them.
 * Sign-ins and failures live only in memory, so a restart clears them. The store registry, the
 * sign-ins and the failures each have their own mutex, and no function here holds two of these at
 * once.
 */
#include "access/appacc.h"

#include <unordered_map>
#include <vector>

#include "access/seal.h"
#include "access/session.h"
#include "json/reader.h"
#include "json/writer.h"
#include "platform/crypto.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/mutex.h"
#include "json/member.h"

namespace auth {

namespace {

constexpr int64_t failWindow = 900;  // 15 minutes
constexpr size_t maxFails = 5;
constexpr size_t maxBinds = 4000;    // far above the session table's 500 per store

platform::Mutex regMu;  // the registry of the two stores' records
std::map<std::string, std::unique_ptr<appCreds>, std::less<>> reg GUARDED_BY(regMu);

platform::Mutex bindMu ACQUIRED_AFTER(appCreds::mu);  // bindings; taken with no other lock held, or last
std::unordered_map<std::string, appBind> binds GUARDED_BY(bindMu);

platform::Mutex failMu;  // sign-in failures
std::unordered_map<std::string, std::vector<int64_t>> fails GUARDED_BY(failMu);


}  // namespace

appCreds& appCredsOf(std::string_view store) {
    platform::Lock lk(regMu);
    auto it = reg.find(store);
    // Records are held by pointer and never erased, so the reference returned stays valid after
    // regMu is released and while other stores are added.
    if (it == reg.end()) it = reg.emplace(std::string(store), std::make_unique<appCreds>()).first;
    return *it->second;
}

void loadAppCreds(const std::string& dataDir, const std::string& store) {
    appCreds& c = appCredsOf(store);
    platform::Lock lk(c.mu);
    // Set before the file is read, so that a store whose file is absent or cannot be unsealed can
    // still be saved later.
    c.path = platform::joinPath(dataDir, "comptes_" + store + ".scelle");
    c.byId.clear();
    auto raw = platform::readFile(c.path);
    if (!raw) return;
    platform::Result<std::string> u = dpapiUnprotect(*raw);
    if (!u) {
        // The file stays until the next write; the recovery from the server
        // computer gives the administrator a new password.
        platform::logln("[%s] mots de passe des utilisateurs illisibles (données venues d'un autre ordinateur ?) : à redéfinir",
                        store.c_str());
        return;
    }
    auto v = json::parse(*u);
    if (!v || !v->isObject()) return;
    for (const auto& m : v->asObject()) {
        if (!m.value.isObject()) continue;
        appCred a;
        a.login = json::textOf(m.value, "login");
        a.salt = json::textOf(m.value, "salt");
        a.hash = json::textOf(m.value, "hash");
        a.it = json::intOf(m.value, "it");
        a.gen = json::intOf(m.value, "gen");
        c.byId.emplace(std::string(m.name()), std::move(a));
    }
}

platform::Status saveAppCredsLocked(appCreds& c) {
    json::Value o = json::Value::object();
    for (const auto& [id, a] : c.byId)
        o.set(id, json::Value::object({{"login", a.login},
                                       {"salt", a.salt},
                                       {"hash", a.hash},
                                       {"it", static_cast<long long>(a.it)},
                                       {"gen", static_cast<long long>(a.gen)}}));
    std::string text;
    json::Writer w(text);
    w.value(o);
    platform::Result<std::string> p = dpapiProtect(text);
    if (!p) return p.status();  // never written in the clear
    return platform::writeDurable(c.path, *p, 0600);
}

appCred makeCred(std::string_view login, std::string_view pass, int64_t gen) {
    appCred a;
    a.login = std::string(login);
    std::string salt = platform::crypto::randomBytes(16);
    // Base64 is for storage only: PBKDF2 takes the 16 raw bytes, which passMatches gets back with
    // unbase64.
    a.salt = platform::crypto::base64(salt);
    // Should the library fail, the hash stays empty: no password matches it.
    a.hash = platform::crypto::base64(platform::crypto::pbkdf2Sha256(pass, salt, passIterations).value_or(std::string()));
    a.it = passIterations;
    a.gen = gen;
    return a;
}

// Uses the record's own iteration count, so a hash made with a count other than passIterations
// still matches. A count outside the limits, a salt or hash that does not decode, or a hash that
// is not 32 bytes makes the record unusable: the derivation still runs, and the answer is false.
bool passMatches(const appCred* c, std::string_view pass) {
    std::optional<std::string> salt, want;
    int64_t it = passIterations;
    if (c && c->it >= passIterMin && c->it <= passIterMax) {
        salt = platform::crypto::unbase64(c->salt);
        want = platform::crypto::unbase64(c->hash);
        it = c->it;
    }
    bool usable = salt && want && want->size() == 32;
    platform::Result<std::string> got =
        platform::crypto::pbkdf2Sha256(pass, usable ? *salt : std::string("ov-pas-de-compte"), int(it));
    return usable && got && got->size() == 32 && platform::crypto::equalConstTime(*got, *want);
}

// The token is hashed, so the table of sign-ins does not hold the token itself. The bind functions
// treat an empty key like any other, so an empty result must be tested for before they are called.
std::string bindKey(std::string_view store, const http::Request& r) {
    const std::string* c = r.cookie("ov_net");
    if (!c || c->size() < 20 || c->size() > 100) return std::string();
    return std::string(store) + "|" + tokHash(*c);
}

void bindSet(const std::string& key, appBind b) {
    platform::Lock lk(bindMu);
    // Replacing a binding evicts nothing; a new one arriving at 4000 first removes the one unused
    // for longest, found by a full scan.
    if (binds.size() >= maxBinds && !binds.count(key)) {
        auto oldest = binds.begin();
        for (auto it = binds.begin(); it != binds.end(); ++it)
            if (it->second.last < oldest->second.last) oldest = it;
        binds.erase(oldest);
    }
    binds[key] = std::move(b);
}

std::optional<appBind> bindGet(const std::string& key) {
    platform::Lock lk(bindMu);
    auto it = binds.find(key);
    if (it == binds.end()) return std::nullopt;
    return it->second;
}

// Does nothing when the key is gone, so a late touch cannot revive a dropped sign-in.
void bindTouch(const std::string& key, int64_t now) {
    platform::Lock lk(bindMu);
    auto it = binds.find(key);
    if (it != binds.end()) it->second.last = now;
}

void bindDrop(const std::string& key) {
    platform::Lock lk(bindMu);
    binds.erase(key);
}

bool appLimited(const std::string& key) {
    const int64_t now = unixNow();
    platform::Lock lk(failMu);
    auto it = fails.find(key);
    if (it == fails.end()) return false;
    // A failure at 1000 counts until 1899 and is dropped at 1900 (1900 - 1000 >= 900). Five left
    // in the list block the key.
    std::erase_if(it->second, [&](int64_t t) { return now - t >= failWindow; });
    return it->second.size() >= maxFails;
}

// Times are appended as they come, so back() is the latest failure, which the sweep relies on. It
// tests for an empty list first because appLimited can leave one behind.
void appFail(const std::string& key) {
    const int64_t now = unixNow();
    platform::Lock lk(failMu);
    if (fails.size() > 20000)  // names typed by a flood: the lists that no longer block go
        std::erase_if(fails, [&](const auto& kv) { return kv.second.empty() || now - kv.second.back() >= failWindow; });
    auto& l = fails[key];
    l.push_back(now);
    // Keeps the newest 64, more than the 5 needed to block.
    if (l.size() > 64) l.erase(l.begin(), l.end() - 64);
}

}  // namespace auth
