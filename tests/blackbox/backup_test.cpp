// Backups seen from outside: the real server with its own data folder, HOME
// and port, a post talking to api/bk/ over HTTPS on loopback.
#include <gtest/gtest.h>

#include <openssl/sha.h>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>

#include "json/reader.h"
#include "json/writer.h"
#include "platform/fs.h"
#include "tests/support/harness.h"

using namespace ovtest;

namespace {

// The accent is spelt as its two UTF-8 bytes. The hex escape ends at "-", which is no hex digit,
// so the literal need not be split. These same bytes go into the JSON settings and into node's
// argument list, so both sides derive from one password.
const char kPass[] = "Cl\xC3\xA9-de-sauvegarde";  // "Clé-de-sauvegarde"
const char kUnreadable[] =
    "secrets illisibles sur cet ordinateur : saisissez-les à nouveau (mot de passe de sauvegarde, cloud)";

// A body that is not a JSON object comes back as an object with the raw body under "<not json>". A
// lookup of "ok" or "error" then yields null, and the body stays at hand for a failure message.
json::Value parsed(const Response& r) {
    auto v = json::parse(r.body);
    return v && v->isObject() ? *v : json::Value::object({{"<not json>", r.body}});
}

// Besides fetching the text, this checks that "ok" is present and is the boolean false. An absent
// or non-text "error" gives "", which differs from each non-empty message the tests expect. EXPECT
// rather than ASSERT, since ASSERT cannot be used in a function that returns a value.
std::string errorOf(const Response& r) {
    json::Value v = parsed(r);
    EXPECT_EQ(v.get("ok") ? *v.get("ok") : json::Value(), json::Value(false)) << r.body;
    return v.get("error") && v.get("error")->isString() ? std::string(v.get("error")->asString()) : "";
}

// Lower-case hex, high half of each byte first: 0xA7 gives index 10, "a", then index 7, "7". The
// 32 bytes make 64 characters, compared as text with the envelope's "sha256".
std::string sha256Hex(const std::string& s) {
    unsigned char d[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(s.data()), s.size(), d);
    std::string out;
    for (unsigned char c : d) {
        out += "0123456789abcdef"[c >> 4];
        out += "0123456789abcdef"[c & 15];
    }
    return out;
}

// Runs node on the decryption script; its standard output, or nullopt when it fails.
std::optional<std::string> nodeDecrypt(const std::string& file, const std::string& pass) {
    // The path and the password travel as separate arguments of execlp, with no shell between, so
    // spaces and accents need no quoting.
    const std::string script = std::string(OV_SOURCE_DIR) + "/tests/node/decrypt_ovenc.mjs";
    int fds[2];
    if (::pipe(fds) != 0) return std::nullopt;
    pid_t pid = ::fork();
    // The child's standard output becomes the pipe, then both original ends are closed. If node
    // cannot be started, _exit(127) ends the child without running the exit handlers or flushing
    // the buffers copied from the test process; the parent sees a failure status and returns
    // nullopt.
    if (pid == 0) {
        ::dup2(fds[1], 1);
        ::close(fds[0]);
        ::close(fds[1]);
        ::execlp("node", "node", script.c_str(), file.c_str(), pass.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    // The parent has just closed its own write end. Were it still open, read would not return 0
    // after node exits and the loop below would wait for ever.
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, size_t(n));
    ::close(fds[0]);
    // Waiting comes after the pipe is drained: a child with more output than the pipe holds blocks
    // until someone reads, so waiting first could hang both processes.
    int st = 0;
    ::waitpid(pid, &st, 0);
    // Death by a signal counts as a failure too, as does any exit status but 0; output already
    // read is then dropped.
    if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) return std::nullopt;
    return out;
}

// Each test gets a running server and a logged-in post. The data folder and HOME are separate so
// that a test can restart the server on the same data under another account.
class BackupBlackBox : public ::testing::Test {
protected:
    // Starts or restarts the server on the fixture's data folder with the given HOME, then logs in
    // again. It returns void because the ASSERT macros need that.
    void start(const std::string& homeDir) {
        // The old server goes first. Assigning the new one directly would build it while the old
        // one still held the same data folder.
        srv.reset();
        ServerOptions o;
        o.dataDir = data.path();
        o.home = homeDir;
        srv = std::make_unique<Server>(o);
        ASSERT_TRUE(srv->running()) << srv->output();
        key = srv->netKey();
        ASSERT_FALSE(key.empty()) << srv->output();
        // The client is built for one port, so each new server needs a new client and a new login.
        post = std::make_unique<Client>(srv->port());
        ASSERT_TRUE(post->login(key));
    }
    void SetUp() override { start(home.path()); }
    // The part after api/bk/ may carry a query, as in "file?name=...".
    Response get(const std::string& sub) { return post->get("/nouveau/api/bk/" + sub); }
    Response postTo(const std::string& sub, const std::string& body) { return post->post("/nouveau/api/bk/" + sub, body); }
    json::Value status() {
        Response r = get("status");
        EXPECT_EQ(r.status, 200) << r.body;
        return parsed(r);
    }
    // The settings and the backups are read straight from the server's data folder, so the tests
    // can compare what is on disk with what the replies say.
    std::string cfgFile() const { return data.path() + "/config_nouveau/sauvegarde_auto.json"; }
    std::string bkDir() const { return data.path() + "/sauvegardes_auto_nouveau"; }
    // Fills the document with one sync of three operations. Later checks depend on these values:
    // the school name and "S-77" reappear in the envelope's meta, the two students as a count of
    // 2, and dbv as 4.
    void makeDocument() {
        const std::string ops =
            R"([{"p":["school"],"v":{"nom":"École Émile-Zola","sid":"S-77"}},)"
            R"({"p":["students"],"v":[{"id":"e1","nom":"Zoé Keïta"},{"id":"e2","nom":"Ibrahim"}]},{"p":["dbv"],"v":4}])";
        Response r = post->post("/nouveau/api/sync", R"({"cid":"A","since":0,"ops":)" + ops + "}");
        ASSERT_EQ(r.status, 200) << r.body;
    }

