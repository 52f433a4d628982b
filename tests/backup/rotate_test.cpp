// Listing and pruning of a backup folder.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "tests/backup/bk_support.h"

namespace {

class BackupRotation : public bktest::Fixture {
protected:
    std::string name(const char* label, int i) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "OV_%s_20250101-%06d.ovb", label, i);
        return buf;
    }
    void put(const std::string& n) {
        ::mkdir(dir.c_str(), 0700);
        bktest::writeRaw(dir + "/" + n, "x");
    }
    std::vector<std::string> listed() {
        std::vector<std::string> out;
        for (const bkFile& f : files(dir)) out.push_back(f.name);
        return out;
    }
};

TEST_F(BackupRotation, KeepsTheNewestAndTheUnsent) {
    struct Case {
        const char* name;
        int autos, manuels;
        int64_t keep;
        bool cloud;
        int unsentFirst;  // with a cloud target: the first files of the list not sent
        std::vector<int> gone;  // the "auto" files that must be deleted
    };
    const Case cases[] = {
        {"31 files keep 30", 31, 0, 30, false, 0, {0}},
        {"exactly keep", 30, 0, 30, false, 0, {}},
        {"cloud, first two unsent", 5, 0, 3, true, 2, {}},
        {"cloud, first unsent", 5, 0, 3, true, 1, {1}},
        {"cloud, all sent", 5, 0, 3, true, 0, {0, 1}},
        {"no cloud, unsent deleted", 5, 0, 3, false, 5, {0, 1}},
        {"labels", 35, 2, 30, false, 0, {0, 1, 2, 3, 4, 5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ovtest::TempDir t;
        dir = t.path() + "/sauv";
        cfgDir = t.path() + "/config";
        auto m = make();
        if (c.cloud) m->cfg.Cloud.Type = "webdav";
        for (int i = 0; i < c.autos; ++i) {
            put(name("auto", i));
            m->sent[name("auto", i)] = i < c.unsentFirst ? "" : "2025-01-01 12:00:00";
        }
        // Older by their time stamp, but later by name: never reached first.
        for (int i = 0; i < c.manuels; ++i) put(name("manuel", i));
        rotate(*m, dir, c.keep);

        std::vector<std::string> want;
        for (int i = 0; i < c.autos; ++i) {
            bool gone = std::find(c.gone.begin(), c.gone.end(), i) != c.gone.end();
            if (!gone) want.push_back(name("auto", i));
            EXPECT_EQ(m->sent.count(name("auto", i)), gone ? 0u : 1u) << i;
        }
        for (int i = 0; i < c.manuels; ++i) want.push_back(name("manuel", i));
        EXPECT_EQ(listed(), want);
        // The sent list is written even when nothing was deleted.
        std::optional<std::string> sentText = bktest::readRaw(sentFile());
        ASSERT_TRUE(sentText);
        std::optional<json::Value> v = json::parse(*sentText);
        ASSERT_TRUE(v && v->isObject());
        EXPECT_EQ(v->asObject().size(), m->sent.size());
    }
}

TEST_F(BackupRotation, OnlyBackupFilesAreListedOrTouched) {
    auto m = make();
    for (int i = 0; i < 5; ++i) put(name("auto", i));
    const std::string others[] = {name("auto", 0) + ".tmp", "ov_auto_20240101-000000.ovb", "OV_auto.OVB", "notes.txt",
                                  "OV_.ovb.bak"};
    for (const std::string& o : others) put(o);
    const std::string sub = dir + "/" + name("aaa", 0);  // a folder named like a backup file
    ::mkdir(sub.c_str(), 0700);

    std::vector<bkFile> fl = files(dir);
    ASSERT_EQ(fl.size(), 5u);
    EXPECT_EQ(fl[0].name, name("auto", 0));
    EXPECT_EQ(fl[0].size, 1);

    rotate(*m, dir, 3);
    EXPECT_EQ(listed(), (std::vector<std::string>{name("auto", 2), name("auto", 3), name("auto", 4)}));
    for (const std::string& o : others) EXPECT_TRUE(bktest::exists(dir + "/" + o)) << o;
    EXPECT_TRUE(bktest::exists(sub));
}

TEST_F(BackupRotation, ListingGivesSizeAndModificationTime) {
    put("OV_b_1.ovb");
    bktest::writeRaw(dir + "/OV_a_1.ovb", "contenu");
    timespec times[2] = {{1700000000, 0}, {1700000000, 250000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir + "/OV_a_1.ovb").c_str(), times, 0), 0);
    std::vector<bkFile> fl = files(dir);
    ASSERT_EQ(fl.size(), 2u);
    EXPECT_EQ(fl[0].name, "OV_a_1.ovb");
    EXPECT_EQ(fl[0].size, 7);
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(fl[0].mtime.time_since_epoch()).count(),
              1700000000250LL);
    EXPECT_EQ(fl[1].name, "OV_b_1.ovb");
}

TEST_F(BackupRotation, MissingFolderListsNothing) {
    auto m = make();
    m->sent["OV_auto_x.ovb"] = "2025-01-01 00:00:00";
    EXPECT_TRUE(files(dir + "/absent").empty());
    bktest::writeRaw(tmp.path() + "/plain", "x");
    EXPECT_TRUE(files(tmp.path() + "/plain").empty());
    rotate(*m, dir + "/absent", 3);
    EXPECT_EQ(m->sent.size(), 1u);
}

}  // namespace
