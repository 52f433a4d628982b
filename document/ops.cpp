#include "document/ops.h"

#include <simdjson.h>

#include "document/ondemand.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <unordered_map>

#include "json/reader.h"
#include "json/writer.h"
#include "platform/text.h"

using json::Array;
using json::Object;
using json::Value;

// ---------------------------------------------------------------- identities

std::string idStr(const Value* v) {
    if (!v) return "<nil>";
    switch (v->type()) {
    case json::Type::Null: return "<nil>";
    case json::Type::Bool: return v->asBool() ? "true" : "false";
    case json::Type::Number: return json::plainNumber(v->asNumber());
    case json::Type::String: return std::string(v->asString());
    default: {
        // Objects and arrays: the byte 0xFF and the compact encoding. Every
        // string of a document is valid UTF-8 (the reader checks it), and
        // 0xFF never occurs in UTF-8, so no other identifier text starts so.
        std::string out = "\xFF";
        json::write(out, *v);
        return out;
    }
    }
}

std::string jkey(const Value& v) {
    if (!v.isObject()) return {};
    const Object& o = v.asObject();
    std::string out = idStr(o.find("t"));
    out += '|';
    out += idStr(o.find("u"));
    out += '|';
    out += idStr(o.find("a"));
    out += '|';
    out += idStr(o.find("d"));
    return out;
}

bool parseSegs(const Value& p, std::vector<seg>& out) {
    out.clear();
    if (!p.isArray()) return false;
    const Array& a = p.asArray();
    if (a.empty() || a.size() > maxSegs) return false;
    for (const Value& e : a) {
        if (e.isString()) {
            out.push_back(seg{'k', std::string(e.asString())});
        } else if (e.isObject()) {
            const Object& o = e.asObject();
            if (const Value* i = o.find("i")) {
                out.push_back(seg{'i', idStr(i)});
            } else if (const Value* j = o.find("j"); j && j->isString()) {
                out.push_back(seg{'j', std::string(j->asString())});
            } else {
                return false;
            }
        } else {
            return false;
        }
    }
    return true;
}

// ------------------------------------------------------------------ look-ups

namespace {

// The key an element has for a segment kind, if any.
bool elemKey(const Value& e, char kind, std::string& out) {
    if (!e.isObject()) return false;
    if (kind == 'i') {
        const Value* id = e.asObject().find("id");
        if (!id) return false;
        out = idStr(id);
        return true;
    }
    out = jkey(e);
    return true;
}

bool elemMatches(const Value& e, char kind, std::string_view key) {
    if (!e.isObject()) return false;
    if (kind == 'i') {
        const Value* id = e.asObject().find("id");
        if (!id) return false;
        // Strings compare without building a text.
        if (id->isString()) return id->asString() == key;
        return idStr(id) == key;
    }
    return jkey(e) == key;
}

}  // namespace

long findIdx(const Array& a, char kind, std::string_view key) {
    for (size_t i = 0; i < a.size(); ++i)
        if (elemMatches(a[i], kind, key)) return long(i);
    return -1;
}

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

// First index of every key of one array for one segment kind: an open
// addressing table of (hash, index) pairs. Keys are not stored; a candidate is
// confirmed by looking at the element it points to.
class keyTable {
public:
    static constexpr size_t npos = size_t(-1);

