// The real server uploading its backups to a real WebDAV server (rclone).
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "json/reader.h"
#include "tests/cloud/rclone_peer.h"
#include "tests/support/harness.h"

namespace {

std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

json::Value parsed(const ovtest::Response& r) {
    auto v = json::parse(r.body);
    return v ? *v : json::Value();
}

std::string text(const json::Value& v, const char* k) {
    const json::Value* x = v.get(k);
    return x && x->isString() ? std::string(x->asString()) : std::string("<absent>");
}

std::string jsonText(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

TEST(CloudWebdav, ConnectionTestAndUploadAfterABackup) {
    peer::Rclone dav("ecole", "bon-mot-de-passe");
    ASSERT_TRUE(dav.ready());
    ovtest::Server srv;
    ovtest::Client c(srv.port());
    ASSERT_TRUE(c.login(srv.netKey()));

    auto r = c.post("/nouveau/api/bk/test", "");
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(text(parsed(r), "error"), "aucun cloud configuré");

    std::string url = dav.url() + "/ecole/";
    std::string cfg = R"({"pass":"motdepasse-1","cloud":{"type":"webdav","url":)" + jsonText(url) +
                      R"(,"user":"ecole","pass":"bon-mot-de-passe"}})";
    r = c.post("/nouveau/api/bk/config", cfg);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body.find("bon-mot-de-passe"), std::string::npos) << "no secret in a reply";

    r = c.post("/nouveau/api/bk/test", "");
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(slurp(dav.root() + "/ecole/OV_test_connexion.ovb").rfind("test de connexion Orvane ", 0), 0u);

    // Something to back up, then a backup: the new file leaves for the WebDAV server.
    r = c.post("/nouveau/api/sync", R"({"cid":"poste-1","since":0,"ops":[{"p":["eleves"],"v":{"e1":{"nom":"Awa"}}}]})");
    ASSERT_EQ(r.status, 200) << r.body;
    r = c.post("/nouveau/api/bk/run", "");
    ASSERT_EQ(r.status, 200) << r.body;
    std::string name = text(parsed(r), "name");
    ASSERT_EQ(name.rfind("OV_", 0), 0u) << r.body;
    std::string local = srv.dataDir() + "/sauvegardes_auto_nouveau/" + name;
    std::string remote = dav.root() + "/ecole/" + name;
    json::Value st;
    // The pass runs in the background; should it find another pass running, the
    // minute loop takes the file.
    for (int i = 0; i < 1800; ++i) {
        st = parsed(c.get("/nouveau/api/bk/status"));
        if (st.get("pending") && st.get("pending")->asNumber() == 0 && text(st, "lastUp") != "") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(st.get("pending") ? st.get("pending")->asNumber() : -1, 0) << text(st, "lastErr");
    EXPECT_EQ(text(st, "lastErr"), "");
    const std::string sent = slurp(local);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(slurp(remote), sent);
    const json::Value* files = st.get("files");
    ASSERT_TRUE(files && files->isArray() && !files->asArray().empty());
    EXPECT_EQ(text(files->asArray()[0], "sent"), text(st, "lastUp"));

    // A wrong password is reported by the connection test.
    cfg = R"({"cloud":{"type":"webdav","url":)" + jsonText(url) + R"(,"user":"ecole","pass":"mauvais"}})";
    ASSERT_EQ(c.post("/nouveau/api/bk/config", cfg).status, 200);
    r = c.post("/nouveau/api/bk/test", "");
    EXPECT_EQ(r.status, 502);
    EXPECT_EQ(text(parsed(r), "error"), "identifiants refusés par le serveur (401)");
}

}  // namespace
