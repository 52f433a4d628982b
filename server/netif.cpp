// The machine's IPv4 addresses that a post can use.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <string>
#include <vector>

#include "server/netif.h"

namespace http {

// Walks the system's interface addresses once, keeps the IPv4 ones with the index of their
// interface, and returns them sorted by that index. If the list cannot be read the result is
// empty.
std::vector<std::string> localIPs() {
    std::vector<std::string> out;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return out;
    struct Found {
        unsigned index;
        size_t seq;
        std::string text;
    };
    std::vector<Found> found;
    size_t seq = 0;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        // getifaddrs gives a null address for an interface that has none.
        if (!a->ifa_addr || !a->ifa_name) continue;
        if (!(a->ifa_flags & IFF_UP) || (a->ifa_flags & IFF_LOOPBACK)) continue;
        char buf[INET_ADDRSTRLEN] = {0};
        if (a->ifa_addr->sa_family == AF_INET) {
            auto* in = reinterpret_cast<sockaddr_in*>(a->ifa_addr);
            if (!::inet_ntop(AF_INET, &in->sin_addr, buf, sizeof buf)) continue;
        } else if (a->ifa_addr->sa_family == AF_INET6) {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(a->ifa_addr);
            if (!IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr)) continue;
            if (!::inet_ntop(AF_INET, &in6->sin6_addr.s6_addr[12], buf, sizeof buf)) continue;
        } else {
            continue;
        }
        // Interfaces in the system's order (their index); an address label
        // such as "eth0:1" belongs to its interface.
        std::string name = a->ifa_name;
        unsigned idx = ::if_nametoindex(name.c_str());
        if (idx == 0) {
            size_t colon = name.find(':');
            // eth0:1 is looked up again as eth0. A name that stays unknown keeps index 0 and so
            // sorts first.
            if (colon != std::string::npos) idx = ::if_nametoindex(name.substr(0, colon).c_str());
        }
        found.push_back({idx, seq++, buf});
    }
    ::freeifaddrs(list);
    // Stable, so several addresses of one interface stay in the order the system listed them.
    std::stable_sort(found.begin(), found.end(),
                     [](const Found& x, const Found& y) { return x.index < y.index; });
    for (auto& f : found) out.push_back(std::move(f.text));
    return out;
}

}  // namespace http
