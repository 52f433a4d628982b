/*
 * Looks up members by name and hands them over as C++ types, with number conversion left to two
 * functions: intOf, which clamps, and wholeOf, which refuses.
 */
#include "json/member.h"

#include <cmath>

namespace json {

std::string textOf(const Value& o, std::string_view key) {
    const Value* v = o.get(key);
    return v && v->isString() ? std::string(v->asString()) : std::string();
}

int64_t intOf(const Value* v) {
    if (!v || !v->isNumber()) return 0;
    double d = v->asNumber();
    if (std::isnan(d)) return 0;
    // Casting a double of 2^63 (about 9.223e18) or more to int64_t is undefined, so the bounds
    // stop just short of it: 1e19 gives 9200000000000000000.
    if (d >= 9.2e18) return int64_t(9.2e18);
    if (d <= -9.2e18) return int64_t(-9.2e18);
    return int64_t(d);
}

bool wholeOf(const Value* v, int64_t& out) {
    if (!v || !v->isNumber()) return false;
    double d = v->asNumber();
    // NaN is refused because it differs from itself; infinity equals its own trunc and falls to
    // the range test. 3.5 is refused, 3.0 gives 3.
    if (std::trunc(d) != d || d < -9.2e18 || d > 9.2e18) return false;
    out = static_cast<int64_t>(d);
    return true;
}

void takeText(const Value& o, std::string_view key, std::string& out) {
    if (const Value* v = o.get(key); v && v->isString()) out = std::string(v->asString());
}

void takeBool(const Value& o, std::string_view key, bool& out) {
    if (const Value* v = o.get(key); v && v->isBool()) out = v->asBool();
}

// The result can be dropped because wholeOf writes `out` only on success.
void takeWhole(const Value& o, std::string_view key, int64_t& out) { wholeOf(o.get(key), out); }

bool readText(const Value& o, std::string_view key, std::string& out, bool* present) {
    const Value* v = o.get(key);
    if (!v || v->isNull()) return true;
    if (!v->isString()) return false;
    out = std::string(v->asString());
    if (present) *present = true;
    return true;
}

bool readWhole(const Value& o, std::string_view key, int64_t& out) {
    const Value* v = o.get(key);
    if (!v || v->isNull()) return true;
    return wholeOf(v, out);
}

}  // namespace json
