// The HTTP side of a store's document, apart from the document itself so
// that the document knows neither requests nor sessions.
#include "app/store_api.h"

#include <chrono>
#include <cmath>
#include <thread>

#include "access/origin.h"
#include "app/signin.h"
#include "document/sync.h"
#include "json/reader.h"
#include "server/jsonout.h"

namespace app {

namespace {

// Takes the lock if it comes within a few tens of microseconds: other
// polls hold it that long, a batch or an encoding far longer.
bool tryLockBriefly(platform::Mutex& m) TRY_ACQUIRE(true, m) {
    if (m.try_lock()) return true;
    auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
    do {
        std::this_thread::yield();
        if (m.try_lock()) return true;
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

// A change that is in memory but could not be made durable is not confirmed:
// the post keeps it pending and sends it again.
void notStored(http::Reply& w, const platform::Status& failed) {
    http::jsonOut(w, 500, json::Value::object({{"error", json::Value("ENREGISTREMENT")},
                                               {"message", json::Value(failed.prefixed("enregistrement impossible : ").error())}}));
}

}  // namespace

void errorOut(http::Reply& w, int status, const char* code) {
    http::jsonOut(w, status, json::Value::object({{"error", json::Value(code)}}));
}

void apiSync(document::Store& s, http::Reply& w, http::Request& r) {
    http::BodyRead b = r.readBody(document::syncBodyLimit);
    if (!b.ok || b.truncated) return errorOut(w, 400, "REQUETE");
    document::syncReq q;
    if (platform::Status read = document::parseSyncBody(b.data, q); !read) return errorOut(w, 400, read.error().c_str());
    // Tried on the connection's event loop first: only a small poll,
    // without fingerprints to compute, and only if the lock is free;
    // anything else goes on to the store's queue.
    if (r.onLoop) {
        // A batch waits for the disk before its answer: never on the loop.
        if (q.chk || !q.ops.empty() || q.opsRaw.size() > document::syncOnLoopMax || !tryLockBriefly(s.mu)) {
            w.deferred = true;
            return;
        }
    } else {
        s.mu.lock();
    }
    platform::UniqueLock lk(s.mu, std::adopt_lock);
    if (r.onLoop && q.since < s.rev - 8) {  // far behind: a long list of changes to write
        w.deferred = true;
        return;
    }
    std::string out;
    out.reserve(1024);  // an idle reply with a few dozen posts
    int status;
    int64_t mustHave = 0;
    auto now = std::chrono::steady_clock::now();
    status = syncGuardLocked(s, r, q, auth::unixNow(), out);
    if (!status) {
        bool waits = !q.ops.empty() || q.chk;
        status = s.syncLocked(q, now, out);
        if (status == 200 && waits) mustHave = s.rev;
    }
    lk.unlock();
    // A batch is confirmed once it is on disk (the journal's sync runs
    // outside the store's lock); a poll with fingerprints shows the
    // current revision, so it waits for it as well (at once unless a sync
    // is under way). A plain poll never waits: it shows what is on disk.
    if (mustHave > 0) {
        if (platform::Status st = s.jr.waitFor(mustHave); !st) return notStored(w, st);
    }
    http::jsonOutRaw(w, status, std::move(out));
}

void apiState(document::Store& s, http::Reply& w, http::Request& r) {
    std::shared_ptr<const std::string> text;
    gateRes g;
    int64_t atRev = 0;
    {
        platform::Lock lk(s.mu);
        g = gateLocked(s, r, auth::unixNow());
    }
    if (g.status) return gateOut(w, g);
    // Encoded from the writer's copy: the posts' synchronisations go on meanwhile.
    text = s.stateShared(atRev);
    // The whole document is shown only once it is on disk.
    if (platform::Status st = s.jr.waitFor(atRev); !st) return notStored(w, st);
    w.status = 200;
    w.setHeader("Content-Type", "application/json; charset=utf-8");
    w.setHeader("Cache-Control", "no-store");
    // Sent from the shared text (or its shared gzip form), never copied.
    if (text->size() >= 1024 && http::acceptsGzip(r)) {
        if (auto z = s.stateGzip(text)) {
            w.setHeader("Content-Encoding", "gzip");
            w.setHeader("Vary", "Accept-Encoding");
            w.setShared(std::move(z));
            return;
        }
    }
    w.setShared(std::move(text));
}

void apiReserve(document::Store& s, http::Reply& w, http::Request& r) {
    http::BodyRead b = r.readBody(document::reserveBodyLimit);
    if (!b.ok || b.truncated) return errorOut(w, 400, "REQUETE");
    auto v = json::parse(b.data);
    if (!v || !v->isObject()) return errorOut(w, 400, "REQUETE");
    const json::Value* nm = v->get("name");
    const json::Value* n = v->get("n");
    std::string_view name_ = nm && nm->isString() ? nm->asString() : std::string_view();
    double count = n && n->isNumber() ? n->asNumber() : 0;
    if ((nm && !nm->isString() && !nm->isNull()) || (n && !n->isNumber() && !n->isNull()) ||
        count != std::floor(count))
        return errorOut(w, 400, "REQUETE");
    if ((name_ != "recu" && name_ != "mat" && name_ != "fam" && name_ != "par") || count < 1 || count > 100)
        return errorOut(w, 400, "REQUETE");
    double from;
    int64_t atRev;
    {
        platform::Lock lk(s.mu);
        gateRes g = gateLocked(s, r, auth::unixNow());
        if (g.status) return gateOut(w, g);
        from = s.reserveLocked(name_, int(count));
        atRev = s.rev;
    }
    if (platform::Status st = s.jr.waitFor(atRev); !st) return notStored(w, st);
    http::jsonOut(w, 200, json::Value::object({{"from", json::Value(from)}, {"n", json::Value(int(count))}}));
}

}  // namespace app
