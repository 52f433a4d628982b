// The attacks of a post or a remote (VPN) session on the real server, each
// as its fixture: paths smuggled into the backup settings, a stored password
// sent elsewhere, backup folders pointed at another store, a stale page
// polling without a key, a flood of sign-ins, a lockout from the VPN, a form
// of another origin, a link planted in the synced folder, a weak TLS suite
// and a log filled by a request. 127.0.0.x are posts of the school (127.0.0.1
// and every loopback address is the server computer), 127.0.1.x come
// through the VPN.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "access/remote.h"
#include "backup/bk_mgr.h"
#include "backup/encrypt.h"
#include "backup/rotate.h"
#include "backup/serve.h"
#include "backup/verify.h"
#include "json/reader.h"
#include "json/writer.h"
#include "platform/crypto.h"
#include "platform/fs.h"
#include "tests/cloud/fake_http.h"
#include "tests/cloud/google_double.h"
#include "tests/support/harness.h"

using namespace ovtest;

namespace {

const char kServerOnly[] =
    "Le dossier des sauvegardes et le dossier synchronisé se changent uniquement depuis l'ordinateur serveur.";
const char kNotConnected[] = "Google Drive n'est pas connecté : cliquez sur « Connecter à Google »";

json::Value parsed(const Response& r) {
    auto v = json::parse(r.body);
    return v ? *v : json::Value("<not json: " + r.body.substr(0, 200) + ">");
}
const json::Value* at(const json::Value& v, std::initializer_list<const char*> path) {
    const json::Value* x = &v;
    for (const char* k : path) {
        x = x ? x->get(k) : nullptr;
        if (!x) return nullptr;
    }
    return x;
}
std::string text(const json::Value& v, std::initializer_list<const char*> path) {
    const json::Value* x = at(v, path);
    return x && x->isString() ? std::string(x->asString()) : std::string("<absent>");
}
bool flag(const json::Value& v, std::initializer_list<const char*> path) {
    const json::Value* x = at(v, path);
    return x && x->isBool() && x->asBool();
}
std::string q(const std::string& s) { return json::toJson(json::Value(s)); }
std::string slurp(const std::string& path) { return platform::readFile(path).value_or(""); }
void spit(const std::string& path, const std::string& data) {
    std::ofstream f(path, std::ios::binary);
    f << data;
}
std::string codeAt(const std::string& secret, int64_t delta) {
    return auth::totpAtGo(secret, int64_t(time(nullptr)) / 30 + delta);
}

class Security : public ::testing::Test {
protected:
    void start(std::map<std::string, std::string> env = {}) {
        ServerOptions o;
        o.env = std::move(env);
        o.env["LOCAL_CIDRS"] = "127.0.0.0/24";
        o.env["REMOTE_CIDRS"] = "127.0.1.0/24";
        o.dataDir = data.path();
        o.home = home.path();
        srv = std::make_unique<Server>(o);
        ASSERT_TRUE(srv->running()) << srv->output();
        key = srv->netKey();
        admin = std::make_unique<Client>(srv->port());
        ASSERT_TRUE(admin->login(key));
    }
    void SetUp() override { start(); }
    int port() const { return srv->port(); }
    std::string file(const std::string& n) const { return platform::joinPath(data.path(), n); }
    json::Value status(Client& c, const char* store = "nouveau") {
        Response r = c.get(std::string("/") + store + "/api/bk/status");
        EXPECT_EQ(r.status, 200) << r.body;
        return parsed(r);
    }
    Response config(Client& c, const std::string& body, const char* store = "nouveau") {
        return c.post(std::string("/") + store + "/api/bk/config", body);
    }
    // A remote account and a VPN post signed in with it.
    std::unique_ptr<Client> vpnPost(const std::string& login, const std::string& ip) {
        Response r = admin->post("/nouveau/api/remote/admin/create",
                                 json::toJson(json::Value::object({{"login", login}, {"nom", "Direction"}})));
        EXPECT_EQ(r.status, 200) << r.body;
        json::Value a = parsed(r);
        auto c = std::make_unique<Client>(port(), ip);
        json::Value b = json::Value::object(
            {{"compte", login}, {"cle", text(a, {"cle"})}, {"code", codeAt(text(a, {"totp"}), 0)}});
        Response in = c->post("/nouveau/api/remote/login", json::toJson(b));
        EXPECT_EQ(in.status, 200) << in.body;
        return c;
    }
    std::string journal() { return admin->get("/nouveau/api/remote/admin/list").body; }
    void makeDocument(Client& c, const char* store = "nouveau") {
        Response r = c.post(std::string("/") + store + "/api/sync",
                            R"({"cid":"A","since":0,"ops":[{"p":["eleves"],"v":{"e1":{"nom":"Awa"}}}]})");
        ASSERT_EQ(r.status, 200) << r.body;
    }
    // Polls the status until `done` holds (the upload pass runs in the background).
    json::Value waitStatus(Client& c, const std::function<bool(const json::Value&)>& done) {
        json::Value st;
        for (int i = 0; i < 1800; ++i) {
            st = status(c);
            if (done(st)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return st;
    }

    TempDir data, home, outside;
    std::unique_ptr<Server> srv;
    std::unique_ptr<Client> admin;
    std::string key;
};

// Item: paths from requests are checked before use; a backup file is read
// only as a regular file of bounded size.
TEST_F(Security, PathsFromRequestsAreCheckedBeforeUse) {
    const std::string bad[] = {file("certificat_cle.pem") + std::string(1, '\0'),
                               std::string("/etc/hostname") + '\0', std::string("/proc/self/environ") + '\0',
                               std::string("/dev/zero") + '\0', outside.path() + "/a\nb", outside.path() + "\x7f"};
    for (const std::string& d : bad) {
        SCOPED_TRACE(json::toJson(json::Value(d)));
        Response r = config(*admin, "{\"dir\":" + q(d) + "}");
        EXPECT_EQ(r.status, 400) << r.body;
        EXPECT_EQ(text(parsed(r), {"error"}), "dossier des sauvegardes invalide : caractère de contrôle interdit");
        r = config(*admin, R"({"cloud":{"type":"dossier","folder":)" + q(d) + "}}");
        EXPECT_EQ(r.status, 400) << r.body;
        EXPECT_EQ(text(parsed(r), {"error"}), "dossier synchronisé invalide : caractère de contrôle interdit");
        json::Value st = status(*admin);
        EXPECT_EQ(text(st, {"customDir"}), "");
        EXPECT_EQ(text(st, {"cloud", "type"}), "");
        Response f = admin->get("/nouveau/api/bk/file?name=OV_x.ovb");
        EXPECT_EQ(f.status, 404) << f.body.substr(0, 200);
        EXPECT_EQ(f.body.find("PRIVATE KEY"), std::string::npos);
    }
    EXPECT_EQ(slurp(file("config_nouveau/sauvegarde_auto.json")), "") << "nothing was saved";

    // Whatever lies in the backup folder, only a regular file of a backup's size is read.
    const std::string bk = file("sauvegardes_auto_nouveau");
    ASSERT_EQ(platform::makeDirs(bk, 0700).error(), "");
    spit(bk + "/OV_bon.ovb", "{\"ovenc\":1}");
    ASSERT_EQ(::symlink("/dev/zero", (bk + "/OV_zero.ovb").c_str()), 0);
    ASSERT_EQ(::symlink(file("certificat_cle.pem").c_str(), (bk + "/OV_cle.ovb").c_str()), 0);
    ASSERT_EQ(::mkfifo((bk + "/OV_tube.ovb").c_str(), 0600), 0);
    int fd = ::open((bk + "/OV_enorme.ovb").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t(backup::maxBackupFile) + 1), 0);  // sparse: no disk used
    ::close(fd);
    for (const char* name : {"OV_zero.ovb", "OV_cle.ovb", "OV_tube.ovb", "OV_enorme.ovb"}) {
        SCOPED_TRACE(name);
        Response f = admin->get(std::string("/nouveau/api/bk/file?name=") + name);
        EXPECT_EQ(f.status, 404) << f.body.substr(0, 200);
        EXPECT_EQ(text(parsed(f), {"error"}), "fichier introuvable");
        EXPECT_EQ(f.headers["cache-control"], "no-store") << "api replies are never cached";
    }
    Response ok = admin->get("/nouveau/api/bk/file?name=OV_bon.ovb");
    EXPECT_EQ(ok.status, 200) << ok.body;
    EXPECT_EQ(text(parsed(ok), {"text"}), "{\"ovenc\":1}");
    EXPECT_TRUE(srv->running());
}

// Item: the stored WebDAV password goes only to the address and user it was typed for.
TEST_F(Security, StoredWebdavPasswordStaysWithItsTarget) {
    fake::Server school([](const fake::Req&) { return fake::Resp{201, ""}; });
    fake::Server listener([](const fake::Req&) { return fake::Resp{201, ""}; });
    const std::string secret = "mot-de-passe-dav-77";
    const std::string withSecret = "Basic " + platform::crypto::base64("ecole:" + secret);
    auto cloud = [&](const std::string& url, const std::string& pass) {
        return R"({"pass":"motdepasse-1","cloud":{"type":"webdav","url":)" + q(url) + R"(,"user":"ecole","pass":)" +
               q(pass) + "}}";
    };
    Response r = config(*admin, cloud(school.base() + "/dav", secret));
    ASSERT_EQ(r.status, 200) << r.body;
    // The page posts the stored values back with an empty password: kept.
    r = config(*admin, cloud(school.base() + "/dav", ""));
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_TRUE(flag(parsed(r), {"cloud", "hasPass"}));
    ASSERT_EQ(admin->post("/nouveau/api/bk/test", "").status, 200);
    ASSERT_FALSE(school.requests().empty());
    EXPECT_EQ(school.requests().back().header("authorization"), withSecret);

    // Only the address changes: the password stays behind, and the status says so.
    r = config(*admin, cloud(listener.base() + "/ailleurs", ""));
    ASSERT_EQ(r.status, 200) << r.body;
    json::Value st = parsed(r);
    EXPECT_FALSE(flag(st, {"cloud", "hasPass"}));
    EXPECT_EQ(text(st, {"lastErr"}),
              "mot de passe WebDAV effacé : l'adresse ou l'utilisateur a changé, saisissez-le à nouveau");
    EXPECT_EQ(admin->post("/nouveau/api/bk/test", "").status, 200);
    makeDocument(*admin);
    r = admin->post("/nouveau/api/bk/run", "");
    ASSERT_EQ(r.status, 200) << r.body;
    st = waitStatus(*admin, [](const json::Value& s) { return at(s, {"pending"})->asNumber() == 0; });
    EXPECT_EQ(at(st, {"pending"})->asNumber(), 0) << text(st, {"lastErr"});
    auto seen = listener.requests();
    ASSERT_GE(seen.size(), 3u) << "the test and the upload reached the new address";
    for (const auto& q : seen) {
        EXPECT_EQ(q.header("authorization"), "Basic " + platform::crypto::base64("ecole:")) << q.method << " " << q.path;
        EXPECT_EQ(q.body.find(secret), std::string::npos);
    }
    // The same for another user at the same address.
    r = config(*admin, cloud(school.base() + "/dav", secret));
    ASSERT_EQ(r.status, 200);
    r = config(*admin, R"({"cloud":{"type":"webdav","url":)" + q(school.base() + "/dav") + R"(,"user":"autre"}})");
    EXPECT_FALSE(flag(parsed(r), {"cloud", "hasPass"}));
    auto saved = json::parse(slurp(file("config_nouveau/sauvegarde_auto.json")));
    ASSERT_TRUE(saved && saved->get("cloud"));
    EXPECT_EQ(saved->get("cloud")->get("passEnc"), nullptr) << "no sealed WebDAV password is left in the file either";
    EXPECT_NE(saved->get("passEnc"), nullptr) << "the backup password stays";
}

// Issue 14: a settings change that drops the Google connection drops what was cached for it.
TEST_F(Security, DroppedGoogleConnectionTakesItsCachedTokenAlong) {
    fake::Google g;
    {
        std::lock_guard<fake::Google> l(g);
        g.devicePolls = {{200, R"({"access_token":"AT-dev","expires_in":3600,"refresh_token":"RT-1"})"}};
    }
    srv.reset();
    start({{"OV_GOOGLE_MOCK", "1"},
           {"OV_GOOGLE_OAUTH", g.base() + "/oauth"},
           {"OV_GOOGLE_API", g.base() + "/api"},
           {"OV_GOOGLE_UPLOAD", g.base() + "/up"}});
    ASSERT_EQ(config(*admin, R"({"pass":"motdepasse-1","cloud":{"type":"gdrive","clientId":"cid-A","clientSecret":"sec-A"}})").status,
              200);
    ASSERT_EQ(admin->post("/nouveau/api/bk/gdrive/start", "").status, 200);
    ASSERT_EQ(text(parsed(admin->get("/nouveau/api/bk/gdrive/poll")), {"gdrive", "state"}), "ok");
    makeDocument(*admin);
    ASSERT_EQ(admin->post("/nouveau/api/bk/run", "").status, 200);
    json::Value st = waitStatus(*admin, [](const json::Value& s) { return at(s, {"pending"})->asNumber() == 0; });
    ASSERT_EQ(at(st, {"pending"})->asNumber(), 0) << text(st, {"lastErr"});
    ASSERT_FALSE(g.server().requestsTo("/up/drive/v3/files").empty()) << "the access token is cached now";

    // Another client, its secret typed: the connection to the former account goes.
    Response r = config(*admin, R"({"cloud":{"type":"gdrive","clientId":"cid-B","clientSecret":"sec-B"}})");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_FALSE(flag(parsed(r), {"cloud", "connected"}));
    g.server().clear();
    // A backup of another name (the label), whatever the second it is made in.
    Response made = admin->post("/nouveau/api/bk/save", R"({"data":"{\"ovbk\":1}","label":"manuel"})");
    ASSERT_EQ(made.status, 200) << made.body;
    ASSERT_EQ(text(parsed(made), {"name"}).rfind("OV_manuel", 0), 0u) << made.body;
    st = waitStatus(*admin, [](const json::Value& s) { return text(s, {"lastErr"}) == kNotConnected; });
    EXPECT_EQ(text(st, {"lastErr"}), kNotConnected);
    EXPECT_EQ(at(st, {"pending"})->asNumber(), 1);
    EXPECT_TRUE(g.server().requests().empty()) << g.server().requests().front().path;
}

// Item: where the backups go is decided at the server computer.
TEST_F(Security, BackupFoldersAreDecidedAtTheServerComputer) {
    // Two backups of "ancien" that "nouveau" must never touch.
    const std::string ancien = file("sauvegardes_auto_ancien");
    ASSERT_EQ(platform::makeDirs(ancien, 0700).error(), "");
    const std::string a1 = ancien + "/OV_auto_20240101-080000.ovb", a2 = ancien + "/OV_auto_20240102-080000.ovb";
    spit(a1, "ancien 1");
    spit(a2, "ancien 2");

    auto far = vpnPost("direction", "127.0.1.5");
    // From the VPN: the folders may be sent back unchanged, not changed.
    Response r = config(*far, R"({"dir":"","keepLocal":3,"pass":"motdepasse-1"})");
    EXPECT_EQ(r.status, 200) << r.body;
    for (const std::string& body : {"{\"dir\":" + q(ancien) + "}", "{\"dir\":" + q(outside.path()) + "}",
                                    R"({"cloud":{"type":"dossier","folder":)" + q(outside.path()) + "}}"}) {
        SCOPED_TRACE(body);
        r = config(*far, body);
        EXPECT_EQ(r.status, 403) << r.body;
        EXPECT_EQ(text(parsed(r), {"error"}), kServerOnly);
    }
    json::Value st = status(*far);
    EXPECT_EQ(text(st, {"customDir"}), "");
    EXPECT_EQ(text(st, {"cloud", "type"}), "");

    // From the server computer: never the data folder, another store's folder or inside either.
    const std::string refused[] = {ancien, ancien + "/", data.path() + "/x/../sauvegardes_auto_ancien", ancien + "/sous",
                                   data.path(), data.path() + "/autre"};
    for (const std::string& d : refused) {
        SCOPED_TRACE(d);
        r = config(*admin, "{\"dir\":" + q(d) + "}");
        EXPECT_EQ(r.status, 400) << r.body;
        EXPECT_EQ(text(parsed(r), {"error"}).rfind("ce dossier ne peut pas recevoir les sauvegardes : ", 0), 0u)
            << r.body;
        r = config(*admin, R"({"cloud":{"type":"dossier","folder":)" + q(d) + "}}");
        EXPECT_EQ(r.status, 400) << r.body;
    }
    // Backups of "nouveau", rotated at 3: ancien's files stay.
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(admin->post("/nouveau/api/bk/save", R"({"data":"{\"ovbk\":1}","label":"manuel"})").status, 200);
    EXPECT_EQ(slurp(a1), "ancien 1");
    EXPECT_EQ(slurp(a2), "ancien 2");
    // Another store's folder outside the data folder is refused too, however it is spelled.
    const std::string elsewhere = outside.path() + "/ancien";
    ASSERT_EQ(config(*admin, "{\"dir\":" + q(elsewhere) + "}", "ancien").status, 200);
    for (const std::string& d : {elsewhere, outside.path() + "/./ancien//", elsewhere + "/sous/dossier"}) {
        SCOPED_TRACE(d);
        r = config(*admin, "{\"dir\":" + q(d) + "}");
        EXPECT_EQ(r.status, 400) << r.body;
        EXPECT_EQ(text(parsed(r), {"error"}),
                  "ce dossier ne peut pas recevoir les sauvegardes : c'est le dossier des sauvegardes d'un autre modèle");
    }
    // A folder of its own, chosen at the server computer.
    const std::string mine = outside.path() + "/sauvegardes";
    r = config(*admin, "{\"dir\":" + q(mine) + "}");
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(text(parsed(r), {"dir"}), mine);
    // The VPN post sends both folders back, with blanks around them: the same folders, kept as they are.
    const std::string synced = outside.path() + "/Mon Drive/Sauvegardes ecole";
    ASSERT_EQ(config(*admin, R"({"cloud":{"type":"dossier","folder":)" + q(synced) + "}}").status, 200);
    r = config(*far, "{\"dir\":" + q("  " + mine + " ") + R"(,"cloud":{"type":"dossier","folder":)" + q(synced + " ") +
                         "}}");
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(text(parsed(r), {"customDir"}), mine);
    EXPECT_EQ(text(parsed(r), {"cloud", "folder"}), synced);

    // Backups switched off, a new password, another cloud target from the VPN: journaled.
    EXPECT_EQ(config(*far, "{\"dir\":" + q(mine) + R"(,"enabled":false,"pass":"nouveau-mdp-2","cloud":{"type":"webdav","url":"https://dav.invalid/x"}})").status,
              200);
    std::string j = journal();
    for (const char* e : {"sauvegarde : sauvegardes automatiques désactivées (nouveau) depuis 127.0.1.5",
                          "sauvegarde : mot de passe de sauvegarde changé (nouveau) depuis 127.0.1.5",
                          "sauvegarde : destination cloud changée : type=\\\"webdav\\\" (nouveau) depuis 127.0.1.5"})
        EXPECT_NE(j.find(e), std::string::npos) << e << "\n" << j;
    EXPECT_NE(slurp(file("serveur.log")).find("sauvegardes automatiques désactivées (nouveau) depuis 127.0.1.5"),
              std::string::npos);
    EXPECT_EQ(far->post("/nouveau/api/bk/gdrive/disconnect", "").status, 200);
    EXPECT_NE(journal().find("sauvegarde : Google Drive déconnecté (nouveau) depuis 127.0.1.5"), std::string::npos);
    // The same at the server computer is its own business.
    EXPECT_EQ(config(*admin, R"({"enabled":true,"pass":"encore-un-mdp"})").status, 200);
    EXPECT_EQ(config(*admin, R"({"enabled":false})").status, 200);
    EXPECT_EQ(admin->post("/nouveau/api/bk/gdrive/disconnect", "").status, 200);
    EXPECT_EQ(journal().find("depuis 127.0.0.1"), std::string::npos);
}

// Item: calls without a key are no key attempts; one post cannot evict the others.
TEST_F(Security, KeylessPollerAndSessionFlood) {
    // A page whose session has gone keeps polling without a key.
    Client stale(port(), "127.0.0.5");
    for (int i = 0; i < 15; ++i) {
        Response r = stale.post("/nouveau/api/sync", R"({"cid":"T","since":0})");
        EXPECT_EQ(r.status, 401);
        EXPECT_EQ(r.body, "{\"error\":\"CLE\"}\n");
    }
    Client tab(port(), "127.0.0.5");
    EXPECT_TRUE(tab.login(key)) << "the right key is taken at once";
    // Wrong keys still count.
    Client guesser(port(), "127.0.0.6");
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(request(port(), "/nouveau/api/state", [&] {
                      RequestOptions o;
                      o.sourceIp = "127.0.0.6";
                      o.headers = {"X-Cle: FAUSS-ECLE1"};
                      return o;
                  }()).status,
                  401);
    EXPECT_FALSE(guesser.login(key));

    // 500 sign-ins from one post: 20 a minute, then 429.
    int opened = 0, limited = 0;
    for (int i = 0; i < 500; ++i) {
        Response r = request(port(), "/nouveau/api/session", [&] {
            RequestOptions o;
            o.method = "POST";
            o.body = "{\"cle\":" + q(key) + "}";
            o.sourceIp = "127.0.0.7";
            return o;
        }());
        if (r.status == 200) ++opened;
        else if (r.status == 429 && r.body == "{\"error\":\"TROP_D_ESSAIS\"}\n") ++limited;
    }
    EXPECT_EQ(opened, 20);
    EXPECT_EQ(limited, 480);
    EXPECT_EQ(admin->get("/nouveau/api/state").status, 200);
    EXPECT_EQ(tab.get("/nouveau/api/state").status, 200);
}

// Item: a full table evicts the session used least recently, not the oldest post at work.
TEST_F(Security, FullSessionTableEvictsTheLeastRecentlyUsed) {
    Client worker(port(), "127.0.0.4"), idle(port(), "127.0.0.4");
    ASSERT_TRUE(worker.login(key));
    ASSERT_TRUE(idle.login(key));
    auto count = [&] {
        auto v = json::parse(slurp(file("sessions.json")));
        return v && v->get("s") ? v->get("s")->asObject().size() : size_t(0);
    };
    ASSERT_EQ(count(), 3u);
    // The table filled from many posts, 20 each.
    size_t host = 10;
    int made = 0;
    while (count() < 500) {
        Client c(port(), "127.0.0." + std::to_string(host));
        if (!c.login(key)) {
            ++host;
            continue;
        }
        ++made;
        ASSERT_LT(host, 200u);
    }
    EXPECT_EQ(made, 497);
    // The admin and the worker go on working; the idle tab does not.
    ASSERT_EQ(worker.get("/nouveau/api/state").status, 200);
    ASSERT_EQ(admin->get("/nouveau/api/state").status, 200);
    Client late(port(), "127.0.0.250");
    ASSERT_TRUE(late.login(key));
    EXPECT_EQ(count(), 500u);
    EXPECT_EQ(idle.get("/nouveau/api/state").status, 401) << "the least recently used session went";
    EXPECT_EQ(worker.get("/nouveau/api/state").status, 200);
    EXPECT_EQ(admin->get("/nouveau/api/state").status, 200);
    EXPECT_EQ(late.get("/nouveau/api/state").status, 200);
}

// Item: from the VPN, only a caller who holds the access key can lock an account.
TEST_F(Security, VpnLockoutNeedsTheAccessKey) {
    Response made = admin->post("/nouveau/api/remote/admin/create", R"({"login":"direction","nom":"Direction"})");
    ASSERT_EQ(made.status, 200);
    json::Value a = parsed(made);
    const std::string cle = text(a, {"cle"}), totp = text(a, {"totp"});
    auto signIn = [&](const std::string& ip, const std::string& k, const std::string& code) {
        RequestOptions o;
        o.method = "POST";
        o.sourceIp = ip;
        o.body = json::toJson(json::Value::object({{"compte", "direction"}, {"cle", k}, {"code", code}}));
        return request(port(), "/nouveau/api/remote/login", o).status;
    };
    for (int i = 0; i < 5; ++i) EXPECT_EQ(signIn("127.0.1.10", "AAAA-BBBB-CCCC", "123456"), 401);
    EXPECT_EQ(signIn("127.0.1.10", cle, codeAt(totp, 0)), 429) << "the guessing address is blocked";
    EXPECT_EQ(signIn("127.0.1.11", cle, codeAt(totp, 0)), 200) << "the real user is not";
    // Guessing codes behind the right key is still capped at 5 per 15 minutes.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(signIn("127.0.1." + std::to_string(20 + i), cle, codeAt(totp, 10)), 401);
    EXPECT_EQ(signIn("127.0.1.30", cle, codeAt(totp, 1)), 429);
}

// Item: forms of another origin are refused; pages are not framed by others; api replies not cached.
TEST_F(Security, AnotherOriginCannotPostAndPagesCannotBeFramed) {
    const std::string self = "https://127.0.0.1:" + std::to_string(port());
    const std::string otherService = "https://127.0.0.1:" + std::to_string(port() + 1);
    struct Case {
        std::vector<std::string> headers;
        long status;
    } cases[] = {
        {{"Origin: " + otherService}, 403},
        {{"Origin: https://ecole.invalid"}, 403},
        {{"Origin: null"}, 403},
        {{"Sec-Fetch-Site: same-site"}, 403},
        {{"Sec-Fetch-Site: cross-site"}, 403},
        {{"Origin: " + self, "Sec-Fetch-Site: same-site"}, 403},
        {{"Origin: " + self}, 200},
        {{"Origin: " + self, "Sec-Fetch-Site: same-origin"}, 200},
        {{"Sec-Fetch-Site: none"}, 200},
        {{}, 200},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const auto& h : c.headers) shown += h + "; ";
        SCOPED_TRACE(shown);
        std::vector<std::string> hs = c.headers;
        hs.push_back("Content-Type: text/plain");
        Response r = admin->post("/nouveau/api/bk/config", R"({"enabled":false})", hs);
        EXPECT_EQ(r.status, c.status) << r.body;
        json::Value st = status(*admin);
        EXPECT_EQ(flag(st, {"enabled"}), c.status != 200);
        ASSERT_EQ(config(*admin, R"({"enabled":true})").status, 200);
    }
    // A cross-origin logout is refused the same way, and so is an api GET that
    // the browser says another page sent (api/bk/run acts on GET); the pages
    // themselves may be linked to from anywhere.
    Response out = admin->post("/nouveau/api/logout", "", {"Origin: " + otherService});
    EXPECT_EQ(out.status, 403);
    EXPECT_EQ(admin->get("/nouveau/api/bk/run", {"Sec-Fetch-Site: same-site"}).status, 403);
    EXPECT_EQ(admin->get("/nouveau/api/state", {"Sec-Fetch-Site: cross-site"}).status, 403);
    EXPECT_EQ(admin->get("/nouveau/api/state", {"Sec-Fetch-Site: same-origin"}).status, 200);
    EXPECT_EQ(admin->get("/nouveau/api/state", {"Origin: " + otherService}).status, 403);
    EXPECT_EQ(admin->get("/nouveau/api/state", {"Origin: " + self}).status, 200);
    EXPECT_EQ(admin->get("/nouveau/", {"Sec-Fetch-Site: cross-site"}).status, 200);
    EXPECT_EQ(admin->get("/nouveau/api/bk/status").status, 200);

    for (const char* path : {"/", "/nouveau/", "/ancien/"}) {
        SCOPED_TRACE(path);
        Response p = admin->get(path);
        EXPECT_EQ(p.status, 200);
        EXPECT_EQ(p.headers["content-security-policy"], "frame-ancestors 'self'");
        EXPECT_EQ(p.headers["x-frame-options"], "SAMEORIGIN");
    }
    EXPECT_EQ(admin->get("/").headers.count("cache-control"), 0u);
    for (const char* path : {"/nouveau/api/bk/inconnu", "/nouveau/api/inconnu", "/nouveau/api/bk/status"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(admin->get(path).headers["cache-control"], "no-store");
    }
}

// Item: the synced-folder upload never writes through a link planted in that folder.
TEST_F(Security, SyncedFolderUploadNeverFollowsAPlantedLink) {
    const std::string synced = outside.path() + "/Mon Drive", victim = outside.path() + "/victime.txt",
                      victim2 = outside.path() + "/victime2.txt";
    ASSERT_EQ(platform::makeDirs(synced, 0700).error(), "");
    spit(victim, "intact");
    spit(victim2, "intact aussi");
    const std::string name = "OV_test_connexion.ovb";
    ASSERT_EQ(::symlink(victim.c_str(), (synced + "/" + name + ".tmp").c_str()), 0);
    ASSERT_EQ(::symlink(victim2.c_str(), (synced + "/" + name).c_str()), 0);
    ASSERT_EQ(config(*admin, R"({"cloud":{"type":"dossier","folder":)" + q(synced) + "}}").status, 200);

    Response r = admin->post("/nouveau/api/bk/test", "");
    EXPECT_EQ(r.status, 502) << r.body;
    EXPECT_NE(text(parsed(r), {"error"}).find("trop de liens symboliques"), std::string::npos) << r.body;
    EXPECT_EQ(slurp(victim), "intact");
    EXPECT_EQ(slurp(victim2), "intact aussi");

    ASSERT_EQ(::unlink((synced + "/" + name).c_str()), 0);
    r = admin->post("/nouveau/api/bk/test", "");
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(slurp(victim), "intact");
    struct stat st {};
    ASSERT_EQ(::lstat((synced + "/" + name).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(slurp(synced + "/" + name).rfind("test de connexion Orvane ", 0), 0u);
    ASSERT_EQ(::lstat((synced + "/" + name + ".tmp").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the planted link is left alone";
    // No temporary file of the server is left behind: the file and the planted link only.
    std::vector<std::string> entries;
    if (DIR* d = ::opendir(synced.c_str())) {
        while (dirent* e = ::readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") entries.push_back(e->d_name);
        ::closedir(d);
    }
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{name, name + ".tmp"}));
}

// Item: TLS 1.2 offers only ECDHE suites with AES-GCM or ChaCha20-Poly1305.
TEST_F(Security, Tls12OffersOnlyAeadSuitesWithForwardSecrecy) {
    auto offer = [&](const std::string& args) {
        std::string cmd = "timeout 20 openssl s_client -connect 127.0.0.1:" + std::to_string(port()) +
                          " -servername localhost -brief " + args + " </dev/null 2>&1";
        std::string out;
        FILE* p = ::popen(cmd.c_str(), "r");
        if (!p) return out;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
        return out;
    };
    for (const char* weak : {"ECDHE-ECDSA-AES128-SHA", "ECDHE-ECDSA-AES256-SHA", "ECDHE-ECDSA-AES128-SHA256",
                             "ECDHE-ECDSA-AES256-SHA384", "AES128-SHA", "AES256-GCM-SHA384"}) {
        SCOPED_TRACE(weak);
        std::string out = offer(std::string("-tls1_2 -cipher ") + weak);
        EXPECT_EQ(out.find("CONNECTION ESTABLISHED"), std::string::npos) << out;
    }
    for (const char* good : {"ECDHE-ECDSA-AES128-GCM-SHA256", "ECDHE-ECDSA-AES256-GCM-SHA384",
                             "ECDHE-ECDSA-CHACHA20-POLY1305"}) {
        SCOPED_TRACE(good);
        std::string out = offer(std::string("-tls1_2 -cipher ") + good);
        EXPECT_NE(out.find("CONNECTION ESTABLISHED"), std::string::npos) << out;
        EXPECT_NE(out.find(good), std::string::npos) << out;
    }
    std::string all = offer("-tls1_2");
    EXPECT_NE(all.find("Ciphersuite: ECDHE-ECDSA-"), std::string::npos) << all;
    std::string v13 = offer("-tls1_3");
    EXPECT_NE(v13.find("Protocol version: TLSv1.3"), std::string::npos) << v13;
}

// Item: a request cannot fill the log; the log is rotated by size.
TEST_F(Security, RequestsCannotFillTheLog) {
    const std::string huge(20u << 20, 'u');
    for (int i = 0; i < 3; ++i) {
        Response r = admin->post("/nouveau/api/sync", R"({"cid":"P)" + std::to_string(i) + R"(","since":0,"user":")" +
                                                          huge + R"(","ops":[{"p":["n"],"v":)" + std::to_string(i) +
                                                          "}]}");
        ASSERT_EQ(r.status, 200) << r.body.substr(0, 200);
    }
    std::string log = slurp(file("serveur.log"));
    EXPECT_LT(log.size(), 16384u);
    EXPECT_NE(log.find("] " + std::string(40, 'u') + " : 1 modification(s)"), std::string::npos) << log;
    EXPECT_EQ(log.find(std::string(41, 'u')), std::string::npos);
    // A remote sign-in with an endless account name is journaled with its first 40 bytes.
    RequestOptions o;
    o.method = "POST";
    o.sourceIp = "127.0.1.40";
    o.body = R"({"compte":")" + std::string(8000, 'c') + R"(","cle":"x","code":"1"})";
    EXPECT_EQ(request(port(), "/nouveau/api/remote/login", o).status, 401);
    log = slurp(file("serveur.log"));
    EXPECT_NE(log.find("compte=\"" + std::string(40, 'c') + "\" depuis 127.0.1.40"), std::string::npos);
    EXPECT_EQ(log.find(std::string(41, 'c')), std::string::npos);
}

TEST(SecurityLog, RotatedBySizeKeepingFourCopies) {
    TempDir data;
    const std::string log = data.path() + "/serveur.log";
    std::string big = "ancien journal\n" + std::string(10u << 20, 'x') + "\n";
    spit(log, big);
    for (int i = 1; i <= 4; ++i) spit(log + "." + std::to_string(i), "copie " + std::to_string(i) + "\n");
    ServerOptions o;
    o.dataDir = data.path();
    Server s(o);
    ASSERT_TRUE(s.running()) << s.output();
    Client c(s.port());
    ASSERT_TRUE(c.login(s.netKey()));  // one more line, after the start
    std::string now = slurp(log);
    EXPECT_LT(now.size(), 4096u);
    EXPECT_NE(now.find("nouvelle session ouverte depuis 127.0.0.1"), std::string::npos) << now;
    std::string first = slurp(log + ".1");
    EXPECT_EQ(first.rfind("ancien journal\n", 0), 0u);
    EXPECT_GE(first.size(), big.size());
    EXPECT_EQ(slurp(log + ".2"), "copie 1\n");
    EXPECT_EQ(slurp(log + ".3"), "copie 2\n");
    EXPECT_EQ(slurp(log + ".4"), "copie 3\n");
    EXPECT_FALSE(platform::readFile(log + ".5")) << "the oldest copy goes";
    struct stat st {};
    ASSERT_EQ(::stat(log.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
