// The access rules seen from outside: the real server, its own data folder,
// HOME and port, posts on loopback addresses classed by LOCAL_CIDRS and
// REMOTE_CIDRS (127.0.0.2 and 127.0.0.6-7 come "through the VPN", 127.0.0.3
// is neither local nor remote).
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <thread>
#include <chrono>
#include <sys/stat.h>

#include "access/remote.h"
#include "access/session.h"
#include "json/reader.h"
#include "json/writer.h"
#include "platform/fs.h"
#include "tests/support/harness.h"

using namespace ovtest;

namespace {

const char* server = "127.0.0.1";
const char* vpn = "127.0.0.2";
const char* vpn2 = "127.0.0.6";
const char* vpn3 = "127.0.0.7";
const char* outside = "127.0.0.3";

ServerOptions accessEnv(const std::string& data = {}, const std::string& home = {}) {
    ServerOptions o;
    o.env["LOCAL_CIDRS"] = "127.0.0.1/32,127.0.0.4/30";
    o.env["REMOTE_CIDRS"] = "127.0.0.2/32,127.0.0.6/31";
    o.dataDir = data;
    o.home = home;
    return o;
}

RequestOptions at(const std::string& ip, const std::string& cookie = {}, std::vector<std::string> headers = {}) {
    RequestOptions o;
    o.sourceIp = ip;
    o.cookie = cookie;
    o.headers = std::move(headers);
    return o;
}
RequestOptions postAt(const std::string& ip, std::string body) {
    RequestOptions o = at(ip);
    o.method = "POST";
    o.body = std::move(body);
    return o;
}

json::Value parsed(const Response& r) {
    auto v = json::parse(r.body);
    return v ? *v : json::Value("<not json: " + r.body + ">");
}
std::string text(const json::Value& v, std::string_view k) {
    const json::Value* m = v.get(k);
    return m && m->isString() ? std::string(m->asString()) : std::string();
}
std::string errorOf(const Response& r) { return text(parsed(r), "error"); }
std::string signInBody(const std::string& compte, const std::string& cle, const std::string& code) {
    json::Value b = json::Value::object({{"compte", compte}, {"cle", cle}, {"code", code}});
    return json::toJson(b);
}
std::string codeAt(const std::string& secret, int64_t delta) {
    return auth::totpAtGo(secret, int64_t(time(nullptr)) / 30 + delta);
}

// Codes are made relative to the current 30-second step: a test that uses
// the previous step's code starts well inside a step, so that the code does
// not become two steps old before the server reads it (a slow build takes
// seconds between the two).
void awayFromStepEnd() {
    while (time(nullptr) % 30 > 20) std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

class AccessBlackBox : public ::testing::Test {
protected:
    void start(bool login = true) {
        ServerOptions o = accessEnv(data.path(), home.path());
        o.port = port;  // a restart keeps the port, so the posts' clients still reach it
        srv.reset();
        srv = std::make_unique<Server>(o);
        port = srv->port();
        ASSERT_TRUE(srv->running()) << srv->output();
        key = srv->netKey();
        ASSERT_FALSE(key.empty()) << srv->output();
        admin = std::make_unique<Client>(srv->port(), server);
        if (login) {
            ASSERT_TRUE(admin->login(key));
        }
    }
    void SetUp() override { start(); }
    std::string file(const char* n) { return platform::joinPath(data.path(), n); }
    json::Value create(const std::string& login, const std::string& nom = "Prof") {
        Response r = admin->post("/nouveau/api/remote/admin/create",
                                 json::toJson(json::Value::object({{"login", login}, {"nom", nom}})));
        EXPECT_EQ(r.status, 200) << r.body;
        return parsed(r);
    }
    Response signIn(Client& c, const std::string& compte, const std::string& cle, const std::string& code) {
        return c.post("/nouveau/api/remote/login", signInBody(compte, cle, code));
    }

    TempDir data, home;
    std::unique_ptr<Server> srv;
    std::unique_ptr<Client> admin;
    std::string key;
    int port = 0;
};

TEST_F(AccessBlackBox, KeyFormCookieAndLockout) {
    // The session cookie of a post.
    Response ok = request(srv->port(), "/ancien/api/session",
                          postAt("127.0.0.5", "{\"cle\":\" " + key + " \"}"));
    ASSERT_EQ(ok.status, 200) << ok.body;
    ASSERT_EQ(ok.setCookies.size(), 1u);
    EXPECT_TRUE(std::regex_match(ok.setCookies[0], std::regex(
        "^ov_net=[A-Za-z0-9_-]{43}; Path=/; Max-Age=7776000; Secure; HttpOnly; SameSite=Strict$")))
        << ok.setCookies[0];
    EXPECT_EQ(ok.headers["cache-control"], "no-store");
    EXPECT_NE(platform::readFile(file("serveur.log")).value_or("").find("nouvelle session ouverte depuis 127.0.0.5"),
              std::string::npos);

    // Ten wrong keys from one post block even the right key for that post only.
    Client p(srv->port(), "127.0.0.4");
    for (int i = 0; i < 10; i++) {
        Response r = p.post("/nouveau/api/session", R"({"cle":"FAUSS-ECLE1"})");
        EXPECT_EQ(r.status, 401);
        EXPECT_EQ(r.body, "{\"error\":\"CLE\"}\n");
    }
    EXPECT_FALSE(p.login(key));
    Client q(srv->port(), "127.0.0.5");
    EXPECT_TRUE(q.login(key));

    // From the VPN: the key form is refused.
    Response far = request(srv->port(), "/nouveau/api/session",
                           postAt(vpn, "{\"cle\":\"" + key + "\"}"));
    EXPECT_EQ(far.status, 403);
    EXPECT_EQ(errorOf(far), "LOCAL_SEULEMENT");
    Response get = request(srv->port(), "/nouveau/api/session", at(vpn));
    EXPECT_EQ(get.status, 405);
    EXPECT_EQ(get.body, "null\n");
}

TEST_F(AccessBlackBox, PostSessionOnlyFromTheSchool) {
    Client post(srv->port(), "127.0.0.5");
    ASSERT_TRUE(post.login(key));
    Response me = post.get("/nouveau/api/remote/me");
    EXPECT_EQ(me.status, 200);
    EXPECT_EQ(me.body, R"({"compte":"","remote":false})" "\n");
    // The same cookie through the VPN is refused, and still works from the school afterwards.
    Response far = request(srv->port(), "/nouveau/api/remote/me", at(vpn, post.cookie));
    EXPECT_EQ(far.status, 401);
    EXPECT_EQ(errorOf(far), "CLE");
    EXPECT_EQ(post.get("/nouveau/api/remote/me").status, 200);
    // Logout ends it.
    const std::string cookie = post.cookie;
    Response out = post.post("/nouveau/api/logout", "");
    EXPECT_EQ(out.status, 200);
    ASSERT_EQ(out.setCookies.size(), 1u);
    EXPECT_EQ(out.setCookies[0], "ov_net=; Path=/; Max-Age=0; Secure; HttpOnly; SameSite=Strict");
    Response after = request(srv->port(), "/nouveau/api/remote/me", at("127.0.0.5", cookie));
    EXPECT_EQ(after.status, 401);

    // A post outside every network list is refused before anything else, and journalled.
    Response o = request(srv->port(), "/nouveau/api/origin", at(outside));
    EXPECT_EQ(o.status, 403);
    Response list = admin->get("/nouveau/api/remote/admin/list");
    EXPECT_NE(list.body.find("connexion refusée (origine non autorisée) depuis 127.0.0.3"), std::string::npos)
        << list.body;
    EXPECT_NE(platform::readFile(file("serveur.log")).value_or("").find(
                  "ACCES DISTANT connexion refusée (origine non autorisée) depuis 127.0.0.3"),
              std::string::npos);
}

TEST_F(AccessBlackBox, OriginQuery) {
    auto origin = [&](const char* ip) {
        return request(srv->port(), "/nouveau/api/origin", at(ip)).body;
    };
    EXPECT_EQ(origin(server), R"({"origin":"local","remote":false,"server":true})" "\n");
    EXPECT_EQ(origin("127.0.0.5"), R"({"origin":"local","remote":false,"server":true})" "\n")
        << "any local loopback address is the server computer";
    EXPECT_EQ(origin(vpn), R"({"origin":"distant","remote":false,"server":false})" "\n");
    create("prof.maths");
    EXPECT_EQ(origin(vpn), R"({"origin":"distant","remote":true,"server":false})" "\n");
}

TEST_F(AccessBlackBox, RemoteSignIn) {
    json::Value a = create("Prof.Maths", "M. Dupont");
    ASSERT_EQ(text(a, "login"), "prof.maths");
    const std::string cle = text(a, "cle"), totp = text(a, "totp");
    ASSERT_EQ(cle.size(), 14u);

    Client home(srv->port(), vpn);
    // Refusals without any computation: wrong origin, wrong method, oversized body.
    Response local = request(srv->port(), "/nouveau/api/remote/login",
                             postAt(server, signInBody("prof.maths", cle, codeAt(totp, 0))));
    EXPECT_EQ(local.status, 403);
    EXPECT_EQ(local.body, "{\"error\":\"REFUS\"}\n");
    Response get = home.get("/nouveau/api/remote/login");
    EXPECT_EQ(get.status, 403);
    EXPECT_EQ(errorOf(get), "REFUS");
    Response big = home.post("/nouveau/api/remote/login",
                             signInBody("prof.maths", cle + std::string(8200, ' '), codeAt(totp, 0)));
    EXPECT_EQ(big.status, 400);
    EXPECT_EQ(errorOf(big), "REFUS");

    // Two steps old: refused. Previous step: accepted, the cookie is a 12-hour one.
    awayFromStepEnd();
    EXPECT_EQ(signIn(home, "prof.maths", cle, codeAt(totp, -2)).status, 401);
    const std::string previous = codeAt(totp, -1);
    Response ok = signIn(home, " PROF.MATHS ", cle, previous);
    ASSERT_EQ(ok.status, 200) << ok.body;
    EXPECT_EQ(ok.body, R"({"compte":"prof.maths","ok":true})" "\n");
    ASSERT_EQ(ok.setCookies.size(), 1u);
    EXPECT_TRUE(std::regex_match(ok.setCookies[0], std::regex(
        "^ov_net=[A-Za-z0-9_-]{43}; Path=/; Max-Age=43200; Secure; HttpOnly; SameSite=Strict$")));
    Response me = home.get("/ancien/api/remote/me");
    EXPECT_EQ(me.body, R"({"compte":"prof.maths","remote":true})" "\n");
    // The remote session opens the api of both stores.
    EXPECT_EQ(home.get("/ancien/api/state").status, 200);

    // Reused code: refused. Next step: accepted.
    Client other(srv->port(), vpn2);
    EXPECT_EQ(signIn(other, "prof.maths", cle, previous).status, 401);
    EXPECT_EQ(signIn(other, "prof.maths", cle, codeAt(totp, 1)).status, 200);

    // Unknown and disabled accounts: 401.
    EXPECT_EQ(signIn(other, "personne", cle, codeAt(totp, 0)).status, 401);
    ASSERT_EQ(admin->post("/nouveau/api/remote/admin/disable", R"({"login":"prof.maths"})").status, 200);
    Response off = signIn(other, "prof.maths", cle, codeAt(totp, 0));
    EXPECT_EQ(off.status, 401);
    EXPECT_EQ(errorOf(off), "REFUS");
    // Disabling ended the open session at once.
    EXPECT_EQ(home.get("/nouveau/api/remote/me").status, 401);
    EXPECT_EQ(home.get("/nouveau/api/state").status, 401);

    std::string log = platform::readFile(file("serveur.log")).value_or("");
    EXPECT_NE(log.find("ACCES DISTANT connexion réussie compte=\"prof.maths\" depuis 127.0.0.2"), std::string::npos);
    EXPECT_NE(log.find("ACCES DISTANT compte à distance désactivé : \"prof.maths\""), std::string::npos);
    EXPECT_EQ(log.find(cle), std::string::npos) << "access key in the log";
}

TEST_F(AccessBlackBox, RateLimits) {
    json::Value a = create("prof.eps");
    const std::string cle = text(a, "cle"), totp = text(a, "totp");
    // Five failures from one address: 429 from there, even with the right key and code.
    Client c1(srv->port(), vpn2);
    for (int i = 0; i < 5; i++) EXPECT_EQ(signIn(c1, "nom" + std::to_string(i), "x", "000000").status, 401);
    Response blocked = signIn(c1, "prof.eps", cle, codeAt(totp, 0));
    EXPECT_EQ(blocked.status, 429);
    EXPECT_EQ(blocked.body, "{\"error\":\"TROP_D_ESSAIS\"}\n");
    // Five wrong codes behind the right key for one name, from two addresses:
    // the name is blocked from every address, even with a right code.
    json::Value t = create("cible");
    const std::string cleT = text(t, "cle"), totpT = text(t, "totp");
    Client c2(srv->port(), vpn), c3(srv->port(), vpn3);
    for (int i = 0; i < 5; i++) EXPECT_EQ(signIn(i % 2 ? c2 : c3, "cible", cleT, codeAt(totpT, 10)).status, 401);
    EXPECT_EQ(signIn(c2, "Cible", cleT, codeAt(totpT, 0)).status, 429);
    EXPECT_EQ(signIn(c3, "cible", "x", "000000").status, 429);
    // Those addresses may still sign in to another account.
    EXPECT_EQ(signIn(c2, "prof.eps", cle, codeAt(totp, 0)).status, 200);
}

TEST_F(AccessBlackBox, AdministrationGate) {
    const std::string gate =
        R"({"error":"SERVEUR_SEULEMENT","message":"La gestion des accès à distance se fait uniquement depuis l'ordinateur serveur."})" "\n";
    // The server computer without a session.
    Response none = request(srv->port(), "/nouveau/api/remote/admin/list", at(server));
    EXPECT_EQ(none.status, 403);
    EXPECT_EQ(none.body, gate);
    // With a post session but a proxy header: not the server computer (and "autre").
    Response proxied = request(srv->port(), "/nouveau/api/remote/admin/list",
                               at(server, admin->cookie, {"Via: 1.1 relais"}));
    EXPECT_EQ(proxied.status, 403);

    json::Value a = create("prof.fr");
    Client home(srv->port(), vpn);
    ASSERT_EQ(signIn(home, "prof.fr", text(a, "cle"), codeAt(text(a, "totp"), 0)).status, 200);
    // A remote session through the VPN, and the same session on the server computer.
    Response far = home.get("/nouveau/api/remote/admin/list");
    EXPECT_EQ(far.status, 403);
    EXPECT_EQ(far.body, gate);
    Response here = request(srv->port(), "/nouveau/api/remote/admin/list", at(server, home.cookie));
    EXPECT_EQ(here.status, 403);
    EXPECT_EQ(here.body, R"({"error":"SERVEUR_SEULEMENT"})" "\n");
    Response create2 = home.post("/nouveau/api/remote/admin/create", R"({"login":"intrus"})");
    EXPECT_EQ(create2.status, 403);

    // The post session of the server computer administers.
    Response list = admin->get("/nouveau/api/remote/admin/list");
    ASSERT_EQ(list.status, 200);
    json::Value lv = parsed(list);
    ASSERT_TRUE(lv.get("accounts") && lv.get("accounts")->isArray());
    EXPECT_EQ(lv.get("accounts")->asArray().size(), 1u);
    EXPECT_EQ(list.body.find("intrus"), std::string::npos);
}

TEST_F(AccessBlackBox, AccountsSurviveARestartSealed) {
    json::Value a = create("prof.maths", "Mme Martin");
    const std::string cle = text(a, "cle"), totp = text(a, "totp");
    Client home(srv->port(), vpn);
    awayFromStepEnd();
    const std::string used = codeAt(totp, -1);
    ASSERT_EQ(signIn(home, "prof.maths", cle, used).status, 200);

    std::string sealed = platform::readFile(file("acces_distant.scelle")).value_or("");
    ASSERT_FALSE(sealed.empty());
    for (const std::string& s : {std::string("prof.maths"), totp, std::string("Mme Martin"), text(a, "cle")})
        EXPECT_EQ(sealed.find(s), std::string::npos) << s;
    struct stat st {};
    ASSERT_EQ(::stat(file("acces_distant.scelle").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    ASSERT_EQ(srv->stop(), 0);
    start();
    // The account, its last step and the open sessions came back.
    EXPECT_EQ(home.get("/nouveau/api/remote/me").status, 200);
    EXPECT_EQ(signIn(home, "prof.maths", cle, used).status, 401) << "step kept across the restart";
    Client again(srv->port(), vpn2);
    EXPECT_EQ(signIn(again, "prof.maths", cle, codeAt(totp, 1)).status, 200);
    Response list = admin->get("/nouveau/api/remote/admin/list");
    EXPECT_NE(list.body.find("\"nom\":\"Mme Martin\""), std::string::npos) << list.body;
}

TEST_F(AccessBlackBox, NewKeyEndsEverySession) {
    Client post(srv->port(), "127.0.0.5");
    ASSERT_TRUE(post.login(key));
    json::Value a = create("prof.a");
    Client home(srv->port(), vpn);
    ASSERT_EQ(signIn(home, "prof.a", text(a, "cle"), codeAt(text(a, "totp"), 0)).status, 200);
    // The key file holds no clear key; there is no plain copy.
    EXPECT_EQ(platform::readFile(file("cle_reseau.scellee")).value_or(key).find(key), std::string::npos);
    EXPECT_FALSE(platform::readFile(file("cle_reseau.txt")));

    ASSERT_EQ(srv->stop(), 0);
    ASSERT_EQ(::unlink(file("cle_reseau.scellee").c_str()), 0);
    std::string oldKey = key;
    start(false);
    EXPECT_NE(key, oldKey);
    EXPECT_TRUE(std::regex_match(key, std::regex("^[A-HJKMNP-Z2-9]{5}-[A-HJKMNP-Z2-9]{5}$"))) << key;
    EXPECT_EQ(platform::readFile(file("sessions.json")).value_or(""), "{\"fp\":\"" + auth::keyFP(key) + "\",\"s\":{}}");
    EXPECT_EQ(post.get("/nouveau/api/remote/me").status, 401);
    EXPECT_EQ(home.get("/nouveau/api/remote/me").status, 401);
    EXPECT_FALSE(post.login(oldKey));
}

}  // namespace
