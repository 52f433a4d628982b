// JSON reader on simdjson: text in, a document value out.
//
// Input nested deeper than maxDepth (10000) levels is a parse error, never a
// crash. Duplicate object members: the last one wins. Every number becomes a
// double. Text after the value (other than white space) is an error.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "json/value.h"
#include "platform/result.h"

namespace json {

constexpr size_t maxDepth = 10000;

// Integer literals too long for 64 bits (simdjson refuses them) rewritten
// with a ".0" so that they read as doubles, as every number is one; empty
// when the text holds none. Strings are left untouched.
std::string widenBigIntegers(std::string_view text);

// The value, or a failure on any error: "JSON illisible : " and the
// parser's short English reason. A Result converts to std::optional<Value>
// for the callers that keep only the value.
platform::Result<Value> parse(std::string_view text);

}  // namespace json
