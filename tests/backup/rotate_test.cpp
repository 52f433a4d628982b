// Listing and pruning of a backup folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
        for (const backup::bkFile& f : backup::files(dir)) out.push_back(f.name);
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
        int manuelsGone = 0;    // the first "manuel" files that must be deleted
    };
    const Case cases[] = {
        {"31 files keep 30", 31, 0, 30, false, 0, {0}},
        {"exactly keep", 30, 0, 30, false, 0, {}},
        {"cloud, first two unsent", 5, 0, 3, true, 2, {}},
        {"cloud, first unsent", 5, 0, 3, true, 1, {1}},
        {"cloud, all sent", 5, 0, 3, true, 0, {0, 1}},
        {"no cloud, unsent deleted", 5, 0, 3, false, 5, {0, 1}},
        // Time stamps, not labels, decide: manuel i carries the stamp of auto i,
        // so the seven oldest are auto 0, manuel 0, auto 1, manuel 1, auto 2 to 4.
        {"labels", 35, 2, 30, false, 0, {0, 1, 2, 3, 4}, 2},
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
            cloud::targetOf(*m).sent[name("auto", i)] = i < c.unsentFirst ? "" : "2025-01-01 12:00:00";
        }
        for (int i = 0; i < c.manuels; ++i) put(name("manuel", i));
        backup::rotate(*m, dir, c.keep);

        std::vector<std::string> want;
        for (int i = 0; i < c.autos; ++i) {
            bool gone = std::find(c.gone.begin(), c.gone.end(), i) != c.gone.end();
            if (!gone) want.push_back(name("auto", i));
            EXPECT_EQ(cloud::targetOf(*m).sent.count(name("auto", i)), gone ? 0u : 1u) << i;
        }
        for (int i = c.manuelsGone; i < c.manuels; ++i) want.push_back(name("manuel", i));
        std::sort(want.begin(), want.end());
        EXPECT_EQ(listed(), want);
        // The sent list is written even when nothing was deleted.
        std::optional<std::string> sentText = bktest::readRaw(sentFile());
        ASSERT_TRUE(sentText);
        std::optional<json::Value> v = json::parse(*sentText);
        ASSERT_TRUE(v && v->isObject());
        EXPECT_EQ(v->asObject().size(), cloud::targetOf(*m).sent.size());
    }
}

