// Encrypted backup files: the "ovenc" envelope and the writing of backups.
#include <dirent.h>
#include <sys/stat.h>

#include <functional>
#include <regex>
#include <set>
#include <thread>

#include "json/writer.h"
#include "tests/backup/bk_support.h"
#include "tests/support/clock.h"

namespace {

// Checks encrypted backups from the envelope in memory to the file in the folder. encOVENC output
// is opened by the independent bktest::decrypt, so an error shared by writer and reader cannot
// hide. store() takes a plain envelope, names the file after the clock, encrypts it and reads it
// back, and tests that depend on the name fix the time with a TestClock. verifyBackup is also fed
// damaged files directly, using the key that encOVENC hands out. Where a cloud folder is set,
// tests wait for the background uploads before looking at the manager's state.
class BackupEncrypt : public bktest::Fixture {
protected:
    std::vector<std::string> names(const std::string& folder) {
        std::vector<std::string> out;
        for (const backup::bkFile& f : backup::files(folder)) out.push_back(f.name);
        return out;
    }
};

TEST_F(BackupEncrypt, EnvelopeDecryptsWithOpenSSL) {
    const std::string plain = "{\"ovbk\":1,\"data\":\"élèves <&>\"}";
    const std::string pass = "mot-dé-passe \xE2\x82\xAC";  // UTF-8, taken as is
    backup::encResult r = backup::encOVENC(plain, pass);
    ASSERT_EQ(r.err, "");
    // The pattern fixes the alphabetical member order, the absence of spaces and the iteration
    // count. Its groups capture data, iv and salt, in that order.
    std::regex shape(R"re(\{"alg":"AES-256-GCM","data":"([A-Za-z0-9+/=]+)","it":210000,"iv":"([A-Za-z0-9+/=]+)",)re"
                     R"re("kdf":"PBKDF2-SHA256","ovenc":1,"salt":"([A-Za-z0-9+/=]+)"\})re");
    std::smatch mt;
    ASSERT_TRUE(std::regex_match(r.data, mt, shape)) << r.data;
    // GCM cipher text is as long as the plain text and the 16-byte tag follows it. The plain text
    // here is 32 bytes, each accented letter counting for two, so data decodes to 48.
    EXPECT_EQ(platform::crypto::unbase64(mt[1].str())->size(), plain.size() + 16);
    EXPECT_EQ(platform::crypto::unbase64(mt[2].str())->size(), 12u);
    EXPECT_EQ(platform::crypto::unbase64(mt[3].str())->size(), 16u);
    EXPECT_EQ(bktest::decrypt(r.data, pass), plain);
    // An empty plaintext is still a valid file.
    backup::encResult empty = backup::encOVENC("", pass);
    // Data is then the tag alone, 16 bytes, the smallest size decrypt accepts. The result must be
    // an empty string, which differs from the nullopt of a failure.
    EXPECT_EQ(bktest::decrypt(empty.data, pass), std::string());
}

TEST_F(BackupEncrypt, AnyChangeFailsTheTagCheck) {
    const std::string plain = "{\"ovbk\":1}";
    backup::encResult r = backup::encOVENC(plain, "mot-de-passe-1");
    ASSERT_EQ(r.err, "");
    json::Value env = *json::parse(r.data);
    // Works on a copy, so each case changes one member only. The result is still valid Base64 of
    // the same length, which leaves the tag check as the only thing that can fail.
    auto flip = [&](const char* member) {
        json::Value v = env;
        std::string raw = *platform::crypto::unbase64(v.get(member)->asString());
        // Flips one bit of the middle byte. For data that is byte 13 of 26: the cipher text takes
        // the first 10 bytes, so the change falls in the tag. In iv it is byte 6 of 12, in salt
        // byte 8 of 16, which leads to another key.
        raw[raw.size() / 2] ^= 1;
        v.set(member, json::Value(platform::crypto::base64(raw)));
        return json::toJson(v);
    };
    struct Case { const char* name; std::string envelope, pass; };
    const Case cases[] = {
        {"wrong password", r.data, "mot-de-passe-2"},
        {"data changed", flip("data"), "mot-de-passe-1"},
        {"nonce changed", flip("iv"), "mot-de-passe-1"},
        {"salt changed", flip("salt"), "mot-de-passe-1"},
    };
    for (const Case& c : cases) EXPECT_EQ(bktest::decrypt(c.envelope, c.pass), std::nullopt) << c.name;
    EXPECT_EQ(bktest::decrypt(r.data, "mot-de-passe-1"), plain);
}

TEST_F(BackupEncrypt, SameEnvelopeTwiceGivesTwoDifferentFiles) {
    auto m = make();
    m->cfg.Pass = "mot-de-passe-1";
    const std::string env = "{\"ovbk\":1,\"data\":\"{}\"}";
    auto t0 = std::chrono::system_clock::from_time_t(1736935200);  // two seconds apart
    ovtest::TestClock clock;
    clock.at(t0);
    backup::bkResult a = backup::store(*m, "auto", env);
    // File names are precise to the second, so without this step both backups would get the same
    // name.
    clock.at(t0 + std::chrono::seconds(2));
    backup::bkResult b = backup::store(*m, "auto", env);
    ASSERT_EQ(a.err, "");
    ASSERT_EQ(b.err, "");
    EXPECT_NE(a.name, b.name);
    EXPECT_TRUE(std::regex_match(a.name, std::regex(R"re(OV_auto_\d{8}-\d{6}\.ovb)re"))) << a.name;
    std::string fa = *bktest::readRaw(dir + "/" + a.name), fb = *bktest::readRaw(dir + "/" + b.name);
    // Same text and same password, yet the bytes differ, because salt and nonce are new for each
    // file.
    EXPECT_NE(fa, fb);
    EXPECT_EQ(bktest::decrypt(fa, "mot-de-passe-1"), env);
    EXPECT_EQ(bktest::decrypt(fb, "mot-de-passe-1"), env);
    struct stat st {};
    // Nothing in the test created the folder, so both modes are those that store() gives: file and
    // folder are closed to other accounts.
    ASSERT_EQ(::stat((dir + "/" + a.name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // lastLocal is the local time of the last file, which also names it.
    std::string stamp = b.name.substr(8, 15);  // YYYYMMDD-HHMMSS
    // The stamp has the date at 0 to 7, a dash at 8 and the time from 9. With a local time of UTC,
    // OV_auto_20250115-100002.ovb gives "2025-01-15 10:00:02".
    EXPECT_EQ(m->lastLocal, stamp.substr(0, 4) + "-" + stamp.substr(4, 2) + "-" + stamp.substr(6, 2) + " " +
                                stamp.substr(9, 2) + ":" + stamp.substr(11, 2) + ":" + stamp.substr(13, 2));
}

TEST_F(BackupEncrypt, FailuresLeaveNothingBehind) {
    auto m = make();
    backup::bkResult r = backup::store(*m, "auto", "{}");
    EXPECT_EQ(r.err, "mot de passe de sauvegarde non défini");
    // The missing password is noticed before the folder is created.
    EXPECT_FALSE(bktest::exists(dir));

    m->cfg.Pass = "mot-de-passe-1";
    const std::string plainFile = tmp.path() + "/un-fichier";
    bktest::writeRaw(plainFile, "x");
    // A path that is a plain file cannot serve as a folder. The text after the prefix depends on
    // the system, so only its presence is checked.
    m->cfg.Dir = plainFile;
    r = backup::store(*m, "auto", "{}");
    const std::string prefix = "dossier de sauvegarde inaccessible : ";
    EXPECT_EQ(r.err.rfind(prefix, 0), 0u) << r.err;
    EXPECT_GT(r.err.size(), prefix.size());
    EXPECT_EQ(m->lastLocal, "");

    // A folder setting made of blanks means the default folder.
    m->cfg.Dir = "  ";
    r = backup::store(*m, "manuel", "{}");
    ASSERT_EQ(r.err, "");
    EXPECT_EQ(names(dir), std::vector<std::string>{r.name});
    EXPECT_EQ(r.name.rfind("OV_manuel_", 0), 0u);
}

TEST_F(BackupEncrypt, StoringPrunesTheFolder) {
    auto m = make();
    m->cfg.Pass = "mot-de-passe-1";
    // Three old files and the new one make four, so the oldest has to go. The old files hold no
    // real envelope, which pruning does not mind.
    m->cfg.KeepLocal = 3;
    ::mkdir(dir.c_str(), 0700);
    for (const char* old : {"OV_auto_20000101-000000.ovb", "OV_auto_20000102-000000.ovb", "OV_auto_20000103-000000.ovb"})
        bktest::writeRaw(dir + "/" + old, "ancien");
    cloud::targetOf(*m).sent["OV_auto_20000101-000000.ovb"] = "2000-01-01 00:00:00";
    backup::bkResult r = backup::store(*m, "auto", "{}");
    ASSERT_EQ(r.err, "");
    EXPECT_EQ(names(dir), (std::vector<std::string>{"OV_auto_20000102-000000.ovb", "OV_auto_20000103-000000.ovb", r.name}));
    // The entry in the sent list goes together with its file; otherwise the list would keep names
    // that no longer exist.
    EXPECT_EQ(cloud::targetOf(*m).sent.count("OV_auto_20000101-000000.ovb"), 0u);
}

TEST_F(BackupEncrypt, ConcurrentBackupsOfOneNameNeverMix) {
    auto m = make();
    m->cfg.Pass = "mot-de-passe-1";
    ovtest::TestClock clock;
    clock.at(std::chrono::system_clock::from_time_t(1736935200));  // one name for all four
    std::vector<std::string> envs;
    // Lengths of 20000, 20777, 21554 and 22331 with a different letter each: a file mixed from two
    // writers could not equal any of the envelopes.
    for (int i = 0; i < 4; ++i) envs.push_back("{\"ovbk\":1,\"data\":\"" + std::string(20000 + i * 777, char('a' + i)) + "\"}");
    // Sized before the threads start, so each one writes its own element and the vector never
    // moves.
    std::vector<backup::bkResult> res(envs.size());
    std::vector<std::thread> th;
    for (size_t i = 0; i < envs.size(); ++i) th.emplace_back([&, i] { res[i] = backup::store(*m, "auto", envs[i]); });
    for (auto& t : th) t.join();
    for (const backup::bkResult& r : res) {
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.name, res[0].name);
    }
    // One file, whole: it decrypts to exactly one of the envelopes; no temporary file is left.
    std::vector<std::string> inFolder;
    // Reads the raw directory and not backup::files, so that a leftover temporary file is seen
    // too. If the folder cannot be opened, the loop is skipped and the empty list fails the
    // comparison below.
    for (DIR* d = opendir(dir.c_str()); d;) {
        dirent* e = readdir(d);
        if (!e) { closedir(d); break; }
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") inFolder.push_back(e->d_name);
    }
    EXPECT_EQ(inFolder, std::vector<std::string>{res[0].name});
    std::optional<std::string> plain = bktest::decrypt(*bktest::readRaw(dir + "/" + res[0].name), "mot-de-passe-1");
    ASSERT_TRUE(plain);
    // Which thread wins is left open; the file only has to be one complete envelope.
    EXPECT_NE(std::find(envs.begin(), envs.end(), *plain), envs.end());
}

// Every kind of damage to a file just written is caught by the read-back.
TEST_F(BackupEncrypt, VerificationCatchesEveryDamage) {
    ::mkdir(dir.c_str(), 0700);
    const std::string data = "{\"eleves\":[\"Zo\xC3\xA9\"]}";
    const std::string goodEnv = json::toJson(json::Value::object(
        {{"data", data}, {"meta", json::Value::object({{"sha256", platform::crypto::sha256Hex(data)}})}, {"ovbk", 1}}));
    // Well formed and correctly encrypted, but its fingerprint belongs to other text, so only the
    // check made after decryption can notice.
    const std::string badEnv = json::toJson(json::Value::object(
        {{"data", data}, {"meta", json::Value::object({{"sha256", platform::crypto::sha256Hex("autre")}})}, {"ovbk", 1}}));
    using edit = std::function<void(json::Value&)>;
    auto setText = [](const char* k, std::string v) { return edit([=](json::Value& e) { e.set(k, json::Value(v)); }); };
    auto flipData = [](json::Value& e) {
        std::string raw = *platform::crypto::unbase64(e.get("data")->asString());
        raw[raw.size() / 2] ^= 1;
        e.set("data", json::Value(platform::crypto::base64(raw)));
    };
    struct Case {
        const char* what;
        std::string plain;
        edit change;          // applied to the encrypted envelope before it is written
        std::string raw;      // written instead, when not empty
        std::string want;     // the reason, "" for a good file
        std::string suffix{}; // bytes added at the end of the file
    };
    // The reasons show which check stops a file: unreadable structure, altered form, foreign salt,
    // failed tag, then fingerprint. The nonce and salt replacements keep the right lengths, so
    // they get past the form check. An added line break or member leaves the cipher text intact
    // and is still refused, as the file must match the written form exactly. Plain text without a
    // fingerprint, or that is no envelope, passes once decrypted.
    const Case cases[] = {
        {"good backup envelope", goodEnv, nullptr, "", ""},
        {"browser envelope without fingerprint", "{\"ovbk\":1,\"meta\":{\"by\":\"poste\"},\"data\":\"{}\"}", nullptr, "", ""},
        {"not an envelope at all", "quelque chose", nullptr, "", ""},
        {"fingerprint of other data", badEnv, nullptr, "", "empreinte des données différente de celle de l'enveloppe"},
        {"one byte of the ciphertext", goodEnv, flipData, "", "déchiffrement impossible (contenu altéré)"},
        {"another nonce", goodEnv, setText("iv", platform::crypto::base64(std::string(12, 'n'))), "",
         "déchiffrement impossible (contenu altéré)"},
        {"another salt", goodEnv, setText("salt", platform::crypto::base64(std::string(16, 's'))), "",
         "sel de chiffrement altéré"},
        {"cut ciphertext", goodEnv, setText("data", "AAAA"), "", "enveloppe chiffrée altérée"},
        {"bad Base64", goodEnv, setText("data", "@@@@"), "", "enveloppe chiffrée altérée"},
        {"iteration count", goodEnv, [](json::Value& e) { e.set("it", json::Value(1000)); }, "", "enveloppe chiffrée altérée"},
        {"cipher name", goodEnv, setText("alg", "AES-128-GCM"), "", "enveloppe chiffrée illisible"},
        {"a line break added", goodEnv, nullptr, "", "enveloppe chiffrée altérée", "\n"},
        {"a member added", goodEnv, [](json::Value& e) { e.set("x", json::Value(1)); }, "", "enveloppe chiffrée altérée"},
        {"half a file", goodEnv, nullptr, "{\"alg\":\"AES-256-GCM\",\"data\":\"", "enveloppe chiffrée illisible"},
        {"empty file", goodEnv, nullptr, " ", "enveloppe chiffrée illisible"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // encOVENC fills this with the derived key and its salt, which lets verifyBackup open the
        // file without being given the password.
        backup::bkKey key;
        backup::encResult enc = backup::encOVENC(c.plain, "mot-de-passe-1", &key);
        ASSERT_EQ(enc.err, "");
        EXPECT_EQ(key.salt.size(), 16u);
        std::string bytes = enc.data;
        if (c.change) {
            // Parsing and writing back gives the same bytes as before, so the edit is the only
            // difference in the file.
            json::Value e = *json::parse(bytes);
            c.change(e);
            bytes = json::toJson(e);
        }
        // An empty raw means "use the envelope", which is why the "empty file" case holds a single
        // space.
        if (!c.raw.empty()) bytes = c.raw;
        bytes += c.suffix;
        const std::string path = dir + "/OV_essai.ovb";
        bktest::writeRaw(path, bytes);
        EXPECT_EQ(backup::verifyBackup(path, key).error(), c.want);
    }
    // The key of another file (its own salt) does not open this one.
    backup::bkKey a, b;
    // Both calls use the same text and password, but each draws its own salt. The mismatch is
    // therefore reported as a salt problem, not as a failed decryption.
    backup::encResult ea = backup::encOVENC(goodEnv, "mot-de-passe-1", &a);
    backup::encOVENC(goodEnv, "mot-de-passe-1", &b);
    bktest::writeRaw(dir + "/OV_a.ovb", ea.data);
    EXPECT_EQ(backup::verifyBackup(dir + "/OV_a.ovb", a).error(), "");
    EXPECT_EQ(backup::verifyBackup(dir + "/OV_a.ovb", b).error(), "sel de chiffrement altéré");
    EXPECT_EQ(backup::verifyBackup(dir + "/absent.ovb", a).error().rfind("relecture impossible : ", 0), 0u);
}

// Only a verified file becomes the last backup, stays in the folder and goes
// to the cloud; a failed check removes it and says so.
TEST_F(BackupEncrypt, OnlyVerifiedFilesCount) {
    auto m = make();
    m->cfg.Pass = "mot-de-passe-1";
    const std::string cloud = tmp.path() + "/cloud";
    m->cfg.Cloud.Type = "dossier";
    m->cfg.Cloud.Folder = cloud;
    const std::string data = "{\"a\":1}";
    const std::string good = "{\"data\":\"{\\\"a\\\":1}\",\"meta\":{\"sha256\":\"" + platform::crypto::sha256Hex(data) + "\"},\"ovbk\":1}";
    // The data says 2 while the fingerprint was computed over the text with 1. Encryption and the
    // tag are correct, so the failure comes from the fingerprint alone.
    const std::string bad = "{\"data\":\"{\\\"a\\\":2}\",\"meta\":{\"sha256\":\"" + platform::crypto::sha256Hex(data) + "\"},\"ovbk\":1}";
    const auto t1 = std::chrono::system_clock::from_time_t(1736935200);
    ovtest::TestClock clock;
    clock.at(t1);
    backup::bkResult first = backup::store(*m, "auto", good);
    ASSERT_EQ(first.err, "");
    // The upload runs in the background; without this wait the copy in the cloud folder might not
    // be there yet.
    cloud::waitBackgroundUploads();
    const std::string lastLocal = m->lastLocal;
    EXPECT_EQ(lastLocal.size(), 19u);
    EXPECT_TRUE(bktest::exists(cloud + "/" + first.name));

    // A later time gives the bad backup its own name, so removing it cannot touch the first file.
    clock.at(t1 + std::chrono::seconds(60));
    backup::bkResult r = backup::store(*m, "manuel", bad);
    EXPECT_EQ(r.err, "sauvegarde illisible après écriture : empreinte des données différente de celle de l'enveloppe");
    EXPECT_EQ(r.name, "");
    cloud::waitBackgroundUploads();
    {
        platform::Lock l(m->mu);
        EXPECT_EQ(m->lastErr, r.err);
        // The failed backup changes the message but not the time of the last good one.
        EXPECT_EQ(m->lastLocal, lastLocal);
    }
    // Nothing left of it, not even a temporary file; the previous backup stays.
    std::vector<std::string> inFolder;
    for (DIR* d = opendir(dir.c_str()); d;) {
        dirent* e = readdir(d);
        if (!e) { closedir(d); break; }
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") inFolder.push_back(e->d_name);
    }
    EXPECT_EQ(inFolder, std::vector<std::string>{first.name});
    // Both sides are compared as JSON text. If status() had no lastErr member, null would stand in
    // and the check would fail without dereferencing a null pointer.
    EXPECT_EQ(json::toJson(backup::status(*m).get("lastErr") ? *backup::status(*m).get("lastErr") : json::Value()),
              json::toJson(json::Value(r.err)));

    // The next good backup is the last one again and clears the message.
    clock.at(t1 + std::chrono::seconds(120));
    backup::bkResult next = backup::store(*m, "auto", good);
    ASSERT_EQ(next.err, "");
    cloud::waitBackgroundUploads();
    platform::Lock l(m->mu);
    EXPECT_EQ(m->lastErr, "");
    EXPECT_NE(m->lastLocal, lastLocal);
}

}  // namespace

namespace {

TEST_F(BackupEncrypt, LargeEnvelopesGoOutInPiecesThatJoinIntoOneFile) {
    // Around the piece size (786,432 bytes of cipher text, the tag after the
    // last piece) and across several pieces.
    const std::string pass = "mot-de-passe-1";
    // With the 16-byte tag, 786416 fills a piece exactly and its neighbours fall one byte short or
    // over. 786432 fills it with cipher text alone, and 2359296 is three full pieces. A piece
    // length divisible by 3 encodes to Base64 without padding, 1,048,576 characters here, so the
    // pieces can simply be joined.
    for (size_t n : {786415u, 786416u, 786417u, 786432u, 786433u, 2359296u, 2500001u}) {
        SCOPED_TRACE(n);
        std::string plain(n, 'x');
        // Changes every 997th byte, so the pieces differ and a swapped or repeated one would not
        // go unnoticed.
        for (size_t i = 0; i < n; i += 997) plain[i] = char(i * 31);
        backup::encResult r = backup::encOVENC(plain, pass);
        ASSERT_EQ(r.err, "");
        EXPECT_EQ(r.data.rfind("{\"alg\":\"AES-256-GCM\",\"data\":\"", 0), 0u);
        std::optional<json::Value> v = json::parse(r.data);
        ASSERT_TRUE(v);
        EXPECT_EQ(json::toJson(*v), r.data);  // the writer's own form, byte for byte
        EXPECT_EQ(platform::crypto::unbase64(v->get("data")->asString())->size(), n + 16);
        EXPECT_EQ(bktest::decrypt(r.data, pass), plain);
    }
}

TEST_F(BackupEncrypt, AFailingWriterStopsTheEnvelope) {
    backup::encKey k;
    backup::deriveKey(k, "mot-de-passe-1");
    ASSERT_EQ(k.err, "");
    // Longer than three full pieces (2,359,296 bytes), so there is still data to write when the
    // third call refuses.
    std::string plain(3000000, 'a');
    size_t calls = 0;
    // The writer accepts two calls and refuses the third. The refusal must come back as false, and
    // the count of exactly 3 shows that the writer is not called again after it.
    EXPECT_FALSE(backup::encOVENCTo(plain, k, [&](std::string_view) { return ++calls < 3; }));
    EXPECT_EQ(calls, 3u);
}

}  // namespace
