// Consistency fingerprints of a document.
#pragma once
#include <cstdint>
#include <string_view>

#include "document/store.h"
#include "json/value.h"

// 32-bit FNV-1a of the bytes of s.
uint32_t fnv1a(std::string_view s);
// The fingerprint map of a document (computed afresh, no cache).
chkMap fingerprints(const json::Value& doc);
