// What the server acknowledges survives: kills right after the answer, store
// files it cannot read, edits it must not refuse, state files it cannot
// write. The real server, its own data folder, restarts in between.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <thread>

#include "document/journal.h"
#include "json/reader.h"
#include "json/writer.h"
#include "platform/fs.h"
#include "tests/support/harness.h"

using namespace ovtest;

namespace {

json::Value parsed(const Response& r) {
    auto v = json::parse(r.body);
    return v ? *v : json::Value("<not json: " + r.body + ">");
}
std::string text(const json::Value& v, std::string_view k) {
    const json::Value* m = v.get(k);
    return m && m->isString() ? std::string(m->asString()) : std::string();
}
double number(const json::Value& v, std::string_view k) {
    const json::Value* m = v.get(k);
    return m && m->isNumber() ? m->asNumber() : -1;
}
std::string syncBody(const std::string& cid, int64_t since, const std::string& ops = "") {
    std::string b = "{\"cid\":\"" + cid + "\",\"since\":" + std::to_string(since);
    if (!ops.empty()) b += ",\"ops\":" + ops;
    return b + "}";
}
bool isDir(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
off_t sizeOf(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_size : -1;
}

class Durability : public ::testing::Test {
protected:
    void start(std::map<std::string, std::string> env = {}) {
        ServerOptions o;
        o.dataDir = data.path();
        o.home = home.path();  // the sealing key lives there: kept across restarts
        o.port = port;
        o.env = std::move(env);
        srv.reset();
        srv = std::make_unique<Server>(o);
        port = srv->port();
        ASSERT_TRUE(srv->running()) << srv->output();
        key = srv->netKey();
        ASSERT_FALSE(key.empty()) << srv->output();
        a = std::make_unique<Client>(port);
        ASSERT_TRUE(a->login(key));
    }
    void kill() { EXPECT_EQ(srv->stop(SIGKILL), 128 + SIGKILL); }
    std::string file(const std::string& n) const { return platform::joinPath(data.path(), n); }
    json::Value state(const std::string& store = "nouveau") { return parsed(a->get("/" + store + "/api/state")); }
    std::string logText() { return platform::readFile(file("serveur.log")).value_or(""); }

    TempDir data, home;
    std::unique_ptr<Server> srv;
    std::unique_ptr<Client> a;
    std::string key;
    int port = 0;
};

// Killed at once after the answers: the changes, the revision and the
// numbers come back. The flush ticker may have written the store file (and
// cut the journal) before the kill; the post that made the change can poll on
// only while the journal still holds what followed its change, so rounds go on
// until three kills have come before the store file caught up.
TEST_F(Durability, AKillRightAfterTheAnswerLosesNothing) {
    start();
    int fromJournal = 0;
    for (int round = 0; round < 20 && fromJournal < 3; ++round) {
        json::Value before = state();
        int64_t rev = int64_t(number(before, "rev"));
        std::string ops = R"([{"p":["notes","n)" + std::to_string(round) + R"("],"v":12}])";
        Response s = a->post("/nouveau/api/sync", syncBody("A", rev, ops));
        ASSERT_EQ(s.status, 200) << s.body;
        int64_t acked = int64_t(number(parsed(s), "rev"));
        Response r1 = a->post("/nouveau/api/reserve", R"({"name":"recu","n":1})");
        Response r2 = a->post("/nouveau/api/reserve", R"({"name":"recu","n":3})");
        ASSERT_EQ(r1.status, 200);
        ASSERT_EQ(r2.status, 200);
        double next = number(parsed(r2), "from") + 3;
        kill();
        auto onDisk = json::parse(platform::readFile(file("nouveau.json")).value_or(""));
        double fileRev = onDisk ? number(*onDisk, "rev") : 0;
        start();

        json::Value after = state();
        EXPECT_EQ(number(after, "rev"), double(acked + 2)) << "round " << round;
        const json::Value* db = after.get("db");
        ASSERT_TRUE(db && db->get("notes")) << round;
        EXPECT_EQ(number(*db->get("notes"), "n" + std::to_string(round)), 12) << round;
        Response poll = a->post("/nouveau/api/sync", syncBody("A", acked));
        if (fileRev <= double(acked)) {
            // The journal carried what followed the change: the post
            // is not ahead of the server, and it receives the numbers handed
            // out after its change.
            ++fromJournal;
            ASSERT_EQ(poll.status, 200) << poll.body;
            EXPECT_EQ(parsed(poll).get("changes")->asArray().size(), 2u);
        } else {
            // The store file already held what followed the change: that part
            // of the change log is gone, so the post reloads the server's
            // document.
            EXPECT_EQ(poll.status, 410) << poll.body;
        }
        Response again = a->post("/nouveau/api/reserve", R"({"name":"recu","n":1})");
        EXPECT_EQ(number(parsed(again), "from"), next) << "a number handed out before the kill came back";
    }
    EXPECT_EQ(fromJournal, 3) << "the kills kept coming after the store file was written";
    // The store file is written within the flush period and the journal cut.
    bool cut = false;
    for (int i = 0; i < 200 && !cut; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        cut = sizeOf(file("nouveau.journal")) == 0;
    }
    EXPECT_TRUE(cut) << sizeOf(file("nouveau.journal"));
    auto disk = json::parse(platform::readFile(file("nouveau.json")).value_or(""));
    ASSERT_TRUE(disk);
    EXPECT_EQ(number(*disk, "rev"), number(state(), "rev"));
}

// A school of several MiB has its store file rewritten less often than a
// small one; what it is behind by is in the journal: kills right after the
// answers lose nothing, and a clean stop leaves the whole file and an empty
// journal.
TEST_F(Durability, ALargeSchoolsFileMayLagButNoChangeIsLost) {
    std::string big = R"({"doc":{"eleves":")" + std::string(size_t(3) << 20, 'e') + R"(","notes":{}},"rev":5})";
    ASSERT_TRUE(platform::writeDurable(file("nouveau.json"), big, 0600).ok());
    start();
    for (int round = 0; round < 4; ++round) {
        int64_t rev = int64_t(number(state(), "rev"));
        for (int k = 0; k < 3; ++k) {
            std::string ops = R"([{"p":["notes","r)" + std::to_string(round) + "k" + std::to_string(k) + R"("],"v":)" +
                              std::to_string(round * 10 + k) + "}]";
            Response s = a->post("/nouveau/api/sync", syncBody("A", rev, ops));
            ASSERT_EQ(s.status, 200) << s.body;
            rev = int64_t(number(parsed(s), "rev"));
        }
        kill();
        start();
        json::Value after = state();
        EXPECT_EQ(number(after, "rev"), double(rev)) << round;
        const json::Value* notes = after.get("db") ? after.get("db")->get("notes") : nullptr;
        ASSERT_TRUE(notes) << round;
        for (int r = 0; r <= round; ++r)
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(number(*notes, "r" + std::to_string(r) + "k" + std::to_string(k)), r * 10 + k) << round;
        EXPECT_EQ(text(*after.get("db"), "eleves").size(), size_t(3) << 20);
    }
    int64_t rev = int64_t(number(state(), "rev"));
    Response s = a->post("/nouveau/api/sync", syncBody("A", rev, R"([{"p":["notes","fin"],"v":1}])"));
    ASSERT_EQ(s.status, 200) << s.body;
    EXPECT_EQ(srv->stop(SIGTERM), 0);
    auto disk = json::parse(platform::readFile(file("nouveau.json")).value_or(""));
    ASSERT_TRUE(disk);
    EXPECT_EQ(number(*disk, "rev"), double(rev + 1));
    EXPECT_EQ(number(*disk->get("doc")->get("notes"), "fin"), 1);
    EXPECT_EQ(sizeOf(file("nouveau.journal")), 0);
}

// A crash in the middle of an append leaves a torn record: it is dropped,
// everything before it is kept and the store opens normally.
TEST_F(Durability, ATornJournalTailIsIgnored) {
    std::string j = document::journalRecord(1, "A", R"([{"p":["x"],"v":1}])") +
                    document::journalRecord(2, "A", R"([{"p":["y"],"v":2}])");
    std::string third = document::journalRecord(3, "A", R"([{"p":["w"],"v":9}])");
    std::string badCrc = third;
    badCrc[5] = char(badCrc[5] ^ 0x55);
    struct {
        const char* what;
        std::string tail;
    } cases[] = {
        {"nothing torn", ""},
        {"a header cut short", std::string("\x20\x00\x00", 3)},
        {"a body shorter than its length", third.substr(0, third.size() - 4)},
        {"a checksum that does not match", badCrc},
    };
    for (const auto& c : cases) {
        ::unlink(file("nouveau.json").c_str());
        ASSERT_TRUE(platform::writeDurable(file("nouveau.journal"), j + c.tail, 0600).ok());
        start();
        json::Value st = state();
        EXPECT_EQ(number(st, "rev"), 2) << c.what;
        ASSERT_TRUE(st.get("db")) << c.what;
        EXPECT_EQ(number(*st.get("db"), "x"), 1) << c.what;
        EXPECT_EQ(number(*st.get("db"), "y"), 2) << c.what;
        EXPECT_EQ(st.get("db")->get("w"), nullptr) << c.what;
        // A post that knew revision 1 gets the replayed change, not a resynchronisation.
        Response poll = a->post("/nouveau/api/sync", syncBody("B", 1));
        EXPECT_EQ(poll.status, 200) << c.what;
        // New changes are appended after the good records, not after the torn bytes.
        Response s = a->post("/nouveau/api/sync", syncBody("A", 2, R"([{"p":["z"],"v":3}])"));
        ASSERT_EQ(s.status, 200) << c.what;
        kill();
        start();
        EXPECT_EQ(number(state(), "rev"), 3) << c.what;
        EXPECT_EQ(number(*state().get("db"), "z"), 3) << c.what;
        kill();
    }
}

// A journal that does not follow the store file (the file was put back from
// elsewhere while the server was stopped) is kept aside, never replayed.
TEST_F(Durability, AJournalThatDoesNotFollowTheFileIsSetAside) {
    ASSERT_TRUE(platform::writeDurable(file("nouveau.json"), R"({"doc":{"a":1},"rev":4})", 0600).ok());
    std::string j = document::journalRecord(9, "A", R"([{"p":["b"],"v":2}])");
    ASSERT_TRUE(platform::writeDurable(file("nouveau.journal"), j, 0600).ok());
    start();
    json::Value st = state();
    EXPECT_EQ(number(st, "rev"), 4);
    EXPECT_EQ(st.get("db")->get("b"), nullptr);
    EXPECT_EQ(platform::readFile(file("nouveau.journal.ecarte")).value_or(""), j);
    ASSERT_EQ(a->post("/nouveau/api/sync", syncBody("A", 4, R"([{"p":["c"],"v":3}])")).status, 200);
    kill();
    start();
    EXPECT_EQ(number(state(), "rev"), 5);
    EXPECT_EQ(number(*state().get("db"), "c"), 3);
}

TEST_F(Durability, APostAheadOfTheServerStartsAgain) {
    start();
    ASSERT_EQ(a->post("/nouveau/api/sync", syncBody("A", 0, R"([{"p":["x"],"v":1}])")).status, 200);
    for (int since : {2, 40}) {
        Response r = a->post("/nouveau/api/sync", syncBody("B", since));
        EXPECT_EQ(r.status, 410) << since;
        EXPECT_EQ(r.body.substr(0, r.body.find('\n')), R"({"error":"RESYNC","rev":1})") << since;
    }
    EXPECT_EQ(a->post("/nouveau/api/sync", syncBody("B", 1)).status, 200);
}

// A store file that exists but cannot be read (here a folder of that name)
// is never replaced: the store's api says why, the other store works, and a
// restart once the cause is fixed opens it.
TEST_F(Durability, AnUnreadableStoreFileIsNeverReplaced) {
    ASSERT_TRUE(platform::makeDirs(file("nouveau.json"), 0700).ok());
    start();
    for (const char* call : {"api/state", "api/sync", "api/reserve", "api/bk/status"}) {
        Response r = a->post(std::string("/nouveau/") + call,
                             std::string(call) == "api/reserve" ? R"({"name":"recu","n":1})" : syncBody("A", 0, R"([{"p":["x"],"v":1}])"));
        EXPECT_EQ(r.status, 503) << call << " " << r.body;
        std::string e = text(parsed(r), "error");
        EXPECT_EQ(e.rfind("document illisible : ", 0), 0u) << e;
        EXPECT_NE(e.find("nouveau.json"), std::string::npos) << e;
        EXPECT_NE(e.find("est un dossier"), std::string::npos) << e;
    }
    EXPECT_EQ(a->get("/nouveau/").status, 200) << "the page itself is served";
    // The other store is untouched.
    Response ok = a->post("/ancien/api/sync", syncBody("A", 0, R"([{"p":["x"],"v":1}])"));
    EXPECT_EQ(ok.status, 200) << ok.body;
    EXPECT_NE(logText().find("document illisible : "), std::string::npos) << logText();
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));  // two flush ticks
    EXPECT_TRUE(isDir(file("nouveau.json")));
    EXPECT_EQ(sizeOf(file("nouveau.journal")), -1) << "nothing is written for that store";
    EXPECT_EQ(srv->stop(SIGINT), 0);

