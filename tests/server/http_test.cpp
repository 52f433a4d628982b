// The request/reply helpers: path cleaning and decoding, headers, cookies,
// query parameters, remote host, bounded body reads.
#include <gtest/gtest.h>

#include "server/http.h"
#include "tests/support/fake.h"

// The rows fix these rules: the result starts with a slash, runs of slashes and "." segments
// vanish, and ".." removes the segment before it but stops at the root. A final slash survives
// only if the input ended with one: "/nouveau/./" gives "/nouveau/", while "/nouveau/." gives
// "/nouveau".
TEST(CleanPath, Table) {
    struct Case { const char* in; const char* out; } cases[] = {
        {"", "/"},
        {"/", "/"},
        {"/nouveau/", "/nouveau/"},
        {"/nouveau", "/nouveau"},
        {"nouveau/api", "/nouveau/api"},
        {"//nouveau", "/nouveau"},
        {"/nouveau//api///sync", "/nouveau/api/sync"},
        {"/nouveau/./api", "/nouveau/api"},
        {"/nouveau/.", "/nouveau"},
        {"/nouveau/./", "/nouveau/"},
        {"/nouveau/../ancien/", "/ancien/"},
        {"/nouveau/api/..", "/nouveau"},
        {"/..", "/"},
        {"/../../x", "/x"},
        {"/a/b/../../..", "/"},
        {"/a//", "/a/"},
        {"/...", "/..."},
        {"/a/..b/.c", "/a/..b/.c"},
    };
    for (auto& c : cases) EXPECT_EQ(http::cleanPath(c.in), c.out) << "in: " << c.in;
    // A clean path is its own clean form.
    for (auto& c : cases) EXPECT_EQ(http::cleanPath(http::cleanPath(c.in)), http::cleanPath(c.in));
}

// Decoding is a single step that does not clean: "%2e%2E" becomes ".." and stays in the path. A
// "+" stays a plus sign, unlike in query parameters.
TEST(DecodePath, Table) {
    struct Case { const char* in; bool ok; const char* out; } cases[] = {
        {"/nouveau/", true, "/nouveau/"},
        {"/a%20b", true, "/a b"},
        {"/a+b", true, "/a+b"},
        {"/%C3%A9cole", true, "/\xC3\xA9" "cole"},
        {"/%2e%2E/x", true, "/../x"},
        {"/%2F", true, "//"},
        {"/%", false, ""},
        {"/%4", false, ""},
        {"/%zz", false, ""},
        {"/x%4g", false, ""},
    };
    for (auto& c : cases) {
        platform::Result<std::string> out = http::decodePath(c.in);
        EXPECT_EQ(out.ok(), c.ok) << c.in;
        if (c.ok) {
            EXPECT_EQ(out, c.out) << c.in;
        } else {
            // A cut-off escape and one with a bad hex digit give the same message.
            EXPECT_EQ(out.error(), "chemin mal encodé") << c.in;
        }
    }
}

// Which request targets are served, redirected to their clean form or refused.
TEST(TargetOf, Table) {
    using K = http::Target::Kind;
    struct Case {
        const char* method;
        std::string target;
        K kind;
        // A std::string, because one row holds a NUL byte that would end a C string after "/a".
        std::string path;
        // The text after "?" up to any "#", never decoded: "/a?q#frag" gives "q", and "%zz" is
        // accepted here though it is refused in a path.
        const char* query;
        // Filled for redirects only; the other rows expect it empty.
        const char* location;
    } cases[] = {
        {"GET", "/", K::Serve, "/", "", ""},
        {"GET", "/nouveau/api/state", K::Serve, "/nouveau/api/state", "", ""},
        {"GET", "/nouveau/api/bk/list?x=1&y=%41", K::Serve, "/nouveau/api/bk/list", "x=1&y=%41", ""},
        {"GET", "/a?q#frag", K::Serve, "/a", "q", ""},
        {"GET", "/a#frag", K::Serve, "/a#frag", "", ""},  // no query: the "#" stays in the path
        {"GET", "/%C3%A9cole", K::Serve, "/\xC3\xA9" "cole", "", ""},
        {"GET", "/a%00b", K::Serve, std::string("/a\0b", 4), "", ""},
        // the absolute form: its host is dropped
        {"GET", "https://evil.invalid/nouveau/", K::Serve, "/nouveau/", "", ""},
        {"GET", "http://h.invalid", K::Serve, "/", "", ""},
        {"GET", "https://h.invalid?x", K::Serve, "/", "", ""},
        // not clean: a 301 to the clean form, the query kept and the path escaped
        {"GET", "//nouveau", K::Redirect, "//nouveau", "", "/nouveau"},
        {"GET", "/nouveau/../ancien/?a=b", K::Redirect, "/nouveau/../ancien/", "a=b", "/ancien/?a=b"},
        {"GET", "/%2e%2e/etc/passwd", K::Redirect, "/../etc/passwd", "", "/etc/passwd"},
        {"POST", "/x/./%20y", K::Redirect, "/x/./ y", "", "/x/%20y"},
        {"GET", "/a/%2F/b<", K::Redirect, "/a///b<", "", "/a/b%3C"},
        {"CONNECT", "//x", K::Serve, "//x", "", ""},
        // refused
        {"GET", "", K::Refuse, "", "", ""},
        {"GET", "*", K::Refuse, "", "", ""},
        {"GET", "nouveau/", K::Refuse, "", "", ""},
        {"CONNECT", "127.0.0.1:443", K::Refuse, "", "", ""},
        {"GET", "/%zz", K::Refuse, "", "", ""},
        {"GET", "/ok?%zz", K::Serve, "/ok", "%zz", ""},  // the query is kept raw
        {"GET", "/%", K::Refuse, "", "", ""},
    };
    for (auto& c : cases) {
        // Decoding comes before cleaning, so escaped dots and slashes count as real ones.
        // "/a/%2F/b<" decodes to "/a///b<", cleans to "/a/b<" and is escaped again as "/a/b%3C"
        // for the redirect.
        http::Target t = http::targetOf(c.method, c.target);
        EXPECT_EQ(t.kind, c.kind) << c.method << " " << c.target;
        // On a redirect the path is still the decoded, uncleaned one; on a refusal it is empty.
        EXPECT_EQ(t.path, c.path) << c.target;
        EXPECT_EQ(t.query, c.query) << c.target;
        EXPECT_EQ(t.location, c.location) << c.target;
    }
}

