// The api of a store's folder, one row per path. To follow a request: its
// row here gives the queue it waits in, the checks made before its handler
// and the handler; the handler's own file holds the rest.
#include "app/routes.h"

#include <algorithm>
#include <mutex>

#include "access/admin.h"
#include "access/origin.h"
#include "access/remote.h"
#include "access/session.h"
#include "app/signin.h"
#include "app/store_api.h"
#include "backup/reply.h"
#include "backup/serve.h"
#include "backup/snapshot.h"
#include "cloud/gdrive.h"
#include "cloud/serve.h"
#include "document/sync.h"
#include "platform/log.h"
#include "server/jsonout.h"

namespace app {

namespace {

// Bodies read ahead for the access side: the remote-access forms, the key.
constexpr size_t accessBody = std::max(auth::remoteBodyLimit, size_t(4096));
// Sign-in bodies: a login and passwords.
constexpr size_t appBody = 8192;

// Ends catch-all rows such as "api/". The status and text are those route gives for an unknown
// store, so a caller sees the same answer in both cases.
void notFound(RouteCall& c) { http::textReply(c.w, 404, "404 page not found"); }

// route adds the frame headers only to a reply with status 200 and a text/html type, both set
// here; changing either would drop them. With no-store the browser fetches the page again instead
// of keeping an old copy.
void packedPage(RouteCall& c) {
    c.w.status = 200;
    c.w.setHeader("Content-Type", "text/html; charset=utf-8");
    c.w.setHeader("Cache-Control", "no-store");
    c.w.setStatic(c.page);
}

// The pointer must not be null. handleStore ensures this for rows with .backup = true by answering
// 404 first, so a new row whose handler calls bk must set that flag too.
backup::bkMgr& bk(RouteCall& c) { return *c.store.bk; }

// Hands the backup to apiRun as a function. It captures the store itself and not c, which is a
// local of handleStore and ends with the request.
void backupNow(RouteCall& c) {
    document::Store& s = c.store;
    backup::apiRun(c.w, [&s] { return backup::runBackup(s); });
}

void gdriveDisconnect(RouteCall& c) {
    backup::bkMgr& m = bk(c);
    // Comes first because the status it leaves in the reply decides whether there is anything to
    // journal: a refused method (405) leaves no entry.
    cloud::serveGdrive(m, c.w, c.r, "gdrive/disconnect");
    // Another cloud target in effect: journaled when it comes from another post.
    if (c.w.status == 200 && !backup::fromServerComputer(c.r))
        auth::rEvent("sauvegarde : Google Drive déconnecté (" + backup::storeOf(m) + ") depuis " +
                     platform::logSafe(c.r.remoteHost()));
}

// Named sets of the flags that handleStore turns into checks. A row that sets none of them reaches
// its handler without a caller check, so its handler has to make whatever checks the path needs.
constexpr RouteCaller anyone{};
constexpr RouteCaller withKey{.key = true};
// The role check without the key check: used by "api/remote/admin/", whose handler makes the
// further checks listed in its row.
constexpr RouteCaller staff{.staff = true};
// The key is tested before the role, so a post without it gets 401 "CLE" and the store's lock is
// not taken for it.
constexpr RouteCaller staffWithKey{.key = true, .staff = true};

// clang-format off
const Route routes[] = {
    // The application's page: asks for the key itself.
    {.path = "", .queue = RouteQueue::loop, .run = packedPage,
     .checks = "none"},

    // ---- access control (access/session.cpp, access/remote.cpp, access/admin.cpp)
    {.path = "api/origin", .queue = RouteQueue::loop,
     .run = [](RouteCall& c) { auth::apiOrigin(c.w, c.r); },
     .checks = "none: tells the page the caller's origin class"},
    {.path = "api/session", .queue = RouteQueue::access, .bodyMax = accessBody, .method = "POST",
     .caller = {.local = true},
     .run = [](RouteCall& c) { auth::apiSession(c.w, c.r); },
     .checks = "the key in the body (401 CLE, 10 wrong a minute block the address); new sessions per address (429)"},
    {.path = "api/logout", .queue = RouteQueue::access, .bodyMax = accessBody, .method = "POST",
     .run = [](RouteCall& c) { auth::apiLogout(c.w, c.r); },
     .checks = "none: ends the request's session, if any"},
    {.path = "api/remote/login", .queue = RouteQueue::access, .bodyMax = accessBody,
     .run = [](RouteCall& c) { auth::apiRemoteLogin(c.w, c.r); },
     .checks = "POST from the origin \"distant\" only (403); account, key and code; failures per address and account (429)"},
    {.path = "api/remote/me", .queue = RouteQueue::access, .bodyMax = accessBody,
     .run = [](RouteCall& c) { auth::apiRemoteMe(c.w, c.r); },
     .checks = "a valid session (401 CLE)"},
    {.path = "api/remote/admin/", .prefix = true, .queue = RouteQueue::access, .bodyMax = accessBody,
     .caller = staff,
     .run = [](RouteCall& c) { auth::remoteAdmin(c.w, c.r, c.rest); },
     .checks = "the server computer with a post session (403 SERVEUR_SEULEMENT); list, create, reset, disable, "
               "enable, remove (all but list POST only); any other 404 NOT_FOUND"},
    {.path = "api/remote/", .prefix = true, .queue = RouteQueue::access, .bodyMax = accessBody,
     .needsDocument = true, .run = notFound},

    // ---- the application's users (app/signin.cpp)
    {.path = "api/app/me", .queue = RouteQueue::access, .bodyMax = appBody,
     .run = [](RouteCall& c) { appMe(c.store, c.w, c.r); },
     .checks = "the key (401 CLE)"},
    {.path = "api/app/login", .queue = RouteQueue::access, .bodyMax = appBody, .method = "POST",
     .run = [](RouteCall& c) { appLogin(c.store, c.w, c.r); },
     .checks = "the key (401 CLE); login and password (5 failures in 15 minutes per address or login: 429); "
               "no family account on a school post"},
    {.path = "api/app/logout", .queue = RouteQueue::access, .bodyMax = appBody, .method = "POST",
     .run = [](RouteCall& c) { appLogout(c.store, c.w, c.r); },
     .checks = "none: ends the binding of the request's session, if any"},
    {.path = "api/app/setup", .queue = RouteQueue::access, .bodyMax = appBody, .method = "POST",
     .run = [](RouteCall& c) { appSetup(c.store, c.w, c.r); },
     .checks = "the key (401 CLE); the server computer only (403 SERVEUR_SEULEMENT)"},
    {.path = "api/app/password", .queue = RouteQueue::access, .bodyMax = appBody, .method = "POST",
     .run = [](RouteCall& c) { appPassword(c.store, c.w, c.r); },
     .checks = "the key (401 CLE); a signed-in user: the old password, or an administrator"},
    {.path = "api/app/", .prefix = true, .queue = RouteQueue::access, .bodyMax = appBody,
     .needsDocument = true, .run = notFound},

    // ---- the document (app/store_api.cpp)
    {.path = "api/sync", .tryHere = true, .method = "POST", .needsDocument = true, .caller = withKey,
     .run = [](RouteCall& c) { apiSync(c.store, c.w, c.r); },
     .checks = "under the store's lock: the signed-in user, the batch's rights (syncGuardLocked)"},
    {.path = "api/state", .needsDocument = true, .caller = withKey,
     .run = [](RouteCall& c) { apiState(c.store, c.w, c.r); },
     .checks = "under the store's lock: the signed-in user (gateLocked)"},
    {.path = "api/reserve", .bodyMax = document::reserveBodyLimit, .method = "POST", .wrongMethod = 401,
     .needsDocument = true, .caller = withKey,
     .run = [](RouteCall& c) { apiReserve(c.store, c.w, c.r); },
     .checks = "under the store's lock: the signed-in user (gateLocked)"},

    // ---- backups (backup/serve.cpp) and the cloud (cloud/serve.cpp, cloud/gdrive.cpp)
    {.path = "api/bk/status", .queue = RouteQueue::backup, .needsDocument = true, .caller = staffWithKey,
     .backup = true, .run = [](RouteCall& c) { backup::jok(c.w, backup::status(bk(c))); },
     .checks = "none"},
    {.path = "api/bk/run", .queue = RouteQueue::backup, .needsDocument = true, .caller = staffWithKey,
     .backup = true, .run = backupNow,
     .checks = "none"},
    {.path = "api/bk/save", .queue = RouteQueue::backup, .needsDocument = true, .caller = staffWithKey,
     .backup = true, .run = [](RouteCall& c) { backup::apiSave(bk(c), c.w, c.r); },
     .checks = "POST (405 \"POST attendu\")"},
    {.path = "api/bk/file", .queue = RouteQueue::backup, .needsDocument = true, .caller = staffWithKey,
     .backup = true, .run = [](RouteCall& c) { backup::apiFile(bk(c), c.w, c.r); },
     .checks = "a backup file name (400)"},
    {.path = "api/bk/config", .queue = RouteQueue::backup, .needsDocument = true, .caller = staffWithKey,
     .backup = true, .run = [](RouteCall& c) { backup::apiConfig(bk(c), c.w, c.r); },
     .checks = "POST (405 \"POST attendu\"); the folders from the server computer only"},
    {.path = "api/bk/test", .queue = RouteQueue::backup, .needsDocument = true, .caller = staffWithKey,
     .backup = true, .run = [](RouteCall& c) { cloud::apiTest(bk(c), c.w, c.r); },
     .checks = "none"},
    {.path = "api/bk/detect", .queue = RouteQueue::backup, .needsDocument = true, .caller = staffWithKey,
     .backup = true, .run = [](RouteCall& c) { cloud::apiDetect(bk(c), c.w, c.r); },
     .checks = "none"},
    {.path = "api/bk/gdrive/start", .queue = RouteQueue::backup, .needsDocument = true, .caller = staffWithKey,
     .backup = true, .run = [](RouteCall& c) { cloud::serveGdrive(bk(c), c.w, c.r, "gdrive/start"); },
     .checks = "POST (405 \"POST attendu\")"},
    {.path = "api/bk/gdrive/poll", .queue = RouteQueue::backup, .needsDocument = true, .caller = staffWithKey,
     .backup = true, .run = [](RouteCall& c) { cloud::serveGdrive(bk(c), c.w, c.r, "gdrive/poll"); },
     .checks = "none"},
    {.path = "api/bk/gdrive/disconnect", .queue = RouteQueue::backup, .needsDocument = true,
     .caller = staffWithKey, .backup = true, .run = gdriveDisconnect,
     .checks = "POST (405 \"POST attendu\")"},
    {.path = "api/bk/", .prefix = true, .queue = RouteQueue::backup, .needsDocument = true,
     .caller = staffWithKey, .backup = true,
     .run = [](RouteCall& c) { backup::jerr(c.w, 404, "inconnu"); }},

    // ---- everything else
    {.path = "api/", .prefix = true, .needsDocument = true, .run = notFound},
    {.path = "", .prefix = true, .caller = anyone, .run = notFound},
};
// clang-format on

}  // namespace

// A view of the table itself, not a copy; the table is static, so the span stays valid while the
// program runs.
std::span<const Route> storeRoutes() { return routes; }

// The first matching row wins, so order in the table matters: exact paths stand before the prefix
// that covers them, and longer prefixes before shorter ones. "api/bk/run" finds its own row,
// "api/bk/xyz" falls to "api/bk/", "api/xyz" to "api/" and "xyz" to the last row. plan uses this
// same lookup, so the queue and body limit come from the row that later handles the request.
const Route& findRoute(std::string_view sub) {
    for (const Route& rt : routes)
        if (rt.prefix ? sub.substr(0, rt.path.size()) == rt.path : sub == rt.path) return rt;
    return routes[std::size(routes) - 1];  // not reached: the last row takes every path
}

// Runs the row's checks in a fixed order (readable store, method, local origin, key, role, backup
// manager) and then its handler. The first check that fails writes the reply and ends the call, so
// a handler may rely on each check its row asks for. Moving one changes which error a caller sees
// when several apply.
void handleStore(document::Store& s, http::Reply& w, http::Request& r, std::string_view page, std::string_view sub) {
    const Route& rt = findRoute(sub);
    // A store whose file cannot be read serves none of its data, so that
    // nothing replaces the school's file before the cause is fixed.
    if (rt.needsDocument && !s.unreadable.empty())
        return http::jsonOut(w, 503, json::Value::object({{"error", json::Value(s.unreadable)}}));
    // A row without a method leaves the question to its handler. The test precedes the key check,
    // so a GET on "api/sync" gets the wrong-method status even without a key. "api/reserve" asks
    // for 401 instead, and a GET there is answered "CLE" like a missing key.
    if (!rt.method.empty() && r.method != rt.method) {
        if (rt.wrongMethod == 401) return errorOut(w, 401, "CLE");
        return http::jsonOutNull(w, rt.wrongMethod);
    }
    // Set for "api/session" alone: a caller whose origin class is "distant" is refused here,
    // before the handler looks at the key it sent.
    if (rt.caller.local && auth::originOf(r) != "local") return errorOut(w, 403, "LOCAL_SEULEMENT");
    if (rt.caller.key && !auth::keyOK(r)) return errorOut(w, 401, "CLE");
    if (rt.caller.staff) {
        gateRes g;
        {
            platform::Lock lk(s.mu);  // released before the handler takes any other lock
            // gateLocked is called with s.mu held, and its verdict is kept in g so that the reply
            // is written after the lock is released. The handler therefore starts without the lock
            // and must take it itself to touch the document.
            g = gateLocked(s, r, auth::unixNow(), {"Administrateur", "Direction"});
        }
        // A nonzero status is a refusal that gateOut turns into the reply; zero lets the request
        // go on.
        if (g.status) return gateOut(w, g);
    }
    // Placed after the caller checks, so only a caller who passed them learns that the store has
    // no backup manager.
    if (rt.backup && !s.bk) return http::textReply(w, 404, "404 page not found");
    // For a prefix row, rest is what follows the prefix: "api/remote/admin/create" leaves
    // "create", which remoteAdmin receives as its action. Exact rows get an empty rest. It is a
    // view into sub, so it must not be kept after the request ends.
    RouteCall c{s, w, r, page, rt.prefix ? sub.substr(rt.path.size()) : std::string_view()};
    rt.run(c);
}

}  // namespace app