    // The school puts its file back: the next start opens it.
    ASSERT_EQ(::rmdir(file("nouveau.json").c_str()), 0);
    ASSERT_TRUE(platform::writeDurable(file("nouveau.json"), R"({"doc":{"ecole":"Jaurès"},"rev":7})", 0600).ok());
    start();
    json::Value st = state();
    EXPECT_EQ(number(st, "rev"), 7);
    EXPECT_EQ(text(*st.get("db"), "ecole"), "Jaurès");
}

// Whatever is accepted reads back at the next start: a value nested as deep
// as a sync body allows, under the longest path, is skipped when the store
// file could not be read back, applied when it can.
TEST_F(Durability, AcceptedDepthReadsBackAfterARestart) {
    start();
    std::string path = R"(["a","b","c","d","e","f","g","h","i","j","k","l","m","n"])";
    auto nested = [](int depth) { return std::string(size_t(depth), '[') + "1" + std::string(size_t(depth), ']'); };
    // The body {"ops":[{"v":V}]} puts V three levels down: 9996 is the deepest a body can carry.
    struct {
        int depth;
        bool kept;
    } cases[] = {{9996, false}, {9985, false}, {9984, true}};
    int64_t rev = 0;
    for (const auto& c : cases) {
        std::string ops = "[{\"p\":" + path + ",\"v\":" + nested(c.depth) + "}]";
        Response r = a->post("/nouveau/api/sync", syncBody("A", rev, ops));
        ASSERT_EQ(r.status, 200) << c.depth << " " << r.body.substr(0, 200);
        rev = int64_t(number(parsed(r), "rev"));
        kill();
        start();
        Response st = a->get("/nouveau/api/state");
        auto v = json::parse(st.body);
        ASSERT_TRUE(v) << c.depth;
        EXPECT_EQ(number(*v, "rev"), double(rev)) << c.depth << ": the store opened as it was";
        EXPECT_EQ(st.body.find(std::string(size_t(c.depth), '[') + "1") != std::string::npos, c.kept) << c.depth;
        EXPECT_EQ(sizeOf(file("nouveau.json.illisible")), -1) << c.depth;
        // And once written to the store file, it reads back from there too
        // (read in place: a copy of so deep a value would recurse as deep).
        EXPECT_EQ(srv->stop(SIGINT), 0);
        start();
        auto again = json::parse(a->get("/nouveau/api/state").body);
        ASSERT_TRUE(again) << c.depth;
        EXPECT_EQ(number(*again, "rev"), double(rev)) << c.depth;
        EXPECT_EQ(sizeOf(file("nouveau.json.illisible")), -1) << c.depth;
    }
}

