// The api of a store's folder ("/nouveau/…", "/ancien/…") in one table: for
// each path, where it runs, which method it takes, who may call it and which
// function answers. The router (app/router.cpp) has already refused the
// origin "autre" and the requests of other origins, and answered "/", the
// redirects and the unknown folders.
#pragma once
#include <cstddef>
#include <span>
#include <string_view>

#include "document/store.h"
#include "server/http.h"

namespace app {

// Where a route runs (http::Plan): on the connection's event loop, or in a
// queue of work that may wait.
enum class RouteQueue {
    loop,    // quick: answered on the loop
    access,  // "acces": sessions, remote accounts, sign-in (the disk, password hashes)
    store,   // the store's own queue ("nouveau", "ancien"): its lock
    backup,  // "sauvegarde <store>": the disk and outside calls, apart from the document
};

// Who may call a route, checked in this order by the dispatcher before the
// handler runs (each failure answered as written, nothing else done).
struct RouteCaller {
    // From the school's network only (origin "local"): else 403 "LOCAL_SEULEMENT".
    bool local = false;
    // The network key or a post or remote session (keyOK): else 401 "CLE".
    bool key = false;
    // Once the store has users: a signed-in "Administrateur" or "Direction"
    // (gateLocked under the store's mu, released before the handler): else
    // 401 "UTILISATEUR" or 403 "DROITS". A store without users lets it pass.
    bool staff = false;
};

// The request as a handler sees it.
struct RouteCall {
    document::Store& store;
    http::Reply& w;
    http::Request& r;
    std::string_view page;  // the store's packed page
    std::string_view rest;  // for a prefix route, the path after it
};

struct Route {
    // The path under the store's folder; with `prefix`, every path that
    // starts with it and no row above took.
    std::string_view path = {};
    bool prefix = false;
    RouteQueue queue = RouteQueue::store;
    // Above 0: the most of a body the route reads, read ahead on the loop.
    size_t bodyMax = 0;
    // Tried on the loop first (an idle poll), then on its queue.
    bool tryHere = false;
    // "POST": any other method is answered `wrongMethod` (405 with a null
    // body, or 401 "CLE" like a call without the key). Empty: any method,
    // or the handler checks it (its answer says so).
    std::string_view method = {};
    int wrongMethod = 405;
    // While the store's file cannot be read (Store::unreadable): 503 with
    // that text, before any other check.
    bool needsDocument = false;
    RouteCaller caller = {};
    // The store must have a backup manager: else 404 "404 page not found".
    bool backup = false;
    void (*run)(RouteCall& c) = nullptr;
    // What the handler itself still checks, in words.
    std::string_view checks = {};
};

// The table, in the order it is searched.
std::span<const Route> storeRoutes();
// The row for a path under a store's folder (the last rows take every path).
const Route& findRoute(std::string_view sub);
// Every request under a store's folder: the route's checks, then its handler.
void handleStore(document::Store& s, http::Reply& w, http::Request& r, std::string_view page, std::string_view sub);

}  // namespace app
