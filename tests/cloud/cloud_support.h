// A backup manager in a private temporary folder, and small file helpers.
#pragma once
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

#include "backup/bk_mgr.h"
#include "backup/encrypt.h"
#include "backup/rotate.h"
#include "backup/serve.h"
#include "backup/verify.h"
#include "cloud/gdrive.h"
#include "cloud/serve.h"
#include "cloud/target.h"
#include "cloud/upload.h"
#include "platform/fs.h"
#include "tests/support/harness.h"

namespace ct {

// Gives the cloud tests a real backup manager in a temporary folder, with helpers to write, read
// and inspect files and to build cloud settings. A Mgr creates the backup folder, then the manager
// on it, then attaches the cloud record. The settings and the last error are reached under the
// manager's lock, the sent list under the cloud record's own. Its destructor waits for background
// uploads before the members are destroyed.
inline void writeFile(const std::string& path, const std::string& data) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << data;
}

inline std::string readAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

inline bool exists(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0;
}

// Keeps the special bits as well as the rwx ones; 0 stands for a path that stat cannot read.
inline unsigned modeOf(const std::string& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// Bytes of every value 0..255, so that a transfer that alters any byte shows.
inline std::string binary(size_t n, unsigned seed = 7) {
    std::string s(n, '\0');
    unsigned x = seed;
    for (size_t i = 0; i < n; ++i) {
        // Unsigned overflow wraps by definition, so the same size and seed give the same bytes on
        // each call.
        x = x * 1103515245u + 12345u;
        s[i] = char((x >> 16) & 0xFF);
    }
    return s;
}

// Member order matters: backups is built from tmp, and m is destroyed before tmp, while its folder
// still exists.
struct Mgr {
    ovtest::TempDir tmp;
    std::string backups = tmp.path() + "/sauvegardes_auto_nouveau";
    std::unique_ptr<backup::bkMgr> m;

    Mgr() {
        EXPECT_TRUE(platform::makeDirs(backups, 0700).ok());
        m = backup::newBkMgr(backups, tmp.path() + "/config_nouveau");
        cloud::attachTarget(*m);
    }
    // The cloud record of the manager: sent list and upload status.
    cloud::Target& t() { return cloud::targetOf(*m); }
    ~Mgr() { cloud::waitBackgroundUploads(); }

    // Puts a backup file into the backup folder.
    void add(const std::string& name, const std::string& data) { writeFile(backups + "/" + name, data); }
    void setCloud(const backup::cloudCfg& c) {
        platform::Lock l(m->mu);
        m->cfg.Cloud = c;
    }
    // An empty result means that the file is not in the sent list.
    std::string sentOf(const std::string& name) {
        platform::Lock l(t().mu);
        auto it = t().sent.find(name);
        return it == t().sent.end() ? "" : it->second;
    }
    std::string lastErr() {
        platform::Lock l(m->mu);
        return m->lastErr;
    }
    std::string cfgFile() { return readAll(m->cfgPath); }
};

inline backup::cloudCfg folderTarget(const std::string& folder) {
    backup::cloudCfg c;
    c.Type = "dossier";
    c.Folder = folder;
    return c;
}

inline backup::cloudCfg webdavTarget(const std::string& url, const std::string& user, const std::string& pass) {
    backup::cloudCfg c;
    c.Type = "webdav";
    c.URL = url;
    c.User = user;
    c.Pass = pass;
    return c;
}

}  // namespace ct
