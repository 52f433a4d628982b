// The route table of a store's folder: every row reachable, and the order of
// its checks (unreadable store, method, origin, key, backup manager) on
// hand-made requests.
#include <gtest/gtest.h>

#include <string>

#include "access/session.h"
#include "app/router.h"
#include "app/routes.h"
#include "document/store.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/settings.h"
#include "tests/support/fake.h"
#include "tests/support/harness.h"

namespace {

constexpr const char* kNotFound = "404 page not found\n";
constexpr const char* kCle = "{\"error\":\"CLE\"}\n";

class Routes : public ::testing::Test {
protected:
    void SetUp() override {
        platform::settings().dataDir = dir.path();
        EXPECT_TRUE(platform::openLog(platform::joinPath(dir.path(), "serveur.log")));
        key = auth::loadNetKey(dir.path());
        auth::loadSessions(dir.path());
    }
    http::Reply call(document::Store& s, const char* method, const std::string& sub, bool withKey) {
        std::vector<std::pair<std::string, std::string>> headers;
        if (withKey) headers.emplace_back("X-Cle", key);
        http::Request r = ovtest::makeRequest(method, "/" + s.name + "/" + sub, {}, headers);
        http::Reply w;
        app::handleStore(s, w, r, "PAGE", sub);
        return w;
    }
    struct Case {
        const char* method;
        const char* sub;
        bool key;
        int status;
        std::string body;
    };
    void check(document::Store& s, const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.method) + " " + c.sub + (c.key ? " with the key" : " without the key"));
            http::Reply w = call(s, c.method, c.sub, c.key);
            EXPECT_EQ(w.status, c.status);
            EXPECT_EQ(std::string(w.bodyView()), c.body);
        }
    }
    ovtest::TempDir dir;
    std::string key;
};

}  // namespace

// No row hides another: each exact path finds its own row, and each prefix
// row takes a path under it that no row above takes.
TEST(RouteTable, EveryRowIsReachable) {
    auto rows = app::storeRoutes();
    ASSERT_FALSE(rows.empty());
    const app::Route& last = rows.back();
    EXPECT_TRUE(last.prefix);
    EXPECT_EQ(last.path, "");
    for (const app::Route& rt : rows) {
        std::string probe(rt.path);
        if (rt.prefix) probe += "zz-unlisted";
        SCOPED_TRACE(probe);
        EXPECT_EQ(&app::findRoute(probe), &rt);
        EXPECT_NE(rt.run, nullptr);
    }
}

// Where each kind of path waits, including those no row names.
TEST(RouteTable, PlanOfThePathsUnderAFolder) {
    ovtest::TempDir dir;
    platform::settings().dataDir = dir.path();
    if (!document::stores().count("nouveau")) document::stores()["nouveau"] = std::make_unique<document::Store>("nouveau");
    struct Case {
        const char* target;
        const char* queue;
        size_t bodyMax;
    } cases[] = {
        {"/nouveau/api/app/login", "acces", 8192},
        {"/nouveau/api/app/me", "acces", 8192},
        {"/nouveau/api/app/autre", "acces", 8192},
        {"/nouveau/api/remote/autre", "acces", 8192},
        {"/nouveau/api/logout", "acces", 8192},
        {"/nouveau/api/bk/", "sauvegarde nouveau", 0},
        {"/nouveau/api/bk/gdrive/poll", "sauvegarde nouveau", 0},
        {"/nouveau/api/bk", "nouveau", 0},
        {"/nouveau/api/autre", "nouveau", 0},
        {"/nouveau/x/y", "nouveau", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        http::Request r = ovtest::makeRequest("POST", c.target);
        http::Reply w;
        http::Plan p = app::plan(w, r);
        EXPECT_FALSE(p.answered);
        EXPECT_EQ(p.queue, c.queue);
        EXPECT_EQ(p.bodyMax, c.bodyMax);
        EXPECT_FALSE(p.tryHere);
    }
    document::stores().clear();
}

// The method comes before the key, except for api/reserve, which answers
// both with 401 "CLE"; a backup path without a manager is a plain 404 once
// the key is right; paths no row names are plain 404s.
TEST_F(Routes, MethodKeyAndManagerInTheirOrder) {
    document::Store s("nouveau");
    s.load();
    check(s, {
                 {"GET", "api/sync", true, 405, "null\n"},
                 {"GET", "api/sync", false, 405, "null\n"},
                 {"POST", "api/sync", false, 401, kCle},
                 {"GET", "api/reserve", true, 401, kCle},
                 {"POST", "api/reserve", false, 401, kCle},
                 {"GET", "api/state", false, 401, kCle},
                 {"GET", "api/state", true, 200, "{\"db\":null,\"rev\":0}"},
                 {"GET", "api/session", false, 405, "null\n"},
                 {"GET", "api/logout", false, 405, "null\n"},
                 {"GET", "api/app/login", true, 405, "null\n"},
                 {"GET", "api/app/setup", true, 405, "null\n"},
                 {"GET", "api/app/me", false, 401, kCle},
                 {"GET", "api/bk/status", false, 401, kCle},
                 {"GET", "api/bk/status", true, 404, kNotFound},
                 {"GET", "api/bk/", true, 404, kNotFound},
                 {"GET", "api/app/autre", true, 404, kNotFound},
                 {"GET", "api/remote/autre", true, 404, kNotFound},
                 {"GET", "api/autre", true, 404, kNotFound},
                 {"GET", "x/y", true, 404, kNotFound},
                 {"GET", "", false, 200, "PAGE"},
             });
}

// A store whose file cannot be read answers 503 on its data before any other
// check, while access control, sign-in and the page still answer.
TEST_F(Routes, AnUnreadableStoreStopsOnlyItsData) {
    document::Store s("ancien");
    s.unreadable = "document illisible : ancien.json: Permission non accordée";
    const std::string closed = "{\"error\":\"document illisible : ancien.json: Permission non accordée\"}\n";
    check(s, {
                 {"GET", "api/sync", false, 503, closed},
                 {"POST", "api/sync", true, 503, closed},
                 {"GET", "api/state", false, 503, closed},
                 {"GET", "api/reserve", false, 503, closed},
                 {"GET", "api/bk/status", false, 503, closed},
                 {"GET", "api/bk/", true, 503, closed},
                 {"GET", "api/app/autre", true, 503, closed},
                 {"GET", "api/remote/autre", true, 503, closed},
                 {"GET", "api/autre", false, 503, closed},
                 {"GET", "x/y", false, 404, kNotFound},
                 {"GET", "api/session", false, 405, "null\n"},
                 {"GET", "api/app/me", false, 401, kCle},
                 {"GET", "api/remote/me", false, 401, kCle},
                 {"GET", "", false, 200, "PAGE"},
             });
    http::Reply origin = call(s, "GET", "api/origin", false);
    EXPECT_EQ(origin.status, 200);
    EXPECT_NE(std::string(origin.bodyView()).find("\"origin\":\"local\""), std::string::npos) << origin.bodyView();
}
