// Store persistence: the store file, written whole with a durable replace, and
// one dated copy per day in "sauvegardes", pruned to the 60 newest.
#include "document/store.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <exception>
#include <vector>

#include <simdjson.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "document/ops.h"
#include "document/sync.h"
#include "json/reader.h"
#include "json/writer.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/settings.h"
#include "platform/clock.h"
#include "platform/mutex.h"
#include "platform/text.h"

namespace document {

namespace {

constexpr size_t keepDailyCopies = 60;

// Which date each store last got its daily copy in this process. Shared by
// both stores, which may be flushed at the same moment by different tasks.
platform::Mutex dayMu;
std::map<std::string, std::string, std::less<>> dayDone GUARDED_BY(dayMu);

// True the first time a store asks for a date.
bool claimDay(const std::string& store, const std::string& date) {
    platform::Lock lk(dayMu);
    auto& last = dayDone[store];
    if (last == date) return false;
    last = date;
    return true;
}

void dailyCopy(const std::string& store, std::string_view data, std::chrono::system_clock::time_point now) {
    std::string date = platform::localDate(now);
    if (!claimDay(store, date)) return;
    std::string dir = platform::joinPath(platform::settings().dataDir, "sauvegardes");
    // A failed copy is not retried that day; the main file is what matters.
    platform::Status st = platform::makeDirs(dir, 0700);
    if (st) st = platform::writeDurable(platform::joinPath(dir, store + "_" + date + ".json"), data, 0600);
    if (!st) platform::logln("ERREUR copie du jour de %s : %s", store.c_str(), platform::logSafe(st.error()).c_str());

    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        std::string prefix = store + "_";
        while (dirent* e = ::readdir(d)) {
            std::string_view n(e->d_name);
            if (n.size() > prefix.size() && n.substr(0, prefix.size()) == prefix) names.emplace_back(n);
        }
        ::closedir(d);
    }
    if (names.size() <= keepDailyCopies) return;
    std::sort(names.begin(), names.end());
    for (size_t i = 0; i + keepDailyCopies < names.size(); ++i)
        ::unlink(platform::joinPath(dir, names[i]).c_str());
}

}  // namespace

void resetDailyCopies() {
    platform::Lock lk(dayMu);
    dayDone.clear();
}

namespace {

// A store file that exists but cannot be read would be replaced by the first
// write of the new, empty document: its bytes are kept aside first.
void keepUnreadable(const std::string& file, const std::string& text) {
    std::string aside = file + ".illisible";
    std::string err = platform::writeDurable(aside, text, 0600).error();
    if (err.empty()) platform::logln("document illisible, fichier gardé sous %s", aside.c_str());
    else platform::logln("document illisible, copie impossible : %s", platform::logSafe(err).c_str());
}

}  // namespace

void Store::load() {
    {
        platform::Lock lk(mu);  // start-up: taken uncontended
        loadLocked();
    }
    // A store that cannot be read writes nothing: it needs no writer's copy.
    if (unreadable.empty()) takeCopy();
}

void Store::loadLocked() {
    file = platform::joinPath(platform::settings().dataDir, name + ".json");
    loadFile();
    if (!unreadable.empty()) {
        platform::logln("[%s] %s", name.c_str(), platform::logSafe(unreadable).c_str());
        return;
    }
    // The journal holds what was accepted after the store file was written.
    const char* off = std::getenv("OV_JOURNAL");
    if (off && std::string_view(off) == "0") return;
    int64_t fileRev = rev;
    platform::Result<int64_t> reached =
        jr.open(file.substr(0, file.size() - 5) + ".journal", rev,
                [this](int64_t r, std::string_view cid, std::string_view ops) REQUIRES(mu) { replay(r, cid, ops); });
    if (!reached) {
        unreadable = "document illisible : " + reached.error();
        platform::logln("[%s] %s", name.c_str(), platform::logSafe(unreadable).c_str());
        doc.reset();
        rev = 0;
        log.clear();
        logBytes = 0;
        return;
    }
    while (log.size() > logKeep || (logBytes > logKeepBytes && log.size() > 1)) {
        logBytes -= std::min(logBytes, log.front().Cid.size() + log.front().Ops.size());
        log.pop_front();
    }
    if (rev > fileRev) {
        dirty = true;  // the next flush writes the replayed changes to the store file
        platform::logln("[%s] journal relu : rev %s -> rev %s", name.c_str(), std::to_string(fileRev).c_str(),
                        std::to_string(rev).c_str());
    }
}

void Store::takeCopy() {
    // At start-up, before any post: the writer's copy starts as the document.
    platform::Lock hold(copyMu);
    platform::Lock lk(mu);
    if (doc) copy = copyOf(*doc);
    else copy.reset();
    copyIdx.reset();
    copyRev = rev;
    copyOK = true;
}

