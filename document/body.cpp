// Reading of a synchronisation body: validated in full, then read On Demand
// keeping the raw text of the operations; and the reading of a batch (an
// array of operations) from its raw text, for a body and for the store file's
// operation log.
#include <simdjson.h>

#include <algorithm>

#include "document/ondemand.h"
#include "document/repair.h"
#include "document/sync.h"
#include "json/reader.h"
#include "json/writer.h"
#include "platform/text.h"

namespace document {

namespace {

using simdjson::ondemand::json_type;

// Full validation of a body (grammar, UTF-8, nesting depth) before it is read
// On Demand, which checks only what it reads: every byte of an accepted
// "ops" array is sent on to other posts as it is.
bool validJson(const simdjson::padded_string& body) {
    constexpr size_t keepCapacity = 64u << 10;  // idle polls and everyday batches
    auto run = [&](simdjson::dom::parser& p) {
        simdjson::dom::element root;
        return !p.parse(body.data(), body.size(), false).get(root);
    };
    if (body.size() <= keepCapacity) {
        thread_local simdjson::dom::parser p;
        thread_local bool ready = false;
        if (!ready) {
            if (p.allocate(keepCapacity, json::maxDepth) != simdjson::SUCCESS) return false;
            ready = true;
        }
        return run(p);
    }
    // Large uploads get a parser of their own, released afterwards.
    simdjson::dom::parser p;
    if (p.allocate(body.size(), json::maxDepth) != simdjson::SUCCESS) return false;
    return run(p);
}

bool readString(simdjson::ondemand::value v, std::string& out) {
    json_type t;
    if (v.type().get(t)) return false;
    if (t == json_type::null) { out.clear(); return v.is_null(); }
    std::string_view s;
    if (t != json_type::string || v.get_string().get(s)) return false;
    out.assign(s);
    return true;
}

}  // namespace

namespace {

// The members of the body; the operations stay as their raw text in opsView.
platform::Status readMembers(const simdjson::padded_string& padded, syncReq& out, std::string_view& opsView) {
    simdjson::ondemand::parser own;
    simdjson::ondemand::parser& parser = pickParser(own, padded.size());
    simdjson::ondemand::document doc;
    if (parser.iterate(padded).get(doc)) return platform::Status::fail("REQUETE");
    simdjson::ondemand::object o;
    if (doc.get_object().get(o)) return platform::Status::fail("REQUETE");
    for (auto field : o) {
        std::string_view key;
        if (field.unescaped_key().get(key)) return platform::Status::fail("REQUETE");
        simdjson::ondemand::value v;
        if (field.value().get(v)) return platform::Status::fail("REQUETE");
        if (key == "cid") {
            if (!readString(v, out.cid)) return platform::Status::fail("REQUETE");
        } else if (key == "user") {
            if (!readString(v, out.user)) return platform::Status::fail("REQUETE");
        } else if (key == "since") {
            json_type t;
            if (v.type().get(t)) return platform::Status::fail("REQUETE");
            if (t == json_type::null) { out.since = 0; continue; }
            if (t != json_type::number || v.get_int64().get(out.since)) return platform::Status::fail("REQUETE");
        } else if (key == "chk") {
            json_type t;
            if (v.type().get(t)) return platform::Status::fail("REQUETE");
            if (t == json_type::null) { out.chk = false; continue; }
            if (t != json_type::boolean || v.get_bool().get(out.chk)) return platform::Status::fail("REQUETE");
        } else if (key == "ops") {
            json_type t;
            if (v.type().get(t)) return platform::Status::fail("REQUETE");
            if (t == json_type::null) {
                out.hasOps = false;
                opsView = {};
                continue;
            }
            out.hasOps = true;
            if (t == json_type::array) {
                simdjson::ondemand::array a;
                if (v.get_array().get(a) || a.raw_json().get(opsView)) return platform::Status::fail("REQUETE");
                while (!opsView.empty() && opsView.back() != ']') opsView.remove_suffix(1);
            } else if (t == json_type::object) {
                // Not a batch: refused as such once the client id is checked.
                simdjson::ondemand::object ob;
                if (v.get_object().get(ob) || ob.raw_json().get(opsView)) return platform::Status::fail("REQUETE");
            } else {
                opsView = v.raw_json_token();
            }
        }
    }
    return {};
}

}  // namespace

platform::Status parseSyncBody(std::string_view body, syncReq& out) {
    out = syncReq{};
    simdjson::padded_string padded(body);
    if (!validJson(padded)) {
        // Integers too long for 64 bits are numbers like any other (doubles):
        // read them with a ".0" added, which changes no value.
        std::string widened = json::widenBigIntegers(body);
        // A lone surrogate is kept as U+FFFD and an operation with a number
        // out of range is skipped, rather than the whole batch refused.
        std::string mended = repairSyncBody(widened.empty() ? body : std::string_view(widened));
        if (!mended.empty()) widened = std::move(mended);
        if (widened.empty()) return platform::Status::fail("REQUETE");
        padded = simdjson::padded_string(widened);
        if (!validJson(padded)) return platform::Status::fail("REQUETE");
    }
    std::string_view opsView;
    // The body's parser is done with before the batch is read (with the same
    // per-thread parser).
    if (platform::Status read = readMembers(padded, out, opsView); !read) return read;
    if (out.cid.empty() || out.cid.size() > cidMax) return platform::Status::fail("REQUETE");
    if (out.hasOps) {
        out.opsRaw.reserve(opsView.size() + simdjson::SIMDJSON_PADDING);
        out.opsRaw.assign(opsView);
        if (!parseBatch(out.opsRaw, out.ops, out.opsRaw.capacity())) return platform::Status::fail("OPS");
        skipTooDeep(out.ops);
    }
    return {};
}

void skipTooDeep(std::vector<Op>& ops) {
    for (Op& op : ops) {
        if (!op.pOK || op.v.empty()) continue;
        // The store file {"doc":{...}} puts the document's members two levels
        // down; each path segment is one level more; the reader takes fewer
        // than maxDepth levels.
        if (op.p.size() + 1 + nestingOf(op.v) >= json::maxDepth) {
            op.pOK = false;
            op.p.clear();
        }
    }
}

// ------------------------------------------------------------------- batches

namespace {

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

platform::Status parseBatch(std::string_view raw, std::vector<Op>& out, size_t capacity) {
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
    if (parser.iterate(view).get(doc)) return platform::Status::fail("json");
    simdjson::ondemand::array arr;
    if (doc.get_array().get(arr)) return platform::Status::fail("not an array");
    out.reserve(std::min(maxOps, raw.size() / 32 + 1));
    for (auto el : arr) {
        simdjson::ondemand::object o;
        if (el.get_object().get(o)) return platform::Status::fail("operation is not an object");
        if (out.size() >= maxOps) return platform::Status::fail("too many operations");
        Op& op = out.emplace_back();
        for (auto field : o) {
            std::string_view key;
            if (field.unescaped_key().get(key)) return platform::Status::fail("json");
            simdjson::ondemand::value fv;
            if (field.value().get(fv)) return platform::Status::fail("json");
            if (key == "p") {
                op.p.clear();
                op.pOK = false;
                json_type t;
                if (fv.type().get(t)) return platform::Status::fail("json");
                if (t == json_type::null) {
                    if (!fv.is_null()) return platform::Status::fail("json");
                    continue;  // no path: the operation is skipped
                }
                simdjson::ondemand::array pa;
                if (t != json_type::array || fv.get_array().get(pa)) return platform::Status::fail("\"p\" is not an array");
                bool valid = true;
                size_t n = 0;
                op.p.reserve(4);
                for (auto pe : pa) {
                    simdjson::ondemand::value pv;
                    if (pe.get(pv)) return platform::Status::fail("json");
                    ++n;
                    if (!valid || n > maxSegs) {
                        valid = false;
                        continue;  // the element is skipped by the iterator
                    }
                    seg s;
                    bool ok = false;
                    if (!segOf(pv, s, ok)) return platform::Status::fail("json");
                    if (!ok) valid = false;
                    else op.p.push_back(std::move(s));
                }
                op.pOK = valid && n >= 1 && n <= maxSegs;
                if (!op.pOK) op.p.clear();
            } else if (key == "v") {
                std::string_view rv;
                json_type vt;
                if (fv.type().get(vt) || !rawOf(fv, vt, rv)) return platform::Status::fail("json");
                op.v.assign(platform::trim(rv, platform::jsonSpace));
            } else if (key == "d") {
                if (!boolMember(fv, op.d)) return platform::Status::fail("\"d\" is not a boolean");
            } else if (key == "m") {
                if (!boolMember(fv, op.m)) return platform::Status::fail("\"m\" is not a boolean");
            }
        }
    }
    return {};
}

}  // namespace document
