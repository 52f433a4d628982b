/*
 * Checks the encodings, digests and key derivation against known values, and the file helpers
 * against a real folder under /tmp. Each file test owns a Tmp folder and often lists it at the
 * end, so that a forgotten temporary file fails the test. Failures are provoked for real, with
 * missing folders, planted links, a pipe and a lowered file-size limit. That limit holds for the
 * whole process, so the tests that lower it collect their results first, restore it, and only then
 * check them.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/crypto.h"
#include "platform/fs.h"

namespace {

namespace fs = std::filesystem;

// mkdtemp writes the chosen name over the X letters, which is why the template is a writable
// array. The destructor clears the folder even when an ASSERT leaves the test early.
struct Tmp {
    std::string path;
    Tmp() {
        char t[] = "/tmp/ov-platform-XXXXXX";
        path = ::mkdtemp(t);
    }
    ~Tmp() { fs::remove_all(path); }
};

TEST(Base64, StandardAndUrlSafeForms) {
    struct Case { std::string in, std, url; };
    // The lengths cover each remainder modulo 3, hence two, one or no "=". The bytes fb ff fe
    // split into the values 62, 63, 63, 62, the two digits on which the alphabets differ.
    const Case cases[] = {{"", "", ""}, {"f", "Zg==", "Zg"}, {"fo", "Zm8=", "Zm8"}, {"foo", "Zm9v", "Zm9v"},
                          {"\xfb\xff\xfe", "+//+", "-__-"}, {"foobar", "Zm9vYmFy", "Zm9vYmFy"}};
    for (const Case& c : cases) {
        EXPECT_EQ(platform::crypto::base64(c.in), c.std);
        EXPECT_EQ(platform::crypto::base64url(c.in), c.url);
        auto back = platform::crypto::unbase64(c.std);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, c.in);
    }
}

TEST(Base64, StrictDecodingRefusesWhatIsNotCanonical) {
    // "Zh==" and "Zm9=" have the right shape but leave non-zero bits after the last whole byte: h
    // is 33, where "f" needs g, 32. The others have wrong fill, a foreign character or data after
    // the fill.
    for (const char* bad : {"Zg", "Zg=", "Z===", "Zh==", "Zm9=", "Zm9v!", "Zm 9v", "Zg==Zg==", "=Zg="}) {
        platform::Result<std::string> r = platform::crypto::unbase64(bad);
        EXPECT_FALSE(r) << bad;
        EXPECT_NE(r.error().find("illegal base64 data"), std::string::npos) << bad;
    }
}

TEST(Base32, RoundTripAndAlphabet) {
    // RFC 4648 test vectors, without the "=" fill.
    struct Case { std::string in, out; };
    const Case cases[] = {{"", ""}, {"f", "MY"}, {"fo", "MZXQ"}, {"foo", "MZXW6"}, {"foob", "MZXW6YQ"},
                          {"fooba", "MZXW6YTB"}, {"foobar", "MZXW6YTBOI"}};
    for (const Case& c : cases) {
        EXPECT_EQ(platform::crypto::base32(c.in), c.out);
        // Starts as the opposite of the expected answer, so a call that never sets it fails the
        // test.
        bool ok = false;
        EXPECT_EQ(platform::crypto::unbase32(c.out, &ok), c.in);
        EXPECT_TRUE(ok);
    }
    bool ok = true;
    // The bytes decoded before the bad character are still returned, so a caller must look at the
    // flag and not at the text.
    EXPECT_EQ(platform::crypto::unbase32("MZXW6!!", &ok), "foo");
    EXPECT_FALSE(ok);
}

TEST(Hashes, KnownDigests) {
    EXPECT_EQ(platform::crypto::sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(platform::crypto::sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(platform::crypto::hex(platform::crypto::hmacSha1("key", "The quick brown fox jumps over the lazy dog")),
              "de7c9b85b8b78aa6bc8a7a36f70a90701c9db4d9");
    EXPECT_TRUE(platform::crypto::equalConstTime("abc", "abc"));
    EXPECT_FALSE(platform::crypto::equalConstTime("abc", "abd"));
    // A different length is simply unequal, even when the shorter text is a prefix of the longer.
    EXPECT_FALSE(platform::crypto::equalConstTime("abc", "abcd"));
    EXPECT_NE(platform::crypto::randomBytes(32), platform::crypto::randomBytes(32));
}

TEST(Hashes, Pbkdf2KnownVectorsAndRefusal) {
    // PBKDF2-HMAC-SHA-256 vectors of RFC 7914 (section 11) and the common
    // one-iteration vector.
    struct Case { std::string pass, salt; int it; size_t len; std::string hex; };
    // 64 bytes are two SHA-256 blocks, so the second case also checks how the derivation goes on
    // from one block to the next.
    const Case cases[] = {
        {"password", "salt", 1, 32, "1205e6fc161dddfb14f8287977a37bcd63783cab6d92f937beb974ae29ac28af"},
        {"passwd", "salt", 1, 64,
         "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
         "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
    };
    for (const Case& c : cases) {
        platform::Result<std::string> r = platform::crypto::pbkdf2Sha256(c.pass, c.salt, c.it, c.len);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(platform::crypto::hex(*r), c.hex) << c.pass;
    }
    // Zero iterations must give an error, not a key.
    platform::Result<std::string> none = platform::crypto::pbkdf2Sha256("password", "salt", 0);
    EXPECT_FALSE(none);
    EXPECT_EQ(none.error(), "PBKDF2 impossible");
}

TEST(WriteDurable, ReplacesWholeFilesWithOwnerOnlyPermissions) {
    Tmp t;
    std::string p = t.path + "/state.json";
    ASSERT_EQ(platform::writeDurable(p, "first").error(), "");
    // The second call finds the file already there and must replace it whole; error() is empty on
    // success.
    ASSERT_EQ(platform::writeDurable(p, "second, longer").error(), "");
    EXPECT_EQ(*platform::readFile(p), "second, longer");
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    // The mask leaves out the file-type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(fs::exists(p + ".tmp"));
    // A folder that does not exist is an error, not a crash, and names the file.
    std::string err = platform::writeDurable(t.path + "/missing/x.json", "x").error();
    // The temporary beside the target is what cannot be created, so the message carries its name,
    // with ".tmp".
    EXPECT_NE(err.find("missing/x.json.tmp"), std::string::npos);
    EXPECT_NE(err.find("fichier ou dossier introuvable"), std::string::npos) << err;
}

TEST(WriteDurable, AFailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
    Tmp t;
    std::string p = t.path + "/nouveau.json";
    ASSERT_EQ(platform::writeDurable(p, "old content").error(), "");
    // A file-size limit makes the write fail the way a full disk does.
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit old {};
    ::getrlimit(RLIMIT_FSIZE, &old);
    // Only the soft limit is lowered. The hard one stays, so the process may raise the soft limit
    // back afterwards.
    struct rlimit small = old;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string big(100000, 'x');
    // Both texts are kept for later: an ASSERT here would return with the limit still lowered for
    // the tests that follow.
    std::string e1 = platform::writeDurable(p, big).error();
    std::string e2 = platform::writeDurable(p, big, 0600, true).error();
    ::setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_NE(e1.find("write "), std::string::npos) << e1;
    EXPECT_NE(e1.find("fichier trop grand"), std::string::npos) << e1;
    EXPECT_NE(e2, "");
    EXPECT_EQ(*platform::readFile(p), "old content");
    for (auto& e : fs::directory_iterator(t.path)) EXPECT_EQ(e.path().filename(), "nouveau.json");
}

TEST(WriteDurable, ConcurrentWritersWithUniqueTemporariesNeverMix) {
    Tmp t;
    std::string p = t.path + "/backup.ovb";
    std::vector<std::thread> th;
    for (int i = 0; i < 8; ++i) {
        th.emplace_back([&, i] {
            // Each thread writes 200000 times its own letter, a to h, so a file made by two
            // writers would show a second letter.
            std::string body(200000, char('a' + i));
            for (int k = 0; k < 5; ++k) EXPECT_EQ(platform::writeDurable(p, body, 0600, true).error(), "");
        });
    }
    // The threads use p by reference and may still replace the file, so all must end before it is
    // read.
    for (auto& x : th) x.join();
    std::string got = *platform::readFile(p);
    ASSERT_EQ(got.size(), 200000u);
    // Whichever writer came last may win; only the first byte says which letter to expect. The
    // size check above makes sure there is one.
    EXPECT_EQ(got.find_first_not_of(got[0]), std::string::npos) << "a file mixes two writers";
    for (auto& e : fs::directory_iterator(t.path)) EXPECT_EQ(e.path().filename(), "backup.ovb");
}

TEST(MakeDirs, CreatesParentsOwnerOnlyAndRefusesFiles) {
    Tmp t;
    std::string d = t.path + "/a/b/c";
    EXPECT_EQ(platform::makeDirs(d).error(), "");
    EXPECT_TRUE(fs::is_directory(d));
    struct stat st {};
    ::stat(d.c_str(), &st);
    // This looks at the last folder, c; a and b were missing too and had to be created on the way.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(platform::writeDurable(t.path + "/f", "x").error(), "");
    // A regular file is in the way twice: once as the folder asked for, once as its parent.
    EXPECT_NE(platform::makeDirs(t.path + "/f").error(), "");
    EXPECT_NE(platform::makeDirs(t.path + "/f/sub").error(), "");
    // The two slashes at the seam become one.
    EXPECT_EQ(platform::joinPath("/a/", "/b"), "/a/b");
    EXPECT_FALSE(platform::readFile(t.path + "/nope"));
}

TEST(ReadRegular, OnlyARegularFileWithinItsBoundAndNeverThroughALink) {
    Tmp t;
    // With a bound of 10, "ok" has exactly 10 bytes and is read, while "big" has 11 and is
    // refused: the bound is inclusive.
    const std::string ok = t.path + "/ok", big = t.path + "/big", link = t.path + "/lien", fifo = t.path + "/tube";
    ASSERT_EQ(platform::writeDurable(ok, "0123456789").error(), "");
    ASSERT_EQ(platform::writeDurable(big, std::string(11, 'x')).error(), "");
    ASSERT_EQ(::symlink(ok.c_str(), link.c_str()), 0);
    // Nobody writes to this pipe, so a plain blocking open for reading would hang the test instead
    // of failing it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(platform::readRegular(ok, 10).value_or("<none>"), "0123456789");
    struct Case {
        std::string path;
        const char* why;  // in the error text
    } refused[] = {
        {big, "fichier trop grand"},
        {link, "trop de liens symboliques"},
        {fifo, "n'est pas un fichier ordinaire"},
        {t.path, "est un dossier"},
        {"/dev/zero", "n'est pas un fichier ordinaire"},
        {t.path + "/absent", "fichier ou dossier introuvable"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.path);
        auto read = platform::readRegular(c.path, 10);
        EXPECT_FALSE(read);
        EXPECT_NE(read.error().find(c.why), std::string::npos) << read.error();
    }
}

TEST(WriteForeign, NeverWritesThroughAPlantedLink) {
    Tmp t;
    const std::string target = t.path + "/OV_a.ovb", victim = t.path + "/victime";
    ASSERT_EQ(platform::writeDurable(victim, "intact").error(), "");
    // A link planted under the old fixed temporary name is not used.
    ASSERT_EQ(::symlink(victim.c_str(), (target + ".tmp").c_str()), 0);
    // The first call creates the target, the next one replaces a regular file already there.
    ASSERT_EQ(platform::writeForeign(target, "premier").error(), "");
    ASSERT_EQ(platform::writeForeign(target, "second").error(), "");
    EXPECT_EQ(*platform::readFile(target), "second");
    EXPECT_EQ(*platform::readFile(victim), "intact");
    struct stat st {};
    // lstat looks at the name itself. stat would follow a link to the victim and see a regular
    // file there.
    ASSERT_EQ(::lstat(target.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A link under the final name is refused and stays as it was.
    const std::string linked = t.path + "/OV_b.ovb";
    ASSERT_EQ(::symlink(victim.c_str(), linked.c_str()), 0);
    std::string err = platform::writeForeign(linked, "pirate").error();
    EXPECT_NE(err.find("trop de liens symboliques"), std::string::npos) << err;
    EXPECT_EQ(*platform::readFile(victim), "intact");
    ASSERT_EQ(::lstat(linked.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // Only the files written and the planted links are left.
    size_t n = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(t.path)) ++n;
    // The four are the victim, OV_a.ovb, the planted OV_a.ovb.tmp and the link OV_b.ovb.
    EXPECT_EQ(n, 4u);
}

}  // namespace

namespace {

TEST(DurableFile, PiecesBecomeTheFileOnlyWhenCommitted) {
    Tmp t;
    std::string p = t.path + "/OV_auto.ovb";
    ASSERT_EQ(platform::writeDurable(p, "old content").error(), "");
    {
        // Abandoned after some pieces: the old file stays, no temporary is left.
        platform::DurableFile f;
        // No commit follows: leaving the block destroys f, and that alone must drop the temporary.
        ASSERT_EQ(f.open(p, 0600, true).error(), "");
        EXPECT_TRUE(f.write("new "));
    }
    EXPECT_EQ(*platform::readFile(p), "old content");
    platform::DurableFile f;
    ASSERT_EQ(f.open(p, 0600, true).error(), "");
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(f.write(std::string(100000, char('a' + i))));
    EXPECT_EQ(f.commit().error(), "");
    std::string got = *platform::readFile(p);
    EXPECT_EQ(got, std::string(100000, 'a') + std::string(100000, 'b') + std::string(100000, 'c'));
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // f is still alive here, so the temporary has to be gone through commit and not through the
    // destructor.
    for (auto& e : fs::directory_iterator(t.path)) EXPECT_EQ(e.path().filename(), "OV_auto.ovb");
    // A missing folder is an error at open, and again at commit.
    platform::DurableFile g;
    EXPECT_NE(g.open(t.path + "/missing/x.ovb").error().find("fichier ou dossier introuvable"), std::string::npos);
    // After a failed open, write answers false and commit gives an error again, so a caller who
    // checks only commit still learns of the failure.
    EXPECT_FALSE(g.write("x"));
    EXPECT_NE(g.commit().error(), "");
}

TEST(DurableFile, AFailedPieceKeepsTheOldFileAndLeavesNoTemporary) {
    Tmp t;
    std::string p = t.path + "/OV_auto.ovb";
    ASSERT_EQ(platform::writeDurable(p, "old content").error(), "");
    // By default SIGXFSZ ends the process. Ignored, it lets the write return the error that the
    // test wants to see.
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit old {};
    ::getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit small = old;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    platform::DurableFile f;
    std::string open = f.open(p, 0600, true).error();
    // 3000 bytes fit under the limit of 4096; the second piece would make 6000 and fails. Later
    // pieces are then refused, and commit reports the reason of the failed write.
    bool first = f.write(std::string(3000, 'x'));
    bool second = f.write(std::string(3000, 'y'));
    bool third = f.write("z");
    std::string err = f.commit().error();
    ::setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(open, "");
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
    EXPECT_FALSE(third);
    EXPECT_NE(err.find("fichier trop grand"), std::string::npos) << err;
    EXPECT_EQ(*platform::readFile(p), "old content");
    // f has not been destroyed yet, so the failed commit must already have left the folder clean.
    for (auto& e : fs::directory_iterator(t.path)) EXPECT_EQ(e.path().filename(), "OV_auto.ovb");
}

}  // namespace
