// Listing of a backup folder and its pruning to the newest files.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "backup/bk_mgr.h"
#include "platform/fs.h"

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
        if (fstatat(fd, e->d_name, &st, 0) != 0) continue;
        if (S_ISDIR(st.st_mode)) continue;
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

void rotate(bkMgr& m, const std::string& folder, int64_t keep) {
    std::vector<bkFile> list = files(folder);
    int64_t n = static_cast<int64_t>(list.size());
    std::lock_guard<std::mutex> lock(m.mu);
    bool cloud = !m.cfg.Cloud.Type.empty();
    for (int64_t i = 0; i < n - keep; ++i) {
        const std::string& name = list[static_cast<size_t>(i)].name;
        if (cloud) {
            auto it = m.sent.find(name);
            if (it == m.sent.end() || it->second.empty()) continue;
        }
        ::unlink(platform::joinPath(folder, name).c_str());
        m.sent.erase(name);
    }
    m.saveSentLocked();
}
