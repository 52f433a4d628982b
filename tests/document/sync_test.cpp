#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "access/session.h"
#include "app/routes.h"
#include "app/signin.h"
#include "backup/bk_mgr.h"
#include "backup/encrypt.h"
#include "backup/rotate.h"
#include "backup/serve.h"
#include "backup/verify.h"
#include "document/check.h"
#include "document/store.h"
#include "document/sync.h"
#include "json/reader.h"
#include "json/writer.h"
#include "platform/fs.h"
#include "platform/gzip.h"
#include "platform/log.h"
#include "platform/settings.h"
#include "tests/support/harness.h"
#include "platform/text.h"

namespace {

using clk = std::chrono::steady_clock;

document::syncReq req(std::string body) {
    document::syncReq q;
    std::string code = document::parseSyncBody(body, q).error();
    EXPECT_EQ(code, "") << body;
    return q;
}

json::Value js(std::string_view text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v.has_value()) << text;
    return v ? *v : json::Value();
}

TEST(SyncBody, Codes) {
    std::string cid64(64, 'c'), cid65(65, 'c');
    struct Case { std::string body; const char* code; };
    const std::vector<Case> cases = {
        {R"({"cid":"a","since":3,"user":"Ana","ops":[{"p":["x"],"v":1}],"chk":true})", ""},
        {R"({"cid":"a"})", ""},
        {R"({"cid":"a","ops":null,"user":null,"since":null})", ""},
        {R"({"cid":")" + cid64 + R"("})", ""},
        {R"({"cid":")" + cid65 + R"("})", "REQUETE"},
        {R"({"cid":""})", "REQUETE"},
        {R"({"since":1})", "REQUETE"},
        {R"({"cid":"a","since":1.5})", "REQUETE"},
        {R"({"cid":"a","since":"1"})", "REQUETE"},
        {R"({"cid":1})", "REQUETE"},
        {R"({"cid":"a","chk":1})", "REQUETE"},
        {R"({"cid":"a","user":["x"]})", "REQUETE"},
        {R"({"cid":"a","ops":[]})", ""},
        {R"({"cid":"a","ops":{}})", "OPS"},
        {R"({"cid":"a","ops":"x"})", "OPS"},
        {R"({"cid":"a","ops":[1]})", "OPS"},
        {R"({"cid":"a","ops":[{"p":"x"}]})", "OPS"},
        {R"({"cid":"a","ops":[{"p":["x"],"d":0}]})", "OPS"},
        {R"({"cid":"a","ops":[{"p":["x"],"v":1}])", "REQUETE"},  // cut short
        {R"({"cid":"a","ops":[{"p":["x"],"v":[1,]}]})", "REQUETE"},
        {R"({"cid":"a","zz":[1,,2]})", "REQUETE"},
        {R"({"cid":"a"} {})", "REQUETE"},
        {"[]", "REQUETE"},
        {"", "REQUETE"},
        {"{\"cid\":\"\xFF\"}", "REQUETE"},
    };
    for (const Case& c : cases) {
        document::syncReq q;
        EXPECT_EQ(document::parseSyncBody(c.body, q).error(), c.code) << c.body;
    }
    document::syncReq q = req(R"({"cid":"a","since":3,"user":"Ana","ops": [ {"p":["x"], "v":1} ] ,"chk":true})");
    EXPECT_EQ(q.cid, "a");
    EXPECT_EQ(q.since, 3);
    EXPECT_EQ(q.user, "Ana");
    EXPECT_TRUE(q.hasOps);
    EXPECT_EQ(q.opsRaw, R"([ {"p":["x"], "v":1} ])");
    EXPECT_EQ(q.ops.size(), 1u);
    EXPECT_TRUE(q.chk);
}

TEST(SyncBody, BatchSizeLimit) {
    std::string body = R"({"cid":"a","ops":[)";
    body.reserve(document::maxOps * 9 + 64);
    for (size_t i = 0; i < document::maxOps; ++i) body += i ? ",{\"p\":[]}" : "{\"p\":[]}";
    document::syncReq q;
    EXPECT_EQ(document::parseSyncBody(body + "]}", q).error(), "");
    EXPECT_EQ(q.ops.size(), document::maxOps);
    EXPECT_EQ(document::parseSyncBody(body + ",{}]}", q).error(), "OPS");
}

class SyncStore : public ::testing::Test {
protected:
    void SetUp() override {
        platform::settings().dataDir = dir.path();
        EXPECT_TRUE(platform::openLog(platform::joinPath(dir.path(), "serveur.log")));
    }
    // One synchronisation: status and parsed reply.
    std::pair<int, json::Value> sync(const std::string& body, clk::time_point at) {
        std::string out;
        document::syncReq q = req(body);
        int st = s.syncLocked(q, at, out);
        return {st, js(out)};
    }
    std::string syncText(const std::string& body, clk::time_point at) {
        std::string out;
        document::syncReq q = req(body);
        s.syncLocked(q, at, out);
        return out;
    }
    ovtest::TempDir dir;
    document::Store s{"nouveau"};
    clk::time_point t0 = clk::now();
};

TEST_F(SyncStore, IdleSyncAnswersInOrderWithTheCallerListed) {
    EXPECT_EQ(syncText(R"({"cid":"A","since":0,"user":"Ana"})", t0), R"({"changes":[],"peers":[{"me":true,"u":"Ana"}],"rev":0})");
    EXPECT_EQ(s.rev, 0);
    EXPECT_FALSE(s.dirty);
}

TEST_F(SyncStore, TwoClientsExchangeEntriesButNeverTheirOwn) {
    std::string ops = R"([{"p":["eleves",{"i":"1"}],"v":{"id":1,"nom":"Diallo"}}, {"p":["x"],"v":2}])";
    auto [st, r] = sync(R"({"cid":"A","since":0,"user":"Ana","ops":)" + ops + "}", t0);
    EXPECT_EQ(st, 200);
    EXPECT_EQ(r.get("rev")->asNumber(), 1);
    EXPECT_TRUE(r.get("changes")->asArray().empty());
    EXPECT_TRUE(s.dirty);
    ASSERT_EQ(s.log.size(), 1u);
    EXPECT_EQ(s.log[0].Ops, ops);
    EXPECT_EQ(json::toJson(*s.doc), R"({"eleves":[{"id":1,"nom":"Diallo"}],"x":2})");

    auto [st2, mine] = sync(R"({"cid":"A","since":0})", t0);
    EXPECT_TRUE(mine.get("changes")->asArray().empty());

    std::string other = syncText(R"({"cid":"B","since":0,"user":"Bob"})", t0);
    EXPECT_NE(other.find(R"("changes":[{"rev":1,"cid":"A","ops":)" + ops + "}]"), std::string::npos) << other;

    // Empty, null and absent batches change nothing.
    for (const char* b : {R"({"cid":"B","since":1,"ops":[]})", R"({"cid":"B","since":1,"ops":null})", R"({"cid":"B","since":1})"}) {
        auto [code, rep] = sync(b, t0);
        EXPECT_EQ(code, 200);
        EXPECT_EQ(rep.get("rev")->asNumber(), 1) << b;
    }
    EXPECT_EQ(s.log.size(), 1u);

    // A batch whose operations are all skipped still makes a revision.
    auto [st3, r3] = sync(R"({"cid":"B","since":1,"user":"Bob","ops":[{"p":[3],"v":1}]})", t0);
    EXPECT_EQ(r3.get("rev")->asNumber(), 2);
    EXPECT_NE(platform::readFile(platform::joinPath(dir.path(), "serveur.log"))->find("[nouveau] Bob : 1 modification(s) -> rev 2") , std::string::npos);
}

