// The router on hand-made requests: origin refusal, chooser page,
// redirects, unknown names and the hand-over to the store handler.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <ctime>
#include <future>
#include <mutex>

#include "access/session.h"
#include "document/store.h"
#include "app/cert.h"
#include "server/https.h"
#include "app/router.h"
#include "platform/settings.h"
#include "tests/support/fake.h"
#include "tests/support/harness.h"

namespace {
class Router : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new ovtest::TempDir();
        platform::settings().dataDir = dir->path();
        auth::loadNetKey(dir->path());
        for (const char* n : {"nouveau", "ancien"})
            if (!document::stores().count(n)) document::stores()[n] = std::make_unique<document::Store>(n);
        app::pageTable()["nouveau"] = "PAGE-NOUVEAU";
        app::pageTable()["ancien"] = "PAGE-ANCIEN";
    }
    static void TearDownTestSuite() {
        document::stores().clear();
        delete dir;
    }
    static ovtest::TempDir* dir;
};
ovtest::TempDir* Router::dir = nullptr;
}  // namespace

TEST_F(Router, Table) {
    struct Case {
        const char* method;
        const char* target;
        int status;
        const char* body;      // exact body, or nullptr to skip
        const char* location;  // expected Location, or ""
        bool nosniff;
        const char* remote = "127.0.0.1:5000";
    } cases[] = {
        {"GET", "/", 200, nullptr, "", false},
        {"POST", "/", 200, nullptr, "", false},
        {"GET", "/nouveau", 302, nullptr, "/nouveau/", false},
        {"POST", "/ancien", 302, "", "/ancien/", false},
        {"GET", "/nouveau/", 200, "PAGE-NOUVEAU", "", true},
        {"GET", "/ancien/", 200, "PAGE-ANCIEN", "", true},
        {"GET", "/inconnu", 404, "404 page not found\n", "", true},
        {"GET", "/inconnu/x", 404, "404 page not found\n", "", true},
        {"GET", "/Nouveau/", 404, "404 page not found\n", "", true},
        {"GET", "/nouveau/x/y", 404, nullptr, "", true},
        // A post of the school network without session: the store's api answers.
        {"GET", "/ancien/api/state", 401, "{\"error\":\"CLE\"}\n", "", true, "192.168.1.20:5000"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.target);
        auto r = ovtest::makeRequest(c.method, c.target, {}, {}, c.remote);
        http::Reply w;
        app::route(w, r);
        EXPECT_EQ(w.status, c.status);
        if (c.body) {
            EXPECT_EQ(w.bodyView(), c.body);
        }
        EXPECT_EQ(w.header("Location"), c.location);
        EXPECT_EQ(w.header("X-Content-Type-Options"), c.nosniff ? "nosniff" : "");
    }
}

TEST_F(Router, ChooserPage) {
    auto r = ovtest::makeRequest("GET", "/");
    r.path = "";  // an empty path is the root too
    http::Reply w;
    app::route(w, r);
    EXPECT_EQ(w.status, 200);
    // The type, and the two headers that keep the page out of other sites' frames.
    ASSERT_EQ(w.headers.size(), 3u);
    EXPECT_EQ(w.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(w.header("Content-Security-Policy"), "frame-ancestors 'self'");
    EXPECT_EQ(w.header("X-Frame-Options"), "SAMEORIGIN");
    EXPECT_EQ(w.bodyView(),
              "<meta charset=\"utf-8\"><meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">"
              "<body style=\"font-family:sans-serif;max-width:560px;margin:40px auto;padding:0 16px\">"
              "<h2>Orvane — réseau de l'école</h2>"
              "<p>Choisissez le modèle de bulletin de votre établissement :</p>"
              "<p><a href=\"/nouveau/\" style=\"font-size:20px\">▶ Nouveau bulletin</a></p>"
              "<p><a href=\"/ancien/\" style=\"font-size:20px\">▶ Ancien bulletin</a></p>");
}

TEST_F(Router, OutsideOriginIsRefusedEverywhere) {
    // A public address is neither the school network nor the VPN.
    for (const char* target : {"/", "/nouveau", "/nouveau/", "/nouveau/api/session", "/inconnu"}) {
        auto r = ovtest::makeRequest("GET", target, {}, {}, "203.0.113.7:40000");
        http::Reply w;
        app::route(w, r);
        EXPECT_EQ(w.status, 403) << target;
        EXPECT_EQ(w.bodyView(), "Accès refusé\n") << target;
        EXPECT_EQ(w.header("Content-Type"), "text/plain; charset=utf-8");
    }
}

// The planner: a refused origin is answered from the headers and closed; the
// quick replies run on the loop; each store, its backups and access control
// wait in queues of their own, with the bodies bounded where they are small.
TEST_F(Router, PlanPlacesEachRequest) {
    struct Case {
        const char* target;
        const char* remote;
        bool answered;
        const char* queue;
        size_t bodyMax;
    } cases[] = {
        {"/", "127.0.0.1:5000", false, "", 0},
        {"/nouveau", "127.0.0.1:5000", false, "", 0},
        {"/inconnu/api/sync", "127.0.0.1:5000", false, "", 0},
        {"/nouveau/", "127.0.0.1:5000", false, "", 0},
        {"/ancien/api/origin", "127.0.0.1:5000", false, "", 0},
        {"/nouveau/api/sync", "127.0.0.1:5000", false, "nouveau", 0},
        {"/ancien/api/state", "127.0.0.1:5000", false, "ancien", 0},
        {"/ancien/api/reserve", "127.0.0.1:5000", false, "ancien", 4096},
        {"/nouveau/api/session", "127.0.0.1:5000", false, "acces", 8192},
        {"/ancien/api/remote/login", "127.0.0.1:5000", false, "acces", 8192},
        {"/ancien/api/remote/admin/list", "127.0.0.1:5000", false, "acces", 8192},
        {"/nouveau/api/bk/test", "127.0.0.1:5000", false, "sauvegarde nouveau", 0},
        {"/nouveau/api/session", "203.0.113.7:40000", true, "", 0},
        {"/", "203.0.113.7:40000", true, "", 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.target) + " " + c.remote);
        auto r = ovtest::makeRequest("POST", c.target, {}, {}, c.remote);
        http::Reply w;
        http::Plan p = app::plan(w, r);
        EXPECT_EQ(p.answered, c.answered);
        EXPECT_EQ(p.queue, c.queue);
        EXPECT_EQ(p.bodyMax, c.bodyMax);
        EXPECT_EQ(p.tryHere, std::string(c.target) == "/nouveau/api/sync");
        if (c.answered) {
            EXPECT_EQ(w.status, 403);
            EXPECT_EQ(w.bodyView(), "Accès refusé\n");
            EXPECT_TRUE(w.close);
        }
    }
}

