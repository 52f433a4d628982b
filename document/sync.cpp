// The synchronisation service of a store: the client page, "api/sync",
// "api/state", "api/reserve", and the backup interface under "api/bk/".
#include "document/sync.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <thread>

#include "access/origin.h"
#include "access/session.h"
#include "backup/bk_mgr.h"
#include "backup/snapshot.h"
#include "document/ops.h"
#include "document/signin.h"
#include "document/store.h"
#include "json/reader.h"
#include "json/writer.h"
#include "platform/gzip.h"
#include "server/server.h"
#include "platform/text.h"

namespace {

// Takes the lock if it comes within a few tens of microseconds: other
// polls hold it that long, a batch or an encoding far longer.
bool tryLockBriefly(std::unique_lock<std::mutex>& lk) {
    if (lk.try_lock()) return true;
    auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
    do {
        std::this_thread::yield();
        if (lk.try_lock()) return true;
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

constexpr auto peerVisible = std::chrono::seconds(15);
constexpr auto peerForgotten = std::chrono::hours(1);

}  // namespace

int Store::syncLocked(syncReq& q, std::chrono::steady_clock::time_point now, std::string& out) {
    // The peer is recorded even when the request ends in a resynchronisation.
    auto pit = peers.find(q.cid);
    if (pit == peers.end()) {
        peer p;
        p.user = platform::cutUtf8(q.user, peerUserMax);
        pit = peers.emplace(q.cid, std::move(p)).first;
    } else if (!q.user.empty() && pit->second.user != platform::cutUtf8(q.user, peerUserMax)) {
        pit->second.user = platform::cutUtf8(q.user, peerUserMax);  // a post that polls with the same name keeps its record
    }
    pit->second.seen = now;

    // A post ahead of the server holds changes the server no longer has (it
    // lost them): it must start again from the server's document.
    bool covered = q.since == rev || (q.since < rev && !log.empty() && log.front().Rev <= q.since + 1);
    if (!covered) {
        out.clear();
        json::Writer w(out);
        w.beginObject().key("error").string("RESYNC").key("rev").integer(rev).endObject();
        return 410;
    }
    if (!doc) doc = json::Value::object();

    // A poll shows only revisions already on disk, so that no post holds a
    // change a crash could take back; the rest reaches it with the next poll.
    // A batch (whose reply waits for the disk) and a poll asking for
    // fingerprints (computed at the current revision) see everything.
    int64_t shown = rev;
    if (q.ops.empty() && !q.chk) shown = std::max(std::min(rev, jr.durableRev()), std::min(q.since, rev));

    // The log is in revision order: only its end past `since` is read (none
    // of it for a post that is up to date).
    std::vector<const entry*> changes;
    if (q.since < shown) {
        auto from = std::partition_point(log.begin(), log.end(), [&](const entry& e) { return e.Rev <= q.since; });
        for (auto it = from; it != log.end() && it->Rev <= shown; ++it)
            if (it->Cid != q.cid) changes.push_back(&*it);
    }

    if (!q.ops.empty()) {
        // The index of earlier batches serves when nothing else changed the
        // document since (every other change raises the revision too).
        auto root = [this]() -> const void* { return doc->isObject() ? &doc->asObject() : nullptr; };
        if (!opIdx || opIdxRev != rev || opIdxRoot != root()) opIdx = newOpIndex();
        applyOps(*doc, q.ops, *opIdx);
        std::vector<std::string_view> touched;
        for (const Op& op : q.ops)
            if (op.pOK && !op.p.empty() && op.p[0].kind == 'k' && (touched.empty() || touched.back() != op.p[0].key))
                touched.push_back(op.p[0].key);
        noteChangeLocked(rev, touched);
        shown = ++rev;
        jr.append(rev, q.cid, q.opsRaw);
        logBytes += q.cid.size() + q.opsRaw.size();
        opIdxRev = rev;
        opIdxRoot = root();
        log.push_back(entry{rev, q.cid, std::move(q.opsRaw)});  // the request is done with its text
        dirty = true;
        logln("[%s] %s : %s modification(s) -> rev %s", name.c_str(), logSafe(std::string(platform::cutUtf8(q.user, peerUserMax))).c_str(),
              std::to_string(q.ops.size()).c_str(), std::to_string(rev).c_str());
    }

    out.clear();
    json::Writer w(out);
    w.beginObject().key("changes").beginArray();
    for (const entry* e : changes)
        w.beginObject().key("rev").integer(e->Rev).key("cid").string(e->Cid).key("ops").raw(e->Ops).endObject();
    w.endArray();
    if (q.chk) {
        auto fp = checkLocked();
        w.key("chk").beginObject();
        for (const auto& [k, v] : *fp)
            w.key(k).beginArray().integer(int64_t(v.first)).integer(int64_t(v.second)).endArray();
        w.endObject();
    }
    w.key("peers").beginArray();
    for (auto it = peers.begin(); it != peers.end();) {
        auto age = now - it->second.seen;
        if (age > peerForgotten) {
            it = peers.erase(it);
            continue;
        }
        if (age < peerVisible)
            w.beginObject().key("me").boolean(it->first == q.cid).key("u").string(it->second.user).endObject();
        ++it;
    }
    w.endArray().key("rev").integer(shown).endObject();

    // The log is cut after the reply is written, so the change list above
    // never points at a dropped entry.
    while (log.size() > logKeep || (logBytes > logKeepBytes && log.size() > 1)) {
        logBytes -= std::min(logBytes, log.front().Cid.size() + log.front().Ops.size());
        log.pop_front();
    }
    return 200;
}

void Store::serverChangeLocked(std::string ops, const std::vector<std::string_view>& members) {
    noteChangeLocked(rev, members);
    ++rev;
    jr.append(rev, "srv", ops);
    logBytes += 3 + ops.size();
    log.push_back(entry{rev, "srv", std::move(ops)});
    dirty = true;
}

double Store::reserveLocked(std::string_view nm, int n) {
    if (!doc) doc = json::Value::object();
    json::Value* seq = doc->get("seq");
    if (!seq || !seq->isObject()) seq = &doc->set("seq", json::Value::object());
    const json::Value* cur = seq->get(nm);
    double base = cur && cur->isNumber() ? cur->asNumber() : 0;
    if (!(base >= 1)) base = 1;
    double next = base + n;
    seq->set(nm, json::Value(next));
    noteChangeLocked(rev, {"seq"});
    ++rev;
    std::string ops;
    json::Writer w(ops);
    w.beginArray().beginObject().key("m").boolean(true).key("p").beginArray().string("seq").string(nm).endArray();
    w.key("v").number(next).endObject().endArray();
    jr.append(rev, "srv", ops);
    logBytes += 3 + ops.size();
    log.push_back(entry{rev, "srv", std::move(ops)});
    dirty = true;
    return base;
}

std::shared_ptr<const std::string> Store::stateCachedLocked() {
    if (stateText && stateRev == rev && stateHadDoc == doc.has_value()) return stateText;
    auto text = std::make_shared<const std::string>(stateLocked());
    // An encoding error is not kept: the next call tries again.
    if (text->empty()) return text;
    stateText = text;
    stateRev = rev;
    stateHadDoc = doc.has_value();
    return text;
}

std::shared_ptr<const std::string> Store::stateGzip(const std::shared_ptr<const std::string>& text) {
    std::lock_guard<std::mutex> lk(gzMu);  // the posts asking together wait for the one compression
    if (gz && gzOf.lock() == text) return gz;
    auto z = std::make_shared<const std::string>(platform::gzip(*text, 6));
    if (z->empty()) return nullptr;
    gz = z;
    gzOf = text;
    return z;
}

std::string Store::stateLocked() const {
    std::string out;
    try {
        json::Writer w(out);
        w.beginObject().key("db");
        if (doc) w.value(*doc);
        else w.null();
        w.key("rev").integer(rev).endObject();
    } catch (const std::exception&) {
        out.clear();
    }
    return out;
}

namespace {

void errorOut(http::Reply& w, int status, const char* code) {
    jsonOut(w, status, json::Value::object({{"error", json::Value(code)}}));
}

// A change that is in memory but could not be made durable is not confirmed:
// the post keeps it pending and sends it again.
void notStored(http::Reply& w, const std::string& err) {
    jsonOut(w, 500, json::Value::object({{"error", json::Value("ENREGISTREMENT")},
                                         {"message", json::Value("enregistrement impossible : " + err)}}));
}

}  // namespace

void Store::handle(http::Reply& w, http::Request& r, std::string_view page, std::string_view sub) {
    if (sub.substr(0, 17) == "api/remote/admin/") {
        // Remote access is administered by the roles of its screen once the school has accounts.
        gateRes g;
        {
            std::lock_guard<std::mutex> lk(mu);
            g = gateLocked(*this, r, unixNow(), {"Administrateur", "Direction"});
        }
        if (g.status) return gateOut(w, g);
    }
    if (handleSession(w, r, sub)) return;
    if (handleApp(*this, w, r, sub)) return;

    if (sub.empty()) {
        w.status = 200;
        w.setHeader("Content-Type", "text/html; charset=utf-8");
        w.setHeader("Cache-Control", "no-store");
        w.setStatic(page);
        return;
    }

    // A store whose file cannot be read serves none of its data, so that
    // nothing replaces the school's file before the cause is fixed.
    if (!unreadable.empty() && sub.substr(0, 4) == "api/")
        return jsonOut(w, 503, json::Value::object({{"error", json::Value(unreadable)}}));

    if (sub == "api/sync") {
        if (r.method != "POST") return jsonOutNull(w, 405);
        if (!keyOK(r)) return errorOut(w, 401, "CLE");
        http::BodyRead b = r.readBody(syncBodyLimit);
        if (!b.ok || b.truncated) return errorOut(w, 400, "REQUETE");
        syncReq q;
        std::string code = parseSyncBody(b.data, q);
        if (!code.empty()) return errorOut(w, 400, code.c_str());
        // Tried on the connection's event loop first: only a small poll,
        // without fingerprints to compute, and only if the lock is free;
        // anything else goes on to the store's queue.
        std::unique_lock<std::mutex> lk(mu, std::defer_lock);
        if (r.onLoop) {
            // A batch waits for the disk before its answer: never on the loop.
            if (q.chk || !q.ops.empty() || q.opsRaw.size() > syncOnLoopMax || !tryLockBriefly(lk)) {
                w.deferred = true;
                return;
            }
            if (q.since < rev - 8) {  // far behind: a long list of changes to write
                w.deferred = true;
                return;
            }
        }
        std::string out;
        out.reserve(1024);  // an idle reply with a few dozen posts
        int status;
        int64_t mustHave = 0;
        auto now = std::chrono::steady_clock::now();
        if (!lk.owns_lock()) lk.lock();
        status = syncGuardLocked(*this, r, q, unixNow(), out);
        if (!status) {
            bool waits = !q.ops.empty() || q.chk;
            status = syncLocked(q, now, out);
            if (status == 200 && waits) mustHave = rev;
        }
        lk.unlock();
        // A batch is confirmed once it is on disk (the journal's sync runs
        // outside the store's lock); a poll with fingerprints shows the
        // current revision, so it waits for it as well (at once unless a sync
        // is under way). A plain poll never waits: it shows what is on disk.
        if (mustHave > 0) {
            if (std::string err = jr.waitFor(mustHave); !err.empty()) return notStored(w, err);
        }
        jsonOutRaw(w, status, std::move(out));
        return;
    }

    if (sub == "api/state") {
        if (!keyOK(r)) return errorOut(w, 401, "CLE");
        std::shared_ptr<const std::string> text;
        gateRes g;
        int64_t atRev = 0;
        {
            std::lock_guard<std::mutex> lk(mu);
            g = gateLocked(*this, r, unixNow());
            if (!g.status) {
                text = stateCachedLocked();
                atRev = rev;
            }
        }
        if (g.status) return gateOut(w, g);
        // The whole document is shown only once it is on disk.
        if (std::string err = jr.waitFor(atRev); !err.empty()) return notStored(w, err);
        w.status = 200;
        w.setHeader("Content-Type", "application/json; charset=utf-8");
        w.setHeader("Cache-Control", "no-store");
        // Sent from the shared text (or its shared gzip form), never copied.
        if (text->size() >= 1024 && http::acceptsGzip(r)) {
            if (auto z = stateGzip(text)) {
                w.setHeader("Content-Encoding", "gzip");
                w.setHeader("Vary", "Accept-Encoding");
                w.setShared(std::move(z));
                return;
            }
        }
        w.setShared(std::move(text));
        return;
    }

    if (sub == "api/reserve") {
        if (r.method != "POST" || !keyOK(r)) return errorOut(w, 401, "CLE");
        http::BodyRead b = r.readBody(reserveBodyLimit);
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
            std::lock_guard<std::mutex> lk(mu);
            gateRes g = gateLocked(*this, r, unixNow());
            if (g.status) return gateOut(w, g);
            from = reserveLocked(name_, int(count));
            atRev = rev;
        }
        if (std::string err = jr.waitFor(atRev); !err.empty()) return notStored(w, err);
        jsonOut(w, 200, json::Value::object({{"from", json::Value(from)}, {"n", json::Value(int(count))}}));
        return;
    }

    if (sub.substr(0, 7) == "api/bk/") {
        if (!keyOK(r)) return errorOut(w, 401, "CLE");
        gateRes g;
        {
            std::lock_guard<std::mutex> lk(mu);  // released before the manager's lock is taken
            g = gateLocked(*this, r, unixNow(), {"Administrateur", "Direction"});
        }
        if (g.status) return gateOut(w, g);
        if (!bk) return http::textReply(w, 404, "404 page not found");
        serve(*bk, w, r, sub.substr(7), [this] { return runBackup(*this); });
        return;
    }

    http::textReply(w, 404, "404 page not found");
}
