// The network key and the post sessions (cookie "ov_net").
#pragma once
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "access/origin.h"
#include "platform/mutex.h"
#include "platform/result.h"
#include "server/http.h"

namespace auth {

// One session of the table: a post session (only Exp and Created) or a remote
// session of a remote account.
struct sessRec {
    int64_t Exp = 0;      // valid while now < Exp
    int64_t Created = 0;  // creation time
    bool Remote = false;
    std::string Acc;      // remote account login (lower case)
    int64_t Last = 0;     // last use of a remote session
    uint64_t Used = 0;    // memory only: the rank of its creation or last accepted use since the
                          // start (0: not used since); with Created and Last, the eviction order
};
using sessPtr = std::shared_ptr<sessRec>;

extern platform::Mutex sessMu ACQUIRED_BEFORE(accessMu);  // the session table and sessions.json
extern std::map<std::string, sessPtr> sessions GUARDED_BY(sessMu);  // token hash -> record

constexpr int64_t postSessionLife = 7776000;      // 90 days
constexpr int64_t postSessionRenew = 6912000;     // renewed when less than 80 days remain
constexpr int64_t remoteSessionLife = 43200;      // 12 hours
constexpr int64_t remoteSessionIdle = 7200;       // ends after two hours without use
constexpr size_t maxSessions = 500;
constexpr size_t maxNewSessionsPerMinute = 20;    // per address: one post cannot evict the others

// Loads or creates the network key of the data folder and keeps it as the
// process's network key.
std::string loadNetKey(const std::string& dataDir);
const std::string& netKey();
// A new key: five characters, "-", five characters.
std::string newKey();
// 16 lowercase hexadecimal characters identifying a key.
std::string keyFP(std::string_view key);
// Lowercase hexadecimal SHA-256 of a token.
std::string tokHash(std::string_view token);

void loadSessions(const std::string& dataDir);
// Writes sessions.json; the caller holds sessMu. A failure carries the
// write's reason: logged, and the write is tried again by the next session
// check (at most every 5 s) until it succeeds.
platform::Status saveSessionsLocked() REQUIRES(sessMu);

// A new post session: its token, or addSession's failure.
platform::Result<std::string> newSession();
// Adds a record under a fresh token, evicting the least recently used one
// when the table is full; returns the token, or the write's failure (and
// nothing added, nobody evicted) when the table could not be written.
platform::Result<std::string> addSession(sessRec rec) EXCLUDES(sessMu);

// True when the request's cookie names a valid session for its origin.
bool sessionOK(http::Request& r);
void dropSession(http::Request& r);

// True when the typed key is right and the address is not blocked (10 wrong
// keys within a minute block it).
bool checkKey(const http::Request& r, std::string_view typed);

// True when the address may open one more post session now (at most
// maxNewSessionsPerMinute a minute); records it when so.
bool newSessionAllowed(const std::string& host);

// True when the request may use the api: a valid session, or the right key in
// the "X-Cle" header from a local address.
bool keyOK(http::Request& r);
// api/logout: POST only (else 405); ends the request's session and clears its cookie.
void apiLogout(http::Reply& w, http::Request& r);
// api/session {"cle"}: POST only (else 405), from the origin "local" only
// (else 403 "LOCAL_SEULEMENT"); the right key (10 wrong ones a minute block
// the address: 401 "CLE") opens a post session of 90 days (at most
// maxNewSessionsPerMinute a minute per address, else 429 "TROP_D_ESSAIS"); 500 "ENREGISTREMENT" when the
// session table cannot be written. Takes keyMu and sessMu itself.
void apiSession(http::Reply& w, http::Request& r);
// Answers api/session and api/logout, and hands the remote-access paths on;
// true when it answered (the access side's own entry; the server's route
// table calls the functions above directly).
bool handleSession(http::Reply& w, http::Request& r, std::string_view sub);

// The cookie headers.
std::string sessionCookie(std::string_view token, int64_t maxAge);
std::string clearCookie();

}  // namespace auth