TEST_F(SyncStore, IntegersBeyondSixtyFourBitsAreNumbersThatSurviveTheStoreFile) {
    // 1e20 is written in plain digits; a post sending it, and the store file
    // holding it, must both read back.
    s.load();
    auto [st, r] = sync(R"({"cid":"A","since":0,"ops":[{"p":["n"],"v":100000000000000000000},{"p":["seq","recu"],"v":12345678901234567890123,"m":true}]})", t0);
    EXPECT_EQ(st, 200);
    EXPECT_EQ(json::toJson(*s.doc), R"({"n":100000000000000000000,"seq":{"recu":1.2345678901234568e+22}})");
    s.flush();
    auto text = platform::readFile(platform::joinPath(dir.path(), "nouveau.json"));
    ASSERT_TRUE(text.has_value());
    document::Store again{"nouveau"};
    again.load();
    ASSERT_TRUE(again.doc.has_value()) << *text;
    EXPECT_EQ(*again.doc, *s.doc);
    EXPECT_EQ(again.rev, 1);
}

TEST_F(SyncStore, ResynchronisationFollowsWhatTheLogCovers) {
    s.rev = 101;
    s.doc = json::Value::object();
    s.log.push_back(document::entry{100, "X", "[]"});
    s.log.push_back(document::entry{101, "Y", "[]"});
    auto [st, r] = sync(R"({"cid":"A","since":98})", t0);
    EXPECT_EQ(st, 410);
    EXPECT_EQ(json::toJson(r), R"({"error":"RESYNC","rev":101})");
    EXPECT_EQ(s.peers.count("A"), 1u) << "the peer is still recorded";

    auto [st2, r2] = sync(R"({"cid":"A","since":99})", t0);
    EXPECT_EQ(st2, 200);
    EXPECT_EQ(r2.get("changes")->asArray().size(), 2u);

    // Above the revision: the post holds changes the server lost, so it
    // starts again from the server's document, never an empty success.
    for (const char* since : {"102", "500"}) {
        auto [st3, r3] = sync(std::string(R"({"cid":"A","since":)") + since + "}", t0);
        EXPECT_EQ(st3, 410) << since;
        EXPECT_EQ(json::toJson(r3), R"({"error":"RESYNC","rev":101})") << since;
    }

    // After a restart the log is empty: every older client resynchronises.
    s.log.clear();
    EXPECT_EQ(sync(R"({"cid":"A","since":100})", t0).first, 410);
    EXPECT_EQ(sync(R"({"cid":"A","since":101})", t0).first, 200);
}

TEST_F(SyncStore, LogKeepsTheNewestSixThousand) {
    for (int i = 0; i < 6001; ++i) {
        std::string out;
        document::syncReq q = req(R"({"cid":"A","since":)" + std::to_string(s.rev) + R"(,"ops":[{"p":["n"],"v":)" + std::to_string(i) + "}]}");
        ASSERT_EQ(s.syncLocked(q, t0, out), 200);
    }
    ASSERT_EQ(s.log.size(), 6000u);
    EXPECT_EQ(s.log.front().Rev, 2);
    EXPECT_EQ(s.log.back().Rev, 6001);
    EXPECT_EQ(sync(R"({"cid":"B","since":0})", t0).first, 410);
    auto [st, r] = sync(R"({"cid":"B","since":1})", t0);
    EXPECT_EQ(st, 200);
    EXPECT_EQ(r.get("changes")->asArray().size(), 6000u);
}

TEST_F(SyncStore, PeersAreListedForFifteenSecondsAndForgottenAfterAnHour) {
    sync(R"({"cid":"A","since":0,"user":"Ana"})", t0);
    sync(R"({"cid":"Z","since":0,"user":"Zoé"})", t0 - std::chrono::hours(2));
    // An empty name keeps the one sent before.
    sync(R"({"cid":"A","since":0,"user":""})", t0);
    auto [st, r] = sync(R"({"cid":"B","since":0,"user":"Bob"})", t0 + std::chrono::seconds(20));
    ASSERT_EQ(r.get("peers")->asArray().size(), 1u);
    EXPECT_EQ(json::toJson(r.get("peers")->asArray()[0]), R"({"me":true,"u":"Bob"})");
    EXPECT_EQ(s.peers.count("A"), 1u) << "seen 20 s ago: kept";
    EXPECT_EQ(s.peers.count("Z"), 0u) << "seen two hours ago: removed";

    auto [st2, r2] = sync(R"({"cid":"A","since":0})", t0 + std::chrono::seconds(21));
    std::string peers = json::toJson(*r2.get("peers"));
    EXPECT_NE(peers.find(R"({"me":true,"u":"Ana"})"), std::string::npos) << peers;
    EXPECT_NE(peers.find(R"({"me":false,"u":"Bob"})"), std::string::npos) << peers;

    // A new name replaces the one recorded.
    auto [st3, r3] = sync(R"({"cid":"A","since":0,"user":"Anaïs"})", t0 + std::chrono::seconds(22));
    peers = json::toJson(*r3.get("peers"));
    EXPECT_NE(peers.find(R"({"me":true,"u":"Anaïs"})"), std::string::npos) << peers;
}

