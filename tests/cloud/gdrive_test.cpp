// Google Drive: endpoints, the device flow, access tokens, the folder and the upload.
#include <gtest/gtest.h>

#include <regex>

#include "cloud/http_client.h"
#include "cloud_support.h"
#include "google_double.h"
#include "json/reader.h"
#include "tests/support/clock.h"

namespace {

using clk = std::chrono::system_clock;
using std::chrono::seconds;
using ct::Mgr;

// Runs the Google Drive code against a local double of Google and checks four things: the requests
// the double received, the replies to the browser, the settings in memory and the saved config
// file. Environment variables lead the code to the double. A GFix joins the double, a manager set
// up for Drive and a test clock; call() sets the time and runs serveGdrive directly, with no
// server in between. Tests queue the double's answers under its lock, act, then compare. Token,
// folder and upload tests call the cloud functions themselves.
const char* const overrides[] = {"OV_GOOGLE_MOCK", "OV_GOOGLE_OAUTH", "OV_GOOGLE_API", "OV_GOOGLE_UPLOAD"};

// Clears on entry as well as on exit, so a value from the shell or an earlier test does not get
// in, and none set here reaches the next test.
struct CleanEnv {
    CleanEnv() { clear(); }
    ~CleanEnv() { clear(); }
    static void clear() {
        for (const char* n : overrides) unsetenv(n);
    }
};

json::Value parseBody(const http::Reply& w) {
    auto v = json::parse(w.body);
    return v ? *v : json::Value();
}

// Follows nested keys. The marker texts let a comparison tell a missing field from an empty string
// and from a value of another type.
std::string str(const json::Value& v, std::initializer_list<const char*> path) {
    const json::Value* x = &v;
    for (const char* k : path) {
        x = x->get(k);
        if (!x) return "<absent>";
    }
    return x->isString() ? std::string(x->asString()) : "<not text>";
}

// -12345 marks an absent field; no expected number in these tests equals it.
double num(const json::Value& v, std::initializer_list<const char*> path) {
    const json::Value* x = &v;
    for (const char* k : path) {
        x = x->get(k);
        if (!x) return -12345;
    }
    return x->asNumber();
}

// A manager set up for Google Drive, and the double it talks to.
struct GFix {
    ovtest::TestClock clock;  // set by call(); follows the system again once the fixture is gone
    // Declared before g, so the variables are cleared before install() sets them and cleared again
    // only after the manager and the double are gone.
    CleanEnv env;
    fake::Google g;
    Mgr mg;
    // A reference into mg, so it has to be declared after it.
    backup::bkMgr& m = *mg.m;
    // Taken once, so that t0 + 1801 s is an exact distance however long the test really runs.
    clk::time_point t0 = clk::now();

    // With connected, the refresh token is put straight into the settings, which spares a test the
    // whole device flow. These values are in memory only: a test that looks for them in the config
    // file must have it saved first.
    explicit GFix(bool connected = false) {
        g.install();
        platform::Lock l(m.mu);
        m.cfg.Cloud.Type = "gdrive";
        m.cfg.Cloud.ClientID = "cid-123.apps";
        m.cfg.Cloud.ClientSecret = "csecret-xyz";
        if (connected) m.cfg.Cloud.Refresh = "RT-stored";
    }
    // Runs before the members are destroyed, so an upload still in progress keeps its manager, its
    // double and its clock.
    ~GFix() { cloud::waitBackgroundUploads(); }

