// The machine's IPv4 addresses that a post can use.
#pragma once
#include <string>
#include <vector>

namespace http {

// IPv4 addresses of the up, non-loopback interfaces, in system order
// (IPv4-mapped IPv6 addresses included as IPv4). Never fails.
std::vector<std::string> localIPs();

}  // namespace http
