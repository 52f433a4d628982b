// The backup configuration file: tolerant decoding, the written layout,
// sealed secrets and the backup-folder rule.
#include <functional>
#include <regex>

#include <sys/stat.h>

#include "access/seal.h"
#include "json/writer.h"
#include "tests/backup/bk_support.h"

using bktest::readRaw;

namespace {

// Checks how settings and the list of sent files travel between memory and disk. Tests write files
// under cfgDir, build a manager with make(), then compare its cfg members, lastErr and the bytes
// on disk. The sealing key is found through XDG_CONFIG_HOME, so changing that variable plays the
// part of another computer or of one where no key can be stored. Building a second manager over
// the same cfgDir plays a restart. The saves run with m->mu held.
class BackupConfig : public bktest::Fixture {};

// Each member is judged alone: a rejected one keeps its default and its neighbours are still read.
// In "wrong types skipped", everyMin "5" is a string and stays 30, while keepLocal 12 beside it is
// taken. A value below the minimum falls back to the default and is not raised to the minimum, so
// keepLocal 2 gives 30.
TEST_F(BackupConfig, DecodingOverDefaults) {
    struct Case {
        const char* name;
        std::optional<std::string> file;  // nullopt: no file at all
        bool enabled;
        int64_t everyMin, keepLocal;
        std::string dir, type, url, user;
    };
    const Case cases[] = {
        {"absent", std::nullopt, true, 30, 30, "", "", "", ""},
        {"below the minimums", R"({"everyMin":0,"keepLocal":2})", true, 30, 30, "", "", "", ""},
        {"large values kept", R"({"everyMin":5000,"keepLocal":500})", true, 5000, 500, "", "", "", ""},
        {"wrong types skipped",
         R"({"enabled":"non","everyMin":"5","keepLocal":12,"dir":7,"cloud":{"type":"webdav","url":3,"user":"prof"}})",
         true, 30, 12, "", "webdav", "", "prof"},
        {"fraction skipped, cloud not an object",
         R"({"enabled":false,"everyMin":12.5,"keepLocal":40,"dir":"/srv/sauv","cloud":"x"})", false, 30, 40,
         "/srv/sauv", "", "", ""},
        {"null members skipped", R"({"enabled":null,"everyMin":null,"cloud":{"type":null,"url":"https://d"}})", true,
         30, 30, "", "", "https://d", ""},
        {"not JSON", "{\"enabled\": false,", true, 30, 30, "", "", "", ""},
        {"not an object", "[1,2]", true, 30, 30, "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder per case keeps the file of one case from being read by the next. The
        // manager is declared after it and is therefore destroyed first, while the folder still
        // stands.
        ovtest::TempDir t;
        dir = t.path() + "/sauv";
        cfgDir = t.path() + "/config";
        if (c.file) writeCfg(*c.file);
        auto m = make();
        EXPECT_EQ(m->cfg.Enabled, c.enabled);
        EXPECT_EQ(m->cfg.EveryMin, c.everyMin);
        EXPECT_EQ(m->cfg.KeepLocal, c.keepLocal);
        EXPECT_EQ(m->cfg.Dir, c.dir);
        EXPECT_EQ(m->cfg.Cloud.Type, c.type);
        EXPECT_EQ(m->cfg.Cloud.URL, c.url);
        EXPECT_EQ(m->cfg.Cloud.User, c.user);
        EXPECT_TRUE(m->cfg.Pass.empty());
        EXPECT_TRUE(m->lastErr.empty());
        // Without a known secret nothing is written at start-up: the file stays as it was.
        EXPECT_EQ(readRaw(cfgFile()), c.file);
        // In the "absent" case writeCfg has not run, so the folder found here was made while the
        // manager was built.
        EXPECT_TRUE(bktest::exists(cfgDir));
    }
}

TEST_F(BackupConfig, WrittenLayoutHoldsSealedSecretsOnly) {
    auto m = make();
    m->cfg.Pass = "mot-de-passe-1";
    m->cfg.Dir = "/srv/<sauv>";
    m->cfg.EveryMin = 45;
    backup::cloudCfg& c = m->cfg.Cloud;
    c.Type = "gdrive";
    c.Email = "ecole@example.org";
    c.Pass = "dav-secret";
    c.ClientID = "id-123";
    c.ClientSecret = "client-secret";
    c.Refresh = "refresh-token";
    c.FolderID = "fold-9";
    c.PassEnc = "ov1:perime";  // recomputed from the clear member
    {
        platform::Lock lock(m->mu);
        m->saveCfgLocked();
    }
    std::string text = *readRaw(cfgFile());
    for (const char* secret : {"mot-de-passe-1", "dav-secret", "client-secret", "refresh-token", "perime"})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    // Each sealed value becomes a fixed token, so the whole file can be compared exactly without
    // depending on the sealed text. A value left in clear or holding other characters would not
    // match the pattern and would show up in the comparison.
    std::string masked = std::regex_replace(text, std::regex("\"ov1:[A-Za-z0-9+/=]+\""), "\"ov1:X\"");
    EXPECT_EQ(masked,
              "{\n"
              " \"enabled\": true,\n"
              " \"passEnc\": \"ov1:X\",\n"
              " \"everyMin\": 45,\n"
              " \"keepLocal\": 30,\n"
              " \"dir\": \"/srv/\\u003csauv\\u003e\",\n"
              " \"cloud\": {\n"
              "  \"type\": \"gdrive\",\n"
              "  \"folder\": \"\",\n"
              "  \"url\": \"\",\n"
              "  \"user\": \"\",\n"
              "  \"email\": \"ecole@example.org\",\n"
              "  \"clientId\": \"id-123\",\n"
              "  \"folderId\": \"fold-9\",\n"
              "  \"passEnc\": \"ov1:X\",\n"
              "  \"clientSecretEnc\": \"ov1:X\",\n"
              "  \"refreshEnc\": \"ov1:X\"\n"
              " }\n"
              "}");
    // The record in memory keeps its clear secrets; a new manager reads them all back.
    EXPECT_EQ(m->cfg.Pass, "mot-de-passe-1");
    // XDG_CONFIG_HOME has not changed since the save, so the same key opens the sealed members.
    auto again = make();
    EXPECT_EQ(again->cfg.Pass, "mot-de-passe-1");
    EXPECT_EQ(again->cfg.Cloud.Pass, "dav-secret");
    EXPECT_EQ(again->cfg.Cloud.ClientSecret, "client-secret");
    EXPECT_EQ(again->cfg.Cloud.Refresh, "refresh-token");
    EXPECT_TRUE(again->lastErr.empty());
}

// Loading is enough to convert the file: no save is called here, yet both clear members, the
// top-level one and the one inside cloud, are gone from disk once make() returns.
TEST_F(BackupConfig, ClearSecretsOfAnOlderFileAreSealedAtStart) {
    writeCfg(R"({"enabled":true,"pass":"ancien-secret","everyMin":30,"keepLocal":30,"dir":"",)"
             R"("cloud":{"type":"webdav","url":"https://dav","user":"u","pass":"dav-clair"}})");
    auto m = make();
    EXPECT_EQ(m->cfg.Pass, "ancien-secret");
    std::string text = *readRaw(cfgFile());
    EXPECT_EQ(text.find("ancien-secret"), std::string::npos);
    EXPECT_EQ(text.find("dav-clair"), std::string::npos);
    // The closing quote matters: the search finds a member named exactly pass and does not trip
    // over passEnc.
    EXPECT_EQ(text.find("\"pass\""), std::string::npos);
    std::optional<json::Value> v = json::parse(text);
    ASSERT_TRUE(v);
    EXPECT_EQ(auth::unseal(v->get("passEnc")->asString()).value, "ancien-secret");
    EXPECT_EQ(auth::unseal(v->get("cloud")->get("passEnc")->asString()).value, "dav-clair");
}

TEST_F(BackupConfig, SecretsSealedElsewhereAreDroppedWithAMessage) {
    // Sealed before XDG_CONFIG_HOME moves to an empty folder; sealed after the move, the value
    // would be readable and no message would appear.
    std::string sealedPass = auth::seal("mot-de-passe-1").value;
    ASSERT_EQ(sealedPass.rfind("ov1:", 0), 0u);
    const std::string other = tmp.path() + "/autre-compte";
    ::mkdir(other.c_str(), 0700);
    ::setenv("XDG_CONFIG_HOME", other.c_str(), 1);
    const char* msg =
        "secrets illisibles sur cet ordinateur : saisissez-les à nouveau (mot de passe de sauvegarde, cloud)";

    // Only the unreadable password: the file is left alone.
    std::string only = "{\"passEnc\":\"" + sealedPass + "\"}";
    // The sealed text is the only copy of the password, and leaving the file alone keeps it
    // readable where its key exists.
    writeCfg(only);
    auto m = make();
    EXPECT_EQ(m->lastErr, msg);
    EXPECT_TRUE(m->cfg.Pass.empty());
    EXPECT_EQ(readRaw(cfgFile()), only);

    // With another known secret the file is rewritten and the dead member dropped.
    writeCfg("{\"passEnc\":\"" + sealedPass + "\",\"cloud\":{\"type\":\"webdav\",\"pass\":\"dav-clair\"}}");
    auto m2 = make();
    EXPECT_EQ(m2->lastErr, msg);
    std::optional<json::Value> v = json::parse(*readRaw(cfgFile()));
    ASSERT_TRUE(v);
    // The rewrite was triggered by the clear cloud password, which had to be sealed; the
    // unreadable password is not carried over into the new file.
    EXPECT_EQ(v->get("passEnc"), nullptr);
    EXPECT_EQ(auth::unseal(v->get("cloud")->get("passEnc")->asString()).value, "dav-clair");
}

TEST_F(BackupConfig, SealingFailureKeepsTheFileAndTells) {
    writeCfg(R"({"everyMin":12})");
    // Built while the key folder still works. The file holds no secret, so start-up leaves its
    // bytes as they are and the last check can compare against them.
    auto m = make();
    // A sealing key that cannot be created: its folder lies under a plain file.
    const std::string blocker = tmp.path() + "/fichier";
    bktest::writeRaw(blocker, "x");
    ::setenv("XDG_CONFIG_HOME", (blocker + "/sous").c_str(), 1);
    platform::Lock lock(m->mu);
    m->cfg.Pass = "mot-de-passe-1";
    m->saveCfgLocked();
    EXPECT_EQ(m->lastErr.rfind("protection des secrets impossible : ", 0), 0u) << m->lastErr;
    // Something must follow the prefix, so that the message also carries a cause.
    EXPECT_GT(m->lastErr.size(), std::string("protection des secrets impossible : ").size());
    EXPECT_EQ(readRaw(cfgFile()), std::string(R"({"everyMin":12})"));
}

TEST_F(BackupConfig, SentListDecodedTolerantlyAndWrittenCompact) {
    ::mkdir(cfgDir.c_str(), 0700);
    bktest::writeRaw(sentFile(), R"({"OV_b.ovb":"2025-01-02 10:00:00","OV_a.ovb":"2025-01-01 09:00:00","OV_c.ovb":5})");
    auto m = make();
    // OV_c.ovb is dropped because its value is a number; the two valid entries around it survive.
    cloud::Target& t = cloud::targetOf(*m);
    EXPECT_EQ(t.sent, (std::map<std::string, std::string>{{"OV_a.ovb", "2025-01-01 09:00:00"},
                                                           {"OV_b.ovb", "2025-01-02 10:00:00"}}));
    platform::Lock lock(m->mu);
    // The map's key order decides the written order: '<' sorts before 'a', so this entry comes
    // first. Its empty date is kept.
    t.sent["OV_<&>.ovb"] = "";
    t.saveSent(*m);
    EXPECT_EQ(*readRaw(sentFile()), R"({"OV_\u003c\u0026\u003e.ovb":"","OV_a.ovb":"2025-01-01 09:00:00",)"
                                    R"("OV_b.ovb":"2025-01-02 10:00:00"})");
}

// A write that fails (the temporary name taken by a folder) is reported,
// logged, kept in lastErr and tried again until it succeeds.
TEST_F(BackupConfig, FailedWritesAreReportedAndRetried) {
    ::mkdir(cfgDir.c_str(), 0700);
    auto m = make();
    cloud::Target& t = cloud::targetOf(*m);
    struct {
        const char* what;
        std::string file;
        std::function<std::string()> save;
        bool* unsaved;
    } cases[] = {
        {"settings", cfgFile(), [&] { return m->saveCfgLocked(); }, &m->cfgUnsaved},
        {"sent list", sentFile(), [&] { return t.saveSent(*m); }, &t.sentUnsaved},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Held through the save and both retries of a case, then released before the next one.
        platform::Lock lock(m->mu);
        ASSERT_EQ(::mkdir((c.file + ".tmp").c_str(), 0700), 0);
        m->cfg.EveryMin = 77;
        t.sent["OV_x.ovb"] = "2025-01-01 09:00:00";
        // Cleared so that the second case cannot pass on the message left by the first.
        m->lastErr.clear();
        std::string err = c.save();
        EXPECT_FALSE(err.empty());
        EXPECT_EQ(m->lastErr.rfind("enregistrement impossible : ", 0), 0u) << m->lastErr;
        EXPECT_TRUE(*c.unsaved);
        // Start-up wrote nothing, as there was no secret to seal, so a file here could only come
        // from the failed save.
        EXPECT_FALSE(readRaw(c.file).has_value());
        m->retrySavesLocked();
        EXPECT_TRUE(*c.unsaved) << "still failing";
        ASSERT_EQ(::rmdir((c.file + ".tmp").c_str()), 0);
        m->retrySavesLocked();
        EXPECT_FALSE(*c.unsaved);
        ASSERT_TRUE(readRaw(c.file).has_value());
        // The retry writes what memory holds now: the interval 77 for the settings, the added name
        // for the sent list.
        EXPECT_NE(readRaw(c.file)->find(c.file == cfgFile() ? "77" : "OV_x.ovb"), std::string::npos);
    }
}

// Blanks count only when nothing else is there: a setting made of them gives the default folder
// m->dir, while " /srv/sauv " comes back with its outer spaces intact.
TEST_F(BackupConfig, BackupFolderRule) {
    struct Case { std::string dir; std::string want; };
    auto m = make();
    const Case cases[] = {
        {"", m->dir},
        {"   \t", m->dir},
        {"\xC2\xA0", m->dir},  // a no-break space is blank too
        {" /srv/sauv ", " /srv/sauv "},
        {"/srv/sauv", "/srv/sauv"},
    };
    for (const Case& c : cases) {
        m->cfg.Dir = c.dir;
        EXPECT_EQ(m->folderLocked(), c.want) << "[" << c.dir << "]";
    }
}

}  // namespace
