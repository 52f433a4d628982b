// Readers of the members of a JSON object, in two manners: lenient (a
// member of another type reads as absent) for stored files and peers'
// answers, strict (a member of another type is an error) for request bodies.
// Every reader takes any value: a value that is not an object has no member.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "json/value.h"

namespace json {

// The text of a member; empty when absent or not a text.
std::string textOf(const Value& o, std::string_view key);
// A number cut toward zero (kept within the range of int64_t); 0 when absent
// or not a number.
int64_t intOf(const Value* v);
inline int64_t intOf(const Value& o, std::string_view key) { return intOf(o.get(key)); }
// A whole number: a number without a fraction, within ±9.2e18.
bool wholeOf(const Value* v, int64_t& out);

// Lenient takers: `out` changes only when the member has the type (a whole
// number for takeWhole).
void takeText(const Value& o, std::string_view key, std::string& out);
void takeBool(const Value& o, std::string_view key, bool& out);
void takeWhole(const Value& o, std::string_view key, int64_t& out);

// Strict readers: an absent or null member leaves `out` as it is (and
// `*present` too); another type is an error (false).
bool readText(const Value& o, std::string_view key, std::string& out, bool* present = nullptr);
bool readWhole(const Value& o, std::string_view key, int64_t& out);

}  // namespace json