    void build(const Array& a, char kind) {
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

    long find(const Array& a, char kind, std::string_view key) const {
        size_t i = slotOf(a, kind, key, keyHash(key));
        return i == npos ? -1 : long(idxOf(i));
    }

    // Element n, which had the key `old` (when hadOld), now has another key or none.
    void changed(const Array& a, size_t n, char kind, bool hadOld, const std::string& old) {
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
    void appended(const Array& a, char kind) {
        size_t n = a.size() - 1;
        std::string buf;
        std::string_view k;
        if (!keyView(a[n], kind, buf, k)) return;
        uint32_t h = keyHash(k);
        if (slotOf(a, kind, k, h) == npos) insert(h, n);
    }

    // Element n, which had the key `old` (when hadOld), was erased.
    void erased(const Array& a, size_t n, char kind, bool hadOld, const std::string& old) {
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

private:
    // A slot holds the hash in its high half and index + 1 in its low half; 0 is empty.
    static uint64_t pack(uint32_t h, size_t idx) { return (uint64_t(h) << 32) | uint64_t(idx + 1); }
    static uint32_t hashAt(uint64_t sl) { return uint32_t(sl >> 32); }
    static size_t idxAt(uint64_t sl) { return size_t(uint32_t(sl)) - 1; }
    size_t idxOf(size_t i) const { return idxAt(slots_[i]); }
    size_t mask() const { return slots_.size() - 1; }

    static long scanFrom(const Array& a, size_t from, char kind, std::string_view key) {
        for (size_t n = from; n < a.size(); ++n)
            if (elemMatches(a[n], kind, key)) return long(n);
        return -1;
    }

    size_t slotOf(const Array& a, char kind, std::string_view key, uint32_t h) const {
        for (size_t i = h & mask(); slots_[i]; i = (i + 1) & mask())
            if (hashAt(slots_[i]) == h && idxOf(i) < a.size() && elemMatches(a[idxOf(i)], kind, key)) return i;
        return npos;
    }

    // The slot of hash h that points at element n (whatever n holds now).
    size_t slotPointing(uint32_t h, size_t n) const {
        for (size_t i = h & mask(); slots_[i]; i = (i + 1) & mask())
            if (hashAt(slots_[i]) == h && idxOf(i) == n) return i;
        return npos;
    }

    void insert(uint32_t h, size_t idx) {
        if ((count_ + 1) * 2 > slots_.size()) grow();
        size_t i = h & mask();
        while (slots_[i]) i = (i + 1) & mask();
        slots_[i] = pack(h, idx);
        ++count_;
    }

    void grow() {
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
    void erase(size_t i) {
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

    std::vector<uint64_t> slots_;
    size_t count_ = 0;
};

}  // namespace

// Index of the arrays batches look into: for each array (by identity) and
// segment kind, the first index of every key. Built on the first look-up in
// an array, then kept equal to a first-match scan through the batches' own
// changes: appends, replacements and deletions in the array, and the
// destruction of arrays nested in replaced or removed values (their
// addresses may be reused by new arrays). A store keeps one from batch to
// batch while nothing else changes its document.
class opIndex {
public:
    struct keys {
        bool hasI = false, hasJ = false;
        std::string i, j;
    };

    long find(const Array& a, char kind, std::string_view key) {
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
        keyTable& t = kind == 'i' ? x.i : x.j;
        if (!built) {
            t.build(a, kind);
            built = true;
        }
        return t.find(a, kind, key);
    }

    keys keysOf(const Array& a, size_t n) const {
        keys k;
        const arrIdx* x = lookup(&a);
        if (!x) return k;
        if (x->builtI) k.hasI = elemKey(a[n], 'i', k.i);
        if (x->builtJ) k.hasJ = elemKey(a[n], 'j', k.j);
        return k;
    }

    // Element n now holds something else than `before` described.
    void changed(const Array& a, size_t n, const keys& before) {
        arrIdx* x = lookup(&a);
        if (!x) return;
        x->seen = a.size();
        if (x->builtI) x->i.changed(a, n, 'i', before.hasI, before.i);
        if (x->builtJ) x->j.changed(a, n, 'j', before.hasJ, before.j);
    }

    // A new last element.
    void appended(const Array& a) {
        arrIdx* x = lookup(&a);
        if (!x) return;
        x->seen = a.size();
        if (x->builtI) x->i.appended(a, 'i');
        if (x->builtJ) x->j.appended(a, 'j');
    }

    // Element n, described by `before`, has been erased; later ones moved down.
    void erased(const Array& a, size_t n, const keys& before) {
        arrIdx* x = lookup(&a);
        if (!x) return;
        x->seen = a.size();
        if (x->builtI) x->i.erased(a, n, 'i', before.hasI, before.i);
        if (x->builtJ) x->j.erased(a, n, 'j', before.hasJ, before.j);
    }

    // `v` is about to be destroyed: drop every array inside it. Iterative, as
    // values may nest deeply.
    void forget(const Value& v) {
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

private:
    struct arrIdx {
        bool builtI = false, builtJ = false;
        size_t seen = 0;  // the array's size after the last change the index followed
        keyTable i, j;
    };
    // The array looked at last: batches mostly stay in one collection.
    arrIdx* lookup(const Array* a) const {
        if (a == last_) return lastIdx_;
        auto it = m_.find(a);
        if (it == m_.end()) return nullptr;
        last_ = a;
        lastIdx_ = const_cast<arrIdx*>(&it->second);
        return lastIdx_;
    }
    mutable const Array* last_ = nullptr;
    mutable arrIdx* lastIdx_ = nullptr;
    std::unordered_map<const Array*, arrIdx> m_;
};

// ------------------------------------------------------------------ mutation

namespace {

// Maximum: the current value stays when both are numbers and it is greater.
bool keepCurrent(const Value* cur, const Value& nv) {
    return cur && cur->isNumber() && nv.isNumber() && cur->asNumber() > nv.asNumber();
}

// Whether a change below an element, starting with segment s, can alter the
// element's keys: only through its members "id" (kind i) or "t", "u", "a",
// "d" (kind j), or by replacing the element itself with an array.
bool touchesKeys(const seg& s) {
    if (s.kind != 'k') return true;
    const std::string& k = s.key;
    return k == "id" || k == "t" || k == "u" || k == "a" || k == "d";
}

}  // namespace

void mutate(Value& node, std::span<const seg> segs, leafAct& leaf, bool create, opIndex* idx) {
    const seg& s = segs[0];
    std::span<const seg> rest = segs.subspan(1);

    if (s.kind == 'k') {
        if (!node.isObject()) {
            if (!create) return;
            if (idx) idx->forget(node);
            node = Value::object();
        }
        Object& o = node.asObject();
        Value* cur = o.find(s.key);
        if (rest.empty()) {
            if (leaf.kind == leafAct::Delete) {
                if (cur) {
                    if (idx) idx->forget(*cur);
                    o.erase(s.key);
                }
                return;
            }
            if (leaf.kind == leafAct::Max && keepCurrent(cur, *leaf.val)) return;
            if (cur) {
                if (idx) idx->forget(*cur);
                *cur = std::move(*leaf.val);
            } else {
                o.set(s.key, std::move(*leaf.val));
            }
            return;
        }
        if (!cur) {
            if (!create) return;
            cur = &o.set(s.key, Value());
        }
        mutate(*cur, rest, leaf, create, idx);
        return;
    }

    // Kinds i and j: an element of an array.
    if (!node.isArray()) {
        if (!create) return;
        if (idx) idx->forget(node);
        node = Value::array();
    }
    Array& a = node.asArray();
    long k = idx ? idx->find(a, s.kind, s.key) : findIdx(a, s.kind, s.key);
    if (rest.empty()) {
        if (leaf.kind == leafAct::Delete) {
            if (k < 0) return;
            if (idx) {
                opIndex::keys before = idx->keysOf(a, size_t(k));
                idx->forget(a[size_t(k)]);
                a.erase(a.begin() + k);
                idx->erased(a, size_t(k), before);
            } else {
                a.erase(a.begin() + k);
            }
            return;
        }
        if (k >= 0) {
            Value& cur = a[size_t(k)];
            if (leaf.kind == leafAct::Max && keepCurrent(&cur, *leaf.val)) return;
            if (idx) {
                opIndex::keys before = idx->keysOf(a, size_t(k));
                idx->forget(cur);
                cur = std::move(*leaf.val);
                idx->changed(a, size_t(k), before);
            } else {
                cur = std::move(*leaf.val);
            }
        } else {
            // Appended unchanged: its "id" is not compared with the key.
            a.push_back(std::move(*leaf.val));
            if (idx) idx->appended(a);
        }
        return;
    }
    if (k < 0) return;
    if (idx && touchesKeys(rest[0])) {
        opIndex::keys before = idx->keysOf(a, size_t(k));
        mutate(a[size_t(k)], rest, leaf, create, idx);
        idx->changed(a, size_t(k), before);
    } else {
        mutate(a[size_t(k)], rest, leaf, create, idx);
    }
}

// ------------------------------------------------------------------- batches

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// JSON number grammar: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool jsonNumber(std::string_view s) {
    size_t i = 0, n = s.size();
    if (i < n && s[i] == '-') ++i;
    if (i >= n) return false;
    if (s[i] == '0') ++i;
    else if (isDigit(s[i])) while (i < n && isDigit(s[i])) ++i;
    else return false;
    if (i < n && s[i] == '.') {
        ++i;
        if (i >= n || !isDigit(s[i])) return false;
        while (i < n && isDigit(s[i])) ++i;
    }
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
        if (i >= n || !isDigit(s[i])) return false;
        while (i < n && isDigit(s[i])) ++i;
    }
    return i == n;
}

// The common small values (numbers, plain strings, literals) without a full
// parser; false when the text needs one.
bool quickValue(std::string_view s, Value& out) {
    if (s.empty()) return false;
    char c = s[0];
    if (c == '"') {
        if (s.size() < 2 || s.back() != '"') return false;
        std::string_view body = s.substr(1, s.size() - 2);
        for (unsigned char ch : body)
            if (ch == '"' || ch == '\\' || ch < 0x20) return false;
        if (!simdjson::validate_utf8(body.data(), body.size())) return false;
        out = Value(body);
        return true;
    }
    if (c == '-' || isDigit(c)) {
        if (!jsonNumber(s)) return false;
        double d = 0;
        auto r = std::from_chars(s.data(), s.data() + s.size(), d);
        if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return false;
        out = Value(d);
        return true;
    }
    if (s == "true") { out = Value(true); return true; }
    if (s == "false") { out = Value(false); return true; }
    if (s == "null") { out = Value(); return true; }
    return false;
}

bool parseValue(std::string_view raw, Value& out) {
    if (quickValue(raw, out)) return true;
    auto v = json::parse(raw);
    if (!v) return false;
    out = std::move(*v);
    return true;
}

}  // namespace

namespace {

size_t applyWith(Value& doc, const std::vector<Op>& ops, opIndex* idx) {
    size_t count = 0;
    for (const Op& op : ops) {
        if (!op.pOK || op.p.empty() || op.p.size() > maxSegs) continue;
        if (op.p[0].kind != 'k') continue;
        Value val;
        leafAct leaf;
        if (op.d) {
            leaf.kind = leafAct::Delete;
        } else {
            if (op.v.empty() || !parseValue(op.v, val)) continue;
            leaf.kind = op.m ? leafAct::Max : leafAct::Set;
            leaf.val = &val;
        }
        mutate(doc, op.p, leaf, !op.d, idx);
        ++count;
    }
    return count;
}

}  // namespace

size_t applyOps(Value& doc, const std::vector<Op>& ops, bool indexed) {
    opIndex index;
    return applyWith(doc, ops, indexed ? &index : nullptr);
}

size_t applyOps(Value& doc, const std::vector<Op>& ops, opIndex& idx) { return applyWith(doc, ops, &idx); }

std::shared_ptr<opIndex> newOpIndex() { return std::make_shared<opIndex>(); }

long findIdx(const Array& a, char kind, std::string_view key, opIndex& idx) { return idx.find(a, kind, key); }

namespace {

using simdjson::ondemand::json_type;

// The raw text of a value (consumed).
bool rawOf(simdjson::ondemand::value v, json_type t, std::string_view& out) {
    if (t == json_type::array) {
        simdjson::ondemand::array a;
        if (v.get_array().get(a)) return false;
        if (a.raw_json().get(out)) return false;
    } else if (t == json_type::object) {
        simdjson::ondemand::object o;
        if (v.get_object().get(o)) return false;
        if (o.raw_json().get(out)) return false;
    } else {
        out = v.raw_json_token();
    }
    out = platform::trim(out, platform::jsonSpace);
    return true;
}

// The identifier text of the value of an "i" member.
bool idOf(simdjson::ondemand::value v, std::string& out) {
    json_type t;
    if (v.type().get(t)) return false;
    switch (t) {
    case json_type::number: {
        double d;
        if (v.get_double().get(d)) return false;
        out = json::plainNumber(d);
        return true;
    }
    case json_type::string: {
        std::string_view s;
        if (v.get_string().get(s)) return false;
        out.assign(s);
        return true;
    }
    case json_type::boolean: {
        bool b;
        if (v.get_bool().get(b)) return false;
        out = b ? "true" : "false";
        return true;
    }
    case json_type::null:
        if (!v.is_null()) return false;
        out = "<nil>";
        return true;
    default: {
        std::string_view raw;
        if (!rawOf(v, t, raw)) return false;
        auto parsed = json::parse(platform::trim(raw, platform::jsonSpace));
        if (!parsed) return false;
        out = idStr(*parsed);
        return true;
    }
    }
}

// One element of "p": false on malformed JSON; `ok` false when the element
// fits no segment shape (the path is then invalid, the batch still valid).
bool segOf(simdjson::ondemand::value v, seg& out, bool& ok) {
    json_type t;
    if (v.type().get(t)) return false;
    ok = false;
    if (t == json_type::string) {
        std::string_view s;
        if (v.get_string().get(s)) return false;
        out.kind = 'k';
        out.key.assign(s);
        ok = true;
        return true;
    }
    if (t != json_type::object) return true;  // the value is skipped by the iterator
    simdjson::ondemand::object o;
    if (v.get_object().get(o)) return false;
    bool hasI = false, hasJ = false;
    std::string iKey, jKey;
    for (auto field : o) {
        std::string_view key;
        if (field.unescaped_key().get(key)) return false;
        simdjson::ondemand::value fv;
        if (field.value().get(fv)) return false;
        if (key == "i") {
            hasI = true;
            if (!idOf(fv, iKey)) return false;
        } else if (key == "j") {
            json_type jt;
            if (fv.type().get(jt)) return false;
            if (jt == json_type::string) {
                std::string_view s;
                if (fv.get_string().get(s)) return false;
                hasJ = true;
                jKey.assign(s);
            } else {
                hasJ = false;  // the last "j" decides
            }
        }
    }
    if (hasI) {
        out.kind = 'i';
        out.key = std::move(iKey);
        ok = true;
    } else if (hasJ) {
        out.kind = 'j';
        out.key = std::move(jKey);
        ok = true;
    }
    return true;
}

bool boolMember(simdjson::ondemand::value v, bool& out) {
    json_type t;
    if (v.type().get(t)) return false;
    if (t == json_type::null) { out = false; return v.is_null(); }
    if (t != json_type::boolean) return false;
    return !v.get_bool().get(out);
}

}  // namespace

std::string parseBatch(std::string_view raw, std::vector<Op>& out, size_t capacity) {
    out.clear();
    // simdjson reads a little past the end: a text without that room is copied.
    simdjson::padded_string copy;
    simdjson::padded_string_view view(raw.data(), raw.size(), capacity);
    if (capacity < raw.size() + simdjson::SIMDJSON_PADDING) {
        copy = simdjson::padded_string(raw);
        view = simdjson::padded_string_view(copy.data(), copy.size(), copy.size() + simdjson::SIMDJSON_PADDING);
    }
    simdjson::ondemand::parser own;
    simdjson::ondemand::parser& parser = pickParser(own, raw.size());
    simdjson::ondemand::document doc;
    if (parser.iterate(view).get(doc)) return "json";
    simdjson::ondemand::array arr;
    if (doc.get_array().get(arr)) return "not an array";
    out.reserve(std::min(maxOps, raw.size() / 32 + 1));
    for (auto el : arr) {
        simdjson::ondemand::object o;
        if (el.get_object().get(o)) return "operation is not an object";
        if (out.size() >= maxOps) return "too many operations";
        Op& op = out.emplace_back();
        for (auto field : o) {
            std::string_view key;
            if (field.unescaped_key().get(key)) return "json";
            simdjson::ondemand::value fv;
            if (field.value().get(fv)) return "json";
            if (key == "p") {
                op.p.clear();
                op.pOK = false;
                json_type t;
                if (fv.type().get(t)) return "json";
                if (t == json_type::null) {
                    if (!fv.is_null()) return "json";
                    continue;  // no path: the operation is skipped
                }
                simdjson::ondemand::array pa;
                if (t != json_type::array || fv.get_array().get(pa)) return "\"p\" is not an array";
                bool valid = true;
                size_t n = 0;
                op.p.reserve(4);
                for (auto pe : pa) {
                    simdjson::ondemand::value pv;
                    if (pe.get(pv)) return "json";
                    ++n;
                    if (!valid || n > maxSegs) {
                        valid = false;
                        continue;  // the element is skipped by the iterator
                    }
                    seg s;
                    bool ok = false;
                    if (!segOf(pv, s, ok)) return "json";
                    if (!ok) valid = false;
                    else op.p.push_back(std::move(s));
                }
                op.pOK = valid && n >= 1 && n <= maxSegs;
                if (!op.pOK) op.p.clear();
            } else if (key == "v") {
                std::string_view rv;
                json_type vt;
                if (fv.type().get(vt) || !rawOf(fv, vt, rv)) return "json";
                op.v.assign(platform::trim(rv, platform::jsonSpace));
            } else if (key == "d") {
                if (!boolMember(fv, op.d)) return "\"d\" is not a boolean";
            } else if (key == "m") {
                if (!boolMember(fv, op.m)) return "\"m\" is not a boolean";
            }
        }
    }
    return {};
}