    // Order matters: members are destroyed in reverse, so the client goes before the server and
    // the server before the two folders it works in.
    TempDir data, home;
    std::unique_ptr<Server> srv;
    std::unique_ptr<Client> post;
    std::string key;
};

TEST_F(BackupBlackBox, FreshStatusAndConfigurationErrors) {
    // With no settings file yet, these values are the defaults: enabled, 30 minutes, 30 local
    // files, no password and no cloud type.
    json::Value s = status();
    EXPECT_EQ(*s.get("hasPass"), json::Value(false));
    EXPECT_EQ(*s.get("enabled"), json::Value(true));
    EXPECT_EQ(s.get("everyMin")->asNumber(), 30.0);
    EXPECT_EQ(s.get("keepLocal")->asNumber(), 30.0);
    EXPECT_EQ(s.get("pending")->asNumber(), 0.0);
    EXPECT_EQ(*s.get("files"), json::Value::array());
    EXPECT_EQ(s.get("dir")->asString(), bkDir());
    EXPECT_EQ(s.get("cloud")->get("type")->asString(), "");

    // The interface is for admitted posts only.
    Response anon = request(srv->port(), "/nouveau/api/bk/status");
    EXPECT_EQ(anon.status, 401);
    // The network key in a header admits a request with no login, where the same request without
    // it gets 401.
    RequestOptions withKey;
    withKey.headers.push_back("X-Cle: " + key);
    EXPECT_EQ(request(srv->port(), "/nouveau/api/bk/status", withKey).status, 200);

    struct Case { std::string sub, body; int status; std::string error; };
    // The second body holds five accented letters, which are ten bytes: it is refused, so the
    // minimum of 8 counts characters, not bytes. "everyMin" given as text is refused, not
    // converted. An unknown action answers 404.
    const Case cases[] = {
        {"config", R"({"pass":"abc"})", 400, "le mot de passe de sauvegarde doit contenir au moins 8 caractères"},
        {"config", "{\"pass\":\"\xC3\xA9\xC3\xA8\xC3\xAA\xC3\xAB\xC3\xA0\"}", 400,
         "le mot de passe de sauvegarde doit contenir au moins 8 caractères"},
        {"config", R"({"everyMin":"10"})", 400, "requête invalide"},
        {"config", R"({"cloud":{"type":"ftp"}})", 400, "type de cloud inconnu"},
        {"save", R"({"data":""})", 400, "requête invalide"},
        {"nimporte", "{}", 404, "inconnu"},
    };
    for (const Case& c : cases) {
        Response r = postTo(c.sub, c.body);
        EXPECT_EQ(r.status, c.status) << c.body;
        EXPECT_EQ(errorOf(r), c.error) << c.body;
    }
    Response g = get("config");
    EXPECT_EQ(g.status, 405);
    EXPECT_EQ(errorOf(g), "POST attendu");
    EXPECT_FALSE(platform::readFile(cfgFile()));  // nothing saved by refused requests

    // Eight accented letters are eight characters.
    Response ok = postTo("config", "{\"pass\":\"\xC3\xA9\xC3\xA8\xC3\xAA\xC3\xAB\xC3\xA0\xC3\xA2\xC3\xAE\xC3\xB4\"}");
    EXPECT_EQ(ok.status, 200) << ok.body;
    EXPECT_EQ(*parsed(ok).get("hasPass"), json::Value(true));
    EXPECT_EQ(ok.headers["cache-control"], "no-store");
}

TEST_F(BackupBlackBox, RunMakesAFileThatABrowserDecrypts) {
    // The two refusals have an order: with neither document nor password the lack of data is
    // reported, and once the document exists the lack of a password is.
    Response r = get("run");
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(errorOf(r), "aucune donnée à sauvegarder");
    makeDocument();
    r = get("run");
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(errorOf(r), "mot de passe de sauvegarde non défini");
    EXPECT_FALSE(platform::readFile(bkDir() + "/x"));

    ASSERT_EQ(postTo("config", std::string("{\"pass\":\"") + kPass + "\"}").status, 200);
    r = postTo("run", "");
    ASSERT_EQ(r.status, 200) << r.body;
    const std::string name(parsed(r).get("name")->asString());
    // rfind with start position 0 can match at the beginning and nowhere else, so a result of 0
    // means "starts with".
    EXPECT_EQ(name.rfind("OV_auto_", 0), 0u);
    struct stat st {};
    ASSERT_EQ(::stat((bkDir() + "/" + name).c_str(), &st), 0);
    // The mask drops the file type bits. What remains must be read and write for the owner,
    // nothing for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Read back through api/bk/file, decrypted by WebCrypto under node.
    Response f = get("file?name=" + name);
    ASSERT_EQ(f.status, 200) << f.body;
    const std::string text(parsed(f).get("text")->asString());
    // The text sent to the browser must be the file on disk byte for byte.
    EXPECT_EQ(platform::readFile(bkDir() + "/" + name), text);
    // Node decrypts a copy made from the reply, not the server's own file, so the JSON transport
    // is tested as well.
    TempDir scratch;
    const std::string copy = scratch.path() + "/copie.ovb";
    ASSERT_EQ(platform::writeDurable(copy, text).error(), "");
    std::optional<std::string> plain = nodeDecrypt(copy, kPass);
    ASSERT_TRUE(plain) << "node could not decrypt";
    EXPECT_FALSE(nodeDecrypt(copy, "Cle-de-sauvegarde"));  // the accent matters

    // The decrypted envelope is an object whose "data" is itself JSON kept as text. The
    // fingerprint and the size therefore apply to exact bytes, which a parsed and rewritten
    // document might not reproduce.
    std::optional<json::Value> env = json::parse(*plain);
    ASSERT_TRUE(env && env->isObject()) << *plain;
    EXPECT_EQ(*env->get("ovbk"), json::Value(1));
    const std::string inner(env->get("data")->asString());
    const json::Value& meta = *env->get("meta");
    EXPECT_EQ(meta.get("sha256")->asString(), sha256Hex(inner));
    // The size is in bytes: "É" in the school name counts for two.
    EXPECT_EQ(meta.get("size")->asNumber(), double(inner.size()));
    EXPECT_EQ(meta.get("school")->asString(), "École Émile-Zola");
    EXPECT_EQ(meta.get("sid")->asString(), "S-77");
    EXPECT_EQ(*meta.get("dbv"), json::Value(4));
    // The whole object is compared, so an extra entry for "school" or "dbv" would fail: the list
    // of students is what gets counted here.
    EXPECT_EQ(*meta.get("counts"), json::Value::object({{"students", 2}}));
    std::optional<json::Value> doc = json::parse(inner);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->get("students")->asArray().size(), 2u);

