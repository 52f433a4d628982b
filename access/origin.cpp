/*
 * Decides where a request comes from and keeps the journal of remote access. classify parses the
 * peer address and tests it against two network lists, either given by the caller or read once
 * from the environment; the server-computer test also requires a loopback address. Refusal times
 * and events are kept in memory under accessMu, which the account code shares, so denyOnce and
 * rEvent must be called without it.
 */
#include "access/origin.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <unordered_map>

#include "platform/log.h"
#include "platform/clock.h"
#include "platform/mutex.h"
#include "platform/text.h"

namespace auth {

platform::Mutex accessMu;

namespace {

constexpr const char* defaultLocal =
    "127.0.0.0/8,::1/128,10.0.0.0/8,172.16.0.0/12,192.168.0.0/16,169.254.0.0/16,fe80::/10";
constexpr const char* defaultRemote = "100.64.0.0/10,fd7a:115c:a1e0::/48";
constexpr size_t maxDenied = 2000;
constexpr size_t maxEvents = 300;

std::once_flag netsOnce;
// Written inside netsOnce and only read afterwards, so they need no lock.
std::vector<ipNet> localNets, remoteNets;

std::unordered_map<std::string, int64_t> deniedAt GUARDED_BY(accessMu);
std::deque<std::string> accessEvents GUARDED_BY(accessMu);

// A variable that is set but empty counts as unset.
std::vector<ipNet> netsFromEnv(const char* name, const char* def) {
    const char* v = std::getenv(name);
    return parseNets((v && *v) ? v : def);
}

bool isLoopback(const ipAddr& a) {
    if (a.v4) return a.b[0] == 127;
    for (int i = 0; i < 15; i++)
        if (a.b[i] != 0) return false;
    return a.b[15] == 1;
}

}  // namespace

bool ipNet::contains(const ipAddr& a) const {
    if (a.v4 != base.v4) return false;
    int full = bits / 8, rest = bits % 8;
    for (int i = 0; i < full; i++)
        if (a.b[i] != base.b[i]) return false;
    if (rest) {
        uint8_t mask = uint8_t(0xFF << (8 - rest));
        if ((a.b[full] & mask) != base.b[full]) return false;
    }
    return true;
}

std::optional<ipAddr> parseIP(std::string_view s) {
    if (s.empty() || s.size() > 64) return std::nullopt;
    std::string z(s);
    ipAddr a;
    if (z.find(':') == std::string::npos) {
        if (inet_pton(AF_INET, z.c_str(), a.b.data()) != 1) return std::nullopt;
        a.v4 = true;
        return a;
    }
    // inet_pton rejects zone suffixes ("fe80::1%12"), which is what we want.
    if (inet_pton(AF_INET6, z.c_str(), a.b.data()) != 1) return std::nullopt;
    static const uint8_t mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (std::equal(mapped, mapped + 12, a.b.begin())) {
        ipAddr v4;
        std::copy(a.b.begin() + 12, a.b.end(), v4.b.begin());
        v4.v4 = true;
        return v4;
    }
    a.v4 = false;
    return a;
}

std::vector<ipNet> parseNets(std::string_view text) {
    std::vector<ipNet> out;
    size_t pos = 0;
    for (;;) {
        size_t comma = text.find(',', pos);
        std::string_view item = platform::trim(text.substr(pos, comma == std::string_view::npos ? text.npos : comma - pos));
        size_t slash = item.find('/');
        if (slash != std::string_view::npos) {
            std::string_view addr = item.substr(0, slash), len = item.substr(slash + 1);
            // At most three digits, so atoi cannot overflow; a value such as 999 is then stopped
            // by the limit of 32 or 128.
            bool digits = !len.empty() && len.size() <= 3;
            for (char c : len) digits = digits && c >= '0' && c <= '9';
            // An address with a ':' is IPv6 notation, even when it carries an IPv4 address.
            bool six = addr.find(':') != std::string_view::npos;
            std::optional<ipAddr> a;
            if (digits) {
                // parseIP would turn a mapped address into IPv4, and its prefix would then be held
                // to 32; read directly, "::ffff:0:0/96" stays an IPv6 network.
                if (six) {
                    std::string z(addr);
                    ipAddr x;
                    if (inet_pton(AF_INET6, z.c_str(), x.b.data()) == 1) {
                        x.v4 = false;
                        a = x;
                    }
                } else {
                    a = parseIP(addr);
                }
            }
            if (a) {
                int bits = std::atoi(std::string(len).c_str());
                int maxBits = a->v4 ? 32 : 128;
                if (bits <= maxBits) {
                    ipNet n;
                    n.base = *a;
                    n.bits = bits;
                    int full = bits / 8, rest = bits % 8;
                    if (full < 16) {
                        if (rest) n.base.b[full] &= uint8_t(0xFF << (8 - rest));
                        for (int i = full + (rest ? 1 : 0); i < 16; i++) n.base.b[i] = 0;
                    }
                    out.push_back(n);
                }
            }
        }
        if (comma == std::string_view::npos) break;
        pos = comma + 1;
    }
    return out;
}

void setNets() {
    std::call_once(netsOnce, [] {
        localNets = netsFromEnv("LOCAL_CIDRS", defaultLocal);
        remoteNets = netsFromEnv("REMOTE_CIDRS", defaultRemote);
    });
}

namespace {
// Classifies the request; `nets` gives the two lists, computed only when the
// request is a plain one from an IP address.
template <class Nets>
std::string classify(const http::Request& r, Nets nets) {
    static constexpr std::string_view proxyHeaders[] = {"X-Forwarded-For", "Forwarded", "X-Real-Ip",
                                                         "Tailscale-User-Login", "X-Forwarded-Host", "Via"};
    // Behind a proxy the peer address is the proxy's, not the client's, so a request with such a
    // header is not classed by address.
    for (auto h : proxyHeaders)
        if (!r.header(h).empty()) return "autre";
    std::string host;
    http::splitHost(r.remote, host);
    auto a = parseIP(host);
    if (!a) return "autre";
    auto [local, remote] = nets();
    // Remote networks come first: an address in both lists is "distant".
    for (const auto& n : *remote)
        if (n.contains(*a)) return "distant";
    for (const auto& n : *local)
        if (n.contains(*a)) return "local";
    return "autre";
}

bool fromLoopback(const http::Request& r) {
    std::string host;
    http::splitHost(r.remote, host);
    auto a = parseIP(host);
    return a && isLoopback(*a);
}
}  // namespace

std::string originWith(const http::Request& r, const std::vector<ipNet>& local, const std::vector<ipNet>& remote) {
    return classify(r, [&] { return std::pair(&local, &remote); });
}

bool serverMachineWith(const http::Request& r, const std::vector<ipNet>& local, const std::vector<ipNet>& remote) {
    return fromLoopback(r) && originWith(r, local, remote) == "local";
}

std::string originOf(const http::Request& r) {
    return classify(r, [] {
        setNets();
        return std::pair(&localNets, &remoteNets);
    });
}

bool isServerMachine(const http::Request& r) { return fromLoopback(r) && originOf(r) == "local"; }

void denyOnce(const std::string& host) {
    const int64_t now = unixNow();
    {
        platform::Lock lk(accessMu);
        auto it = deniedAt.find(host);
        // An unknown host reads as 0, long enough ago to be journaled. After an entry at 1000,
        // refusals up to 1059 are silent and leave the time as it is, so one at 1060 is journaled.
        int64_t last = it == deniedAt.end() ? 0 : it->second;
        if (now - last < 60) return;
        deniedAt[host] = now;
        // Emptied whole rather than aged; the cost is an early repeat of the line for a host
        // forgotten this way.
        if (deniedAt.size() > maxDenied) deniedAt.clear();
    }
    rEvent("connexion refusée (origine non autorisée) depuis " + platform::logSafe(host));
}

int64_t unixNow() { return platform::clock::unixSeconds(); }

void rEvent(const std::string& message) {
    std::string line = platform::localDateTime(std::chrono::system_clock::now()) + " " + message;
    {
        platform::Lock lk(accessMu);
        accessEvents.push_back(std::move(line));
        while (accessEvents.size() > maxEvents) accessEvents.pop_front();
    }
    // The message is an argument, not the format, so a percent sign in it is printed as it stands.
    platform::logln("ACCES DISTANT %s", message.c_str());
}

std::vector<std::string> accessEventsCopy() {
    platform::Lock lk(accessMu);
    return std::vector<std::string>(accessEvents.begin(), accessEvents.end());
}

}  // namespace auth
