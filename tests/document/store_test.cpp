/*
 * Puts the document store through its life on disk: loading a file, writing it back when it has
 * changed, keeping daily copies, and copying a document for the writer. A test loads a store,
 * gives it a document with a higher revision and the dirty flag, then calls flush and reads the
 * resulting files as text. Flush clears the flag after a successful write and leaves it set after
 * a failure, so a later call tries again. The data folder setting, the record of daily copies and
 * the log are shared by the whole process, which is why the fixture sets them anew for each test.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "document/store.h"
#include "json/reader.h"
#include "json/writer.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/settings.h"
#include "tests/support/clock.h"
#include "tests/support/harness.h"

namespace {

// Goes through mktime, so the fields are read in the machine's time zone, and the dates expected
// in file names hold in whatever zone the tests run.
std::chrono::system_clock::time_point localTime(int y, int mo, int d, int h, int mi) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    // A negative value lets mktime work out whether summer time applies; a fixed 0 could shift the
    // hour, and near midnight the day.
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

// Names starting with a dot are left out. A folder that cannot be opened gives an empty list, not
// an error.
std::vector<std::string> listDir(const std::string& dir) {
    std::vector<std::string> out;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') out.emplace_back(e->d_name);
        ::closedir(d);
    }
    // readdir promises no order, and the tests compare whole lists.
    std::sort(out.begin(), out.end());
    return out;
}

// The marker keeps a missing file apart from an empty one, a difference the load cases depend on.
std::string readAll(const std::string& path) {
    auto t = platform::readFile(path);
    return t ? *t : std::string("<absent>");
}

class StoreFiles : public ::testing::Test {
protected:
    // Runs before each test, so a copy recorded for a day by one test cannot stop the next test
    // from getting its own.
    void SetUp() override {
        platform::settings().dataDir = dir.path();
        document::resetDailyCopies();
        EXPECT_TRUE(platform::openLog(platform::joinPath(dir.path(), "serveur.log")));
    }
    std::string path(const std::string& name) const { return platform::joinPath(dir.path(), name); }
    // Stands for an edit: document, revision and flag move together, as flush writes the first two
    // and acts on the third. It takes no lock, so it suits tests with a single thread, and the
    // text must be valid JSON because the result is dereferenced unchecked.
    void change(document::Store& s, std::string_view docText) {
        s.doc = *json::parse(docText);
        ++s.rev;
        s.dirty = true;
    }
    ovtest::TempDir dir;
};

TEST_F(StoreFiles, LoadAcceptsOnlyAFileWithADocument) {
    // Unreadable files are also kept aside, so the first write of the new
    // empty document does not destroy them.
    struct Case { const char* content; int64_t rev; const char* doc; bool aside; };
    // Two kinds of rejection: valid JSON whose "doc" is null or absent just gives an empty store
    // with revision 0, even if "rev" says 5. Broken text, a "doc" that is not an object, or a
    // "rev" that is not a whole number also puts the file aside. An empty file counts as broken, a
    // missing one does not.
    const Case cases[] = {
        {nullptr, 0, nullptr, false},
        {R"({"doc":{"a":[1,{"b":"é"}]},"rev":7})", 7, R"({"a":[1,{"b":"é"}]})", false},
        {R"({"rev":4,"doc":{}})", 4, "{}", false},
        {R"({"doc":null,"rev":5})", 0, nullptr, false},
        {R"({"rev":5})", 0, nullptr, false},
        {R"({"doc":{"a":1})", 0, nullptr, true},
        {R"({"doc":[1],"rev":3})", 0, nullptr, true},
        {R"({"doc":{"a":1},"rev":1.5})", 0, nullptr, true},
        {R"({"doc":{"a":1},"rev":"3"})", 0, nullptr, true},
        {"", 0, nullptr, true},
    };
    // Both files are removed first; a copy put aside by one case would otherwise be taken for the
    // next one's.
    for (const Case& c : cases) {
        ::unlink(path("nouveau.json").c_str());
        ::unlink(path("nouveau.json.illisible").c_str());
        if (c.content) {
            ASSERT_EQ(platform::writeDurable(path("nouveau.json"), c.content).error(), "");
        }
        document::Store s("nouveau");
        s.load();
        EXPECT_EQ(s.file, path("nouveau.json"));
        EXPECT_EQ(s.rev, c.rev) << (c.content ? c.content : "(no file)");
        EXPECT_EQ(s.doc.has_value(), c.doc != nullptr) << (c.content ? c.content : "(no file)");
        if (c.doc && s.doc) {
            EXPECT_EQ(*s.doc, *json::parse(c.doc));
        }
        // The copy must hold the very bytes that could not be read, so nothing is lost to whoever
        // wants to repair it.
        EXPECT_EQ(readAll(path("nouveau.json.illisible")), c.aside ? c.content : "<absent>");
        EXPECT_FALSE(s.dirty);
    }
}

TEST_F(StoreFiles, FlushWritesTheEncodedFileOnlyWhenDirty) {
    document::Store s("nouveau");
    s.load();
    s.flush();  // new store: nothing to write
    EXPECT_EQ(readAll(s.file), "<absent>");
    s.dirty = true;
    s.flush();  // dirty but no document yet
    EXPECT_EQ(readAll(s.file), "<absent>");

    change(s, R"({"z":1,"a":{"y":"<&>","b":[1.5,1e21,1e-7,null,true]}})");
    s.flush();
    EXPECT_FALSE(s.dirty);
    EXPECT_EQ(readAll(s.file),
              R"({"doc":{"a":{"b":[1.5,1e+21,1e-7,null,true],"y":"\u003c\u0026\u003e"},"z":1},"rev":1})");
    struct stat st {};
    ASSERT_EQ(::stat(s.file.c_str(), &st), 0);
    // Readable and writable by the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A clean store leaves the file alone; a reload gives back the document.
    ASSERT_EQ(platform::writeDurable(s.file, "{\"doc\":{},\"rev\":99}").error(), "");
    // Revision 99 was planted behind the store's back; it would vanish if a store that is not
    // dirty wrote anyway.
    s.flush();
    EXPECT_EQ(readAll(s.file), "{\"doc\":{},\"rev\":99}");
}

TEST_F(StoreFiles, WriteFailureKeepsTheOldFileAndTheStoreDirty) {
    document::Store s("nouveau");
    s.load();
    change(s, R"({"a":1})");
    s.flush();
    std::string before = readAll(s.file);
    // A folder where the temporary file should go makes the write fail.
    ASSERT_EQ(::mkdir((s.file + ".tmp").c_str(), 0700), 0);
    change(s, R"({"a":2})");
    // Two attempts in a row, because the failure has to be logged each time and not just the
    // first.
    s.flush();
    s.flush();
    EXPECT_TRUE(s.dirty);
    EXPECT_EQ(readAll(s.file), before);
    std::string log = readAll(path("serveur.log"));
    size_t first = log.find("ERREUR écriture ");
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_NE(log.find("ERREUR écriture ", first + 1), std::string::npos) << "logged at every attempt";
    // Once the obstacle is gone the next tick writes the new document.
    ASSERT_EQ(::rmdir((s.file + ".tmp").c_str()), 0);
    s.flush();
    EXPECT_FALSE(s.dirty);
    EXPECT_EQ(readAll(s.file), R"({"doc":{"a":2},"rev":2})");
}

// The file is written outside the store's lock: changes made meanwhile must
// never be lost, and a slower older write must never replace a newer file.
TEST_F(StoreFiles, ChangesMadeDuringAWriteGoOutWithTheNextFlush) {
    document::Store s("nouveau");
    s.load();
    std::atomic<bool> done{false};
    // Flushes without pause while the loop below makes 3000 changes, so that many of them are
    // likely to fall in the middle of a write.
    std::thread flusher([&] {
        while (!done) s.flush();
    });
    for (int i = 1; i <= 3000; ++i) {
        // Held for the whole change, so the flusher cannot see a new document with an old revision
        // or a flag not yet raised.
        platform::Lock lk(s.mu);
        s.doc = json::Value::object();
        s.doc->set("n", json::Value(double(i)));
        ++s.rev;
        s.dirty = true;
    }
    done = true;
    flusher.join();
    std::string seen = readAll(s.file);
    // Needed for the last changes, which may have come after the flusher's final round. If a write
    // in progress had cleared the flag for a change it did not contain, this call would write
    // nothing and the file would stay behind 3000.
    s.flush();
    EXPECT_EQ(readAll(s.file), R"({"doc":{"n":3000},"rev":3000})") << "after a last flush; the flusher left " << seen;
    EXPECT_FALSE(s.dirty);
}

TEST_F(StoreFiles, RenameFailureIsLoggedAsSuch) {
    document::Store s("ancien");
    s.load();
    // A non-empty folder in place of the store file cannot be replaced.
    ASSERT_EQ(::mkdir(s.file.c_str(), 0700), 0);
    ASSERT_EQ(platform::writeDurable(platform::joinPath(s.file, "x"), "x").error(), "");
    change(s, R"({"a":1})");
    // Here the temporary file can be written and the step that fails is putting it in place, hence
    // a log message different from the one for a failed write.
    s.flush();
    EXPECT_TRUE(s.dirty);
    EXPECT_NE(readAll(path("serveur.log")).find("ERREUR renommage "), std::string::npos);
}

TEST_F(StoreFiles, OneDailyCopyPerDayAsOfItsFirstWrite) {
    ovtest::TestClock clock;
    document::Store s("nouveau");
    s.load();
    std::string copies = path("sauvegardes");
    change(s, R"({"a":1})");
    // The clock is set before each flush, since the copy's date comes from the moment of the
    // write.
    clock.at(localTime(2025, 3, 14, 23, 59));
    s.flush();
    change(s, R"({"a":2})");
    clock.at(localTime(2025, 3, 14, 23, 59));
    s.flush();  // same day: the copy stays
    change(s, R"({"a":3})");
    clock.at(localTime(2025, 3, 15, 0, 1));
    s.flush();
    EXPECT_EQ(listDir(copies), (std::vector<std::string>{"nouveau_2025-03-14.json", "nouveau_2025-03-15.json"}));
    EXPECT_EQ(readAll(platform::joinPath(copies, "nouveau_2025-03-14.json")), R"({"doc":{"a":1},"rev":1})");
    // The first write of the 15th is the one with a=3, so that day's copy equals the store's file,
    // while the copy of the 14th stays at a=1 despite the second write that day.
    EXPECT_EQ(readAll(platform::joinPath(copies, "nouveau_2025-03-15.json")), readAll(s.file));

    // A restart the same day overwrites that day's copy at its first write.
    document::resetDailyCopies();
    change(s, R"({"a":4})");
    clock.at(localTime(2025, 3, 15, 8, 0));
    s.flush();
    EXPECT_EQ(readAll(platform::joinPath(copies, "nouveau_2025-03-15.json")), R"({"doc":{"a":4},"rev":4})");
}

TEST_F(StoreFiles, DailyCopiesArePrunedToSixtyPerStore) {
    ovtest::TestClock clock;
    std::string copies = path("sauvegardes");
    ASSERT_EQ(platform::makeDirs(copies).error(), "");
    std::vector<std::string> old;
    for (int i = 0; i < 61; ++i) {
        char name[64];
        // Days run from 1 to 28 so that each date exists: i=27 gives 2024-01-28, i=28 gives
        // 2024-02-01 and i=60 gives 2024-03-05. Names therefore sort in date order.
        std::snprintf(name, sizeof name, "nouveau_2024-%02d-%02d.json", 1 + i / 28, 1 + i % 28);
        old.emplace_back(name);
        ASSERT_EQ(platform::writeDurable(platform::joinPath(copies, name), "{}").error(), "");
    }
    const std::vector<std::string> others = {"ancien_2020-01-01.json", "ancien_2020-01-02.json", "nouveau.txt"};
    for (const auto& n : others) ASSERT_EQ(platform::writeDurable(platform::joinPath(copies, n), "{}").error(), "");

    document::Store s("nouveau");
    s.load();
    change(s, R"({"a":1})");
    clock.at(localTime(2025, 1, 2, 10, 0));
    s.flush();
    std::vector<std::string> now = listDir(copies);
    // The 61 old copies and today's make 62, so the two oldest go and 60 remain. The other store's
    // copies and the .txt file are not counted and not removed, though they are older or share the
    // name's beginning.
    std::vector<std::string> expect(old.begin() + 2, old.end());
    expect.push_back("nouveau_2025-01-02.json");
    expect.insert(expect.end(), others.begin(), others.end());
    std::sort(expect.begin(), expect.end());
    EXPECT_EQ(now, expect);
}

}  // namespace

namespace {

// The writer's copy of a document: equal to it, whatever its shape, also
// nested far deeper than a recursive copy's stack would take.
TEST(WritersCopy, EqualsItsSourceAtAnyDepth) {
    json::Value nested = json::Value::object();
    json::Value* at = &nested;
    for (int i = 0; i < 200000; ++i) at = i % 2 ? &at->push(json::Value::array()) : &at->set("k", json::Value::object());
    at->set("v", json::Value("fond"));
    const std::vector<std::string> texts = {
        R"(null)", R"(12.5)", R"("un texte de plus de quatorze octets")", R"([])", R"({})",
        R"({"b":[1,2,{"c":null,"a":[true,false,"x"]}],"a":{"z":{},"y":[]},"":"vide"})",
        R"([[[[1]]],{"x":[{"y":[{"z":"\u00e9"}]}]}])",
    };
    for (const std::string& t : texts) {
        auto v = json::parse(t);
        ASSERT_TRUE(v) << t;
        json::Value c = document::copyOf(*v);
        // Both the text and the values are compared, so a difference that one of the two does not
        // show can still be caught by the other.
        EXPECT_EQ(json::toJson(c), json::toJson(*v)) << t;
        EXPECT_EQ(c, *v) << t;
    }
    json::Value c = document::copyOf(nested);
    // Walked down side by side without recursion.
    const json::Value* a = &nested;
    const json::Value* b = &c;
    size_t depth = 0;
    // Follows the single child of each container. Kind, size and name are asserted on the copy
    // before stepping into it, so a wrong copy ends the test instead of being read out of range.
    while (a->isArray() || a->isObject()) {
        ASSERT_EQ(a->isArray(), b->isArray()) << depth;
        if (a->isArray()) {
            ASSERT_EQ(b->asArray().size(), 1u) << depth;
            a = &a->asArray()[0];
            b = &b->asArray()[0];
        } else {
            ASSERT_EQ(b->asObject().size(), 1u) << depth;
            ASSERT_EQ(a->asObject().at(0).name(), b->asObject().at(0).name()) << depth;
            a = &a->asObject().at(0).value;
            b = &b->asObject().at(0).value;
        }
        ++depth;
    }
    // The outermost object plus the 200000 containers added by the loop. Reaching this count shows
    // that the copy was not cut short on the way down.
    EXPECT_EQ(depth, 200001u);
    EXPECT_EQ(b->asString(), "fond");
}

}  // namespace
