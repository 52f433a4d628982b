// The WebDAV target against a real server (rclone) and against a recording double.
#include <gtest/gtest.h>

#include "cloud_support.h"
#include "fake_http.h"
#include "rclone_peer.h"

#include <curl/curl.h>

#include <cerrno>

#include "cloud/http_client.h"

namespace {

using ct::Mgr;

// The three sizes cover a body of 300000 bytes, a tiny one and an empty one. Results are read in
// two places: the files under the server's root, and what the manager recorded through lastErr and
// sentOf.
TEST(WebdavRclone, FilesArriveByteForByte) {
    peer::Rclone dav("ecole", "s3cret!");
    ASSERT_TRUE(dav.ready());
    Mgr g;
    const std::string big = ct::binary(300000, 3), small = ct::binary(17, 4);
    g.add("OV_auto_1.ovb", big);
    g.add("OV_auto_2.ovb", small);
    g.add("OV_auto_3.ovb", "");
    // Trailing slashes are dropped; the collection is made by MKCOL.
    g.setCloud(ct::webdavTarget(dav.url() + "/sauvegardes///", "ecole", "s3cret!"));
    // The pass has finished when the call returns, so the error text and the files on the server
    // can be checked at once, without waiting or polling.
    cloud::uploadPending(*g.m);
    EXPECT_EQ(g.lastErr(), "");
    EXPECT_EQ(ct::readAll(dav.root() + "/sauvegardes/OV_auto_1.ovb"), big);
    EXPECT_EQ(ct::readAll(dav.root() + "/sauvegardes/OV_auto_2.ovb"), small);
    // The empty file is checked for existence, because comparing its content with an empty string
    // would say little about whether it arrived.
    EXPECT_TRUE(ct::exists(dav.root() + "/sauvegardes/OV_auto_3.ovb"));
    for (const char* n : {"OV_auto_1.ovb", "OV_auto_2.ovb", "OV_auto_3.ovb"}) EXPECT_NE(g.sentOf(n), "") << n;

    // A second upload into the existing collection still works.
    g.add("OV_auto_4.ovb", small);
    // By now the collection exists, so whatever the server answers to a repeated MKCOL must not
    // count as a failure. Only OV_auto_4.ovb is new here.
    cloud::uploadPending(*g.m);
    EXPECT_EQ(g.lastErr(), "");
    EXPECT_EQ(ct::readAll(dav.root() + "/sauvegardes/OV_auto_4.ovb"), small);
}

// uploadOne sends one named file and returns the error text, empty on success, so no configured
// target or recorded state is involved. A wrong password and a missing login must both end in the
// same 401 message.
TEST(WebdavRclone, RefusedCredentials) {
    peer::Rclone dav("ecole", "bon");
    ASSERT_TRUE(dav.ready());
    Mgr g;
    g.add("OV_a.ovb", "data");
    for (auto [user, pass] : {std::pair{"ecole", "mauvais"}, std::pair{"", ""}}) {
        std::string err = cloud::uploadOne(*g.m, g.backups, "OV_a.ovb", ct::webdavTarget(dav.url(), user, pass));
        EXPECT_EQ(err, "identifiants refusés par le serveur (401)") << user;
    }
    // Checked once after both attempts: neither may have left a file behind, not even an empty
    // one.
    EXPECT_FALSE(ct::exists(dav.root() + "/OV_a.ovb"));
}

// The server speaks TLS here and url(true) gives its https address. The login is the right one, so
// the certificate is the only reason left for the upload to fail.
TEST(WebdavRclone, SelfSignedCertificateIsRefused) {
    peer::Rclone dav("ecole", "bon", true);
    ASSERT_TRUE(dav.ready());
    Mgr g;
    g.add("OV_a.ovb", "data");
    std::string err = cloud::uploadOne(*g.m, g.backups, "OV_a.ovb", ct::webdavTarget(dav.url(true), "ecole", "bon"));
    // rfind with start position 0 can only match at the very beginning, which makes this a prefix
    // test. The detail after the parenthesis is left open here; the exact wording is pinned in
    // WebdavErrors.
    EXPECT_EQ(err.rfind("connexion impossible (", 0), 0u) << err;
    // The fixed frame takes 23 bytes, so the whole message may have at most 143. size() counts
    // bytes, and an accented letter takes two of them in UTF-8.
    EXPECT_LE(err.size(), std::string("connexion impossible ()").size() + 120);
    EXPECT_FALSE(ct::exists(dav.root() + "/OV_a.ovb"));
}

// Pins the exact exchange of one upload: one MKCOL for the collection, then one PUT for the file,
// whatever the MKCOL brought. The result depends on the PUT status alone.
TEST(WebdavDouble, RequestsAndStatuses) {
    Mgr g;
    const std::string data = ct::binary(2048, 9);
    g.add("OV_a.ovb", data);
    // 200, 201 and 204 count as success and give an empty text. 401 and 403 share the credentials
    // message, and the other refusals here are reported with their bare number.
    struct Case {
        int putStatus;
        bool dropMkcol;
        std::string want;
    } cases[] = {
        {201, false, ""},
        {204, true, ""},  // MKCOL not answered: the PUT still goes
        {200, false, ""},
        {401, false, "identifiants refusés par le serveur (401)"},
        {403, false, "identifiants refusés par le serveur (403)"},
        {507, false, "le serveur a répondu 507"},
        {302, false, "le serveur a répondu 302"},  // a redirect is not a success
        {500, true, "le serveur a répondu 500"},
    };
    for (const auto& c : cases) {
        // A new server for each case starts with an empty request list, so the count below belongs
        // to this case alone. The handler captures c by reference, which works because the server
        // dies before the loop moves on.
        fake::Server dav([&](const fake::Req& q) {
            // 405 is what a WebDAV server answers to MKCOL when the collection already exists, so
            // it has to be tolerated. The fourth field set to true leaves the request without any
            // answer.
            if (q.method == "MKCOL") return c.dropMkcol ? fake::Resp{0, "", "", true} : fake::Resp{405, ""};
            return fake::Resp{c.putStatus, ""};
        });
        std::string err = cloud::uploadOne(*g.m, g.backups, "OV_a.ovb", ct::webdavTarget(dav.base() + "/d/e///", "", ""));
        EXPECT_EQ(err, c.want) << c.putStatus;
        auto reqs = dav.requests();
        // Exactly two requests also proves that a 500 is not retried and a 302 is not followed. It
        // must be an ASSERT, since the lines below index both entries.
        ASSERT_EQ(reqs.size(), 2u) << c.putStatus;
        EXPECT_EQ(reqs[0].method, "MKCOL");
        // The address ends in "/d/e///": MKCOL goes to "/d/e" without a slash, and the PUT below
        // gets exactly one slash before the file name.
        EXPECT_EQ(reqs[0].target, "/d/e");
        EXPECT_EQ(reqs[0].body, "");
        EXPECT_EQ(reqs[1].method, "PUT");
        EXPECT_EQ(reqs[1].target, "/d/e/OV_a.ovb");
        EXPECT_EQ(reqs[1].body, data);
        // The length is announced up front as 2048, so the body is not sent in chunks of unknown
        // total size.
        EXPECT_EQ(reqs[1].header("content-length"), std::to_string(data.size()));
        EXPECT_EQ(reqs[1].header("content-type"), "");
        // The login goes out with the first request already, MKCOL included, without waiting for
        // the server to ask for it by a 401.
        for (const auto& q : reqs) EXPECT_EQ(q.header("authorization"), "Basic Og==") << "empty user and password";
    }
}

// Each address has to be refused before a connection is made. The server really listens and would
// answer 201, so any request that slipped through would be recorded.
TEST(WebdavDouble, UnusableAddressesSendNothing) {
    Mgr g;
    g.add("OV_a.ovb", "x");
    fake::Server dav([](const fake::Req&) { return fake::Resp{201, ""}; });
    std::string hostPort = "127.0.0.1:" + std::to_string(dav.port());
    struct Case {
        std::string url;
        std::string want;
    } cases[] = {
        {"HTTP://" + hostPort + "/d", "adresse WebDAV invalide"},
        {"Https://" + hostPort + "/d", "adresse WebDAV invalide"},
        {"ftp://" + hostPort + "/d", "adresse WebDAV invalide"},
        {hostPort + "/d", "adresse WebDAV invalide"},
        {"", "adresse WebDAV invalide"},
        {"http://", "adresse WebDAV invalide"},
        {"http://127.0 .0.1:" + std::to_string(dav.port()) + "/d", "adresse WebDAV invalide"},
        {"http://" + hostPort + "/d\r\nX-Injected: 1", "adresse WebDAV invalide"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cloud::uploadOne(*g.m, g.backups, "OV_a.ovb", ct::webdavTarget(c.url, "u", "p")), c.want) << c.url;
    // One look after the loop covers all cases, because they share the same server.
    EXPECT_TRUE(dav.requests().empty());
}

// Takes the same dead address through both entries: uploadOne returns the error, while
// uploadPending keeps it for lastErr.
TEST(WebdavDouble, UnreachableServer) {
    Mgr g;
    g.add("OV_a.ovb", "x");
    int port = ovtest::freePort();  // nothing listens there
    std::string err =
        cloud::uploadOne(*g.m, g.backups, "OV_a.ovb",
                         ct::webdavTarget("http://127.0.0.1:" + std::to_string(port), "u", "p"));
    EXPECT_EQ(err.rfind("connexion impossible (", 0), 0u) << err;
    // The closing parenthesis has to survive the length limit, so a long detail must be shortened
    // inside the parentheses and not at the end of the message.
    EXPECT_EQ(err.back(), ')');
    EXPECT_LE(err.size(), std::string("connexion impossible ()").size() + 120);

    // The pass records the failure for the status screen.
    g.setCloud(ct::webdavTarget("http://127.0.0.1:" + std::to_string(port), "u", "p"));
    cloud::uploadPending(*g.m);
    // The recorded text starts with the prefix and not with a file name, because the fault lies
    // with the target and not with one file.
    EXPECT_EQ(g.lastErr().rfind("connexion impossible (", 0), 0u) << g.lastErr();
    EXPECT_EQ(g.sentOf("OV_a.ovb"), "");
}

// Any name a school can put into the backup folder arrives under that name.
TEST(WebdavRclone, NamesWithBlanksAccentsAndHashes) {
    peer::Rclone dav("ecole", "s3cret!");
    ASSERT_TRUE(dav.ready());
    Mgr g;
    // Sent raw, '#' would start a fragment, '?' a query, and "%41" would be decoded to "A". The
    // accented names are given as UTF-8 bytes.
    const std::vector<std::string> names = {"OV_manuel_20261219-083000 (1).ovb", "OV_cl\xC3\xA9_\xC3\xA9t\xC3\xA9.ovb",
                                            "OV_auto_#2?x=1%41.ovb", "OV_auto_20261219-090000.ovb"};
    // Length and seed differ for each name (500 to 503 bytes), so two files stored under each
    // other's names would be noticed.
    for (size_t i = 0; i < names.size(); ++i) g.add(names[i], ct::binary(500 + i, unsigned(i)));
    g.setCloud(ct::webdavTarget(dav.url() + "/ecole/", "ecole", "s3cret!"));
    cloud::uploadPending(*g.m);
    EXPECT_EQ(g.lastErr(), "");
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(ct::readAll(dav.root() + "/ecole/" + names[i]), ct::binary(500 + i, unsigned(i))) << names[i];
        EXPECT_NE(g.sentOf(names[i]), "") << names[i];
    }
}

// The double shows the request target before any server decodes it, which the rclone test above
// cannot. Letters, digits, '.', '_' and '-' stay as they are in these names.
TEST(WebdavDouble, TheNameIsOnePercentEncodedSegment) {
    Mgr g;
    // Escaping works byte by byte: "é" becomes "%C3%A9". A '%' in the name is escaped too, so
    // "%2F" goes out as "%252F" and decodes back to the same text, never to a slash.
    struct Case { std::string name, target; } cases[] = {
        {"OV_a.ovb", "/d/OV_a.ovb"},
        {"OV_manuel_20261219-083000 (1).ovb", "/d/OV_manuel_20261219-083000%20%281%29.ovb"},
        {"OV_\xC3\xA9t\xC3\xA9.ovb", "/d/OV_%C3%A9t%C3%A9.ovb"},
        {"OV_#1?a=b&c%2F.ovb", "/d/OV_%231%3Fa%3Db%26c%252F.ovb"},
        {"OV_a+b;c=d:e@f.ovb", "/d/OV_a%2Bb%3Bc%3Dd%3Ae%40f.ovb"},
    };
    for (const auto& c : cases) {
        // Files pile up in the manager from case to case, but uploadOne sends just the named one,
        // so each server still sees two requests.
        g.add(c.name, "x");
        fake::Server dav([](const fake::Req&) { return fake::Resp{201, ""}; });
        EXPECT_EQ(cloud::uploadOne(*g.m, g.backups, c.name, ct::webdavTarget(dav.base() + "/d/", "", "")), "") << c.name;
        auto reqs = dav.requests();
        ASSERT_EQ(reqs.size(), 2u) << c.name;
        EXPECT_EQ(reqs[1].target, c.target);
    }
}

// One file refused for a reason of its own does not hold back the others; a
// refusal of the target itself still ends the pass.
TEST(WebdavDouble, FileFailuresDoNotStopThePass) {
    // 413 and 414 concern one file, so OV_c and OV_d still go out. 503 and 401 concern the target,
    // so nothing after OV_b is tried. OV_a is sent in all cases, which also shows that the pass
    // reaches it before OV_b.
    struct Case {
        const char* what;
        int refusedStatus;          // status for the file "OV_b.ovb"
        std::vector<bool> sent;     // OV_a, OV_b, OV_c, OV_d
        std::string lastErr;
    } cases[] = {
        {"too large", 413, {true, false, true, true}, "OV_b.ovb : fichier trop volumineux pour le serveur (413)"},
        {"name refused", 414, {true, false, true, true}, "OV_b.ovb : nom de fichier refusé par le serveur (414)"},
        {"server error", 503, {true, false, false, false}, "le serveur a répondu 503"},
        {"credentials", 401, {true, false, false, false}, "identifiants refusés par le serveur (401)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Mgr g;
        const char* names[] = {"OV_a.ovb", "OV_b.ovb", "OV_c.ovb", "OV_d.ovb"};
        for (const char* n : names) g.add(n, "x");
        fake::Server dav([&](const fake::Req& q) {
            // Only the PUT of OV_b is refused; MKCOL and the other files get 201.
            if (q.method == "PUT" && q.target == "/d/OV_b.ovb") return fake::Resp{c.refusedStatus, ""};
            return fake::Resp{201, ""};
        });
        g.setCloud(ct::webdavTarget(dav.base() + "/d", "", ""));
        cloud::uploadPending(*g.m);
        for (size_t i = 0; i < 4; ++i) EXPECT_EQ(g.sentOf(names[i]) != "", c.sent[i]) << names[i];
        // An error tied to a file begins with its name and " : ", and one of the target stands
        // alone.
        EXPECT_EQ(g.lastErr(), c.lastErr);
    }

    // Two files of their own: both named, the rest sent; the next pass retries them.
    Mgr g;
    for (const char* n : {"OV_a.ovb", "OV_b.ovb", "OV_c.ovb", "OV_d.ovb"}) g.add(n, "x");
    // Captured by reference, so changing it between the two passes changes the answers of the same
    // running server.
    bool refuse = true;
    fake::Server dav([&](const fake::Req& q) {
        if (refuse && q.method == "PUT" && (q.target == "/d/OV_a.ovb" || q.target == "/d/OV_c.ovb"))
            return fake::Resp{413, ""};
        return fake::Resp{201, ""};
    });
    g.setCloud(ct::webdavTarget(dav.base() + "/d", "", ""));
    cloud::uploadPending(*g.m);
    // The first failure is given in full and later ones are only counted: OV_a appears by name,
    // OV_c as "1 autre fichier".
    EXPECT_EQ(g.lastErr(), "OV_a.ovb : fichier trop volumineux pour le serveur (413) ; et 1 autre fichier en échec");
    EXPECT_EQ(g.sentOf("OV_a.ovb"), "");
    EXPECT_NE(g.sentOf("OV_b.ovb"), "");
    EXPECT_EQ(g.sentOf("OV_c.ovb"), "");
    EXPECT_NE(g.sentOf("OV_d.ovb"), "");
    refuse = false;
    // The two refused files were left without a sent mark, which is why this pass picks them up. A
    // pass without failures also clears the earlier error text.
    cloud::uploadPending(*g.m);
    EXPECT_NE(g.sentOf("OV_a.ovb"), "");
    EXPECT_NE(g.sentOf("OV_c.ovb"), "");
    EXPECT_EQ(g.lastErr(), "");
}

// What users read when the target cannot be reached: French, with the prefix.
TEST(WebdavErrors, TransportFailuresInFrench) {
    // Two servers are needed: the TLS one for the certificate error, and the plain one to answer
    // an https handshake with something that is not TLS.
    peer::Rclone plain("ecole", "bon");
    peer::Rclone tls("ecole", "bon", true);
    ASSERT_TRUE(plain.ready());
    ASSERT_TRUE(tls.ready());
    Mgr g;
    g.add("OV_a.ovb", "data");
    int closed = ovtest::freePort();  // nothing listens there
    const std::string p = std::to_string(plain.port()), t = std::to_string(tls.port()), cl = std::to_string(closed);
    // The texts are compared whole, so host, port and punctuation count. Names under ".invalid"
    // are reserved and do not resolve in public DNS, which makes the lookup failure repeatable.
    struct Case { std::string url, want; } cases[] = {
        {"http://127.0.0.1:" + cl + "/d",
         "connexion impossible (connexion refusée par 127.0.0.1 port " + cl + " (aucun service à cette adresse))"},
        {"http://ecole-orvane.invalid/d",
         "connexion impossible (serveur introuvable : ecole-orvane.invalid (nom inconnu ou pas d'accès à Internet))"},
        {"https://127.0.0.1:" + t + "/d",
         "connexion impossible (certificat du serveur refusé (non reconnu ou établi pour une autre adresse))"},
        {"https://127.0.0.1:" + p + "/d",
         "connexion impossible (échec de la connexion sécurisée (TLS) avec 127.0.0.1 port " + p + ")"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cloud::uploadOne(*g.m, g.backups, "OV_a.ovb", ct::webdavTarget(c.url, "ecole", "bon")), c.want) << c.url;
    EXPECT_FALSE(ct::exists(tls.root() + "/d/OV_a.ovb"));
}

// Calls the translation directly with a libcurl code, the system's errno, host and port, so that
// failures which are hard to provoke on a network are covered too.
TEST(WebdavErrors, EveryTransportTextIsFrench) {
    // CURLE_COULDNT_CONNECT alone is too vague, so errno picks the wording; 0 gives the general
    // text. A code without its own sentence falls back to its number, as 13 does here.
    struct Case { CURLcode code; long os; const char* want; } cases[] = {
        {CURLE_COULDNT_RESOLVE_HOST, 0, "serveur introuvable : h.invalid (nom inconnu ou pas d'accès à Internet)"},
        {CURLE_COULDNT_RESOLVE_PROXY, 0, "serveur mandataire (proxy) introuvable"},
        {CURLE_COULDNT_CONNECT, ECONNREFUSED, "connexion refusée par h.invalid port 8443 (aucun service à cette adresse)"},
        {CURLE_COULDNT_CONNECT, ENETUNREACH, "h.invalid port 8443 injoignable (réseau inaccessible)"},
        {CURLE_COULDNT_CONNECT, ETIMEDOUT, "délai de connexion dépassé vers h.invalid port 8443"},
        {CURLE_COULDNT_CONNECT, 0, "connexion à h.invalid port 8443 impossible"},
        {CURLE_OPERATION_TIMEDOUT, 0, "délai dépassé : h.invalid port 8443 n'a pas répondu en 60 secondes"},
        {CURLE_PEER_FAILED_VERIFICATION, 0, "certificat du serveur refusé (non reconnu ou établi pour une autre adresse)"},
        {CURLE_SSL_CONNECT_ERROR, 0, "échec de la connexion sécurisée (TLS) avec h.invalid port 8443"},
        {CURLE_TOO_MANY_REDIRECTS, 0, "trop de redirections"},
        {CURLE_GOT_NOTHING, 0, "h.invalid port 8443 a fermé la connexion sans répondre"},
        {CURLE_RECV_ERROR, 0, "connexion interrompue pendant l'échange avec h.invalid port 8443"},
        {CURLE_FTP_WEIRD_PASV_REPLY, 0, "erreur de transfert (code libcurl 13)"},
    };
    for (const auto& c : cases) EXPECT_EQ(cloud::client::transportText(c.code, c.os, "h.invalid", 8443), c.want) << c.code;
    // No text of libcurl's own (English) for any code.
    for (int code = 1; code < CURL_LAST; ++code) {
        // The loop starts at 1 because 0 means success. With errno 0, each code takes its general
        // wording.
        std::string s = cloud::client::transportText(code, 0, "h.invalid", 80);
        EXPECT_EQ(s.find(curl_easy_strerror(CURLcode(code))), std::string::npos) << code;
        // Fragments are searched as well, since a shortened or reworded English message would
        // escape the comparison with the full text.
        EXPECT_EQ(s.find("Could"), std::string::npos) << code;
        EXPECT_EQ(s.find("Failed"), std::string::npos) << code;
    }
}

}  // namespace
