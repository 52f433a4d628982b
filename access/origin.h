// Network origin classes ("local", "distant", "autre"), the server-computer
// test, the refusal memory and the access event journal.
#pragma once
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "server/http.h"

extern std::mutex accessMu;  // refusal memory, access journal, remote accounts, failure lists

void setNets();
std::string originOf(const http::Request& r);  // "local", "distant" or "autre"
bool isServerMachine(const http::Request& r);
void denyOnce(const std::string& host);
// Journals one event (message already formatted) and logs "ACCES DISTANT <message>".
void rEvent(const std::string& message);
// Copy of the access event journal, oldest first.
std::vector<std::string> accessEventsCopy();