void Store::replay(int64_t r, std::string_view cid, std::string_view ops) {
    if (!doc) doc = json::Value::object();
    std::string text;
    text.reserve(ops.size() + simdjson::SIMDJSON_PADDING);
    text.assign(ops);
    std::vector<Op> batch;
    // A record is what was accepted: it parses as it did then.
    if (parseBatch(text, batch, text.capacity()).ok()) {
        skipTooDeep(batch);
        applyOps(*doc, batch);
    }
    rev = r;
    logBytes += cid.size() + ops.size();
    log.push_back(entry{r, std::string(cid), std::string(ops)});
}

void Store::loadFile() {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 && errno == ENOENT) return;  // a new store
    auto text = platform::readFile(file);
    if (!text) {
        // Never taken for an empty store: its first write would replace the
        // school's file. The cause is fixed outside, then the server restarted.
        unreadable = "document illisible : " + text.error();
        return;
    }
    auto v = json::parse(*text);
    if (!v || !v->isObject()) return keepUnreadable(file, *text);
    json::Value* d = v->get("doc");
    const json::Value* r = v->get("rev");
    if (!d || d->isNull()) return;  // no document yet: an empty store
    if (!d->isObject()) return keepUnreadable(file, *text);
    int64_t fileRev = 0;
    if (r && !r->isNull()) {
        double x = r->asNumber();
        // The revision is an integer; anything else makes the file unreadable.
        if (!r->isNumber() || x != std::floor(x) || x < -9.2e18 || x > 9.2e18) return keepUnreadable(file, *text);
        fileRev = int64_t(x);
    }
    rev = fileRev;
    doc = std::move(*d);
}

namespace {

// An empty container of v's kind, or v itself for anything else.
json::Value shellOf(const json::Value& v) {
    if (v.isArray()) {
        json::Value a = json::Value::array();
        a.asArray().reserve(v.asArray().size());
        return a;
    }
    if (v.isObject()) {
        json::Value o = json::Value::object();
        o.asObject().reserve(v.asObject().size());
        return o;
    }
    return v;
}

}  // namespace

json::Value copyOf(const json::Value& src) {
    struct frame {
        const json::Value* from;
        json::Value* to;
        size_t next;
    };
    json::Value out = shellOf(src);
    std::vector<frame> work{{&src, &out, 0}};
    while (!work.empty()) {
        frame& f = work.back();
        const json::Value* child = nullptr;
        json::Value* made = nullptr;
        if (f.from->isArray() && f.next < f.from->asArray().size()) {
            child = &f.from->asArray()[f.next++];
            made = &f.to->asArray().emplace_back(shellOf(*child));
        } else if (f.from->isObject() && f.next < f.from->asObject().size()) {
            const json::Member& m = f.from->asObject().at(f.next++);
            child = &m.value;
            made = &f.to->asObject().appendSorted(m.name(), shellOf(*child));
        } else {
            work.pop_back();
            continue;
        }
        // A container is filled before its parent gets its next element, so
        // `made` stays where it is while it is being filled.
        if ((child->isArray() && !child->asArray().empty()) || (child->isObject() && !child->asObject().empty()))
            work.push_back({child, made, 0});
    }
    return out;
}

namespace {

// The changes since the writer's copy was brought up to date, or false when
// the copy must be taken from the document again. Both locks held.
bool changesSinceCopy(Store& s, std::vector<entry>& todo) REQUIRES(s.mu, s.copyMu) {
    todo.clear();
    if (!s.copyOK || s.copyRev > s.rev) return false;
    if (s.copyRev == s.rev) return s.copy.has_value() || !s.doc.has_value();
    const int64_t copyRev = s.copyRev;
    auto from = std::partition_point(s.log.begin(), s.log.end(), [&](const entry& e) { return e.Rev <= copyRev; });
    // One entry per revision, copyRev + 1 up to rev, else something changed
    // the document without the log.
    if (from == s.log.end() || from->Rev != s.copyRev + 1 || s.log.back().Rev != s.rev ||
        s.log.end() - from != s.rev - s.copyRev)
        return false;
    todo.assign(from, s.log.end());
    return true;
}

// Takes what the copy needs to reach the current revision; both locks held.
void takeLocked(Store& s, std::vector<entry>& todo) REQUIRES(s.mu, s.copyMu) {
    if (!changesSinceCopy(s, todo)) {
        // Proportional to the document: only after a change outside the log.
        if (s.doc) s.copy = copyOf(*s.doc);
        else s.copy.reset();
        s.copyIdx.reset();
    }
    s.copyRev = s.rev;
    s.copyOK = true;
}

// Applies the changes taken to the copy as the journal's replay would;
// copyMu held, mu not held.
void applyTaken(Store& s, const std::vector<entry>& todo) REQUIRES(s.copyMu) {
    std::string text;
    std::vector<Op> batch;
    for (const entry& e : todo) {
        if (!s.copy) s.copy = json::Value::object();
        if (!s.copyIdx) s.copyIdx = newOpIndex();
        text.clear();
        text.reserve(e.Ops.size() + simdjson::SIMDJSON_PADDING);
        text.assign(e.Ops);
        batch.clear();
        // An entry is what was accepted: it parses as it did then.
        if (parseBatch(text, batch, text.capacity()).ok()) {
            skipTooDeep(batch);
            applyOps(*s.copy, batch, *s.copyIdx);
        }
    }
}

// The store file's text, or a failure with the writer's reason (out of memory).
platform::Result<std::string> encodeFile(const std::optional<json::Value>& doc, int64_t rev) {
    std::string out;
    try {
        json::Writer w(out);
        w.beginObject().key("doc");
        if (doc) w.value(*doc);
        else w.null();
        w.key("rev").integer(rev).endObject();
    } catch (const std::exception& e) {
        return platform::Status::fail(e.what());
    }
    return out;
}

}  // namespace

