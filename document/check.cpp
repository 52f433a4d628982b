// Consistency fingerprints: per top-level collection, its size and an
// order-independent hash of its identities (array elements) or member names
// (objects). The clients compute the same over their copies to detect drift.
#include "document/check.h"

#include "document/ops.h"
#include "document/store.h"

namespace document {

uint32_t fnv1a(std::string_view s) {
    uint32_t h = 2166136261u;
    for (unsigned char c : s) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

namespace {

// The part of one element of the top-level array `journal` or another in its
// member's hash (0 when it has no identity).
uint32_t elementPrint(bool journal, const json::Value& e, std::string& text) {
    if (!e.isObject()) return 0;
    if (journal) return fnv1a(jkey(e));
    const json::Value* id = e.asObject().find("id");
    if (!id || !(id->isString() || id->isNumber())) return 0;
    text = "i:";
    text += idStr(id);
    return fnv1a(text);
}

// The fingerprint of one top-level member; false when it has none (neither
// an array nor an object).
bool memberPrint(std::string_view name, const json::Value& v, std::string& text, std::pair<uint64_t, uint64_t>& out) {
    uint64_t count = 0;
    uint32_t h = 0;
    if (v.isArray()) {
        const json::Array& a = v.asArray();
        count = a.size();
        bool journal = name == "journal";
        for (const json::Value& e : a) h ^= elementPrint(journal, e, text);
    } else if (v.isObject()) {
        count = v.asObject().size();
        for (const auto& m : v.asObject()) h ^= fnv1a(m.name());
    } else {
        return false;
    }
    out = {count, uint64_t(h)};
    return true;
}

}  // namespace

chkMap fingerprints(const json::Value& doc) {
    chkMap out;
    if (!doc.isObject()) return out;
    std::string text;
    std::pair<uint64_t, uint64_t> fp;
    for (const auto& mem : doc.asObject())
        if (memberPrint(mem.name(), mem.value, text, fp)) out.emplace(std::string(mem.name()), fp);
    return out;
}

chkMap fingerprintsFrom(const json::Value& doc, const chkMap& base, const std::set<std::string, std::less<>>& touched) {
    if (!doc.isObject()) return {};
    chkMap out = base;
    std::string text;
    std::pair<uint64_t, uint64_t> fp;
    for (const std::string& name : touched) {
        const json::Value* v = doc.asObject().find(name);
        if (v && memberPrint(name, *v, text, fp)) out[name] = fp;
        else out.erase(name);
    }
    return out;
}

size_t applyOpsPrinted(json::Value& doc, const std::vector<Op>& ops, opIndex& idx, chkMap& fp,
                       std::set<std::string, std::less<>>& stale) {
    size_t count = 0;
    std::string text;
    for (const Op& op : ops) {
        if (!op.pOK || op.p.empty() || op.p[0].kind != 'k') {
            if (applyOp(doc, op, &idx)) ++count;
            continue;
        }
        const std::string& name = op.p[0].key;
        json::Value* m = doc.isObject() ? doc.asObject().find(name) : nullptr;
        auto at = fp.find(name);
        // Whole members, members not there yet or of another shape than the
        // path gives them, and members already left to the next walk.
        bool element = op.p.size() >= 2 && m && at != fp.end() && stale.find(name) == stale.end() &&
                       (op.p[1].kind == 'k' ? m->isObject() : m->isArray());
        if (!element) {
            if (stale.find(name) == stale.end()) stale.emplace(name);
            if (applyOp(doc, op, &idx)) ++count;
            continue;
        }
        // The member stays where it is and keeps its shape: the path goes
        // below it, so it is neither replaced nor moved.
        const seg& s1 = op.p[1];
        uint32_t h = uint32_t(at->second.second);
        if (s1.kind == 'k') {
            json::Object& o = m->asObject();
            bool had = o.find(s1.key) != nullptr;
            if (applyOp(doc, op, &idx)) ++count;
            if (had != (o.find(s1.key) != nullptr)) h ^= fnv1a(s1.key);
            at->second = {o.size(), h};
            continue;
        }
        bool journal = name == "journal";
        json::Array& a = m->asArray();
        long k = findIdx(a, s1.kind, s1.key, idx);
        uint32_t before = k >= 0 ? elementPrint(journal, a[size_t(k)], text) : 0;
        size_t n = a.size();
        if (applyOp(doc, op, &idx)) ++count;
        // Element k was deleted, or one was appended, or element k (if any)
        // changed in place.
        if (a.size() < n) h ^= before;
        else if (a.size() > n) h ^= elementPrint(journal, a.back(), text);
        else if (k >= 0) h ^= before ^ elementPrint(journal, a[size_t(k)], text);
        at->second = {a.size(), h};
    }
    return count;
}

std::shared_ptr<const chkMap> Store::checkLocked() {
    if (chk && chkRev == rev) return chk;
    // A new map each time: a map handed out earlier is never changed. When
    // every change since the last map was noted, the map kept from the
    // changes serves, and only the members they left stale are walked again.
    if (chk && chkNoted == rev && doc)
        chkLive = fingerprintsFrom(*doc, chkLive, chkStale);
    else
        chkLive = doc ? fingerprints(*doc) : chkMap{};
    chk = std::make_shared<const chkMap>(chkLive);
    chkRev = rev;
    chkNoted = rev;
    chkStale.clear();
    return chk;
}

void Store::noteChangeLocked(int64_t from, const std::vector<std::string_view>& members) {
    // A change that does not follow the notes breaks the chain: the next
    // map is computed afresh.
    if (!chk || chkNoted != from) return;
    for (std::string_view m : members)
        if (chkStale.find(m) == chkStale.end()) chkStale.emplace(m);
    chkNoted = from + 1;
}

void Store::notePushedLocked(std::string_view member) {
    if (!chk || chkNoted != rev) return;  // the next map is walked afresh anyway
    const json::Value* m = doc && doc->isObject() ? doc->asObject().find(member) : nullptr;
    auto at = chkLive.find(std::string(member));
    // The entry follows when it was that of the array one element shorter
    // (a member just made or changed into an array is walked again, unless
    // it was empty: then its entry was [0, 0] either way).
    if (!m || !m->isArray() || at == chkLive.end() || chkStale.find(member) != chkStale.end() ||
        at->second.first + 1 != m->asArray().size()) {
        if (chkStale.find(member) == chkStale.end()) chkStale.emplace(member);
        return;
    }
    std::string text;
    at->second = {m->asArray().size(), uint32_t(at->second.second) ^ elementPrint(member == "journal", m->asArray().back(), text)};
}

}  // namespace document
