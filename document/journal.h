// The journal of a store: an append-only file beside the store file holding
// every change accepted since the store file was last written, so that an
// acknowledged change survives a crash or a power cut that comes before the
// next write of the store file.
//
// Record: length (4 bytes, little-endian) of the body, CRC-32 of the body
// (4 bytes, little-endian), body = revision (8 bytes, little-endian, signed),
// client id length (1 byte), client id, operations text (the rest). A record
// whose header or body is cut, or whose checksum does not match, ends the
// journal: what follows is a torn append and is dropped.
//
// Group commit: appends only queue the record (under the store's lock);
// waitFor writes and syncs everything queued in one go, outside every lock,
// while the other waiters sleep until that sync covers them.
#pragma once
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mutex.h"
#include "platform/result.h"

namespace document {

struct journal {
    // Set by open: until then (a store without journal: the measurement
    // without it, or a store built in memory) appends and waits do nothing.
    bool on = false;

    // Reads the journal at `path` and calls `apply` for each record that
    // follows revision `rev` without a gap (rev + 1, rev + 2, ...); records at
    // or below `rev` are already in the store file and are skipped. The file
    // is then cut to those records (a torn tail, or records after a gap, which
    // are first copied aside to path + ".ecarte") and kept open for appends.
    // Returns the revision reached, or a failure (the reading's or the
    // system's reason, with the path) when the file exists but cannot be read,
    // or cannot be opened or cut.
    platform::Result<int64_t> open(const std::string& path, int64_t rev,
                                   const std::function<void(int64_t rev, std::string_view cid, std::string_view ops)>& apply);

    // Queues the record of revision `rev`. Called under the store's lock, in
    // revision order.
    void append(int64_t rev, std::string_view cid, std::string_view ops) EXCLUDES(mu);

    // Returns once every revision up to `rev` is on disk (written and synced
    // here, or covered by a store file written since); a failure carries the
    // error of the write or sync that should have covered it ("écriture
    // <path> : ..."). Called with no lock held.
    platform::Status waitFor(int64_t rev) EXCLUDES(mu);

    // The store file of revision `rev` is on disk: records up to `rev` are no
    // longer needed. The file is cut back to the records after `rev`.
    void cut(int64_t rev) EXCLUDES(mu);

    // The highest revision known to be on disk (the largest value when off).
    int64_t durableRev() const {
        return on ? durableSeen.load(std::memory_order_acquire) : INT64_MAX;
    }

    // Number of syncs of the journal file since start (the benchmark's figure).
    uint64_t syncs() const { return syncCount.load(std::memory_order_relaxed); }

    ~journal();

private:
    friend struct Store;  // its lock is taken before this one
    struct queued {
        int64_t rev;
        std::string bytes;
    };
    struct written {
        int64_t rev;
        off_t at;  // where the record starts in the file
    };
    std::string path;
    int fd = -1;
    platform::Mutex mu;  // guards everything below; taken under the store's lock, never the reverse
    std::condition_variable cv;
    bool busy GUARDED_BY(mu) = false;            // a write, sync or cut of the file is under way (outside mu)
    std::vector<queued> pending GUARDED_BY(mu);  // revision order
    std::vector<written> index GUARDED_BY(mu);   // the records in the file, revision order
    off_t size GUARDED_BY(mu) = 0;               // bytes of whole records in the file
    int64_t durable GUARDED_BY(mu) = 0;
    std::atomic<int64_t> durableSeen{0};  // `durable`, read without mu by waitFor's quick test
    std::atomic<uint64_t> syncCount{0};
};

// The record of one change (header and body), as appended to the file.
std::string journalRecord(int64_t rev, std::string_view cid, std::string_view ops);

}  // namespace document
