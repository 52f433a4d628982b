// The shared document seen from outside: the real server with its own data
// folder, HOME and port, posts talking to it over HTTPS on loopback.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <memory>
#include <thread>

#include "json/reader.h"
#include "json/writer.h"
#include "platform/fs.h"
#include "tests/support/harness.h"

using namespace ovtest;

namespace {

// A body that is not JSON becomes a string value quoting it, so an empty parse result is not
// dereferenced.
json::Value parsed(const Response& r) {
    auto v = json::parse(r.body);
    return v ? *v : json::Value("<not json: " + r.body + ">");
}

// The pieces are joined without escaping: cid and user must hold no quotes or backslashes, and ops
// must already be a JSON array. An empty user or ops leaves its member out, so syncBody("A", 0)
// gives {"cid":"A","since":0}.
std::string syncBody(const std::string& cid, int64_t since, const std::string& ops = "", const std::string& user = "") {
    std::string b = "{\"cid\":\"" + cid + "\",\"since\":" + std::to_string(since);
    if (!user.empty()) b += ",\"user\":\"" + user + "\"";
    if (!ops.empty()) b += ",\"ops\":" + ops;
    return b + "}";
}

// Each test gets a fresh data folder, one server and two signed-in posts. A test may stop the
// server and call start() again to reopen the same folder.
class DocumentBlackBox : public ::testing::Test {
protected:
    void start() {
        ServerOptions o;
        o.dataDir = data.path();
        o.port = port;
        // The old server must be gone before the new one is built. The assignment below would
        // destroy it only after the construction, with both on the same folder and port.
        srv.reset();
        srv = std::make_unique<Server>(o);
        // The first start passes 0 and takes the port the server reports; a later start asks for
        // that same port again.
        port = srv->port();
        ASSERT_TRUE(srv->running()) << srv->output();
        key = srv->netKey();
        ASSERT_FALSE(key.empty()) << srv->output();
        a = std::make_unique<Client>(port);
        b = std::make_unique<Client>(port);
        ASSERT_TRUE(a->login(key));
        ASSERT_TRUE(b->login(key));
    }
    void SetUp() override { start(); }
    Response sync(Client& c, const std::string& body) { return c.post("/nouveau/api/sync", body); }
    std::string storeFile() const { return platform::joinPath(data.path(), "nouveau.json"); }
    // Waits (bounded) until the store file holds `text`.
    bool fileReaches(const std::string& text) {
        for (int i = 0; i < 200; ++i) {
            // The whole file must match, not a part of it; a file that is not there yet reads as
            // empty and is tried again, for about 10 seconds (200 times 50 ms).
            if (platform::readFile(storeFile()).value_or("") == text) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // Declared first, so destroyed last: the clients and the server go before their folder does.
    TempDir data;
    std::unique_ptr<Server> srv;
    std::unique_ptr<Client> a, b;
    std::string key;
    int port = 0;
};

TEST_F(DocumentBlackBox, TwoPostsExchangeTheirOperations) {
    // The path step {"i":"e1"} addresses a list element by its id. This text is searched for again
    // in B's answer, so the operations must come back byte for byte.
    const std::string ops = R"([{"p":["eleves",{"i":"e1"}],"v":{"id":"e1","nom":"Keïta"}},{"p":["classes"],"v":[]}])";
    Response r1 = sync(*a, syncBody("A", 0, ops, "Awa"));
    ASSERT_EQ(r1.status, 200) << r1.body;
    // Two operations in one request make one revision: revisions count batches.
    EXPECT_EQ(r1.body, "{\"changes\":[],\"peers\":[{\"me\":true,\"u\":\"Awa\"}],\"rev\":1}\n");
    EXPECT_EQ(r1.headers["cache-control"], "no-store");

    Response r2 = sync(*b, syncBody("B", 0, "", "Bakary"));
    ASSERT_EQ(r2.status, 200);
    EXPECT_NE(r2.body.find("\"changes\":[{\"rev\":1,\"cid\":\"A\",\"ops\":" + ops + "}]"), std::string::npos) << r2.body;
    std::string peers = json::toJson(*parsed(r2).get("peers"));
    // Each peer is looked for separately, so their order in the list does not matter.
    EXPECT_NE(peers.find(R"({"me":false,"u":"Awa"})"), std::string::npos) << peers;
    EXPECT_NE(peers.find(R"({"me":true,"u":"Bakary"})"), std::string::npos) << peers;

    // The sender never gets its own entry back.
    Response r3 = sync(*a, syncBody("A", 0));
    // With since 0, revision 1 would be due to this post; the list is empty because the entry
    // carries its own cid.
    EXPECT_TRUE(parsed(r3).get("changes")->asArray().empty()) << r3.body;

    Response st = a->get("/nouveau/api/state");
    EXPECT_EQ(st.status, 200);
    EXPECT_EQ(st.body, R"({"db":{"classes":[],"eleves":[{"id":"e1","nom":"Keïta"}]},"rev":1})");
    // The answer can come before the store file is written, hence the wait. The document is under
    // "doc" here and under "db" in the api.
    EXPECT_TRUE(fileReaches(R"({"doc":{"classes":[],"eleves":[{"id":"e1","nom":"Keïta"}]},"rev":1})"));
}

TEST_F(DocumentBlackBox, ReservationEntryReachesEveryPost) {
    Response r = a->post("/nouveau/api/reserve", R"({"name":"recu","n":1})");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body, "{\"from\":1,\"n\":1}\n");
    Response s = sync(*a, syncBody("A", 0));
    // The counter holds the next free number: handing out 1 leaves 2. The entry's cid is "srv",
    // not that of a post, so A receives it although A made the reservation.
    EXPECT_NE(s.body.find(R"({"rev":1,"cid":"srv","ops":[{"m":true,"p":["seq","recu"],"v":2}]})"), std::string::npos)
        << s.body;
    // The other store is a separate document.
    Response other = a->get("/ancien/api/state");
    EXPECT_EQ(other.body, R"({"db":null,"rev":0})");
}

TEST_F(DocumentBlackBox, WithoutSessionTheApiIsClosed) {
    Client anon(port);
    // The session is checked before the method and the body: a POST to state and a reserve without
    // a name both get 401, not an error about the request.
    for (const char* path : {"/nouveau/api/sync", "/nouveau/api/reserve", "/ancien/api/state"}) {
        Response r = anon.post(path, syncBody("A", 0));
        EXPECT_EQ(r.status, 401) << path;
        EXPECT_EQ(r.body, "{\"error\":\"CLE\"}\n") << path;
    }
    Response get = a->get("/nouveau/api/sync");
    EXPECT_EQ(get.status, 405);
    EXPECT_EQ(get.body, "null\n");
    Response page = anon.get("/nouveau/");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.headers["content-type"], "text/html; charset=utf-8");
    // Asked with a session, so that the 404 is about the path.
    Response none = a->get("/nouveau/api/x");
    EXPECT_EQ(none.status, 404);
    EXPECT_EQ(none.body, "404 page not found\n");
}

TEST_F(DocumentBlackBox, RestartAsksOlderPostsToResynchronise) {
    ASSERT_EQ(sync(*a, syncBody("A", 0, R"([{"p":["n"],"v":1}])")).status, 200);
    ASSERT_EQ(sync(*a, syncBody("A", 1, R"([{"p":["n"],"v":2}])")).status, 200);
    // Ctrl+C writes the newest document before the process ends.
    EXPECT_EQ(srv->stop(SIGINT), 0);
    // No waiting here: the process has ended, so the file must already be complete.
    EXPECT_EQ(platform::readFile(storeFile()).value_or(""), R"({"doc":{"n":2},"rev":2})");

    start();
    // The change log does not come back from the store file. A post at revision 1 lacks revision
    // 2, which can no longer be sent as a change, so it gets 410; a post already at 2 lacks
    // nothing and gets 200.
    Response r = sync(*a, syncBody("A", 1));
    EXPECT_EQ(r.status, 410);
    EXPECT_EQ(r.body, "{\"error\":\"RESYNC\",\"rev\":2}\n");
    Response ok = sync(*a, syncBody("A", 2));
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(parsed(ok).get("rev")->asNumber(), 2);
    EXPECT_EQ(a->get("/nouveau/api/state").body, R"({"db":{"n":2},"rev":2})");
}

TEST_F(DocumentBlackBox, LogKeepsSixThousandEntries) {
    // 6000 reservations (which never shorten the log), then one sync with
    // operations: the log then covers revisions 2 to 6001.
    std::vector<std::thread> workers;
    std::atomic<int> failures{0};
    // 8 threads times 750 calls make the 6000 reservations. The lambdas capture locals by
    // reference, so the threads must be joined before the test returns.
    for (int t = 0; t < 8; ++t)
        workers.emplace_back([&] {
            Client c(port);
            // The workers share the session of a instead of signing in eight more times.
            c.cookie = a->cookie;
            for (int i = 0; i < 750; ++i)
                if (c.post("/nouveau/api/reserve", R"({"name":"mat","n":1})").status != 200) ++failures;
        });
    for (auto& w : workers) w.join();
    ASSERT_EQ(failures.load(), 0);
    Response s = sync(*a, syncBody("A", 6000, R"([{"p":["x"],"v":1}])"));
    ASSERT_EQ(s.status, 200);
    EXPECT_EQ(parsed(s).get("rev")->asNumber(), 6001);
    // Since 0 needs revision 1, which has just left the log; since 1 needs 2 to 6001, exactly the
    // 6000 entries kept.
    EXPECT_EQ(sync(*b, syncBody("B", 0)).status, 410);
    Response all = sync(*b, syncBody("B", 1));
    ASSERT_EQ(all.status, 200);
    // Kept in a variable because changes refers into it; a temporary would be gone by the next
    // line.
    json::Value reply = parsed(all);
    const json::Array& changes = reply.get("changes")->asArray();
    ASSERT_EQ(changes.size(), 6000u);
    EXPECT_EQ(changes.front().get("rev")->asNumber(), 2);
    EXPECT_EQ(changes.back().get("rev")->asNumber(), 6001);
    // The two 6001 have different origins: the counter is the next number after 6000 handed out,
    // the revision is 6000 reservations plus one sync.
    EXPECT_EQ(a->get("/nouveau/api/state").body, R"({"db":{"seq":{"mat":6001},"x":1},"rev":6001})");
}

// A raw TLS client: declares a body larger than the limit, sends a bit more
// than the limit and no more, then reads the answer. A server that waited
// for the whole declared body would never answer.
TEST_F(DocumentBlackBox, OversizedSyncBodyIsRefusedWithoutReadingItAll) {
    // The server may close the connection while this test is still writing; the default SIGPIPE
    // action would then kill the whole test process.
    std::signal(SIGPIPE, SIG_IGN);
    // 80 MiB. The header below declares 96 MiB, and the loop stops at 80 MiB plus 256 KiB.
    const size_t limit = 83886080;
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    // A blocked read or write gives up after 60 seconds, so a silent server fails the test instead
    // of hanging it.
    timeval tv{60, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    ASSERT_EQ(SSL_connect(ssl), 1);
    // Without a valid session the answer would be 401, before the size of the body counts.
    std::string cookie = a->cookie;
    std::string head = "POST /nouveau/api/sync HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " + cookie +
                       "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(limit + (16u << 20)) +
                       "\r\n\r\n";
    ASSERT_GT(SSL_write(ssl, head.data(), int(head.size())), 0);
    // The user string is opened and not closed, so all the filler belongs to one unfinished JSON
    // string.
    const std::string start = "{\"cid\":\"A\",\"user\":\"";
    ASSERT_GT(SSL_write(ssl, start.data(), int(start.size())), 0);
    const std::string fill(1 << 20, 'x');
    // Counts body bytes only, so the headers are left out and the opening text is included.
    size_t sent = start.size();
    while (sent < limit + (256u << 10)) {
        size_t n = std::min(fill.size(), limit + (256u << 10) - sent);
        int w = SSL_write(ssl, fill.data(), int(n));
        if (w <= 0) break;  // the server may stop reading once it has answered
        sent += size_t(w);
    }
    std::string reply;
    char buf[4096];
    for (;;) {
        int n = SSL_read(ssl, buf, sizeof buf);
        if (n <= 0) break;
        reply.append(buf, size_t(n));
        // Stops once the headers and the end of the JSON line are in; waiting for the server to
        // close could last until the timeout.
        if (reply.find("\r\n\r\n") != std::string::npos && reply.find("}\n") != std::string::npos) break;
    }
    // SSL_free does not close a descriptor given through SSL_set_fd, so the socket is closed
    // separately.
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    ::close(fd);
    EXPECT_EQ(reply.substr(0, 12), "HTTP/1.1 400") << reply.substr(0, 200);
    EXPECT_NE(reply.find("{\"error\":\"REQUETE\"}"), std::string::npos) << reply.substr(0, 400);
    // The server is still serving.
    EXPECT_EQ(sync(*a, syncBody("A", 0)).status, 200);
}

}  // namespace
