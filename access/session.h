// The network key and the post sessions (cookie "ov_net").
#pragma once
#include <string>
#include <string_view>

#include "server/http.h"

// Loads or creates the network key of the data folder.
std::string loadNetKey(const std::string& dataDir);
const std::string& netKey();
void loadSessions(const std::string& dataDir);

// True when the request may use the api: a valid session, or the right key in
// the "X-Cle" header from a local address.
bool keyOK(http::Request& r);
bool sessionOK(http::Request& r);
// Answers api/session and api/logout, and hands the remote-access paths on;
// true when it answered.
bool handleSession(http::Reply& w, http::Request& r, std::string_view sub);
