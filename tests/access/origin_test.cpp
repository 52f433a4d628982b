/*
 * Checks how peers are sorted by address into local, distant and autre, and how refusals are
 * journalled. The first tests go from the text of a network list through parseNets to originWith
 * and serverMachineWith with explicit lists; one then runs originOf on the process's own lists.
 * The journal tests share state that outlives a single test, so they use addresses of their own
 * and, with a test clock, times far enough apart.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "access/origin.h"
#include "tests/access/fixture.h"

namespace {

// Renders a parsed list as one text so that a table row can compare order, base and prefix
// together. An IPv6 base shows its first six bytes, 48 bits; an empty list gives an empty text.
std::string netsText(const std::vector<auth::ipNet>& nets) {
    std::string out;
    for (const auto& n : nets) {
        char buf[64];
        if (n.base.v4)
            snprintf(buf, sizeof buf, "%d.%d.%d.%d/%d", n.base.b[0], n.base.b[1], n.base.b[2], n.base.b[3], n.bits);
        else
            snprintf(buf, sizeof buf, "v6:%02x%02x%02x%02x%02x%02x/%d", n.base.b[0], n.base.b[1], n.base.b[2],
                     n.base.b[3], n.base.b[4], n.base.b[5], n.bits);
        if (!out.empty()) out += ",";
        out += buf;
    }
    return out;
}

TEST(ParseNets, ItemsInOrderInvalidSkippedHostBitsCleared) {
    struct Case { const char* in; const char* want; } cases[] = {
        {"10.0.0.0/8", "10.0.0.0/8"},
        {" 192.168.1.7/24 , 10.1.2.3/32", "192.168.1.0/24,10.1.2.3/32"},
        {"mot,10.0.0.0/8", "10.0.0.0/8"},
        {",,10.0.0.0/8,", "10.0.0.0/8"},
        {"10.0.0.0", ""},                 // no prefix
        {"10.0.0.0/33", ""},              // prefix too long for IPv4
        {"10.0.0.0/-1,10.0.0.0/", ""},
        {"300.1.1.1/8", ""},
        {"fe80::1/10", "v6:fe8000000000/10"},
        {"fd7a:115c:a1e0:ab12::/48", "v6:fd7a115ca1e0/48"},
        {"::1/129", ""},
        {"fe80::1%eth0/64", ""},
        {"0.0.0.0/0", "0.0.0.0/0"},
    };
    for (auto& c : cases) EXPECT_EQ(netsText(auth::parseNets(c.in)), c.want) << c.in;
    // The prefix of 12 keeps 8 bits of the first byte and 4 of the second: 200 is 11001000, and
    // its upper half, 11000000, is 192.
    EXPECT_EQ(netsText(auth::parseNets("10.200.3.4/12")), "10.192.0.0/12");
}

TEST(Origin, ClassesUnderGivenNetworks) {
    const auto defLocal = auth::parseNets(
        "127.0.0.0/8,::1/128,10.0.0.0/8,172.16.0.0/12,192.168.0.0/16,169.254.0.0/16,fe80::/10");
    const auto defRemote = auth::parseNets("100.64.0.0/10,fd7a:115c:a1e0::/48");
    struct Case {
        const char* local;   // nullptr: defaults
        const char* remote;  // nullptr: defaults
        const char* addr;
        std::vector<std::pair<std::string, std::string>> headers;
        const char* want;
        bool server;
    } cases[] = {
        {nullptr, nullptr, "192.168.1.20:5000", {}, "local", false},
        {nullptr, nullptr, "192.168.1.20:5000", {{"Via", "1.1 proxy"}}, "autre", false},
        {nullptr, nullptr, "192.168.1.20:5000", {{"via", ""}}, "local", false},  // empty first value
        {nullptr, nullptr, "192.168.1.20:5000", {{"x-forwarded-for", "1.2.3.4"}}, "autre", false},
        {nullptr, nullptr, "192.168.1.20:5000", {{"Forwarded", "for=1.2.3.4"}}, "autre", false},
        {nullptr, nullptr, "192.168.1.20:5000", {{"X-Real-IP", "1.2.3.4"}}, "autre", false},
        {nullptr, nullptr, "192.168.1.20:5000", {{"Tailscale-User-Login", "a@b"}}, "autre", false},
        {nullptr, nullptr, "192.168.1.20:5000", {{"X-Forwarded-Host", "x"}}, "autre", false},
        {nullptr, nullptr, "127.0.0.1:5000", {{"X-Forwarded-For", "1.2.3.4"}}, "autre", false},
        {nullptr, nullptr, "100.101.102.103:5000", {}, "distant", false},
        {"100.64.0.0/10", nullptr, "100.101.102.103:5000", {}, "distant", false},  // remote list first
        {nullptr, nullptr, "[::ffff:10.1.2.3]:5000", {}, "local", false},
        {nullptr, nullptr, "[fe80::1%12]:5000", {}, "autre", false},
        {nullptr, nullptr, "[fe80::1]:5000", {}, "local", false},
        {nullptr, nullptr, "[fd7a:115c:a1e0::5]:5000", {}, "distant", false},
        {nullptr, nullptr, "8.8.8.8:53", {}, "autre", false},
        {nullptr, nullptr, "127.0.0.1:5000", {}, "local", true},
        {nullptr, nullptr, "127.0.0.9:5000", {}, "local", true},
        {nullptr, nullptr, "[::1]:5000", {}, "local", true},
        {nullptr, nullptr, "[::ffff:127.0.0.1]:5000", {}, "local", true},
        {"192.168.5.0/24", nullptr, "127.0.0.1:5000", {}, "autre", false},
        {nullptr, "127.0.0.2/32", "127.0.0.2:5000", {}, "distant", false},
        {"mot, 10.0.0.0/8", nullptr, "10.9.9.9:1", {}, "local", false},
        {"mot, 10.0.0.0/8", nullptr, "192.168.1.1:1", {}, "autre", false},
        {"mot", nullptr, "192.168.1.1:1", {}, "autre", false},  // all invalid: empty list, not the defaults
        {"::/0", nullptr, "10.1.1.1:1", {}, "autre", false},      // an IPv4 address is never in an IPv6 net
        {nullptr, nullptr, "192.168.1.20", {}, "autre", false},   // no port: does not split
        {nullptr, nullptr, "::1:5000", {}, "autre", false},       // IPv6 without brackets
        {nullptr, nullptr, "poste.ecole:5000", {}, "autre", false},
        {nullptr, nullptr, "", {}, "autre", false},
    };
    // A null list means the defaults above, whereas a text goes through parseNets even when
    // nothing in it is valid, which is how the row with "mot" gets an empty list.
    for (auto& c : cases) {
        auto local = c.local ? auth::parseNets(c.local) : defLocal;
        auto remote = c.remote ? auth::parseNets(c.remote) : defRemote;
        http::Request r = acctest::req("GET", c.addr, {}, c.headers);
        EXPECT_EQ(auth::originWith(r, local, remote), c.want) << c.addr << " local=" << (c.local ? c.local : "-");
        EXPECT_EQ(auth::serverMachineWith(r, local, remote), c.server) << c.addr;
    }
}

TEST(Origin, ProcessNetworksDefaultWhenUnset) {
    // The test environment sets neither LOCAL_CIDRS nor REMOTE_CIDRS.
    ASSERT_EQ(std::getenv("LOCAL_CIDRS"), nullptr);
    // These calls use the networks of the process, so the test stops above if LOCAL_CIDRS is set
    // and the defaults may not apply.
    EXPECT_EQ(auth::originOf(acctest::req("GET", acctest::postAddr)), "local");
    EXPECT_EQ(auth::originOf(acctest::req("GET", acctest::vpnAddr)), "distant");
    EXPECT_EQ(auth::originOf(acctest::req("GET", acctest::outsideAddr)), "autre");
    EXPECT_TRUE(auth::isServerMachine(acctest::req("GET", acctest::serverAddr)));
    EXPECT_FALSE(auth::isServerMachine(acctest::req("GET", acctest::postAddr)));
}

size_t linesAbout(const std::string& host) {
    auto ev = auth::accessEventsCopy();
    return size_t(std::count_if(ev.begin(), ev.end(), [&](const std::string& l) {
        return l.size() > host.size() && l.compare(l.size() - host.size(), host.size(), host) == 0;
    }));
}

TEST(Journal, RefusalsOncePerMinuteAndMemoryBounded) {
    ovtest::TestClock clock;
    const int64_t t = 1'800'000'000;
    clock.at(t);
    auth::denyOnce("198.51.100.1");
    clock.at(t + 10);
    auth::denyOnce("198.51.100.1");
    clock.at(t + 59);
    auth::denyOnce("198.51.100.1");
    EXPECT_EQ(linesAbout("198.51.100.1"), 1u);
    // The minute runs from the journalled refusal at t, not from the silent tries: 60 seconds
    // after t a line is written again although the last try was one second ago.
    clock.at(t + 60);
    auth::denyOnce("198.51.100.1");
    EXPECT_EQ(linesAbout("198.51.100.1"), 2u);
    auto ev = auth::accessEventsCopy();
    ASSERT_FALSE(ev.empty());
    const std::string& last = ev.back();
    // "YYYY-MM-DD HH:MM:SS connexion refusée (origine non autorisée) depuis 198.51.100.1"
    ASSERT_GT(last.size(), 20u);
    EXPECT_EQ(last[4], '-');
    EXPECT_EQ(last[10], ' ');
    EXPECT_EQ(last[13], ':');
    // The date and time take 19 characters and a space follows, so the message starts at 20.
    EXPECT_EQ(last.substr(20), "connexion refusée (origine non autorisée) depuis 198.51.100.1");

    // The 2001st distinct address clears the memory: an address seen a moment
    // ago is journalled again.
    const int64_t u = t + 1000;
    clock.at(u);
    auth::denyOnce("198.51.100.2");
    EXPECT_EQ(linesAbout("198.51.100.2"), 1u);
    clock.at(u + 1);
    auth::denyOnce("198.51.100.2");
    EXPECT_EQ(linesAbout("198.51.100.2"), 1u);
    clock.at(u + 2);
    for (int i = 0; i < 2000; i++) auth::denyOnce("10.77." + std::to_string(i / 250) + "." + std::to_string(i % 250));
    clock.at(u + 3);
    auth::denyOnce("198.51.100.2");
    // The flood pushed out the line written at u. Finding one line again, 3 seconds later, thus
    // means that the address had been forgotten; had it been remembered the count would be 0.
    EXPECT_EQ(linesAbout("198.51.100.2"), 1u) << "pushed out of the 300-line journal by then";
    // After the flood the journal holds exactly its 300 newest lines.
    ev = auth::accessEventsCopy();
    EXPECT_EQ(ev.size(), 300u);
    EXPECT_NE(ev.back().find("198.51.100.2"), std::string::npos);
}

TEST(Journal, KeepsTheNewest300Lines) {
    // Numbers 0 to 300 make 301 lines, one more than the journal holds, so number 0 is gone, and
    // so is whatever earlier tests wrote.
    for (int i = 0; i < 301; i++) auth::rEvent("événement " + std::to_string(i));
    auto ev = auth::accessEventsCopy();
    ASSERT_EQ(ev.size(), 300u);
    EXPECT_EQ(ev.front().substr(20), "événement 1");
    EXPECT_EQ(ev.back().substr(20), "événement 300");
}

}  // namespace
