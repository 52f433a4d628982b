// Application accounts kept by the server: the password of every user of a
// store's document (sealed in "comptes_<store>.scelle"), the sign-ins that
// bind a post's session to one user of one store, and the failure lists of
// the application's sign-in.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/mutex.h"
#include "platform/result.h"
#include "server/http.h"

namespace auth {

// One password. The document holds the user (login, name, role); the server
// holds only this.
struct appCred {
    std::string login;  // the login when the password was set
    std::string salt;   // standard Base64 of the salt (16 random bytes)
    std::string hash;   // standard Base64 of 32 bytes of PBKDF2-SHA-256
    int64_t it = 0;     // iterations
    int64_t gen = 0;    // raised by every change of password: ends the sign-ins made before
};

// The passwords of one store. `mu` is taken while the store's own lock is
// held, never the reverse.
struct appCreds {
    platform::Mutex mu;
    std::string path GUARDED_BY(mu);
    std::map<std::string, appCred, std::less<>> byId GUARDED_BY(mu);  // user id -> password
};

constexpr int passIterations = 600000;  // new passwords and upgraded ones
constexpr int64_t passIterMin = 1000;   // a hash with fewer (or more than the maximum) is not kept
constexpr int64_t passIterMax = 5000000;
constexpr size_t passMin = 8;

// The passwords of a store ("nouveau", "ancien"); made on first use.
appCreds& appCredsOf(std::string_view store);
// Reads "comptes_<store>.scelle" of the data folder (start-up).
void loadAppCreds(const std::string& dataDir, const std::string& store);
// Writes the file durably; a failure carries the reason (the protection's
// "DPAPI : ..." or the write's). Nothing is written in the clear. c.mu held.
platform::Status saveAppCredsLocked(appCreds& c) REQUIRES(c.mu);

// A new password record at passIterations.
appCred makeCred(std::string_view login, std::string_view pass, int64_t gen);
// True when `pass` is the password of `c`; with no record the same work is
// done on a dummy salt, so the time does not tell whether the account exists.
bool passMatches(const appCred* c, std::string_view pass);

// A sign-in: the post's session (token hash) bound to one user of one store.
struct appBind {
    std::string uid;
    int64_t gen = 0;   // the password generation at sign-in
    int64_t last = 0;  // last use, Unix seconds
};
// The binding key of a request for a store: store + "|" + token hash; empty
// without a usable "ov_net" cookie.
std::string bindKey(std::string_view store, const http::Request& r);
void bindSet(const std::string& key, appBind b);
std::optional<appBind> bindGet(const std::string& key);
void bindTouch(const std::string& key, int64_t now);
void bindDrop(const std::string& key);

// Failed sign-ins ("ip:" + address, "app:" + store + ":" + login): 5 within
// 15 minutes block the key.
bool appLimited(const std::string& key);
void appFail(const std::string& key);

}  // namespace auth