    json::Value s = status();
    ASSERT_EQ(s.get("files")->asArray().size(), 1u);
    EXPECT_EQ(s.get("files")->asArray()[0].get("name")->asString(), name);
    // The value depends on when the backup ran, so its length stands in for it.
    EXPECT_EQ(s.get("lastLocal")->asString().size(), 19u);
}

// A document nested nearly as deep as a sync body allows goes through a
// backup: snapshot, encryption, the check of the written file, the reading
// back through api/bk/file.
TEST_F(BackupBlackBox, DeeplyNestedDocumentIsBackedUp) {
    // 9000 opening brackets, "1" and 9000 closing ones make 18001 characters. In the sync body the
    // value already sits inside the request object, the "ops" list and one operation, which makes
    // 9003 levels for the parser.
    const size_t depth = 9000;
    const std::string deep = std::string(depth, '[') + "1" + std::string(depth, ']');
    Response r = post->post("/nouveau/api/sync", R"({"cid":"A","since":0,"ops":[{"p":["deep"],"v":)" + deep + "}]}");
    // Failure messages are cut to 200 characters, since a body may carry the whole nested text.
    ASSERT_EQ(r.status, 200) << r.body.substr(0, 200);
    ASSERT_EQ(postTo("config", std::string("{\"pass\":\"") + kPass + "\"}").status, 200);
    r = postTo("run", "");
    ASSERT_EQ(r.status, 200) << r.body;
    const std::string name(parsed(r).get("name")->asString());
    Response f = get("file?name=" + name);
    ASSERT_EQ(f.status, 200) << f.body.substr(0, 200);
    TempDir scratch;
    const std::string copy = scratch.path() + "/copie.ovb";
    ASSERT_EQ(platform::writeDurable(copy, std::string(parsed(f).get("text")->asString())).error(), "");
    std::optional<std::string> plain = nodeDecrypt(copy, kPass);
    ASSERT_TRUE(plain) << "node could not decrypt";
    // Parsing the envelope is shallow work: the deep document is one string in it. The comparison
    // below is on that text, without parsing it.
    std::optional<json::Value> env = json::parse(*plain);
    ASSERT_TRUE(env && env->get("data")) << plain->substr(0, 200);
    EXPECT_EQ(std::string(env->get("data")->asString()), R"({"deep":)" + deep + "}");
    // The exit status is part of the test: a crash on the way out, with the deep document still in
    // memory, would not give 0.
    EXPECT_EQ(srv->stop(SIGINT), 0) << srv->output();
}

