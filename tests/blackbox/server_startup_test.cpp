// The real server from outside: banner, log, data folder, port choice,
// certificate across restarts, interrupts, a port already taken.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <regex>
#include <sstream>
#include <thread>

#include "platform/fs.h"
#include "app/cert.h"
#include "server/netif.h"
#include "tests/support/cert_check.h"
#include "tests/support/harness.h"

using namespace ovtest;

namespace {

// Runs the server as a process of its own, through the harness, and checks what shows from
// outside: console text, exit code, file modes, file contents and answers to requests. A test
// builds a Server, waits for it to listen or, where the start should fail, for a message in its
// output, and then compares. Runs that share a data folder come one after the other, each stopped
// before the next one starts. The helpers rebuild the expected banner, read permission bits and
// poll the output within a time limit.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

// Rebuilds the whole banner as a list of lines, so a missing, added or reordered line fails the
// comparison. The addresses come from http::localIPs() called in the test process, so the test and
// the server have to see the same interfaces in the same order. With no address, the "Sur CET
// ordinateur" line directly follows the heading.
std::vector<std::string> expectedBanner(const std::string& key, const std::string& port, const std::string& data) {
    const std::string rule = "  ============================================================";
    std::vector<std::string> b = {
        "",
        rule,
        "   ORVANE — SERVEUR RÉSEAU DE L'ÉCOLE",
        rule,
        "   Clé du réseau (à saisir une fois sur chaque poste ; elle n'est pas gardée",
        "   dans le navigateur : le poste reçoit une session sécurisée de 90 jours) :",
        "",
        "          " + key,
        "",
        "   Adresses à ouvrir dans le navigateur des autres postes :",
    };
    for (auto& ip : http::localIPs()) b.push_back("     https://" + ip + ":" + port + "/nouveau/     (ou /ancien/)");
    std::vector<std::string> tail = {
        "   Sur CET ordinateur :  https://127.0.0.1:" + port + "/nouveau/",
        "",
        "   Données : " + data + "   (sauvegarde automatique chaque jour)",
        "   Au 1er passage, le navigateur affiche « connexion non privée » : cliquez sur",
        "   « Paramètres avancés » puis « Continuer vers ... » (normal, réseau interne).",
        "   NE FERMEZ PAS cette fenêtre pendant que l'école travaille.",
        "   Réseau de l'école uniquement : ne pas ouvrir ce port sur Internet.",
        "   Changer la clé et déconnecter tous les postes : fermez cette fenêtre, supprimez",
        "   « cle_reseau.scellee » dans le dossier des données, puis relancez le serveur.",
        rule,
    };
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}

// Returns the nine rwx bits, or 0 when stat fails, so a missing file fails a comparison with 0600
// just as a wrong mode does. The mask drops the setuid, setgid and sticky bits: 02700 reads as
// 0700.
unsigned modeOf(const std::string& p) {
    struct stat st{};
    if (::stat(p.c_str(), &st) != 0) return 0;
    return st.st_mode & 0777;
}

// Waits (bounded) until the output holds `text`.
bool outputReaches(Server& s, const std::string& text, int seconds = 20) {
    // The steady clock keeps the limit right even if the system time is changed during the wait.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
        if (s.output().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

}  // namespace

TEST(ServerStartup, BannerLogAndDataFolder) {
    Server s;
    ASSERT_TRUE(s.running()) << s.output();
    std::string key = s.netKey();
    ASSERT_FALSE(key.empty()) << s.output();
    // Compares all the output so far, so text printed before or after the banner also fails.
    // getline gives no empty item after a final newline: "a\nb\n" is two lines, which is why the
    // list has no entry for the end of the banner.
    EXPECT_EQ(linesOf(s.output()), expectedBanner(key, std::to_string(s.port()), s.dataDir()));

    EXPECT_EQ(modeOf(s.dataDir()), 0700u);
    std::string log = platform::joinPath(s.dataDir(), "serveur.log");
    EXPECT_EQ(modeOf(log), 0600u);
    // A missing log becomes an empty text, so the search below fails normally instead of reading
    // an optional without a value.
    std::string text = platform::readFile(log).value_or("");
    // The entry may stand at the start of the file or after other entries. The date is checked for
    // its shape, not its value. The closing newline keeps a search for port 2012 from matching an
    // entry that says 20123.
    std::regex line("(^|\\n)\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d démarrage sur le port " +
                    std::to_string(s.port()) + "\\n");
    EXPECT_TRUE(std::regex_search(text, line)) << text;
    EXPECT_EQ(text.find(key), std::string::npos);  // the key is shown, never logged
    EXPECT_EQ(modeOf(platform::joinPath(s.dataDir(), "certificat.pem")), 0600u);
    EXPECT_EQ(modeOf(platform::joinPath(s.dataDir(), "certificat_cle.pem")), 0600u);
}

TEST(ServerStartup, PortFromEnvironmentAndCommandLine) {
    // The first two cases also supply the other port, so a server that picks the wrong source ends
    // up on a port where the request below gets no answer. In the last case the expected port
    // comes from PORT alone, and the arguments must not change it.
    struct Case {
        const char* name;
        bool envPort;                    // PORT set to the `other` port
        std::vector<std::string> args;   // "$P" is the expected port, "$O" the other one
        bool envIsExpected = false;      // PORT holds the expected port instead
    } cases[] = {
        {"command line over PORT", true, {"--port=$P"}},
        {"last --port= wins", false, {"--port=$O", "--port=$P"}},
        {"malformed options are ignored", false, {"--port", "-port=$O", "--port $O", "--portx=$O"}, true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        int expected = freePort(), other = freePort();
        ServerOptions o;
        o.port = expected;
        o.noPortArg = true;
        if (c.envPort) o.env["PORT"] = std::to_string(other);
        if (c.envIsExpected) o.env["PORT"] = std::to_string(expected);
        for (auto a : c.args) {
            // Puts the real numbers in place of the first $P and the first $O; both markers are
            // two characters long, hence the 2. With other = 20002, "--port $O" becomes "--port
            // 20002", still a single argument with a space in it. The loop works on a copy of the
            // argument, so the table keeps its markers.
            for (auto [from, to] : {std::pair<std::string, int>{"$P", expected}, {"$O", other}}) {
                size_t at = a.find(from);
                if (at != std::string::npos) a.replace(at, 2, std::to_string(to));
            }
            o.args.push_back(a);
        }
        Server s(o);
        ASSERT_TRUE(s.running()) << s.output();
        EXPECT_NE(s.output().find("https://127.0.0.1:" + std::to_string(expected) + "/nouveau/\n"), std::string::npos)
            << s.output();
        // The banner shows which port was announced; this request shows that the same port
        // answers.
        EXPECT_EQ(request(expected, "/").status, 200);
    }
}

// Three runs on one data folder: the first creates the pair, the second must keep it, and the
// third starts with the key file gone and must make a new pair. The inner blocks end each server
// before the next one uses the same files.
TEST(ServerStartup, CertificateNamesTheMachineAndIsKeptAcrossRestarts) {
    TempDir data;
    ServerOptions o;
    o.dataDir = data.path();
    std::string certPath = platform::joinPath(data.path(), "certificat.pem");
    std::string keyPath = platform::joinPath(data.path(), "certificat_cle.pem");
    std::string first;
    {
        Server s(o);
        ASSERT_TRUE(s.running()) << s.output();
        EXPECT_EQ(request(s.port(), "/").status, 200);
        first = platform::readFile(certPath).value_or("");
        CertInfo c = readCert(certPath, keyPath);
        ASSERT_EQ(c.err, "");
        // The comparison is between vectors, so order counts: loopback first, then the local
        // addresses in the order localIPs() gives them.
        std::vector<std::string> ips = {"127.0.0.1"};
        for (auto& ip : http::localIPs()) ips.push_back(ip);
        EXPECT_EQ(c.ips, ips);
        std::vector<std::string> dns = {"localhost"};
        // A machine without a host name gets a certificate for localhost alone.
        if (!app::hostName().empty()) dns.push_back(app::hostName());
        EXPECT_EQ(c.dns, dns);
        EXPECT_EQ(c.subject, "O=Ecole,CN=Orvane - reseau de l'ecole");
        EXPECT_EQ(c.keyPemType, "EC PRIVATE KEY");
        EXPECT_TRUE(c.keyMatches);
        EXPECT_EQ(s.stop(SIGINT), 0);
    }
    {
        Server s(o);
        ASSERT_TRUE(s.running()) << s.output();
        EXPECT_EQ(platform::readFile(certPath).value_or(""), first);  // reused
        EXPECT_EQ(s.stop(SIGINT), 0);
    }
    // The certificate stays on disk without its key, and such a half pair must not be reused. This
    // is an ASSERT because, with the key still there, the last block would only repeat the plain
    // restart.
    ASSERT_EQ(::unlink(keyPath.c_str()), 0);
    {
        Server s(o);
        ASSERT_TRUE(s.running()) << s.output();
        EXPECT_EQ(request(s.port(), "/").status, 200);  // serves the new pair
        EXPECT_NE(platform::readFile(certPath).value_or(""), first);
        EXPECT_TRUE(readCert(certPath, keyPath).keyMatches);
    }
}

TEST(ServerStartup, InterruptsFlushAndExitZero) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        Server s;
        ASSERT_TRUE(s.running()) << s.output();
        Client c(s.port());
        ASSERT_TRUE(c.login(s.netKey()));
        // The value differs for each signal, for example 102 for SIGINT (2) and 115 for SIGTERM
        // (15), so a mismatch shows which run the file belongs to.
        std::string v = std::to_string(100 + sig);
        Response r = c.post("/nouveau/api/sync", R"({"cid":"A","since":0,"ops":[{"p":["n"],"v":)" + v + "}]}");
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(s.stop(sig), 0);
        // Read once the process has ended: whatever was accepted by the sync request must be on
        // disk by then.
        std::string file = platform::readFile(platform::joinPath(s.dataDir(), "nouveau.json")).value_or("");
        EXPECT_NE(file.find("\"n\":" + v), std::string::npos) << file;
    }
}

TEST(ServerStartup, PortAlreadyTaken) {
    Server first;
    ASSERT_TRUE(first.running()) << first.output();
    ServerOptions o;
    o.port = first.port();
    // This start is meant to fail, so the test waits for a message rather than for an open port.
    o.waitListening = false;
    Server second(o);
    std::string hint = "  (le serveur est peut-être déjà lancé dans une autre fenêtre)\n";
    // The hint is the last text expected, so once it is there the lines before it are complete and
    // one reading of the output is enough.
    ASSERT_TRUE(outputReaches(second, hint)) << second.output();
    std::string out = second.output();
    std::string head = "\n\n  ERREUR : impossible d'écouter sur le port " + std::to_string(first.port()) + " — ";
    size_t at = out.find(head);
    ASSERT_NE(at, std::string::npos) << out;
    size_t eol = out.find('\n', at + head.size());
    ASSERT_NE(eol, std::string::npos);
    EXPECT_GT(eol, at + head.size());  // the error's text
    // An exact comparison up to the end of the output: nothing may follow the hint.
    EXPECT_EQ(out.substr(eol + 1), hint);
    // It pauses before leaving; the first server is unaffected.
    EXPECT_TRUE(second.running());
    EXPECT_EQ(request(first.port(), "/").status, 200);
}

TEST(ServerStartup, DefaultDataFolderBesideTheExecutable) {
    // A copy of the binary in a private folder, so that the default data
    // folder lands there; an empty DATA_DIR leaves the default.
    TempDir exeDir;
    std::string copy = exeDir.path() + "/orvane-server";
    const char* bin = std::getenv("OV_SERVER_BINARY");
    // An unset or empty variable falls back to the path compiled in through the macro of the same
    // name.
    std::string src = bin && *bin ? bin : OV_SERVER_BINARY;
    auto bytes = platform::readFile(src);
    ASSERT_TRUE(bytes) << src;
    // Mode 0700 gives the copy the execute bit without which it could not be started.
    ASSERT_EQ(platform::writeDurable(copy, *bytes, 0700).error(), "");
    // Copied before setenv is called, because changing the variable can invalidate the pointer
    // that getenv returned.
    std::string old = bin ? bin : "";
    ::setenv("OV_SERVER_BINARY", copy.c_str(), 1);
    ServerOptions o;
    o.env["DATA_DIR"] = "";
    Server s(o);
    // Put back right after the start and before the next ASSERT, so a failure below cannot leave
    // later tests running the copy. An old value that was empty is restored as unset, which the
    // fallback above treats the same way.
    if (old.empty()) ::unsetenv("OV_SERVER_BINARY");
    else ::setenv("OV_SERVER_BINARY", old.c_str(), 1);
    ASSERT_TRUE(s.running()) << s.output();
    std::string data = exeDir.path() + "/donnees_reseau";
    EXPECT_NE(s.output().find("   Données : " + data + "   (sauvegarde automatique chaque jour)\n"), std::string::npos)
        << s.output();
    EXPECT_EQ(modeOf(data), 0700u);
    EXPECT_TRUE(platform::readFile(data + "/serveur.log").has_value());
    EXPECT_EQ(s.stop(SIGINT), 0);
}

TEST(ServerStartup, CertificateFailureIsShownThenPauses) {
    // A data folder that is a file: nothing can be written in it.
    TempDir dir;
    std::string notDir = dir.path() + "/fichier";
    ASSERT_EQ(platform::writeDurable(notDir, "x", 0600).error(), "");
    ServerOptions o;
    o.dataDir = notDir;
    o.waitListening = false;
    Server s(o);
    std::string head = "\n\n  ERREUR : certificat impossible — ";
    ASSERT_TRUE(outputReaches(s, head)) << s.output();
    std::string out = s.output();
    size_t at = out.find(head);
    size_t eol = out.find('\n', at + head.size());
    ASSERT_NE(eol, std::string::npos) << out;
    EXPECT_GT(eol, at + head.size());       // the error's text
    // Searched from the heading onwards, so the reason has to come after the announcement and not
    // before it.
    EXPECT_NE(out.find("écriture du certificat impossible", at), std::string::npos) << out;
    EXPECT_TRUE(s.running());                // the 60-second pause
    EXPECT_NE(request(s.port(), "/", {}).error, "");  // nothing listens
}