TEST_F(SyncStore, LongNamesAreCutForThePeerListAndTheLog) {
    std::string name50(50, 'n');
    auto [st, r] = sync(R"({"cid":"A","since":0,"user":")" + name50 + R"(","ops":[{"p":["a"],"v":1}]})", t0);
    EXPECT_EQ(r.get("peers")->asArray()[0].get("u")->asString(), std::string(40, 'n'));
    // The log line keeps the same 40 bytes: a request cannot fill the log.
    std::string log = *platform::readFile(platform::joinPath(dir.path(), "serveur.log"));
    EXPECT_NE(log.find("] " + std::string(40, 'n') + " : 1 modification(s) -> rev 1"), std::string::npos) << log;
    EXPECT_EQ(log.find(std::string(41, 'n')), std::string::npos) << log;
    // A character is never split: 39 ASCII bytes then a two-byte letter.
    std::string accented = std::string(39, 'a') + "éé";
    EXPECT_EQ(platform::cutUtf8(accented, 40), std::string(39, 'a'));
    EXPECT_EQ(platform::cutUtf8(std::string(38, 'a') + "éé", 40), std::string(38, 'a') + "é");
    // Control characters of a name stay on one log line.
    sync(R"({"cid":"C","since":1,"user":"x\ny","ops":[{"p":["a"],"v":2}]})", t0);
    log = *platform::readFile(platform::joinPath(dir.path(), "serveur.log"));
    EXPECT_EQ(log.find("x\ny"), std::string::npos);
}

TEST_F(SyncStore, FingerprintsOnRequestAndCachedPerRevision) {
    auto [st, r] = sync(R"({"cid":"A","since":0,"chk":true,"ops":[{"p":["l",{"i":1}],"v":{"id":1}},{"p":["o","k"],"v":1},{"p":["n"],"v":3}]})", t0);
    ASSERT_NE(r.get("chk"), nullptr);
    EXPECT_EQ(json::toJson(*r.get("chk")), R"({"l":[1,3552136177],"o":[1,3993778410]})");
    auto [st2, r2] = sync(R"({"cid":"A","since":1})", t0);
    EXPECT_EQ(r2.get("chk"), nullptr);

    auto a = s.checkLocked(), b = s.checkLocked();
    EXPECT_EQ(a.get(), b.get()) << "same revision: the cached map";
    sync(R"({"cid":"A","since":1,"ops":[{"p":["l",{"i":2}],"v":{"id":2}}]})", t0);
    auto c = s.checkLocked();
    EXPECT_NE(c.get(), a.get());
    EXPECT_EQ(a->at("l").first, 1u) << "a map handed out is never changed";
    EXPECT_EQ(c->at("l").first, 2u);
}

TEST_F(SyncStore, ReservationsHandOutNumbersAndLogAServerEntry) {
    EXPECT_EQ(s.reserveLocked("recu", 1), 1);
    EXPECT_EQ(json::toJson(*s.doc), R"({"seq":{"recu":2}})");
    EXPECT_EQ(s.rev, 1);
    EXPECT_TRUE(s.dirty);
    ASSERT_EQ(s.log.size(), 1u);
    EXPECT_EQ(s.log[0].Cid, "srv");
    EXPECT_EQ(s.log[0].Ops, R"([{"m":true,"p":["seq","recu"],"v":2}])");
    EXPECT_EQ(s.reserveLocked("recu", 1), 2);
    EXPECT_EQ(s.reserveLocked("mat", 10), 1);
    EXPECT_EQ(json::toJson(*s.doc), R"({"seq":{"mat":11,"recu":3}})");

    // Counters that are not numbers, or below 1, start again from 1; a
    // "seq" that is not an object is replaced.
    s.doc = js(R"({"seq":{"fam":"x","par":-4}})");
    EXPECT_EQ(s.reserveLocked("fam", 2), 1);
    EXPECT_EQ(s.reserveLocked("par", 1), 1);
    s.doc = js(R"({"seq":[1]})");
    EXPECT_EQ(s.reserveLocked("recu", 5), 1);
    EXPECT_EQ(json::toJson(*s.doc), R"({"seq":{"recu":6}})");

    // The requester itself receives the server's entries.
    std::string out = syncText(R"({"cid":"A","since":0})", t0);
    EXPECT_NE(out.find(R"({"rev":1,"cid":"srv","ops":[{"m":true,"p":["seq","recu"],"v":2}]})"), std::string::npos) << out;
}

// ----- the handler with hand-made requests

class SyncHandler : public ::testing::Test {
protected:
    void SetUp() override {
        platform::settings().dataDir = dir.path();
        EXPECT_TRUE(platform::openLog(platform::joinPath(dir.path(), "serveur.log")));
        key = auth::loadNetKey(dir.path());
        auth::loadSessions(dir.path());
        s.load();
    }
    http::Reply call(const std::string& method, const std::string& sub, std::string body = "", bool withKey = true) {
        http::Request r;
        r.method = method;
        r.path = "/nouveau/" + sub;
        r.target = r.path;
        r.remote = "127.0.0.1:5000";
        if (withKey) r.headers.emplace_back("X-Cle", key);
        r.body = std::move(body);
        http::Reply w;
        app::handleStore(s, w, r, "<html>page</html>", sub);
        return w;
    }
    ovtest::TempDir dir;
    std::string key;
    document::Store s{"nouveau"};
};