TEST_F(BackupBlackBox, SaveLabelsAndFileNames) {
    ASSERT_EQ(postTo("config", std::string("{\"pass\":\"") + kPass + "\"}").status, 200);
    struct Case { const char* label; const char* stored; };
    // Labels are matched exactly. "manuel" and "fermeture" are kept in the file name, while
    // "Manuel" with a capital and the empty label both become "auto".
    const Case cases[] = {{"manuel", "manuel"}, {"fermeture", "fermeture"}, {"Manuel", "auto"}, {"", "auto"}};
    std::vector<std::string> names;
    for (const Case& c : cases) {
        // This local data hides the fixture's folder of the same name. The envelope is JSON text
        // placed as a string inside the request, so toJson does the second level of escaping. Its
        // meta has no sha256, and the save is still accepted.
        const std::string data = std::string("{\"ovbk\":1,\"meta\":{\"by\":\"poste\"},\"data\":\"{}\",\"l\":\"") + c.label + "\"}";
        Response r = postTo("save", json::toJson(json::Value::object({{"data", data}, {"label", c.label}})));
        ASSERT_EQ(r.status, 200) << r.body;
        std::string name(parsed(r).get("name")->asString());
        EXPECT_EQ(name.rfind(std::string("OV_") + c.stored + "_", 0), 0u) << name;
        names.push_back(name);
    }
    Response g = get("save");
    EXPECT_EQ(g.status, 405);
    EXPECT_EQ(errorOf(g), "POST attendu");

    struct FileCase { std::string query; int status; std::string error; };
    // Names are judged after URL decoding: %5C is a backslash, %3A a colon, %2F a slash. The fifth
    // name starts with "OV_" and ends in ".ovb" yet is refused for its path parts. A well-formed
    // name with no file behind it gets 404 instead of 400.
    const FileCase files[] = {
        {"name=" + names[0], 200, ""},
        {"name=OV_x.ovb", 404, "fichier introuvable"},
        {"name=..%5COV_x.ovb", 400, "nom invalide"},
        {"name=OV_a%3Ab.ovb", 400, "nom invalide"},
        {"name=OV_..%2F..%2Fconfig_nouveau%2Fsauvegarde_auto.ovb", 400, "nom invalide"},
        {"", 400, "nom invalide"},
    };
    for (const FileCase& c : files) {
        // With an empty query even the "?" is left out, so the request has no name at all.
        Response r = get("file" + (c.query.empty() ? "" : "?" + c.query));
        EXPECT_EQ(r.status, c.status) << c.query;
        if (c.status == 200) EXPECT_EQ(parsed(r).get("name")->asString(), names[0]);
        else EXPECT_EQ(errorOf(r), c.error) << c.query;
    }
}

