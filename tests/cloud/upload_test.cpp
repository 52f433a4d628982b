// The upload pass, the synced-folder target, folder detection and the connection test.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "cloud_support.h"
#include "fake_http.h"
#include "json/reader.h"

namespace {

using ct::Mgr;

// Checks the cloud code from outside, through its public calls and their traces: files in the
// target folder, the sent list in memory and on disk, the last error and the HTTP replies. Most
// tests build a Mgr, add backup files, set a target and then run a pass or an API handler. Shared
// state is read or changed under the manager's lock. Tests that depend on HOME, TMPDIR or OneDrive
// replace these variables for their own duration, so they must not run in parallel threads of one
// process.
std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") out.push_back(n);
        }
        closedir(d);
    }
    // readdir gives no fixed order; sorting lets callers compare whole lists.
    std::sort(out.begin(), out.end());
    return out;
}

// Sets an environment variable for the life of the object.
struct EnvVar {
    std::string name;
    std::string old;
    bool had;
    // A null v removes the variable instead of setting it. The flag had tells a variable that was
    // unset from one that was set to an empty text, so the destructor can restore either state.
    EnvVar(const std::string& n, const char* v) : name(n) {
        const char* o = std::getenv(n.c_str());
        had = o != nullptr;
        if (o) old = o;
        if (v) setenv(n.c_str(), v, 1);
        else unsetenv(n.c_str());
    }
    ~EnvVar() {
        if (had) setenv(name.c_str(), old.c_str(), 1);
        else unsetenv(name.c_str());
    }
};

// A body that does not parse gives a default Value, so the calling test goes on to its own checks.
json::Value body(const http::Reply& w) {
    auto v = json::parse(w.body);
    return v ? *v : json::Value();
}

// The marker keeps a missing or non-string member distinct from a string that is present but
// empty.
std::string str(const json::Value& v, const char* k) {
    const json::Value* x = v.get(k);
    return x && x->isString() ? std::string(x->asString()) : std::string("<absent>");
}

TEST(UploadPass, NoTargetChangesNothing) {
    Mgr g;
    g.add("OV_auto_1.ovb", "a");
    {
        platform::Lock l(g.m->mu);
        g.m->lastErr = "ancienne erreur";
    }
    cloud::uploadPending(*g.m);
    // Held to the end of the test, because the checks below read the manager's fields directly.
    platform::Lock l(g.m->mu);
    EXPECT_TRUE(g.t().sent.empty());
    EXPECT_EQ(g.m->lastErr, "ancienne erreur");
    EXPECT_FALSE(g.t().uploading);
}

