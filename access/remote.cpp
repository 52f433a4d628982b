/*
 * Signs remote users in and holds their accounts. initRemote loads the sealed accounts,
 * rSaveLocked writes them back whole, and handleRemote routes the requests. A sign-in passes
 * through remoteLogin: failure limits, access key (hashKey), one-time code (totpCheckGo), then a
 * session and its cookie. The accounts, their path and the failure lists share accessMu; rLimited,
 * rFail and rSaveLocked need it held, while rEvent and the session functions are called after it
 * is released.
 */
#include "access/remote.h"

#include <cstdio>
#include <unordered_map>

#include <openssl/crypto.h>
#include <vector>

#include "access/body.h"
#include "access/admin.h"
#include "access/origin.h"
#include "access/seal.h"
#include "json/reader.h"
#include "json/writer.h"
#include "platform/crypto.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "server/jsonout.h"
#include "platform/text.h"
#include "json/member.h"

namespace auth {

std::map<std::string, accPtr> accounts GUARDED_BY(accessMu);

namespace {

// Domain label of the access-key hash; every stored hash depends on it.
constexpr std::string_view hashLabel = "ov-acces1:";
// Catches a label of another length when compiling; a change that keeps ten characters passes
// unnoticed, and no stored key hash would match any more.
static_assert(hashLabel.size() == 10);
constexpr int hashRounds = 20000;
constexpr int64_t failWindow = 900;  // 15 minutes
constexpr size_t maxFails = 5;
constexpr std::string_view dummySalt = "x";
constexpr size_t maxLoginShown = 40;  // the longest login an account can have

std::string accountsPath GUARDED_BY(accessMu);  // written at start-up
std::unordered_map<std::string, std::vector<int64_t>> remoteFails GUARDED_BY(accessMu);

// The member names must match those initRemote reads; a value under another name would be lost at
// the next start.
json::Value accJSON(const rAcc& a) {
    json::Value o = json::Value::object();
    o.set("login", json::Value(a.Login));
    o.set("nom", json::Value(a.Nom));
    o.set("salt", json::Value(a.Salt));
    o.set("keyh", json::Value(a.KeyH));
    o.set("totp", json::Value(a.Totp));
    o.set("step", json::Value(static_cast<long long>(a.Step)));
    o.set("made", json::Value(static_cast<long long>(a.Made)));
    o.set("last", json::Value(static_cast<long long>(a.Last)));
    o.set("off", json::Value(a.Off));
    return o;
}


json::Value refus() { return json::Value::object({{"error", "REFUS"}}); }

}  // namespace

void initRemote(const std::string& dataDir) {
    setNets();
    platform::Lock lk(accessMu);
    // Set before the first return, so that accounts created when the file is absent or cannot be
    // unsealed have a place to be written.
    accountsPath = platform::joinPath(dataDir, "acces_distant.scelle");
    accounts.clear();
    auto raw = platform::readFile(accountsPath);
    if (!raw) return;
    platform::Result<std::string> u = dpapiUnprotect(*raw);
    if (!u) {
        platform::logln("comptes à distance illisibles (autre compte Windows ?) : à recréer");
        return;
    }
    auto v = json::parse(*u);
    if (!v || !v->isObject()) return;
    for (const auto& m : v->asObject()) {
        if (!m.value.isObject()) continue;
        auto a = std::make_shared<rAcc>();
        const json::Value& o = m.value;
        a->Login = json::textOf(o, "login");
        a->Nom = json::textOf(o, "nom");
        a->Salt = json::textOf(o, "salt");
        a->KeyH = json::textOf(o, "keyh");
        a->Totp = json::textOf(o, "totp");
        a->Step = json::intOf(o, "step");
        a->Made = json::intOf(o, "made");
        a->Last = json::intOf(o, "last");
        const json::Value* off = o.get("off");
        a->Off = off && off->asBool();
        accounts.emplace(std::string(m.name()), std::move(a));
    }
}

// Every account is written each time, so any later save also carries a step that an earlier failed
// save left in memory.
platform::Status rSaveLocked() {
    json::Value all = json::Value::object();
    for (const auto& [login, a] : accounts) all.set(login, accJSON(*a));
    std::string text = json::toJson(all);
    platform::Result<std::string> p = dpapiProtect(text);
    // The text holds the authenticator secrets, so it is wiped once sealing has been tried,
    // whether or not it worked.
    OPENSSL_cleanse(text.data(), text.size());
    platform::Status saved = p ? platform::writeDurable(accountsPath, *p, 0600)  // never in the clear
                               : p.status().prefixed("protection impossible : ");
    if (!saved) platform::logln("ERREUR enregistrement des comptes à distance : %s", platform::logSafe(saved.error()).c_str());
    return saved;
}

bool remoteAccountUsable(const std::string& login) {
    platform::Lock lk(accessMu);
    auto it = accounts.find(login);
    return it != accounts.end() && !it->second->Off;
}

// Computes the code of one time step: HMAC-SHA-1 of the step number, cut to six digits. The secret
// may be in small letters or spaced in groups. Without a 20-byte HMAC the result is empty, which
// matches no six-character code.
std::string totpAtGo(std::string_view secret, int64_t step) {
    std::string s;
    for (char c : secret)
        if (c != ' ') s += c;
    std::string key = platform::crypto::unbase32(toUpper(s));  // a decoding error keeps what was decoded
    std::string msg(8, '\0');
    uint64_t st = uint64_t(step);
    // The step goes in as 8 bytes, highest first: step 258 gives six zeros, then 1 and 2.
    for (int i = 7; i >= 0; i--) {
        msg[size_t(i)] = char(st & 0xFF);
        st >>= 8;
    }
    std::string d = platform::crypto::hmacSha1(key, msg);
    if (d.size() != 20) return std::string();
    // The low four bits of the last byte choose where to read: at most 15, so the four bytes end
    // at index 18 at the latest. Masking the first with 0x7F keeps the number below 2^31. A bin of
    // 1234567890 leaves 567890 after the modulo; a remainder of 42 is printed "000042".
    unsigned off = static_cast<unsigned char>(d[19]) & 0x0F;
    uint32_t bin = (uint32_t(static_cast<unsigned char>(d[off]) & 0x7F) << 24) |
                   (uint32_t(static_cast<unsigned char>(d[off + 1])) << 16) |
                   (uint32_t(static_cast<unsigned char>(d[off + 2])) << 8) | uint32_t(static_cast<unsigned char>(d[off + 3]));
    char buf[8];
    std::snprintf(buf, sizeof buf, "%06u", bin % 1000000u);
    return buf;
}

// Returns the step whose code matched, which the caller stores as the new last, or 0 when none
// did.
int64_t totpCheckGo(std::string_view secret, std::string_view code, int64_t last) {
    const int64_t now = unixNow();
    std::string c;
    for (char ch : platform::trim(code))
        if (ch != ' ') c += ch;
    if (c.size() != 6) return 0;
    int64_t t = now / 30;
    // One step of clock drift is allowed either way, the current step first. At now = 1000, t is
    // 33 and the steps tried are 33, 32 and 34; with last = 33 only 34 is left, so a code already
    // used is not accepted again.
    for (int64_t step : {t, t - 1, t + 1}) {
        if (step <= last) continue;
        if (platform::crypto::equalConstTime(totpAtGo(secret, step), c)) return step;
    }
    return 0;
}

// Letter case and outer spaces do not matter: " abcd-efgh-jkmn " and "ABCD-EFGH-JKMN" give one
// hash, but the hyphens count. The salt enters the first digest and each of the 20000 rounds,
// which make every guess slow.
std::string hashKey(std::string_view salt, std::string_view key) {
    std::string k = toUpper(platform::trim(key));
    std::string d = platform::crypto::sha256(std::string(hashLabel) + std::string(salt) + ":" + k);
    std::string buf;
    buf.reserve(32 + salt.size());
    for (int i = 0; i < hashRounds; i++) {
        buf.assign(d);
        buf.append(salt);
        d = platform::crypto::sha256(buf);
    }
    return platform::crypto::hex(d);
}

// Drops failures 900 seconds old or more, then counts: five recent ones block the key, until fewer
// than five are left.
bool rLimited(const std::string& key) {
    const int64_t now = unixNow();
    auto& l = remoteFails[key];
    std::erase_if(l, [&](int64_t t) { return now - t >= failWindow; });
    return l.size() >= maxFails;
}
void rFail(const std::string& key) { remoteFails[key].push_back(unixNow()); }

platform::Result<json::Value> readJSON(http::Request& r) { return readBodyJSON(r, remoteBodyLimit); }

// Looks the record up by token hash and checks neither its expiry nor its account; callers pair it
// with sessionOK.
sessPtr sessionOf(http::Request& r) {
    const std::string* c = r.cookie("ov_net");
    if (!c) return nullptr;
    std::string h = tokHash(*c);
    platform::Lock lk(sessMu);
    auto it = sessions.find(h);
    return it == sessions.end() ? nullptr : it->second;
}

platform::Result<std::string> newRemoteSession(const std::string& login) {
    const int64_t now = unixNow();
    sessRec r;
    r.Exp = now + remoteSessionLife;
    r.Created = now;
    r.Last = now;
    // dropAccSessions finds an account's sessions by Remote and Acc; without both, disabling the
    // account would not end this one.
    r.Remote = true;
    r.Acc = login;
    return addSession(std::move(r));
}

namespace {

void remoteLogin(http::Reply& w, http::Request& r, const std::string& origin) {
    if (r.method != "POST" || origin != "distant") {
        http::jsonOut(w, 403, refus());
        return;
    }
    std::string compte, cle, code;
    platform::Result<json::Value> body = readJSON(r);
    if (!body || !jsonTexts(*body, {{"compte", &compte}, {"cle", &cle}, {"code", &code}})) {
        http::jsonOut(w, 400, refus());
        return;
    }
    std::string host = r.remoteHost();
    std::string login = toLower(platform::trim(compte));
    // The journal and the log keep at most a login's length of what was typed.
    const std::string shown = platform::logQuote(std::string(platform::cutUtf8(login, maxLoginShown)));
    const std::string ipKey = "ip:" + host, accKey = "acc:" + login;

    accPtr acc;
    std::string salt(dummySalt), keyh, secret;
    int64_t last = 0;
    {
        platform::UniqueLock lk(accessMu);
        if (rLimited(ipKey) || rLimited(accKey)) {
            // rEvent takes accessMu, so the lock is given up first. This refusal records no
            // failure, so attempts made while blocked do not prolong the block.
            lk.unlock();
            rEvent("connexion refusée (trop d'essais) compte=" + shown + " depuis " + platform::logSafe(host));
            http::jsonOut(w, 429, json::Value::object({{"error", "TROP_D_ESSAIS"}}));
            return;
        }
        auto it = accounts.find(login);
        if (it != accounts.end() && !it->second->Off) {
            // The values are copied out because the key is hashed without the lock, which would
            // otherwise hold up other requests for 20000 rounds.
            acc = it->second;
            salt = acc->Salt;
            keyh = acc->KeyH;
            secret = acc->Totp;
            last = acc->Step;
        }
    }
    // Hashed for every attempt, so that the time of the answer does not tell
    // whether the account exists.
    std::string h = hashKey(salt, cle);
    bool keyRight = acc && !keyh.empty() && platform::crypto::equalConstTime(h, keyh);
    // The code is looked at only when the key is right; a step of 0 leads to the refusal below.
    int64_t step = keyRight ? totpCheckGo(secret, code, last) : 0;

    platform::UniqueLock lk(accessMu);
    // The step is checked again under the lock, so two sign-ins racing with
    // the same code cannot both be accepted.
    if (keyRight && step > 0 && step > acc->Step && !acc->Off) {
        // Two requests with the code of step 34 may both have read Step = 33. The first raises it
        // to 34; the second finds 34 > 34 false and is refused.
        acc->Step = step;
        acc->Last = unixNow();
        (void)rSaveLocked();  // logged; the step stays raised in memory, written with the next save
        lk.unlock();
        // The code is spent by now, even if no session can be made; the user then needs the next
        // one.
        platform::Result<std::string> token = newRemoteSession(login);
        if (!token) {
            http::jsonOut(w, 500, json::Value::object({{"error", "ENREGISTREMENT"},
                                                       {"message", "enregistrement impossible : sessions.json"}}));
            return;
        }
        w.addHeader("Set-Cookie", sessionCookie(*token, remoteSessionLife));
        rEvent("connexion réussie compte=" + platform::logQuote(login) + " depuis " + platform::logSafe(host));
        http::jsonOut(w, 200, json::Value::object({{"ok", true}, {"compte", login}}));
        return;
    }
    // A failure counts against the account only when its access key was
    // right: that still caps the guessing of codes at 5 per 15 minutes, while
    // anyone who does not hold the key cannot lock the account's owner out.
    rFail(ipKey);
    if (keyRight) rFail(accKey);
    lk.unlock();
    rEvent("connexion refusée compte=" + shown + " depuis " + platform::logSafe(host));
    // The same answer for an unknown or disabled account, a wrong key and a wrong code.
    http::jsonOut(w, 401, refus());
}

}  // namespace

void apiOrigin(http::Reply& w, http::Request& r) {
    std::string origin = originOf(r);
    size_t n;
    {
        platform::Lock lk(accessMu);
        n = accounts.size();
    }
    // "remote" is true as soon as one account exists, even a disabled one.
    http::jsonOut(w, 200, json::Value::object({{"origin", origin}, {"remote", n > 0}, {"server", isServerMachine(r)}}));
}

void apiRemoteLogin(http::Reply& w, http::Request& r) { remoteLogin(w, r, originOf(r)); }

void apiRemoteMe(http::Reply& w, http::Request& r) {
    sessPtr s = sessionOf(r);
    if (s && sessionOK(r)) {
        http::jsonOut(w, 200, json::Value::object({{"remote", s->Remote}, {"compte", s->Acc}}));
    } else {
        http::jsonOut(w, 401, json::Value::object({{"error", "CLE"}}));
    }
}

// True means the request was answered; false leaves the path to the caller.
// "api/remote/admin/list" reaches remoteAdmin as "list", and the bare prefix as an empty action,
// which gets 404 once past the gate.
bool handleRemote(http::Reply& w, http::Request& r, std::string_view sub) {
    if (sub == "api/origin") {
        apiOrigin(w, r);
        return true;
    }
    if (sub == "api/remote/login") {
        apiRemoteLogin(w, r);
        return true;
    }
    if (sub == "api/remote/me") {
        apiRemoteMe(w, r);
        return true;
    }
    constexpr std::string_view adminPrefix = "api/remote/admin/";
    if (sub.size() >= adminPrefix.size() && sub.substr(0, adminPrefix.size()) == adminPrefix)
        return remoteAdmin(w, r, sub.substr(adminPrefix.size()));
    return false;
}

}  // namespace auth