TEST_F(BackupBlackBox, SecretsStaySealedAndFollowTheAccount) {
    const std::string body = std::string("{\"pass\":\"") + kPass +
                             R"(","cloud":{"type":"webdav","url":"","user":"prof","pass":"dav-mot-de-passe"}})";
    ASSERT_EQ(postTo("config", body).status, 200);
    std::optional<std::string> file = platform::readFile(cfgFile());
    ASSERT_TRUE(file);
    // The search uses the plain ASCII part of the password. The accented letter could be written
    // as a JSON escape, and a search for the whole password would then miss it.
    EXPECT_EQ(file->find("de-sauvegarde"), std::string::npos);
    EXPECT_EQ(file->find("dav-mot-de-passe"), std::string::npos);
    std::optional<json::Value> v = json::parse(*file);
    ASSERT_TRUE(v);
    // The "ov1:" prefix marks a sealed value, for the backup password and for the cloud one; the
    // clear "pass" key must be gone from the file.
    EXPECT_EQ(v->get("passEnc")->asString().rfind("ov1:", 0), 0u);
    EXPECT_EQ(v->get("cloud")->get("passEnc")->asString().rfind("ov1:", 0), 0u);
    EXPECT_EQ(v->get("pass"), nullptr);

    // A restart under the same account keeps both secrets, and the password works.
    ASSERT_EQ(srv->stop(), 0);
    start(home.path());
    json::Value s = status();
    EXPECT_EQ(*s.get("hasPass"), json::Value(true));
    EXPECT_EQ(*s.get("cloud")->get("hasPass"), json::Value(true));
    EXPECT_EQ(s.get("lastErr")->asString(), "");
    EXPECT_NE(platform::readFile(cfgFile()), file);  // sealed afresh at start-up
    Response saved = postTo("save", R"({"data":"{\"ovbk\":1}","label":"manuel"})");
    ASSERT_EQ(saved.status, 200) << saved.body;
    const std::string name(parsed(saved).get("name")->asString());
    std::optional<std::string> plain = nodeDecrypt(bkDir() + "/" + name, kPass);
    // An optional is compared with a string: a failed decryption is nullopt and so unequal to any
    // text.
    EXPECT_EQ(plain, std::string("{\"ovbk\":1}"));
    ASSERT_EQ(srv->stop(), 0);
    // Without a file waiting, the start-up upload pass leaves lastErr alone.
    ASSERT_EQ(::unlink((bkDir() + "/" + name).c_str()), 0);

    // Another account cannot open them: asked again, with the exact message.
    TempDir otherHome;
    // HOME alone changes; the data folder with its sealed secrets is the same. Both passwords are
    // then reported as not set.
    start(otherHome.path());
    s = status();
    EXPECT_EQ(*s.get("hasPass"), json::Value(false));
    EXPECT_EQ(*s.get("cloud")->get("hasPass"), json::Value(false));
    EXPECT_EQ(s.get("lastErr")->asString(), kUnreadable);
    Response r = get("run");
    EXPECT_EQ(r.status, 500);
}

