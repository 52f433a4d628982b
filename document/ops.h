// Document paths and operations: how a batch of path-addressed operations
// changes a document. The clients apply the same rules to their own copies,
// which is what keeps every copy equal.
#pragma once
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "platform/result.h"

namespace document {

// One path segment: kind 'k' (member name), 'i' (array element whose "id" has
// this identifier text) or 'j' (array element whose journal key is this text).
struct seg {
    char kind = 'k';
    std::string key;
};

// One operation of a batch.
struct Op {
    std::vector<seg> p;      // the path, parsed
    bool pOK = false;        // the path is valid (1 to 14 segments of known shape)
    std::string v;           // "v" as its raw JSON text; empty when absent
    bool d = false;          // delete the addressed value
    bool m = false;          // raise to the maximum instead of setting
};

constexpr size_t maxSegs = 14;
constexpr size_t maxOps = 400000;

// Identifier text of a value: numbers in plain positional notation, strings
// as themselves, "true"/"false", "<nil>" for null or an absent member (nullptr).
std::string idStr(const json::Value* v);
inline std::string idStr(const json::Value& v) { return idStr(&v); }
// Journal key: the identifier texts of "t", "u", "a", "d" joined by "|" for an
// object, the empty text for anything else.
std::string jkey(const json::Value& v);

// Segments of a "p" array; false (and `out` unspecified) when the path is invalid.
bool parseSegs(const json::Value& p, std::vector<seg>& out);

// Index of the first element matching a segment of kind 'i' or 'j', or -1.
long findIdx(const json::Array& a, char kind, std::string_view key);

// The leaf action at the end of a path.
struct leafAct {
    enum Kind { Delete, Max, Set } kind = Set;
    json::Value* val = nullptr;  // the new value (moved from) for Max and Set
};

class opIndex;  // document/opindex.h
// Changes `node` in place so that it holds what must stand in its place
// afterwards. `segs` is not empty. `idx`, when given, speeds up element
// look-ups within one batch.
void mutate(json::Value& node, std::span<const seg> segs, leafAct& leaf, bool create, opIndex* idx = nullptr);

// Applies a batch in order to the document (an object); returns how many
// operations were applied. `indexed` false uses a plain scan per look-up (the
// reference the index is checked against).
size_t applyOps(json::Value& doc, const std::vector<Op>& ops, bool indexed = true);
// The same with an index kept from one batch to the next: valid as long as
// every change of the document between the batches went through applyOps
// with this index (the caller drops it otherwise).
size_t applyOps(json::Value& doc, const std::vector<Op>& ops, opIndex& idx);
std::shared_ptr<opIndex> newOpIndex();
// One operation of a batch, as applyOps applies it (`idx` may be null); false
// when it is skipped (invalid path or value).
bool applyOp(json::Value& doc, const Op& op, opIndex* idx);
// findIdx through an index: the same element, found by the tables `idx` keeps
// for `a` (built on first use). `idx` must be valid for the document holding
// `a`, as for applyOps; the next batch may then be applied with it.
long findIdx(const json::Array& a, char kind, std::string_view key, opIndex& idx);

// Reads a batch (a JSON array of operation objects) from its raw text
// (document/body.cpp, with the reading of a synchronisation body) into
// `out`. A failure carries a short reason ("json", "not an array", "too many
// operations", ...), `out` then unspecified; the text must be valid JSON (the
// caller has validated it) and is read with simdjson On Demand. `capacity` is
// the number of bytes readable from raw.data(); with room for simdjson's
// padding the text is read in place, else it is copied.
platform::Status parseBatch(std::string_view raw, std::vector<Op>& out, size_t capacity = 0);

}  // namespace document
