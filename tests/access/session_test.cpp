/*
 * Checks how the network key is stored, how it is exchanged for a session, and when that session
 * stops being accepted. A local post that sends the right key gets a random token in a cookie,
 * while the server keeps only the token's hash, in auth::sessions and in sessions.json. That file
 * also carries the fingerprint of the network key, which ties its sessions to that key. The tests
 * set the wall clock for expiry and idle times and the monotonic clock for the per-address limits,
 * so exact limits are reached without waiting.
 */
#include <gtest/gtest.h>

#include <regex>
#include <sys/stat.h>
#include <unistd.h>

#include "access/seal.h"
#include "json/writer.h"
#include "platform/crypto.h"
#include "platform/log.h"
#include "tests/access/fixture.h"

using namespace acctest;

namespace {

// Two groups of five from 31 characters: the letters without I, L and O, and the digits without 0
// and 1.
const std::regex keyForm("^[ABCDEFGHJKMNPQRSTUVWXYZ2-9]{5}-[ABCDEFGHJKMNPQRSTUVWXYZ2-9]{5}$");

TEST(NetKey, NewKeyForm) {
    // Keys are random, so a single one could miss a forbidden character by luck; 200 keys give
    // 2000 characters to check.
    for (int i = 0; i < 200; i++) {
        std::string k = auth::newKey();
        EXPECT_TRUE(std::regex_match(k, keyForm)) << k;
    }
    EXPECT_NE(auth::newKey(), auth::newKey());
}

TEST(NetKey, FingerprintAndTokenHash) {
    std::string a = auth::keyFP("ABCDE-FGHJK"), b = auth::keyFP("ABCDE-FGHJM");
    EXPECT_TRUE(std::regex_match(a, std::regex("^[0-9a-f]{16}$"))) << a;
    EXPECT_NE(a, b);
    EXPECT_EQ(a, auth::keyFP("ABCDE-FGHJK"));
    // This is the well-known SHA-256 test value for "abc", in lower-case hex and without salt. Any
    // change of form would leave the sessions already on disk unreachable, as they are looked up
    // by this hash.
    EXPECT_EQ(auth::tokHash("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// The master key lives in conf and the key files in data, so a test can change account while the
// key files stay in place.
class NetKeyFiles : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("XDG_CONFIG_HOME", conf.path().c_str(), 1); }
    void TearDown() override { ::unsetenv("XDG_CONFIG_HOME"); }
    std::string f(const char* n) { return platform::joinPath(data.path(), n); }
    ovtest::TempDir conf, data;
};

TEST_F(NetKeyFiles, MigrationOfThePlainFile) {
    // A null want means the text is not taken over and a newly drawn key is expected instead.
    struct Case { const char* txt; const char* want; } cases[] = {
        {"abcdef\n", nullptr},          // 6 characters: ignored, new key
        {"  abcdefgh \n", "ABCDEFGH"},  // 8 letters: taken, upper-cased
        {"ancienne-cle-2019\n", "ANCIENNE-CLE-2019"},
        {"", nullptr},
    };
    for (auto& c : cases) {
        ::unlink(f("cle_reseau.scellee").c_str());
        // The sealed file of the previous case has just been removed, so each round begins with
        // the plain file alone.
        ASSERT_TRUE(platform::writeDurable(f("cle_reseau.txt"), c.txt).ok());
        std::string k = auth::loadNetKey(data.path());
        if (c.want)
            EXPECT_EQ(k, c.want);
        else
            EXPECT_TRUE(std::regex_match(k, keyForm)) << k;
        EXPECT_EQ(auth::netKey(), k);
        // The plain file goes even when its text was too short to be used.
        EXPECT_FALSE(exists(f("cle_reseau.txt"))) << c.txt;
        auto raw = platform::readFile(f("cle_reseau.scellee"));
        ASSERT_TRUE(raw);
        EXPECT_EQ(raw->find(k), std::string::npos) << "key in the clear";
        // The file holds the protected bytes themselves, without the "ov1:" text form, so it is
        // read back with dpapiUnprotect.
        EXPECT_EQ(auth::dpapiUnprotect(*raw), k);
        struct stat st {};
        ASSERT_EQ(::stat(f("cle_reseau.scellee").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        // The next start reads the sealed file and keeps the key.
        EXPECT_EQ(auth::loadNetKey(data.path()), k);
    }
}

TEST_F(NetKeyFiles, UnreadableSealedFileGivesANewKeyAndALogLine) {
    ASSERT_TRUE(platform::openLog(f("serveur.log")));
    ASSERT_TRUE(platform::writeDurable(f("cle_reseau.scellee"), "pas un blob protégé").ok());
    std::string k = auth::loadNetKey(data.path());
    EXPECT_TRUE(std::regex_match(k, keyForm)) << k;
    EXPECT_NE(fileText(f("serveur.log")).find("clé scellée illisible (autre compte Windows ?) : nouvelle clé générée"),
              std::string::npos);
    // The new key has replaced the unreadable blob, otherwise each start would draw yet another
    // key.
    EXPECT_EQ(auth::dpapiUnprotect(fileText(f("cle_reseau.scellee"))), k);

    // Sealed under another account: same treatment, and the plain file is used when present.
    ovtest::TempDir other;
    ::setenv("XDG_CONFIG_HOME", other.path().c_str(), 1);
    // The sealed file written just above belongs to the first folder and cannot be opened from
    // this one, so the loader turns to the plain file.
    ASSERT_TRUE(platform::writeDurable(f("cle_reseau.txt"), "ecole-principale\n").ok());
    EXPECT_EQ(auth::loadNetKey(data.path()), "ECOLE-PRINCIPALE");
}

TEST_F(NetKeyFiles, SealingFailureKeepsTheKeyInThePlainFile) {
    // With a file in place of the configuration folder no master key can be made, so sealing fails
    // while the data folder stays writable.
    std::string file = f("pas-un-dossier");
    ASSERT_TRUE(platform::writeDurable(file, "x").ok());
    ::setenv("XDG_CONFIG_HOME", file.c_str(), 1);
    std::string k = auth::loadNetKey(data.path());
    // Keeping the key in the clear is the fallback: if it were dropped here, the next start would
    // draw another key and the posts' key would stop working.
    EXPECT_EQ(fileText(f("cle_reseau.txt")), k + "\n");
    EXPECT_FALSE(exists(f("cle_reseau.scellee")));
    EXPECT_EQ(auth::loadNetKey(data.path()), k) << "the key survives a restart";
}

class Sessions : public AccessTest {};

// Fills in the two fields a post's session has in the file; account, remote mark and last use
// belong to remote sessions.
auth::sessRec postRec(int64_t exp, int64_t created) {
    auth::sessRec r;
    r.Exp = exp;
    r.Created = created;
    return r;
}

// Writes a record the way sessions.json is expected to hold it, leaving out remote, acc and last
// when they are false, empty or zero. The exact comparisons need the names in sorted order: exp is
// set first here, yet the file has created before exp.
std::string recordText(const auth::sessRec& r) {
    json::Value o = json::Value::object();
    o.set("exp", json::Value(static_cast<long long>(r.Exp)));
    o.set("created", json::Value(static_cast<long long>(r.Created)));
    if (r.Remote) o.set("remote", json::Value(true));
    if (!r.Acc.empty()) o.set("acc", json::Value(r.Acc));
    if (r.Last) o.set("last", json::Value(static_cast<long long>(r.Last)));
    return json::toJson(o);
}

TEST_F(Sessions, FileFormat) {
    const int64_t now = auth::unixNow();
    // Holding the clock at one second lets the expected text contain exact times.
    platform::clock::setUnix(now);
    EXPECT_EQ(fileText(dataFile("sessions.json")), R"({"fp":")" + auth::keyFP(auth::netKey()) + R"(","s":{}})");
    std::string tok = auth::newSession().value();
    // 43 characters from this alphabet is what 32 bytes take in URL-safe Base64 without padding:
    // 256 bits at 6 per character, rounded up.
    EXPECT_EQ(tok.size(), 43u);
    EXPECT_EQ(tok.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
    // 7776000 seconds is 90 days, the life of a post's session.
    std::string post = R"({"created":)" + std::to_string(now) + R"(,"exp":)" + std::to_string(now + 7776000) + "}";
    EXPECT_EQ(fileText(dataFile("sessions.json")),
              R"({"fp":")" + auth::keyFP(auth::netKey()) + R"(","s":{")" + auth::tokHash(tok) + R"(":)" + post + "}}");
    EXPECT_EQ(fileText(dataFile("sessions.json")).find(tok), std::string::npos) << "token stored in the clear";

    std::string rt = auth::newRemoteSession("prof.maths").value();
    std::string text = fileText(dataFile("sessions.json"));
    // 43200 seconds is 12 hours, the life of a remote session; last starts equal to created.
    std::string remote = R"({"acc":"prof.maths","created":)" + std::to_string(now) + R"(,"exp":)" +
                         std::to_string(now + 43200) + R"(,"last":)" + std::to_string(now) + R"(,"remote":true})";
    // Searched for instead of compared whole, because the order of the two records depends on
    // their random hashes.
    EXPECT_NE(text.find("\"" + auth::tokHash(rt) + "\":" + remote), std::string::npos) << text;
}

TEST_F(Sessions, LoadKeepsOnlyValidRecordsOfTheSameKey) {
    const int64_t now = auth::unixNow();
    platform::clock::setUnix(now);
    // A record name is a token hash of 64 characters, so the one of 63 must be dropped although
    // its record is valid.
    std::string good(64, 'a'), expired(64, 'b'), shortKey(63, 'c'), nul(64, 'd'), remote(64, 'e');
    auth::sessRec ok = postRec(now + 100, now - 5), old = postRec(now - 1, now - 100),
                  rem{now + 50, now - 10, true, "x", now - 10};
    auto fileWith = [&](const std::string& fp) {
        // Of these five entries only good and remote may survive: the others are expired, misnamed
        // or null. The names go up from a to e, so the order of the rewritten file is known.
        return R"({"fp":")" + fp + R"(","s":{")" + good + "\":" + recordText(ok) + ",\"" + expired + "\":" +
               recordText(old) + ",\"" + shortKey + "\":" + recordText(ok) + ",\"" + nul + "\":null,\"" + remote +
               "\":" + recordText(rem) + "}}";
    };
    ASSERT_TRUE(platform::writeDurable(dataFile("sessions.json"), fileWith(auth::keyFP(auth::netKey()))).ok());
    auth::loadSessions(data->path());
    // Loading also writes the file back, so the dropped entries leave the disk and not just the
    // memory.
    EXPECT_EQ(fileText(dataFile("sessions.json")),
              R"({"fp":")" + auth::keyFP(auth::netKey()) + R"(","s":{")" + good + "\":" + recordText(ok) + ",\"" + remote +
                  "\":" + recordText(rem) + "}}");

    // Another key's file: every session dropped, post and remote alike.
    ASSERT_TRUE(platform::writeDurable(dataFile("sessions.json"), fileWith("0123456789abcdef")).ok());
    auth::loadSessions(data->path());
    EXPECT_TRUE(auth::sessions.empty());
    // The emptied file carries the current key's fingerprint, so sessions opened from now on
    // survive the next load.
    EXPECT_EQ(fileText(dataFile("sessions.json")), R"({"fp":")" + auth::keyFP(auth::netKey()) + R"(","s":{}})");

    // Broken JSON, a wrong top-level type or a fingerprint that is not a text all count as having
    // no sessions; none of them stops the start.
    for (const char* bad : {"", "{", "null", R"({"fp":1,"s":{}})", "[]"}) {
        ASSERT_TRUE(platform::writeDurable(dataFile("sessions.json"), bad).ok());
        auth::loadSessions(data->path());
        EXPECT_EQ(fileText(dataFile("sessions.json")), R"({"fp":")" + auth::keyFP(auth::netKey()) + R"(","s":{}})") << bad;
    }
}

TEST_F(Sessions, EvictsTheOldestAt500) {
    const int64_t now = auth::unixNow();
    platform::clock::setUnix(now);
    std::string s = R"({"fp":")" + auth::keyFP(auth::netKey()) + R"(","s":{)";
    // Token i was created at now - i, so a higher number is older, except token 250, which is the
    // oldest of all at now - 1000. The expected evictions are therefore 250 and then 499.
    for (int i = 0; i < 500; i++) {
        if (i) s += ",";
        // The oldest (created now-1000) sits in the middle of the key order.
        auth::sessRec r = postRec(now + 1000, now - (i == 250 ? 1000 : i));
        s += "\"" + auth::tokHash("token-" + std::to_string(i)) + "\":" + recordText(r);
    }
    s += "}}";
    ASSERT_TRUE(platform::writeDurable(dataFile("sessions.json"), s).ok());
    auth::loadSessions(data->path());
    ASSERT_EQ(auth::sessions.size(), 500u);
    std::string tok = auth::newSession().value();
    // The count stays at 500 because the new session takes the place of the one evicted.
    EXPECT_EQ(auth::sessions.size(), 500u);
    EXPECT_EQ(auth::sessions.count(auth::tokHash("token-250")), 0u);
    EXPECT_EQ(auth::sessions.count(auth::tokHash("token-249")), 1u);
    EXPECT_EQ(auth::sessions.count(auth::tokHash(tok)), 1u);
    // Post and remote sessions share the one limit, so a remote one pushes out a post's session as
    // well.
    std::string tok2 = auth::newRemoteSession("a.b").value();
    EXPECT_EQ(auth::sessions.size(), 500u);
    EXPECT_EQ(auth::sessions.count(auth::tokHash("token-499")), 0u) << "the next oldest goes";
    EXPECT_EQ(auth::sessions.count(auth::tokHash("token-0")), 1u);
    EXPECT_EQ(auth::sessions.count(auth::tokHash(tok2)), 1u);
}

// A new session refused because sessions.json cannot be written takes no
// other post's place either.
TEST_F(Sessions, ARefusedNewSessionEvictsNobody) {
    const int64_t now = auth::unixNow();
    platform::clock::setUnix(now);
    std::string s = R"({"fp":")" + auth::keyFP(auth::netKey()) + R"(","s":{)";
    for (int i = 0; i < 500; i++) {
        if (i) s += ",";
        // Here created rises with i, so token 0 is the oldest and the first one an eviction would
        // take.
        s += "\"" + auth::tokHash("token-" + std::to_string(i)) + "\":" + recordText(postRec(now + 1000, now - 1000 + i));
    }
    s += "}}";
    ASSERT_TRUE(platform::writeDurable(dataFile("sessions.json"), s).ok());
    auth::loadSessions(data->path());
    ASSERT_EQ(auth::sessions.size(), 500u);
    // A folder sitting on the temporary name makes the write of sessions.json fail until it is
    // removed.
    ASSERT_TRUE(platform::makeDirs(dataFile("sessions.json.tmp"), 0700).ok());
    // Several refusals in a row, because an eviction made before the failed save would cost one
    // more session each time.
    for (int i = 0; i < 3; i++) {
        platform::Result<std::string> refused = auth::newSession();
        EXPECT_FALSE(refused);
        EXPECT_NE(refused.error().find("sessions.json"), std::string::npos) << refused.error();
    }
    EXPECT_FALSE(auth::newRemoteSession("a.b"));
    EXPECT_EQ(auth::sessions.size(), 500u);
    // The size alone would not show a session swapped for another, so each token is looked up.
    for (int i = 0; i < 500; i++) EXPECT_EQ(auth::sessions.count(auth::tokHash("token-" + std::to_string(i))), 1u) << i;
    ASSERT_EQ(::rmdir(dataFile("sessions.json.tmp").c_str()), 0);
    // The same call succeeds once the obstacle is gone, and only now does the oldest session have
    // to leave.
    std::string tok = auth::newSession().value();
    EXPECT_EQ(auth::sessions.count(auth::tokHash(tok)), 1u);
    EXPECT_EQ(auth::sessions.count(auth::tokHash("token-0")), 0u) << "the oldest goes once the new one is kept";
}

TEST_F(Sessions, EvictsTheLeastRecentlyUsedAt500) {
    const int64_t now = auth::unixNow();
    platform::clock::setUnix(now);
    // The long texts are needed because these tokens travel in cookies and sessionOK refuses those
    // under 20 characters; the shortest here has 26.
    auto tokenOf = [](int i) { return "jeton-de-test-" + std::to_string(i) + "-0123456789"; };
    std::string s = R"({"fp":")" + auth::keyFP(auth::netKey()) + R"(","s":{)";
    for (int i = 0; i < 500; i++) {
        if (i) s += ",";
        s += "\"" + auth::tokHash(tokenOf(i)) + "\":" + recordText(postRec(now + 1000, now - 1000 + i));
    }
    s += "}}";
    ASSERT_TRUE(platform::writeDurable(dataFile("sessions.json"), s).ok());
    auth::loadSessions(data->path());
    // The two oldest are in use; the third oldest was not used since the start.
    for (int i : {0, 1}) {
        http::Request r = withCookie(req("GET", postAddr), tokenOf(i));
        // This use moves tokens 0 and 1 behind the others although their creation times are the
        // oldest, which leaves token 2 as the next to go.
        ASSERT_TRUE(auth::sessionOK(r));
    }
    std::string a = auth::newSession().value();
    EXPECT_EQ(auth::sessions.count(auth::tokHash(tokenOf(2))), 0u) << "the least recently used goes";
    EXPECT_EQ(auth::sessions.count(auth::tokHash(tokenOf(0))), 1u);
    EXPECT_EQ(auth::sessions.count(auth::tokHash(tokenOf(1))), 1u);
    // Once every session loaded is gone, the order is that of the uses since the start.
    for (int i = 3; i < 500; i++) auth::sessions.erase(auth::tokHash(tokenOf(i)));
    while (auth::sessions.size() < 500) ASSERT_TRUE(auth::newSession());
    // The store now holds tokens 0 and 1, session a and 497 newer ones. The wall clock has not
    // moved, so their order cannot come from times in seconds. Using token 0 again puts it last
    // and leaves token 1 in front, followed by a.
    http::Request r0 = withCookie(req("GET", postAddr), tokenOf(0));
    ASSERT_TRUE(auth::sessionOK(r0));
    ASSERT_TRUE(auth::newSession());
    EXPECT_EQ(auth::sessions.count(auth::tokHash(tokenOf(1))), 0u) << "used before token 0 was used again";
    EXPECT_EQ(auth::sessions.count(auth::tokHash(tokenOf(0))), 1u);
    ASSERT_TRUE(auth::newSession());
    EXPECT_EQ(auth::sessions.count(auth::tokHash(a)), 0u) << "then the oldest creation since the start";
    EXPECT_EQ(auth::sessions.count(auth::tokHash(tokenOf(0))), 1u);
}

TEST_F(Sessions, TwentyNewSessionsAMinutePerAddress) {
    auto t0 = std::chrono::steady_clock::now();
    using std::chrono::seconds;
    // Sets the monotonic clock and then asks, as the limit is counted over the last 60 seconds of
    // that clock.
    auto allowedAt = [](const std::string& host, std::chrono::steady_clock::time_point t) {
        platform::clock::setSteady(t);
        return auth::newSessionAllowed(host);
    };
    // The 20 places are taken at seconds 0 to 19, so the first one comes free at second 60.
    for (int i = 0; i < 20; i++) EXPECT_TRUE(allowedAt("10.1.0.1", t0 + seconds(i)));
    EXPECT_FALSE(allowedAt("10.1.0.1", t0 + seconds(30)));
    EXPECT_TRUE(allowedAt("10.1.0.2", t0 + seconds(30))) << "other addresses unaffected";
    EXPECT_FALSE(allowedAt("10.1.0.1", t0 + seconds(59)));
    // Only the place of second 0 is free again, and this call takes it, so the next one in the
    // same second is refused. The refusals at seconds 30 and 59 were not counted: with them the
    // window would still be full.
    EXPECT_TRUE(allowedAt("10.1.0.1", t0 + seconds(60))) << "the first is a minute old";
    EXPECT_FALSE(allowedAt("10.1.0.1", t0 + seconds(60)));
    // Through api/session: the 21st right key from one post answers 429.
    for (int i = 0; i < 20; i++)
        ASSERT_EQ(call(req("POST", "192.168.9.1:1", R"({"cle":")" + auth::netKey() + "\"}"), "api/session").status, 200);
    // The key is right and no wrong one came before, so the refusal comes from the session limit
    // and not from the lockout. It has its own status, 429 instead of 401.
    http::Reply w = call(req("POST", "192.168.9.1:1", R"({"cle":")" + auth::netKey() + "\"}"), "api/session");
    EXPECT_EQ(w.status, 429);
    EXPECT_EQ(w.body, "{\"error\":\"TROP_D_ESSAIS\"}\n");
    EXPECT_TRUE(w.header("Set-Cookie").empty());
}

TEST_F(Sessions, PostSessionRulesByTime) {
    const int64_t now = 1'900'000'000;
    platform::clock::setUnix(now);
    std::string tok = auth::newSession().value();
    // The shared record is held here so that changes to its expiry can be read directly.
    auto rec = auth::sessions.at(auth::tokHash(tok));
    auto fromPost = [&] { return withCookie(req("POST", postAddr), tok); };

    // 85 days left: accepted, not rewritten.
    ::unlink(dataFile("sessions.json").c_str());
    http::Request r1 = fromPost();
    // The file was deleted just before, so its absence after the check proves that nothing was
    // saved.
    platform::clock::setUnix(now + 5 * 86400);
    EXPECT_TRUE(auth::sessionOK(r1));
    EXPECT_FALSE(exists(dataFile("sessions.json")));
    EXPECT_EQ(rec->Exp, now + 7776000);
    // 79 days left: extended to now + 90 days and saved.
    const int64_t later = now + 11 * 86400;
    http::Request r2 = fromPost();
    // 90 days less 11 leaves 79. Together with the 85 days above, this puts the renewal threshold
    // somewhere between the two, so not every request writes the file.
    platform::clock::setUnix(later);
    EXPECT_TRUE(auth::sessionOK(r2));
    EXPECT_EQ(rec->Exp, later + 7776000);
    EXPECT_NE(fileText(dataFile("sessions.json")).find("\"exp\":" + std::to_string(later + 7776000)), std::string::npos);

    // From the VPN: refused, and the record stays for the school network.
    http::Request r3 = withCookie(req("POST", vpnAddr), tok);
    EXPECT_FALSE(auth::sessionOK(r3));
    http::Request r4 = fromPost();
    // Accepting the same token from the post again shows that the refusal from the VPN deleted
    // nothing.
    EXPECT_TRUE(auth::sessionOK(r4));
    // From anywhere else: refused.
    http::Request r5 = withCookie(req("POST", outsideAddr), tok);
    EXPECT_FALSE(auth::sessionOK(r5));
    // Expired: refused and deleted.
    http::Request r6 = fromPost();
    // This is exactly the expiry second: a session is already over when the clock equals Exp.
    platform::clock::setUnix(later + 7776000);
    EXPECT_FALSE(auth::sessionOK(r6));
    EXPECT_EQ(auth::sessions.count(auth::tokHash(tok)), 0u);
    EXPECT_EQ(fileText(dataFile("sessions.json")).find(auth::tokHash(tok)), std::string::npos);
}

TEST_F(Sessions, CookieLengthBounds) {
    const int64_t now = auth::unixNow();
    platform::clock::setUnix(now);
    // One length on each side of both limits: 19 and 101 are refused, 20 and 100 accepted.
    for (size_t len : {19u, 20u, 100u, 101u}) {
        std::string tok(len, 'k');
        {
            platform::Lock lk(auth::sessMu);
            // The record is put in directly under the lock, so it exists and is valid for each
            // length; a refusal can then only come from the length of the cookie.
            auth::sessions[auth::tokHash(tok)] = std::make_shared<auth::sessRec>(postRec(now + 1000, now));
        }
        http::Request r = withCookie(req("GET", postAddr), tok);
        EXPECT_EQ(auth::sessionOK(r), len >= 20 && len <= 100) << len;
    }
    http::Request none = req("GET", postAddr);
    EXPECT_FALSE(auth::sessionOK(none));
}

TEST_F(Sessions, RemoteSessionRules) {
    // The account has to exist, since a remote session is checked against it at each use; the
    // unknown account further down shows the refusal.
    json::Value made = createAccount("prof.maths");
    const int64_t now = auth::unixNow();
    platform::clock::setUnix(now);
    std::string tok = auth::newRemoteSession("prof.maths").value();
    auto rec = auth::sessions.at(auth::tokHash(tok));
    auto at = [&](const char* addr, int64_t t) {
        http::Request r = withCookie(req("GET", addr), tok);
        platform::clock::setUnix(t);
        return auth::sessionOK(r);
    };
    // Last is only written again once a minute has passed: 30 seconds leaves it alone and 61 moves
    // it.
    EXPECT_TRUE(at(vpnAddr, now + 30));
    EXPECT_EQ(rec->Last, now) << "refreshed at most once a minute";
    EXPECT_TRUE(at(postAddr, now + 61)) << "remote sessions also work from the school";
    EXPECT_EQ(rec->Last, now + 61);
    // An idle time of exactly 7200 seconds is still accepted and restarts the count; one second
    // more is refused. The session is then 14462 seconds old, well under its 12 hours, so idleness
    // alone ends it.
    EXPECT_TRUE(at(vpnAddr, now + 61 + 7200));
    EXPECT_FALSE(at(vpnAddr, now + 61 + 7200 + 7201)) << "two hours idle";
    EXPECT_EQ(auth::sessions.count(auth::tokHash(tok)), 0u);

    // An account switched off ends its sessions at their next use.
    platform::clock::setUnix(now);
    std::string t2 = auth::newRemoteSession("prof.maths").value();
    {
        // The accounts have their own mutex, separate from the one that guards the sessions.
        platform::Lock lk(auth::accessMu);
        auth::accounts.at("prof.maths")->Off = true;
    }
    http::Request r = withCookie(req("GET", vpnAddr), t2);
    platform::clock::setUnix(now + 1);
    EXPECT_FALSE(auth::sessionOK(r));
    EXPECT_EQ(auth::sessions.count(auth::tokHash(t2)), 0u);
    platform::clock::setUnix(now);
    // Creating the session does not look the account up; the refusal comes at its first use, which
    // also deletes the record.
    std::string t3 = auth::newRemoteSession("inconnu").value();
    http::Request r3 = withCookie(req("GET", vpnAddr), t3);
    platform::clock::setUnix(now + 1);
    EXPECT_FALSE(auth::sessionOK(r3));
    EXPECT_EQ(auth::sessions.count(auth::tokHash(t3)), 0u);
}

TEST_F(Sessions, KeyLockoutPerAddress) {
    const std::string key = auth::netKey();
    auto t0 = std::chrono::steady_clock::now();
    using std::chrono::seconds;
    // A key typed from an address at a moment of the monotonic clock.
    auto typedAt = [](const std::string& host, std::string_view typed, std::chrono::steady_clock::time_point t) {
        platform::clock::setSteady(t);
        return auth::checkKey(req("POST", host + ":5000"), typed);
    };
    // Surrounding spaces and letter case are ignored, but the dash is required, as the next
    // attempt shows.
    std::string lower = "  " + auth::toLower(key) + " ";
    EXPECT_TRUE(typedAt("10.0.0.1", lower, t0));
    std::string noDash = key;
    noDash.erase(5, 1);
    // This counts as the first failure, at second 0; the nine below at seconds 1 to 9 bring the
    // total to ten.
    EXPECT_FALSE(typedAt("10.0.0.1", noDash, t0));
    for (int i = 1; i < 10; i++) EXPECT_FALSE(typedAt("10.0.0.1", "faux", t0 + seconds(i)));
    EXPECT_FALSE(typedAt("10.0.0.1", key, t0 + seconds(30))) << "blocked after 10 wrong keys";
    EXPECT_TRUE(typedAt("10.0.0.2", key, t0 + seconds(30))) << "other addresses unaffected";
    EXPECT_FALSE(typedAt("10.0.0.1", key, t0 + seconds(59)));
    // The oldest failure is 60 s old: one more attempt is compared.
    EXPECT_TRUE(typedAt("10.0.0.1", key, t0 + seconds(60)));
    // Nine failures were still in the window, so this one makes ten again. The right key accepted
    // just before did not clear them.
    EXPECT_FALSE(typedAt("10.0.0.1", "faux", t0 + seconds(60)));
    EXPECT_FALSE(typedAt("10.0.0.1", key, t0 + seconds(60))) << "10 failures within the minute again";
    // The failure of second 1 has now left the window, so nine remain and the key is compared
    // again. Right keys refused while blocked added nothing to the count.
    EXPECT_TRUE(typedAt("10.0.0.1", key, t0 + seconds(61)));
}

TEST_F(Sessions, SessionAndLogoutEndpoints) {
    const std::string key = auth::netKey();
    // The rows also fix the order of the checks: a GET from the VPN gets 405 before its address
    // matters, and the right key from there gets 403 before it is compared. The name "cle" is
    // matched in any case and extra members are ignored. The rows refused with 401 share one
    // address and must stay below ten counted failures, or the right key after them would be
    // refused too.
    struct Case {
        const char* method;
        const char* addr;
        std::string body;
        int status;
        const char* error;  // nullptr: body null (405) or ok
    } cases[] = {
        {"GET", postAddr, "", 405, nullptr},
        {"GET", vpnAddr, "", 405, nullptr},
        {"POST", vpnAddr, R"({"cle":")" + key + "\"}", 403, "LOCAL_SEULEMENT"},
        {"POST", outsideAddr, R"({"cle":")" + key + "\"}", 403, "LOCAL_SEULEMENT"},
        {"POST", postAddr, "", 401, "CLE"},
        {"POST", postAddr, "{", 401, "CLE"},
        {"POST", postAddr, R"({"cle":5})", 401, "CLE"},
        {"POST", postAddr, R"({"cle":"faux"})", 401, "CLE"},
        {"POST", postAddr, "null", 401, "CLE"},
        {"POST", postAddr, R"({"CLE":")" + key + "\"}", 200, nullptr},
        {"POST", "192.168.1.21:1", R"({"cle":" )" + auth::toLower(key) + " \",\"autre\":1}", 200, nullptr},
    };
    for (auto& c : cases) {
        http::Reply w = call(req(c.method, c.addr, c.body), "api/session");
        EXPECT_EQ(w.status, c.status) << c.method << " " << c.addr << " " << c.body;
        if (c.status == 405) {
            EXPECT_EQ(w.body, "null\n");
        }
        if (c.error) {
            EXPECT_EQ(errorOf(w), c.error) << c.body;
        }
        if (c.status == 200) {
            EXPECT_EQ(w.body, "{\"ok\":true}\n");
            // The match results point into this string, so it has to outlive the uses of m[1]
            // below.
            std::string cookie(w.header("Set-Cookie"));
            std::smatch m;
            ASSERT_TRUE(std::regex_match(cookie, m, std::regex(
                "^ov_net=([A-Za-z0-9_-]{43}); Path=/; Max-Age=7776000; Secure; HttpOnly; SameSite=Strict$")))
                << cookie;
            EXPECT_EQ(auth::sessions.count(auth::tokHash(m[1].str())), 1u);
            // The session just opened must be enough by itself: the request carries the cookie but
            // no key.
            http::Request check = withCookie(req("POST", c.addr), m[1].str());
            EXPECT_TRUE(auth::keyOK(check));
            // Logout ends it and clears the cookie.
            http::Reply out = call(withCookie(req("POST", c.addr), m[1].str()), "api/logout");
            EXPECT_EQ(out.status, 200);
            EXPECT_EQ(out.body, "{\"ok\":true}\n");
            // Max-Age=0 makes the browser drop the cookie; name and path must be those it was set
            // with, or the old one would stay.
            EXPECT_EQ(out.header("Set-Cookie"), "ov_net=; Path=/; Max-Age=0; Secure; HttpOnly; SameSite=Strict");
            EXPECT_EQ(auth::sessions.count(auth::tokHash(m[1].str())), 0u);
        }
    }
    // Logging out without a session succeeds as well and still clears the cookie.
    http::Reply out = call(req("POST", postAddr), "api/logout");
    EXPECT_EQ(out.status, 200);
    EXPECT_EQ(out.header("Set-Cookie"), "ov_net=; Path=/; Max-Age=0; Secure; HttpOnly; SameSite=Strict");
    EXPECT_EQ(call(req("GET", postAddr), "api/logout").status, 405);
    http::Reply other;
    http::Request r = req("POST", postAddr);
    // For a path that is not its own the handler returns false and leaves the reply body empty.
    EXPECT_FALSE(auth::handleSession(other, r, "api/sync"));
    EXPECT_TRUE(other.body.empty());
}