namespace {
size_t collect(char* p, size_t s, size_t n, void* ud) {
    static_cast<std::string*>(ud)->append(p, s * n);
    return s * n;
}
// One GET over HTTPS on loopback: "status body".
std::string fetch(int port, const std::string& path, const std::string& key = "") {
    CURL* c = curl_easy_init();
    std::string url = "https://127.0.0.1:" + std::to_string(port) + path, body;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    curl_slist* hs = nullptr;
    if (!key.empty()) hs = curl_slist_append(hs, ("X-Cle: " + key).c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, hs);
    long status = 0;
    if (curl_easy_perform(c) == CURLE_OK) curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(hs);
    curl_easy_cleanup(c);
    return std::to_string(status) + " " + body;
}
}  // namespace

// While the lock of "nouveau" is held (a long batch), the chooser page, the
// packed page, the origin question and the state of "ancien" are answered;
// the state of "nouveau" waits for the lock and comes once it is released.
TEST_F(Router, ARequestIsAnsweredWhileTheOtherStoresLockIsHeld) {
    platform::Result<app::certFiles> cf = app::ensureCertWith(dir->path(), {}, "");
    ASSERT_EQ(cf.error(), "");
    https::Options o;
    o.port = "0";
    o.certFile = cf->cert;
    o.keyFile = cf->key;
    o.loops = 2;
    o.workers = 6;
    o.workerStack = 8u << 20;
    o.planner = app::plan;
    https::Server srv;
    ASSERT_EQ(srv.start(o, app::route).error(), "");
    platform::UniqueLock held(document::stores()["nouveau"]->mu);
    auto waiting = std::async(std::launch::async, [&] { return fetch(srv.port(), "/nouveau/api/state", auth::netKey()); });
    // More requests for "nouveau" than its queue runs at once: they all wait
    // in their queue, holding no thread the others need.
    std::vector<std::future<std::string>> more;
    for (int i = 0; i < 6; ++i)
        more.push_back(std::async(std::launch::async,
                                  [&] { return fetch(srv.port(), "/nouveau/api/state", auth::netKey()); }));
    EXPECT_EQ(fetch(srv.port(), "/").substr(0, 4), "200 ");
    EXPECT_EQ(fetch(srv.port(), "/ancien/"), "200 PAGE-ANCIEN");
    EXPECT_EQ(fetch(srv.port(), "/nouveau/api/origin").substr(0, 22), "200 {\"origin\":\"local\",");
    EXPECT_EQ(fetch(srv.port(), "/ancien/api/state", auth::netKey()), "200 {\"db\":null,\"rev\":0}");
    EXPECT_EQ(waiting.wait_for(std::chrono::seconds(0)), std::future_status::timeout);  // still behind the lock
    held.unlock();
    EXPECT_EQ(waiting.get(), "200 {\"db\":null,\"rev\":0}");
    for (auto& f : more) EXPECT_EQ(f.get(), "200 {\"db\":null,\"rev\":0}");
}
