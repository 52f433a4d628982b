// Listing of a backup folder and its pruning to the newest files.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "backup/rotate.h"
#include "platform/fs.h"

namespace backup {

namespace {

bool isBackupName(std::string_view n) {
    return n.size() >= 3 && n.substr(0, 3) == "OV_" && n.size() >= 4 && n.substr(n.size() - 4) == ".ovb";
}

}  // namespace

std::vector<bkFile> files(const std::string& folder) {
    std::vector<bkFile> out;
    DIR* d = opendir(folder.c_str());
    if (!d) return out;
    int fd = dirfd(d);
    while (dirent* e = readdir(d)) {
        std::string_view name(e->d_name);
        if (!isBackupName(name)) continue;
        struct stat st {};
        // Regular files only, never through a link: a link planted under a
        // backup's name is not listed, sent or pruned.
        if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode)) continue;
        bkFile f;
        f.name = std::string(name);
        f.size = static_cast<int64_t>(st.st_size);
        f.mtime = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
        out.push_back(std::move(f));
    }
    closedir(d);
    std::sort(out.begin(), out.end(), [](const bkFile& a, const bkFile& b) { return a.name < b.name; });
    return out;
}

namespace {

bool digits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int num(std::string_view s) {
    int v = 0;
    for (char c : s) v = v * 10 + (c - '0');
    return v;
}

// Whether s is a local time stamp YYYYMMDD-HHMMSS with plausible fields.
bool isStamp(std::string_view s) {
    if (s.size() != 15 || s[8] != '-' || !digits(s.substr(0, 8)) || !digits(s.substr(9))) return false;
    int mon = num(s.substr(4, 2)), day = num(s.substr(6, 2));
    int h = num(s.substr(9, 2)), mi = num(s.substr(11, 2)), sec = num(s.substr(13, 2));
    return mon >= 1 && mon <= 12 && day >= 1 && day <= 31 && h <= 23 && mi <= 59 && sec <= 60;
}

}  // namespace

std::string backupStamp(std::string_view name) {
    if (!isBackupName(name)) return "";
    std::string_view body = name.substr(3, name.size() - 7);  // between "OV_" and ".ovb"
    // The stamp follows the last "_" that is followed by one: "OV_manuel_20240105-120000 (1).ovb"
    // (a browser's second download of a file) still carries its time.
    for (size_t at = body.size(); at-- > 0;) {
        if (body[at] != '_') continue;
        std::string_view s = body.substr(at + 1, 15);
        if (isStamp(s)) return std::string(s);
    }
    return "";
}

bool serverBackupName(std::string_view name) {
    if (!isBackupName(name) || name.size() < 3 + 1 + 15 + 4) return false;
    std::string_view label = name.substr(3, name.size() - 3 - 1 - 15 - 4);
    if (name[name.size() - 4 - 15 - 1] != '_') return false;
    if (label != "auto" && label != "manuel" && label != "fermeture") return false;
    return isStamp(name.substr(name.size() - 4 - 15, 15));
}

bool stagedName(std::string_view n) {
    // "OV_…ovb." + 12 hexadecimal digits + ".verif", and its own temporary file.
    if (n.ends_with(".verif.tmp")) n.remove_suffix(4);
    if (!n.ends_with(".verif") || n.size() < 3 + 4 + 1 + 12 + 6 || n.substr(0, 3) != "OV_") return false;
    std::string_view hex = n.substr(n.size() - 6 - 12, 12);
    return n.substr(n.size() - 6 - 12 - 5, 5) == ".ovb." &&
           std::all_of(hex.begin(), hex.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

void dropStaleStaged(const std::string& folder) {
    DIR* d = opendir(folder.c_str());
    if (!d) return;
    const time_t limit = time(nullptr) - 3600;
    int fd = dirfd(d);
    while (dirent* e = readdir(d)) {
        if (!stagedName(e->d_name)) continue;
        struct stat st {};
        if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        if (st.st_mtime < limit) ::unlinkat(fd, e->d_name, 0);
    }
    closedir(d);
}

void rotate(bkMgr& m, const std::string& folder, int64_t keep, std::string_view written) {
    // A backup being checked lives for seconds under its staged name; one an
    // hour old was left by a process that ended in the middle.
    dropStaleStaged(folder);
    std::vector<bkFile> list = files(folder);
    // Oldest first by the time stamp in the name, whatever the label (names
    // sort by label first: "auto" before "fermeture" before "manuel");
    // names without a readable stamp count as the oldest; ties by name.
    std::vector<std::pair<std::string, std::string>> order;  // (stamp, name)
    order.reserve(list.size());
    for (const bkFile& f : list) order.emplace_back(backupStamp(f.name), f.name);
    std::sort(order.begin(), order.end());
    int64_t n = static_cast<int64_t>(order.size());
    platform::Lock lock(m.mu);
    bool cloud = !m.cfg.Cloud.Type.empty();
    // The upload queue's lock comes after mu: asking it here is in order.
    const std::map<std::string, std::string> sent = cloud ? queueViewOf(m).sent : std::map<std::string, std::string>{};
    std::vector<std::string> deleted;
    for (int64_t i = 0; i < n - keep; ++i) {
        const std::string& name = order[static_cast<size_t>(i)].second;
        // The file just written is the newest backup there is, whatever the
        // clock or the names of the others say; files this server did not
        // name (a copy put there by hand) are never deleted, nor the file
        // a restore has just read.
        if (name == written || name == m.lastRead || !serverBackupName(name)) continue;
        if (cloud) {
            auto it = sent.find(name);
            if (it == sent.end() || it->second.empty()) continue;
        }
        ::unlink(platform::joinPath(folder, name).c_str());
        deleted.push_back(name);
    }
    if (uploadQueue* q = m.queue()) q->forget(m, deleted);
}

}  // namespace backup
