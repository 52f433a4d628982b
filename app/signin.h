// The application's users signing in on the server (api/app/...), the check
// that every api call of a store with accounts comes from a signed-in user,
// the rights check of a synchronisation, and the journal lines the server
// writes itself.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "document/rights.h"
#include "document/store.h"
#include "document/sync.h"
#include "server/http.h"

namespace app {

constexpr int64_t idleDefaultMinutes = 30;  // a sign-in ends after this long unused (school settings: "inactivite")

// Whether the store has accounts and which active user the request is signed
// in as; ends a sign-in that is idle, whose user is gone or disabled, or whose
// password changed. mu held.
// `activity` false (a poll that brings no change) does not count as use.
document::appUser whoLocked(document::Store& s, const http::Request& r, int64_t now, bool activity = true) REQUIRES(s.mu);

// The answer for a call of a store with accounts from no signed-in user (401
// "UTILISATEUR"), or from a role outside `roles` when given (403 "DROITS").
struct gateRes {
    int status = 0;  // 0: the request goes on
    std::string code, message;
};
gateRes gateLocked(document::Store& s, const http::Request& r, int64_t now,
                   std::initializer_list<std::string_view> roles = {}) REQUIRES(s.mu);
void gateOut(http::Reply& w, const gateRes& g);

// Before syncLocked: 0 to go on (the batch, without its password members, is
// within the user's rights); else the status, with the reply body in `out`.
// mu held.
int syncGuardLocked(document::Store& s, const http::Request& r, document::syncReq& q, int64_t now,
                    std::string& out) REQUIRES(s.mu);

// A line of the document's journal written by the server: a change of its
// own, sender "srv". mu held.
void journalLocked(document::Store& s, std::string_view user, std::string_view action,
                   std::string_view detail) REQUIRES(s.mu);

// After the store is loaded: password members still in its document move to
// the server's file, as one change with its revision.
void migrateAccounts(document::Store& s);

// The application's sign-in paths; the route table checks the method (POST
// for all but api/app/me). Each takes the store's mu itself (never held
// during a password hash) and answers every failure in JSON.
// api/app/login {login, password}: binds the request's session to the user.
void appLogin(document::Store& s, http::Reply& w, http::Request& r);
// api/app/logout: ends the binding of the request's session.
void appLogout(document::Store& s, http::Reply& w, http::Request& r);
// api/app/me: who the request is signed in as, and whether the store has users.
void appMe(document::Store& s, http::Reply& w, http::Request& r);
// api/app/setup: the first administrator of a store without users (from the
// server computer only), or a new password for an administrator when no user
// has one on this server.
void appSetup(document::Store& s, http::Reply& w, http::Request& r);
// api/app/password: one's own password (with the old one), or anyone's for an
// administrator.
void appPassword(document::Store& s, http::Reply& w, http::Request& r);

}  // namespace app