TEST_F(SyncHandler, DispatchAndStatuses) {
    struct Case { const char* method; const char* sub; std::string body; bool key; int status; std::string reply; };
    const std::vector<Case> cases = {
        {"GET", "api/sync", "", true, 405, "null\n"},
        {"GET", "api/sync", "", false, 405, "null\n"},
        {"POST", "api/sync", R"({"cid":"A"})", false, 401, "{\"error\":\"CLE\"}\n"},
        {"GET", "api/state", "", false, 401, "{\"error\":\"CLE\"}\n"},
        {"GET", "api/reserve", "", true, 401, "{\"error\":\"CLE\"}\n"},
        {"POST", "api/reserve", R"({"name":"recu","n":1})", false, 401, "{\"error\":\"CLE\"}\n"},
        {"GET", "api/bk/status", "", false, 401, "{\"error\":\"CLE\"}\n"},
        {"GET", "api/x", "", true, 404, "404 page not found\n"},
        {"GET", "api/synch", "", true, 404, "404 page not found\n"},
        {"POST", "api/sync", "{", true, 400, "{\"error\":\"REQUETE\"}\n"},
        {"POST", "api/sync", R"({"cid":")" + std::string(65, 'x') + "\"}", true, 400, "{\"error\":\"REQUETE\"}\n"},
        {"POST", "api/sync", R"({"cid":"A","ops":{}})", true, 400, "{\"error\":\"OPS\"}\n"},
        {"POST", "api/reserve", R"({"name":"recu","n":0})", true, 400, "{\"error\":\"REQUETE\"}\n"},
        {"POST", "api/reserve", R"({"name":"recu","n":101})", true, 400, "{\"error\":\"REQUETE\"}\n"},
        {"POST", "api/reserve", R"({"name":"recu","n":1.5})", true, 400, "{\"error\":\"REQUETE\"}\n"},
        {"POST", "api/reserve", R"({"name":"autre","n":1})", true, 400, "{\"error\":\"REQUETE\"}\n"},
        {"POST", "api/reserve", R"({"n":1})", true, 400, "{\"error\":\"REQUETE\"}\n"},
        {"POST", "api/reserve", "[]", true, 400, "{\"error\":\"REQUETE\"}\n"},
        {"POST", "api/reserve", R"({"name":"recu","n":1,"pad":")" + std::string(5000, 'p') + "\"}", true, 400,
         "{\"error\":\"REQUETE\"}\n"},
        {"GET", "api/state", "", true, 200, R"({"db":null,"rev":0})"},
        // The first poll makes the document without a new revision: the
        // state text of revision 0 changes with it.
        {"POST", "api/sync", R"({"cid":"A","since":0})", true, 200, "{\"changes\":[],\"peers\":[{\"me\":true,\"u\":\"\"}],\"rev\":0}\n"},
        {"GET", "api/state", "", true, 200, R"({"db":{},"rev":0})"},
        {"POST", "api/reserve", R"({"name":"recu","n":1})", true, 200, "{\"from\":1,\"n\":1}\n"},
        {"POST", "api/reserve", R"({"name":"recu","n":3})", true, 200, "{\"from\":2,\"n\":3}\n"},
        {"GET", "api/state", "", true, 200, R"({"db":{"seq":{"recu":5}},"rev":2})"},
        {"POST", "api/sync", R"({"cid":"A","since":2})", true, 200, "{\"changes\":[],\"peers\":[{\"me\":true,\"u\":\"\"}],\"rev\":2}\n"},
    };
    for (const Case& c : cases) {
        http::Reply w = call(c.method, c.sub, c.body, c.key);
        EXPECT_EQ(w.status, c.status) << c.method << " " << c.sub << " " << c.body.substr(0, 80);
        EXPECT_EQ(std::string(w.bodyView()), c.reply) << c.method << " " << c.sub << " " << c.body.substr(0, 80);
    }
    http::Reply state = call("GET", "api/state");
    EXPECT_EQ(state.header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(state.header("Cache-Control"), "no-store");
}

TEST_F(SyncHandler, PageAndBackupPaths) {
    http::Reply page = call("GET", "", "", false);
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.bodyView(), "<html>page</html>");
    EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(page.header("Cache-Control"), "no-store");

    auto m = backup::newBkMgr(platform::joinPath(dir.path(), "sauvegardes_auto_nouveau"),
                              platform::joinPath(dir.path(), "config_nouveau"));
    s.bk = m.get();
    // The empty rest goes to the backup interface, which answers in its own JSON.
    http::Reply bk = call("GET", "api/bk/");
    EXPECT_NE(bk.bodyView(), "404 page not found\n");
    auto v = json::parse(bk.bodyView());
    ASSERT_TRUE(v.has_value()) << bk.bodyView();
    EXPECT_NE(v->get("ok"), nullptr);
    http::Reply status = call("GET", "api/bk/status");
    EXPECT_EQ(status.status, 200);
    auto sv = json::parse(status.bodyView());
    ASSERT_TRUE(sv.has_value());
    EXPECT_TRUE(sv->get("ok")->asBool());
}

TEST_F(SyncHandler, BodyCutAtTheLimitIsRefusedWithoutReadingTheRest) {
    size_t asked = 0;
    http::Request r;
    r.method = "POST";
    r.path = "/nouveau/api/sync";
    r.remote = "127.0.0.1:5000";
    r.headers.emplace_back("X-Cle", key);
    r.bodyReader = [&](size_t limit) {
        asked = limit;
        http::BodyRead b;
        b.data = R"({"cid":"A","ops":[)";
        b.data.resize(limit, ' ');
        b.truncated = true;
        return b;
    };
    http::Reply w;
    app::handleStore(s, w, r, "", "api/sync");
    EXPECT_EQ(asked, document::syncBodyLimit);
    EXPECT_EQ(w.status, 400);
    EXPECT_EQ(w.body, "{\"error\":\"REQUETE\"}\n");
    EXPECT_EQ(s.rev, 0);
}

TEST_F(SyncHandler, SessionCookieOpensTheApi) {
    // A session made by the access side serves like the key header.
    http::Request login;
    login.method = "POST";
    login.path = "/nouveau/api/session";
    login.remote = "127.0.0.1:5000";
    login.body = "{\"cle\":\"" + key + "\"}";
    http::Reply lw;
    app::handleStore(s, lw, login, "", "api/session");
    ASSERT_EQ(lw.status, 200) << lw.body;
    std::string cookie(lw.header("Set-Cookie"));
    std::string token = cookie.substr(7, cookie.find(';') - 7);

    http::Request r;
    r.method = "GET";
    r.path = "/nouveau/api/state";
    r.remote = "127.0.0.1:5000";
    r.headers.emplace_back("Cookie", "ov_net=" + token);
    http::Reply w;
    app::handleStore(s, w, r, "", "api/state");
    EXPECT_EQ(w.status, 200);
    EXPECT_EQ(std::string(w.bodyView()), R"({"db":null,"rev":0})");
}

}  // namespace

namespace {

// A value nested just below the reading limit goes through the whole road:
// applied, encoded for the state reply and the store file, reloaded, freed.
TEST_F(SyncHandler, DeepValueThroughStateFileAndReload) {
    const size_t depth = 9990;
    std::string deep = std::string(depth, '[') + "1" + std::string(depth, ']');
    http::Reply w = call("POST", "api/sync", R"({"cid":"A","ops":[{"p":["a"],"v":)" + deep + "}]}");
    ASSERT_EQ(w.status, 200) << w.body.substr(0, 200);
    EXPECT_EQ(std::string(call("GET", "api/state").bodyView()), R"({"db":{"a":)" + deep + R"(},"rev":1})");
    s.flush();
    document::Store again("nouveau");
    again.load();
    EXPECT_EQ(again.rev, 1);
    ASSERT_TRUE(again.doc.has_value());
    EXPECT_EQ(again.stateLocked(), R"({"db":{"a":)" + deep + R"(},"rev":1})");
    // Deeper than the limit: the whole body is refused.
    std::string deeper = std::string(10001, '[') + std::string(10001, ']');
    EXPECT_EQ(call("POST", "api/sync", R"({"cid":"A","ops":[{"p":["a"],"v":)" + deeper + "}]}").status, 400);
}

}  // namespace

