// The HTTP side of a store's document: api/sync, api/state and api/reserve.
// The route table (app/routes.cpp) has checked the method and the network
// key before these run; each takes the store's mu itself, checks the signed-in
// user (and, for a batch, its rights) under it, and answers only once what it
// reports is on disk (500 "ENREGISTREMENT" when the journal cannot be
// written: the change stays in memory, the post sends it again).
#pragma once
#include "document/store.h"
#include "server/http.h"

namespace app {

// A batch or a poll: {"changes", "chk"?, "peers", "rev"}; 400 "REQUETE" or
// "OPS" for a body that does not read, 410 "RESYNC" for a post ahead of the
// server. On the event loop (Request::onLoop) only a small poll runs, when
// the lock comes at once; anything else sets Reply::deferred.
void apiSync(document::Store& s, http::Reply& w, http::Request& r);
// The whole document {"db","rev"}, from the shared text of the revision (its
// gzip form for a client that takes it).
void apiState(document::Store& s, http::Reply& w, http::Request& r);
// {"name": "recu"|"mat"|"fam"|"par", "n": 1..100}: {"from", "n"}; 400
// "REQUETE" for anything else.
void apiReserve(document::Store& s, http::Reply& w, http::Request& r);
// The JSON reply {"error": code} with the status.
void errorOut(http::Reply& w, int status, const char* code);

}  // namespace app
