// The application's accounts seen from outside: the real server, posts on
// loopback addresses (127.0.0.1 is the server computer, 127.0.0.2 comes
// through the VPN), signing in under api/app/, every api call of a school
// with accounts signed in, and batches checked against the rights.
#include <map>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <dirent.h>
#include <memory>
#include <optional>
#include <thread>

#include "access/remote.h"
#include "json/reader.h"
#include "json/writer.h"
#include "platform/crypto.h"
#include "platform/fs.h"
#include "tests/support/harness.h"

using namespace ovtest;

namespace {

const char* server = "127.0.0.1";
const char* vpn = "127.0.0.2";

// A body that is not JSON becomes a string value holding the text, so the lookups that follow find
// no members and the failed expectation can show what the server really sent. Callers that
// dereference a member directly need a JSON object here.
json::Value parsed(const Response& r) {
    auto v = json::parse(r.body);
    return v ? *v : json::Value("<not json: " + r.body + ">");
}
// A value that is not an object, a missing member and a member that is not a string give the same
// empty string, so a check against a non-empty text also proves the member is there.
std::string str(const json::Value& v, std::string_view k) {
    const json::Value* x = v.isObject() ? v.get(k) : nullptr;
    return x && x->isString() ? std::string(x->asString()) : std::string();
}
std::string errorOf(const Response& r) { return str(parsed(r), "error"); }
// The result carries its own quotes and escapes, so it is pasted into a body as a whole JSON
// string; adding quotes around it would break the body.
std::string q(const std::string& s) { return json::toJson(json::Value(s)); }

// The password members a page wrote before the server kept them: PBKDF2-SHA-256 at 150,000.
std::string pageHash(const std::string& pass) {
    // The salt is drawn afresh on each call, so two calls for one password give different texts. A
    // test that later searches for a hash must cut it out of the text it sent, not compute it
    // again. The result has no braces: it is spliced after a comma inside a user object.
    std::string salt = platform::crypto::randomBytes(16);
    return "\"salt\":" + q(platform::crypto::base64(salt)) + ",\"hash\":" +
           q(platform::crypto::base64(platform::crypto::pbkdf2Sha256(pass, salt, 150000).value())) + ",\"it\":150000";
}

// ops is the text of a JSON array and goes in as it stands, while user is quoted here. With ops
// empty the member is left out, which makes the request a plain poll. cid is not escaped, so it
// must hold no quotes or backslashes.
std::string syncBody(const std::string& cid, int64_t since, const std::string& ops = "", const std::string& user = "") {
    std::string b = "{\"cid\":\"" + cid + "\",\"since\":" + std::to_string(since) + ",\"user\":" + q(user);
    if (!ops.empty()) b += ",\"ops\":" + ops;
    return b + "}";
}

// Runs the decryption script in a child process and returns what it printed. A pipe that cannot be
// made, a missing node, a script that fails and one that prints nothing give the same empty
// string, so callers must check for empty before they look for absent text.
std::string runNode(const std::string& file, const std::string& pass) {
    const std::string script = std::string(OV_SOURCE_DIR) + "/tests/node/decrypt_ovenc.mjs";
    int fds[2];
    if (::pipe(fds) != 0) return {};
    pid_t pid = ::fork();
    // The child sends its standard output into the pipe, then becomes node. execlp returns only on
    // failure; _exit then leaves without running the exit handlers or flushing the buffers copied
    // from the test process.
    if (pid == 0) {
        ::dup2(fds[1], 1);
        ::close(fds[0]);
        ::close(fds[1]);
        ::execlp("node", "node", script.c_str(), file.c_str(), pass.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    // The parent has closed its own write end above, otherwise read would wait forever for an end
    // of file. Reading to the end before waitpid matters as well: a child with more output than
    // the pipe holds would block while the parent waited for it.
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, size_t(n));
    ::close(fds[0]);
    int st = 0;
    ::waitpid(pid, &st, 0);
    // The exit code means something only after a normal exit, hence WIFEXITED first; a child
    // killed by a signal counts as failed even if it had printed something.
    return WIFEXITED(st) && WEXITSTATUS(st) == 0 ? out : std::string();
}

// Both passwords are also searched for indirectly or directly in what the server writes, so they
// are distinctive texts that would not turn up by chance.
const std::string kAdminPass = "motdepasse-admin";
const std::string kProfPass = "motdepasse-prof";

// Each test gets a fresh object of this class, so its own directories, server and administrator
// post. Within one test they are shared, and a test may stop the server, change files under the
// data directory and call start() again to see what the server makes of them.
class AccountsBlackBox : public ::testing::Test {
protected:
    // Serves both the first start and a restart within a test. The directories stay the same, so a
    // restart finds the files left there, and the port of the first run is asked for again.
    void start() {
        ServerOptions o;
        // A /32 range holds a single address, so the two ranges cannot overlap and the address a
        // Client is built with settles which kind of post it is.
        o.env["LOCAL_CIDRS"] = "127.0.0.1/32";
        o.env["REMOTE_CIDRS"] = "127.0.0.2/32";
        o.dataDir = data.path();
        o.home = home.path();
        o.port = port;
        // The old server must be gone before the new one is built: the assignment below would
        // construct the new one first, while the old one still held the port and the data
        // directory.
        srv.reset();
        srv = std::make_unique<Server>(o);
        port = srv->port();
        // A fatal failure in a helper leaves that helper only. During SetUp, gtest then skips the
        // test body; after a restart in mid-test the body goes on.
        ASSERT_TRUE(srv->running()) << srv->output();
        key = srv->netKey();
        // The post is made anew because its session belonged to the previous server. login(key)
        // opens a session with the network key; it signs no user in, which takes setup() or
        // signIn().
        admin = std::make_unique<Client>(port, server);
        ASSERT_TRUE(admin->login(key));
    }
    void SetUp() override { start(); }

    // Another post on the server computer, with a session of its own and no user signed in. Tests
    // use several of them to show that signing in or out on one leaves the others as they were.
    std::unique_ptr<Client> post() {
        auto c = std::make_unique<Client>(port, server);
        EXPECT_TRUE(c->login(key));
        return c;
    }
    // The displayed name is fixed, so journal lines and batches of this administrator go under
    // "Mme Diallo" whatever login is given. On success the post that called it is signed in as
    // well.
    Response setup(Client& c, const std::string& login = "direction", const std::string& pass = kAdminPass) {
        return c.post("/nouveau/api/app/setup",
                      "{\"login\":" + q(login) + ",\"nom\":\"Mme Diallo\",\"password\":" + q(pass) + "}");
    }
    // Returns the reply unchecked, because many callers expect a refusal. The post needs a session
    // first: opened with the key on the server computer, or through the remote login.
    Response signIn(Client& c, const std::string& login, const std::string& pass) {
        return c.post("/nouveau/api/app/login", "{\"login\":" + q(login) + ",\"password\":" + q(pass) + "}");
    }
    // A post follows the revision its replies give; one sent back to
    // api/state (its revision unknown to the log) starts again from the
    // server's revision, as a page does.
    Response sync(Client& c, const std::string& ops, const std::string& user = "") {
        // A post seen for the first time starts at revision 0. The reference stays valid while
        // other posts are added, since a std::map does not move its elements. The pointer also
        // makes the cid, so one post keeps one cid for as long as it lives.
        int64_t& since = known[&c];
        std::string cid = "c-" + std::to_string(uintptr_t(&c));
        Response r = c.post("/nouveau/api/sync", syncBody(cid, since, ops, user));
        // Takes the revision from the reply and sends the same batch again after a 410, twice at
        // most. For example, since 0 answered by 410 with rev 9 is sent again with since 9; a 200
        // with rev 10 then sets since to 10 and ends the loop. A reply without a numeric rev
        // leaves since alone.
        for (int again = 0; again < 2; ++again) {
            json::Value v = parsed(r);
            const json::Value* rv = v.isObject() ? v.get("rev") : nullptr;
            if (!rv || !rv->isNumber()) break;
            since = int64_t(rv->asNumber());
            if (r.status != 410) break;
            r = c.post("/nouveau/api/sync", syncBody(cid, since, ops, user));
        }
        return r;
    }
    std::map<Client*, int64_t> known;
    // The document is returned as a copy, because the parsed reply it points into ends with this
    // method. A reply without db gives a plain empty value, after the status check has already
    // marked the test as failed.
    json::Value state(Client& c) {
        Response r = c.get("/nouveau/api/state");
        EXPECT_EQ(r.status, 200) << r.body;
        json::Value v = parsed(r);
        const json::Value* db = v.isObject() ? v.get("db") : nullptr;
        return db ? *db : json::Value();
    }
    // Dereferences rev without a check, so the post must be allowed to read the state: signed in,
    // once the school has accounts.
    int64_t rev(Client& c) { return int64_t(parsed(c.get("/nouveau/api/state")).get("rev")->asNumber()); }
    // A missing file reads as empty text, in which nothing is found. Tests that expect a text to
    // be absent therefore also look for one that must be present.
    std::string log() { return platform::readFile(platform::joinPath(data.path(), "serveur.log")).value_or(""); }
    std::string storeFile() { return platform::readFile(platform::joinPath(data.path(), "nouveau.json")).value_or(""); }
    // The store file is written some time after the reply to a change, so this looks again every
    // 25 ms, 200 times, about 5 seconds in all, and returns as soon as the text is there.
    bool fileHas(const std::string& text) {
        for (int i = 0; i < 200; ++i) {
            if (storeFile().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }
    // An administrator signed in, a school with a teacher "i.diarra" (older
    // page hash), two subjects (one hers) and receipt 000001 of 25 000.
    void school() {
        // The set-up comes first, which puts the administrator at index 0 of users. The batch then
        // adds single users instead of replacing the list, so he stays and u-prof lands at index
        // 1, where a later test looks for her.
        ASSERT_EQ(setup(*admin).status, 200);
        // In a path a string names a member, {"i":id} picks a list element by its id and {"j":key}
        // a journal line by its key; "v" writes the value and "d":true removes it. A path that
        // ends at the list's name replaces the list whole.
        Response r = sync(*admin,
                          "[{\"p\":[\"users\",{\"i\":\"u-prof\"}],\"v\":{\"id\":\"u-prof\",\"login\":\"i.diarra\","
                          "\"nom\":\"Mme Diarra\",\"role\":\"Enseignant\"," + pageHash(kProfPass) + "}},"
                          "{\"p\":[\"users\",{\"i\":\"u-sec\"}],\"v\":{\"id\":\"u-sec\",\"login\":\"secretariat\","
                          "\"nom\":\"M. Sow\",\"role\":\"Secrétariat\"," + pageHash(kProfPass) + "}},"
                          "{\"p\":[\"subjects\"],\"v\":[{\"id\":\"m-fr\",\"nom\":\"Français\",\"classe\":\"c1\",\"profId\":\"u-prof\"},"
                          "{\"id\":\"m-ma\",\"nom\":\"Mathématiques\",\"classe\":\"c1\"}]},"
                          "{\"p\":[\"grades\"],\"v\":[]},"
                          "{\"p\":[\"payments\"],\"v\":[{\"id\":\"p1\",\"recu\":1,\"montant\":25000}]}]",
                          "Mme Diallo");
        ASSERT_EQ(r.status, 200) << r.body;
    }

    // Declared before the server, so destroyed after it: the directories outlast the process that
    // writes into them. They also survive start(), which is what makes a restart on the same data
    // possible.
    TempDir data, home;
    std::unique_ptr<Server> srv;
    std::unique_ptr<Client> admin;
    std::string key;
    // Zero until the first start, then the port the server reported.
    int port = 0;
};

// Sends the same four calls three times, before any account, after the set-up and after a sign-in,
// with a session and, the first two times, with the key alone. What changes between the rounds is
// therefore the accounts and nothing in the requests.
TEST_F(AccountsBlackBox, EveryApiCallNeedsASignedInUserOnceTheSchoolHasAccounts) {
    struct route {
        const char* method;
        const char* path;
        const char* body;
    };
    const route routes[] = {
        {"GET", "/nouveau/api/state", ""},
        {"POST", "/nouveau/api/sync", "{\"cid\":\"x\",\"since\":0}"},
        {"POST", "/nouveau/api/reserve", "{\"name\":\"recu\",\"n\":1}"},
        {"GET", "/nouveau/api/bk/status", ""},
    };
    auto call = [&](Client& c, const route& rt) {
        return std::string(rt.method) == "GET" ? c.get(rt.path) : c.post(rt.path, rt.body);
    };
    // Goes without a session: the key travels in the X-Cle header of this one request. This is the
    // second way in, and it must close together with the first once a user is required.
    auto withKey = [&](const route& rt) {
        RequestOptions o;
        o.method = rt.method;
        o.body = rt.body;
        o.hasBody = o.method == "POST";
        o.headers = {"X-Cle: " + key, "Content-Type: application/json"};
        return request(port, rt.path, o);
    };
    // No account: exactly as before, with a session or with the key.
    auto b = post();
    for (const route& rt : routes) {
        EXPECT_EQ(call(*b, rt).status, 200) << rt.path;
        EXPECT_EQ(withKey(rt).status, 200) << rt.path;
    }
    // Even a valid session has no user to report here. The whole body is compared, final line
    // break included, and comptes false says that the school has no accounts yet.
    Response me = b->get("/nouveau/api/app/me");
    EXPECT_EQ(me.status, 401);
    EXPECT_EQ(me.body, "{\"comptes\":false,\"error\":\"UTILISATEUR\"}\n");

    ASSERT_EQ(setup(*admin).status, 200);
    // The session of b was opened before the accounts existed and is still valid. It must lose
    // access at once, without a new login with the key, while the post that did the set-up goes
    // on.
    for (const route& rt : routes) {
        Response r = call(*b, rt);
        EXPECT_EQ(r.status, 401) << rt.path;
        EXPECT_EQ(r.body, "{\"error\":\"UTILISATEUR\"}\n") << rt.path;
        Response k = withKey(rt);
        EXPECT_EQ(k.status, 401) << rt.path;
        EXPECT_EQ(errorOf(k), "UTILISATEUR") << rt.path;
        EXPECT_EQ(call(*admin, rt).status, 200) << rt.path;  // the set-up signed its post in
    }
    // The other store has no account and stays open.
    EXPECT_EQ(b->get("/ancien/api/state").status, 200);
    // Without a session at all, still the key's answer.
    EXPECT_EQ(request(port, "/nouveau/api/state").status, 401);
    // The two 401 answers differ in their error: CLE when the session or key is missing,
    // UTILISATEUR when that is in order but nobody is signed in.
    EXPECT_EQ(errorOf(request(port, "/nouveau/api/state")), "CLE");

    // The login is sent with a capital and a trailing space, yet must match the account
    // "direction"; the reply to me below gives the stored spelling.
    ASSERT_EQ(signIn(*b, "Direction ", kAdminPass).status, 200);
    for (const route& rt : routes) EXPECT_EQ(call(*b, rt).status, 200) << rt.path;
    json::Value who = parsed(b->get("/nouveau/api/app/me"));
    EXPECT_EQ(str(who, "login"), "direction");
    EXPECT_EQ(str(who, "role"), "Administrateur");
    ASSERT_EQ(b->post("/nouveau/api/app/logout", "").status, 200);
    EXPECT_EQ(b->get("/nouveau/api/state").status, 401);
    EXPECT_EQ(admin->get("/nouveau/api/state").status, 200);  // one post's sign-out only
}

TEST_F(AccountsBlackBox, ConsoleTamperingIsRefusedWholeAndNothingChanges) {
    school();
    auto t = post();
    ASSERT_EQ(signIn(*t, "i.diarra", kProfPass).status, 200);
    // Revision and document are taken after the sign-in, which may itself write a journal line, so
    // that the refused batch is the one thing between the two readings.
    int64_t before = rev(*admin);
    std::string docBefore = json::toJson(state(*admin));
    // Two forbidden changes in one batch, a receipt's amount and her own role. The message must
    // name the payments, the subject of the first, and neither change may remain.
    Response r = sync(*t,
                      "[{\"p\":[\"payments\",{\"i\":\"p1\"},\"montant\"],\"v\":1},"
                      "{\"p\":[\"users\",{\"i\":\"u-prof\"},\"role\"],\"v\":\"Administrateur\"}]",
                      "Mme Diarra");
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(errorOf(r), "DROITS");
    EXPECT_NE(str(parsed(r), "message").find("paiements"), std::string::npos) << r.body;
    // Nothing applied: only the server's journal line of the refusal.
    json::Value after = state(*admin);
    EXPECT_EQ(rev(*admin), before + 1);
    EXPECT_EQ(after.get("payments")->asArray()[0].get("montant")->asNumber(), 25000);
    EXPECT_EQ(str(after.get("users")->asArray()[1], "role"), "Enseignant");
    const json::Value& last = after.get("journal")->asArray().back();
    EXPECT_EQ(str(last, "a"), "Modification refusée");
    EXPECT_EQ(str(last, "u"), "Mme Diarra");
    // With the last journal line taken off, the document must serialize to the same text as
    // before. That catches changes the checks above do not name, in any list or member.
    json::Value trimmed = after;
    trimmed.get("journal")->asArray().pop_back();
    EXPECT_EQ(json::toJson(trimmed), docBefore);
    EXPECT_NE(log().find("Mme Diarra : lot de 2 modification(s) refusé"), std::string::npos);

    // Backups and remote access: the roles of their screens.
    for (const char* path : {"/nouveau/api/bk/status", "/nouveau/api/remote/admin/list"}) {
        Response x = t->get(path);
        EXPECT_EQ(x.status, 403) << path;
        EXPECT_EQ(errorOf(x), "DROITS") << path;
        EXPECT_EQ(admin->get(path).status, 200) << path;
    }

    // The refused cases, each alone; the allowed ones applied.
    struct tcase {
        // One batch, the post that sends it and the expected status; says is a piece of the
        // refusal's message and is looked at for a 403 alone.
        Client* who;
        const char* ops;
        int status;
        const char* says;
    };
    auto s = post();
    ASSERT_EQ(signIn(*s, "secretariat", kProfPass).status, 200);
    // The order counts, since the accepted batches stay. Payment p1 is first cancelled with a
    // reason, and only then can the attempt to undo the cancellation be refused. For grades, both
    // the id and the matiere member must fit her subject: the first case fails on m-ma in the id,
    // the second has m-fr in the id but m-ma as matiere.
    const tcase cases[] = {
        {t.get(), "[{\"p\":[\"grades\",{\"i\":\"n|e1|m-ma|1\"}],\"v\":{\"id\":\"n|e1|m-ma|1\",\"note\":20}}]", 403,
         "Mathématiques"},
        {t.get(), "[{\"p\":[\"grades\",{\"i\":\"n|e1|m-fr|1\"}],\"v\":{\"id\":\"n|e1|m-fr|1\",\"matiere\":\"m-ma\"}}]",
         403, "notes"},
        {t.get(), "[{\"p\":[\"grades\"],\"v\":[]}]", 403, "notes"},
        {t.get(), "[{\"p\":[\"students\",{\"i\":\"e9\"}],\"v\":{\"id\":\"e9\"}}]", 403, "élèves"},
        {t.get(), "[{\"p\":[\"journal\",{\"j\":\"x\"}],\"v\":{\"t\":\"T\",\"u\":\"Mme Diallo\",\"a\":\"A\",\"d\":\"D\"}}]",
         403, "propre nom"},
        {s.get(), "[{\"p\":[\"payments\",{\"i\":\"p1\"}],\"d\":true}]", 403, "ne se supprime pas"},
        {s.get(), "[{\"p\":[\"payments\"],\"v\":[]}]", 403, "ne se remplace pas"},
        {s.get(), "[{\"p\":[\"droits\"],\"v\":{}}]", 403, "profils et droits"},
        {s.get(), "[{\"p\":[\"payments\",{\"i\":\"p1\"}],\"v\":{\"id\":\"p1\",\"recu\":1,\"montant\":2}}]", 403,
         "reçu 000001"},
        {s.get(), "[{\"p\":[\"users\",{\"i\":\"u-sec\"},\"role\"],\"v\":\"Administrateur\"}]", 403, "utilisateurs"},
        {t.get(), "[{\"p\":[\"grades\",{\"i\":\"n|e1|m-fr|1\"}],\"v\":{\"id\":\"n|e1|m-fr|1\",\"matiere\":\"m-fr\",\"note\":14}}]",
         200, ""},
        {t.get(), "[{\"p\":[\"journal\",{\"j\":\"y\"}],\"v\":{\"t\":\"T\",\"u\":\"Mme Diarra\",\"a\":\"Saisie\",\"d\":\"D\"}}]",
         200, ""},
        {s.get(), "[{\"p\":[\"payments\",{\"i\":\"p1\"},\"annule\"],\"v\":true},{\"p\":[\"payments\",{\"i\":\"p1\"},\"raison\"],\"v\":\"erreur\"}]",
         200, ""},
        {s.get(), "[{\"p\":[\"payments\",{\"i\":\"p1\"},\"annule\"],\"v\":false}]", 403, "ne se modifie pas"},
        {s.get(), "[{\"p\":[\"payments\",{\"i\":\"p2\"}],\"v\":{\"id\":\"p2\",\"recu\":2,\"montant\":500}}]", 200, ""},
    };
    for (const tcase& c : cases) {
        // The batch goes out under the account's own name, so what decides a case is its
        // operations and not the name sent along.
        std::string name = c.who == t.get() ? "Mme Diarra" : c.who == s.get() ? "M. Sow" : "Mme Diallo";
        Response x = sync(*c.who, c.ops, name);
        EXPECT_EQ(x.status, c.status) << c.ops << " -> " << x.body;
        if (c.status == 403) {
            EXPECT_EQ(errorOf(x), "DROITS") << c.ops;
            EXPECT_NE(str(parsed(x), "message").find(c.says), std::string::npos) << c.ops << " -> " << x.body;
        }
    }
    // A journal line is neither removed nor rewritten (the journal is far from full).
    json::Value jdoc = state(*admin);
    const json::Value& first = jdoc.get("journal")->asArray()[0];
    // Journal lines have no id: their key is the four texts joined by bars. A line with t "T", u
    // "M. Sow", a "Paiement" and d "reçu 2" has the key "T|M. Sow|Paiement|reçu 2".
    std::string jk = str(first, "t") + "|" + str(first, "u") + "|" + str(first, "a") + "|" + str(first, "d");
    // First the removal of the whole line, then a change of its author alone. Both aim at a line
    // that exists, so the refusal concerns the change itself and not an unknown key.
    for (const std::string& op : {"{\"p\":[\"journal\",{\"j\":" + q(jk) + "}],\"d\":true}",
                                  "{\"p\":[\"journal\",{\"j\":" + q(jk) + "},\"u\"],\"v\":\"M. Sow\"}"}) {
        Response x = sync(*s, "[" + op + "]", "M. Sow");
        EXPECT_EQ(x.status, 403) << op;
        EXPECT_NE(str(parsed(x), "message").find("journal"), std::string::npos) << x.body;
    }
    // The name a post sends with its poll is not taken on trust once it is
    // signed in: the list of posts shows the account's name as the server knows it.
    Response peers = sync(*t, "", "Mme Diallo (directrice)");
    ASSERT_EQ(peers.status, 200) << peers.body;
    json::Value pv = parsed(peers);
    const json::Value* list = pv.get("peers");
    ASSERT_TRUE(list && list->isArray()) << peers.body;
    // Without this flag a reply that marks no entry as the post's own would pass, since the loop
    // would compare nothing.
    bool mine = false;
    for (const json::Value& p : list->asArray())
        if (p.get("me") && p.get("me")->asBool()) {
            mine = true;
            EXPECT_EQ(str(p, "u"), "Mme Diarra") << peers.body;
        }
    EXPECT_TRUE(mine) << peers.body;
    json::Value end = state(*admin);
    // The sum of the table: of the grades tried, only the 14 in her own subject is there, and the
    // payments are p1, now cancelled, and the added p2.
    ASSERT_EQ(end.get("grades")->asArray().size(), 1u);
    EXPECT_EQ(end.get("grades")->asArray()[0].get("note")->asNumber(), 14);
    EXPECT_EQ(*end.get("payments")->asArray()[0].get("annule"), json::Value(true));
    EXPECT_EQ(end.get("payments")->asArray().size(), 2u);
}

// The check finds registered payments and journal lines through the element
// index the server keeps between batches: it sees the batches applied, the
// server's own lines (written outside a sync) and a list replaced whole.
TEST_F(AccountsBlackBox, BatchesAreCheckedAgainstEveryEarlierChange) {
    school();
    auto s = post();
    ASSERT_EQ(signIn(*s, "secretariat", kProfPass).status, 200);
    // Payment and journal line arrive in one batch, and the batches after it aim at exactly these
    // two, so they are refused only if the check knows what this one added.
    Response r = sync(*s,
                      "[{\"p\":[\"payments\",{\"i\":\"p2\"}],\"v\":{\"id\":\"p2\",\"recu\":2,\"montant\":500}},"
                      "{\"p\":[\"journal\",{\"j\":\"T|M. Sow|Paiement|reçu 2\"}],"
                      "\"v\":{\"t\":\"T\",\"u\":\"M. Sow\",\"a\":\"Paiement\",\"d\":\"reçu 2\"}}]",
                      "M. Sow");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(sync(*s, "[{\"p\":[\"payments\",{\"i\":\"p2\"},\"annule\"],\"v\":true}]", "M. Sow").status, 200);
    // Cancelling was accepted just before, but the amount of a registered payment is fixed. The
    // message gives the receipt as six digits, so recu 2 appears as 000002.
    Response x = sync(*s, "[{\"p\":[\"payments\",{\"i\":\"p2\"},\"montant\"],\"v\":1}]", "M. Sow");
    EXPECT_EQ(x.status, 403);
    EXPECT_NE(str(parsed(x), "message").find("reçu 000002"), std::string::npos) << x.body;
    // The key is that of the existing line while the value has another d, "reçu 3": a rewrite, not
    // a new line.
    Response line = sync(*s, "[{\"p\":[\"journal\",{\"j\":\"T|M. Sow|Paiement|reçu 2\"}],"
                             "\"v\":{\"t\":\"T\",\"u\":\"M. Sow\",\"a\":\"Paiement\",\"d\":\"reçu 3\"}}]",
                     "M. Sow");
    EXPECT_EQ(line.status, 403);
    EXPECT_NE(str(parsed(line), "message").find("journal"), std::string::npos) << line.body;

    // The refusals' line, written by the server: not to be rewritten either.
    json::Value j = *state(*admin).get("journal");
    const json::Value& last = j.asArray().back();
    // The key below is built from this line, so the test stops here if the last line is not the
    // one the refusal left.
    ASSERT_EQ(str(last, "a"), "Modification refusée");
    std::string key = str(last, "t") + "|" + str(last, "u") + "|" + str(last, "a") + "|" + str(last, "d");
    Response y = sync(*s, "[{\"p\":[\"journal\",{\"j\":" + q(key) + "}],\"v\":{\"t\":" + q(str(last, "t")) +
                              ",\"u\":\"M. Sow\",\"a\":\"Paiement\",\"d\":\"rien\"}}]",
                      "M. Sow");
    EXPECT_EQ(y.status, 403) << y.body;
    EXPECT_NE(str(parsed(y), "message").find("journal"), std::string::npos) << y.body;

    // The administrator replaces the list: the next batch sees the new one.
    ASSERT_EQ(sync(*admin,
                   "[{\"p\":[\"payments\"],\"v\":[{\"id\":\"p1\",\"recu\":1,\"montant\":25000},"
                   "{\"id\":\"p7\",\"recu\":7,\"montant\":100}]}]",
                   "Mme Diallo")
                  .status,
              200);
    Response z = sync(*s, "[{\"p\":[\"payments\",{\"i\":\"p7\"},\"montant\"],\"v\":1}]", "M. Sow");
    EXPECT_EQ(z.status, 403);
    EXPECT_NE(str(parsed(z), "message").find("reçu 000007"), std::string::npos) << z.body;
    // The new list has no p2, so this is a new payment and must be accepted; an index still
    // holding the former p2 would refuse it. The list then has p1, p7 and p2, hence size 3 and
    // recu 8 at index 2.
    EXPECT_EQ(sync(*s, "[{\"p\":[\"payments\",{\"i\":\"p2\"}],\"v\":{\"id\":\"p2\",\"recu\":8,\"montant\":9}}]", "M. Sow")
                  .status,
              200);
    json::Value end = state(*admin);
    ASSERT_EQ(end.get("payments")->asArray().size(), 3u);
    EXPECT_EQ(end.get("payments")->asArray()[2].get("recu")->asNumber(), 8);
}

TEST_F(AccountsBlackBox, PasswordHashesLeaveTheDocumentForGood) {
    // The server is stopped before its files are replaced, so that it cannot write over them and
    // start() reads what is put there.
    admin.reset();
    srv->stop();
    // A document written by the pages before: the hashes inside the users.
    const std::string doc = "{\"doc\":{\"school\":{\"nom\":\"École\"},\"users\":[{\"id\":\"u1\",\"login\":\"direction\","
                            "\"nom\":\"Mme Diallo\",\"role\":\"Administrateur\"," + pageHash(kAdminPass) +
                            "}],\"journal\":[]},\"rev\":7}";
    // The searched text with its colon is 7 characters; one more skips the opening quote of the
    // value, hence 8. A SHA-256 result is 32 bytes, which base64 writes as 44 characters.
    const std::string hashText = doc.substr(doc.find("\"hash\":") + 8, 44);
    ASSERT_EQ(platform::writeDurable(platform::joinPath(data.path(), "nouveau.json"), doc).error(), "");
    // A daily copy of an earlier day, made before: scrubbed as well.
    ASSERT_EQ(platform::makeDirs(platform::joinPath(data.path(), "sauvegardes")).error(), "");
    const std::string oldCopy = platform::joinPath(data.path(), "sauvegardes/nouveau_2026-01-02.json");
    ASSERT_EQ(platform::writeDurable(oldCopy, doc).error(), "");
    start();
    EXPECT_EQ(platform::readFile(oldCopy).value_or("").find(hashText), std::string::npos);
    // The login must still be in the copy. A missing or emptied file would also lack the hash, so
    // this check shows that the copy was cleaned and kept.
    EXPECT_NE(platform::readFile(oldCopy).value_or("").find("\"login\":\"direction\""), std::string::npos);
    auto c = post();
    ASSERT_EQ(signIn(*c, "direction", kAdminPass).status, 200) << "the moved hash still signs in";
    json::Value st = state(*c);
    std::string stText = json::toJson(st);
    EXPECT_EQ(stText.find(hashText), std::string::npos);
    EXPECT_EQ(stText.find("\"salt\""), std::string::npos);
    EXPECT_EQ(st.get("users")->asArray()[0].get("it"), nullptr);
    // The posts that knew revision 7 receive the removal as a change of revision 8.
    Response r = c->post("/nouveau/api/sync", syncBody("old-post", 7));
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.body.find(hashText), std::string::npos);
    // Compared as text, so the order of the members counts too: the change carries the server's
    // own cid, "srv", and begins with the salt of u1.
    EXPECT_NE(r.body.find("{\"rev\":8,\"cid\":\"srv\",\"ops\":[{\"d\":true,\"p\":[\"users\",{\"i\":\"u1\"},\"salt\"]}"),
              std::string::npos)
        << r.body;

    // A page that still sends a hash (an old page, a restored backup): moved too.
    Response in = sync(*c, "[{\"p\":[\"users\",{\"i\":\"u2\"}],\"v\":{\"id\":\"u2\",\"login\":\"prof\",\"nom\":\"P\","
                           "\"role\":\"Enseignant\"," + pageHash(kProfPass) + "}},"
                           "{\"p\":[\"users\",{\"i\":\"u1\"},\"hash\"],\"v\":" + q(hashText) + "}]", "Mme Diallo");
    ASSERT_EQ(in.status, 200) << in.body;
    // The hash sent for u1 did not replace the server's: the password is unchanged.
    EXPECT_EQ(signIn(*post(), "direction", kAdminPass).status, 200);
    Response other = post()->post("/nouveau/api/sync", syncBody("another", 8));
    EXPECT_EQ(other.status, 401);
    // Asking from revision 8 makes the server send the batch above as a change. The hash must be
    // missing there too, not just in the full document, while the new user's login comes through.
    Response seen = c->post("/nouveau/api/sync", syncBody("third", 8));
    EXPECT_EQ(seen.body.find("\"hash\""), std::string::npos) << seen.body;
    EXPECT_NE(seen.body.find("\"login\":\"prof\""), std::string::npos);
    auto p = post();
    EXPECT_EQ(signIn(*p, "prof", kProfPass).status, 200);

    // Store file and daily copy, once flushed.
    ASSERT_TRUE(fileHas("\"login\":\"prof\""));
    EXPECT_EQ(storeFile().find("\"hash\""), std::string::npos);
    EXPECT_EQ(storeFile().find("\"salt\""), std::string::npos);
    std::string daily;
    // The names of the copies end with their day, so they are collected by prefix and joined into
    // one text, which a single search then covers.
    if (DIR* d = ::opendir(platform::joinPath(data.path(), "sauvegardes").c_str())) {
        while (dirent* e = ::readdir(d))
            if (std::string(e->d_name).rfind("nouveau_", 0) == 0)
                daily += platform::readFile(platform::joinPath(data.path(), "sauvegardes/" + std::string(e->d_name)))
                             .value_or("");
        ::closedir(d);
    }
    ASSERT_FALSE(daily.empty());
    EXPECT_EQ(daily.find("\"hash\""), std::string::npos);
    // The server's file is sealed: neither the hash nor the login in the clear.
    std::string sealed = platform::readFile(platform::joinPath(data.path(), "comptes_nouveau.scelle")).value_or("");
    ASSERT_FALSE(sealed.empty());
    EXPECT_EQ(sealed.find("direction"), std::string::npos);
    EXPECT_EQ(sealed.find(hashText), std::string::npos);
    struct stat fst {};
    ASSERT_EQ(::stat(platform::joinPath(data.path(), "comptes_nouveau.scelle").c_str(), &fst), 0);
    // The mask keeps the permission bits and drops the file type: reading and writing for the
    // owner, nothing for others.
    EXPECT_EQ(fst.st_mode & 0777, 0600u);

    // An encrypted backup, decrypted as a browser does.
    ASSERT_EQ(c->post("/nouveau/api/bk/config", "{\"pass\":\"sauvegarde-2026\"}").status, 200);
    Response run = c->post("/nouveau/api/bk/run", "{}");
    ASSERT_EQ(run.status, 200) << run.body;
    Response f = c->get("/nouveau/api/bk/file?name=" + str(parsed(run), "name"));
    ASSERT_EQ(f.status, 200);
    TempDir scratch;
    ASSERT_EQ(platform::writeDurable(scratch.path() + "/b.ovb", str(parsed(f), "text")).error(), "");
    // The backup is opened outside the server with the password alone. The text found in it first
    // proves that the decryption worked, before the checks that the hash is absent.
    std::string plain = runNode(scratch.path() + "/b.ovb", "sauvegarde-2026");
    ASSERT_FALSE(plain.empty());
    EXPECT_NE(plain.find("direction"), std::string::npos);
    EXPECT_EQ(plain.find("hash"), std::string::npos);
    EXPECT_EQ(plain.find(hashText), std::string::npos);

    // The older hash was replaced at the first sign-in, not at the next.
    std::string s1 = platform::readFile(platform::joinPath(data.path(), "comptes_nouveau.scelle")).value_or("");
    ASSERT_EQ(signIn(*post(), "direction", kAdminPass).status, 200);
    EXPECT_EQ(platform::readFile(platform::joinPath(data.path(), "comptes_nouveau.scelle")).value_or(""), s1);
}

TEST_F(AccountsBlackBox, FirstAdministratorAndRecoveryOnlyFromTheServerComputer) {
    // A remote post (VPN) with its own remote account.
    Response made = admin->post("/nouveau/api/remote/admin/create", "{\"login\":\"prof.fr\",\"nom\":\"Mme Fall\"}");
    ASSERT_EQ(made.status, 200);
    json::Value acc = parsed(made);
    Client far(port, vpn);
    // The code depends on the number of whole 30-second steps since 1970: at second 95 the
    // division gives step 3. It is computed right before the login because it soon goes out of
    // date.
    std::string code = auth::totpAtGo(str(acc, "totp"), (std::chrono::duration_cast<std::chrono::seconds>(
                                                       std::chrono::system_clock::now().time_since_epoch())
                                                       .count()) / 30);
    ASSERT_EQ(far.post("/nouveau/api/remote/login",
                       "{\"compte\":\"prof.fr\",\"cle\":" + q(str(acc, "cle")) + ",\"code\":\"" + code + "\"}")
                  .status,
              200);
    Response r = setup(far);
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(errorOf(r), "SERVEUR_SEULEMENT");
    EXPECT_NE(str(parsed(r), "message").find("https://127.0.0.1:" + std::to_string(port) + "/nouveau/"),
              std::string::npos);
    // The same goal by another way: instead of the set-up, the remote post writes an administrator
    // straight into users. The check after it shows that the list was not even created.
    Response viaSync = sync(far, "[{\"p\":[\"users\",{\"i\":\"x\"}],\"v\":{\"id\":\"x\",\"login\":\"x\",\"role\":\"Administrateur\"}}]");
    EXPECT_EQ(viaSync.status, 403);
    EXPECT_EQ(errorOf(viaSync), "DROITS");
    EXPECT_EQ(state(*admin).get("users"), nullptr);

    ASSERT_EQ(setup(*admin).status, 200);
    EXPECT_EQ(setup(*admin).status, 409);  // once
    // This user has the same login as the remote account made above. That match is what lets the
    // remote post sign in further down.
    ASSERT_EQ(sync(*admin, "[{\"p\":[\"users\",{\"i\":\"u-fall\"}],\"v\":{\"id\":\"u-fall\",\"login\":\"prof.fr\","
                           "\"nom\":\"Mme Fall\",\"role\":\"Enseignant\"," + pageHash(kProfPass) + "}}]",
                   "Mme Diallo")
                  .status,
              200);
    // A remote session binds only its own login.
    Response other = signIn(far, "direction", kAdminPass);
    EXPECT_EQ(other.status, 403);
    EXPECT_EQ(errorOf(other), "DISTANT");
    EXPECT_EQ(far.get("/nouveau/api/state").status, 401);
    ASSERT_EQ(signIn(far, "prof.fr", kProfPass).status, 200);
    EXPECT_EQ(far.get("/nouveau/api/state").status, 200);
    EXPECT_NE(json::toJson(state(*admin)).find("prof.fr (à distance) depuis 127.0.0.2"), std::string::npos);

    // The document restored on another server: accounts, no password here.
    std::string restored = storeFile();
    // The user must have reached the disk before the server stops, as the restart depends on the
    // document holding the accounts. Same limit as fileHas(), about 5 seconds.
    for (int i = 0; i < 200 && restored.find("u-fall") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        restored = storeFile();
    }
    ASSERT_NE(restored.find("u-fall"), std::string::npos);
    admin.reset();
    srv->stop();
    // Removed while the server is stopped, so nothing can write it again before start(). What
    // remains is a document with users and no password for them.
    ASSERT_EQ(::unlink(platform::joinPath(data.path(), "comptes_nouveau.scelle").c_str()), 0);
    start();
    // Accounts without passwords still count as accounts: the school does not fall open again, and
    // the known password no longer signs in. The set-up is then accepted for an existing
    // administrator and gives him a new password.
    EXPECT_EQ(signIn(*admin, "direction", kAdminPass).status, 401);
    EXPECT_EQ(admin->get("/nouveau/api/state").status, 401);
    EXPECT_EQ(setup(*admin, "prof.fr", "nouveau-mot-2").status, 404);  // an administrator only
    Response fixed = setup(*admin, "direction", "nouveau-mot-1");
    ASSERT_EQ(fixed.status, 200) << fixed.body;
    EXPECT_EQ(str(parsed(fixed), "role"), "Administrateur");
    EXPECT_EQ(admin->get("/nouveau/api/state").status, 200);
    EXPECT_EQ(setup(*admin, "direction", "encore-un-autre").status, 409);  // only while no password is held
    EXPECT_EQ(signIn(*post(), "direction", "nouveau-mot-1").status, 200);
}

TEST_F(AccountsBlackBox, FailedSignInsAreLimitedAndJournaled) {
    school();
    auto p = post();
    for (int i = 0; i < 5; ++i) {
        Response r = signIn(*p, "i.diarra", "pas-le-bon");
        EXPECT_EQ(r.status, 401);
        EXPECT_EQ(errorOf(r), "REFUS");
    }
    // This time the password is right. It must be refused all the same, and with 429, or the limit
    // would not hold back a guess that happens to hit.
    Response blocked = signIn(*p, "i.diarra", kProfPass);
    EXPECT_EQ(blocked.status, 429);
    EXPECT_EQ(errorOf(blocked), "TROP_D_ESSAIS");
    EXPECT_EQ(p->get("/nouveau/api/state").status, 401);
    // A name that does not exist answers the same.
    EXPECT_EQ(signIn(*admin, "personne", "x").status, 429);  // the address is blocked too

    // The administrator's post signed in before the block and still reads the state: the limit
    // stops new sign-ins from the address, not the sessions already open.
    json::Value j = *state(*admin).get("journal");
    int refused = 0, ok = 0;
    for (const auto& e : j.asArray()) {
        if (str(e, "a") == "Connexion refusée" && str(e, "d").rfind("i.diarra depuis 127.0.0.1", 0) == 0) ++refused;  // " (2)"... when alike within a second
        if (str(e, "a") == "Premier administrateur" && str(e, "u") == "Mme Diallo") ++ok;
    }
    EXPECT_EQ(refused, 5);
    EXPECT_EQ(ok, 1);
    EXPECT_NE(log().find("connexion refusée (trop d'essais) \"i.diarra\" depuis 127.0.0.1"), std::string::npos);
    EXPECT_EQ(log().find(kProfPass), std::string::npos);
    EXPECT_EQ(log().find("pas-le-bon"), std::string::npos);
}

TEST_F(AccountsBlackBox, SignInsEndWhenIdleDisabledOrPasswordChanged) {
    school();
    auto t = post();
    ASSERT_EQ(signIn(*t, "i.diarra", kProfPass).status, 200);
    // A password change by the administrator ends her sign-in.
    ASSERT_EQ(admin->post("/nouveau/api/app/password", "{\"login\":\"i.diarra\",\"nouveau\":\"autre-mot-1\"}").status, 200);
    EXPECT_EQ(t->get("/nouveau/api/state").status, 401);
    EXPECT_EQ(signIn(*t, "i.diarra", kProfPass).status, 401);
    ASSERT_EQ(signIn(*t, "i.diarra", "autre-mot-1").status, 200);
    // Her own change needs the old password and keeps her signed in.
    EXPECT_EQ(t->post("/nouveau/api/app/password", "{\"ancien\":\"faux\",\"nouveau\":\"encore-1234\"}").status, 401);
    EXPECT_EQ(t->post("/nouveau/api/app/password", "{\"login\":\"direction\",\"nouveau\":\"encore-1234\"}").status, 403);
    ASSERT_EQ(t->post("/nouveau/api/app/password", "{\"ancien\":\"autre-mot-1\",\"nouveau\":\"encore-1234\"}").status, 200);
    EXPECT_EQ(t->get("/nouveau/api/state").status, 200);
    // Disabled.
    ASSERT_EQ(sync(*admin, "[{\"p\":[\"users\",{\"i\":\"u-prof\"},\"off\"],\"v\":true}]", "Mme Diallo").status, 200);
    // Disabling acts on the sign-in already open and not just on the next one. Removing the off
    // member below brings the account back with its password unchanged.
    EXPECT_EQ(t->get("/nouveau/api/state").status, 401);
    EXPECT_EQ(signIn(*t, "i.diarra", "encore-1234").status, 401);
    ASSERT_EQ(sync(*admin, "[{\"p\":[\"users\",{\"i\":\"u-prof\"},\"off\"],\"d\":true}]", "Mme Diallo").status, 200);
    ASSERT_EQ(signIn(*t, "i.diarra", "encore-1234").status, 200);
    // Removed.
    auto s2 = post();
    ASSERT_EQ(signIn(*s2, "secretariat", kProfPass).status, 200);
    ASSERT_EQ(sync(*admin, "[{\"p\":[\"users\",{\"i\":\"u-sec\"}],\"d\":true}]", "Mme Diallo").status, 200);
    EXPECT_EQ(s2->get("/nouveau/api/state").status, 401);
    EXPECT_EQ(signIn(*s2, "secretariat", kProfPass).status, 401);
    // Idle: the school's setting, here 3 seconds (signed in again just before,
    // since a hash takes seconds under a sanitizer).
    ASSERT_EQ(signIn(*t, "i.diarra", "encore-1234").status, 200);
    // The setting is in minutes: 0.05 times 60 is 3 seconds.
    ASSERT_EQ(sync(*admin, "[{\"p\":[\"school\",\"inactivite\"],\"v\":0.05}]", "Mme Diallo").status, 200);
    EXPECT_EQ(t->get("/nouveau/api/state").status, 200);
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    // An open page's poll, with no change, is not use.
    EXPECT_EQ(sync(*t, "").status, 200);
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // whole seconds: more than 3 in any case
    EXPECT_EQ(t->get("/nouveau/api/state").status, 401);
    EXPECT_EQ(admin->get("/nouveau/api/state").status, 401);
    // Parents and students sign in on the families' portal, not here.
    auto a2 = post();
    ASSERT_EQ(signIn(*a2, "direction", kAdminPass).status, 200);
    ASSERT_EQ(sync(*a2, "[{\"p\":[\"users\",{\"i\":\"u-par\"}],\"v\":{\"id\":\"u-par\",\"login\":\"parent\",\"nom\":\"M. Ba\","
                        "\"role\":\"Parent\",\"famille\":\"f1\"," + pageHash(kProfPass) + "}}]",
                   "Mme Diallo")
                  .status,
              200);
    // The password is right, so the answer is not the REFUS of a failed sign-in but a 403 that
    // points to the portal.
    Response par = signIn(*post(), "parent", kProfPass);
    EXPECT_EQ(par.status, 403);
    EXPECT_EQ(errorOf(par), "PORTAIL");
}

}  // namespace
