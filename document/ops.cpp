// Document paths and operations: identities, look-ups, mutation, batches.
#include "document/ops.h"

#include <simdjson.h>

#include <charconv>

#include "document/opindex.h"
#include "json/reader.h"
#include "json/writer.h"
#include "platform/text.h"

namespace document {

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

// An object always gets four texts and three bars, absent members included: {"t":1,"u":"x"} gives
// 1|x|<nil>|<nil>, and {} gives <nil>|<nil>|<nil>|<nil>.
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

// A string becomes a member name and an object an element selector: ["items",{"i":7},"name"] gives
// k "items", i "7", k "name". One element of another shape rejects the whole path, possibly after
// earlier segments were already pushed.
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
            // "i" is looked at first, so it wins when both members are present. Its value may have
            // any type, since idStr turns it into text, while "j" must already be a string.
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

bool elemKey(const Value& e, char kind, std::string& out) {
    if (!e.isObject()) return false;
    if (kind == 'i') {
        const Value* id = e.asObject().find("id");
        // A missing "id" gives no key, but an "id" of null gives the key <nil>. A selector
        // {"i":null} therefore finds only elements that do hold the member.
        if (!id) return false;
        out = idStr(id);
        return true;
    }
    out = jkey(e);
    return true;
}

// Must agree with elemKey for every element: the index hashes an element's key, then confirms a
// candidate with this test.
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

// With duplicate keys the lowest index wins, and the index tables have to give the same answer.
long findIdx(const Array& a, char kind, std::string_view key) {
    for (size_t i = 0; i < a.size(); ++i)
        if (elemMatches(a[i], kind, key)) return long(i);
    return -1;
}

// ------------------------------------------------------------------ mutation

namespace {

// Maximum: the current value stays when both are numbers and it is greater.
bool keepCurrent(const Value* cur, const Value& nv) {
    // Anything but two numbers lets the new value in: a current 5 stays against 3, but is replaced
    // by 9 or by the text "9".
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

// Consumes one segment per call and recurses on the value it leads to. Setting ["a","b"] to 1 on
// {} first stores null under "a"; the next call turns that null into an object and stores 1 under
// "b". leaf.val is moved from at most once, at the last segment.
void mutate(Value& node, std::span<const seg> segs, leafAct& leaf, bool create, opIndex* idx) {
    const seg& s = segs[0];
    std::span<const seg> rest = segs.subspan(1);

    if (s.kind == 'k') {
        if (!node.isObject()) {
            if (!create) return;
            // The index knows arrays by address, so it must drop those inside the old value while
            // that value is still alive.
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
            // The null is a placeholder: the next call replaces it with an object or an array,
            // according to the kind of the next segment.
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
    // With an index, this look-up also builds the table for s.kind if needed, so the keysOf calls
    // below do report that kind.
    long k = idx ? idx->find(a, s.kind, s.key) : findIdx(a, s.kind, s.key);
    if (rest.empty()) {
        if (leaf.kind == leafAct::Delete) {
            if (k < 0) return;
            if (idx) {
                // The order matters: the old keys are read and the nested arrays forgotten while
                // the element still exists, then erased() renumbers the entries once the later
                // elements have moved down.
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
    // Elements are never created on the way to a deeper segment. Setting ["a",{"i":1},"b"] on {}
    // thus leaves {"a":[]}.
    if (k < 0) return;
    if (idx && touchesKeys(rest[0])) {
        // The keys are copied before the recursion, because afterwards the element no longer shows
        // which entry to correct. Checking rest[0] is enough: a change deep inside "u" also alters
        // the journal key, while one under another name cannot.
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
    // After a leading 0 no further digit is consumed, so "01" stops at position 1 of 2 and fails
    // the final test.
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
        // A lone quote is both first and last character, hence the length test.
        if (s.size() < 2 || s.back() != '"') return false;
        std::string_view body = s.substr(1, s.size() - 2);
        // False here only passes the text on to the full parser, which handles escapes and judges
        // malformed text.
        for (unsigned char ch : body)
            if (ch == '"' || ch == '\\' || ch < 0x20) return false;
        // Keeps document strings valid UTF-8, which idStr relies on for its 0xFF prefix.
        if (!simdjson::validate_utf8(body.data(), body.size())) return false;
        out = Value(body);
        return true;
    }
    if (c == '-' || isDigit(c)) {
        // The grammar is checked first because from_chars also accepts forms that JSON forbids,
        // such as "01", "1." or "-inf".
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
    // A skipped operation neither stops the batch nor undoes the earlier ones.
    for (const Op& op : ops)
        if (applyOp(doc, op, idx)) ++count;
    return count;
}

}  // namespace

bool applyOp(Value& doc, const Op& op, opIndex* idx) {
    if (!op.pOK || op.p.empty() || op.p.size() > maxSegs) return false;
    // The root must stay an object; an element segment here would make mutate replace the whole
    // document with an array.
    if (op.p[0].kind != 'k') return false;
    Value val;
    leafAct leaf;
    // Deletion takes precedence: "m" and the value text are then not looked at.
    if (op.d) {
        leaf.kind = leafAct::Delete;
    } else {
        // The value is parsed before the document is touched, so a bad one changes nothing.
        if (op.v.empty() || !parseValue(op.v, val)) return false;
        leaf.kind = op.m ? leafAct::Max : leafAct::Set;
        leaf.val = &val;
    }
    // Deletes pass create as false, so they never build missing parents. The result is true even
    // if nothing changed, as when deleting an absent member or keeping a greater maximum.
    mutate(doc, op.p, leaf, !op.d, idx);
    return true;
}

size_t applyOps(Value& doc, const std::vector<Op>& ops, bool indexed) {
    // This index lasts for one batch, so changes made to the document between calls cannot make it
    // stale.
    opIndex index;
    return applyWith(doc, ops, indexed ? &index : nullptr);
}

size_t applyOps(Value& doc, const std::vector<Op>& ops, opIndex& idx) { return applyWith(doc, ops, &idx); }

}  // namespace document
