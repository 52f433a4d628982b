// The real server connecting Google Drive through a test double of Google on
// 127.0.0.1 (OV_GOOGLE_MOCK and the three overrides), then uploading a backup.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "json/reader.h"
#include "tests/cloud/google_double.h"
#include "tests/support/harness.h"

namespace {

// Text that is not JSON becomes a default Value; the assertions on the status print the raw body.
json::Value parsed(const ovtest::Response& r) {
    auto v = json::parse(r.body);
    return v ? *v : json::Value();
}

// Follows the keys one level at a time, so {"gdrive", "userCode"} reads the code inside the
// "gdrive" object. A key not found stops the walk with "<absent>" before a null pointer is used,
// and a final value of another type gives "<not text>".
std::string text(const json::Value& v, std::initializer_list<const char*> path) {
    const json::Value* x = &v;
    for (const char* k : path) {
        x = x->get(k);
        if (!x) return "<absent>";
    }
    return x->isString() ? std::string(x->asString()) : "<not text>";
}

TEST(CloudGdrive, ConnectThenUploadABackup) {
    // The double comes first because its address goes into the server's environment, and being
    // declared first it also outlives the server.
    fake::Google g;
    {
        // The answers are set under the double's own lock. The one scripted poll grants the tokens
        // at once, so a single poll below is enough to reach "ok".
        std::lock_guard<fake::Google> l(g);
        g.devicePolls = {{200, R"({"access_token":"AT-dev","expires_in":3600,"refresh_token":"RT-bb-77"})"}};
    }
    ovtest::ServerOptions o;
    o.env = {{"OV_GOOGLE_MOCK", "1"},
             {"OV_GOOGLE_OAUTH", g.base() + "/oauth"},
             {"OV_GOOGLE_API", g.base() + "/api"},
             {"OV_GOOGLE_UPLOAD", g.base() + "/up"}};
    ovtest::Server srv(o);
    ovtest::Client c(srv.port());
    ASSERT_TRUE(c.login(srv.netKey()));

    auto r = c.post("/nouveau/api/bk/config",
                    R"({"pass":"motdepasse-1","cloud":{"type":"gdrive","clientId":"cid.apps","clientSecret":"sec-42"}})");
    ASSERT_EQ(r.status, 200) << r.body;
    r = c.post("/nouveau/api/bk/gdrive/start", "");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(text(parsed(r), {"gdrive", "userCode"}), "ABCD-EFGH");
    r = c.get("/nouveau/api/bk/gdrive/poll");
    ASSERT_EQ(r.status, 200) << r.body;
    auto v = parsed(r);
    EXPECT_EQ(text(v, {"gdrive", "state"}), "ok");
    EXPECT_EQ(text(v, {"email"}), "ecole@example.org");

    std::string cfgFile;
    {
        // The settings are read from disk: the sealed field must be there, while neither the
        // refresh token nor the client secret may appear in clear.
        std::ifstream f(srv.dataDir() + "/config_nouveau/sauvegarde_auto.json");
        std::stringstream ss;
        ss << f.rdbuf();
        cfgFile = ss.str();
    }
    EXPECT_NE(cfgFile.find("refreshEnc"), std::string::npos) << cfgFile;
    EXPECT_EQ(cfgFile.find("RT-bb-77"), std::string::npos) << "the refresh token is sealed";
    EXPECT_EQ(cfgFile.find("sec-42"), std::string::npos);

    // A backup needs a document to save, so one is synced before the run.
    r = c.post("/nouveau/api/sync", R"({"cid":"poste-1","since":0,"ops":[{"p":["eleves"],"v":{"e1":{"nom":"Awa"}}}]})");
    ASSERT_EQ(r.status, 200) << r.body;
    r = c.post("/nouveau/api/bk/run", "");
    ASSERT_EQ(r.status, 200) << r.body;
    std::string name = text(parsed(r), {"name"});
    json::Value st;
    // The pass runs in the background; should it find another pass running, the
    // minute loop takes the file.
    for (int i = 0; i < 1800; ++i) {
        st = parsed(c.get("/nouveau/api/bk/status"));
        if (st.get("pending") && st.get("pending")->asNumber() == 0) break;
        // 1800 turns of 50 ms give at least 90 seconds, enough for one turn of the minute loop.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // An absent "pending" counts as -1, so it cannot pass for an empty queue.
    EXPECT_EQ(st.get("pending") ? st.get("pending")->asNumber() : -1, 0) << text(st, {"lastErr"});
    const json::Value* cl = st.get("cloud");
    EXPECT_TRUE(cl && cl->get("connected") && cl->get("connected")->asBool());
    bool found = false;
    // The file name is looked for in the body of the upload requests. One match is enough, however
    // many requests came in.
    for (auto& q : g.server().requestsTo("/up/drive/v3/files"))
        if (q.body.find("\"name\":\"" + name + "\"") != std::string::npos) found = true;
    EXPECT_TRUE(found) << name;

    // Disconnecting revokes the token at Google.
    r = c.post("/nouveau/api/bk/gdrive/disconnect", "");
    EXPECT_EQ(r.status, 200);
    // Looked up at once, without a waiting loop: the revocation must have reached the double
    // before the reply. One request is expected, carrying the refresh token and not the access
    // token "AT-dev".
    auto rv = g.server().requestsTo("/oauth/revoke");
    ASSERT_EQ(rv.size(), 1u);
    EXPECT_EQ(fake::formValue(rv[0].body, "token"), "RT-bb-77");
}

}  // namespace