TEST(UploadPass, FailureStopsThePassAndTheNextPassResumes) {
    Mgr g;
    std::string target = g.tmp.path() + "/cloud";
    const std::vector<std::string> names = {"OV_auto_2025-01-01_10-00-00.ovb", "OV_auto_2025-01-02_10-00-00.ovb",
                                            "OV_auto_2025-01-03_10-00-00.ovb"};
    // Each file gets different arguments, 1000 and 0, 1001 and 1, 1002 and 2, so a mix-up between
    // files shows when contents are compared.
    for (size_t i = 0; i < names.size(); ++i) g.add(names[i], ct::binary(1000 + i, unsigned(i)));
    g.add("autre.txt", "not a backup");
    g.setCloud(ct::folderTarget(target));
    // A folder where the second file must go: its write fails.
    EXPECT_TRUE(platform::makeDirs(target + "/" + names[1], 0700).ok());
    // A direct upload of the blocked file yields the error text that the pass must later leave in
    // lastErr.
    std::string expected = cloud::uploadOne(*g.m, g.backups, names[1], ct::folderTarget(target));
    ASSERT_FALSE(expected.empty());

    cloud::uploadPending(*g.m);
    std::string t = g.sentOf(names[0]);
    EXPECT_TRUE(std::regex_match(t, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"))) << t;
    EXPECT_EQ(ct::readAll(target + "/" + names[0]), ct::binary(1000, 0));
    EXPECT_EQ(g.sentOf(names[1]), "");
    EXPECT_EQ(g.sentOf(names[2]), "");
    EXPECT_FALSE(ct::exists(target + "/" + names[2])) << "the third file must wait";
    EXPECT_FALSE(ct::exists(target + "/autre.txt"));
    // Each write has a temporary name of its own.
    auto shape = [](const std::string& e) { return std::regex_replace(e, std::regex(R"(\.[0-9a-f]{16}\.tmp)"), ".*.tmp"); };
    // The two attempts used different temporary names, so both texts are normalised first:
    // ".0123456789abcdef.tmp" becomes ".*.tmp".
    EXPECT_EQ(shape(g.lastErr()), shape(expected));
    // Proves that the error does contain a temporary name of the expected form; otherwise the
    // normalising above would have compared nothing special.
    EXPECT_NE(shape(expected), expected) << expected;
    {
        platform::Lock l(g.m->mu);
        EXPECT_EQ(g.t().lastUp, t);
        EXPECT_FALSE(g.t().uploading);
    }
    // The sent list on disk already holds the first file.
    auto saved = json::parse(ct::readAll(g.t().sentPath));
    // Stops the test here on a bad file, since saved is dereferenced below.
    ASSERT_TRUE(saved && saved->isObject());
    EXPECT_EQ(str(*saved, names[0].c_str()), t);
    // One entry only: neither the failed file nor the waiting one may be recorded.
    EXPECT_EQ(saved->asObject().size(), 1u);

    ::rmdir((target + "/" + names[1]).c_str());
    // With the blocking folder gone, the second pass sends the two remaining files, and its
    // success clears the last error.
    cloud::uploadPending(*g.m);
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_NE(g.sentOf(names[i]), "") << names[i];
        EXPECT_EQ(ct::readAll(target + "/" + names[i]), ct::binary(1000 + i, unsigned(i)));
    }
    EXPECT_EQ(g.lastErr(), "");
}

TEST(UploadPass, SentFilesAndRunningPassesAreLeftAlone) {
    Mgr g;
    std::string target = g.tmp.path() + "/cloud";
    g.add("OV_a.ovb", "a");
    g.add("OV_b.ovb", "b");
    g.setCloud(ct::folderTarget(target));
    {
        // Sets the state by hand: one file already sent, one with an empty time, and a pass that
        // seems to be under way.
        platform::Lock l(g.m->mu);
        g.t().sent["OV_a.ovb"] = "2025-01-01 00:00:00";
        g.t().sent["OV_b.ovb"] = "";  // an empty text counts as not sent
        g.t().uploading = true;       // another pass is running
    }
    cloud::uploadPending(*g.m);
    EXPECT_FALSE(ct::exists(target + "/OV_b.ovb")) << "a second pass must not start";
    {
        platform::Lock l(g.m->mu);
        EXPECT_TRUE(g.t().uploading) << "the running pass keeps its mark";
        g.t().uploading = false;
    }
    // With the mark cleared, only OV_b.ovb is copied. OV_a.ovb has a time, so it is skipped and
    // keeps that time.
    cloud::uploadPending(*g.m);
    EXPECT_FALSE(ct::exists(target + "/OV_a.ovb"));
    EXPECT_EQ(ct::readAll(target + "/OV_b.ovb"), "b");
    EXPECT_EQ(g.sentOf("OV_a.ovb"), "2025-01-01 00:00:00");
}

TEST(UploadPass, BackgroundPassUploads) {
    Mgr g;
    std::string target = g.tmp.path() + "/cloud";
    g.add("OV_a.ovb", "a");
    g.setCloud(ct::folderTarget(target));
    cloud::startUploadPending(*g.m);
    // Without this wait, the checks could run before the background upload has finished.
    cloud::waitBackgroundUploads();
    EXPECT_NE(g.sentOf("OV_a.ovb"), "");
    EXPECT_EQ(ct::readAll(target + "/OV_a.ovb"), "a");
}

TEST(SyncedFolder, Cases) {
    Mgr g;
    g.add("OV_x.ovb", ct::binary(5000));
    // A regular file used as a parent folder, so the folder below it cannot be created.
    std::string aFile = g.tmp.path() + "/plainfile";
    ct::writeFile(aFile, "x");
    struct Case {
        std::string folder;
        std::string name;
        // A lone "?" accepts any non-empty error, as that text comes from the platform.
        std::string errPrefix;  // empty: success expected
    } cases[] = {
        {"   \t ", "OV_x.ovb", "dossier cloud non défini"},
        {"", "OV_x.ovb", "dossier cloud non défini"},
        {g.tmp.path() + "/a/b/c", "OV_x.ovb", ""},  // created with its parents
        {aFile + "/sub", "OV_x.ovb", "dossier cloud inaccessible : "},
        {g.tmp.path() + "/d", "OV_absent.ovb", "?"},  // unreadable source: the platform's text
    };
    for (const auto& c : cases) {
        std::string err = cloud::uploadOne(*g.m, g.backups, c.name, ct::folderTarget(c.folder));
        if (c.errPrefix.empty()) {
            EXPECT_EQ(err, "") << c.folder;
            EXPECT_EQ(ct::readAll(c.folder + "/" + c.name), ct::binary(5000));
            EXPECT_EQ(ct::modeOf(c.folder + "/" + c.name), 0600u);
            EXPECT_EQ(ct::modeOf(c.folder), 0700u);
            EXPECT_EQ(entries(c.folder), std::vector<std::string>{c.name}) << "no temporary file left";
        } else if (c.errPrefix == "?") {
            EXPECT_NE(err, "") << c.folder;
            EXPECT_FALSE(ct::exists(c.folder + "/" + c.name));
        } else {
            // rfind with start position 0 matches only at the beginning, so this is a prefix test;
            // the rest of the message may vary.
            EXPECT_EQ(err.rfind(c.errPrefix, 0), 0u) << c.folder << " -> " << err;
        }
    }
}

TEST(UploadOne, UnknownTypes) {
    Mgr g;
    g.add("OV_x.ovb", "x");
    // The type is matched exactly, case included: "WEBDAV" and "Dossier" are refused just like an
    // empty or unknown type.
    for (const char* t : {"", "ftp", "WEBDAV", "Dossier"}) {
        backup::cloudCfg c = ct::folderTarget(g.tmp.path() + "/cloud");
        c.Type = t;
        EXPECT_EQ(cloud::uploadOne(*g.m, g.backups, "OV_x.ovb", c), "aucun cloud configuré") << t;
    }
    // The folder is set in every case, yet a refused type must not even create it.
    EXPECT_FALSE(ct::exists(g.tmp.path() + "/cloud"));
}

TEST(Detect, HomeFoldersAndOneDriveVariable) {
    ovtest::TempDir home;
    std::string h = home.path();
    for (const char* d : {"Google Drive", "My Drive", "OneDrive", "Dropbox"}) EXPECT_TRUE(platform::makeDirs(h + "/" + d, 0700).ok());
    // Bears a name that detection could look for, but must not be listed because it is not a
    // folder.
    ct::writeFile(h + "/Mon Drive", "a file, not a folder");
    ovtest::TempDir other;
    struct Case {
        std::string oneDriveVar;
        std::vector<std::pair<std::string, std::string>> want;
    } cases[] = {
        {h + "/OneDrive",  // the same folder as Home/OneDrive: listed once
         {{"Google Drive", h + "/My Drive"},
          {"Google Drive", h + "/Google Drive"},
          {"OneDrive", h + "/OneDrive"},
          {"Dropbox", h + "/Dropbox"}}},
        {other.path(),
         {{"Google Drive", h + "/My Drive"},
          {"Google Drive", h + "/Google Drive"},
          {"OneDrive", other.path()},
          {"OneDrive", h + "/OneDrive"},
          {"Dropbox", h + "/Dropbox"}}},
    };
    EnvVar homeVar("HOME", h.c_str());
    for (const auto& c : cases) {
        // Lives for one round of the loop, so each case starts from the restored value.
        EnvVar od("OneDrive", c.oneDriveVar.c_str());
        auto got = cloud::detectCloudFolders();
        std::vector<std::pair<std::string, std::string>> pairs;
        for (auto& f : got) pairs.emplace_back(f.kind, f.path);
        // Compares order as well as content: "My Drive" comes before "Google Drive", and the
        // folder from the variable before the one in the home.
        EXPECT_EQ(pairs, c.want) << c.oneDriveVar;
    }
    Mgr g;
    // With the variable unset, the home's OneDrive folder must still be found, which makes four
    // entries with Dropbox last.
    EnvVar od("OneDrive", nullptr);
    http::Request r;
    r.method = "GET";
    http::Reply w;
    cloud::apiDetect(*g.m, w, r);
    EXPECT_EQ(w.status, 200);
    auto v = body(w);
    const json::Value* list = v.get("folders");
    ASSERT_TRUE(list && list->isArray());
    // Must be an ASSERT, because index 3 is read next.
    ASSERT_EQ(list->asArray().size(), 4u);
    EXPECT_EQ(str(list->asArray()[3], "kind"), "Dropbox");
    EXPECT_EQ(str(list->asArray()[3], "path"), h + "/Dropbox");
}

TEST(Detect, NothingFoundGivesNull) {
    ovtest::TempDir home;
    EnvVar homeVar("HOME", home.path().c_str());
    // The variable names a folder that does not exist, so it must not count as a find.
    EnvVar od("OneDrive", (home.path() + "/absent").c_str());
    EXPECT_TRUE(cloud::detectCloudFolders().empty());
    Mgr g;
    http::Request r;
    http::Reply w;
    cloud::apiDetect(*g.m, w, r);
    EXPECT_EQ(w.status, 200);
    auto v = body(w);
    ASSERT_TRUE(v.get("folders"));
    // The reply keeps the "folders" key but holds null there, not an empty array.
    EXPECT_TRUE(v.get("folders")->isNull());
    EXPECT_TRUE(v.get("ok") && v.get("ok")->asBool());
}

TEST(ConnectionTest, NoTargetAndSyncedFolder) {
    Mgr g;
    ovtest::TempDir tmpRoot;
    // Points temporary files at an empty folder of the test's own, so that anything left behind is
    // seen.
    EnvVar tmpVar("TMPDIR", tmpRoot.path().c_str());
    http::Request r;
    r.method = "GET";
    {
        http::Reply w;
        cloud::apiTest(*g.m, w, r);
        EXPECT_EQ(w.status, 400);
        EXPECT_EQ(str(body(w), "error"), "aucun cloud configuré");
    }
    std::string target = g.tmp.path() + "/cloud";
    g.setCloud(ct::folderTarget(target));
    http::Reply w;
    cloud::apiTest(*g.m, w, r);
    EXPECT_EQ(w.status, 200) << w.body;
    EXPECT_TRUE(body(w).get("ok") && body(w).get("ok")->asBool());
    std::string content = ct::readAll(target + "/OV_test_connexion.ovb");
    // The time may end in Z or in an offset such as +02:00, so the check holds in any time zone.
    EXPECT_TRUE(std::regex_match(content, std::regex(R"(test de connexion Orvane \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d))")))
        << content;
    EXPECT_TRUE(entries(tmpRoot.path()).empty()) << "the private test folder is removed";
    platform::Lock l(g.m->mu);
    // The test file did reach the target, but it must not enter the sent list or change the time
    // of the last upload.
    EXPECT_TRUE(g.t().sent.empty());
    EXPECT_EQ(g.t().lastUp, "");
}

TEST(ConnectionTest, FileLivesInAPrivateFolderAndIsRemovedOnFailure) {
    Mgr g;
    ovtest::TempDir tmpRoot;
    EnvVar tmpVar("TMPDIR", tmpRoot.path().c_str());
    // Filled by the server's handler while the request is open, the only moment when the temporary
    // file can be observed, and read by the test afterwards. seenMu guards it on both sides.
    struct Seen {
        std::vector<std::string> top;
        unsigned dirMode = 0, fileMode = 0;
        std::string body;
    } seen;
    std::mutex seenMu;
    fake::Server dav([&](const fake::Req& q) {
        if (q.method == "PUT") {
            std::lock_guard<std::mutex> l(seenMu);
            seen.top = entries(tmpRoot.path());
            // The modes are taken only when there is exactly one entry; otherwise they stay 0 and
            // the checks below fail.
            if (seen.top.size() == 1) {
                std::string d = tmpRoot.path() + "/" + seen.top[0];
                seen.dirMode = ct::modeOf(d);
                seen.fileMode = ct::modeOf(d + "/OV_test_connexion.ovb");
            }
            seen.body = q.body;
            // Refuses the upload after looking, which drives the failure path: the handler must
            // answer 502 and name the 507 in its error text.
            return fake::Resp{507, ""};
        }
        return fake::Resp{405, ""};
    });
    g.setCloud(ct::webdavTarget(dav.base() + "/dav", "u", "p"));
    {
        platform::Lock l(g.m->mu);
        g.m->lastErr = "avant";
    }
    http::Request r;
    r.method = "POST";
    http::Reply w;
    cloud::apiTest(*g.m, w, r);
    EXPECT_EQ(w.status, 502);
    EXPECT_EQ(str(body(w), "error"), "le serveur a répondu 507");
    {
        std::lock_guard<std::mutex> l(seenMu);
        // An ASSERT, because top[0] is read on the next line.
        ASSERT_EQ(seen.top.size(), 1u);
        EXPECT_NE(seen.top[0], "OV_test_connexion.ovb") << "never directly in the shared temporary folder";
        EXPECT_EQ(seen.dirMode, 0700u);
        EXPECT_EQ(seen.fileMode, 0600u);
        EXPECT_EQ(seen.body.rfind("test de connexion Orvane ", 0), 0u);
    }
    // The private folder must be gone after a failed upload too, not only after a successful one.
    EXPECT_TRUE(entries(tmpRoot.path()).empty());
    EXPECT_EQ(g.lastErr(), "avant") << "the test records nothing";
}

}  // namespace
