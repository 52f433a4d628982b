// The element index of the arrays batches look into.
#include "document/opindex.h"

#include <algorithm>
#include <functional>

#include "document/ops.h"

namespace document {

using json::Array;
using json::Value;

namespace {

// The key of an element as a view: into the element itself for a text "id",
// else into `buf`. False when the element has no key of that kind.
bool keyView(const Value& e, char kind, std::string& buf, std::string_view& out) {
    if (!e.isObject()) return false;
    if (kind == 'i') {
        const Value* id = e.asObject().find("id");
        if (!id) return false;
        if (id->isString()) {
            out = id->asString();
            return true;
        }
        buf = idStr(id);
    } else {
        buf = jkey(e);
    }
    out = buf;
    return true;
}

uint32_t keyHash(std::string_view k) { return uint32_t(std::hash<std::string_view>{}(k)); }

}  // namespace

namespace opidx {

void keyTable::build(const Array& a, char kind) {
    size_t cap = 16;
    while (cap < a.size() * 2) cap <<= 1;
    slots_.assign(cap, 0);
    count_ = 0;
    std::string buf;
    std::string_view k;
    for (size_t n = 0; n < a.size(); ++n) {
        if (!keyView(a[n], kind, buf, k)) continue;
        uint32_t h = keyHash(k);
        if (slotOf(a, kind, k, h) == npos) insert(h, n);
    }
}

long keyTable::find(const Array& a, char kind, std::string_view key) const {
    size_t i = slotOf(a, kind, key, keyHash(key));
    return i == npos ? -1 : long(idxOf(i));
}

// Element n, which had the key `old` (when hadOld), now has another key or none.
void keyTable::changed(const Array& a, size_t n, char kind, bool hadOld, const std::string& old) {
    std::string buf;
    std::string_view now;
    bool hasNow = keyView(a[n], kind, buf, now);
    if (hadOld == hasNow && (!hadOld || old == now)) return;
    if (hadOld) {
        uint32_t h = keyHash(old);
        size_t i = slotPointing(h, n);
        if (i != npos) {
            long next = scanFrom(a, n + 1, kind, old);
            if (next >= 0) slots_[i] = pack(h, size_t(next));
            else erase(i);
        }
    }
    if (hasNow) {
        uint32_t h = keyHash(now);
        size_t i = slotOf(a, kind, now, h);
        if (i == npos) insert(h, n);
        else if (idxOf(i) > n) slots_[i] = pack(h, n);
    }
}

// The last element is new.
void keyTable::appended(const Array& a, char kind) {
    size_t n = a.size() - 1;
    std::string buf;
    std::string_view k;
    if (!keyView(a[n], kind, buf, k)) return;
    uint32_t h = keyHash(k);
    if (slotOf(a, kind, k, h) == npos) insert(h, n);
}

// Element n, which had the key `old` (when hadOld), was erased.
void keyTable::erased(const Array& a, size_t n, char kind, bool hadOld, const std::string& old) {
    bool again = false;
    uint32_t h = 0;
    if (hadOld) {
        h = keyHash(old);
        size_t i = slotPointing(h, n);
        if (i != npos) {
            erase(i);
            again = true;
        }
    }
    for (uint64_t& sl : slots_)
        if (sl && idxAt(sl) > n) sl = pack(hashAt(sl), idxAt(sl) - 1);
    if (again) {
        long next = scanFrom(a, n, kind, old);
        if (next >= 0) insert(h, size_t(next));
    }
}

long keyTable::scanFrom(const Array& a, size_t from, char kind, std::string_view key) {
    for (size_t n = from; n < a.size(); ++n)
        if (elemMatches(a[n], kind, key)) return long(n);
    return -1;
}

size_t keyTable::slotOf(const Array& a, char kind, std::string_view key, uint32_t h) const {
    for (size_t i = h & mask(); slots_[i]; i = (i + 1) & mask())
        if (hashAt(slots_[i]) == h && idxOf(i) < a.size() && elemMatches(a[idxOf(i)], kind, key)) return i;
    return npos;
}

// The slot of hash h that points at element n (whatever n holds now).
size_t keyTable::slotPointing(uint32_t h, size_t n) const {
    for (size_t i = h & mask(); slots_[i]; i = (i + 1) & mask())
        if (hashAt(slots_[i]) == h && idxOf(i) == n) return i;
    return npos;
}

void keyTable::insert(uint32_t h, size_t idx) {
    if ((count_ + 1) * 2 > slots_.size()) grow();
    size_t i = h & mask();
    while (slots_[i]) i = (i + 1) & mask();
    slots_[i] = pack(h, idx);
    ++count_;
}

void keyTable::grow() {
    std::vector<uint64_t> old;
    old.swap(slots_);
    slots_.assign(std::max<size_t>(16, old.size() * 2), 0);
    for (uint64_t sl : old) {
        if (!sl) continue;
        size_t i = hashAt(sl) & mask();
        while (slots_[i]) i = (i + 1) & mask();
        slots_[i] = sl;
    }
}

// Linear-probing deletion: later entries of the run move back so that
// every entry stays reachable from its home slot.
void keyTable::erase(size_t i) {
    size_t j = i;
    for (;;) {
        j = (j + 1) & mask();
        if (!slots_[j]) break;
        size_t home = hashAt(slots_[j]) & mask();
        bool stays = i <= j ? (i < home && home <= j) : (i < home || home <= j);
        if (stays) continue;
        slots_[i] = slots_[j];
        i = j;
    }
    slots_[i] = 0;
    --count_;
}

}  // namespace opidx

long opIndex::find(const Array& a, char kind, std::string_view key) {
    arrIdx* px = lookup(&a);
    if (!px) {
        px = &m_[&a];
        last_ = &a;
        lastIdx_ = px;
    }
    arrIdx& x = *px;
    // An index kept from earlier batches whose array changed size behind
    // its back (it should not happen) is built again.
    if ((x.builtI || x.builtJ) && x.seen != a.size()) x.builtI = x.builtJ = false;
    x.seen = a.size();
    bool& built = kind == 'i' ? x.builtI : x.builtJ;
    opidx::keyTable& t = kind == 'i' ? x.i : x.j;
    if (!built) {
        t.build(a, kind);
        built = true;
    }
    return t.find(a, kind, key);
}

opIndex::keys opIndex::keysOf(const Array& a, size_t n) const {
    keys k;
    const arrIdx* x = lookup(&a);
    if (!x) return k;
    if (x->builtI) k.hasI = elemKey(a[n], 'i', k.i);
    if (x->builtJ) k.hasJ = elemKey(a[n], 'j', k.j);
    return k;
}

// Element n now holds something else than `before` described.
void opIndex::changed(const Array& a, size_t n, const keys& before) {
    arrIdx* x = lookup(&a);
    if (!x) return;
    x->seen = a.size();
    if (x->builtI) x->i.changed(a, n, 'i', before.hasI, before.i);
    if (x->builtJ) x->j.changed(a, n, 'j', before.hasJ, before.j);
}

// A new last element.
void opIndex::appended(const Array& a) {
    arrIdx* x = lookup(&a);
    if (!x) return;
    x->seen = a.size();
    if (x->builtI) x->i.appended(a, 'i');
    if (x->builtJ) x->j.appended(a, 'j');
}

// Element n, described by `before`, has been erased; later ones moved down.
void opIndex::erased(const Array& a, size_t n, const keys& before) {
    arrIdx* x = lookup(&a);
    if (!x) return;
    x->seen = a.size();
    if (x->builtI) x->i.erased(a, n, 'i', before.hasI, before.i);
    if (x->builtJ) x->j.erased(a, n, 'j', before.hasJ, before.j);
}

// `v` is about to be destroyed: drop every array inside it. Iterative, as
// values may nest deeply.
void opIndex::forget(const Value& v) {
    if (m_.empty() || !(v.isArray() || v.isObject())) return;
    std::vector<const Value*> todo{&v};
    while (!todo.empty()) {
        const Value* c = todo.back();
        todo.pop_back();
        if (c->isArray()) {
            if (m_.erase(&c->asArray()) && last_ == &c->asArray()) last_ = nullptr, lastIdx_ = nullptr;
            for (const Value& e : c->asArray())
                if (e.isArray() || e.isObject()) todo.push_back(&e);
        } else if (c->isObject()) {
            for (const auto& mem : c->asObject())
                if (mem.value.isArray() || mem.value.isObject()) todo.push_back(&mem.value);
        }
    }
}

// The array looked at last: batches mostly stay in one collection.
opIndex::arrIdx* opIndex::lookup(const Array* a) const {
    if (a == last_) return lastIdx_;
    auto it = m_.find(a);
    if (it == m_.end()) return nullptr;
    last_ = a;
    lastIdx_ = const_cast<arrIdx*>(&it->second);
    return lastIdx_;
}

std::shared_ptr<opIndex> newOpIndex() { return std::make_shared<opIndex>(); }

long findIdx(const Array& a, char kind, std::string_view key, opIndex& idx) { return idx.find(a, kind, key); }

}  // namespace document
