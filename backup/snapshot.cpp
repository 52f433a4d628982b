// Snapshots of a store's document and the automatic backup loop.
#include "backup/snapshot.h"

#include <system_error>
#include <thread>

#include "backup/encrypt.h"
#include "backup/util.h"
#include "document/store.h"
#include "json/writer.h"
#include "platform/crypto.h"
#include "platform/log.h"
#include "platform/text.h"

namespace backup {

snapSource snapOf(const json::Value& doc, int64_t rev) {
    snapSource s;
    s.data = json::toJson(doc);
    s.rev = rev;
    if (const json::Value* v = doc.get("dbv")) s.dbv = *v;
    if (const json::Value* sc = doc.get("school"); sc && sc->isObject()) {
        if (const json::Value* v = sc->get("nom")) s.school = *v;
        if (const json::Value* v = sc->get("sid")) s.sid = *v;
    }
    for (std::string_view list : {"students", "classes", "payments", "users"})
        if (const json::Value* v = doc.get(list); v && v->isArray())
            s.counts.set(list, json::Value(static_cast<double>(v->asArray().size())));
    return s;
}

std::string envelopeOf(const snapSource& s, std::chrono::system_clock::time_point now) {
    // The digest is computed on a thread of its own while the document is
    // escaped into the envelope.
    std::string sha;
    std::thread digest;
    struct joiner {
        std::thread& t;
        ~joiner() {
            if (t.joinable()) t.join();
        }
    } waitDigest{digest};  // also when the encoding below throws
    try {
        digest = std::thread([&] { sha = platform::crypto::sha256Hex(s.data); });
    } catch (const std::system_error&) {
        sha = platform::crypto::sha256Hex(s.data);
    }
    std::string out;
    // A document's text grows by about a fifth when escaped.
    out.reserve(s.data.size() + s.data.size() / 4 + 1024);
    json::Writer w(out);
    // Members in ascending key order at every level.
    w.beginObject();
    w.key("data").string(s.data);
    if (digest.joinable()) digest.join();
    w.key("meta").beginObject();
    w.key("by").string("serveur");
    w.key("counts").beginObject();
    for (const json::Member& c : s.counts.asObject())
        w.key(c.name()).integer(static_cast<int64_t>(c.value.asNumber()));
    w.endObject();
    w.key("created").string(utcMillis(now));
    w.key("dbv").value(s.dbv);
    w.key("id").string("BK-" + platform::localCompactDate(now) + "-S" + std::to_string(s.rev));
    w.key("install").string("serveur");
    w.key("school").value(s.school);
    w.key("sha256").string(sha);
    w.key("sid").value(s.sid);
    w.key("size").integer(static_cast<int64_t>(s.data.size()));
    w.key("ver").string("serveur");
    w.endObject();
    w.key("ovbk").integer(1);
    w.endObject();
    return out;
}

bkResult runBackup(document::Store& st) {
    {
        platform::Lock lock(st.mu);
        if (!st.doc || (st.doc->isObject() && st.doc->asObject().empty()))
            return {"", "aucune donnée à sauvegarder"};
    }
    if (!st.bk) return {"", "non disponible"};
    // The key is derived on its own thread while the snapshot is taken and encoded.
    bkKeyJob key(*st.bk);
    // The snapshot is read from the store writer's copy, brought up to the
    // current revision: the posts are not held up while it is encoded.
    snapSource src;
    bool some = st.readCopy([&](const json::Value* doc, int64_t rev) {
        if (!doc || (doc->isObject() && doc->asObject().empty())) return false;
        src = snapOf(*doc, rev);
        return true;
    });
    if (!some) return {"", "aucune donnée à sauvegarder"};
    std::string env = envelopeOf(src, std::chrono::system_clock::now());
    src.data.clear();
    src.data.shrink_to_fit();
    bkResult r = storeWith(*st.bk, "auto", env, key);
    if (!r.err.empty()) return r;
    platform::Lock lock(st.mu);
    st.bkRev = src.rev;
    st.bkAt = std::chrono::system_clock::now();
    return r;
}

bool autoDue(bool enabled, bool hasPass, bool changed, std::chrono::seconds elapsed, int64_t everyMin) {
    // elapsed >= everyMin minutes, without overflowing for huge intervals.
    return enabled && hasPass && changed && elapsed.count() >= 0 && elapsed.count() / 60 >= everyMin;
}

bool bkTick(document::Store& st, std::chrono::system_clock::time_point now) {
    if (!st.bk) return false;
    bool enabled, hasPass;
    int64_t everyMin;
    {
        platform::Lock lock(st.bk->mu);
        st.bk->retrySavesLocked();  // a settings file or sent list that could not be written
        enabled = st.bk->cfg.Enabled;
        everyMin = st.bk->cfg.EveryMin;
        hasPass = !st.bk->cfg.Pass.empty();
    }
    bool changed;
    std::chrono::seconds elapsed;
    {
        platform::Lock lock(st.mu);
        changed = st.rev != st.bkRev && st.doc && st.doc->isObject() && !st.doc->asObject().empty();
        elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - st.bkAt);
    }
    if (!autoDue(enabled, hasPass, changed, elapsed, everyMin)) return false;
    bkResult r = runBackup(st);
    if (!r.err.empty()) platform::logln("[%s] sauvegarde automatique : %s", st.name.c_str(), r.err.c_str());
    return true;
}

void bkLoop(document::Store& st) {
    for (;;) {
        std::this_thread::sleep_for(std::chrono::seconds(60));
        bkTick(st, std::chrono::system_clock::now());
    }
}

}  // namespace backup
