// The router on hand-made requests: origin refusal, chooser page,
// redirects, unknown names and the hand-over to the store handler.
#include <gtest/gtest.h>

#include "access/session.h"
#include "document/store.h"
#include "server/router.h"
#include "server/server.h"
#include "tests/support/fake.h"
#include "tests/support/harness.h"

namespace {
class Router : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new ovtest::TempDir();
        settings().dataDir = dir->path();
        loadNetKey(dir->path());
        for (const char* n : {"nouveau", "ancien"})
            if (!stores().count(n)) stores()[n] = std::make_unique<Store>(n);
        pageTable()["nouveau"] = "PAGE-NOUVEAU";
        pageTable()["ancien"] = "PAGE-ANCIEN";
    }
    static void TearDownTestSuite() {
        stores().clear();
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
        route(w, r);
        EXPECT_EQ(w.status, c.status);
        if (c.body) EXPECT_EQ(w.bodyView(), c.body);
        EXPECT_EQ(w.header("Location"), c.location);
        EXPECT_EQ(w.header("X-Content-Type-Options"), c.nosniff ? "nosniff" : "");
    }
}

TEST_F(Router, ChooserPage) {
    auto r = ovtest::makeRequest("GET", "/");
    r.path = "";  // an empty path is the root too
    http::Reply w;
    route(w, r);
    EXPECT_EQ(w.status, 200);
    EXPECT_EQ(w.bodyView(), chooserPage());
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
        route(w, r);
        EXPECT_EQ(w.status, 403) << target;
        EXPECT_EQ(w.bodyView(), "Accès refusé\n") << target;
        EXPECT_EQ(w.header("Content-Type"), "text/plain; charset=utf-8");
    }
}
