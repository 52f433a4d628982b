// Snapshots: the "ovbk" envelope, runBackup on a store and the loop's decision.
#include <openssl/sha.h>

#include <ctime>

#include "backup/snapshot.h"
#include "document/store.h"
#include "json/writer.h"
#include "platform/log.h"
#include "tests/backup/bk_support.h"

namespace {

// Checks backups from the inside out: first the JSON envelope built from a document in memory,
// then the pure due-or-not rule, then whole runs that write encrypted files into temporary
// folders. Expected hashes and dates are computed here rather than by the backup code, so an error
// there cannot hide itself. The store tests share one thread of state: rev is the document's
// revision, while bkRev and bkAt record the last successful backup, and a tick compares them to
// decide whether to run.
std::string sha256HexOf(const std::string& s) {
    unsigned char d[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(s.data()), s.size(), d);
    static const char* hx = "0123456789abcdef";
    std::string out;
    for (unsigned char c : d) { out += hx[c >> 4]; out += hx[c & 15]; }
    return out;
}

// The envelope id carries the local date while "created" is in UTC, so the expected id is computed
// in the machine's zone. At UTC+9 the test instant, 17:30 UTC on 14 March, already gives 20250315.
std::string localYmd(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y%m%d", &tm);
    return buf;
}

TEST(BackupSnapshot, EnvelopeMembers) {
    struct Case {
        const char* name;
        const char* doc;
        const char* dbv;     // JSON of the expected values
        const char* school;
        const char* sid;
        // Only some top-level arrays are counted. In "complete", students gives 3 and classes 0,
        // while payments (an object) and users (a text) are left out, and so is notes although it
        // is an array.
        const char* counts;
    };
    const Case cases[] = {
        {"complete", R"({"dbv":7,"school":{"nom":"École Sainte-Anne","sid":"S-1"},"students":[1,2,3],"classes":[],)"
                     R"("payments":{},"users":"x","notes":[1]})",
         "7", "\"École Sainte-Anne\"", "\"S-1\"", R"({"classes":0,"students":3})"},
        {"school is a text", R"({"school":"texte","users":[{}],"dbv":{"v":[2]}})", R"({"v":[2]})", "null", "null",
         R"({"users":1})"},
        {"school without sid", R"({"school":{"nom":{"a":1}},"payments":[0,0]})", "null", R"({"a":1})", "null",
         R"({"payments":2})"},
        {"non-ASCII and markup", R"({"a":"àéîõü € <b>&","students":[]})", "null", "null", "null",
         R"({"students":0})"},
    };
    // 2025-03-14 17:30:05.123 UTC
    const auto now = std::chrono::system_clock::time_point(std::chrono::milliseconds(1741973405123LL));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json::Value doc = *json::parse(c.doc);
        std::string text = backup::envelopeOf(backup::snapOf(doc, 42), now);
        std::optional<json::Value> env = json::parse(text);
        ASSERT_TRUE(env && env->isObject());
        // Compact, members sorted at every level.
        EXPECT_EQ(json::toJson(*env), text);
        EXPECT_EQ(env->asObject().size(), 3u);
        EXPECT_EQ(*env->get("ovbk"), json::Value(1));
        // "data" is a JSON text held inside a string, not a nested object. Size and hash therefore
        // cover these exact bytes once the outer escaping is undone.
        const std::string data(env->get("data")->asString());
        EXPECT_EQ(data, json::toJson(doc));
        const json::Value& meta = *env->get("meta");
        // The eleven members are exactly those checked below, so adding one to the envelope fails
        // here until it is tested too.
        EXPECT_EQ(meta.asObject().size(), 11u);
        EXPECT_EQ(meta.get("id")->asString(), "BK-" + localYmd(1741973405) + "-S42");
        EXPECT_EQ(meta.get("created")->asString(), "2025-03-14T17:30:05.123Z");
        for (const char* k : {"ver", "by", "install"}) EXPECT_EQ(meta.get(k)->asString(), "serveur") << k;
        // Members the document lacks are expected as JSON null, not as absent, and dbv is carried
        // over whatever its type.
        EXPECT_EQ(*meta.get("dbv"), *json::parse(c.dbv));
        EXPECT_EQ(*meta.get("school"), *json::parse(c.school));
        EXPECT_EQ(*meta.get("sid"), *json::parse(c.sid));
        EXPECT_EQ(*meta.get("counts"), *json::parse(c.counts));
        EXPECT_EQ(meta.get("size")->asNumber(), double(data.size()));
        EXPECT_EQ(meta.get("sha256")->asString(), sha256HexOf(data));
    }
    // Bytes, not characters: "é" weighs two.
    json::Value doc = *json::parse(R"({"n":"ééé"})");
    std::optional<json::Value> env = json::parse(backup::envelopeOf(backup::snapOf(doc, 1), now));
    // Six bytes for {"n":" plus six for the three letters plus two for "} make 14.
    EXPECT_EQ(env->get("meta")->get("size")->asNumber(), 14.0);
    EXPECT_EQ(std::string(env->get("data")->asString()).size(), 14u);
}

