// Remote accounts and sign-in through the VPN, and their administration.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "access/session.h"
#include "json/value.h"
#include "platform/result.h"
#include "server/http.h"

namespace auth {

// One remote account.
struct rAcc {
    std::string Login;  // lower case; also its key in the table
    std::string Nom;    // display name
    std::string Salt;   // base32 of 10 random bytes
    std::string KeyH;   // hashKey of the salt and the access key
    std::string Totp;   // base32 of 20 random bytes
    int64_t Step = 0;   // last accepted 30-second step
    int64_t Made = 0;
    int64_t Last = 0;   // last successful sign-in
    bool Off = false;
};
using accPtr = std::shared_ptr<rAcc>;

extern std::map<std::string, accPtr> accounts GUARDED_BY(accessMu);  // login -> account

constexpr size_t remoteBodyLimit = 8192;

void initRemote(const std::string& dataDir);
// Writes acces_distant.scelle; the caller holds accessMu. A failure carries
// the reason ("protection impossible : ..." or the write's), also logged.
platform::Status rSaveLocked() REQUIRES(accessMu);
// True when the account exists and is not disabled (takes accessMu).
bool remoteAccountUsable(const std::string& login) EXCLUDES(accessMu);

// RFC 6238 code (HMAC-SHA-1, 6 digits) of a base32 secret at a 30-second step.
std::string totpAtGo(std::string_view secret, int64_t step);
// The accepted step (t, t-1 or t+1, each only when above `last`), or 0.
int64_t totpCheckGo(std::string_view secret, std::string_view code, int64_t last);
// Salted, stretched hash of an access key: 64 lowercase hex characters.
std::string hashKey(std::string_view salt, std::string_view key);

// Sign-in failure lists ("ip:" + host, "acc:" + login); the caller holds accessMu.
bool rLimited(const std::string& key) REQUIRES(accessMu);
void rFail(const std::string& key) REQUIRES(accessMu);

// Reads at most 8192 bytes of the body and parses them as JSON (readBodyJSON).
platform::Result<json::Value> readJSON(http::Request& r);
// The session named by the request's cookie (expiry and origin unchecked), or null.
sessPtr sessionOf(http::Request& r) EXCLUDES(sessMu);
// A new remote session of the account: its token, or addSession's failure.
platform::Result<std::string> newRemoteSession(const std::string& login);

// api/origin (any method): {"origin", "remote" (any account exists), "server"}.
void apiOrigin(http::Reply& w, http::Request& r);
// api/remote/login: POST from the origin "distant" only (else 403); a
// remote session for the account, key and code; refusals count per address
// and per account. Takes accessMu and sessMu itself.
void apiRemoteLogin(http::Reply& w, http::Request& r);
// api/remote/me: {"remote", "compte"} of the request's session, or 401 "CLE".
void apiRemoteMe(http::Reply& w, http::Request& r);

// Answers api/origin, api/remote/login, api/remote/me and api/remote/admin/...;
// true when it answered (the access side's own entry; the server's route
// table calls the functions above and remoteAdmin directly).
bool handleRemote(http::Reply& w, http::Request& r, std::string_view sub);

}  // namespace auth