TEST_F(BackupBlackBox, OlderFileWithAClearPasswordIsSealedAtStart) {
    // The server is stopped before its settings file is replaced, so that the next start is what
    // reads the hand-written one.
    ASSERT_EQ(srv->stop(), 0);
    const std::string dir = data.path() + "/config_nouveau";
    ASSERT_EQ(platform::makeDirs(dir).error(), "");
    // The password stands in clear under "pass", and 15 differs from the default of 30, so the
    // later check shows that this file was really read.
    ASSERT_EQ(platform::writeDurable(cfgFile(), R"({"enabled":true,"pass":"ancien-mot-de-passe","everyMin":15})").error(), "");
    start(home.path());
    std::optional<std::string> file = platform::readFile(cfgFile());
    ASSERT_TRUE(file);
    EXPECT_EQ(file->find("ancien-mot-de-passe"), std::string::npos);
    EXPECT_EQ(file->find("\"pass\""), std::string::npos);
    // The search text has a space after the colon, so it depends on how the server lays out its
    // settings file as well as on the value.
    EXPECT_NE(file->find("\"passEnc\": \"ov1:"), std::string::npos) << *file;
    json::Value s = status();
    EXPECT_EQ(*s.get("hasPass"), json::Value(true));
    EXPECT_EQ(s.get("everyMin")->asNumber(), 15.0);
    Response saved = postTo("save", R"({"data":"{\"ovbk\":1}"})");
    ASSERT_EQ(saved.status, 200) << saved.body;
    // Decrypting with the old password shows that sealing kept its value and did not just remove
    // it from view.
    EXPECT_EQ(nodeDecrypt(bkDir() + "/" + std::string(parsed(saved).get("name")->asString()), "ancien-mot-de-passe"),
              std::string("{\"ovbk\":1}"));
}

// Rotation by the time stamp in the names: the backup just made is never the
// one deleted, whatever the labels of the others ("auto" sorts before
// "manuel" by name); files the server did not name are left alone.
TEST_F(BackupBlackBox, RotationKeepsTheNewestWhateverTheLabel) {
    ASSERT_EQ(postTo("config", std::string("{\"pass\":\"") + kPass + "\",\"keepLocal\":3}").status, 200);
    makeDocument();
    ASSERT_EQ(platform::makeDirs(bkDir()).error(), "");
    // Five files end up with a time stamp: these three, the "(1)" copy of 4 January and the new
    // backup. With keepLocal at 3 the newest three stay, namely the new one, the copy and the file
    // of 3 January, so the first two go.
    const std::vector<std::string> old = {"OV_manuel_20240101-120000.ovb", "OV_manuel_20240102-120000.ovb",
                                          "OV_manuel_20240103-120000.ovb"};
    // The second name has no time stamp: it stays in the folder without using one of the three
    // places.
    const std::string copy = "OV_manuel_20240104-120000 (1).ovb", own = "OV_cle-usb.ovb";
    // The content is not a real backup. Rotation and listing go by the names, so it need not be.
    for (const std::string& n : old) ASSERT_EQ(platform::writeDurable(bkDir() + "/" + n, "copie").error(), "");
    ASSERT_EQ(platform::writeDurable(bkDir() + "/" + copy, "copie").error(), "");
    ASSERT_EQ(platform::writeDurable(bkDir() + "/" + own, "copie").error(), "");

    Response r = postTo("run", "");
    ASSERT_EQ(r.status, 200) << r.body;
    const std::string name(parsed(r).get("name")->asString());
    ASSERT_EQ(name.rfind("OV_auto_", 0), 0u);
    std::vector<std::string> listed;
    json::Value s = status();
    for (const json::Value& f : s.get("files")->asArray()) listed.push_back(std::string(f.get("name")->asString()));
    // Both lists are sorted, so the order in which the status gives the files is not tested here.
    std::sort(listed.begin(), listed.end());
    std::vector<std::string> want = {own, name, copy, old[2]};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(listed, want);
    EXPECT_EQ(s.get("lastErr")->asString(), "");
    EXPECT_EQ(s.get("lastLocal")->asString().size(), 19u);
    EXPECT_TRUE(nodeDecrypt(bkDir() + "/" + name, kPass));

    // A second backup (another label, so another name within the same second):
    // the new one stays again, the oldest server file goes.
    r = postTo("save", R"({"data":"{\"ovbk\":1}","label":"fermeture"})");
    ASSERT_EQ(r.status, 200) << r.body;
    const std::string second(parsed(r).get("name")->asString());
    // The three places now belong to this backup, the previous one and the "(1)" copy, which
    // pushes out the file of 3 January.
    EXPECT_TRUE(platform::readFile(bkDir() + "/" + second));
    EXPECT_FALSE(platform::readFile(bkDir() + "/" + old[2]));
    EXPECT_TRUE(platform::readFile(bkDir() + "/" + copy));
    EXPECT_TRUE(platform::readFile(bkDir() + "/" + own));
}

