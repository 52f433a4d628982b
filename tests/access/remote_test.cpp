/*
 * Tests remote access from its helpers up to whole requests. The first tests call the code, key
 * hash, rate limit and address functions directly. The Remote tests go through handleSession: an
 * account is created from the server computer, its key and secret come back in the reply, and
 * codes computed from that secret are used to sign in. Failures add up per address, so tests with
 * many refusals spread them over several addresses unless the limit itself is tested. Tests that
 * read the accounts directly take accessMu first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <thread>

#include "access/admin.h"
#include "access/seal.h"
#include "platform/crypto.h"
#include "platform/log.h"
#include "tests/access/fixture.h"

using namespace acctest;

namespace {

TEST(Totp, Rfc6238Sha1Vectors) {
    // Appendix B of RFC 6238: the SHA-1 secret "12345678901234567890", 8-digit
    // codes; ours are the last 6 digits.
    const std::string secret = platform::crypto::base32("12345678901234567890");
    struct Case { int64_t t; const char* code8; } cases[] = {
        {59, "94287082"},         {1111111109, "07081804"}, {1111111111, "14050471"},
        {1234567890, "89005924"}, {2000000000, "69279037"}, {20000000000, "65353130"},
    };
    // A step lasts 30 seconds: t = 59 is step 1, and 94287082 without its first two digits leaves
    // 287082.
    for (auto& c : cases) EXPECT_EQ(auth::totpAtGo(secret, c.t / 30), std::string(c.code8).substr(2)) << c.t;
    // Blanks and lower case in the secret do not matter.
    std::string spaced = auth::toLower(secret).insert(4, " ").insert(10, " ");
    EXPECT_EQ(auth::totpAtGo(spaced, 1), auth::totpAtGo(secret, 1));
}

// totpCheckGo returns the step whose code was typed, or 0 for a refusal. A code counts from one
// step before to one step after the present one, provided its step is later than last, the step
// used before.
TEST(Totp, WindowAndReuse) {
    const std::string secret = platform::crypto::base32(platform::crypto::randomBytes(20));
    // 1800000000 is a multiple of 30, so now lies 15 seconds into step 60000000, well away from
    // both borders.
    const int64_t now = 1'800'000'015, t = now / 30;
    auto code = [&](int64_t step) { return auth::totpAtGo(secret, step); };
    struct Case { std::string typed; int64_t last; int64_t want; } cases[] = {
        {code(t), 0, t},
        {code(t - 1), 0, t - 1},
        {code(t + 1), 0, t + 1},
        {code(t - 2), 0, 0},
        {code(t + 2), 0, 0},
        {code(t), t, 0},              // used already
        {code(t + 1), t, t + 1},      // a later step still works
        {code(t - 1), t - 1, 0},
        {" " + code(t).substr(0, 3) + " " + code(t).substr(3) + " ", 0, t},
        {code(t).substr(0, 5), 0, 0},
        {code(t) + "0", 0, 0},
        {"", 0, 0},
    };
    ovtest::TestClock clock;
    clock.at(now);
    for (auto& c : cases) EXPECT_EQ(auth::totpCheckGo(secret, c.typed, c.last), c.want) << "'" << c.typed << "'";
}

TEST(HashKey, DeterministicSaltedNormalised) {
    std::string h = auth::hashKey("SALTSALTSALTSALT", "ABCD-EFGH-JKLM");
    EXPECT_TRUE(std::regex_match(h, std::regex("^[0-9a-f]{64}$")));
    // Blanks around the key and its case do not change the hash, but two lines down the dashes do:
    // a key typed without them is another key.
    EXPECT_EQ(h, auth::hashKey("SALTSALTSALTSALT", "  abcd-efgh-jklm "));
    EXPECT_NE(h, auth::hashKey("SALTSALTSALTSALU", "ABCD-EFGH-JKLM"));
    EXPECT_NE(h, auth::hashKey("SALTSALTSALTSALT", "ABCDEFGHJKLM"));
    // Not a single hash: the stretching rounds are applied.
    EXPECT_NE(h, platform::crypto::sha256Hex("ov-acces1:SALTSALTSALTSALT:ABCD-EFGH-JKLM"));
}

TEST(RemoteLimits, FiveFailuresIn15Minutes) {
    // rFail and rLimited are called here without a request around them, so the test holds accessMu
    // itself.
    platform::Lock lk(auth::accessMu);
    ovtest::TestClock clock;
    const int64_t t = 1'800'000'000;
    for (int i = 0; i < 4; i++) {
        clock.at(t + i);
        auth::rFail("ip:test-a");
    }
    clock.at(t + 10);
    // Four failures, at t to t + 3, are still below the limit; the fifth at t + 100 reaches it.
    EXPECT_FALSE(auth::rLimited("ip:test-a"));
    clock.at(t + 100);
    auth::rFail("ip:test-a");
    EXPECT_TRUE(auth::rLimited("ip:test-a"));
    clock.at(t + 899);
    EXPECT_TRUE(auth::rLimited("ip:test-a"));
    // The first failure, now 900 seconds old, no longer counts and four are left; at t + 899 all
    // five did.
    clock.at(t + 900);
    EXPECT_FALSE(auth::rLimited("ip:test-a")) << "the oldest is 15 minutes old";
    clock.at(t);
    EXPECT_FALSE(auth::rLimited("acc:test-a"));
}

TEST(AdminHelpers, AccessKeyAndUri) {
    const std::regex form("^[A-HJ-NP-Z2-9]{4}-[A-HJ-NP-Z2-9]{4}-[A-HJ-NP-Z2-9]{4}$");
    for (int i = 0; i < 200; i++) {
        std::string k = auth::newAccessKey();
        EXPECT_TRUE(std::regex_match(k, form)) << k;
        EXPECT_EQ(k.find_first_of("IO01"), std::string::npos);
    }
    std::string s = auth::randB32(20);
    // Base32 carries 5 bits a character: 20 bytes are 160 bits or 32 characters, 10 bytes are 80
    // bits or 16, so no padding is needed.
    EXPECT_TRUE(std::regex_match(s, std::regex("^[A-Z2-7]{32}$"))) << s;
    EXPECT_TRUE(std::regex_match(auth::randB32(10), std::regex("^[A-Z2-7]{16}$")));
    EXPECT_EQ(auth::keyURI("prof.maths", "SECRET"),
              "otpauth://totp/Ecole:prof.maths?secret=SECRET&issuer=Orvane&digits=6&period=30");
    EXPECT_EQ(auth::keyURI("a_b-c@d", "S"), "otpauth://totp/Ecole:a_b-c@d?secret=S&issuer=Orvane&digits=6&period=30");
    // Outside the login rule, characters that would change the URI are escaped.
    EXPECT_EQ(auth::keyURI("a b/c?d,e#", "S"),
              "otpauth://totp/Ecole:a%20b%2Fc%3Fd%2Ce%23?secret=S&issuer=Orvane&digits=6&period=30");
}

// Adds the steps of a remote user and of the administration to the fixture. signIn and admin send
// whole requests through call, while codeAt stands for the user's authenticator, computing codes
// from the secret in the create reply.
class Remote : public AccessTest {
protected:
    // The JSON is put together without escaping, so the values must hold no quote or backslash.
    // The default peer is a VPN address, since the school's own addresses are refused at sign-in.
    http::Reply signIn(const std::string& compte, const std::string& cle, const std::string& code,
                       const char* addr = vpnAddr, const char* method = "POST") {
        std::string text = "{\"compte\":\"" + compte + "\",\"cle\":\"" + cle + "\",\"code\":\"" + code + "\"}";
        return call(req(method, addr, text), "api/remote/login");
    }
    // delta counts steps of 30 seconds from the present one: -1 is the previous code, 10 one from
    // five minutes ahead.
    static std::string codeAt(const json::Value& acc, int64_t delta) {
        return auth::totpAtGo(text(acc, "totp"), auth::unixNow() / 30 + delta);
    }
    static std::string tokenOf(const http::Reply& w) {
        std::string c(w.header("Set-Cookie"));
        std::smatch m;
        // The whole cookie must match, attributes included, so a missing Secure or another Max-Age
        // than 43200 seconds (12 hours) also gives an empty token.
        if (!std::regex_match(c, m, std::regex(
                "^ov_net=([A-Za-z0-9_-]{43}); Path=/; Max-Age=43200; Secure; HttpOnly; SameSite=Strict$")))
            return {};
        return m[1].str();
    }
    http::Reply admin(const std::string& action, const std::string& bodyText, const char* method = "POST") {
        // Comes from the server computer with a new post session, the two things the gate asks
        // for, so what comes back is the answer of the action itself.
        return call(withCookie(req(method, serverAddr, bodyText), serverToken()), "api/remote/admin/" + action);
    }
};

TEST_F(Remote, SignInFlow) {
    json::Value acc = createAccount("Prof.Maths", "M. Dupont");
    ASSERT_EQ(text(acc, "login"), "prof.maths");
    const std::string key = text(acc, "cle");

    // Capitals and blanks around the name, lower-case key, previous step's code.
    const std::string previous = codeAt(acc, -1);
    http::Reply ok = signIn("  PROF.maths ", " " + auth::toLower(key) + " ", previous);
    ASSERT_EQ(ok.status, 200) << ok.body;
    EXPECT_EQ(ok.body, R"({"compte":"prof.maths","ok":true})" "\n");
    std::string tok = tokenOf(ok);
    ASSERT_FALSE(tok.empty()) << ok.header("Set-Cookie");
    // Sessions are filed under the hash of the token, not the token itself; at throws if the
    // sign-in left none.
    auto rec = auth::sessions.at(auth::tokHash(tok));
    EXPECT_TRUE(rec->Remote);
    EXPECT_EQ(rec->Acc, "prof.maths");
    EXPECT_EQ(rec->Exp - rec->Created, 43200);

    // api/remote/me for the remote session, from the VPN and from the school.
    for (const char* addr : {vpnAddr, postAddr}) {
        http::Reply me = call(withCookie(req("GET", addr), tok), "api/remote/me");
        EXPECT_EQ(me.status, 200);
        EXPECT_EQ(me.body, R"({"compte":"prof.maths","remote":true})" "\n");
    }
    // The same code again is refused; the next step's code is accepted.
    EXPECT_EQ(signIn("prof.maths", key, previous).status, 401);
    // If n is the present step, the first sign-in used n - 1. The code of n + 1 is later and
    // passes, then fails as a repeat.
    const std::string next = codeAt(acc, 1);
    EXPECT_EQ(signIn("prof.maths", key, next).status, 200);
    EXPECT_EQ(signIn("prof.maths", key, next).status, 401);
    {
        platform::Lock lk(auth::accessMu);
        EXPECT_GT(auth::accounts.at("prof.maths")->Last, 0);
    }
    auto ev = auth::accessEventsCopy();
    ASSERT_GE(ev.size(), 2u);
    EXPECT_NE(std::find_if(ev.begin(), ev.end(), [](const std::string& l) {
                  return l.substr(20) == "connexion réussie compte=\"prof.maths\" depuis 100.101.102.103";
              }), ev.end());
    EXPECT_EQ(ev.back().substr(20), "connexion refusée compte=\"prof.maths\" depuis 100.101.102.103");
}

// Eight threads offer the same right key and code at once. Checking the step and marking it used
// must be one indivisible action, otherwise two threads could both find it free and two sessions
// would open.
TEST_F(Remote, OneCodeOpensOneSessionEvenWhenRacing) {
    json::Value acc = createAccount("prof.race");
    const std::string key = text(acc, "cle"), code = codeAt(acc, 0);
    std::vector<int> status(8);
    std::vector<std::thread> ts;
    for (size_t i = 0; i < status.size(); i++)
        ts.emplace_back([&, i] {
            // An address for each thread keeps the refusals from adding up on one address and
            // turning into 429.
            std::string ip = "100.90.0." + std::to_string(i) + ":1";
            // The vector has its full size beforehand and a thread writes to its own element, so
            // no lock is needed; the results are read after the joins.
            status[i] = signIn("prof.race", key, code, ip.c_str()).status;
        });
    for (auto& t : ts) t.join();
    EXPECT_EQ(std::count(status.begin(), status.end(), 200), 1);
    EXPECT_EQ(std::count(status.begin(), status.end(), 401), 7);
    size_t remote = 0;
    // createAccount also opened a post session, whose Remote is false and adds nothing to the sum.
    for (const auto& [h, rec] : auth::sessions) remote += rec->Remote;
    EXPECT_EQ(remote, 1u);
}

TEST_F(Remote, SignInRefusals) {
    json::Value acc = createAccount("prof.svt");
    const std::string key = text(acc, "cle");
    std::string keyNoDash = key;
    std::erase(keyNoDash, '-');
    // The rows go by kind of refusal: a wrong origin or method gives 403, a body that cannot be
    // used 400, wrong credentials 401. The 9000-letter key ends as a 400, not as a wrong key. The
    // 401 rows have an address each, so none reaches the limit.
    struct Case {
        const char* addr;
        const char* method;
        std::string body;
        int status;
        const char* error;
    } cases[] = {
        {postAddr, "POST", "{}", 403, "REFUS"},
        {serverAddr, "POST", "{}", 403, "REFUS"},
        {vpnAddr, "GET", "{}", 403, "REFUS"},
        {vpnAddr, "POST", "{", 400, "REFUS"},
        {vpnAddr, "POST", R"({"compte":1})", 400, "REFUS"},
        {vpnAddr, "POST", R"({"compte":"prof.svt","cle":")" + std::string(9000, 'A') + "\"}", 400, "REFUS"},
        {"100.64.0.1:1", "POST", R"({"compte":"prof.svt","cle":")" + keyNoDash + R"(","code":")" +
                                     codeAt(acc, 0) + "\"}", 401, "REFUS"},
        {"100.64.0.2:1", "POST", R"({"compte":"prof.svt","cle":"AAAA-AAAA-AAAA","code":")" + codeAt(acc, 0) + "\"}",
         401, "REFUS"},
        {"100.64.0.3:1", "POST", R"({"compte":"prof.svt","cle":")" + key + R"(","code":")" + codeAt(acc, -2) + "\"}",
         401, "REFUS"},
        {"100.64.0.4:1", "POST", R"({"compte":"personne","cle":")" + key + R"(","code":")" + codeAt(acc, 0) + "\"}",
         401, "REFUS"},
    };
    for (auto& c : cases) {
        http::Reply w = call(req(c.method, c.addr, c.body), "api/remote/login");
        EXPECT_EQ(w.status, c.status) << c.addr << " " << c.body.substr(0, 80);
        // A wrong key, a late code and an unknown name get the same error, which does not tell the
        // caller which of them was wrong.
        EXPECT_EQ(errorOf(w), c.error);
        EXPECT_TRUE(w.header("Set-Cookie").empty());
    }
    // A disabled account is refused like an unknown one.
    ASSERT_EQ(admin("disable", R"({"login":"prof.svt"})").status, 200);
    EXPECT_EQ(signIn("prof.svt", key, codeAt(acc, 0), "100.64.0.5:1").status, 401);
}

TEST_F(Remote, RateLimitsPerAddressAndPerName) {
    json::Value acc = createAccount("prof.eps");
    const std::string key = text(acc, "cle");
    // Five failures from one address: that address gets 429, even for a right sign-in.
    for (int i = 0; i < 5; i++) EXPECT_EQ(signIn("x" + std::to_string(i), "k", "123456", "100.70.0.1:1").status, 401);
    // The five names differ and do not exist, so it is the address that has gathered the failures;
    // the right key and code no longer help.
    http::Reply w = signIn("prof.eps", key, codeAt(acc, 0), "100.70.0.1:1");
    EXPECT_EQ(w.status, 429);
    EXPECT_EQ(errorOf(w), "TROP_D_ESSAIS");
    EXPECT_EQ(auth::accessEventsCopy().back().substr(20),
              "connexion refusée (trop d'essais) compte=\"prof.eps\" depuis 100.70.0.1");
    // Wrong keys for one name from several addresses count against those
    // addresses only: whoever lacks the key cannot lock the owner out.
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(signIn("prof.eps", "faux", "123456", ("100.73.0." + std::to_string(i) + ":1").c_str()).status, 401);
    // Five wrong codes behind the right key, from several addresses: the name is blocked everywhere.
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(signIn("prof.eps", key, codeAt(acc, 10), ("100.71.0." + std::to_string(i) + ":1").c_str()).status,
                  401);
    // The name is blocked from a new address, and also when typed with a blank and capitals, so it
    // is counted in its normalised form. The 401 replies just above show that the six wrong keys
    // were not counted: six would already have blocked it.
    EXPECT_EQ(signIn(" Prof.EPS", key, codeAt(acc, 0), "100.72.0.1:1").status, 429);
    EXPECT_EQ(signIn("prof.autre", "k", "123456", "100.72.0.1:1").status, 401) << "other names unaffected";
}

TEST_F(Remote, OriginAndMe) {
    auto origin = [&](const char* addr) { return body(call(req("GET", addr), "api/origin")); };
    json::Value o = origin(serverAddr);
    EXPECT_EQ(json::toJson(o), R"({"origin":"local","remote":false,"server":true})");
    EXPECT_EQ(json::toJson(origin(postAddr)), R"({"origin":"local","remote":false,"server":false})");
    EXPECT_EQ(json::toJson(origin(vpnAddr)), R"({"origin":"distant","remote":false,"server":false})");
    createAccount("prof.hg");
    ASSERT_EQ(admin("disable", R"({"login":"prof.hg"})").status, 200);
    // The same VPN address got remote false before the account was created, so the flag tells
    // whether an account exists, not whether one can be used.
    EXPECT_EQ(json::toJson(origin(vpnAddr)), R"({"origin":"distant","remote":true,"server":false})")
        << "disabled accounts count";

    std::string post = auth::newSession().value();
    http::Reply me = call(withCookie(req("POST", postAddr), post), "api/remote/me");
    EXPECT_EQ(me.status, 200);
    EXPECT_EQ(me.body, R"({"compte":"","remote":false})" "\n");
    // A post session used from the VPN, no cookie at all, and an unknown token of the usual 43
    // characters: the reply is the same for the three.
    for (auto r : {withCookie(req("GET", vpnAddr), post), req("GET", postAddr),
                   withCookie(req("GET", postAddr), std::string(43, 'z'))}) {
        http::Reply w = call(r, "api/remote/me");
        EXPECT_EQ(w.status, 401);
        EXPECT_EQ(errorOf(w), "CLE");
    }
}

TEST_F(Remote, AdminGate) {
    json::Value acc = createAccount("prof.fr");
    const std::string gate = R"({"error":"SERVEUR_SEULEMENT","message":"La gestion des accès à distance se fait uniquement depuis l'ordinateur serveur."})" "\n";
    std::string post = auth::newSession().value();
    // Another post of the school, even with a valid post session.
    EXPECT_EQ(call(withCookie(req("GET", postAddr), post), "api/remote/admin/list").body, gate);
    // The server computer without a session, or through a proxy header.
    EXPECT_EQ(call(req("GET", serverAddr), "api/remote/admin/list").body, gate);
    // The proxy header changes the origin to autre, so the request does not count as coming from
    // the server computer although its address and session are right.
    EXPECT_EQ(call(withCookie(req("GET", serverAddr, "", {{"X-Forwarded-For", "1.2.3.4"}}), post),
                   "api/remote/admin/list").body, gate);
    // A remote session, from the VPN or from the server computer itself.
    http::Reply in = signIn("prof.fr", text(acc, "cle"), codeAt(acc, 0));
    ASSERT_EQ(in.status, 200);
    std::string remote = tokenOf(in);
    EXPECT_EQ(call(withCookie(req("GET", vpnAddr), remote), "api/remote/admin/list").body, gate);
    // Here the address is right and the session is not, which the shorter reply without a message
    // tells apart from the refusals above.
    http::Reply w = call(withCookie(req("GET", serverAddr), remote), "api/remote/admin/list");
    EXPECT_EQ(w.status, 403);
    EXPECT_EQ(w.body, R"({"error":"SERVEUR_SEULEMENT"})" "\n");
    // With a post session on the server computer: answered, GET or POST.
    for (const char* m : {"GET", "POST"}) EXPECT_EQ(admin("list", "", m).status, 200);
}

TEST_F(Remote, AdminErrors) {
    // Needed by the 409 row, which sends LOGIN and PROF.EN: neither the case of the field name nor
    // that of the login makes another account.
    createAccount("prof.en");
    const std::string bad =
        R"({"error":"BAD","message":"Identifiant invalide (2 à 40 caractères : lettres, chiffres, . _ - @)."})" "\n";
    struct Case {
        std::string action;
        const char* method;
        std::string body;
        int status;
        std::string reply;
    } cases[] = {
        {"create", "POST", R"({"login":"a"})", 400, bad},
        {"create", "POST", R"({"login":")" + std::string(41, 'a') + "\"}", 400, bad},
        {"create", "POST", R"({"login":"prof maths"})", 400, bad},
        {"create", "POST", R"({"login":" prof.x"})", 400, bad},
        {"create", "POST", R"({"login":"prof/x"})", 400, bad},
        {"create", "GET", R"({"login":"prof.x"})", 400, bad},
        {"create", "POST", "{", 400, bad},
        {"reset", "POST", R"({"login":"a"})", 400, bad},
        {"create", "POST", R"({"LOGIN":"PROF.EN"})", 409,
         R"({"error":"EXISTE","message":"Ce compte à distance existe déjà."})" "\n"},
        {"reset", "POST", R"({"login":"personne"})", 404, R"({"error":"INCONNU"})" "\n"},
        {"disable", "POST", R"({"login":"personne"})", 404, R"({"error":"INCONNU"})" "\n"},
        {"enable", "POST", R"({"login":"personne"})", 404, R"({"error":"INCONNU"})" "\n"},
        {"remove", "POST", R"({"login":"personne"})", 404, R"({"error":"INCONNU"})" "\n"},
        {"remove", "GET", R"({"login":"prof.en"})", 400, R"({"error":"BAD"})" "\n"},
        {"disable", "POST", "[1]", 400, R"({"error":"BAD"})" "\n"},
        {"Create", "POST", R"({"login":"prof.x"})", 404, R"({"error":"NOT_FOUND"})" "\n"},
        {"", "POST", "", 404, R"({"error":"NOT_FOUND"})" "\n"},
        {"list/x", "GET", "", 404, R"({"error":"NOT_FOUND"})" "\n"},
    };
    for (auto& c : cases) {
        // admin gets past the gate, so the status and text come from the action. Create with a
        // capital is unknown: action names are compared with their case.
        http::Reply w = admin(c.action, c.body, c.method);
        EXPECT_EQ(w.status, c.status) << c.action << " " << c.body;
        EXPECT_EQ(w.body, c.reply) << c.action << " " << c.body;
    }
    // A login of 40 allowed characters is accepted.
    std::string forty = "a.b_c-d@e" + std::string(31, 'Z');
    http::Reply w = admin("create", R"({"login":")" + forty + "\"}");
    EXPECT_EQ(w.status, 200) << w.body;
    EXPECT_EQ(text(body(w), "login"), auth::toLower(forty));
}

TEST_F(Remote, AccountLifecycle) {
    json::Value a = createAccount("Prof.Maths", "M. Dupont");
    EXPECT_EQ(text(a, "nom"), "M. Dupont");
    EXPECT_TRUE(std::regex_match(text(a, "totp"), std::regex("^[A-Z2-7]{32}$")));
    EXPECT_EQ(text(a, "uri"), "otpauth://totp/Ecole:prof.maths?secret=" + text(a, "totp") +
                                  "&issuer=Orvane&digits=6&period=30");
    EXPECT_NE(auth::accessEventsCopy().back().find("compte à distance créé : \"prof.maths\""), std::string::npos);

    http::Reply in = signIn("prof.maths", text(a, "cle"), codeAt(a, 0));
    ASSERT_EQ(in.status, 200);
    std::string tok = tokenOf(in);
    std::string post = auth::newSession().value();

    // disable ends the open remote session at once (not only at its next use); post sessions stay.
    ASSERT_EQ(admin("disable", R"({"login":"PROF.MATHS"})").body, "{\"ok\":true}\n");
    // Looked up in the table rather than through a request, since a request could itself be what
    // removes the session.
    EXPECT_EQ(auth::sessions.count(auth::tokHash(tok)), 0u);
    EXPECT_EQ(auth::sessions.count(auth::tokHash(post)), 1u);
    EXPECT_NE(auth::accessEventsCopy().back().find("compte à distance désactivé : \"prof.maths\""), std::string::npos);
    ASSERT_EQ(admin("enable", R"({"login":"prof.maths"})").status, 200);
    EXPECT_NE(auth::accessEventsCopy().back().find("compte à distance réactivé : \"prof.maths\""), std::string::npos);
    http::Request again = withCookie(req("GET", vpnAddr), tok);
    EXPECT_FALSE(auth::sessionOK(again)) << "enable does not revive sessions";

    // reset of a disabled account: enabled again, new key and secret, same name.
    ASSERT_EQ(admin("disable", R"({"login":"prof.maths"})").status, 200);
    http::Reply r = admin("reset", R"({"login":"prof.maths","nom":""})");
    ASSERT_EQ(r.status, 200);
    json::Value b = body(r);
    EXPECT_EQ(text(b, "nom"), "M. Dupont");
    EXPECT_NE(text(b, "cle"), text(a, "cle"));
    EXPECT_NE(text(b, "totp"), text(a, "totp"));
    EXPECT_NE(auth::accessEventsCopy().back().find("compte à distance clés renouvelées : \"prof.maths\""),
              std::string::npos);
    // The old secret's code is one step later than the one used, so reuse cannot be the cause of
    // the refusal.
    EXPECT_EQ(signIn("prof.maths", text(a, "cle"), codeAt(a, 1), "100.80.0.1:1").status, 401);
    EXPECT_EQ(signIn("prof.maths", text(b, "cle"), codeAt(b, 0), "100.80.0.2:1").status, 200)
        << "the step was forgotten with the old secret";

    // list: no secrets, lower-case login, GET works.
    http::Reply l = admin("list", "", "GET");
    json::Value lv = body(l);
    const json::Value* accs = lv.get("accounts");
    ASSERT_TRUE(accs && accs->isArray());
    ASSERT_EQ(accs->asArray().size(), 1u);
    const json::Value& e = accs->asArray()[0];
    EXPECT_EQ(text(e, "login"), "prof.maths");
    // A sixth field would fail here, so a secret added to the list by mistake is noticed whatever
    // its name.
    EXPECT_EQ(e.asObject().size(), 5u) << json::toJson(e);
    EXPECT_EQ(l.body.find(text(b, "totp")), std::string::npos);
    ASSERT_TRUE(lv.get("events") && lv.get("events")->isArray());
    EXPECT_FALSE(lv.get("events")->asArray().empty());

    // The sealed file holds neither login nor secret in the clear, and survives a restart.
    std::string sealed = fileText(dataFile("acces_distant.scelle"));
    EXPECT_EQ(sealed.find("prof.maths"), std::string::npos);
    EXPECT_EQ(sealed.find(text(b, "totp")), std::string::npos);
    // Loading again from the same folders stands for a restart: the values checked next were read
    // from the sealed file.
    auth::initRemote(data->path());
    {
        platform::Lock lk(auth::accessMu);
        ASSERT_EQ(auth::accounts.count("prof.maths"), 1u);
        EXPECT_EQ(auth::accounts.at("prof.maths")->Totp, text(b, "totp"));
        EXPECT_EQ(auth::accounts.at("prof.maths")->Nom, "M. Dupont");
        EXPECT_GT(auth::accounts.at("prof.maths")->Step, 0);
    }

    // remove: gone, sessions ended.
    http::Reply in2 = signIn("prof.maths", text(b, "cle"), codeAt(b, 1), "100.80.0.3:1");
    // The code of b's step 0 was used before the reload, hence the next step for this sign-in.
    ASSERT_EQ(in2.status, 200);
    std::string tok2 = tokenOf(in2);
    ASSERT_EQ(admin("remove", R"({"login":"prof.maths"})").status, 200);
    EXPECT_EQ(auth::sessions.count(auth::tokHash(tok2)), 0u);
    json::Value after = body(admin("list", ""));
    const json::Value* left = after.get("accounts");
    ASSERT_TRUE(left && left->isArray());
    EXPECT_TRUE(left->asArray().empty());
    // Loaded once more to show that the removal reached the file and not just the memory.
    auth::initRemote(data->path());
    platform::Lock lk(auth::accessMu);
    EXPECT_TRUE(auth::accounts.empty());
}

TEST_F(Remote, AccountsFileFromAnotherUserIsDropped) {
    createAccount("prof.a");
    ASSERT_TRUE(platform::openLog(dataFile("serveur.log")));
    ovtest::TempDir other;
    ::setenv("XDG_CONFIG_HOME", other.path().c_str(), 1);
    // The new configuration folder does not hold the master key that sealed the file a moment ago,
    // so the file cannot be opened, as if another user ran the server.
    auth::initRemote(data->path());
    {
        platform::Lock lk(auth::accessMu);
        EXPECT_TRUE(auth::accounts.empty());
    }
    EXPECT_NE(fileText(dataFile("serveur.log")).find("comptes à distance illisibles (autre compte Windows ?) : à recréer"),
              std::string::npos);
    EXPECT_TRUE(exists(dataFile("acces_distant.scelle"))) << "kept until the next save";
}

}  // namespace