TEST(BackupSnapshot, LoopDecision) {
    using std::chrono::seconds;
    // The bound is inclusive: 30 minutes are 1800 seconds, so 1800 is due and 1799 is not. In the
    // last case 9e18 minutes times 60 would exceed int64_t, and the answer must still be "not due"
    // rather than the result of a wrapped product.
    struct Case { bool enabled, hasPass, changed; seconds elapsed; int64_t everyMin; bool due; };
    const Case cases[] = {
        {true, true, true, seconds(1800), 30, true},
        {true, true, true, seconds(1799), 30, false},
        {true, true, true, seconds(60), 1, true},
        {true, true, true, seconds(59), 1, false},
        {false, true, true, seconds(100000), 30, false},
        {true, false, true, seconds(100000), 30, false},
        {true, true, false, seconds(100000), 30, false},
        {true, true, true, seconds(-5), 1, false},       // clock set back
        {true, true, true, seconds(1767225600), 30, true},  // never backed up yet (zero time)
        {true, true, true, seconds(1767225600), int64_t(9e18), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(backup::autoDue(c.enabled, c.hasPass, c.changed, c.elapsed, c.everyMin), c.due)
            << c.enabled << c.hasPass << c.changed << " " << c.elapsed.count() << " " << c.everyMin;
}

class BackupRun : public bktest::Fixture {};

TEST_F(BackupRun, RunBackupOnAStore) {
    auto m = make();
    document::Store s("nouveau");
    // The store gets a plain pointer; m keeps ownership and, being declared first, outlives s.
    s.bk = m.get();

    // Nothing to back up: no document, or an empty one.
    EXPECT_EQ(backup::runBackup(s).err, "aucune donnée à sauvegarder");
    s.doc = json::Value::object();
    s.rev = 3;
    EXPECT_EQ(backup::runBackup(s).err, "aucune donnée à sauvegarder");
    // A refused run must leave no trace on disk, not even the backup folder.
    EXPECT_FALSE(bktest::exists(dir));

    s.doc = *json::parse(R"({"school":{"nom":"Lycée"},"students":[{"nom":"Zoé"}]})");
    // No password was set during the two earlier calls either, yet they reported missing data: the
    // document is checked before the password.
    EXPECT_EQ(backup::runBackup(s).err, "mot de passe de sauvegarde non défini");
    EXPECT_EQ(s.bkRev, 0);
    EXPECT_EQ(s.bkAt, std::chrono::system_clock::time_point{});

    m->cfg.Pass = "mot-de-passe-1";
    // Taken before the run so that bkAt can be bounded from below without knowing its exact value.
    auto before = std::chrono::system_clock::now();
    backup::bkResult r = backup::runBackup(s);
    ASSERT_EQ(r.err, "");
    EXPECT_EQ(r.name.rfind("OV_auto_", 0), 0u);
    EXPECT_EQ(s.bkRev, 3);
    EXPECT_GE(s.bkAt, before);
    std::optional<std::string> plain = bktest::decrypt(*bktest::readRaw(dir + "/" + r.name), "mot-de-passe-1");
    ASSERT_TRUE(plain);
    json::Value env = *json::parse(*plain);
    EXPECT_EQ(env.get("data")->asString(), json::toJson(*s.doc));
    EXPECT_EQ(env.get("meta")->get("school")->asString(), "Lycée");
    // "BK-" and the eight date digits take 11 characters, so what remains is the revision suffix,
    // and the test does not depend on today's date.
    EXPECT_EQ(env.get("meta")->get("id")->asString().substr(11), "-S3");
}

TEST_F(BackupRun, LoopTicks) {
    using namespace std::chrono;
    const auto now = system_clock::now();
    struct Case {
        const char* name;
        bool enabled, pass;
        int64_t everyMin, rev, bkRev;
        // An empty value is the clock's epoch, which makes the elapsed time huge, so a store never
        // backed up is due at once if its revision differs from bkRev.
        system_clock::time_point bkAt;
        bool doc;
        bool backedUp;
    };
    const Case cases[] = {
        {"first tick after start-up", true, true, 30, 5, 0, {}, true, true},
        {"loaded at revision 0", true, true, 30, 0, 0, {}, true, false},
        {"empty document", true, true, 30, 5, 0, {}, false, false},
        {"disabled", false, true, 30, 5, 0, {}, true, false},
        {"no password", true, false, 30, 5, 0, {}, true, false},
        {"unchanged", true, true, 30, 5, 5, now - hours(5), true, false},
        {"interval not over", true, true, 30, 6, 5, now - minutes(29), true, false},
        {"interval over", true, true, 30, 6, 5, now - minutes(30), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so the file count below is 1 or 0 for that case alone.
        ovtest::TempDir t;
        dir = t.path() + "/sauv";
        cfgDir = t.path() + "/config";
        auto m = make();
        m->cfg.Enabled = c.enabled;
        m->cfg.EveryMin = c.everyMin;
        if (c.pass) m->cfg.Pass = "mot-de-passe-1";
        document::Store s("nouveau");
        s.bk = m.get();
        s.doc = c.doc ? *json::parse(R"({"students":[1]})") : json::Value::object();
        s.rev = c.rev;
        s.bkRev = c.bkRev;
        s.bkAt = c.bkAt;
        EXPECT_EQ(backup::bkTick(s, now), c.backedUp);
        EXPECT_EQ(backup::files(dir).size(), c.backedUp ? 1u : 0u);
        // A skipped tick must leave bkRev alone; moving it would make unsaved changes look backed
        // up.
        EXPECT_EQ(s.bkRev, c.backedUp ? c.rev : c.bkRev);
    }
}

TEST_F(BackupRun, FailedAutomaticBackupIsLoggedAndRetried) {
    const std::string logPath = tmp.path() + "/serveur.log";
    ASSERT_TRUE(platform::openLog(logPath));
    auto m = make();
    m->cfg.Pass = "mot-de-passe-1";
    // A regular file stands where the folder should be, so the backup cannot be written there.
    const std::string blocker = tmp.path() + "/fichier";
    bktest::writeRaw(blocker, "x");
    m->cfg.Dir = blocker;
    document::Store s("ancien");
    s.bk = m.get();
    s.doc = *json::parse(R"({"classes":[]})");
    s.rev = 2;
    const auto now = std::chrono::system_clock::now();
    // True means that a backup was attempted, not that it succeeded: this one fails.
    EXPECT_TRUE(backup::bkTick(s, now));
    EXPECT_TRUE(backup::bkTick(s, now + std::chrono::minutes(1)));  // tried again at the next tick
    // Still 0 against revision 2, so the document goes on counting as changed and later ticks can
    // retry.
    EXPECT_EQ(s.bkRev, 0);
    std::string log = bktest::readRaw(logPath).value_or("");
    const std::string line = " [ancien] sauvegarde automatique : dossier de sauvegarde inaccessible : ";
    size_t first = log.find(line);
    // Must stop the test on failure: npos + 1 wraps to 0, and the next search would start again
    // from the beginning. Searching from first + 1 proves that each of the two attempts left its
    // own line.
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_NE(log.find(line, first + 1), std::string::npos) << log;
    EXPECT_EQ(log.find("mot-de-passe-1"), std::string::npos);
}

}  // namespace
