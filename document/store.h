// One shared document of the school ("nouveau" or "ancien") with its
// revision, operation log, peers, dirty flag, file and fingerprint cache.
#pragma once
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "document/journal.h"
#include "json/value.h"
#include "platform/mutex.h"
#include "platform/result.h"

namespace backup {
struct bkMgr;
}

namespace document {

struct syncReq;
class opIndex;

// One element of the operation log.
struct entry {
    int64_t Rev = 0;
    std::string Cid;
    std::string Ops;  // the operations array exactly as received
};

// A recently seen client.
struct peer {
    std::string user;  // at most 40 bytes
    std::chrono::steady_clock::time_point seen;
};

// Fingerprint of a top-level member: [count, hash].
using chkMap = std::map<std::string, std::pair<uint64_t, uint64_t>>;

struct Store {
    std::string name;
    platform::Mutex mu ACQUIRED_BEFORE(jr.mu);  // guards everything below except `file`, `bk`, and what flushMu and copyMu guard
    // Taken before `mu` by a flush and held while the file is written, so the
    // writes of one store never overtake each other; never taken under `mu`.
    platform::Mutex flushMu ACQUIRED_BEFORE(copyMu, mu);
    // The writer's own copy of the document at revision copyRev, under
    // copyMu (taken after flushMu and before mu): brought up to date from the
    // operation log, so that only the changes are taken under mu, and encoded
    // outside mu. copyOK is false until it was taken from the document (load,
    // or the first flush).
    platform::Mutex copyMu ACQUIRED_BEFORE(mu);
    std::optional<json::Value> copy GUARDED_BY(copyMu);
    int64_t copyRev GUARDED_BY(copyMu) = 0;
    bool copyOK GUARDED_BY(copyMu) = false;
    std::shared_ptr<opIndex> copyIdx GUARDED_BY(copyMu);
    // The last store file written (under flushMu): when, its size and revision.
    std::chrono::steady_clock::time_point wroteAt GUARDED_BY(flushMu){};
    size_t wroteBytes GUARDED_BY(flushMu) = 0;
    int64_t wroteRev GUARDED_BY(flushMu) = 0;
    int64_t rev GUARDED_BY(mu) = 0;
    std::optional<json::Value> doc GUARDED_BY(mu);  // an object once loaded or first changed
    std::deque<entry> log GUARDED_BY(mu);
    size_t logBytes GUARDED_BY(mu) = 0;  // the texts of the entries in log
    std::unordered_map<std::string, peer> peers GUARDED_BY(mu);
    bool dirty GUARDED_BY(mu) = false;
    std::string file;
    int64_t chkRev GUARDED_BY(mu) = 0;
    std::shared_ptr<const chkMap> chk GUARDED_BY(mu);
    // The top-level members touched since chk was computed, noted by every
    // change from revision chkRev up to chkNoted.
    int64_t chkNoted GUARDED_BY(mu) = 0;
    std::set<std::string, std::less<>> chkStale GUARDED_BY(mu);
    // The map at revision chkNoted but for the members in chkStale: the
    // batches keep it up to date element by element.
    chkMap chkLive GUARDED_BY(mu);
    // The element index of the document's arrays, kept from one batch to
    // the next while the revision and the root are those it last saw.
    std::shared_ptr<opIndex> opIdx GUARDED_BY(mu);
    int64_t opIdxRev GUARDED_BY(mu) = 0;
    const void* opIdxRoot GUARDED_BY(mu) = nullptr;
    // The "api/state" text of the revision stateRev (with or without a
    // document yet): posts opening the application together share one encoding.
    std::shared_ptr<const std::string> stateText GUARDED_BY(mu);
    int64_t stateRev GUARDED_BY(mu) = 0;
    bool stateHadDoc GUARDED_BY(mu) = false;
    // The gzip form of the state text it was made from: compressed once per
    // revision by the first post that asks, shared by the others. Under gzMu,
    // which is never taken with mu held, nor mu under it.
    platform::Mutex gzMu;
    std::weak_ptr<const std::string> gzOf GUARDED_BY(gzMu);
    std::shared_ptr<const std::string> gz GUARDED_BY(gzMu);
    backup::bkMgr* bk = nullptr;
    int64_t bkRev GUARDED_BY(mu) = 0;
    std::chrono::system_clock::time_point bkAt GUARDED_BY(mu){};
    // Set by load when the store file (or its journal) exists but cannot be
    // read: the reply of every api call of the store ("document illisible :
    // ..."); nothing is written for such a store. Read without mu after load.
    std::string unreadable;
    // The changes accepted since the store file was last written (own lock).
    journal jr;

