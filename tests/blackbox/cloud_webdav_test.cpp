// The real server uploading its backups to a real WebDAV server (rclone).
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>

#include "json/reader.h"
#include "platform/fs.h"
#include "tests/cloud/fake_http.h"
#include "tests/cloud/rclone_peer.h"
#include "tests/support/harness.h"

namespace {

// A file that cannot be opened gives "", the same as an empty one, so callers must rule that out
// before comparing two files.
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

// Reads one key at the top level. An absent key and a value that is not text both give "<absent>".
std::string text(const json::Value& v, const char* k) {
    const json::Value* x = v.get(k);
    return x && x->isString() ? std::string(x->asString()) : std::string("<absent>");
}

// Escapes the quote and the backslash, so a"b becomes "a\"b". Control characters are passed
// through as they are, which is enough for the addresses and passwords used here but not for
// arbitrary text.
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

    // With no cloud set up the test is refused as a bad request, 400; a failure at the remote
    // server gives 502 further down.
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
    // Read from the folder rclone serves, so the file is known to have arrived. Its beginning is
    // all that is compared.
    EXPECT_EQ(slurp(dav.root() + "/ecole/OV_test_connexion.ovb").rfind("test de connexion Orvane ", 0), 0u);

    // Something to back up, then a backup: the new file leaves for the WebDAV server.
    r = c.post("/nouveau/api/sync", R"({"cid":"poste-1","since":0,"ops":[{"p":["eleves"],"v":{"e1":{"nom":"Awa"}}}]})");
    ASSERT_EQ(r.status, 200) << r.body;
    r = c.post("/nouveau/api/bk/run", "");
    ASSERT_EQ(r.status, 200) << r.body;
    std::string name = text(parsed(r), "name");
    // Stops here if the reply had no name, since the two paths below are built from it.
    ASSERT_EQ(name.rfind("OV_", 0), 0u) << r.body;
    std::string local = srv.dataDir() + "/sauvegardes_auto_nouveau/" + name;
    std::string remote = dav.root() + "/ecole/" + name;
    json::Value st;
    // The pass runs in the background; should it find another pass running, the
    // minute loop takes the file.
    for (int i = 0; i < 1800; ++i) {
        st = parsed(c.get("/nouveau/api/bk/status"));
        // Both signs are awaited, the empty queue and the upload time, because the time is
        // compared with the file's own mark afterwards.
        if (st.get("pending") && st.get("pending")->asNumber() == 0 && text(st, "lastUp") != "") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(st.get("pending") ? st.get("pending")->asNumber() : -1, 0) << text(st, "lastErr");
    EXPECT_EQ(text(st, "lastErr"), "");
    const std::string sent = slurp(local);
    // Without this, two unreadable files would both read as "" and pass for a perfect copy.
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

// Each test starts with a logged-in post and no cloud; it fills the backup folder by hand or sets
// its own target.
class WebdavBlackBox : public ::testing::Test {
protected:
    void SetUp() override {
        srv = std::make_unique<ovtest::Server>();
        post = std::make_unique<ovtest::Client>(srv->port());
        ASSERT_TRUE(post->login(srv->netKey()));
        bkDir = srv->dataDir() + "/sauvegardes_auto_nouveau";
    }
    // Sends the cloud part alone. No backup password is needed, as the files to upload are put in
    // place ready-made. User and password are empty by default, for a target that asks for none.
    ovtest::Response config(const std::string& url, const std::string& user = "", const std::string& pass = "") {
        return post->post("/nouveau/api/bk/config", R"({"cloud":{"type":"webdav","url":)" + jsonText(url) +
                                                        R"(,"user":)" + jsonText(user) + R"(,"pass":)" + jsonText(pass) + "}}");
    }
    // The status once no file waits any more, or once `done` says so.
    json::Value settled(const std::function<bool(const json::Value&)>& done) {
        // Asks every 50 ms for at least 90 seconds at most. When time runs out the last status is
        // returned all the same, so callers check the condition again and can print the error.
        json::Value st;
        for (int i = 0; i < 1800; ++i) {
            st = parsed(post->get("/nouveau/api/bk/status"));
            if (done(st)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return st;
    }
    std::unique_ptr<ovtest::Server> srv;
    std::unique_ptr<ovtest::Client> post;
    std::string bkDir;
};

// -1 for an absent value, so it equals neither 0 nor 1, the counts the tests wait for.
double pendingOf(const json::Value& st) { return st.get("pending") ? st.get("pending")->asNumber() : -1; }

// Files a school put into the backup folder by hand, named as a browser names
// a second download, with an accent or a "#": all of them arrive as they are.
TEST_F(WebdavBlackBox, AnyNameInTheFolderUploads) {
    peer::Rclone dav("ecole", "bon-mot-de-passe");
    ASSERT_TRUE(dav.ready());
    // The space, the accent (two bytes in UTF-8) and the "#" need percent-encoding in a URL. Left
    // bare, the "#" would start a fragment and cut the name to "OV_auto_".
    const std::vector<std::string> names = {"OV_manuel_20261219-083000 (1).ovb", "OV_manuel_r\xC3\xA9serve_20261219-083000.ovb",
                                            "OV_auto_#3_20261219-083000.ovb", "OV_auto_20261219-090000.ovb"};
    ::mkdir(bkDir.c_str(), 0700);
    // Each file has its own content, "contenu 0" to "contenu 3", so an upload under the wrong name
    // would show. The result of mkdir is not looked at: these writes fail if there is no folder.
    for (size_t i = 0; i < names.size(); ++i)
        ASSERT_EQ(platform::writeDurable(bkDir + "/" + names[i], "contenu " + std::to_string(i)).error(), "");
    ASSERT_EQ(config(dav.url() + "/ecole/", "ecole", "bon-mot-de-passe").status, 200);
    // No backup is requested: files already in the folder leave once a target is configured.
    json::Value st = settled([](const json::Value& s) { return pendingOf(s) == 0; });
    EXPECT_EQ(pendingOf(st), 0) << text(st, "lastErr");
    EXPECT_EQ(text(st, "lastErr"), "");
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(slurp(dav.root() + "/ecole/" + names[i]), "contenu " + std::to_string(i)) << names[i];
}

// A file the target refuses for its own sake is named in the status and does
// not hold back the files after it.
TEST_F(WebdavBlackBox, OneRefusedFileDoesNotStopTheOthers) {
    // The lock guards the list between the double's handler and the checks at the end. Both are
    // declared before the double, so they outlive its handler.
    std::mutex mu;
    std::vector<std::string> stored;
    // Takes PUT and nothing else. The refused name returns before the list is touched, so repeated
    // attempts at it leave no trace there.
    fake::Server dav([&](const fake::Req& q) {
        if (q.method != "PUT") return fake::Resp{405, ""};
        if (q.target == "/d/OV_auto_20240102-120000.ovb") return fake::Resp{413, ""};
        std::lock_guard<std::mutex> l(mu);
        stored.push_back(q.target);
        return fake::Resp{201, ""};
    });
    ::mkdir(bkDir.c_str(), 0700);
    // The refused file is the middle one by date, so an accepted file lies on either side of it
    // whichever way the pass runs.
    for (const char* n : {"OV_auto_20240101-120000.ovb", "OV_auto_20240102-120000.ovb", "OV_auto_20240103-120000.ovb"})
        ASSERT_EQ(platform::writeDurable(bkDir + "/" + n, "x").error(), "");
    ASSERT_EQ(config(dav.base() + "/d").status, 200);
    // Three files wait, two are accepted, and the refused one stays in the queue: the count
    // settles at 1, not 0.
    json::Value st = settled([](const json::Value& s) { return pendingOf(s) == 1 && text(s, "lastErr") != ""; });
    EXPECT_EQ(pendingOf(st), 1);
    EXPECT_EQ(text(st, "lastErr"), "OV_auto_20240102-120000.ovb : fichier trop volumineux pour le serveur (413)");
    std::lock_guard<std::mutex> l(mu);
    // unique compares neighbours, hence the sort. If it returns the end, no file was sent twice,
    // and the sorted list can be compared whatever the upload order.
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored.end(), std::unique(stored.begin(), stored.end()));
    EXPECT_EQ(stored, (std::vector<std::string>{"/d/OV_auto_20240101-120000.ovb", "/d/OV_auto_20240103-120000.ovb"}));
}

// What the connection test tells the user, in French, for a server that is
// not there and a name that does not exist (never an outside address).
TEST_F(WebdavBlackBox, ConnectionFailuresInFrench) {
    // A free port has no listener, so the connection is refused. The number is kept because it is
    // part of the expected message.
    const std::string closed = std::to_string(ovtest::freePort());
    // The first case reaches the machine but no service, the second fails on the name: ".invalid"
    // is reserved and does not resolve. Each has its own explanation inside the same opening
    // words.
    struct Case { std::string url, error; } cases[] = {
        {"http://127.0.0.1:" + closed + "/dav/",
         "connexion impossible (connexion refusée par 127.0.0.1 port " + closed + " (aucun service à cette adresse))"},
        {"https://sauvegardes.ecole.invalid/dav/",
         "connexion impossible (serveur introuvable : sauvegardes.ecole.invalid (nom inconnu ou pas d'accès à Internet))"},
    };
    for (const Case& c : cases) {
        // An unreachable target is still saved with 200; the failure appears as 502 when the
        // connection is tested.
        ASSERT_EQ(config(c.url, "ecole", "mot").status, 200);
        ovtest::Response r = post->post("/nouveau/api/bk/test", "");
        EXPECT_EQ(r.status, 502) << c.url;
        EXPECT_EQ(text(parsed(r), "error"), c.error) << c.url;
    }
}

}  // namespace
