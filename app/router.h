// The one request handler: origin check, chooser page, store folders.
#pragma once
#include <map>
#include <string>
#include <string_view>

#include "server/http.h"

namespace app {

// The page table: store name to the bytes of its packed client page. Filled
// at start-up (fillPages), read without a lock afterwards.
std::map<std::string, std::string_view, std::less<>>& pageTable();
void fillPages();

// The chooser page served at "/".
std::string_view chooserPage();

// Answers every request.
void route(http::Reply& w, http::Request& r);

// Where a request runs, from its headers alone: a refused origin answered at
// once (403, closed), the quick replies on the connection's loop, the work of
// each store, of its backups and of access control in queues of their own.
http::Plan plan(http::Reply& w, const http::Request& r);

}  // namespace app
