// api/bk/test and api/bk/detect.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "backup/bk_mgr.h"
#include "backup/reply.h"
#include "backup/rotate.h"
#include "cloud/serve.h"
#include "cloud/target.h"
#include "cloud/upload.h"
#include "platform/fs.h"
#include "platform/mutex.h"

namespace cloud {

namespace {

const char* const testName = "OV_test_connexion.ovb";

// Local time as 2025-03-14T18:30:05+01:00, or with Z when the local zone is UTC.
std::string rfc3339Local() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[40];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    std::string s = buf;
    long off = tm.tm_gmtoff;
    if (off == 0) return s + "Z";
    char sign = off < 0 ? '-' : '+';
    if (off < 0) off = -off;
    char z[48];
    std::snprintf(z, sizeof z, "%c%02ld:%02ld", sign, off / 3600, (off % 3600) / 60);
    return s + z;
}

std::string tempRoot() {
    const char* t = std::getenv("TMPDIR");
    if (t && *t) return t;
    return "/tmp";
}

// Writes the whole text to a file that must not exist yet (owner-only).
bool writeNew(const std::string& path, const std::string& data) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    size_t off = 0;
    bool ok = true;
    while (off < data.size()) {
        ssize_t n = ::write(fd, data.data() + off, data.size() - off);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        off += size_t(n);
    }
    if (::close(fd) != 0) ok = false;
    return ok;
}

}  // namespace

void apiTest(backup::bkMgr& m, http::Reply& w, http::Request&) {
    Target& t = targetOf(m);
    backup::cloudCfg c;
    {
        platform::Lock l(m.mu);
        c = m.cfg.Cloud;
        if (c.Type.empty()) return backup::jerr(w, 400, "aucun cloud configuré");
        platform::Lock tl(t.mu);  // after the manager's mu, in order
        // One test at a time: a target that never answers holds one thread
        // for the length of the upload's time limit, not one per click.
        if (t.testing) return backup::jerr(w, 409, "un test de connexion est déjà en cours");
        t.testing = true;
    }
    struct Done {
        Target& t;
        ~Done() {
            platform::Lock l(t.mu);
            t.testing = false;
        }
    } done{t};

    // A private folder made for this test: nobody else can plant or read the file.
    std::string tmpl = platform::joinPath(tempRoot(), "ov_test_XXXXXX");
    std::string dir(tmpl);
    if (!::mkdtemp(dir.data())) {
        int e = errno;
        return backup::jerr(w, 502, std::string("dossier temporaire inaccessible : ") + platform::errorText(e));
    }
    std::string path = platform::joinPath(dir, testName);
    writeNew(path, "test de connexion Orvane " + rfc3339Local());  // a failure shows when the upload reads it

    std::string err = uploadOne(m, dir, testName, c);

    ::unlink(path.c_str());
    ::rmdir(dir.c_str());
    if (!err.empty()) return backup::jerr(w, 502, err);
    backup::jok(w, json::Value::object({{"ok", true}}));
}

void apiDetect(backup::bkMgr&, http::Reply& w, http::Request&) {
    auto found = detectCloudFolders();
    json::Value list;  // null when nothing is found
    for (const auto& f : found) list.push(json::Value::object({{"kind", f.kind}, {"path", f.path}}));
    backup::jok(w, json::Value::object({{"folders", list}, {"ok", true}}));
}

}  // namespace cloud