namespace {

TEST_F(SyncStore, FingerprintsKeptFromTheChangesEqualAFreshWalk) {
    // Random batches on a few members (arrays by id and journal key, objects,
    // scalars, whole members replaced or deleted), reservations, and
    // fingerprints asked after some changes only, so that notes pile up over
    // several revisions.
    std::mt19937 rng(2024);
    const char* members[] = {"students", "journal", "grades", "stats", "seq", "school"};
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    for (int step = 0; step < 600; ++step) {
        SCOPED_TRACE(step);
        int what = pick(10);
        if (what == 0) {
            s.reserveLocked("recu", 1 + pick(3));
        } else if (what == 1) {
            // A change made without going through a synchronisation breaks the chain.
            s.doc->set("stats", json::Value::object({{"direct", json::Value(double(step))}}));
            ++s.rev;
        } else {
            std::string ops;
            int n = 1 + pick(4);
            for (int k = 0; k < n; ++k) {
                std::string m = members[pick(6)];
                std::string id = std::to_string(pick(8));
                std::string op;
                switch (pick(6)) {
                case 0: op = R"({"p":[")" + m + R"(",{"i":)" + id + R"(}],"v":{"id":)" + id + "}}"; break;
                case 1: op = R"({"p":[")" + m + R"(",{"i":)" + id + R"(}],"d":true})"; break;
                case 2: op = R"({"p":[")" + m + R"(","k)" + id + R"("],"v":)" + id + "}"; break;
                case 3: op = R"({"p":[")" + m + R"("],"v":[{"id":1},{"id":"2"}]})"; break;
                case 4: op = R"({"p":[")" + m + R"("],"d":true})"; break;
                default: op = R"({"p":["journal",{"j":"T)" + id + R"(|U|A|D"}],"v":{"t":"T)" + id + R"(","u":"U","a":"A","d":"D"}})"; break;
                }
                ops += (ops.empty() ? "" : ",") + op;
            }
            auto [st, r] = sync(R"({"cid":"A","since":)" + std::to_string(s.rev) + R"(,"ops":[)" + ops + "]}", t0);
            ASSERT_EQ(st, 200);
        }
        if (pick(3) == 0) {
            ASSERT_TRUE(s.doc);
            EXPECT_EQ(*s.checkLocked(), document::fingerprints(*s.doc));
        }
    }
}

TEST_F(SyncStore, FingerprintsFollowEachElementOfABatch) {
    // Batches of element changes of every shape: set, replace, delete and
    // maximum by id and journal key, changes below an element (its keys
    // too), members of an object member, elements that lose their identity,
    // ids alike as numbers and texts, members changed into another shape,
    // whole members; the map kept from the changes equals a fresh walk after
    // each batch or after several.
    std::mt19937 rng(17);
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    auto id = [&]() {
        int n = pick(6);
        switch (pick(4)) {
        case 0: return "\"" + std::to_string(n) + "\"";
        case 1: return std::string(pick(2) ? "true" : "null");
        default: return std::to_string(n);
        }
    };
    auto jline = [&](int n) {
        return "T" + std::to_string(n % 3) + "|U|A|D" + std::to_string(n / 3);
    };
    auto jvalue = [&](int n) {
        return R"({"t":"T)" + std::to_string(n % 3) + R"(","u":"U","a":"A","d":"D)" + std::to_string(n / 3) + R"(","x":)" +
               std::to_string(pick(9)) + "}";
    };
    const char* arrays[] = {"students", "journal", "mixed"};
    int checked = 0;
    for (int step = 0; step < 1500; ++step) {
        SCOPED_TRACE(step);
        std::string ops;
        int n = 1 + pick(6);
        for (int k = 0; k < n; ++k) {
            std::string a = arrays[pick(3)];
            std::string el = R"({"i":)" + id() + "}";
            std::string op;
            switch (pick(18)) {
            case 0: case 1: op = R"({"p":[")" + a + R"(",)" + el + R"(],"v":{"id":)" + id() + R"(,"x":1}})"; break;
            case 2: op = R"({"p":[")" + a + R"(",)" + el + R"(],"d":true})"; break;
            case 3: op = R"({"p":[")" + a + R"(",)" + el + R"(,"nom"],"v":"N"})"; break;
            case 4: op = R"({"p":[")" + a + R"(",)" + el + R"(,"id"],"v":)" + id() + "}"; break;
            case 5: op = R"({"p":[")" + a + R"(",)" + el + R"(,"id"],"d":true})"; break;
            case 6: op = R"({"p":[")" + a + R"(",)" + el + R"(],"m":true,"v":)" + std::to_string(pick(9)) + "}"; break;
            case 7: case 8: op = R"({"p":["journal",{"j":")" + jline(pick(9)) + R"("}],"v":)" + jvalue(pick(9)) + "}"; break;
            case 9: op = R"({"p":["journal",{"j":")" + jline(pick(9)) + R"("},"d"],"v":"D)" + std::to_string(pick(3)) + R"("})"; break;
            case 10: op = R"({"p":["journal",{"j":")" + jline(pick(9)) + R"("}],"d":true})"; break;
            case 11: op = R"({"p":["classes","k)" + std::to_string(pick(6)) + R"("],"v":)" + std::to_string(pick(9)) + "}"; break;
            case 12: op = R"({"p":["classes","k)" + std::to_string(pick(6)) + R"("],"d":true})"; break;
            case 13: op = R"({"p":["classes","k)" + std::to_string(pick(6)) + R"(","x",{"i":1}],"v":{"id":1}})"; break;
            case 14: op = R"({"p":["classes","k)" + std::to_string(pick(6)) + R"("],"m":true,"v":)" + std::to_string(pick(9)) + "}"; break;
            case 15: op = R"({"p":[")" + a + R"(",)" + el + R"(,"sub",{"i":1}],"v":{"id":2}})"; break;
            case 16: {
                // Another shape: an object member addressed by element, an
                // array member by name, a scalar below.
                const char* wrong[] = {R"({"p":["classes",{"i":1}],"v":{"id":1}})", R"({"p":["students","x"],"v":1})",
                                       R"({"p":["n","x"],"v":1})", R"({"p":["n"],"v":3})", R"({"p":["mixed"],"v":[1,"a",{"id":1},[2]]})",
                                       R"({"p":["journal"],"v":{}})", R"({"p":["journal"],"v":{"a":1}})"};
                op = wrong[pick(7)];
                break;
            }
            default: {
                const char* whole[] = {R"({"p":["students"],"v":[{"id":1},{"id":"1"},{"id":2},{"x":1}]})", R"({"p":["journal"],"d":true})",
                                       R"({"p":["classes"],"v":{"k1":1,"k2":{}}})", R"({"p":["mixed"],"d":true})"};
                op = whole[pick(4)];
                break;
            }
            }
            ops += (ops.empty() ? "" : ",") + op;
        }
        auto [st, r] = sync(R"({"cid":"A","since":)" + std::to_string(s.rev) + R"(,"ops":[)" + ops + "]}", t0);
        ASSERT_EQ(st, 200);
        // The server's own journal lines, onto a journal that may be missing
        // or of another shape.
        if (pick(5) == 0) app::journalLocked(s, "u", "a", std::to_string(pick(4)));
        if (pick(2) == 0) {
            ASSERT_TRUE(s.doc);
            ASSERT_EQ(*s.checkLocked(), document::fingerprints(*s.doc)) << ops;
            ++checked;
        }
    }
    EXPECT_GT(checked, 500);
    // The document grew elements of every kind.
    ASSERT_TRUE(s.doc);
    auto fp = document::fingerprints(*s.doc);
    EXPECT_GT(fp["journal"].first + fp["students"].first + fp["classes"].first, 3u);
}

TEST_F(SyncStore, ABatchOfElementsDoesNotWalkItsMemberAgain) {
    // An element put into the document behind the store's back (a change the
    // store never sees) tells what a map was computed from: the changes of a
    // batch of elements alone, or a walk of the whole member.
    ASSERT_EQ(sync(R"({"cid":"A","since":0,"ops":[{"p":["journal"],"v":[{"t":"a","u":"b","a":"c","d":"d"}]}]})", t0).first, 200);
    ASSERT_EQ(s.checkLocked()->at("journal").first, 1u);
    s.doc->get("journal")->push(js(R"({"t":"hidden","u":"","a":"","d":""})"));
    ASSERT_EQ(sync(R"({"cid":"A","since":1,"ops":[{"p":["journal",{"j":"x|y|z|w"}],"v":{"t":"x","u":"y","a":"z","d":"w"}},{"p":["journal",{"j":"a|b|c|d"}],"d":true}]})", t0).first, 200);
    // The new line in, the first out, the hidden one never seen.
    auto fp = s.checkLocked();
    EXPECT_EQ(fp->at("journal"), std::make_pair(uint64_t(2), uint64_t(document::fnv1a("x|y|z|w"))));
    EXPECT_EQ(document::fingerprints(*s.doc).at("journal").second,
              uint64_t(document::fnv1a("x|y|z|w") ^ document::fnv1a("hidden|||")));
    // A line of the server's own journal is taken alone too.
    app::journalLocked(s, "serveur", "Connexion", "x");
    fp = s.checkLocked();
    EXPECT_EQ(fp->at("journal").first, 3u);
    EXPECT_NE(fp->at("journal"), document::fingerprints(*s.doc).at("journal"));
    // A change noted by member only has the member walked again.
    s.serverChangeLocked("[]", {"journal"});
    EXPECT_EQ(s.checkLocked()->at("journal"), document::fingerprints(*s.doc).at("journal"));
}

}  // namespace

