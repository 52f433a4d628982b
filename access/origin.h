// Network origin classes ("local", "distant", "autre"), the server-computer
// test, the refusal memory and the access event journal.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mutex.h"
#include "server/http.h"

namespace auth {

extern platform::Mutex accessMu;  // refusal memory, access journal, remote accounts, failure lists

// An IP address: IPv4 (an IPv4-mapped IPv6 address counts as the IPv4
// address it carries) or IPv6.
struct ipAddr {
    bool v4 = true;
    std::array<uint8_t, 16> b{};  // the first 4 bytes for IPv4
};
// A network: address with the host bits cleared, and its prefix length.
struct ipNet {
    ipAddr base;
    int bits = 0;
    bool contains(const ipAddr& a) const;
};

// Dotted IPv4, IPv6 or IPv4-mapped IPv6; a zone suffix ("%eth0") is no address.
std::optional<ipAddr> parseIP(std::string_view s);
// Comma-separated networks in address/prefix notation; invalid items are skipped.
std::vector<ipNet> parseNets(std::string_view text);

// Computes the local and remote networks from LOCAL_CIDRS and REMOTE_CIDRS
// (at most once; later calls do nothing).
void setNets();
std::string originOf(const http::Request& r);  // "local", "distant" or "autre"
bool isServerMachine(const http::Request& r);
// The same rules against given network lists.
std::string originWith(const http::Request& r, const std::vector<ipNet>& local, const std::vector<ipNet>& remote);
bool serverMachineWith(const http::Request& r, const std::vector<ipNet>& local, const std::vector<ipNet>& remote);

// Journals a refusal from that address at most once a minute.
void denyOnce(const std::string& host) EXCLUDES(accessMu);

// Journals one event (message already formatted) and logs "ACCES DISTANT <message>".
void rEvent(const std::string& message) EXCLUDES(accessMu);
// Copy of the access event journal, oldest first.
std::vector<std::string> accessEventsCopy() EXCLUDES(accessMu);

int64_t unixNow();

}  // namespace auth
