// The WebDAV target against a real server (rclone) and against a recording double.
#include <gtest/gtest.h>

#include "cloud_support.h"
#include "fake_http.h"
#include "rclone_peer.h"

namespace {

using ct::Mgr;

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
    uploadPending(*g.m);
    EXPECT_EQ(g.lastErr(), "");
    EXPECT_EQ(ct::readAll(dav.root() + "/sauvegardes/OV_auto_1.ovb"), big);
    EXPECT_EQ(ct::readAll(dav.root() + "/sauvegardes/OV_auto_2.ovb"), small);
    EXPECT_TRUE(ct::exists(dav.root() + "/sauvegardes/OV_auto_3.ovb"));
    for (const char* n : {"OV_auto_1.ovb", "OV_auto_2.ovb", "OV_auto_3.ovb"}) EXPECT_NE(g.sentOf(n), "") << n;

    // A second upload into the existing collection still works.
    g.add("OV_auto_4.ovb", small);
    uploadPending(*g.m);
    EXPECT_EQ(g.lastErr(), "");
    EXPECT_EQ(ct::readAll(dav.root() + "/sauvegardes/OV_auto_4.ovb"), small);
}

TEST(WebdavRclone, RefusedCredentials) {
    peer::Rclone dav("ecole", "bon");
    ASSERT_TRUE(dav.ready());
    Mgr g;
    g.add("OV_a.ovb", "data");
    for (auto [user, pass] : {std::pair{"ecole", "mauvais"}, std::pair{"", ""}}) {
        std::string err = uploadOne(*g.m, g.backups, "OV_a.ovb", ct::webdavTarget(dav.url(), user, pass));
        EXPECT_EQ(err, "identifiants refusés par le serveur (401)") << user;
    }
    EXPECT_FALSE(ct::exists(dav.root() + "/OV_a.ovb"));
}

TEST(WebdavRclone, SelfSignedCertificateIsRefused) {
    peer::Rclone dav("ecole", "bon", true);
    ASSERT_TRUE(dav.ready());
    Mgr g;
    g.add("OV_a.ovb", "data");
    std::string err = uploadOne(*g.m, g.backups, "OV_a.ovb", ct::webdavTarget(dav.url(true), "ecole", "bon"));
    EXPECT_EQ(err.rfind("connexion impossible (", 0), 0u) << err;
    EXPECT_LE(err.size(), std::string("connexion impossible ()").size() + 120);
    EXPECT_FALSE(ct::exists(dav.root() + "/OV_a.ovb"));
}

TEST(WebdavDouble, RequestsAndStatuses) {
    Mgr g;
    const std::string data = ct::binary(2048, 9);
    g.add("OV_a.ovb", data);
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
        fake::Server dav([&](const fake::Req& q) {
            if (q.method == "MKCOL") return c.dropMkcol ? fake::Resp{0, "", "", true} : fake::Resp{405, ""};
            return fake::Resp{c.putStatus, ""};
        });
        std::string err = uploadOne(*g.m, g.backups, "OV_a.ovb", ct::webdavTarget(dav.base() + "/d/e///", "", ""));
        EXPECT_EQ(err, c.want) << c.putStatus;
        auto reqs = dav.requests();
        ASSERT_EQ(reqs.size(), 2u) << c.putStatus;
        EXPECT_EQ(reqs[0].method, "MKCOL");
        EXPECT_EQ(reqs[0].target, "/d/e");
        EXPECT_EQ(reqs[0].body, "");
        EXPECT_EQ(reqs[1].method, "PUT");
        EXPECT_EQ(reqs[1].target, "/d/e/OV_a.ovb");
        EXPECT_EQ(reqs[1].body, data);
        EXPECT_EQ(reqs[1].header("content-length"), std::to_string(data.size()));
        EXPECT_EQ(reqs[1].header("content-type"), "");
        for (const auto& q : reqs) EXPECT_EQ(q.header("authorization"), "Basic Og==") << "empty user and password";
    }
}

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
        EXPECT_EQ(uploadOne(*g.m, g.backups, "OV_a.ovb", ct::webdavTarget(c.url, "u", "p")), c.want) << c.url;
    EXPECT_TRUE(dav.requests().empty());
}

TEST(WebdavDouble, UnreachableServer) {
    Mgr g;
    g.add("OV_a.ovb", "x");
    int port = ovtest::freePort();  // nothing listens there
    std::string err =
        uploadOne(*g.m, g.backups, "OV_a.ovb", ct::webdavTarget("http://127.0.0.1:" + std::to_string(port), "u", "p"));
    EXPECT_EQ(err.rfind("connexion impossible (", 0), 0u) << err;
    EXPECT_EQ(err.back(), ')');
    EXPECT_LE(err.size(), std::string("connexion impossible ()").size() + 120);

    // The pass records the failure for the status screen.
    g.setCloud(ct::webdavTarget("http://127.0.0.1:" + std::to_string(port), "u", "p"));
    uploadPending(*g.m);
    EXPECT_EQ(g.lastErr().rfind("connexion impossible (", 0), 0u) << g.lastErr();
    EXPECT_EQ(g.sentOf("OV_a.ovb"), "");
}

}  // namespace