    http::Reply call(const std::string& sub, clk::time_point now, const std::string& method = "POST") {
        http::Request r;
        r.method = method;
        r.path = "/nouveau/api/bk/" + sub;
        r.remote = "127.0.0.1:5000";
        http::Reply w;
        clock.at(now);
        cloud::serveGdrive(m, w, r, sub);
        return w;
    }
    size_t count(const std::string& path) { return g.server().requestsTo(path).size(); }
    // Device polls and token refreshes go to the same address; the grant_type field tells them
    // apart.
    std::vector<fake::Req> tokenCalls(const std::string& grant) {
        std::vector<fake::Req> out;
        for (auto& q : g.server().requestsTo("/oauth/token"))
            if (fake::formValue(q.body, "grant_type") == grant) out.push_back(q);
        return out;
    }
    // Returns a copy made under the lock, so the test can read it while a background upload
    // changes the settings.
    backup::cloudCfg cloud() {
        platform::Lock l(m.mu);
        return m.cfg.Cloud;
    }
};

const char* const deviceGrant = "urn:ietf:params:oauth:grant-type:device_code";

TEST(GoogleEndpoints, OverridesOnlyWithTheMockGate) {
    CleanEnv env;
    // Read with the overrides cleared, so these are the built-in addresses that the cases compare
    // with.
    const std::string dOAuth = cloud::gOAuthBase(), dApi = cloud::gApiBase(), dUp = cloud::gUploadBase();
    EXPECT_EQ(dOAuth.rfind("https://", 0), 0u);
    EXPECT_EQ(dApi.rfind("https://", 0), 0u);
    EXPECT_EQ(dUp, dApi + "/upload");
    // Both non-empty gate values, "1" and "oui", let the overrides through; an unset or empty gate
    // does not. The last case opens the gate but leaves the addresses empty.
    struct Case {
        const char* mock;  // nullptr: unset
        const char* oauth;
        bool overridden;
    } cases[] = {
        {nullptr, "http://127.0.0.1:9/o", false},
        {"", "http://127.0.0.1:9/o", false},
        {"1", "http://127.0.0.1:9/o", true},
        {"oui", "http://127.0.0.1:9/o", true},
        {"1", "", false},  // an empty override keeps the default
    };
    for (const auto& c : cases) {
        CleanEnv::clear();
        if (c.mock) setenv("OV_GOOGLE_MOCK", c.mock, 1);
        setenv("OV_GOOGLE_OAUTH", c.oauth, 1);
        // An empty address in the table empties the other two as well, so one column drives all
        // three.
        setenv("OV_GOOGLE_API", c.oauth[0] ? "http://127.0.0.1:9/a" : "", 1);
        setenv("OV_GOOGLE_UPLOAD", c.oauth[0] ? "http://127.0.0.1:9/u" : "", 1);
        EXPECT_EQ(cloud::gOAuthBase(), c.overridden ? c.oauth : dOAuth) << (c.mock ? c.mock : "unset");
        EXPECT_EQ(cloud::gApiBase(), c.overridden ? "http://127.0.0.1:9/a" : dApi);
        EXPECT_EQ(cloud::gUploadBase(), c.overridden ? "http://127.0.0.1:9/u" : dUp);
    }
}

TEST(GoogleFlow, FromStartToConnectedAccount) {
    GFix f;
    // Placed before the connection, so that the upload pass it starts has something to send.
    f.mg.add("OV_auto_1.ovb", ct::binary(4000));
    auto start = f.call("gdrive/start", f.t0);
    ASSERT_EQ(start.status, 200) << start.body;
    EXPECT_EQ(start.header("Cache-Control"), "no-store");
    auto v = parseBody(start);
    EXPECT_EQ(str(v, {"gdrive", "state"}), "pending");
    EXPECT_EQ(str(v, {"gdrive", "userCode"}), "ABCD-EFGH");
    EXPECT_EQ(str(v, {"gdrive", "url"}), "https://example.test/device");
    EXPECT_EQ(num(v, {"gdrive", "interval"}), 5) << "an interval of 1 becomes 5";
    EXPECT_EQ(num(v, {"gdrive", "expiresIn"}), 1800);
    auto dc = f.g.server().requestsTo("/oauth/device/code");
    ASSERT_EQ(dc.size(), 1u);
    EXPECT_EQ(fake::formValue(dc[0].body, "client_id"), "cid-123.apps");
    EXPECT_EQ(fake::formValue(dc[0].body, "scope"), cloud::gdScope);
    EXPECT_EQ(dc[0].header("content-type"), "application/x-www-form-urlencoded");
    {
        std::lock_guard<fake::Google> l(f.g);
        // One answer for each poll expected to reach Google, in order: not yet approved, slow
        // down, approved. A poll that slipped through too early would use up an answer and shift
        // the later steps.
        f.g.devicePolls = {{428, R"({"error":"authorization_pending"})"},
                           {400, R"({"error":"slow_down"})"},
                           {200, R"({"access_token":"AT-dev","expires_in":3600,"refresh_token":"RT-new-9f8e"})"}};
    }
    // (seconds after start, Google reached, state and interval shown after the poll)
    struct Step {
        int at;
        bool reaches;
        const char* state;
        // -1 marks the step where the flow is over and the pending fields are no longer compared.
        int interval;
    } steps[] = {
        {0, true, "pending", 5},    // the first poll is not delayed
        {2, false, "pending", 5},   // faster than the interval
        {5, true, "pending", 10},   // slow_down: +5 s
        {14, false, "pending", 10},
        {15, true, "ok", -1},
    };
    // After the poll at 0 s the next is due at 5 s, so the one at 2 s is held back. The slow_down
    // received at 5 s raises the interval to 10 s, so 14 s is too early and 15 s goes through.
    // That makes three polls sent out of five.
    size_t reached = 0;
    for (const auto& s : steps) {
        auto w = f.call("gdrive/poll", f.t0 + seconds(s.at), "GET");
        ASSERT_EQ(w.status, 200);
        auto p = parseBody(w);
        if (s.reaches) ++reached;
        EXPECT_EQ(f.tokenCalls(deviceGrant).size(), reached) << "at " << s.at;
        EXPECT_EQ(str(p, {"gdrive", "state"}), s.state) << "at " << s.at;
        if (s.interval > 0) {
            EXPECT_EQ(num(p, {"gdrive", "interval"}), s.interval) << "at " << s.at;
            // Counts down from the start of the flow, on held-back polls too: 1798 at 2 s, 1786 at
            // 14 s.
            EXPECT_EQ(num(p, {"gdrive", "expiresIn"}), 1800 - s.at);
            EXPECT_FALSE(p.get("connected")->asBool());
        } else {
            EXPECT_TRUE(p.get("connected") && p.get("connected")->asBool());
            EXPECT_EQ(str(p, {"email"}), "ecole@example.org");
            EXPECT_EQ(str(p, {"gdrive", "userCode"}), "<absent>") << "codes are shown only while pending";
        }
    }
    auto polls = f.tokenCalls(deviceGrant);
    EXPECT_EQ(fake::formValue(polls[0].body, "client_id"), "cid-123.apps");
    EXPECT_EQ(fake::formValue(polls[0].body, "client_secret"), "csecret-xyz");
    EXPECT_EQ(fake::formValue(polls[0].body, "device_code"), "DEV-1");
    auto about = f.g.server().requestsTo("/api/drive/v3/about");
    // The account's address takes one extra request, made with the access token that has just
    // arrived.
    ASSERT_EQ(about.size(), 1u);
    EXPECT_EQ(about[0].header("authorization"), "Bearer AT-dev");

    backup::cloudCfg c = f.cloud();
    EXPECT_EQ(c.Refresh, "RT-new-9f8e");
    EXPECT_EQ(c.Email, "ecole@example.org");
    // The refresh token and the client secret are sealed in the file, never in the clear.
    std::string file = f.mg.cfgFile();
    EXPECT_NE(file.find("\"refreshEnc\""), std::string::npos) << file;
    EXPECT_NE(file.find("\"clientSecretEnc\""), std::string::npos);
    EXPECT_EQ(file.find("RT-new-9f8e"), std::string::npos);
    EXPECT_EQ(file.find("csecret-xyz"), std::string::npos);
    // The address, unlike the tokens, is kept readable in the file.
    EXPECT_NE(file.find("ecole@example.org"), std::string::npos);

    // The connection starts an upload pass with the access token just received.
    cloud::waitBackgroundUploads();
    EXPECT_NE(f.mg.sentOf("OV_auto_1.ovb"), "") << f.mg.lastErr();
    auto up = f.g.server().requestsTo("/up/drive/v3/files");
    ASSERT_EQ(up.size(), 1u);
    EXPECT_EQ(up[0].header("authorization"), "Bearer AT-dev");
    // The access token from the device flow is still valid, so the upload uses it without asking
    // for a refresh.
    EXPECT_TRUE(f.tokenCalls("refresh_token").empty());

    // Once connected, polls send nothing more.
    f.call("gdrive/poll", f.t0 + seconds(100));
    // 100 s is well past the 10 s interval, so it is the finished flow that stops this poll, not
    // the waiting time.
    EXPECT_EQ(f.tokenCalls(deviceGrant).size(), reached);
}

TEST(GoogleFlow, PollOutcomes) {
    // The three refusals end the flow. A reply that is unreadable, has an error that is not text
    // or lacks a refresh token leaves it pending without a message, so the next poll can still
    // succeed.
    struct Case {
        fake::Resp answer;
        const char* state;
        const char* err;
    } cases[] = {
        {{400, R"({"error":"access_denied"})"}, "denied", "autorisation refusée sur le compte Google"},
        {{400, R"({"error":"expired_token"})"}, "expired", "le code a expiré : recommencez"},
        {{401, R"({"error":"invalid_client"})"}, "error", "Google : invalid_client"},
        {{200, R"({"access_token":"AT-only","expires_in":3600})"}, "pending", ""},  // no refresh token
        {{428, R"({"error":"authorization_pending"})"}, "pending", ""},
        {{500, "<html>not json</html>"}, "pending", ""},
        {{200, R"({"error":7,"refresh_token":""})"}, "pending", ""},
    };
    for (const auto& c : cases) {
        GFix f;
        ASSERT_EQ(f.call("gdrive/start", f.t0).status, 200);
        {
            std::lock_guard<fake::Google> l(f.g);
            f.g.devicePolls = {c.answer};
        }
        auto p = parseBody(f.call("gdrive/poll", f.t0));
        EXPECT_EQ(str(p, {"gdrive", "state"}), c.state) << c.answer.body;
        EXPECT_EQ(str(p, {"gdrive", "error"}), c.err) << c.answer.body;
        EXPECT_FALSE(p.get("connected")->asBool());
        // None of these outcomes may store a refresh token, not even the reply that carries an
        // access token.
        EXPECT_EQ(f.cloud().Refresh, "");
        // A finished flow never reaches Google again, however late the poll.
        if (std::string(c.state) != "pending") {
            // A minute later the interval has passed, so only the ended flow can hold this poll
            // back. The device code must be wiped as well.
            f.call("gdrive/poll", f.t0 + seconds(60));
            EXPECT_EQ(f.tokenCalls(deviceGrant).size(), 1u);
            platform::Lock l(f.m.mu);
            EXPECT_EQ(cloud::targetOf(f.m).gd.deviceCode, "");
        }
    }
}

TEST(GoogleFlow, ExpiryAndUnreachableGoogle) {
    GFix f;
    ASSERT_EQ(f.call("gdrive/start", f.t0).status, 200);
    // Google gone: the poll keeps the flow pending with the transport message.
    setenv("OV_GOOGLE_OAUTH", ("http://127.0.0.1:" + std::to_string(ovtest::freePort())).c_str(), 1);
    auto p = parseBody(f.call("gdrive/poll", f.t0));
    EXPECT_EQ(str(p, {"gdrive", "state"}), "pending");
    EXPECT_EQ(str(p, {"gdrive", "error"}).rfind("connexion impossible (", 0), 0u) << str(p, {"gdrive", "error"});
    // Leads the code back to the double, so that a poll wrongly sent after the expiry would show
    // up in its records.
    f.g.install();
    // Past the codes' lifetime: expired without asking Google.
    p = parseBody(f.call("gdrive/poll", f.t0 + seconds(1801)));
    // 1801 s is one second past the 1800 s that the codes last.
    EXPECT_EQ(str(p, {"gdrive", "state"}), "expired");
    EXPECT_EQ(str(p, {"gdrive", "error"}), "le code a expiré : recommencez");
    // The first poll is missing here as well, because it went to the port where nothing listens.
    EXPECT_TRUE(f.tokenCalls(deviceGrant).empty());
    // A new start begins a fresh flow.
    p = parseBody(f.call("gdrive/start", f.t0 + seconds(2000)));
    EXPECT_EQ(str(p, {"gdrive", "state"}), "pending");
    // The message of the expired flow must not carry over into the new one.
    EXPECT_EQ(str(p, {"gdrive", "error"}), "");
}

TEST(GoogleFlow, StartReplies) {
    // The intervals show the order of the steps: the fraction is dropped first, then a value too
    // small is replaced by 5. So 2.9 becomes 2 and then 5, 3 stays 3 and 7.8 becomes 7; a missing
    // interval also gives 5. The address is accepted as verification_url or verification_uri. A
    // client ID made of spaces counts as missing, and a reply with status 200 but no device code
    // is a refusal.
    struct Case {
        std::string type, clientId, secret, method;
        fake::Resp google;
        int status;
        std::string message;  // error text, or for 200 the interval and URL expected "5 url"
    } cases[] = {
        {"gdrive", "cid", "sec", "GET", {}, 405, "POST attendu"},
        {"webdav", "cid", "sec", "POST", {}, 400,
         "renseignez d'abord l'identifiant client et le secret client Google, puis enregistrez"},
        {"gdrive", "  ", "sec", "POST", {}, 400,
         "renseignez d'abord l'identifiant client et le secret client Google, puis enregistrez"},
        {"gdrive", "cid", "", "POST", {}, 400,
         "renseignez d'abord l'identifiant client et le secret client Google, puis enregistrez"},
        {"gdrive", "cid", "sec", "POST", {401, R"({"error":"invalid_client"})"}, 502,
         "Google a refusé la demande (invalid_client) : vérifiez l'identifiant client"},
        {"gdrive", "cid", "sec", "POST", {200, R"({"user_code":"X"})"}, 502,
         "Google a refusé la demande () : vérifiez l'identifiant client"},
        {"gdrive", "cid", "sec", "POST", {200, R"({"device_code":"D","interval":3,"verification_url":"u1"})"}, 200,
         "3 u1"},
        {"gdrive", "cid", "sec", "POST", {200, R"({"device_code":"D","verification_uri":"u2"})"}, 200, "5 u2"},
        {"gdrive", "cid", "sec", "POST", {200, R"({"device_code":"D","interval":2.9,"verification_url":"u"})"},
         200, "5 u"},
        {"gdrive", "cid", "sec", "POST", {200, R"({"device_code":"D","interval":7.8,"verification_url":"u"})"},
         200, "7 u"},
        {"gdrive", "cid", "sec", "POST",
         {200, R"({"device_code":"D","interval":1e300,"expires_in":-1e300,"verification_url":"u"})"}, 200,
         "1000000000 u"},  // absurd numbers are bounded, never overflow the clock
    };
    for (const auto& c : cases) {
        GFix f;
        {
            platform::Lock l(f.m.mu);
            f.m.cfg.Cloud.Type = c.type;
            f.m.cfg.Cloud.ClientID = c.clientId;
            f.m.cfg.Cloud.ClientSecret = c.secret;
        }
        {
            std::lock_guard<fake::Google> l(f.g);
            f.g.deviceCode = c.google;
        }
        auto w = f.call("gdrive/start", f.t0, c.method);
        EXPECT_EQ(w.status, c.status) << c.message;
        auto v = parseBody(w);
        if (c.status == 200) {
            std::string got = std::to_string(int(num(v, {"gdrive", "interval"}))) + " " + str(v, {"gdrive", "url"});
            EXPECT_EQ(got, c.message);
        } else {
            EXPECT_EQ(str(v, {"error"}), c.message);
            // An absent "ok" is read as true, so a reply that leaves it out fails the check
            // instead of passing as false.
            EXPECT_EQ(v.get("ok") ? v.get("ok")->asBool() : true, false);
            platform::Lock l(f.m.mu);
            // A refused start leaves no flow behind that a poll could take up.
            EXPECT_EQ(cloud::targetOf(f.m).gd.state, "");
        }
        // A wrong method or missing settings must be noticed before Google is contacted.
        if (c.status == 405 || c.status == 400) {
            EXPECT_TRUE(f.g.server().requests().empty());
        }
    }
    GFix f;
    setenv("OV_GOOGLE_OAUTH", ("http://127.0.0.1:" + std::to_string(ovtest::freePort())).c_str(), 1);
    auto w = f.call("gdrive/start", f.t0);
    EXPECT_EQ(w.status, 502);
    EXPECT_EQ(str(parseBody(w), {"error"}).rfind("connexion impossible (", 0), 0u);
    EXPECT_EQ(f.call("gdrive/other", f.t0).status, 404);
}

TEST(GoogleFlow, Disconnect) {
    {
        GFix f(true);
        {
            // Fills the fields that a disconnection has to empty; without values in them the
            // checks below would prove nothing.
            platform::Lock l(f.m.mu);
            f.m.cfg.Cloud.FolderID = "F1";
            f.m.cfg.Cloud.Email = "a@b.c";
            cloud::targetOf(f.m).gd.state = "ok";
            cloud::targetOf(f.m).gd.access = "AT";
        }
        EXPECT_EQ(f.call("gdrive/disconnect", f.t0, "GET").status, 405);
        // The refused GET must not have changed anything.
        EXPECT_EQ(f.cloud().Refresh, "RT-stored");
        auto w = f.call("gdrive/disconnect", f.t0);
        EXPECT_EQ(w.status, 200);
        EXPECT_TRUE(parseBody(w).get("ok")->asBool());
        auto rv = f.g.server().requestsTo("/oauth/revoke");
        ASSERT_EQ(rv.size(), 1u);
        // Google is sent the refresh token to revoke, not the access token also held at that
        // moment.
        EXPECT_EQ(fake::formValue(rv[0].body, "token"), "RT-stored");
        backup::cloudCfg c = f.cloud();
        // The joined text is empty only if each of the three is.
        EXPECT_EQ(c.Refresh + c.FolderID + c.Email, "");
        EXPECT_EQ(c.ClientID, "cid-123.apps") << "the OAuth client stays";
        {
            platform::Lock l(f.m.mu);
            EXPECT_EQ(cloud::targetOf(f.m).gd.state + cloud::targetOf(f.m).gd.access, "");
        }
        std::string file = f.mg.cfgFile();
        EXPECT_EQ(file.find("refreshEnc"), std::string::npos) << file;
        EXPECT_EQ(file.find("\"folderId\""), std::string::npos);
    }
    GFix f;  // not connected: nothing goes to Google
    auto w = f.call("gdrive/disconnect", f.t0);
    EXPECT_EQ(w.status, 200);
    // Without a stored token there is nothing to revoke, and the reply is still a success.
    EXPECT_TRUE(f.g.server().requests().empty());
}

TEST(GoogleToken, CachedUntilAMinuteBeforeExpiry) {
    GFix f(true);
    // Set before the first request, because the token's end is reckoned from the time at which it
    // was obtained.
    f.clock.at(f.t0);
    auto a = cloud::gdToken(f.m);
    ASSERT_EQ(a.err, "");
    // The double numbers its tokens, so AT-1 or AT-2 tells which refresh a token came from.
    EXPECT_EQ(a.token, "AT-1");
    auto calls = f.tokenCalls("refresh_token");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(fake::formValue(calls[0].body, "refresh_token"), "RT-stored");
    EXPECT_EQ(fake::formValue(calls[0].body, "client_id"), "cid-123.apps");
    EXPECT_EQ(fake::formValue(calls[0].body, "client_secret"), "csecret-xyz");
    // The two times surround the renewal: a token good for 3600 s and renewed 60 s early still
    // serves at 3539 s and is replaced at 3540 s.
    f.clock.at(f.t0 + seconds(3539));
    EXPECT_EQ(cloud::gdToken(f.m).token, "AT-1");
    EXPECT_EQ(f.tokenCalls("refresh_token").size(), 1u);
    f.clock.at(f.t0 + seconds(3540));
    EXPECT_EQ(cloud::gdToken(f.m).token, "AT-2");
    EXPECT_EQ(f.tokenCalls("refresh_token").size(), 2u);
}

TEST(GoogleToken, Refusals) {
    struct Case {
        fake::Resp answer;
        std::string err;
        // Set for invalid_grant alone, where the stored refresh token is of no more use. The other
        // refusals keep the token and the folder, so a later attempt can work without connecting
        // again.
        bool dropsConnection;
    } cases[] = {
        {{400, R"({"error":"invalid_grant"})"},
         "l'autorisation Google a expiré ou a été retirée : reconnectez Google Drive", true},
        {{401, R"({"error":"invalid_client"})"}, "Google a refusé le renouvellement (invalid_client)", false},
        {{200, R"({"expires_in":3600})"}, "Google a refusé le renouvellement ()", false},
        {{503, "indisponible"}, "Google a refusé le renouvellement ()", false},
    };
    for (const auto& c : cases) {
        GFix f(true);
        {
            platform::Lock l(f.m.mu);
            f.m.cfg.Cloud.FolderID = "F1";
            cloud::targetOf(f.m).gd.state = "ok";
            // Puts the sealed token into the file first; otherwise not finding it afterwards would
            // say nothing about the refusal.
            f.m.saveCfgLocked();
        }
        {
            std::lock_guard<fake::Google> l(f.g);
            f.g.refreshes = {c.answer};
        }
        f.mg.add("OV_a.ovb", "x");
        // The message reaches the user through the upload that needed the token.
        EXPECT_EQ(cloud::uploadOne(f.m, f.mg.backups, "OV_a.ovb", f.cloud()), c.err);
        backup::cloudCfg cc = f.cloud();
        EXPECT_EQ(cc.Refresh.empty(), c.dropsConnection) << c.err;
        EXPECT_EQ(cc.FolderID.empty(), c.dropsConnection);
        EXPECT_EQ(f.mg.cfgFile().find("refreshEnc") == std::string::npos, c.dropsConnection);
        // Taken after the last f.cloud(), which locks the same mutex. It is released before f is
        // destroyed, so the wait for uploads there does not run under it.
        platform::Lock l(f.m.mu);
        EXPECT_EQ(cloud::targetOf(f.m).gd.state, "ok") << "the flow state is left as it was";
    }
    GFix f;  // never connected
    f.mg.add("OV_a.ovb", "x");
    EXPECT_EQ(cloud::uploadOne(f.m, f.mg.backups, "OV_a.ovb", f.cloud()),
              "Google Drive n'est pas connecté : cliquez sur « Connecter à Google »");
    // The missing refresh token is noticed locally, before a request is made.
    EXPECT_TRUE(f.g.server().requests().empty());
}

// The multipart body as Drive expects it, for a boundary.
std::string multipart(const std::string& b, const std::string& meta, const std::string& data) {
    // The JSON is followed by a newline that belongs to its part, then by the CRLF that opens the
    // delimiter. The file's data gets no such extra newline, since one more byte would alter the
    // backup.
    return "--" + b + "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n" + meta + "\n\r\n--" + b +
           "\r\nContent-Type: application/octet-stream\r\n\r\n" + data + "\r\n--" + b + "--\r\n";
}

TEST(GoogleUpload, FirstUploadSearchesCreatesAndUploads) {
    GFix f(true);
    // More than the 65536 bytes the fake server reads at a time, so the body has to be put
    // together from several reads.
    const std::string data = ct::binary(70000, 5);
    f.mg.add("OV_auto_2025-03-14_18-30-05.ovb", data);
    f.mg.add("OV_auto_2025-03-15_18-30-05.ovb", "second");
    cloud::uploadPending(f.m);
    EXPECT_EQ(f.mg.lastErr(), "");

    auto all = f.g.server().requests();
    std::vector<std::string> seq;
    // Method and path together give the order of the calls, which is checked as a whole: a
    // repeated search or refresh for the second file would show as an extra entry.
    for (auto& q : all) seq.push_back(q.method + " " + q.path);
    std::vector<std::string> want = {"POST /oauth/token", "GET /api/drive/v3/files", "POST /api/drive/v3/files",
                                     "POST /up/drive/v3/files", "POST /up/drive/v3/files"};
    EXPECT_EQ(seq, want) << "one refresh, one search, one creation, then one request per file";

    const auto& search = all[1];
    EXPECT_EQ(search.header("authorization"), "Bearer AT-1");
    EXPECT_EQ(search.query.rfind("fields=files(id)&q=", 0), 0u) << search.query;
    // 19 is the length of "fields=files(id)&q=". Decoded, the rest asks for a folder with the name
    // "Orvane - sauvegardes" that is not in the bin; spaces travel as +.
    EXPECT_EQ(search.query.substr(19),
              "name%3D%27Orvane+-+sauvegardes%27+and+mimeType%3D%27application%2Fvnd.google-apps.folder%27+and+"
              "trashed%3Dfalse");
    const auto& create = all[2];
    EXPECT_EQ(create.query, "fields=id");
    EXPECT_EQ(create.header("content-type"), "application/json");
    // Compared as text, so the order of the keys counts as well.
    EXPECT_EQ(create.body, R"({"mimeType":"application/vnd.google-apps.folder","name":"Orvane - sauvegardes"})");

    const auto& up = all[3];
    EXPECT_EQ(up.query, "uploadType=multipart&fields=id");
    std::smatch mm;
    std::string ctype = up.header("content-type");
    // The boundary changes with each upload, so it is taken from the header and used to rebuild
    // the body expected.
    ASSERT_TRUE(std::regex_match(ctype, mm, std::regex("multipart/related; boundary=([0-9a-f]{60})"))) << ctype;
    std::string boundary = mm[1];
    // The parent is the id that the creation request returned, so this also shows that the new
    // folder is the one used.
    EXPECT_EQ(up.body, multipart(boundary, R"({"name":"OV_auto_2025-03-14_18-30-05.ovb","parents":["F-new"]})", data));
    EXPECT_EQ(up.header("content-length"), std::to_string(up.body.size()));
    EXPECT_NE(all[4].header("content-type"), ctype) << "a fresh boundary per upload";

    EXPECT_EQ(f.cloud().FolderID, "F-new");
    // Saved to the file too, so the folder is still known after a restart.
    EXPECT_NE(f.mg.cfgFile().find("\"folderId\": \"F-new\""), std::string::npos) << f.mg.cfgFile();
}

TEST(GoogleUpload, FolderLookup) {
    // An id counts only with a good status: the search answered 500 carries a usable id that must
    // be ignored, and so does the creation answered 500. A search that fails or cannot be read
    // leads to a creation, and of two folders found the first is taken.
    struct Case {
        fake::Resp search;
        fake::Resp create;
        std::string wantId;
        std::string err;
        size_t creates;
    } cases[] = {
        {{200, R"({"files":[{"id":"A"},{"id":"B"}]})"}, {}, "A", "", 0},
        {{500, R"({"files":[{"id":"A"}]})"}, {200, R"({"id":"C"})"}, "C", "", 1},
        {{200, "pas du json"}, {200, R"({"id":"C"})"}, "C", "", 1},
        {{200, R"({"files":[]})"}, {500, R"({"id":"C"})"}, "", "création du dossier Google Drive impossible (500)", 1},
        {{200, R"({"files":[]})"}, {200, R"({})"}, "", "création du dossier Google Drive impossible (200)", 1},
    };
    for (const auto& c : cases) {
        GFix f(true);
        {
            std::lock_guard<fake::Google> l(f.g);
            f.g.searches = {c.search};
            f.g.creates = {c.create};
        }
        auto r = cloud::gdFolder(f.m);
        EXPECT_EQ(r.id, c.wantId) << c.search.body;
        EXPECT_EQ(r.err, c.err);
        // Search and creation share one path and differ by method, hence one request plus the
        // creations expected.
        EXPECT_EQ(f.g.server().requestsTo("/api/drive/v3/files").size(), 1 + c.creates);
        // After a failed creation the id stays empty, so the next attempt begins with a search
        // again.
        EXPECT_EQ(f.cloud().FolderID, c.wantId);
    }
}

TEST(GoogleUpload, Statuses) {
    // The number of entries is also the number of uploads expected. A 401 alone leads to a second
    // try, and to no third: {401, 401} stops after two requests and reports the status.
    struct Case {
        std::vector<int> statuses;  // successive answers to the upload
        std::string err;
        // One refresh gets the first token; the second comes from the 401, which makes the cached
        // token unusable before its time.
        size_t refreshes;
        bool keepsFolder;
    } cases[] = {
        {{200}, "", 1, true},
        {{201}, "", 1, true},
        {{401, 200}, "", 2, true},  // refreshed, sent again
        {{401, 401}, "Google Drive a répondu 401", 2, true},
        {{404}, "dossier Google Drive introuvable : il sera recréé au prochain essai", 1, false},
        {{403}, "Google Drive a refusé l'envoi (espace plein ou droit insuffisant)", 1, true},
        {{500}, "Google Drive a répondu 500", 1, true},
        {{302}, "Google Drive a répondu 302", 1, true},
    };
    for (const auto& c : cases) {
        GFix f(true);
        {
            platform::Lock l(f.m.mu);
            f.m.cfg.Cloud.FolderID = "F1";
            // Written to the file first, so the last check of the loop can see whether the id was
            // removed from it.
            f.m.saveCfgLocked();
        }
        {
            std::lock_guard<fake::Google> l(f.g);
            for (int s : c.statuses) f.g.uploads.push_back({s, "{}"});
        }
        const std::string data = ct::binary(3000, 11);
        f.mg.add("OV_a.ovb", data);
        std::string err = cloud::uploadOne(f.m, f.mg.backups, "OV_a.ovb", f.cloud());
        EXPECT_EQ(err, c.err) << c.statuses[0];
        auto ups = f.g.server().requestsTo("/up/drive/v3/files");
        ASSERT_EQ(ups.size(), c.statuses.size());
        for (auto& q : ups) {
            EXPECT_EQ(q.body, ups[0].body) << "the same bytes on the second attempt";
            EXPECT_EQ(q.header("content-type"), ups[0].header("content-type"));
        }
        if (ups.size() == 2) {
            // Sending the refused token again would fail the same way, so the second attempt must
            // carry the new one.
            EXPECT_EQ(ups[1].header("authorization"), "Bearer AT-2");
        }
        EXPECT_EQ(f.tokenCalls("refresh_token").size(), c.refreshes);
        EXPECT_TRUE(f.g.server().requestsTo("/api/drive/v3/files").empty()) << "the folder is remembered";
        // Only the 404 forgets the folder. A refusal for lack of space or a server error says
        // nothing about whether it still exists.
        EXPECT_EQ(f.cloud().FolderID.empty(), !c.keepsFolder);
        EXPECT_EQ(f.mg.cfgFile().find("\"folderId\": \"F1\"") == std::string::npos, !c.keepsFolder);
    }
}

TEST(GoogleUpload, FolderGoneIsFoundAgainNextPass) {
    GFix f(true);
    {
        platform::Lock l(f.m.mu);
        f.m.cfg.Cloud.FolderID = "F-old";
    }
    {
        std::lock_guard<fake::Google> l(f.g);
        // The first pass goes straight to the upload, since F-old is known, and gets the 404. The
        // search answer stays queued for the second pass, which starts without an id.
        f.g.uploads = {{404, "{}"}};
        f.g.searches = {{200, R"({"files":[{"id":"F-found"}]})"}};
    }
    f.mg.add("OV_a.ovb", "a");
    cloud::uploadPending(f.m);
    EXPECT_EQ(f.mg.lastErr(), "dossier Google Drive introuvable : il sera recréé au prochain essai");
    // The file must not count as sent, or the second pass would skip it.
    EXPECT_EQ(f.mg.sentOf("OV_a.ovb"), "");
    cloud::uploadPending(f.m);
    EXPECT_EQ(f.mg.lastErr(), "");
    EXPECT_NE(f.mg.sentOf("OV_a.ovb"), "");
    auto ups = f.g.server().requestsTo("/up/drive/v3/files");
    ASSERT_EQ(ups.size(), 2u);
    // The second upload names the folder just found, which shows that the old id was really
    // dropped.
    EXPECT_NE(ups[1].body.find(R"("parents":["F-found"])"), std::string::npos);
    EXPECT_EQ(f.cloud().FolderID, "F-found");
}

TEST(GoogleUpload, UnreachableGoogle) {
    GFix f(true);
    f.mg.add("OV_a.ovb", "a");
    // A port that was free a moment ago, so connecting to it is refused.
    std::string dead = "http://127.0.0.1:" + std::to_string(ovtest::freePort());
    setenv("OV_GOOGLE_OAUTH", dead.c_str(), 1);
    std::string err = cloud::uploadOne(f.m, f.mg.backups, "OV_a.ovb", f.cloud());
    EXPECT_EQ(err.rfind("connexion impossible (", 0), 0u) << err;
    // Restores the working addresses before the upload one is broken, so this time the token is
    // obtained and the failure comes from the upload itself.
    f.g.install();
    setenv("OV_GOOGLE_UPLOAD", dead.c_str(), 1);
    {
        platform::Lock l(f.m.mu);
        // With a folder already known there is no search or creation before the upload.
        f.m.cfg.Cloud.FolderID = "F1";
    }
    err = cloud::uploadOne(f.m, f.mg.backups, "OV_a.ovb", f.cloud());
    EXPECT_EQ(err.rfind("connexion impossible (", 0), 0u) << err;
    // Unlike a 404, a failed connection does not mean the folder is gone, so its id is kept.
    EXPECT_EQ(f.cloud().FolderID, "F1");
}

}  // namespace
