// Consistency fingerprints of a document.
#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "document/store.h"
#include "json/value.h"

// 32-bit FNV-1a of the bytes of s.
uint32_t fnv1a(std::string_view s);
// The fingerprint map of a document (computed afresh, no cache).
chkMap fingerprints(const json::Value& doc);
// The same map brought up to date from `base` for the top-level members
// named in `touched` (the others are taken as they are in base).
chkMap fingerprintsFrom(const json::Value& doc, const chkMap& base, const std::set<std::string, std::less<>>& touched);
