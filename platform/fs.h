// Files and folders. Every state file of the data folder is written with
// writeDurable: a unique temporary file beside the target, flushed to disk,
// renamed over the target, then the folder synced, so that a crash or a power
// cut leaves either the old or the new file, never a truncated one.
#pragma once
#include <string>
#include <string_view>

#include "platform/result.h"

namespace platform {

// Writes `data` to `path` durably with the given permission bits. The
// temporary name is `path` + ".tmp" when `uniqueTemp` is false, otherwise
// `path` + "." + random + ".tmp" (for writers that may race on one name).
// A failure says the operation, the path and errorText of the system's
// error (callers prefix it).
Status writeDurable(const std::string& path, std::string_view data, unsigned mode = 0600,
                    bool uniqueTemp = false);

// Renames `from` over `to` and syncs the folder of `to`, so that the new name
// survives a power cut.
Status renameDurable(const std::string& from, const std::string& to);

// A file written in pieces with the same guarantees as writeDurable: the
// pieces go to the temporary name, commit() flushes, renames and syncs the
// folder. A file that is not committed (an error, or the object going away
// first) is removed, so the target keeps its old content.
class DurableFile {
public:
    DurableFile() = default;
    DurableFile(const DurableFile&) = delete;
    DurableFile& operator=(const DurableFile&) = delete;
    ~DurableFile();
    // Creates the temporary file.
    Status open(const std::string& path, unsigned mode = 0600, bool uniqueTemp = false);
    // Appends; false after the first failure (error() then says why).
    bool write(std::string_view data);
    // Flush, rename over the path, folder sync. The first write error, if
    // any, is returned instead.
    Status commit();
    const std::string& error() const { return err_; }

private:
    void abandon();
    Status keep(Status st);  // notes a failure as the file's error
    int fd_ = -1;
    std::string path_, tmp_, err_;
    bool unique_ = false;
};

// Writes all of `data` to fd (a write cut short goes on, EINTR is retried);
// false with errno set on a failure.
bool writeAll(int fd, std::string_view data);

// The text of a system error number, in French for the errors a school can
// meet (full disk, access refused, missing folder, ...); the system's own
// text otherwise.
std::string errorText(int err);

// Whole file.
Result<std::string> readFile(const std::string& path);

// A regular file of at most maxBytes. The last component is never followed when it is a symbolic link,
// and a device, a pipe or a folder is refused without reading from it.
Result<std::string> readRegular(const std::string& path, size_t maxBytes);

// Writes `data` to `path` in a folder the server does not own (a synced cloud
// folder): a temporary file of its own, created with O_EXCL and O_NOFOLLOW,
// flushed, then renamed over `path` unless `path` is a symbolic link. Nothing
// is ever written through a link planted in that folder.
Status writeForeign(const std::string& path, std::string_view data, unsigned mode = 0600);

// Creates a folder and its missing parents with the given permissions.
Status makeDirs(const std::string& path, unsigned mode = 0700);

std::string joinPath(std::string_view dir, std::string_view name);

// The executable's own path, empty when unknown.
std::string executablePath();
// $HOME, or the passwd entry's home; empty when unknown.
std::string homeDir();

}  // namespace platform