// api/state in gzip for a post that takes it: the same bytes once inflated,
// compressed once per revision and shared by the replies of that revision;
// a post that does not ask gets the plain text, shared too.
TEST_F(SyncHandler, StateInGzipOncePerRevision) {
    std::string big = "[";
    for (int i = 0; i < 4000; ++i) big += (i ? "," : "") + std::string("{\"nom\":\"Eleve ") + std::to_string(i) + "\"}";
    big += "]";
    ASSERT_EQ(call("POST", "api/sync", R"({"cid":"A","since":0,"ops":[{"p":["eleves"],"v":)" + big + "}]}").status, 200);
    auto state = [&](const char* accept) {
        http::Request r;
        r.method = "GET";
        r.path = "/nouveau/api/state";
        r.target = r.path;
        r.remote = "127.0.0.1:5000";
        r.headers.emplace_back("X-Cle", key);
        if (*accept) r.headers.emplace_back("Accept-Encoding", accept);
        http::Reply w;
        app::handleStore(s, w, r, "", "api/state");
        return w;
    };
    http::Reply plain = state("");
    ASSERT_EQ(plain.status, 200);
    EXPECT_EQ(plain.header("Content-Encoding"), "");
    EXPECT_EQ(std::string(plain.bodyView()), R"({"db":{"eleves":)" + big + R"(},"rev":1})");
    struct Case { const char* accept; bool gzip; } cases[] = {
        {"gzip, deflate, br", true}, {"br;q=1.0, gzip;q=0.5", true}, {"*", true},
        {"gzip;q=0", false}, {"deflate", false}, {"identity", false},
    };
    const std::string* shared = nullptr;
    for (auto& c : cases) {
        SCOPED_TRACE(c.accept);
        http::Reply w = state(c.accept);
        EXPECT_EQ(w.header("Content-Encoding"), c.gzip ? "gzip" : "");
        if (!c.gzip) {
            EXPECT_EQ(w.bodyView(), plain.bodyView());
            continue;
        }
        EXPECT_EQ(w.header("Vary"), "Accept-Encoding");
        platform::Result<std::string> back = platform::gunzip(w.bodyView(), 1u << 24);
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(*back, plain.bodyView());
        EXPECT_LT(w.bodyView().size() * 4, plain.bodyView().size());
        if (shared) {
            EXPECT_EQ(w.keep.get(), shared);  // made once for the revision
        }
        shared = w.keep.get();
    }
    // A new revision, a new compression.
    ASSERT_EQ(call("POST", "api/sync", R"({"cid":"A","since":1,"ops":[{"p":["x"],"v":1}]})").status, 200);
    http::Reply next = state("gzip");
    EXPECT_NE(next.keep.get(), shared);
    platform::Result<std::string> back = platform::gunzip(next.bodyView(), 1u << 24);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, std::string(state("").bodyView()));
}