    explicit Store(std::string n) : name(std::move(n)) {}
    // Reads the store file of the data folder (settings().dataDir), then
    // replays its journal over it.
    void load() EXCLUDES(copyMu, mu);
    // load's reading of the store file and its journal; mu held.
    void loadLocked() REQUIRES(mu);
    // The store file alone: sets rev and doc, or `unreadable`. mu held.
    void loadFile() REQUIRES(mu);
    // One journal record of revision r, applied at load. mu held.
    void replay(int64_t r, std::string_view cid, std::string_view ops) REQUIRES(mu);
    // Writes the store file when dirty and makes the daily copy (dated by
    // the server's clock). Takes flushMu, then copyMu, then mu only to take
    // the changes since the writer's copy: the copy is encoded and the file
    // written outside mu, so posts are held up neither by the encoding nor
    // by the disk. None of the store's locks held.
    void flush() EXCLUDES(flushMu, copyMu, mu);
    // The flush ticker's call: flushes once the last store file is older than
    // flushPeriod of its size (of 0 without a journal), or sooner when the
    // changes past it reach journalLimit of its size. Neither lock held.
    void tick(std::chrono::steady_clock::time_point now) EXCLUDES(flushMu, copyMu, mu);
    // Calls `read` with the document and its revision as of now, for a
    // consistent read of the whole document (a backup) without holding mu
    // for work proportional to its size: the writer's copy is brought up to
    // date (under mu only for the changes since its revision) and handed
    // over under copyMu. `read` gets null when there is no document. Takes
    // copyMu then mu; none of the store's locks held.
    template <class F>
    auto readCopy(F&& read) EXCLUDES(copyMu, mu) {
        platform::Lock hold(copyMu);
        int64_t at = catchUp();
        return read(copy ? &*copy : nullptr, at);
    }
    // Brings `copy` to the current revision and returns it; copyMu held, mu
    // not held. Under mu it only takes the log entries past copyRev; when
    // they do not follow on (a change outside the log, or the log cut past
    // them) the document itself is copied under mu.
    int64_t catchUp() REQUIRES(copyMu) EXCLUDES(mu);
    // Takes the writer's copy from the document (start-up). Neither lock held.
    void takeCopy() EXCLUDES(copyMu, mu);
    // The store file's text for the current document and revision, or a
    // failure with the writer's reason when it cannot be encoded. mu held.
    platform::Result<std::string> encodeLocked() const REQUIRES(mu);
    // Fingerprints for the current revision; mu held. Shared, never changed.
    std::shared_ptr<const chkMap> checkLocked() REQUIRES(mu);
    // Notes the top-level members touched by the change that raises the
    // revision from `from` to from + 1, so that the next fingerprints walk
    // only those; mu held.
    void noteChangeLocked(int64_t from, const std::vector<std::string_view>& members) REQUIRES(mu);
    // Notes that one element was pushed onto the top-level array `member` by
    // the change about to be noted (serverChangeLocked without the member),
    // so that the next fingerprints take that element alone; mu held.
    void notePushedLocked(std::string_view member) REQUIRES(mu);

    // One synchronisation of a parsed request at `now` (its operations text
    // moves into the log): the HTTP status and the encoded reply body. mu held.
    int syncLocked(syncReq& q, std::chrono::steady_clock::time_point now, std::string& out) REQUIRES(mu);
    // Hands out n numbers of the counter `name` ("recu", "mat", "fam", "par"):
    // the first of them. mu held; the arguments are already checked.
    double reserveLocked(std::string_view name, int n) REQUIRES(mu);
    // A change the server makes itself (its journal lines, accounts it
    // creates or moves): `ops`, already applied to the document and touching
    // the top-level `members`, becomes the next revision, in the journal and
    // the operation log like a post's batch. mu held.
    void serverChangeLocked(std::string ops, const std::vector<std::string_view>& members) REQUIRES(mu);
    // {"db":...,"rev":N} without a line break, or a failure with the
    // writer's reason when it cannot be encoded. mu held.
    platform::Result<std::string> stateLocked() const REQUIRES(mu);
    // The same, encoded once per revision and shared; never null. mu held.
    std::shared_ptr<const std::string> stateCachedLocked() REQUIRES(mu);
    // The same for the current revision (set in atRev), encoded from the
    // writer's copy without holding mu; never null. None of the store's locks held.
    std::shared_ptr<const std::string> stateShared(int64_t& atRev) EXCLUDES(copyMu, mu);
    // The gzip form of a text of stateCachedLocked, made once and shared;
    // null when it cannot be made. mu not held.
    std::shared_ptr<const std::string> stateGzip(const std::shared_ptr<const std::string>& text) EXCLUDES(mu, gzMu);
};

// How long the store file may stay behind the journal: 500 ms up to 2 MiB of
// file, then the time to write the file at 4 MiB/s, at most 30 s.
std::chrono::milliseconds flushPeriod(size_t fileBytes);
// The bytes of changes past the store file that have it written at once:
// the file's size, at least 8 MiB, so a restart never replays more than
// about one document's worth of journal.
size_t journalLimit(size_t fileBytes);

// A copy of `v` made without recursion: a document may nest as deep as the
// reader allows, deeper than a thread's stack takes a recursive copy.
json::Value copyOf(const json::Value& v);

// Forgets which daily copies this process has made (tests).
void resetDailyCopies();

// The store registry: "nouveau" and "ancien", filled at start-up, read without locks after.
std::map<std::string, std::unique_ptr<Store>, std::less<>>& stores();

}  // namespace document