TEST(Request, HeadersCookiesQueryRemote) {
    auto r = ovtest::makeRequest("GET", "/nouveau/api/state?a=1&b=x+y%21&a=2&bad=%zz&c",
                                 {},
                                 {{"X-Cle", "K1"},
                                  {"x-cle", "K2"},
                                  {"Cookie", "autre=1; ov_net=TOKEN ;  vide="},
                                  {"Cookie", "ov_net=SECOND; cité=x; q=\"quoted\"; bad=a\\b"}});
    // The lookup ignores case, and the first of two headers with the same name wins.
    EXPECT_EQ(r.header("x-CLE"), "K1");
    EXPECT_TRUE(r.hasHeader("COOKIE"));
    EXPECT_FALSE(r.hasHeader("X-Absent"));
    // An absent header reads as empty, so hasHeader is what tells it from an empty one.
    EXPECT_EQ(r.header("X-Absent"), "");

    ASSERT_NE(r.cookie("ov_net"), nullptr);
    EXPECT_EQ(*r.cookie("ov_net"), "TOKEN");  // the first one wins
    // A null pointer means no usable cookie, whereas "vide=" gives a pointer to an empty string.
    ASSERT_NE(r.cookie("vide"), nullptr);
    EXPECT_EQ(*r.cookie("vide"), "");
    ASSERT_NE(r.cookie("q"), nullptr);
    EXPECT_EQ(*r.cookie("q"), "quoted");
    EXPECT_EQ(r.cookie("cité"), nullptr);  // not a valid cookie name
    EXPECT_EQ(r.cookie("bad"), nullptr);   // not a valid cookie value
    // Cookie names are case-sensitive, unlike header names.
    EXPECT_EQ(r.cookie("OV_NET"), nullptr);

    EXPECT_EQ(r.queryParam("a"), "1");
    // In a query "+" is a space and "%21" is "!".
    EXPECT_EQ(r.queryParam("b"), "x y!");
    // A malformed escape, a name without "=" and an absent name read alike, as an empty string.
    EXPECT_EQ(r.queryParam("bad"), "");
    EXPECT_EQ(r.queryParam("c"), "");
    EXPECT_EQ(r.queryParam("zz"), "");

    struct Case { const char* remote; const char* host; } hosts[] = {
        {"127.0.0.1:5000", "127.0.0.1"},
        {"[::1]:443", "::1"},
        {"[fe80::1%eth0]:1", "fe80::1%eth0"},
        {"::1:5000", ""},
        {"nohost", ""},
        {"[::1]", ""},
        {"", ""},
    };
    for (auto& c : hosts) {
        // The same request is reused, so the host must be worked out from the current value of
        // remote. A port is required, and an IPv6 address needs its brackets: "::1:5000" and
        // "[::1]" both give an empty host.
        r.remote = c.remote;
        EXPECT_EQ(r.remoteHost(), c.host) << c.remote;
    }
}

TEST(Request, ReadBodyHonoursTheLimit) {
    // A body of exactly the limit is whole (3 bytes of 3); one byte more is cut and flagged. With
    // a limit of 0, any content counts as truncated.
    struct Case { std::string body; size_t limit; std::string data; bool truncated; } cases[] = {
        {"", 10, "", false},
        {"abc", 3, "abc", false},
        {"abcd", 3, "abc", true},
        {"abc", 0, "", true},
    };
    for (auto& c : cases) {
        auto r = ovtest::makeRequest("POST", "/x", c.body);
        http::BodyRead b = r.readBody(c.limit);
        // Reaching the limit is not a read error: ok stays true and truncated alone reports the
        // cut.
        EXPECT_TRUE(b.ok);
        EXPECT_EQ(b.data, c.data);
        EXPECT_EQ(b.truncated, c.truncated);
    }
}

TEST(Reply, HeadersAndTextReply) {
    http::Reply w;
    w.setHeader("Content-Type", "a");
    w.addHeader("Set-Cookie", "x=1");
    w.addHeader("Set-Cookie", "y=2");
    w.setHeader("content-type", "b");
    EXPECT_EQ(w.header("CONTENT-TYPE"), "b");
    int ct = 0, sc = 0;
    for (auto& h : w.headers) {
        // Both spellings are counted, so the test does not depend on which one survives the
        // replacement; a second entry under either name would make the count 2.
        ct += h.first == "content-type" || h.first == "Content-Type";
        sc += h.first == "Set-Cookie";
    }
    EXPECT_EQ(ct, 1);
    EXPECT_EQ(sc, 2);

    // A static body is set first to check that textReply replaces it: bodyView must then show the
    // text, with the newline that textReply adds.
    w.setStatic("page");
    http::textReply(w, 404, "404 page not found");
    EXPECT_EQ(w.status, 404);
    EXPECT_EQ(w.bodyView(), "404 page not found\n");
    // The "b" set above is replaced as well.
    EXPECT_EQ(w.header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(w.header("X-Content-Type-Options"), "nosniff");
}