TEST_F(Sessions, MalformedBodiesAndKeylessCallsDoNotCountButNullKeysDo) {
    // Failures are counted per address, so each part below uses an address of its own; sharing one
    // would let the failures of one part block the next.
    const std::string key = auth::netKey();
    // 12 malformed bodies from one post: no attempt recorded, the key still works.
    for (int i = 0; i < 12; i++) EXPECT_EQ(call(req("POST", "192.168.7.1:1", "{"), "api/session").status, 401);
    EXPECT_EQ(call(req("POST", "192.168.7.1:1", R"({"cle":")" + key + "\"}"), "api/session").status, 200);
    // 10 bodies null from another post: counted, even the right key is refused.
    for (int i = 0; i < 10; i++) EXPECT_EQ(call(req("POST", "192.168.7.2:1", "null"), "api/session").status, 401);
    // The lockout answers with the same 401 as a wrong key.
    EXPECT_EQ(call(req("POST", "192.168.7.2:1", R"({"cle":")" + key + "\"}"), "api/session").status, 401);
    // Api calls without session nor X-Cle are refused but are no attempt: a
    // page whose session has gone may poll on without blocking the key form.
    for (int i = 0; i < 12; i++) {
        http::Request r = req("POST", "192.168.7.3:1");
        EXPECT_FALSE(auth::keyOK(r));
    }
    EXPECT_EQ(call(req("POST", "192.168.7.3:1", R"({"cle":")" + key + "\"}"), "api/session").status, 200);
    // A wrong X-Cle is an attempt.
    for (int i = 0; i < 10; i++) {
        // It has the shape of a key but contains L and 1, which newKey never uses, so it cannot
        // match a generated key by chance.
        http::Request r = req("POST", "192.168.7.5:1", "", {{"X-Cle", "FAUSS-ECLE1"}});
        EXPECT_FALSE(auth::keyOK(r));
    }
    // Failures through the header and through the form add up in one count: ten in X-Cle block the
    // form as well.
    EXPECT_EQ(call(req("POST", "192.168.7.5:1", R"({"cle":")" + key + "\"}"), "api/session").status, 401);
    // X-Cle with the right key from a local post; never from the VPN.
    http::Request withKey = req("POST", "192.168.7.4:1", "", {{"X-Cle", key}});
    EXPECT_TRUE(auth::keyOK(withKey));
    // The key is the right one, so the address alone decides this refusal.
    http::Request vpnKey = req("POST", vpnAddr, "", {{"X-Cle", key}});
    EXPECT_FALSE(auth::keyOK(vpnKey));
}

}  // namespace
