// Consistency fingerprints of a document.
#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "document/ops.h"
#include "document/store.h"
#include "json/value.h"

namespace document {

// 32-bit FNV-1a of the bytes of s.
uint32_t fnv1a(std::string_view s);
// The fingerprint map of a document (computed afresh, no cache).
chkMap fingerprints(const json::Value& doc);
// The same map brought up to date from `base` for the top-level members
// named in `touched` (the others are taken as they are in base).
chkMap fingerprintsFrom(const json::Value& doc, const chkMap& base, const std::set<std::string, std::less<>>& touched);
// applyOps with `idx`, keeping `fp` (the map of doc before the batch, but
// for the members named in `stale`) the map of doc after it: an operation
// below an element of an array member, or a member of an object member,
// changes the member's entry by that element's part alone; any other
// operation adds its top-level member to `stale`, to be walked again.
size_t applyOpsPrinted(json::Value& doc, const std::vector<Op>& ops, opIndex& idx, chkMap& fp,
                       std::set<std::string, std::less<>>& stale);

}  // namespace document
