// Remote accounts and sign-in through the VPN, and their administration.
#pragma once
#include <string>
#include <string_view>

#include "server/http.h"

void initRemote(const std::string& dataDir);
// Answers api/origin, api/remote/login, api/remote/me and api/remote/admin/...;
// true when it answered.
bool handleRemote(http::Reply& w, http::Request& r, std::string_view sub);
