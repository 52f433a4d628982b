// The upload passes of one backup manager and the WebDAV and synced-folder targets.
#include <sys/stat.h>

#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "backup/bk_mgr.h"
#include "backup/rotate.h"
#include "cloud/gdrive.h"
#include "cloud/target.h"
#include "cloud/upload.h"
#include "cloud/http_client.h"
#include "platform/fs.h"
#include "platform/mutex.h"
#include "platform/text.h"

namespace cloud {

namespace {

// Passes started in the background and not finished yet.
platform::Mutex bgMu;
std::condition_variable bgCv;
int bgRunning GUARDED_BY(bgMu) = 0;

bool blank(const std::string& s) { return s.find_first_not_of(" \t\r\n\v\f") == std::string::npos; }

bool isDir(const std::string& p) {
    struct stat st {};
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Clears `uploading` on every way out of a pass.
struct passGuard {
    Target& t;
    ~passGuard() {
        platform::Lock l(t.mu);
        t.uploading = false;
    }
};

// The outcome of one upload: the user's text, and whether the failure is the
// file's own (its name, its size, reading it) rather than the target's.
struct upResult {
    std::string err;
    bool fileOnly = false;
};

upResult fileFailure(std::string err) { return {std::move(err), true}; }

upResult uploadWebdav(const std::string& folder, const std::string& name, const backup::cloudCfg& c) {
    std::string base = c.URL;
    while (!base.empty() && base.back() == '/') base.pop_back();
    if (base.rfind("https://", 0) != 0 && base.rfind("http://", 0) != 0) return {"adresse WebDAV invalide"};
    // An address that passes the scheme test but that no request can be made of
    // (a blank in the host, a control character) fails here, before anything is sent.
    if (!client::usableUrl(base)) return {"adresse WebDAV invalide"};
    // The name is one path segment: a blank, "#", "?", "%" or an accent in it
    // must not change the address.
    std::string target = base + "/" + platform::percentEscape(name);
    if (!client::usableUrl(target)) return fileFailure("nom de fichier impossible à envoyer");

    client::Request mk;
    mk.method = "MKCOL";
    mk.url = base;
    mk.basicAuth = true;
    mk.user = c.User;
    mk.pass = c.Pass;
    mk.maxBody = 4096;
    client::perform(mk);  // an existing collection answers 405; any outcome lets the upload go on

    auto data = backup::readBackup(folder, name);
    if (!data) return fileFailure(data.error());

    client::Request put;
    put.method = "PUT";
    put.url = target;
    put.body = std::move(*data);
    put.hasBody = true;
    put.basicAuth = true;
    put.user = c.User;
    put.pass = c.Pass;
    put.maxBody = 4096;
    auto res = client::perform(put);
    if (res.status == 0) {
        if (res.badUrl) return {"adresse WebDAV invalide"};
        return {"connexion impossible (" + std::string(platform::cutUtf8(res.err, 120)) + ")"};
    }
    if (res.status == 401 || res.status == 403)
        return {"identifiants refusés par le serveur (" + std::to_string(res.status) + ")"};
    // Redirects are not followed: a moved collection is reported, never taken for a success.
    if (res.status < 300) return {};
    // Refusals that concern this file only: the others may still go.
    if (res.status == 413) return fileFailure("fichier trop volumineux pour le serveur (413)");
    if (res.status == 414) return fileFailure("nom de fichier refusé par le serveur (414)");
    return {"le serveur a répondu " + std::to_string(res.status)};
}

std::string uploadFolder(const std::string& folder, const std::string& name, const backup::cloudCfg& c) {
    if (blank(c.Folder)) return "dossier cloud non défini";
    std::string e = platform::makeDirs(c.Folder, 0700).error();
    if (!e.empty()) return "dossier cloud inaccessible : " + e;
    auto data = backup::readBackup(folder, name);
    if (!data) return data.error();
    // Written beside its final name and renamed over it: the cloud client never
    // sees half a file under a backup name. The folder is not the server's
    // own: the temporary file is a new one of its own (O_EXCL, O_NOFOLLOW) and
    // a link planted under the final name is refused, never written through.
    return platform::writeForeign(platform::joinPath(c.Folder, name), *data, 0600).error();
}

upResult uploadFile(backup::bkMgr& m, const std::string& folder, const std::string& name, const backup::cloudCfg& c) {
    if (c.Type == "gdrive") return {gdUpload(m, folder, name)};
    if (c.Type == "webdav") return uploadWebdav(folder, name, c);
    if (c.Type == "dossier") return {uploadFolder(folder, name, c)};
    return {"aucun cloud configuré"};
}

// lastErr after a pass in which some files failed for reasons of their own.
std::string fileFailures(const std::vector<std::string>& errs) {
    std::string out = errs.front();
    if (errs.size() > 1)
        out += " ; et " + std::to_string(errs.size() - 1) + " autre" + (errs.size() > 2 ? "s" : "") +
               " fichier" + (errs.size() > 2 ? "s" : "") + " en échec";
    return out;
}

}  // namespace

std::string uploadOne(backup::bkMgr& m, const std::string& folder, const std::string& name, const backup::cloudCfg& c) {
    return uploadFile(m, folder, name, c).err;
}

void uploadPending(backup::bkMgr& m) {
    Target& t = targetOf(m);
    std::string folder;
    backup::cloudCfg c;
    {
        platform::Lock l(m.mu);
        if (m.cfg.Cloud.Type.empty()) return;
        platform::Lock tl(t.mu);  // after the manager's mu, in order
        if (t.uploading) return;
        t.uploading = true;
        folder = m.folderLocked();
        c = m.cfg.Cloud;
    }
    passGuard guard{t};
    std::vector<std::string> fileErrs;  // files that failed for reasons of their own
    for (const auto& f : backup::files(folder)) {
        {
            platform::Lock l(t.mu);
            auto it = t.sent.find(f.name);
            if (it != t.sent.end() && !it->second.empty()) continue;
        }
        upResult res = uploadFile(m, folder, f.name, c);
        platform::Lock l(m.mu);
        if (!res.err.empty() && res.fileOnly) {
            // This file waits for the next pass; the others still go.
            fileErrs.push_back(f.name + " : " + res.err);
            m.lastErr = fileFailures(fileErrs);
            continue;
        }
        if (!res.err.empty()) {
            m.lastErr = res.err;
            return;  // the target failed: later files wait for the next pass
        }
        std::string at = platform::localDateTime(std::chrono::system_clock::now());
        {
            platform::Lock tl(t.mu);
            t.sent[f.name] = at;
            t.lastUp = at;
        }
        // A file that failed earlier in this pass stays reported.
        if (fileErrs.empty()) m.lastErr.clear();
        else m.lastErr = fileFailures(fileErrs);
        t.saveSent(m);
    }
}

void startUploadPending(backup::bkMgr& m) {
    {
        platform::Lock l(bgMu);
        ++bgRunning;
    }
    auto done = [] {
        platform::Lock l(bgMu);
        if (--bgRunning == 0) bgCv.notify_all();
    };
    try {
        // Passes are rare and at most one per manager does any work; a short-lived thread suffices.
        std::thread([&m, done] {
            uploadPending(m);
            done();
        }).detach();
    } catch (...) {
        done();  // no thread to be had: the next minute of the loop retries
    }
}

void waitBackgroundUploads() {
    platform::UniqueLock l(bgMu);
    bgCv.wait(l.native(), []() REQUIRES(bgMu) { return bgRunning == 0; });
}

void loop(backup::bkMgr& m) {
    for (;;) {
        std::this_thread::sleep_for(std::chrono::seconds(60));
        uploadPending(m);
    }
}

std::vector<cloudFolder> detectCloudFolders() {
    std::vector<cloudFolder> out;
    std::vector<std::string> seen;
    auto probe = [&](const std::string& p, const char* kind) {
        if (p.empty()) return;
        for (const auto& s : seen)
            if (s == p) return;
        if (!isDir(p)) return;
        seen.push_back(p);
        out.push_back({kind, p});
    };
    std::string home = platform::homeDir();
    if (!home.empty()) {
        probe(platform::joinPath(home, "My Drive"), "Google Drive");
        probe(platform::joinPath(home, "Mon Drive"), "Google Drive");
        probe(platform::joinPath(home, "Google Drive"), "Google Drive");
    }
    // The Windows client also mounts Drive as a lettered volume (G:\My Drive);
    // Linux has no drive letters, so those candidates do not exist here.
    const char* od = std::getenv("OneDrive");
    probe(od ? std::string(od) : std::string(), "OneDrive");
    if (!home.empty()) {
        probe(platform::joinPath(home, "OneDrive"), "OneDrive");
        probe(platform::joinPath(home, "Dropbox"), "Dropbox");
    }
    return out;
}


}  // namespace cloud
