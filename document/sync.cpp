// The synchronisation of a store: a batch or a poll, reservations, the
// state text and its gzip form (their HTTP side is app/store_api.cpp).
#include "document/sync.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <thread>

#include "document/check.h"
#include "document/ops.h"
#include "document/store.h"
#include "json/reader.h"
#include "json/writer.h"
#include "platform/gzip.h"
#include "platform/log.h"
#include "platform/text.h"

namespace document {

namespace {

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
        auto root = [this]() REQUIRES(mu) -> const void* { return doc->isObject() ? &doc->asObject() : nullptr; };
        if (!opIdx || opIdxRev != rev || opIdxRoot != root()) opIdx = newOpIndex();
        // While the fingerprints follow the changes, the batch brings them up
        // to date as it goes.
        if (chk && chkNoted == rev) {
            applyOpsPrinted(*doc, q.ops, *opIdx, chkLive, chkStale);
            chkNoted = rev + 1;
        } else {
            applyOps(*doc, q.ops, *opIdx);
        }
        shown = ++rev;
        jr.append(rev, q.cid, q.opsRaw);
        logBytes += q.cid.size() + q.opsRaw.size();
        opIdxRev = rev;
        opIdxRoot = root();
        log.push_back(entry{rev, q.cid, std::move(q.opsRaw)});  // the request is done with its text
        dirty = true;
        platform::logln("[%s] %s : %s modification(s) -> rev %s", name.c_str(),
                        platform::logSafe(std::string(platform::cutUtf8(q.user, peerUserMax))).c_str(),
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
    platform::Result<std::string> encoded = stateLocked();
    // An encoding error is not kept (an empty text): the next call tries again.
    if (!encoded) return std::make_shared<const std::string>();
    auto text = std::make_shared<const std::string>(std::move(*encoded));
    stateText = text;
    stateRev = rev;
    stateHadDoc = doc.has_value();
    return text;
}

std::shared_ptr<const std::string> Store::stateShared(int64_t& atRev) {
    platform::Lock hold(copyMu);  // posts asking together share the one encoding
    {
        platform::Lock lk(mu);
        atRev = rev;
        if (stateText && stateRev == rev && stateHadDoc == doc.has_value()) return stateText;
    }
    atRev = catchUp();
    std::string out;
    try {
        json::Writer w(out);
        w.beginObject().key("db");
        if (copy) w.value(*copy);
        else w.null();
        w.key("rev").integer(atRev).endObject();
    } catch (const std::exception&) {
        out.clear();
    }
    auto text = std::make_shared<const std::string>(std::move(out));
    // An encoding error is not kept: the next call tries again.
    if (text->empty()) return text;
    platform::Lock lk(mu);
    if (!stateText || stateRev <= atRev) {
        stateText = text;
        stateRev = atRev;
        stateHadDoc = copy.has_value();
    }
    return text;
}

std::shared_ptr<const std::string> Store::stateGzip(const std::shared_ptr<const std::string>& text) {
    platform::Lock lk(gzMu);  // the posts asking together wait for the one compression
    if (gz && gzOf.lock() == text) return gz;
    platform::Result<std::string> made = platform::gzip(*text, 6);
    if (!made) return nullptr;
    auto z = std::make_shared<const std::string>(std::move(*made));
    gz = z;
    gzOf = text;
    return z;
}

platform::Result<std::string> Store::stateLocked() const {
    std::string out;
    try {
        json::Writer w(out);
        w.beginObject().key("db");
        if (doc) w.value(*doc);
        else w.null();
        w.key("rev").integer(rev).endObject();
    } catch (const std::exception& e) {
        return platform::Status::fail(e.what());
    }
    return out;
}

}  // namespace document