// The operation log is bounded by bytes as well as by entries: past the bound
// its oldest entries go (the newest always stays), and a post further behind
// is told to reload.
TEST_F(SyncHandler, OperationLogIsBoundedByBytes) {
    std::string value(document::logKeepBytes / 3 + 1024, 'v');
    for (int i = 0; i < 3; ++i) {
        http::Reply w = call("POST", "api/sync",
                             R"({"cid":"A","since":)" + std::to_string(i) + R"(,"ops":[{"p":["k)" + std::to_string(i) +
                                 R"("],"v":")" + value + "\"}]}");
        ASSERT_EQ(w.status, 200);
    }
    {
        platform::Lock lk(s.mu);
        EXPECT_EQ(s.rev, 3);
        ASSERT_EQ(s.log.size(), 2u);
        EXPECT_EQ(s.log.front().Rev, 2);
        EXPECT_LE(s.logBytes, document::logKeepBytes);
    }
    // A post at revision 0 has lost entry 1: it reloads. One at revision 1 is covered.
    http::Reply behind = call("POST", "api/sync", R"({"cid":"B","since":0})");
    EXPECT_EQ(behind.status, 410);
    EXPECT_EQ(std::string(behind.bodyView()).substr(0, 18), R"({"error":"RESYNC",)");
    http::Reply near = call("POST", "api/sync", R"({"cid":"B","since":1})");
    EXPECT_EQ(near.status, 200);
    // One entry larger than the bound stays alone.
    std::string huge(document::logKeepBytes + 10, 'h');
    ASSERT_EQ(call("POST", "api/sync", R"({"cid":"A","since":3,"ops":[{"p":["h"],"v":")" + huge + "\"}]}").status, 200);
    platform::Lock lk(s.mu);
    ASSERT_EQ(s.log.size(), 1u);
    EXPECT_EQ(s.log.front().Rev, 4);
}

namespace {

// The store file is encoded from the writer's own copy of the document,
// brought up to date from the operation log: after any mix of batches,
// reservations, changes made outside the log and a log cut past the copy,
// the file written is the document's own encoding byte for byte, and the
// copy is taken again only when the log cannot bring it up to date.
TEST_F(SyncStore, StoreFileFromTheWritersCopyIsTheDocumentsOwnEncoding) {
    s.load();
    std::mt19937 rng(1717);
    const char* members[] = {"students", "journal", "grades", "stats", "seq"};
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    auto onDisk = [&] { return platform::readFile(s.file).value_or("<absent>"); };
    auto expected = [&] {
        platform::Result<std::string> text = s.encodeLocked();
        EXPECT_TRUE(text) << text.error();
        return text.value_or("");
    };
    const void* root = nullptr;  // the copy's root while nothing changed outside the log
    for (int step = 0; step < 500; ++step) {
        SCOPED_TRACE(step);
        int what = pick(12);
        if (what == 0) {
            s.reserveLocked("recu", 1 + pick(3));
        } else if (what == 1 && step % 5 == 0) {
            // Outside the log: the next flush must take the document again.
            s.doc->set("stats", json::Value::object({{"direct", json::Value(double(step))}}));
            ++s.rev;
            s.dirty = true;
            root = nullptr;
        } else if (step == 250) {
            // More changes than the log keeps between two flushes.
            for (size_t i = 0; i < document::logKeep + 50; ++i) s.reserveLocked("mat", 1);
            root = nullptr;
        } else {
            std::string ops;
            int n = 1 + pick(5);
            for (int k = 0; k < n; ++k) {
                std::string m = members[pick(5)];
                std::string id = std::to_string(pick(12));
                std::string op;
                switch (pick(8)) {
                case 0: op = R"({"p":[")" + m + R"(",{"i":)" + id + R"(}],"v":{"id":)" + id + R"(,"n":"é\"\u2028"}})"; break;
                case 1: op = R"({"p":[")" + m + R"(",{"i":)" + id + R"(}],"d":true})"; break;
                case 2: op = R"({"p":[")" + m + R"(",{"i":)" + id + R"(},"note"],"v":)" + id + ".25}"; break;
                case 3: op = R"({"p":[")" + m + R"(","k)" + id + R"("],"v":)" + id + R"(,"m":true})"; break;
                case 4: op = R"({"p":[")" + m + R"("],"v":[{"id":1},{"id":"2"},{"id":3}]})"; break;
                case 5: op = R"({"p":[")" + m + R"("],"d":true})"; break;
                case 6: op = R"({"p":[")" + m + R"(",)" + id + R"(],"v":[)" + id + "]}"; break;
                default: op = R"({"p":["journal",{"j":"T)" + id + R"(|U|A|D"}],"v":{"t":"T)" + id + R"(","u":"U","a":"A","d":"D"}})"; break;
                }
                ops += (ops.empty() ? "" : ",") + op;
            }
            auto [st, r] = sync(R"({"cid":"A","since":)" + std::to_string(s.rev) + R"(,"ops":[)" + ops + "]}", t0);
            ASSERT_EQ(st, 200);
        }
        if (pick(4) == 0) {
            // A backup's read: the document of the current revision.
            std::string now = json::toJson(*s.doc);
            int64_t atRev = s.rev;
            s.readCopy([&](const json::Value* d, int64_t r) {
                ASSERT_NE(d, nullptr);
                EXPECT_EQ(r, atRev);
                EXPECT_EQ(json::toJson(*d), now);
            });
        }
        if (pick(3) == 0) {
            s.flush();
            ASSERT_FALSE(s.dirty);
            ASSERT_EQ(onDisk(), expected());
            ASSERT_TRUE(s.copy.has_value());
            const void* r = &s.copy->asObject();
            if (root) {
                EXPECT_EQ(r, root) << "the copy was taken again though the log covered the changes";
            }
            root = r;
        }
    }
    s.flush();
    EXPECT_EQ(onDisk(), expected());
    document::Store again("nouveau");
    again.load();
    EXPECT_EQ(again.rev, s.rev);
    EXPECT_EQ(json::toJson(*again.doc), json::toJson(*s.doc));
}

// A whole-document read (a backup) holds no store lock while it reads, and
// what it reads stays the revision it asked for while posts change the store.
TEST_F(SyncStore, WholeDocumentReadHoldsNoStoreLockAndStaysAtItsRevision) {
    s.load();
    ASSERT_EQ(sync(R"({"cid":"A","since":0,"ops":[{"p":["a"],"v":1}]})", t0).first, 200);
    s.readCopy([&](const json::Value* d, int64_t r) {
        ASSERT_TRUE(s.mu.try_lock()) << "the store's lock is held during the read";
        auto [st, reply] = sync(R"({"cid":"B","since":1,"ops":[{"p":["a"],"v":2},{"p":["b"],"v":[3]}]})", t0);
        s.mu.unlock();
        EXPECT_EQ(st, 200);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(r, 1);
        EXPECT_EQ(json::toJson(*d), R"({"a":1})");
    });
    EXPECT_EQ(s.rev, 2);
    s.readCopy([&](const json::Value* d, int64_t r) {
        EXPECT_EQ(r, 2);
        EXPECT_EQ(json::toJson(*d), R"({"a":2,"b":[3]})");
    });
    s.flush();
    EXPECT_EQ(platform::readFile(s.file).value_or(""), R"({"doc":{"a":2,"b":[3]},"rev":2})");
}

