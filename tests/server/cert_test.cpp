// The certificate of the data folder: its fields and when it is made again.
#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <ctime>

#include "platform/fs.h"
#include "app/cert.h"
#include "tests/support/cert_check.h"
#include "tests/support/clock.h"
#include "tests/support/harness.h"

namespace {
// Fixed so that the validity bounds can be compared exactly: 1800000000 less an hour is
// 1799996400.
const std::time_t t0 = 1800000000;  // a fixed creation time
const long day = 86400;
}  // namespace

TEST(Cert, FieldsOfANewCertificate) {
    ovtest::TempDir dir;
    ovtest::TestClock clock;
    // The clock is set before the certificate is made, because its dates are compared with t0 to
    // the second.
    clock.at(t0);
    platform::Result<app::certFiles> f = app::ensureCertWith(dir.path(), {"192.0.2.10", "198.51.100.4"}, "poste-direction");
    // The error is checked with ASSERT, which leaves the test, so a failed result is not
    // dereferenced below.
    ASSERT_EQ(f.error(), "");
    EXPECT_TRUE(f->made);
    EXPECT_EQ(f->cert, dir.path() + "/certificat.pem");
    EXPECT_EQ(f->key, dir.path() + "/certificat_cle.pem");
    for (auto& p : {f->cert, f->key}) {
        struct stat st{};
        ASSERT_EQ(::stat(p.c_str(), &st), 0);
        // The mask drops the file type bits of st_mode; what remains must be read and write for
        // the owner and nothing for others, on the certificate as well as on the key.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << p;
    }
    ovtest::CertInfo c = ovtest::readCert(f->cert, f->key);
    ASSERT_EQ(c.err, "");
    EXPECT_EQ(c.subject, "O=Ecole,CN=Orvane - reseau de l'ecole");
    EXPECT_EQ(c.issuer, c.subject);
    // Valid from an hour before creation, so a client whose clock runs up to an hour late still
    // accepts it.
    EXPECT_EQ(c.notBefore, t0 - 3600);
    EXPECT_EQ(c.notAfter, t0 + 3650 * day);
    EXPECT_TRUE(c.serialBelow2to62);
    EXPECT_EQ(c.curve, "prime256v1");
    EXPECT_EQ(c.sigAlg, "ecdsa-with-SHA256");
    EXPECT_TRUE(c.selfSigned);
    EXPECT_EQ(c.keyUsage, "digitalSignature");
    EXPECT_EQ(c.extKeyUsage, "serverAuth");
    EXPECT_TRUE(c.basicConstraints && !c.isCA);
    // Vectors compare in order: the loopback address comes first, then the given addresses as they
    // were passed.
    EXPECT_EQ(c.ips, (std::vector<std::string>{"127.0.0.1", "192.0.2.10", "198.51.100.4"}));
    EXPECT_EQ(c.dns, (std::vector<std::string>{"localhost", "poste-direction"}));
    EXPECT_EQ(c.keyPemType, "EC PRIVATE KEY");
    EXPECT_TRUE(c.keyMatches);
}

TEST(Cert, WithoutAddressesOrHostName) {
    ovtest::TempDir dir;
    ovtest::TestClock clock;
    clock.at(t0);
    platform::Result<app::certFiles> f = app::ensureCertWith(dir.path(), {}, "");
    ASSERT_EQ(f.error(), "");
    ovtest::CertInfo c = ovtest::readCert(f->cert, f->key);
    EXPECT_EQ(c.ips, (std::vector<std::string>{"127.0.0.1"}));
    // An empty host name adds no empty DNS entry.
    EXPECT_EQ(c.dns, (std::vector<std::string>{"localhost"}));
}

// Each row makes a certificate at t0, may damage the folder, then asks again at another time or
// with other addresses.
TEST(Cert, ReuseRules) {
    const std::vector<std::string> ips = {"192.0.2.10"};
    struct Case {
        const char* name;
        // With 3650 days of validity, day 3619 leaves 31 and the files are kept; day 3621 leaves
        // 29 and they are made again.
        std::time_t now;
        std::vector<std::string> ips;
        // A plain function pointer, so the lambdas cannot capture and get the folder as an
        // argument; null leaves the files as made.
        void (*spoil)(const std::string& dir);
        bool remade;
    } cases[] = {
        {"same day, same addresses", t0 + day, ips, nullptr, false},
        {"an address removed", t0 + day, {}, nullptr, false},
        {"an address added", t0 + day, {"192.0.2.10", "192.0.2.11"}, nullptr, true},
        {"3619 days later", t0 + 3619 * day, ips, nullptr, false},
        {"3621 days later", t0 + 3621 * day, ips, nullptr, true},
        {"key file deleted", t0 + day, ips, [](const std::string& d) { ::unlink((d + "/certificat_cle.pem").c_str()); },
         true},
        {"key replaced by another key", t0 + day, ips,
         [](const std::string& d) {
             // Another folder yields a well-formed key that does not belong to this certificate,
             // so reuse must compare the pair and not just parse both files.
             ovtest::TempDir other;
             platform::Result<app::certFiles> g = app::ensureCertWith(other.path(), {}, "");  // at t0, like the first
             auto key = platform::readFile(g->key);
             EXPECT_TRUE(platform::writeDurable(d + "/certificat_cle.pem", *key, 0600).ok());
         },
         true},
        {"certificate file garbled", t0 + day, ips,
         [](const std::string& d) {
             EXPECT_TRUE(platform::writeDurable(d + "/certificat.pem", "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n",
                                    0600).ok());
         },
         true},
        {"certificate file missing", t0 + day, ips, [](const std::string& d) { ::unlink((d + "/certificat.pem").c_str()); },
         true},
    };
    ovtest::TestClock clock;
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder per row, otherwise the files of the previous row would be found and reused.
        ovtest::TempDir dir;
        clock.at(t0);
        platform::Result<app::certFiles> first = app::ensureCertWith(dir.path(), ips, "h");
        ASSERT_EQ(first.error(), "");
        // Read before the damage is done, so the comparison below is with the first certificate.
        std::string before = platform::readFile(first->cert).value_or("");
        if (c.spoil) c.spoil(dir.path());
        clock.at(c.now);
        platform::Result<app::certFiles> again = app::ensureCertWith(dir.path(), c.ips, "h");
        ASSERT_EQ(again.error(), "");
        EXPECT_EQ(again->made, c.remade);
        std::string after = platform::readFile(again->cert).value_or("");
        // Checks the made flag against the bytes on disk: a lost or replaced key must change the
        // certificate too.
        EXPECT_EQ(after == before, !c.remade);
        ovtest::CertInfo info = ovtest::readCert(again->cert, again->key);
        EXPECT_TRUE(info.keyMatches);
        // Only presence is required, since a kept certificate may still list an address that is no
        // longer asked for.
        for (auto& ip : c.ips) EXPECT_NE(std::find(info.ips.begin(), info.ips.end(), ip), info.ips.end()) << ip;
        if (c.remade) {
            EXPECT_EQ(info.notBefore, c.now - 3600);
        }
    }
}

TEST(Cert, WriteFailureIsReported) {
    ovtest::TempDir dir;
    // The data folder is a file: nothing can be written inside it.
    std::string notDir = dir.path() + "/fichier";
    ASSERT_EQ(platform::writeDurable(notDir, "x", 0600).error(), "");
    platform::Result<app::certFiles> f = app::ensureCertWith(notDir, {}, "");
    EXPECT_FALSE(f) << "no files to serve with";
    // Looks for one word of the message, leaving the rest of its wording free.
    EXPECT_NE(f.error().find("impossible"), std::string::npos) << f.error();
}
