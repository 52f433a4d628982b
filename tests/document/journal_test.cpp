/*
 * Drives the journal on a real file, then reopens that file and collects what is replayed, which
 * proves the revisions on disk. append only queues a record, waitFor returns once a revision is on
 * disk, and cut drops the records a store file already covers. open takes the store file's
 * revision, replays the later ones and returns the newest known. One test goes through
 * document::Store to see which revision a sync reply may show, and the last two check the mending
 * and nesting count of request bodies without a journal.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "document/journal.h"
#include "document/store.h"
#include "document/sync.h"
#include "json/reader.h"
#include "document/repair.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/settings.h"
#include "tests/support/harness.h"

namespace {

// Both vectors grow together in the replay callback, so ops[i] belongs to revs[i].
struct replayed {
    std::vector<int64_t> revs;
    std::vector<std::string> ops;
};

// Replays the file at path as after a restart whose store file stands at rev. The ops come as a
// view and are copied to outlive the callback. A failed open is reported and gives -1, which no
// expected revision equals.
int64_t reopen(const std::string& path, int64_t rev, replayed& out) {
    document::journal j;
    platform::Result<int64_t> r = j.open(path, rev, [&](int64_t n, std::string_view, std::string_view ops) {
        out.revs.push_back(n);
        out.ops.emplace_back(ops);
    });
    EXPECT_TRUE(r) << r.error();
    return r.value_or(-1);
}

// -1 means there is no file, as opposed to 0 for an empty one; the tests rely on that difference.
off_t sizeOf(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_size : -1;
}

// dir must stay declared before path, because members are initialised in that order and path is
// built from dir.
class Journal : public ::testing::Test {
protected:
    void SetUp() override { EXPECT_TRUE(platform::openLog(platform::joinPath(dir.path(), "serveur.log"))); }
    ovtest::TempDir dir;
    std::string path = platform::joinPath(dir.path(), "nouveau.journal");
};

// Posts answered at the same moment share the syncs; every acknowledged
// revision is in the file, in order, even with cuts going on meanwhile.
TEST_F(Journal, ConcurrentAppendsWaitsAndCutsKeepEveryRevision) {
    document::journal j;
    platform::Result<int64_t> opened = j.open(path, 0, [](int64_t, std::string_view, std::string_view) {});
    ASSERT_EQ(opened, 0) << opened.error();
    std::mutex storeMu;  // what the store's lock does: revisions appended in order
    int64_t rev = 0, stored = 0;
    constexpr int threads = 8, each = 150;
    std::vector<std::thread> posts;
    for (int t = 0; t < threads; ++t)
        posts.emplace_back([&, t] {
            for (int i = 0; i < each; ++i) {
                int64_t mine;
                {
                    // Taking the number and queueing the record happen under one lock, so records
                    // enter the journal in revision order. The wait below is outside it; otherwise
                    // each thread would hold up the others and no sync could be shared.
                    std::lock_guard<std::mutex> lk(storeMu);
                    mine = ++rev;
                    j.append(mine, "poste" + std::to_string(t), "[{\"p\":[\"n\"],\"v\":" + std::to_string(mine) + "}]");
                }
                EXPECT_EQ(j.waitFor(mine).error(), "");
            }
        });
    std::thread flusher([&] {
        // The store file "written" at some revision already acknowledged.
        for (int k = 0; k < 40; ++k) {
            // at can still be 0 if no thread has posted yet; waiting for and cutting at 0 has to
            // be harmless.
            int64_t at;
            {
                std::lock_guard<std::mutex> lk(storeMu);
                at = rev;
            }
            // The cut comes only after the wait, as in a store whose file holds nothing that was
            // not synced. stored needs no lock: only this thread writes it, and it is read after
            // join.
            if (j.waitFor(at).ok()) {
                j.cut(at);
                stored = at;
            }
            std::this_thread::yield();
        }
    });
    for (auto& p : posts) p.join();
    flusher.join();
    EXPECT_GE(j.syncs(), 1u);
    // 8 threads with 150 posts make 1200 revisions, and at most one sync for each is allowed, cuts
    // included.
    EXPECT_LE(j.syncs(), uint64_t(threads * each));

    replayed got;
    EXPECT_EQ(reopen(path, stored, got), int64_t(threads * each));
    // The file must hold exactly what follows the last cut: with stored at 1000, that is 200
    // records, from 1001 to 1200 without a gap.
    ASSERT_EQ(got.revs.size(), size_t(threads * each - stored));
    for (size_t i = 0; i < got.revs.size(); ++i) {
        EXPECT_EQ(got.revs[i], stored + 1 + int64_t(i));
        EXPECT_EQ(got.ops[i], "[{\"p\":[\"n\"],\"v\":" + std::to_string(got.revs[i]) + "}]");
    }
}

TEST_F(Journal, ACutKeepsOnlyTheRecordsAfterTheStoreFile) {
    document::journal j;
    ASSERT_EQ(j.open(path, 0, [](int64_t, std::string_view, std::string_view) {}), 0);
    for (int64_t r = 1; r <= 5; ++r) j.append(r, "A", "[" + std::to_string(r) + "]");
    ASSERT_EQ(j.waitFor(5).error(), "");
    EXPECT_EQ(j.waitFor(3).error(), "") << "already covered";
    j.cut(3);
    // The size is exactly that of records 4 and 5, so the cut leaves no header or remains of 1 to
    // 3.
    EXPECT_EQ(sizeOf(path),
              off_t(document::journalRecord(4, "A", "[4]").size() + document::journalRecord(5, "A", "[5]").size()));
    replayed got;
    EXPECT_EQ(reopen(path, 3, got), 5);
    EXPECT_EQ(got.revs, (std::vector<int64_t>{4, 5}));
    // Appends after a cut land in the new file.
    j.append(6, "A", "[6]");
    ASSERT_EQ(j.waitFor(6).error(), "");
    replayed again;
    EXPECT_EQ(reopen(path, 3, again), 6);
    EXPECT_EQ(again.revs, (std::vector<int64_t>{4, 5, 6}));
    // A store file at the newest revision empties the journal; a queued
    // record it covers is never written.
    j.append(7, "A", "[7]");
    // Record 7 is still queued when the cut covers it. The wait below must then succeed without
    // writing anything, so the size stays 0.
    j.cut(7);
    EXPECT_EQ(sizeOf(path), 0);
    EXPECT_EQ(j.waitFor(7).error(), "");
    EXPECT_EQ(sizeOf(path), 0);
}

// Without open, append, waitFor and cut do nothing and create no file. INT64_MAX as durable
// revision makes each revision count as being on disk, so no poll is held back.
TEST_F(Journal, NotOpenedItNeitherWritesNorWaits) {
    document::journal j;  // a store run without its journal
    j.append(5, "A", "[]");
    EXPECT_EQ(j.waitFor(5).error(), "");
    EXPECT_EQ(j.durableRev(), INT64_MAX);
    j.cut(5);
    EXPECT_EQ(sizeOf(path), -1);
    document::journal k;
    ASSERT_EQ(k.open(path, 4, [](int64_t, std::string_view, std::string_view) {}), 4);
    EXPECT_EQ(k.durableRev(), 4);
    k.append(5, "A", "[]");
    EXPECT_EQ(k.durableRev(), 4) << "queued is not on disk";
    EXPECT_EQ(k.waitFor(5).error(), "");
    EXPECT_EQ(k.durableRev(), 5);
}

TEST_F(Journal, AnUnreadableJournalIsReported) {
    // A directory in place of the journal file makes open fail in a repeatable way.
    ASSERT_TRUE(platform::makeDirs(path, 0700).ok());
    document::journal j;
    platform::Result<int64_t> opened = j.open(path, 0, [](int64_t, std::string_view, std::string_view) {});
    EXPECT_FALSE(opened);
    EXPECT_NE(opened.error().find("est un dossier"), std::string::npos) << opened.error();
}

// A poll shows only what is on disk; a batch's own reply, and a poll with
// fingerprints, show the current revision once it is synced.
TEST_F(Journal, PollsShowOnlyRevisionsOnDisk) {
    // The data directory has to be set before the store is made and loaded, so that its files land
    // in the test's own directory.
    platform::settings().dataDir = dir.path();
    document::Store s("nouveau");
    s.load();
    ASSERT_TRUE(s.unreadable.empty()) << s.unreadable;
    auto now = std::chrono::steady_clock::now();
    // Goes through the body reader and syncLocked only. syncLocked does not wait for the disk,
    // which lets the test look at the moment between queueing and syncing.
    auto sync = [&](const std::string& body) {
        document::syncReq q;
        EXPECT_EQ(document::parseSyncBody(body, q).error(), "");
        std::string out;
        EXPECT_EQ(s.syncLocked(q, now, out), 200) << body;
        return *json::parse(out);
    };
    json::Value mine = sync(R"({"cid":"A","since":0,"ops":[{"p":["x"],"v":1}]})");
    EXPECT_EQ(mine.get("rev")->asNumber(), 1);
    json::Value poll = sync(R"({"cid":"B","since":0})");
    EXPECT_EQ(poll.get("rev")->asNumber(), 0) << "queued, not yet on disk";
    EXPECT_TRUE(poll.get("changes")->asArray().empty());
    json::Value withChk = sync(R"({"cid":"B","since":0,"chk":true})");
    EXPECT_EQ(withChk.get("rev")->asNumber(), 1) << "the handler waits for the disk before sending this one";
    ASSERT_EQ(s.jr.waitFor(1).error(), "");
    poll = sync(R"({"cid":"B","since":0})");
    EXPECT_EQ(poll.get("rev")->asNumber(), 1);
    EXPECT_EQ(poll.get("changes")->asArray().size(), 1u);
    // A post that already knows revision 1 is never told a lower one.
    sync(R"({"cid":"A","since":1,"ops":[{"p":["x"],"v":2}]})");
    // Revision 2 is queued and never waited for, so 1 is the newest on disk. A client at 1 gets 1,
    // and one that already has 2 gets 2: the larger of the two.
    EXPECT_EQ(sync(R"({"cid":"C","since":1})").get("rev")->asNumber(), 1);
    EXPECT_EQ(sync(R"({"cid":"C","since":2})").get("rev")->asNumber(), 2);
}

// Mending of bodies the strict reader refuses: "" means left unchanged.
TEST(RepairSyncBody, SurrogatesAndNumbersOutOfRange) {
    // A lone surrogate is replaced in place, while a proper pair stays. An operation holding a
    // number too large for a double becomes {}, so the others keep their positions. Too small a
    // number is fine, and an overflow outside the top-level ops is left alone.
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {R"({"ops":[{"p":["t"],"v":"a\ud83d"}]})", R"({"ops":[{"p":["t"],"v":"a\ufffd"}]})"},
        {R"({"ops":[{"p":["t"],"v":"\udE00b"}]})", R"({"ops":[{"p":["t"],"v":"\ufffdb"}]})"},
        {R"({"ops":[{"p":["t"],"v":"\ud83d\ude00"}]})", ""},
        {R"({"ops":[{"p":["t"],"v":"\\ud83d"}]})", ""},  // an escaped backslash, not an escape
        {R"({"user":"\ud83d","ops":[]})", R"({"user":"\ufffd","ops":[]})"},
        {R"({"ops":[{"p":["a"],"v":1e400},{"p":["b"],"v":1}]})", R"({"ops":[{},{"p":["b"],"v":1}]})"},
        {R"({"ops":[{"p":["a"],"v":[{"x":-2e308}]}, 1e999 ,{"p":["b"]}]})", R"({"ops":[{}, {} ,{"p":["b"]}]})"},
        {R"({"ops":[{"p":["a"],"v":1e-400}]})", ""},
        {R"({"since":1e400,"ops":[]})", ""},
        {R"({"x":{"ops":[1e400]},"ops":[{"v":"1e400"}]})", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(document::repairSyncBody(c.in), c.out) << c.in;
}

// The result is the greatest depth, not the number of brackets: in the third text the object, its
// array and an inner container make 3. Brackets inside strings do not count, and an escaped quote
// does not end the string.
TEST(RepairSyncBody, NestingCountsContainersOutsideStrings) {
    EXPECT_EQ(document::nestingOf("1"), 0u);
    EXPECT_EQ(document::nestingOf("[]"), 1u);
    EXPECT_EQ(document::nestingOf(R"({"a":[[1],{"b":"[[[["}]})"), 3u);
    EXPECT_EQ(document::nestingOf(R"(["\"[["])"), 1u);
}

}  // namespace
