/*
 * Checks that text sealed under one configuration folder comes back byte for byte, and only with
 * the master key kept in that folder. Each test starts with two fresh temporary folders, and
 * pointing XDG_CONFIG_HOME from one to the other plays a second user account. Failures are told
 * apart by their error text: "format inconnu" when the prefix is not "ov1:", a text starting with
 * "DPAPI : " when the protection layer refuses, and some other text when the Base64 part is
 * malformed.
 */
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
    // The explicit length of 14 keeps the zero byte and what follows it; without it the string
    // would stop after its first two bytes.
    const std::string texts[] = {"x", "mot de passe été", std::string("\xff\xfe\x00\x01 non UTF-8", 14),
                                 std::string(5000, 'z'), "ligne\nsuivante"};
    for (const auto& t : texts) {
        platform::Result<std::string> s = auth::sealText(t);
        ASSERT_TRUE(s) << s.error();
        EXPECT_TRUE(startsWith(*s, "ov1:"));
        EXPECT_EQ(s->find('\n'), std::string::npos);
        // A very short text such as "x" can turn up in the encoded form by chance, so only texts
        // of 8 bytes or more are searched for.
        if (t.size() >= 8) {
            EXPECT_EQ(s->find(t), std::string::npos) << "secret visible in the sealed text";
        }
        platform::Result<std::string> u = auth::unsealText(*s);
        ASSERT_TRUE(u) << u.error();
        EXPECT_EQ(*u, t);
        // The record form kept for the callers not converted yet says the same.
        auth::sealRes old = auth::unseal(*s);
        EXPECT_EQ(old.value, t);
        EXPECT_EQ(old.err, "");
        // Raw protection: a fresh nonce each time, same plain text back.
        platform::Result<std::string> p1 = auth::dpapiProtect(t), p2 = auth::dpapiProtect(t);
        ASSERT_TRUE(p1 && p2);
        EXPECT_NE(*p1, *p2);
        EXPECT_EQ(auth::dpapiUnprotect(*p2), t);
    }
    // The master key is private to the user.
    struct stat st {};
    // The key file exists by now because the loop above sealed something; the 0777 mask leaves out
    // the file type bits that stat also returns.
    ASSERT_EQ(::stat(platform::dpapiKeyPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(platform::joinPath(a.path(), "orvane").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(Sealing, EmptyAndForeignForms) {
    EXPECT_EQ(auth::sealText(""), "");
    EXPECT_EQ(auth::unsealText(""), "");
    EXPECT_EQ(auth::seal("").value, "");
    EXPECT_TRUE(auth::seal("").err.empty());
    // Nothing in this test seals a non-empty text, so the key file must still be missing here and
    // at the end.
    EXPECT_FALSE(platform::readFile(platform::dpapiKeyPath())) << "no master key made for empty values";

    // The prefix has to match exactly: "ov1" lacks the colon and "OV1:" has the wrong case.
    for (const char* s : {"ov1", "ab", "ov2:AAAA", "motdepasse-en-clair", "OV1:AAAA"}) {
        platform::Result<std::string> u = auth::unsealText(s);
        EXPECT_FALSE(u) << s;
        EXPECT_EQ(u.error(), "format inconnu") << s;
        auth::sealRes old = auth::unseal(s);
        EXPECT_EQ(old.err, "format inconnu") << s;
        EXPECT_EQ(old.value, "");
    }
    // Base64 errors come from the decoder and stop before the platform.
    for (const char* s : {"ov1:@@@@", "ov1:AAA", "ov1:AA=A", "ov1:QUJD\n"}) {
        // In turn: characters outside the alphabet, a group short of its padding, padding inside a
        // group, and a line break after a complete group.
        platform::Result<std::string> u = auth::unsealText(s);
        EXPECT_FALSE(u) << s;
        EXPECT_FALSE(startsWith(u.error(), "DPAPI")) << s << ": " << u.error();
        EXPECT_NE(u.error(), "format inconnu") << s;
    }
    EXPECT_FALSE(platform::readFile(platform::dpapiKeyPath()));
}

TEST_F(Sealing, AnotherAccountOrAlteredValueFails) {
    platform::Result<std::string> s = auth::sealText("secret de l'école");
    platform::Result<std::string> raw = auth::dpapiProtect("clé");
    ASSERT_TRUE(s && raw);

    std::string altered = *raw;
    // One flipped bit must be enough for a refusal, rather than give back damaged text.
    altered[altered.size() / 2] ^= 0x01;
    std::string shortened = raw->substr(0, 10);
    // The empty blob is an error at this level, although unsealText accepts an empty text as an
    // empty value.
    for (const std::string& bad : {altered, shortened, std::string()}) {
        platform::Result<std::string> u = auth::dpapiUnprotect(bad);
        EXPECT_FALSE(u);
        EXPECT_TRUE(startsWith(u.error(), "DPAPI : ")) << u.error();
    }

    use(b);  // another user: another configuration folder
    // Folder b holds no key at this point, so this covers the missing key; the check after sealing
    // "autre" covers a different key.
    for (const platform::Result<std::string>& u : {auth::unsealText(*s), auth::dpapiUnprotect(*raw)}) {
        EXPECT_FALSE(u);
        EXPECT_TRUE(startsWith(u.error(), "DPAPI : ")) << u.error();
    }
    EXPECT_TRUE(startsWith(auth::unseal(*s).err, "DPAPI : "));
    EXPECT_EQ(auth::unseal(*s).value, "");
    // Once that user has a key of its own, the values of the first one still fail.
    ASSERT_TRUE(auth::sealText("autre"));
    EXPECT_TRUE(startsWith(auth::unsealText(*s).error(), "DPAPI : "));
    // Going back to a must find its own key again: neither the failures nor the key made in b may
    // replace it.
    use(a);
    EXPECT_EQ(auth::unsealText(*s), "secret de l'école");
}

TEST_F(Sealing, ConcurrentFirstUseAgreesOnOneKey) {
    use(b);  // no key yet
    // Sized before the threads start, so each one writes its own element and needs no lock.
    std::vector<std::string> blobs(8);
    std::vector<std::thread> ts;
    for (size_t i = 0; i < blobs.size(); i++)
        ts.emplace_back([&, i] { blobs[i] = auth::dpapiProtect("valeur " + std::to_string(i)).value_or(""); });
    for (auto& t : ts) t.join();
    for (size_t i = 0; i < blobs.size(); i++) {
        // If two threads each made a key and one file overwrote the other, the blobs protected
        // with the lost key would fail here. A failed protection left an empty blob, which fails
        // here too.
        platform::Result<std::string> u = auth::dpapiUnprotect(blobs[i]);
        EXPECT_EQ(u, "valeur " + std::to_string(i)) << u.error();
    }
}

TEST_F(Sealing, UnusableConfigurationFolderIsAnError) {
    // A regular file stands where the configuration folder should be, so no key folder can be
    // created below it.
    std::string file = platform::joinPath(a.path(), "fichier");
    ASSERT_TRUE(platform::writeDurable(file, "x").ok());
    ::setenv("XDG_CONFIG_HOME", file.c_str(), 1);  // a file, not a folder
    platform::Result<std::string> s = auth::sealText("x");
    EXPECT_FALSE(s);
    EXPECT_TRUE(startsWith(s.error(), "DPAPI : ")) << s.error();
}

}  // namespace
