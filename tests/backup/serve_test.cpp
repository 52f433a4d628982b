// The backup interface under api/bk/, driven through hand-made requests.
#include <sys/stat.h>

#include "cloud/serve.h"
#include "json/writer.h"
#include "tests/backup/bk_support.h"

namespace {

// Drives the backup handlers without a network: call() builds a request and hands it to the
// handler, body() and err() read the JSON reply, and the tests then compare the reply with the
// manager's settings in memory and the files on disk. SetUp makes one manager, m, and all requests
// of a test go through it. A table whose rows do not reset m therefore builds on what the earlier
// rows left, and the order of those rows matters.
class BackupServe : public bktest::Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        m = make();
    }
    // Picks the handler by sub, which serve also receives apart from the full path. The default
    // snap is null, which "run" answers as unavailable; a test that wants a snapshot passes its
    // own function.
    http::Reply call(const std::string& sub, const std::string& method = "GET", const std::string& body = "",
                     const std::string& query = "", const backup::snapshotFn& snap = nullptr) {
        http::Request r;
        r.method = method;
        r.path = "/nouveau/api/bk/" + sub;
        // The question mark is added only with a query, so target and query agree as they would in
        // a parsed request line.
        r.target = r.path + (query.empty() ? "" : "?" + query);
        r.query = query;
        r.remote = "127.0.0.1:5000";
        r.body = body;
        if (!body.empty()) r.headers.push_back({"Content-Type", "application/json"});
        http::Reply w;
        // The connection test is the cloud side's (the route table sends it there).
        if (sub == "test") cloud::apiTest(*m, w, r);
        else backup::serve(*m, w, r, sub, snap);
        return w;
    }
    // Checks what JSON replies have in common: not empty, ended by a newline, and an object.
    // ASSERT macros need a function returning void, so a bad reply is recorded with EXPECT and an
    // empty object is returned.
    static json::Value body(const http::Reply& w) {
        std::string b(w.bodyView());
        EXPECT_FALSE(b.empty());
        EXPECT_EQ(b.back(), '\n');
        std::optional<json::Value> v = json::parse(b);
        EXPECT_TRUE(v && v->isObject()) << b;
        return v ? *v : json::Value::object();
    }
    // For refused requests only: it also expects "ok" to be false. A reply without an "error"
    // member gives an empty text, which then differs from the message the test expects.
    static std::string err(const http::Reply& w) {
        json::Value v = body(w);
        EXPECT_EQ(*v.get("ok"), json::Value(false));
        return v.get("error") ? std::string(v.get("error")->asString()) : "";
    }
    bktest::mgrPtr m;
};

