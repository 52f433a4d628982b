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

chkMap fingerprints(const json::Value& doc) {
    chkMap out;
    if (!doc.isObject()) return out;
    std::string text;
    for (const auto& mem : doc.asObject()) {
        const json::Value& v = mem.value;
        uint64_t count = 0;
        uint32_t h = 0;
        if (v.isArray()) {
            const json::Array& a = v.asArray();
            count = a.size();
            bool journal = mem.name() == "journal";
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
            continue;
        }
        out.emplace(std::string(mem.name()), std::make_pair(count, uint64_t(h)));
    }
    return out;
}

std::shared_ptr<const chkMap> Store::checkLocked() {
    if (chk && chkRev == rev) return chk;
    // A new map each time: a map handed out earlier is never changed.
    chk = std::make_shared<const chkMap>(doc ? fingerprints(*doc) : chkMap{});
    chkRev = rev;
    return chk;
}