// A restore from the server's list reads the chosen file, then makes a safety
// backup of the current data: the chosen file stays, even when it is the
// oldest and the folder already holds keepLocal files.
TEST_F(BackupBlackBox, TheFileBeingRestoredOutlivesTheSafetyBackup) {
    ASSERT_EQ(postTo("config", std::string("{\"pass\":\"") + kPass + "\",\"keepLocal\":3}").status, 200);
    makeDocument();
    ASSERT_EQ(platform::makeDirs(bkDir()).error(), "");
    const std::vector<std::string> old = {"OV_auto_20240101-120000.ovb", "OV_auto_20240102-120000.ovb",
                                          "OV_auto_20240103-120000.ovb"};
    for (const std::string& n : old) ASSERT_EQ(platform::writeDurable(bkDir() + "/" + n, "copie " + n).error(), "");

    // What the page does: read the file, then the safety backup.
    Response read = get("file?name=" + old[0]);
    ASSERT_EQ(read.status, 200) << read.body;
    Response safety = postTo("run", "");
    ASSERT_EQ(safety.status, 200) << safety.body;
    EXPECT_TRUE(platform::readFile(bkDir() + "/" + old[0]));
    // The protected file comes on top of the newest three: the two later old files and the safety
    // backup all stay, so the folder holds four.
    EXPECT_TRUE(platform::readFile(bkDir() + "/" + old[1]));
    EXPECT_TRUE(platform::readFile(bkDir() + "/" + std::string(parsed(safety).get("name")->asString())));

    // Reading another file lets the first one go with the next rotation.
    ASSERT_EQ(get("file?name=" + old[2]).status, 200);
    ASSERT_EQ(postTo("save", R"({"data":"{\"ovbk\":1}","label":"fermeture"})").status, 200);
    EXPECT_FALSE(platform::readFile(bkDir() + "/" + old[0]));
    EXPECT_FALSE(platform::readFile(bkDir() + "/" + old[1]));
    EXPECT_TRUE(platform::readFile(bkDir() + "/" + old[2]));
}

// A backup that does not read back as it must is removed and reported; the
// last backup shown stays the last good one.
TEST_F(BackupBlackBox, OnlyVerifiedBackupsCount) {
    ASSERT_EQ(postTo("config", std::string("{\"pass\":\"") + kPass + "\"}").status, 200);
    makeDocument();
    Response r = postTo("run", "");
    ASSERT_EQ(r.status, 200) << r.body;
    const std::string good(parsed(r).get("name")->asString());
    json::Value before = status();
    // Taken as the reference: a refused backup must leave this time as it is.
    const std::string lastLocal(before.get("lastLocal")->asString());
    ASSERT_EQ(lastLocal.size(), 19u);

    // An envelope whose fingerprint is not that of its data: a browser would
    // refuse to restore it, so it is no backup.
    const std::string env = json::toJson(json::Value::object(
        {{"data", "{\"students\":[]}"}, {"meta", json::Value::object({{"sha256", sha256Hex("{}")}})}, {"ovbk", 1}}));
    r = postTo("save", json::toJson(json::Value::object({{"data", env}, {"label", "manuel"}})));
    EXPECT_EQ(r.status, 500);
    const std::string why = "sauvegarde illisible après écriture : empreinte des données différente de celle de l'enveloppe";
    EXPECT_EQ(errorOf(r), why);
    json::Value after = status();
    // The reason given in the reply is also kept in the status, where a page that did not make the
    // request can see it.
    EXPECT_EQ(after.get("lastErr")->asString(), why);
    EXPECT_EQ(after.get("lastLocal")->asString(), lastLocal);
    ASSERT_EQ(after.get("files")->asArray().size(), 1u);
    EXPECT_EQ(after.get("files")->asArray()[0].get("name")->asString(), good);
    // Nothing else in the folder: no staged or temporary file.
    DIR* d = opendir(bkDir().c_str());
    ASSERT_TRUE(d);
    // The folder is read directly because the status might not list a stray file. Names starting
    // with a dot, "." and ".." among them, are skipped.
    std::vector<std::string> names;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
    EXPECT_EQ(names, std::vector<std::string>{good});

    // The next good backup clears the message.
    r = postTo("run", "");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(status().get("lastErr")->asString(), "");
}

}  // namespace
