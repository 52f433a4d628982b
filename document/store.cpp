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
#include "server/server.h"
#include "platform/text.h"

namespace {

constexpr size_t keepDailyCopies = 60;

// Which date each store last got its daily copy in this process. Shared by
// both stores, which may be flushed at the same moment by different tasks.
std::mutex dayMu;
std::map<std::string, std::string, std::less<>> dayDone;

// True the first time a store asks for a date.
bool claimDay(const std::string& store, const std::string& date) {
    std::lock_guard<std::mutex> lk(dayMu);
    auto& last = dayDone[store];
    if (last == date) return false;
    last = date;
    return true;
}

void dailyCopy(const std::string& store, std::string_view data, std::chrono::system_clock::time_point now) {
    std::string date = platform::localDate(now);
    if (!claimDay(store, date)) return;
    std::string dir = platform::joinPath(settings().dataDir, "sauvegardes");
    // A failed copy is not retried that day; the main file is what matters.
    platform::Status st = platform::makeDirs(dir, 0700);
    if (st) st = platform::writeDurable(platform::joinPath(dir, store + "_" + date + ".json"), data, 0600);
    if (!st) logln("ERREUR copie du jour de %s : %s", store.c_str(), logSafe(st.error()).c_str());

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
    std::lock_guard<std::mutex> lk(dayMu);
    dayDone.clear();
}

namespace {

// A store file that exists but cannot be read would be replaced by the first
// write of the new, empty document: its bytes are kept aside first.
void keepUnreadable(const std::string& file, const std::string& text) {
    std::string aside = file + ".illisible";
    std::string err = platform::writeDurable(aside, text, 0600).error();
    if (err.empty()) logln("document illisible, fichier gardé sous %s", aside.c_str());
    else logln("document illisible, copie impossible : %s", logSafe(err).c_str());
}

}  // namespace

void Store::load() {
    file = platform::joinPath(settings().dataDir, name + ".json");
    loadFile();
    if (!unreadable.empty()) {
        logln("[%s] %s", name.c_str(), logSafe(unreadable).c_str());
        return;
    }
    // The journal holds what was accepted after the store file was written.
    const char* off = std::getenv("OV_JOURNAL");
    if (off && std::string_view(off) == "0") return;
    int64_t fileRev = rev;
    std::string err;
    int64_t reached = jr.open(file.substr(0, file.size() - 5) + ".journal", rev,
                              [this](int64_t r, std::string_view cid, std::string_view ops) { replay(r, cid, ops); },
                              err);
    if (reached < 0) {
        unreadable = "document illisible : " + err;
        logln("[%s] %s", name.c_str(), logSafe(unreadable).c_str());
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
        logln("[%s] journal relu : rev %s -> rev %s", name.c_str(), std::to_string(fileRev).c_str(),
              std::to_string(rev).c_str());
    }
}

void Store::replay(int64_t r, std::string_view cid, std::string_view ops) {
    if (!doc) doc = json::Value::object();
    std::string text;
    text.reserve(ops.size() + simdjson::SIMDJSON_PADDING);
    text.assign(ops);
    std::vector<Op> batch;
    // A record is what was accepted: it parses as it did then.
    if (parseBatch(text, batch, text.capacity()).empty()) {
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

bool Store::encodeLocked(std::string& out, std::string& err) const {
    out.clear();
    try {
        json::Writer w(out);
        w.beginObject().key("doc");
        if (doc) w.value(*doc);
        else w.null();
        w.key("rev").integer(rev).endObject();
    } catch (const std::exception& e) {
        err = e.what();
        out.clear();
        return false;
    }
    return true;
}

void Store::flush() { flushAt(std::chrono::system_clock::now()); }

void Store::flushAt(std::chrono::system_clock::time_point now) {
    std::lock_guard<std::mutex> order(flushMu);
    std::string data, err;
    int64_t fileRev = 0;
    {
        std::lock_guard<std::mutex> lk(mu);
        if (!dirty || !doc || !unreadable.empty()) return;
        fileRev = rev;
        if (!encodeLocked(data, err)) {
            logln("ERREUR sérialisation %s", logSafe(err).c_str());
            return;
        }
        // Changes made while the file is being written mark the store dirty
        // again and go out with the next flush.
        dirty = false;
    }
    err = platform::writeDurable(file, data, 0600).error();
    if (!err.empty()) {
        // The old file stays in place and the store dirty: the next tick retries.
        {
            std::lock_guard<std::mutex> lk(mu);
            dirty = true;
        }
        if (err.rfind("rename", 0) == 0) logln("ERREUR renommage %s", logSafe(err).c_str());
        else logln("ERREUR écriture %s", logSafe(err).c_str());
        return;
    }
    // The file holds every change up to fileRev: the journal lets them go.
    jr.cut(fileRev);
    dailyCopy(name, data, now);
}

std::map<std::string, std::unique_ptr<Store>, std::less<>>& stores() {
    static std::map<std::string, std::unique_ptr<Store>, std::less<>> reg;
    return reg;
}