// The state text encoded from the writer's copy is the document's own state
// text at every step: no document yet, an empty one made by a poll, batches,
// a reservation, a change outside the log; shared while the revision stays.
TEST_F(SyncStore, StateFromTheWritersCopyIsTheDocumentsOwn) {
    s.load();
    int64_t at = -1;
    auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        auto text = s.stateShared(at);
        EXPECT_EQ(*text, s.stateLocked());
        EXPECT_EQ(at, s.rev);
        int64_t again = -1;
        EXPECT_EQ(s.stateShared(again), text) << "encoded again for the same revision";
        EXPECT_EQ(again, at);
    };
    check("no document");
    EXPECT_EQ(*s.stateShared(at), R"({"db":null,"rev":0})");
    sync(R"({"cid":"A","since":0})", t0);
    check("empty document made by a poll");
    EXPECT_EQ(*s.stateShared(at), R"({"db":{},"rev":0})");
    ASSERT_EQ(sync(R"({"cid":"A","since":0,"ops":[{"p":["l"],"v":[{"id":1},{"id":2}]}]})", t0).first, 200);
    check("a batch");
    ASSERT_EQ(sync(R"({"cid":"B","since":1,"ops":[{"p":["l",{"i":2},"n"],"v":"x"},{"p":["l",{"i":1}],"d":true}]})", t0).first, 200);
    check("a batch by element");
    s.reserveLocked("recu", 3);
    check("a reservation");
    s.doc->set("direct", json::Value(true));
    ++s.rev;
    check("a change outside the log");
    EXPECT_EQ(*s.stateShared(at), R"({"db":{"direct":true,"l":[{"id":2,"n":"x"}],"seq":{"recu":4}},"rev":4})");
}

}  // namespace

namespace {

TEST(FlushRule, PeriodAndJournalLimitGrowWithTheFile) {
    using ms = std::chrono::milliseconds;
    const size_t MiB = size_t(1) << 20;
    struct Case { size_t bytes; ms period; size_t limit; };
    const std::vector<Case> cases = {
        {0, ms(500), 8 * MiB},
        {2 * MiB, ms(500), 8 * MiB},
        {2 * MiB + 1, ms(500), 8 * MiB},
        {4 * MiB, ms(1000), 8 * MiB},
        {18 * MiB, ms(4500), 18 * MiB},
        {120 * MiB, ms(30000), 120 * MiB},
        {1000 * MiB, ms(30000), 1000 * MiB},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(document::flushPeriod(c.bytes).count(), c.period.count()) << c.bytes;
        EXPECT_EQ(document::journalLimit(c.bytes), c.limit) << c.bytes;
    }
}

// The ticker writes a small school's file at its first tick after 500 ms, a
// larger one as its size allows, and any store at once when the changes past
// its file reach the journal's limit or the log no longer reaches the file.
TEST_F(SyncStore, TickWritesTheFileAsOftenAsItsSizeAllows) {
    using ms = std::chrono::milliseconds;
    s.load();
    auto onDiskRev = [&]() -> int64_t {
        auto v = json::parse(platform::readFile(s.file).value_or(""));
        return v && v->get("rev") ? int64_t(v->get("rev")->asNumber()) : -1;
    };
    auto change = [&](size_t bytes) {
        std::string body = R"({"cid":"A","since":)" + std::to_string(s.rev) + R"(,"ops":[{"p":["t)" +
                           std::to_string(s.rev % 3) + R"("],"v":")" + std::string(bytes, 'x') + R"("}]})";
        ASSERT_EQ(sync(body, t0).first, 200);
    };
    change(10);
    s.tick(clk::now());
    EXPECT_EQ(onDiskRev(), 1) << "nothing written yet: due at once";
    change(10);
    s.tick(s.wroteAt + ms(100));
    EXPECT_EQ(onDiskRev(), 1);
    s.tick(s.wroteAt + ms(500));
    EXPECT_EQ(onDiskRev(), 2);
    s.tick(s.wroteAt + ms(5000));
    EXPECT_FALSE(s.dirty);

    // A file of 3 MiB waits 750 ms.
    change(3 << 20);
    s.tick(s.wroteAt + ms(600));
    EXPECT_EQ(onDiskRev(), 3);
    EXPECT_GT(s.wroteBytes, size_t(3) << 20);
    change(10);
    s.tick(s.wroteAt + ms(600));
    EXPECT_EQ(onDiskRev(), 3) << "a 3 MiB file is not rewritten after 600 ms";
    s.tick(s.wroteAt + ms(750));
    EXPECT_EQ(onDiskRev(), 4);

    // 8 MiB of changes past the file: written at the next tick.
    change(3 << 20);
    change(3 << 20);
    s.tick(s.wroteAt + ms(1));
    EXPECT_EQ(onDiskRev(), 4);
    change(3 << 20);
    s.tick(s.wroteAt + ms(1));
    EXPECT_EQ(onDiskRev(), 7);

    // The log cut past the file: the journal may be long, written at once.
    for (size_t i = 0; i < document::logKeep + 10; ++i) s.reserveLocked("recu", 1);
    ASSERT_EQ(sync(R"({"cid":"B","since":)" + std::to_string(s.rev) + "}", t0).first, 200);  // cuts the log
    ASSERT_GT(s.log.front().Rev, 8);
    s.tick(s.wroteAt + ms(1));
    EXPECT_EQ(onDiskRev(), s.rev);
    EXPECT_FALSE(s.dirty);

    // A clean stop writes whatever the period.
    change(10);
    s.flush();
    EXPECT_EQ(onDiskRev(), s.rev);

    // Without a journal a large file still goes out within 500 ms.
    document::Store bare("ancien");
    bare.file = platform::joinPath(dir.path(), "ancien.json");
    ASSERT_FALSE(bare.jr.on);
    bare.doc = json::Value::object({{"big", json::Value(std::string(size_t(3) << 20, 'b'))}});
    bare.rev = 1;
    bare.dirty = true;
    bare.flush();
    bare.doc->set("n", json::Value(1.0));
    bare.rev = 2;
    bare.dirty = true;
    bare.tick(bare.wroteAt + ms(500));
    EXPECT_FALSE(bare.dirty) << "a 3 MiB file without a journal waits no longer than 500 ms";
}

}  // namespace