platform::Result<std::string> Store::encodeLocked() const { return encodeFile(doc, rev); }

int64_t Store::catchUp() {
    std::vector<entry> todo;
    int64_t at = 0;
    {
        platform::Lock lk(mu);
        takeLocked(*this, todo);
        at = rev;
    }
    applyTaken(*this, todo);
    return at;
}

void Store::flush() {
    const auto now = platform::clock::wall();  // dates the daily copy
    platform::Lock order(flushMu);
    std::string data;
    int64_t fileRev = 0;
    {
        platform::Lock hold(copyMu);
        std::vector<entry> todo;
        {
            platform::Lock lk(mu);
            if (!dirty || !doc || !unreadable.empty()) return;
            fileRev = rev;
            takeLocked(*this, todo);
            // Changes made while the file is being written mark the store dirty
            // again and go out with the next flush.
            dirty = false;
        }
        // The copy is the document of fileRev: it is encoded without mu, so the
        // posts wait only for the changes being taken, never for the encoding.
        applyTaken(*this, todo);
        platform::Result<std::string> encoded = encodeFile(copy, fileRev);
        if (!encoded) {
            {
                platform::Lock lk(mu);
                dirty = true;
            }
            platform::logln("ERREUR sérialisation %s", platform::logSafe(encoded.error()).c_str());
            return;
        }
        data = std::move(*encoded);
    }
    std::string err = platform::writeDurable(file, data, 0600).error();
    if (!err.empty()) {
        // The old file stays in place and the store dirty: the next tick retries.
        {
            platform::Lock lk(mu);
            dirty = true;
        }
        if (err.rfind("rename", 0) == 0) platform::logln("ERREUR renommage %s", platform::logSafe(err).c_str());
        else platform::logln("ERREUR écriture %s", platform::logSafe(err).c_str());
        return;
    }
    wroteAt = std::chrono::steady_clock::now();
    wroteBytes = data.size();
    wroteRev = fileRev;
    // The file holds every change up to fileRev: the journal lets them go.
    jr.cut(fileRev);
    dailyCopy(name, data, now);
}

std::chrono::milliseconds flushPeriod(size_t fileBytes) {
    constexpr size_t small = size_t(2) << 20, perSecond = size_t(4) << 20;
    if (fileBytes <= small) return std::chrono::milliseconds(500);
    auto ms = std::chrono::milliseconds(int64_t(std::min<size_t>(fileBytes / (perSecond / 1000), 30000)));
    return std::max(ms, std::chrono::milliseconds(500));
}

size_t journalLimit(size_t fileBytes) { return std::max(fileBytes, size_t(8) << 20); }

void Store::tick(std::chrono::steady_clock::time_point now) {
    {
        platform::Lock order(flushMu);
        // Without the journal (a measurement of its cost) nothing else holds
        // the changes: every file is written within 500 ms.
        auto period = jr.on ? flushPeriod(wroteBytes) : flushPeriod(0);
        if (now - wroteAt < period) {
            // Early only for many changes: the bytes of the log past the file
            // (all of it when the log no longer reaches back to the file).
            platform::Lock lk(mu);
            if (!dirty) return;
            const int64_t fileRev = wroteRev;
            auto from = std::partition_point(log.begin(), log.end(), [&](const entry& e) { return e.Rev <= fileRev; });
            size_t past = 0;
            if (from != log.end() && from->Rev != fileRev + 1) past = SIZE_MAX;
            for (auto it = from; it != log.end() && past < SIZE_MAX; ++it) past += it->Cid.size() + it->Ops.size();
            if (past < journalLimit(wroteBytes)) return;
        }
    }
    flush();
}

std::map<std::string, std::unique_ptr<Store>, std::less<>>& stores() {
    static std::map<std::string, std::unique_ptr<Store>, std::less<>> reg;
    return reg;
}

}  // namespace document