// A cut emoji (a lone surrogate escape, as JSON.stringify writes it) is kept
// as U+FFFD; a number out of range skips its own operation only.
TEST_F(Durability, OneBadValueDoesNotWedgeThePost) {
    start();
    Response r = a->post("/nouveau/api/sync",
                         syncBody("A", 0, R"([{"p":["t"],"v":"fin \ud83d"},{"p":["u"],"v":"\udc00 et \ud83d\ude00"},)"
                                          R"({"p":["big"],"v":{"x":1e400}},{"p":["ok"],"v":2},{"p":["neg"],"v":-1e999}])"));
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(number(parsed(r), "rev"), 1);
    json::Value db = *state().get("db");
    EXPECT_EQ(text(db, "t"), "fin \xEF\xBF\xBD");
    EXPECT_EQ(text(db, "u"), "\xEF\xBF\xBD et \xF0\x9F\x98\x80");
    EXPECT_EQ(number(db, "ok"), 2);
    EXPECT_EQ(db.get("big"), nullptr);
    EXPECT_EQ(db.get("neg"), nullptr);
    // Another post receives the batch with the skipped operations emptied, so
    // every copy skips them too, and the text mended the same way.
    Response other = a->post("/nouveau/api/sync", syncBody("B", 0));
    ASSERT_EQ(other.status, 200);
    auto changes = parsed(other).get("changes")->asArray();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(json::toJson(*changes[0].get("ops")),
              R"([{"p":["t"],"v":"fin �"},{"p":["u"],"v":"� et 😀"},{},{"p":["ok"],"v":2},{}])");
    // Out of range outside the operations is still a bad request.
    EXPECT_EQ(a->post("/nouveau/api/sync", R"({"cid":"A","since":1e400})").status, 400);
    // The mended change survives a kill too.
    kill();
    start();
    EXPECT_EQ(text(*state().get("db"), "t"), "fin \xEF\xBF\xBD");
}