// Which files stay, oldest first by the stamp in the name: the labels sort
// "auto" < "fermeture" < "manuel" by name, which must not matter.
TEST_F(BackupRotation, NewestByTimeStampWhateverTheLabel) {
    struct Case {
        const char* what;
        std::vector<std::string> present;  // in the folder before the rotation
        std::string written;               // the file just written
        int64_t keep;
        bool cloud;
        std::vector<std::string> unsent;   // with a cloud target
        std::vector<std::string> kept;     // the folder after it, in name order
    };
    const std::string a1 = "OV_auto_20240101-120000.ovb", a9 = "OV_auto_20260101-120000.ovb";
    const std::string m1 = "OV_manuel_20240101-120000.ovb", m2 = "OV_manuel_20240102-120000.ovb",
                      m3 = "OV_manuel_20240103-120000.ovb";
    const std::string f1 = "OV_fermeture_20240102-120000.ovb", f5 = "OV_fermeture_20250101-080000.ovb";
    const std::string dup = "OV_manuel_20240104-120000 (1).ovb";  // a browser's second download
    const std::string odd = "OV_cle-usb.ovb", badDate = "OV_auto_20241399-250000.ovb";
    const Case cases[] = {
        // Three downloaded "manuel" copies and the automatic backup just made:
        // the new file stays, the oldest copy goes.
        {"new auto beside three manuel", {m1, m2, m3, a9}, a9, 3, false, {}, {a9, m2, m3}},
        {"labels mixed", {a1, f1, m3, f5, a9}, a9, 3, false, {}, {a9, f5, m3}},
        // Equal stamps: by name.
        {"tie by name", {a1, m1, m2}, m2, 2, false, {}, {m1, m2}},
        // A clock set back: the file just written carries the oldest stamp and
        // still stays (the pass then deletes nothing this time).
        {"written oldest", {a1, m2, m3}, a1, 2, false, {}, {a1, m2, m3}},
        // Names without a readable stamp are the oldest, but a name this
        // server does not write is never deleted.
        {"unreadable stamp oldest", {odd, m1, m2, m3, a9}, a9, 3, false, {}, {odd, m2, m3, a9}},
        {"impossible date oldest", {badDate, m1, m2, m3}, m3, 3, false, {}, {badDate, m1, m2, m3}},
        {"a browser's copy is ordered by its stamp, never deleted", {dup, m1, m2, m3}, m3, 2, false, {}, {dup, m3}},
        {"unsent kept with a cloud target", {a1, m1, m2, m3}, m3, 2, true, {a1}, {a1, m2, m3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ovtest::TempDir t;
        dir = t.path() + "/sauv";
        cfgDir = t.path() + "/config";
        auto m = make();
        if (c.cloud) m->cfg.Cloud.Type = "dossier";
        for (const std::string& n : c.present) {
            put(n);
            bool unsent = std::find(c.unsent.begin(), c.unsent.end(), n) != c.unsent.end();
            if (!unsent) cloud::targetOf(*m).sent[n] = "2024-01-01 12:00:00";
        }
        backup::rotate(*m, dir, c.keep, c.written);
        std::vector<std::string> want = c.kept;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(listed(), want);
        for (const std::string& n : c.present) {
            bool kept = std::find(want.begin(), want.end(), n) != want.end();
            bool unsent = std::find(c.unsent.begin(), c.unsent.end(), n) != c.unsent.end();
            EXPECT_EQ(cloud::targetOf(*m).sent.count(n), kept && !unsent ? 1u : 0u) << n;
        }
    }
}

TEST_F(BackupRotation, TimeStampsAndServerNames) {
    struct Case { const char* name; const char* stamp; bool server; };
    const Case cases[] = {
        {"OV_auto_20261219-083000.ovb", "20261219-083000", true},
        {"OV_manuel_20261219-083000.ovb", "20261219-083000", true},
        {"OV_fermeture_20261219-235960.ovb", "20261219-235960", true},
        {"OV_manuel_20261219-083000 (1).ovb", "20261219-083000", false},
        {"OV_test_connexion.ovb", "", false},
        {"OV_autre_20261219-083000.ovb", "20261219-083000", false},
        {"OV_auto_20261319-083000.ovb", "", false},  // month 13
        {"OV_auto_20261219-246000.ovb", "", false},
        {"OV_auto_2026121-0830000.ovb", "", false},
        {"OV__20261219-083000.ovb", "20261219-083000", false},
        {"OV_20261219-083000.ovb", "", false},
        {"OV_auto_20261219-083000.ovb.tmp", "", false},
        {"ov_auto_20261219-083000.ovb", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(backup::backupStamp(c.name), c.stamp) << c.name;
        EXPECT_EQ(backup::serverBackupName(c.name), c.server) << c.name;
    }
}

// A backup being checked is staged under a name of its own; one left by a
// process that ended in the middle is removed once it is an hour old.
TEST_F(BackupRotation, StaleStagedFilesGo) {
    auto m = make();
    const std::string stale = name("auto", 1) + ".0123456789ab.verif", staleTmp = name("auto", 2) + ".00aa11bb22cc.verif.tmp",
                      fresh = name("auto", 3) + ".fedcba987654.verif";
    const std::string others[] = {"notes.verif", name("auto", 4) + ".verif", name("auto", 5) + ".0123456789AB.verif",
                                  name("auto", 6) + ".0123456789ab.tmp"};
    for (const std::string& n : {stale, staleTmp, fresh}) put(n);
    for (const std::string& n : others) put(n);
    const timespec old[2] = {{time(nullptr) - 7200, 0}, {time(nullptr) - 7200, 0}};
    for (const std::string& n : {stale, staleTmp}) ASSERT_EQ(::utimensat(AT_FDCWD, (dir + "/" + n).c_str(), old, 0), 0);
    for (const std::string& n : others) ASSERT_EQ(::utimensat(AT_FDCWD, (dir + "/" + n).c_str(), old, 0), 0);
    EXPECT_TRUE(listed().empty());
    backup::rotate(*m, dir, 3);
    EXPECT_FALSE(bktest::exists(dir + "/" + stale));
    EXPECT_FALSE(bktest::exists(dir + "/" + staleTmp));
    EXPECT_TRUE(bktest::exists(dir + "/" + fresh));
    for (const std::string& n : others) EXPECT_TRUE(bktest::exists(dir + "/" + n)) << n;
    EXPECT_TRUE(backup::stagedName(stale));
    EXPECT_FALSE(backup::stagedName(others[0]));
}

TEST_F(BackupRotation, OnlyBackupFilesAreListedOrTouched) {
    auto m = make();
    for (int i = 0; i < 5; ++i) put(name("auto", i));
    const std::string others[] = {name("auto", 0) + ".tmp", "ov_auto_20240101-000000.ovb", "OV_auto.OVB", "notes.txt",
                                  "OV_.ovb.bak"};
    for (const std::string& o : others) put(o);
    const std::string sub = dir + "/" + name("aaa", 0);  // a folder named like a backup file
    ::mkdir(sub.c_str(), 0700);
    // Links named like backups, to a file outside and to a backup inside:
    // neither is listed (so never sent), nor pruned.
    bktest::writeRaw(dir + "/../secret.txt", "hors du dossier");
    const std::string outLink = dir + "/" + name("aab", 0), inLink = dir + "/" + name("aab", 1);
    ASSERT_EQ(::symlink((dir + "/../secret.txt").c_str(), outLink.c_str()), 0);
    ASSERT_EQ(::symlink((dir + "/" + name("auto", 4)).c_str(), inLink.c_str()), 0);

    std::vector<backup::bkFile> fl = backup::files(dir);
    ASSERT_EQ(fl.size(), 5u);
    EXPECT_EQ(fl[0].name, name("auto", 0));
    EXPECT_EQ(fl[0].size, 1);

    backup::rotate(*m, dir, 3);
    EXPECT_EQ(listed(), (std::vector<std::string>{name("auto", 2), name("auto", 3), name("auto", 4)}));
    for (const std::string& o : others) EXPECT_TRUE(bktest::exists(dir + "/" + o)) << o;
    EXPECT_TRUE(bktest::exists(sub));
    struct stat st {};
    EXPECT_EQ(::lstat(outLink.c_str(), &st), 0);
    EXPECT_EQ(::lstat(inLink.c_str(), &st), 0);
}

// After a restart the last backup is the newest file the server named (it
// got its name once read back and checked); a copy put there by hand does
// not count.
TEST_F(BackupRotation, LastBackupAfterARestartIsTheNewestServerFile) {
    EXPECT_EQ(make()->lastLocal, "");
    put(name("auto", 1));
    put(name("manuel", 2));
    put("OV_manuel_20250101-000003 (1).ovb");
    auto at = [&](const std::string& n, time_t t) {
        struct timespec ts[2] = {{t, 0}, {t, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (dir + "/" + n).c_str(), ts, 0), 0);
    };
    at(name("auto", 1), 1700000000);
    at(name("manuel", 2), 1700003600);
    at("OV_manuel_20250101-000003 (1).ovb", 1800000000);
    auto m = make();
    platform::Lock lk(m->mu);
    EXPECT_EQ(m->lastLocal, platform::localDateTime(std::chrono::system_clock::from_time_t(1700003600)));
}

TEST_F(BackupRotation, ListingGivesSizeAndModificationTime) {
    put("OV_b_1.ovb");
    bktest::writeRaw(dir + "/OV_a_1.ovb", "contenu");
    timespec times[2] = {{1700000000, 0}, {1700000000, 250000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir + "/OV_a_1.ovb").c_str(), times, 0), 0);
    std::vector<backup::bkFile> fl = backup::files(dir);
    ASSERT_EQ(fl.size(), 2u);
    EXPECT_EQ(fl[0].name, "OV_a_1.ovb");
    EXPECT_EQ(fl[0].size, 7);
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(fl[0].mtime.time_since_epoch()).count(),
              1700000000250LL);
    EXPECT_EQ(fl[1].name, "OV_b_1.ovb");
}

TEST_F(BackupRotation, MissingFolderListsNothing) {
    auto m = make();
    cloud::targetOf(*m).sent["OV_auto_x.ovb"] = "2025-01-01 00:00:00";
    EXPECT_TRUE(backup::files(dir + "/absent").empty());
    bktest::writeRaw(tmp.path() + "/plain", "x");
    EXPECT_TRUE(backup::files(tmp.path() + "/plain").empty());
    backup::rotate(*m, dir + "/absent", 3);
    EXPECT_EQ(cloud::targetOf(*m).sent.size(), 1u);
}

}  // namespace
