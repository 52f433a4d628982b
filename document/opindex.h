// The element index of the arrays batches look into, kept through the
// batches' own changes (document/opindex.cpp). Used by mutate; a store keeps
// one from batch to batch (`Store::opIdx`, under `Store::mu`). Not locked
// itself: one user at a time.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "json/value.h"

namespace document {

// The key an element has for a segment kind ('i': its "id" as identifier
// text, 'j': its journal key), if any; false when it has none.
bool elemKey(const json::Value& e, char kind, std::string& out);
// Whether an element has `key` for a segment kind: the test of a first-match scan.
bool elemMatches(const json::Value& e, char kind, std::string_view key);

namespace opidx {

// First index of every key of one array for one segment kind: an open
// addressing table of (hash, index) pairs. Keys are not stored; a candidate is
// confirmed by looking at the element it points to.
class keyTable {
public:
    static constexpr size_t npos = size_t(-1);

    void build(const json::Array& a, char kind);
    long find(const json::Array& a, char kind, std::string_view key) const;
    // Element n, which had the key `old` (when hadOld), now has another key or none.
    void changed(const json::Array& a, size_t n, char kind, bool hadOld, const std::string& old);
    // The last element is new.
    void appended(const json::Array& a, char kind);
    // Element n, which had the key `old` (when hadOld), was erased.
    void erased(const json::Array& a, size_t n, char kind, bool hadOld, const std::string& old);

private:
    // A slot holds the hash in its high half and index + 1 in its low half; 0 is empty.
    static uint64_t pack(uint32_t h, size_t idx) { return (uint64_t(h) << 32) | uint64_t(idx + 1); }
    static uint32_t hashAt(uint64_t sl) { return uint32_t(sl >> 32); }
    static size_t idxAt(uint64_t sl) { return size_t(uint32_t(sl)) - 1; }
    size_t idxOf(size_t i) const { return idxAt(slots_[i]); }
    size_t mask() const { return slots_.size() - 1; }

    static long scanFrom(const json::Array& a, size_t from, char kind, std::string_view key);
    size_t slotOf(const json::Array& a, char kind, std::string_view key, uint32_t h) const;
    // The slot of hash h that points at element n (whatever n holds now).
    size_t slotPointing(uint32_t h, size_t n) const;
    void insert(uint32_t h, size_t idx);
    void grow();
    // Linear-probing deletion: later entries of the run move back so that
    // every entry stays reachable from its home slot.
    void erase(size_t i);

    std::vector<uint64_t> slots_;
    size_t count_ = 0;
};

}  // namespace opidx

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

    // The index of the first element of `a` with `key`, or -1.
    long find(const json::Array& a, char kind, std::string_view key);
    // The keys element n of `a` has for the kinds indexed in `a`.
    keys keysOf(const json::Array& a, size_t n) const;
    // Element n now holds something else than `before` described.
    void changed(const json::Array& a, size_t n, const keys& before);
    // A new last element.
    void appended(const json::Array& a);
    // Element n, described by `before`, has been erased; later ones moved down.
    void erased(const json::Array& a, size_t n, const keys& before);
    // `v` is about to be destroyed: drop every array inside it. Iterative, as
    // values may nest deeply.
    void forget(const json::Value& v);

private:
    struct arrIdx {
        bool builtI = false, builtJ = false;
        size_t seen = 0;  // the array's size after the last change the index followed
        opidx::keyTable i, j;
    };
    // The array looked at last: batches mostly stay in one collection.
    arrIdx* lookup(const json::Array* a) const;
    mutable const json::Array* last_ = nullptr;
    mutable arrIdx* lastIdx_ = nullptr;
    std::unordered_map<const json::Array*, arrIdx> m_;
};

}  // namespace document