// A state file that cannot be written (its temporary name taken by a folder)
// is never answered as success, and the change is not kept either.
TEST_F(Durability, AChangeThatCannotBeWrittenIsRefusedAndUndone) {
    start();
    Response made = a->post("/nouveau/api/remote/admin/create", R"({"login":"prof.maths","nom":"Prof"})");
    ASSERT_EQ(made.status, 200) << made.body;
    ASSERT_EQ(a->post("/nouveau/api/bk/config", R"({"everyMin":45})").status, 200);

    // Accounts.
    ASSERT_TRUE(platform::makeDirs(file("acces_distant.scelle.tmp"), 0700).ok());
    struct {
        const char* action;
        const char* body;
    } refused[] = {
        {"disable", R"({"login":"prof.maths"})"},
        {"remove", R"({"login":"prof.maths"})"},
        {"reset", R"({"login":"prof.maths"})"},
        {"create", R"({"login":"prof.francais","nom":"Prof"})"},
    };
    for (const auto& c : refused) {
        Response r = a->post(std::string("/nouveau/api/remote/admin/") + c.action, c.body);
        EXPECT_EQ(r.status, 500) << c.action << " " << r.body;
        EXPECT_EQ(text(parsed(r), "message").rfind("enregistrement impossible : ", 0), 0u) << r.body;
    }
    auto listed = [&] {
        std::string out;
        json::Value l = parsed(a->get("/nouveau/api/remote/admin/list"));
        if (const json::Value* accs = l.get("accounts"))
            for (const auto& acc : accs->asArray()) {
                const json::Value* off = acc.get("off");
                out += text(acc, "login") + (off && off->asBool() ? ":off " : ":on ");
            }
        return out;
    };
    EXPECT_EQ(listed(), "prof.maths:on ");

    // Backup settings.
    ASSERT_TRUE(platform::makeDirs(file("config_nouveau/sauvegarde_auto.json.tmp"), 0700).ok());
    Response cfg = a->post("/nouveau/api/bk/config", R"({"everyMin":90,"pass":"motdepasse-long"})");
    EXPECT_EQ(cfg.status, 500) << cfg.body;
    EXPECT_EQ(text(parsed(cfg), "error").rfind("enregistrement impossible : ", 0), 0u) << cfg.body;
    json::Value st = parsed(a->get("/nouveau/api/bk/status"));
    EXPECT_EQ(number(st, "everyMin"), 45);
    EXPECT_FALSE(st.get("hasPass") && st.get("hasPass")->asBool());

    // Sessions: a new post session that a restart would forget is not given.
    ASSERT_TRUE(platform::makeDirs(file("sessions.json.tmp"), 0700).ok());
    Client b(port);
    EXPECT_FALSE(b.login(key));
    Response login = b.post("/nouveau/api/session", "{\"cle\":\"" + key + "\"}");
    EXPECT_EQ(login.status, 500) << login.body;
    EXPECT_EQ(text(parsed(login), "message").rfind("enregistrement impossible", 0), 0u) << login.body;

    // After a restart (the folders gone) the server shows what it showed.
    kill();
    for (const char* d : {"acces_distant.scelle.tmp", "config_nouveau/sauvegarde_auto.json.tmp", "sessions.json.tmp"})
        ASSERT_EQ(::rmdir(file(d).c_str()), 0) << d;
    start();
    EXPECT_EQ(listed(), "prof.maths:on ");
    st = parsed(a->get("/nouveau/api/bk/status"));
    EXPECT_EQ(number(st, "everyMin"), 45);
    EXPECT_FALSE(st.get("hasPass") && st.get("hasPass")->asBool());
    // And once the disk takes writes again, the same requests succeed.
    EXPECT_EQ(a->post("/nouveau/api/remote/admin/disable", R"({"login":"prof.maths"})").status, 200);
    EXPECT_EQ(a->post("/nouveau/api/bk/config", R"({"everyMin":90,"pass":"motdepasse-long"})").status, 200);
    kill();
    start();
    EXPECT_EQ(listed(), "prof.maths:off ");
    EXPECT_EQ(number(parsed(a->get("/nouveau/api/bk/status")), "everyMin"), 90);
}

}  // namespace
