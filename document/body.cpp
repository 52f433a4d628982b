// Reading of a synchronisation body: validated in full, then read On Demand
// keeping the raw text of the operations.
#include <simdjson.h>

#include "document/ondemand.h"
#include "document/repair.h"
#include "document/sync.h"
#include "json/reader.h"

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
std::string readMembers(const simdjson::padded_string& padded, syncReq& out, std::string_view& opsView) {
    simdjson::ondemand::parser own;
    simdjson::ondemand::parser& parser = pickParser(own, padded.size());
    simdjson::ondemand::document doc;
    if (parser.iterate(padded).get(doc)) return "REQUETE";
    simdjson::ondemand::object o;
    if (doc.get_object().get(o)) return "REQUETE";
    for (auto field : o) {
        std::string_view key;
        if (field.unescaped_key().get(key)) return "REQUETE";
        simdjson::ondemand::value v;
        if (field.value().get(v)) return "REQUETE";
        if (key == "cid") {
            if (!readString(v, out.cid)) return "REQUETE";
        } else if (key == "user") {
            if (!readString(v, out.user)) return "REQUETE";
        } else if (key == "since") {
            json_type t;
            if (v.type().get(t)) return "REQUETE";
            if (t == json_type::null) { out.since = 0; continue; }
            if (t != json_type::number || v.get_int64().get(out.since)) return "REQUETE";
        } else if (key == "chk") {
            json_type t;
            if (v.type().get(t)) return "REQUETE";
            if (t == json_type::null) { out.chk = false; continue; }
            if (t != json_type::boolean || v.get_bool().get(out.chk)) return "REQUETE";
        } else if (key == "ops") {
            json_type t;
            if (v.type().get(t)) return "REQUETE";
            if (t == json_type::null) {
                out.hasOps = false;
                opsView = {};
                continue;
            }
            out.hasOps = true;
            if (t == json_type::array) {
                simdjson::ondemand::array a;
                if (v.get_array().get(a) || a.raw_json().get(opsView)) return "REQUETE";
                while (!opsView.empty() && opsView.back() != ']') opsView.remove_suffix(1);
            } else if (t == json_type::object) {
                // Not a batch: refused as such once the client id is checked.
                simdjson::ondemand::object ob;
                if (v.get_object().get(ob) || ob.raw_json().get(opsView)) return "REQUETE";
            } else {
                opsView = v.raw_json_token();
            }
        }
    }
    return {};
}

}  // namespace

std::string parseSyncBody(std::string_view body, syncReq& out) {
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
        if (widened.empty()) return "REQUETE";
        padded = simdjson::padded_string(widened);
        if (!validJson(padded)) return "REQUETE";
    }
    std::string_view opsView;
    // The body's parser is done with before the batch is read (with the same
    // per-thread parser).
    if (std::string code = readMembers(padded, out, opsView); !code.empty()) return code;
    if (out.cid.empty() || out.cid.size() > cidMax) return "REQUETE";
    if (out.hasOps) {
        out.opsRaw.reserve(opsView.size() + simdjson::SIMDJSON_PADDING);
        out.opsRaw.assign(opsView);
        if (!parseBatch(out.opsRaw, out.ops, out.opsRaw.capacity()).empty()) return "OPS";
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

