// Requests built by hand for handler tests (no sockets).
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "server/http.h"

namespace ovtest {

// A request as the HTTPS layer would hand it over: the target split into its
// decoded path and raw query, the headers in order, remote "127.0.0.1:5000"
// unless given.
http::Request makeRequest(std::string method, std::string target, std::string body = {},
                          std::vector<std::pair<std::string, std::string>> headers = {},
                          std::string remote = "127.0.0.1:5000");

}  // namespace ovtest
