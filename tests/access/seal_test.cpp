#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>

#include "access/seal.h"
#include "platform/dpapi.h"
#include "platform/fs.h"
#include "tests/support/harness.h"

namespace {

class Sealing : public ::testing::Test {
protected:
    void SetUp() override { use(a); }
    void TearDown() override { ::unsetenv("XDG_CONFIG_HOME"); }
    void use(const ovtest::TempDir& d) { ::setenv("XDG_CONFIG_HOME", d.path().c_str(), 1); }
    ovtest::TempDir a, b;
};

bool startsWith(const std::string& s, std::string_view p) { return s.compare(0, p.size(), p) == 0; }

TEST_F(Sealing, RoundTripOfAnyBytes) {
    const std::string texts[] = {"x", "mot de passe été", std::string("\xff\xfe\x00\x01 non UTF-8", 14),
                                 std::string(5000, 'z'), "ligne\nsuivante"};
    for (const auto& t : texts) {
        auth::sealRes s = auth::seal(t);
        ASSERT_TRUE(s.err.empty()) << s.err;
        EXPECT_TRUE(startsWith(s.value, "ov1:"));
        EXPECT_EQ(s.value.find('\n'), std::string::npos);
        if (t.size() >= 8) {
            EXPECT_EQ(s.value.find(t), std::string::npos) << "secret visible in the sealed text";
        }
        auth::sealRes u = auth::unseal(s.value);
        ASSERT_TRUE(u.err.empty()) << u.err;
        EXPECT_EQ(u.value, t);
        // Raw protection: a fresh nonce each time, same plain text back.
        auth::sealRes p1 = auth::dpapiProtect(t), p2 = auth::dpapiProtect(t);
        ASSERT_TRUE(p1.err.empty() && p2.err.empty());
        EXPECT_NE(p1.value, p2.value);
        EXPECT_EQ(auth::dpapiUnprotect(p2.value).value, t);
    }
    // The master key is private to the user.
    struct stat st {};
    ASSERT_EQ(::stat(platform::dpapiKeyPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(platform::joinPath(a.path(), "orvane").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(Sealing, EmptyAndForeignForms) {
    EXPECT_EQ(auth::seal("").value, "");
    EXPECT_TRUE(auth::seal("").err.empty());
    EXPECT_TRUE(auth::unseal("").err.empty());
    EXPECT_EQ(auth::unseal("").value, "");
    EXPECT_FALSE(platform::readFile(platform::dpapiKeyPath())) << "no master key made for empty values";

    for (const char* s : {"ov1", "ab", "ov2:AAAA", "motdepasse-en-clair", "OV1:AAAA"}) {
        auth::sealRes u = auth::unseal(s);
        EXPECT_EQ(u.err, "format inconnu") << s;
        EXPECT_EQ(u.value, "");
    }
    // Base64 errors come from the decoder and stop before the platform.
    for (const char* s : {"ov1:@@@@", "ov1:AAA", "ov1:AA=A", "ov1:QUJD\n"}) {
        auth::sealRes u = auth::unseal(s);
        EXPECT_FALSE(u.err.empty()) << s;
        EXPECT_FALSE(startsWith(u.err, "DPAPI")) << s << ": " << u.err;
        EXPECT_NE(u.err, "format inconnu") << s;
    }
    EXPECT_FALSE(platform::readFile(platform::dpapiKeyPath()));
}

TEST_F(Sealing, AnotherAccountOrAlteredValueFails) {
    auth::sealRes s = auth::seal("secret de l'école");
    auth::sealRes raw = auth::dpapiProtect("clé");
    ASSERT_TRUE(s.err.empty() && raw.err.empty());

    std::string altered = raw.value;
    altered[altered.size() / 2] ^= 0x01;
    std::string shortened = raw.value.substr(0, 10);
    for (const std::string& bad : {altered, shortened, std::string()}) {
        auth::sealRes u = auth::dpapiUnprotect(bad);
        EXPECT_TRUE(startsWith(u.err, "DPAPI : ")) << u.err;
        EXPECT_EQ(u.value, "");
    }

    use(b);  // another user: another configuration folder
    for (auth::sealRes u : {auth::unseal(s.value), auth::dpapiUnprotect(raw.value)}) {
        EXPECT_TRUE(startsWith(u.err, "DPAPI : ")) << u.err;
        EXPECT_EQ(u.value, "");
    }
    // Once that user has a key of its own, the values of the first one still fail.
    ASSERT_TRUE(auth::seal("autre").err.empty());
    EXPECT_TRUE(startsWith(auth::unseal(s.value).err, "DPAPI : "));
    use(a);
    EXPECT_EQ(auth::unseal(s.value).value, "secret de l'école");
}

TEST_F(Sealing, ConcurrentFirstUseAgreesOnOneKey) {
    use(b);  // no key yet
    std::vector<std::string> blobs(8);
    std::vector<std::thread> ts;
    for (size_t i = 0; i < blobs.size(); i++)
        ts.emplace_back([&, i] { blobs[i] = auth::dpapiProtect("valeur " + std::to_string(i)).value; });
    for (auto& t : ts) t.join();
    for (size_t i = 0; i < blobs.size(); i++) {
        auth::sealRes u = auth::dpapiUnprotect(blobs[i]);
        EXPECT_EQ(u.value, "valeur " + std::to_string(i)) << u.err;
    }
}

TEST_F(Sealing, UnusableConfigurationFolderIsAnError) {
    std::string file = platform::joinPath(a.path(), "fichier");
    ASSERT_TRUE(platform::writeDurable(file, "x").ok());
    ::setenv("XDG_CONFIG_HOME", file.c_str(), 1);  // a file, not a folder
    auth::sealRes s = auth::seal("x");
    EXPECT_TRUE(startsWith(s.err, "DPAPI : ")) << s.err;
    EXPECT_EQ(s.value, "");
}

}  // namespace
