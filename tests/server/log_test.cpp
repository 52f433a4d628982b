// The log writer, the quoting helpers and the machine's addresses.
#include <arpa/inet.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <regex>
#include <thread>
#include <vector>

#include "platform/fs.h"
#include "platform/log.h"
#include "server/netif.h"
#include "tests/support/harness.h"

// Checks the log on a real file, then the two escaping helpers on a table of strings, then the
// form of the local addresses. The log test writes from one thread, then from four, and reads the
// file back in order.
TEST(Log, AppendsTimestampedLinesToAPrivateFile) {
    ovtest::TempDir dir;
    std::string path = dir.path() + "/serveur.log";
    // The existing line must survive, which shows that opening the log appends.
    ASSERT_EQ(platform::writeDurable(path, "ancienne ligne\n", 0600).error(), "");
    ASSERT_TRUE(platform::openLog(path));
    platform::logln("démarrage sur le port %s", "47840");
    platform::logln("%d tentatives depuis %s", 3, platform::logQuote("a\"b").c_str());
    // Lines of concurrent callers stay whole.
    std::vector<std::thread> ts;
    for (int t = 0; t < 4; ++t)
        ts.emplace_back([t] {
            for (int i = 0; i < 50; ++i) platform::logln("fil %d ligne %d %s", t, i, std::string(300, 'x').c_str());
        });
    // All writers must finish before the file is read, or the count below could fall short.
    for (auto& t : ts) t.join();

    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    auto text = platform::readFile(path);
    ASSERT_TRUE(text);
    std::istringstream in(*text);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "ancienne ligne");
    std::regex stamp(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d (.*)$)");
    std::smatch m;
    std::getline(in, line);
    ASSERT_TRUE(std::regex_match(line, m, stamp)) << line;
    // The match holds iterators into line, so it must be read before the next getline changes that
    // string.
    EXPECT_EQ(m[1], "démarrage sur le port 47840");
    std::getline(in, line);
    ASSERT_TRUE(std::regex_match(line, m, stamp)) << line;
    EXPECT_EQ(m[1], "3 tentatives depuis \"a\\\"b\"");
    // Threads may interleave in any order, so only the shape of each line is checked; a torn line
    // would fail the match.
    std::regex threaded(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d fil \d ligne \d+ x{300}$)");
    int n = 0;
    while (std::getline(in, line)) {
        EXPECT_TRUE(std::regex_match(line, threaded)) << line;
        ++n;
    }
    // 4 threads times 50 lines.
    EXPECT_EQ(n, 200);
}

TEST(Log, QuoteAndSafe) {
    // Both helpers escape control bytes, but logSafe adds no quotes and leaves quotes,
    // backslashes, U+0085, U+2028 and the invalid byte 0xff as they are.
    struct Case { std::string in, quoted, safe; } cases[] = {
        {"", "\"\"", ""},
        {"poste 1", "\"poste 1\"", "poste 1"},
        {"é\"\\", "\"é\\\"\\\\\"", "é\"\\"},
        {"a\nb\r\t", "\"a\\nb\\r\\t\"", "a\\nb\\r\\t"},
        {std::string("\x01\x7f", 2), "\"\\x01\\x7f\"", "\\x01\\x7f"},
        {"\xff", "\"\\xff\"", "\xff"},
        {"\xe2\x80\xa8", "\"\\u2028\"", "\xe2\x80\xa8"},
        {"\xc2\x85", "\"\\u0085\"", "\xc2\x85"},
        {"€ \xf0\x9f\x98\x80", "\"€ \xf0\x9f\x98\x80\"", "€ \xf0\x9f\x98\x80"},
    };
    for (auto& c : cases) {
        EXPECT_EQ(platform::logQuote(c.in), c.quoted) << c.in;
        EXPECT_EQ(platform::logSafe(c.in), c.safe) << c.in;
    }
}

TEST(LocalIPs, DottedIPv4Only) {
    // An empty list passes, since a machine may have no address to report.
    for (auto& ip : http::localIPs()) {
        in_addr a{};
        EXPECT_EQ(::inet_pton(AF_INET, ip.c_str(), &a), 1) << ip;
        char back[INET_ADDRSTRLEN];
        ASSERT_NE(::inet_ntop(AF_INET, &a, back, sizeof back), nullptr);
        EXPECT_EQ(ip, back);  // canonical dotted-decimal form
    }
}