// Compares whole objects, so a member added to or dropped from the status reply fails here until
// the expected text follows.
TEST_F(BackupServe, FreshStatus) {
    http::Reply w = call("status");
    EXPECT_EQ(w.status, 200);
    EXPECT_EQ(w.header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(w.header("Cache-Control"), "no-store");
    json::Value v = body(w);
    json::Value want = *json::parse(R"({"ok":true,"enabled":true,"everyMin":30,"keepLocal":30,"hasPass":false,)"
                                    R"("customDir":"","pending":0,"lastErr":"","lastUp":"","lastLocal":"","files":[]})");
    // The folder is a temporary one that changes from run to run, so it cannot stand in the
    // literal above.
    want.set("dir", json::Value(dir));
    // Copied before the erase below, since get() points into v.
    json::Value cloud = *v.get("cloud");
    v.asObject().erase("cloud");
    EXPECT_EQ(v, want);
    EXPECT_TRUE(cloud.get("gdrive") && cloud.get("gdrive")->isObject());
    // Only the presence of this object is checked; it is taken out so that the other cloud members
    // can be compared exactly.
    cloud.asObject().erase("gdrive");
    EXPECT_EQ(cloud, *json::parse(R"({"type":"","folder":"","url":"","user":"","email":"","clientId":"",)"
                                  R"("hasPass":false,"hasSecret":false,"connected":false})"));
}

TEST_F(BackupServe, ConfigValidation) {
    // Ten bytes would pass a minimum of eight counted in bytes. The refusal expected below shows
    // that the length is counted in characters.
    const std::string five = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";  // five letters, ten bytes
    const std::string eight = five + "\xC3\xA0\xC3\xA0\xC3\xA0";
    const char* shortPass = "le mot de passe de sauvegarde doit contenir au moins 8 caractères";
    struct Case {
        const char* name;
        std::string method, body;
        int status;
        std::string error;  // empty: accepted
        int64_t everyMin, keepLocal;  // settings after the request
        bool enabled;
        bool hasPass;
    };
    // The rows are cumulative: the last columns give the settings after all requests so far. The
    // refused rows come first and leave 30, 30, true. "out of range kept" answers 200 yet ignores
    // 5000 and 2. The limits 1440 and 365, then 1 and 3, are taken, and the zeros of the last row
    // leave 1 and 3 in place. A new row must carry on from the values of the row above it.
    const Case cases[] = {
        {"GET", "GET", "{}", 405, "POST attendu", 30, 30, true, false},
        {"not JSON", "POST", "{", 400, "requête invalide", 30, 30, true, false},
        {"everyMin a text", "POST", R"({"everyMin":"5"})", 400, "requête invalide", 30, 30, true, false},
        {"everyMin a fraction", "POST", R"({"everyMin":2.5})", 400, "requête invalide", 30, 30, true, false},
        {"enabled a number", "POST", R"({"enabled":0})", 400, "requête invalide", 30, 30, true, false},
        {"cloud a text", "POST", R"({"cloud":"webdav"})", 400, "requête invalide", 30, 30, true, false},
        {"cloud member a number", "POST", R"({"cloud":{"url":1}})", 400, "requête invalide", 30, 30, true, false},
        {"three characters", "POST", R"({"pass":"abc","enabled":false})", 400, shortPass, 30, 30, true, false},
        {"five accented letters", "POST", "{\"pass\":\"" + five + "\"}", 400, shortPass, 30, 30, true, false},
        {"cloud type unknown", "POST", R"({"enabled":false,"everyMin":9,"cloud":{"type":"ftp"}})", 400,
         "type de cloud inconnu", 30, 30, true, false},
        {"cloud type in capitals", "POST", R"({"cloud":{"type":"WEBDAV"}})", 400, "type de cloud inconnu", 30, 30,
         true, false},
        {"out of range kept", "POST", R"({"everyMin":5000,"keepLocal":2})", 200, "", 30, 30, true, false},
        {"eight accented letters", "POST", "{\"pass\":\"" + eight + "\",\"enabled\":null}", 200, "", 30, 30, true, true},
        {"upper limits taken", "POST", R"({"everyMin":1440,"keepLocal":365,"enabled":false})", 200, "", 1440, 365,
         false, true},
        {"lower limits taken", "POST", R"({"everyMin":1,"keepLocal":3,"pass":""})", 200, "", 1, 3, false, true},
        {"zero keeps", "POST", R"({"everyMin":0,"keepLocal":0,"enabled":true,"unknown":[1]})", 200, "", 1, 3, true,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Read before the request, so that a refusal can be shown to leave the file as it was, or
        // still absent when no row has been accepted yet.
        std::optional<std::string> fileBefore = bktest::readRaw(cfgFile());
        http::Reply w = call("config", c.method, c.body);
        EXPECT_EQ(w.status, c.status);
        if (c.error.empty()) {
            json::Value v = body(w);
            EXPECT_EQ(*v.get("ok"), json::Value(true));
            EXPECT_EQ(v.get("everyMin")->asNumber(), double(c.everyMin));
            EXPECT_TRUE(bktest::exists(cfgFile()));
        } else {
            EXPECT_EQ(err(w), c.error);
            // The no-store header of the status reply is not expected on a refusal.
            EXPECT_EQ(w.header("Cache-Control"), "");
            EXPECT_EQ(bktest::readRaw(cfgFile()), fileBefore);  // nothing written
        }
        // A refused request changes nothing, not even in memory.
        EXPECT_EQ(m->cfg.EveryMin, c.everyMin);
        EXPECT_EQ(m->cfg.KeepLocal, c.keepLocal);
        EXPECT_EQ(m->cfg.Enabled, c.enabled);
        EXPECT_EQ(!m->cfg.Pass.empty(), c.hasPass);
        EXPECT_EQ(m->cfg.Cloud.Type, "");
    }
    // Set by "eight accented letters" and still there although a later row posted an empty "pass":
    // an empty password means unchanged, not removed.
    EXPECT_EQ(m->cfg.Pass, eight);
    std::string file = *bktest::readRaw(cfgFile());
    // The password must not stand in the settings file in clear.
    EXPECT_EQ(file.find(eight), std::string::npos);
}

// Three requests in a row on the same setting: a path is trimmed and taken, null leaves it alone,
// and blanks clear it. "customDir" is the setting, "dir" the folder in use.
TEST_F(BackupServe, ConfigFolderSetting) {
    http::Reply w = call("config", "POST", R"({"dir":"  /srv/sauvegardes  "})");
    ASSERT_EQ(w.status, 200);
    EXPECT_EQ(body(w).get("customDir")->asString(), "/srv/sauvegardes");
    EXPECT_EQ(body(w).get("dir")->asString(), "/srv/sauvegardes");
    // Null counts as a member that was not posted, so the path from the first request stays.
    w = call("config", "POST", R"({"dir":null})");
    EXPECT_EQ(body(w).get("customDir")->asString(), "/srv/sauvegardes");
    // Blanks trim to nothing, which removes the custom folder, and "dir" falls back to the default
    // one.
    w = call("config", "POST", R"({"dir":"   "})");
    EXPECT_EQ(body(w).get("customDir")->asString(), "");
    EXPECT_EQ(body(w).get("dir")->asString(), dir);
}

// Stored secrets belong to one target. They survive a request that leaves them out only while the
// type and the address and user, or the client, stay the same; otherwise they are dropped, so that
// they are not used with another target.
TEST_F(BackupServe, CloudMergeRules) {
    struct Case {
        const char* name;
        backup::cloudCfg current;
        std::string posted;  // the "cloud" member
        // Exact values expected afterwards; an empty string means the secret must be gone.
        std::string pass, secret, refresh, folderId;  // after the request
    };
    // User and URL are both empty here, so a post of the type alone still describes the same
    // server and keeps the password, while a post with "user":"u" describes another one and drops
    // it.
    backup::cloudCfg dav;
    dav.Type = "webdav";
    dav.URL = "";  // no address: the upload pass it starts stops at once
    dav.Pass = "dav-secret";
    backup::cloudCfg gd;
    gd.Type = "gdrive";
    gd.ClientID = "id-A";
    gd.ClientSecret = "secret-A";
    gd.Refresh = "refresh-A";
    gd.FolderID = "folder-A";
    // Holds no secret at all, so a token or folder id found after the last row could only have
    // come from the request.
    backup::cloudCfg folder;
    folder.Type = "dossier";
    folder.Folder = "";
    // For gdrive, the client id and the secret are weighed together. From id-A and secret-A,
    // posting id-A alone keeps everything; id-A with secret-B stores the new secret but loses the
    // token and the folder id; id-B alone loses all of them, the old secret included.
    const Case cases[] = {
        {"webdav to gdrive drops the password", dav, R"({"type":"gdrive","clientId":"id-A"})", "", "", "", ""},
        {"webdav again keeps the password", dav, R"({"type":"webdav"})", "dav-secret", "", "", ""},
        {"another user drops the password", dav, R"({"type":"webdav","user":"u"})", "", "", "", ""},
        {"another address drops the password", dav, R"({"type":"webdav","url":"https://dav.invalid/x"})", "", "", "",
         ""},
        {"webdav with a new password", dav, R"({"type":"webdav","pass":"autre"})", "autre", "", "", ""},
        {"same client keeps secret and connection", gd, R"({"type":"gdrive","clientId":"id-A"})", "", "secret-A",
         "refresh-A", "folder-A"},
        {"same client and secret typed again", gd, R"({"type":"gdrive","clientId":"id-A","clientSecret":"secret-A"})",
         "", "secret-A", "refresh-A", "folder-A"},
        {"another client drops the connection and the secret", gd, R"({"type":"gdrive","clientId":"id-B"})", "", "",
         "", ""},
        {"another client with its own secret", gd, R"({"type":"gdrive","clientId":"id-B","clientSecret":"secret-B"})",
         "", "secret-B", "", ""},
        {"another secret drops the connection", gd, R"({"type":"gdrive","clientId":"id-A","clientSecret":"secret-B"})",
         "", "secret-B", "", ""},
        {"gdrive to folder drops everything", gd, R"({"type":"dossier","clientId":"id-A"})", "", "", "", ""},
        {"posted token and folder id discarded", folder,
         R"({"type":"gdrive","refresh":"volé","folderId":"f","refreshEnc":"ov1:AAAA","passEnc":"ov1:AAAA"})", "", "",
         "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the whole target, so these rows are independent of each other, unlike those of
        // ConfigValidation.
        m->cfg.Cloud = c.current;
        http::Reply w = call("config", "POST", "{\"cloud\":" + c.posted + "}");
        ASSERT_EQ(w.status, 200) << w.body;
        // An accepted target can start an upload pass in the background. It has to end before the
        // settings are read here without the lock, and before the next row replaces them.
        cloud::waitBackgroundUploads();
        const backup::cloudCfg& n = m->cfg.Cloud;
        EXPECT_EQ(n.Pass, c.pass);
        EXPECT_EQ(n.ClientSecret, c.secret);
        EXPECT_EQ(n.Refresh, c.refresh);
        EXPECT_EQ(n.FolderID, c.folderId);
        json::Value cloud = *body(w).get("cloud");
        // The reply tells only whether a secret is held, through these three flags.
        EXPECT_EQ(cloud.get("hasPass")->asBool(), !c.pass.empty());
        EXPECT_EQ(cloud.get("hasSecret")->asBool(), !c.secret.empty());
        EXPECT_EQ(cloud.get("connected")->asBool(), !c.refresh.empty());
        // The file holds exactly the sealed members of the secrets that remain.
        json::Value file = *json::parse(*bktest::readRaw(cfgFile()));
        const json::Value& fc = *file.get("cloud");
        EXPECT_EQ(fc.get("passEnc") != nullptr, !c.pass.empty());
        EXPECT_EQ(fc.get("clientSecretEnc") != nullptr, !c.secret.empty());
        EXPECT_EQ(fc.get("refreshEnc") != nullptr, !c.refresh.empty());
        for (const char* clear : {"pass", "clientSecret", "refresh"}) EXPECT_EQ(fc.get(clear), nullptr) << clear;
    }
}

// Settings that cannot be written are not taken: the Google connection in
// use stays whole (its access token and a pending authorisation), and a
// settings file already waiting to be written is still retried.
TEST_F(BackupServe, UnwrittenSettingsLeaveTheConnectionAsItWas) {
    m->cfg.Cloud.Type = "gdrive";
    m->cfg.Cloud.ClientID = "id-A";
    m->cfg.Cloud.ClientSecret = "secret-A";
    m->cfg.Cloud.Refresh = "refresh-A";
    // The access token and the state live in the running target and not in the settings, so a
    // rollback of m->cfg alone would not restore them. They are checked separately below.
    cloud::targetOf(*m).gd.access = "AT";
    cloud::targetOf(*m).gd.state = "ok";
    // A folder under the temporary name makes the save fail, because a folder cannot be opened for
    // writing.
    ASSERT_EQ(::mkdir((cfgFile() + ".tmp").c_str(), 0700), 0);
    // A token refreshed in the background whose settings file could not be written yet.
    ASSERT_FALSE(m->saveCfgLocked().empty());
    // The flag says that a write is still owed. The refused request below must not clear it, or
    // the refreshed token would never reach the disk.
    ASSERT_TRUE(m->cfgUnsaved);

    // Once saved, a new client id would drop the secret and the token (see CloudMergeRules), so
    // this request would do the most damage if it were applied before the write succeeded.
    http::Reply w = call("config", "POST", R"({"cloud":{"type":"gdrive","clientId":"id-B"}})");
    EXPECT_EQ(w.status, 500) << w.body;
    EXPECT_EQ(err(w).rfind("enregistrement impossible : ", 0), 0u);
    EXPECT_EQ(m->cfg.Cloud.ClientID, "id-A");
    EXPECT_EQ(m->cfg.Cloud.Refresh, "refresh-A");
    EXPECT_EQ(cloud::targetOf(*m).gd.access, "AT");
    EXPECT_EQ(cloud::targetOf(*m).gd.state, "ok");
    EXPECT_TRUE(m->cfgUnsaved);

    // Once the disk takes writes again, the retry writes the settings in use.
    ASSERT_EQ(::rmdir((cfgFile() + ".tmp").c_str()), 0);
    m->retrySavesLocked();
    EXPECT_FALSE(m->cfgUnsaved);
    json::Value file = *json::parse(*bktest::readRaw(cfgFile()));
    // The retry writes id-A, the settings in use, and nothing of the refused id-B.
    EXPECT_EQ(file.get("cloud")->get("clientId")->asString(), "id-A");
    EXPECT_NE(file.get("cloud")->get("refreshEnc"), nullptr);
}

// The user posted beside the unknown type must not be merged either: the type is checked before
// any cloud member is taken.
TEST_F(BackupServe, RefusedCloudTypeKeepsTheTarget) {
    backup::cloudCfg dav;
    dav.Type = "webdav";
    dav.Pass = "dav-secret";
    dav.User = "prof";
    m->cfg.Cloud = dav;
    http::Reply w = call("config", "POST", R"({"cloud":{"type":"ftp","user":"autre"}})");
    EXPECT_EQ(w.status, 400);
    EXPECT_EQ(err(w), "type de cloud inconnu");
    EXPECT_EQ(m->cfg.Cloud.Type, "webdav");
    EXPECT_EQ(m->cfg.Cloud.User, "prof");
    EXPECT_EQ(m->cfg.Cloud.Pass, "dav-secret");
    // The target was set in memory only, so any settings file found here would come from the
    // refused request.
    EXPECT_FALSE(bktest::exists(cfgFile()));
}

TEST_F(BackupServe, SaveLabels) {
    EXPECT_EQ(err(call("save", "GET", R"({"data":"x"})")), "POST attendu");
    // An empty "data" is refused just like a missing one, and a label of the wrong type is refused
    // rather than replaced by "auto".
    for (const char* b : {"", "{", R"({"data":""})", R"({"label":"manuel"})", R"({"data":5})", R"({"data":"x","label":3})", "[]"}) {
        http::Reply w = call("save", "POST", b);
        EXPECT_EQ(w.status, 400) << b;
        EXPECT_EQ(err(w), "requête invalide") << b;
    }
    // Without a password the store refuses, with its own text.
    http::Reply w = call("save", "POST", R"({"data":"{}","label":"manuel"})");
    // The request itself is well formed, hence 500 and not 400.
    EXPECT_EQ(w.status, 500);
    EXPECT_EQ(err(w), "mot de passe de sauvegarde non défini");

    m->cfg.Pass = "mot-de-passe-1";
    struct Case { const char* label; const char* stored; };
    // The labels are JSON fragments, quotes included, so that null can be sent as well. Only the
    // exact words "manuel" and "fermeture" are kept; other texts, capitals included, are stored as
    // "auto" without an error.
    const Case cases[] = {{"\"manuel\"", "manuel"}, {"\"fermeture\"", "fermeture"}, {"\"MANUEL\"", "auto"},
                          {"\"\"", "auto"}, {"null", "auto"}, {"\"hebdo\"", "auto"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string data = std::string("{\"ovbk\":1,\"label\":") + c.label + "}";
        json::Value req = json::Value::object({{"data", data}});
        std::string reqText = json::toJson(req);
        // Inserts the label before the closing brace: {"data":"..."} becomes
        // {"data":"...","label":null}.
        reqText.insert(reqText.size() - 1, std::string(",\"label\":") + c.label);
        http::Reply w = call("save", "POST", reqText);
        ASSERT_EQ(w.status, 200) << w.body;
        json::Value v = body(w);
        std::string name(v.get("name")->asString());
        EXPECT_EQ(name.rfind(std::string("OV_") + c.stored + "_", 0), 0u) << name;
        // The data is JSON text with a label of its own, and must come back from the encrypted
        // file unchanged.
        EXPECT_EQ(bktest::decrypt(*bktest::readRaw(dir + "/" + name), "mot-de-passe-1"), data);
    }
}

TEST_F(BackupServe, ReadingAFile) {
    ::mkdir(dir.c_str(), 0700);
    // Not a real encrypted backup, and no password is set: the handler returns the text as stored,
    // without decrypting it.
    bktest::writeRaw(dir + "/OV_auto_20250101-101010.ovb", "{\"ovenc\":1,\"x\":\"<&>\"}");
    ::mkdir((dir + "/OV_dossier.ovb").c_str(), 0700);
    struct Case { const char* query; int status; const char* error; };
    // A well-formed name that leads to no regular file gives 404; a name that breaks the naming
    // rule gives 400. The checks see the decoded query: %5C is a backslash, %2F a slash and %3A a
    // colon. With %00 the decoded name still ends in ".ovb", but a path cut at the null byte would
    // open the existing first file, so it must not be found.
    const Case cases[] = {
        {"name=OV_auto_20250101-101010.ovb", 200, ""},
        {"name=OV_x.ovb", 404, "fichier introuvable"},
        {"name=OV_dossier.ovb", 404, "fichier introuvable"},
        {"name=OV_auto_20250101-101010.ovb%00.ovb", 404, "fichier introuvable"},
        {"name=..%5COV_x.ovb", 400, "nom invalide"},
        {"name=OV_..%2Fconfig.ovb", 400, "nom invalide"},
        {"name=OV_a%3Ab.ovb", 400, "nom invalide"},
        {"name=ov_auto_20250101-101010.ovb", 400, "nom invalide"},
        {"", 400, "nom invalide"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        http::Reply w = call("file", "GET", "", c.query);
        EXPECT_EQ(w.status, c.status);
        if (c.status == 200) {
            json::Value v = body(w);
            EXPECT_EQ(v.get("name")->asString(), "OV_auto_20250101-101010.ovb");
            EXPECT_EQ(v.get("text")->asString(), "{\"ovenc\":1,\"x\":\"<&>\"}");
            // The parsed text above still has its "<", so the character was escaped in the reply
            // and not lost.
            EXPECT_EQ(w.body.find('<'), std::string::npos);  // HTML-safe escaping
        } else {
            EXPECT_EQ(err(w), c.error);
        }
    }
}

// A name needs both the exact prefix "OV_" and the exact suffix ".ovb", in that case, with nothing
// required between them. Slashes, backslashes, colons and two dots in a row are refused;
// "OV_..ovb" fails because its own dot meets that of the suffix.
TEST_F(BackupServe, SafeNames) {
    struct Case { const char* name; bool ok; };
    const Case cases[] = {
        {"OV_auto_20250101-000000.ovb", true}, {"OV_.ovb", true}, {"OV_x.ovb.ovb", true},
        {"OV_x.OVB", false}, {"ov_x.ovb", false}, {"OV_x.ovb.tmp", false}, {"OV_a/b.ovb", false},
        {"OV_a\\b.ovb", false}, {"OV_C:x.ovb", false}, {"OV_..ovb", false}, {"OV_a..b.ovb", false},
        {"", false}, {"OV_", false}, {".ovb", false},
    };
    for (const Case& c : cases) EXPECT_EQ(backup::safeName(c.name), c.ok) << c.name;
}

TEST_F(BackupServe, RunAndUnknownPaths) {
    http::Reply w = call("run");
    EXPECT_EQ(w.status, 404);
    EXPECT_EQ(err(w), "non disponible");
    // The second member of the result is the error: when it is filled, the reply is 500 with that
    // text, otherwise the name from the first member is returned.
    w = call("run", "GET", "", "", [] { return backup::bkResult{"", "aucune donnée à sauvegarder"}; });
    EXPECT_EQ(w.status, 500);
    EXPECT_EQ(err(w), "aucune donnée à sauvegarder");
    w = call("run", "POST", "", "", [] { return backup::bkResult{"OV_auto_20250101-000000.ovb", ""}; });
    EXPECT_EQ(w.status, 200);
    EXPECT_EQ(body(w), *json::parse(R"({"ok":true,"name":"OV_auto_20250101-000000.ovb"})"));
    // Paths are matched whole and by case, so a trailing slash, a capital or an extra part makes
    // them unknown.
    for (const char* sub : {"", "statut", "status/", "Status", "gdrive/", "gdrive/other", "file/x"}) {
        http::Reply u = call(sub);
        EXPECT_EQ(u.status, 404) << sub;
        EXPECT_EQ(err(u), "inconnu") << sub;
    }
    // Answered by cloud::apiTest, which refuses because the new manager has no cloud type.
    w = call("test");
    EXPECT_EQ(w.status, 400);
    EXPECT_EQ(err(w), "aucun cloud configuré");
}

TEST_F(BackupServe, StatusListsTheLast60AndCountsEveryPending) {
    ::mkdir(dir.c_str(), 0700);
    char buf[64];
    for (int i = 0; i < 75; ++i) {
        std::snprintf(buf, sizeof buf, "OV_auto_20250101-%06d.ovb", i);
        // File i holds i bytes, so the size in the reply also proves which file an entry stands
        // for.
        bktest::writeRaw(dir + "/" + buf, std::string(size_t(i), 'x'));
        if (i % 3 == 0) cloud::targetOf(*m).sent[buf] = "2025-01-02 08:00:00";  // 25 sent, 50 waiting
    }
    json::Value v = body(call("status"));
    EXPECT_EQ(v.get("pending")->asNumber(), 0.0);  // no cloud target
    m->cfg.Cloud.Type = "dossier";
    v = body(call("status"));
    // Counted over all 75 files. The 60 listed ones, 15 to 74, include 20 sent, so counting only
    // those would give 40.
    EXPECT_EQ(v.get("pending")->asNumber(), 50.0);
    const json::Array& fl = v.get("files")->asArray();
    ASSERT_EQ(fl.size(), 60u);
    for (size_t k = 0; k < fl.size(); ++k) {
        // Newest first: entry 0 is file 74 and entry 59 is file 15.
        int i = 74 - int(k);
        std::snprintf(buf, sizeof buf, "OV_auto_20250101-%06d.ovb", i);
        EXPECT_EQ(fl[k].get("name")->asString(), buf);
        EXPECT_EQ(fl[k].get("size")->asNumber(), double(i));
        EXPECT_EQ(fl[k].get("sent")->asString(), i % 3 == 0 ? "2025-01-02 08:00:00" : "");
        // The modification time depends on the run, so only its length is checked, that of
        // "2025-01-02 08:00:00".
        EXPECT_EQ(fl[k].get("mtime")->asString().size(), 19u);
    }
}

}  // namespace

namespace {

TEST_F(BackupServe, SaveBodiesFollowTheReaderRules) {
    m->cfg.Pass = "mot-de-passe-1";
    // 5000 levels must be accepted and the 20000 of the last row refused, so the reader's depth
    // limit has to lie between them.
    const std::string deep = std::string(5000, '[') + std::string(5000, ']');
    struct Case { std::string body; int status; const char* data; const char* label; };
    const Case cases[] = {
        // The last of duplicate members wins, null included.
        {R"({"data":"a","data":"b","label":"manuel"})", 200, "b", "manuel"},
        {R"({"data":"a","label":"manuel","label":null})", 200, "a", "auto"},
        {R"({"data":"a","data":null})", 400, "", ""},
        {R"({"data":null,"data":"c"})", 200, "c", "auto"},
        // Escapes are undone; other members are any JSON, nested as deep as the reader allows.
        {R"({"data":"\"\\\/\u00e9\ud83d\ude00\n","x":)" + deep + "}", 200, "\"\\/é😀\n", "auto"},
        {R"({"n":123456789012345678901234,"data":"grand"})", 200, "grand", "auto"},
        // Malformed anywhere, or text after the object.
        {R"({"data":"a","x":[1,]})", 400, "", ""},
        {R"({"data":"a"} x)", 400, "", ""},
        {"{\"data\":\"a\xff\"}", 400, "", ""},
        {R"({"data":"a","label":{}})", 400, "", ""},
        {std::string(R"({"data":"a","x":)") + std::string(20000, '[') + std::string(20000, ']') + "}", 400, "", ""},
    };
    for (const Case& c : cases) {
        // Cut short because the nested bodies run to thousands of brackets.
        SCOPED_TRACE(c.body.substr(0, 80));
        http::Reply w = call("save", "POST", c.body);
        ASSERT_EQ(w.status, c.status) << w.body;
        // A refused body has no stored name to look up.
        if (c.status != 200) continue;
        std::string name(body(w).get("name")->asString());
        EXPECT_EQ(name.rfind(std::string("OV_") + c.label + "_", 0), 0u) << name;
        EXPECT_EQ(bktest::decrypt(*bktest::readRaw(dir + "/" + name), "mot-de-passe-1"), c.data);
    }
}

}  // namespace
