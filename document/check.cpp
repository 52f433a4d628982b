// Consistency fingerprints: per top-level collection, its size and an
// order-independent hash of its identities (array elements) or member names
// (objects). The clients compute the same over their copies to detect drift.
#include "document/check.h"

#include "document/ops.h"
#include "document/store.h"

uint32_t fnv1a(std::string_view s) {
    uint32_t h = 2166136261u;
    for (unsigned char c : s) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

namespace {

// The fingerprint of one top-level member; false when it has none (neither
// an array nor an object).
bool memberPrint(std::string_view name, const json::Value& v, std::string& text, std::pair<uint64_t, uint64_t>& out) {
    uint64_t count = 0;
    uint32_t h = 0;
    if (v.isArray()) {
        const json::Array& a = v.asArray();
        count = a.size();
        bool journal = name == "journal";
        for (const json::Value& e : a) {
            if (!e.isObject()) continue;
            if (journal) {
                h ^= fnv1a(jkey(e));
                continue;
            }
            const json::Value* id = e.asObject().find("id");
            if (!id || !(id->isString() || id->isNumber())) continue;
            text = "i:";
            text += idStr(id);
            h ^= fnv1a(text);
        }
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

std::shared_ptr<const chkMap> Store::checkLocked() {
    if (chk && chkRev == rev) return chk;
    // A new map each time: a map handed out earlier is never changed. When
    // every change since the last map was noted, only the members it touched
    // are walked again.
    if (chk && chkNoted == rev && doc)
        chk = std::make_shared<const chkMap>(fingerprintsFrom(*doc, *chk, chkStale));
    else
        chk = std::make_shared<const chkMap>(doc ? fingerprints(*doc) : chkMap{});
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
