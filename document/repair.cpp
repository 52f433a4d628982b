// Mending of lone surrogate escapes and out-of-range numbers in a body.
#include "document/repair.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/text.h"

namespace document {

namespace {

// The code unit of "\uXXXX" at t[i] (the backslash), or -1.
long escapeAt(std::string_view t, size_t i) {
    // The size test comes first, so an index near or past the end gives -1 and the scan can ask
    // about the escape after this one without a check of its own.
    if (i + 6 > t.size() || t[i] != '\\' || t[i + 1] != 'u') return -1;
    long v = 0;
    for (size_t k = 2; k < 6; ++k) {
        int h = platform::hexDigit(t[i + k]);
        if (h < 0) return -1;
        v = v * 16 + h;
    }
    return v;
}

// strtod sets ERANGE for numbers too small as well as too large, so the infinity test lets 1e-400
// through and catches 1e400 and -1e400. errno is cleared first because a successful strtod leaves
// an old value in place.
bool outOfRange(std::string_view tok) {
    std::string s(tok);
    errno = 0;
    double d = std::strtod(s.c_str(), nullptr);
    return errno == ERANGE && std::isinf(d);
}

}  // namespace

// One forward scan with a stack of open brackets. Escapes are mended in place; bad operations are
// noted as ranges and replaced at the end, so positions hold during the scan. For
// {"ops":[{"v":1e400},3]} the range is 8 to 19 and the result is {"ops":[{},3]}.
std::string repairSyncBody(std::string_view body) {
    std::string out(body);
    bool changed = false;
    std::vector<std::pair<size_t, size_t>> dropped;  // operations to replace by {}
    std::vector<char> stack;
    std::string lastKey;      // the last member name read directly in the body object
    bool inOps = false;       // stack[1] is the "ops" array
    size_t opStart = 0;       // where the current operation began (inside the ops array)
    bool opOpen = false;
    bool opBad = false;
    auto endOp = [&](size_t end) {
        if (opOpen && opBad) dropped.emplace_back(opStart, end);
        opOpen = opBad = false;
    };
    auto valueStarts = [&](size_t i) {
        // Depth 2 inside the ops array is the level of its elements. The bracket case calls this
        // before its push, so an operation's range begins at its own opening bracket.
        if (inOps && stack.size() == 2 && !opOpen) {
            opOpen = true;
            opBad = false;
            opStart = i;
        }
    };
    size_t i = 0, n = out.size();
    while (i < n) {
        char c = out[i];
        if (c == '"') {
            valueStarts(i);
            size_t start = i + 1;
            ++i;
            while (i < n && out[i] != '"') {
                if (out[i] != '\\') { ++i; continue; }
                long u = escapeAt(out, i);
                if (u < 0) { i += 2; continue; }
                if (u >= 0xD800 && u <= 0xDBFF) {
                    long low = escapeAt(out, i + 6);
                    if (low >= 0xDC00 && low <= 0xDFFF) { i += 12; continue; }
                } else if (!(u >= 0xDC00 && u <= 0xDFFF)) {
                    i += 6;
                    continue;
                }
                // The replacement has six characters like the escape it covers, so n, opStart and
                // the ranges already noted stay right.
                out.replace(i, 6, "\\ufffd");
                changed = true;
                i += 6;
            }
            size_t end = i;
            ++i;
            if (stack.size() == 1 && stack[0] == '{') {
                size_t k = i;
                while (k < n && (out[k] == ' ' || out[k] == '\t' || out[k] == '\n' || out[k] == '\r')) ++k;
                // The colon tells a member name from a string value at the same depth, which must
                // not overwrite lastKey.
                if (k < n && out[k] == ':') lastKey.assign(out, start, end - start);
            }
            if (inOps && stack.size() == 2) endOp(i);
            continue;
        }
        if (c == '{' || c == '[') {
            valueStarts(i);
            stack.push_back(c);
            if (stack.size() == 2 && c == '[' && stack[0] == '{' && lastKey == "ops") inOps = true;
            ++i;
            continue;
        }
        if (c == '}' || c == ']') {
            if (!stack.empty()) stack.pop_back();
            ++i;
            // After the pop, depth 2 means a bracketed operation has just closed; a smaller depth
            // means the array itself has.
            if (inOps && stack.size() == 2) endOp(i);
            if (stack.size() < 2) inOps = false;
            continue;
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            valueStarts(i);
            size_t start = i;
            while (i < n && ((out[i] >= '0' && out[i] <= '9') || out[i] == '.' || out[i] == 'e' || out[i] == 'E' ||
                             out[i] == '+' || out[i] == '-'))
                ++i;
            // A number at whatever depth inside the open operation condemns the whole operation.
            if (inOps && stack.size() >= 2 && opOpen && outOfRange(std::string_view(out).substr(start, i - start)))
                opBad = true;
            if (inOps && stack.size() == 2) endOp(i);
            continue;
        }
        if (c == 't' || c == 'f' || c == 'n') {
            valueStarts(i);
            while (i < n && out[i] >= 'a' && out[i] <= 'z') ++i;
            if (inOps && stack.size() == 2) endOp(i);
            continue;
        }
        ++i;
    }
    if (dropped.empty()) return changed ? out : std::string();
    std::string res;
    res.reserve(out.size());
    size_t at = 0;
    // Ranges were noted in scan order and do not overlap, so copying the gaps between them is
    // enough.
    for (auto [from, to] : dropped) {
        res.append(out, at, from - at);
        res += "{}";
        at = to;
    }
    res.append(out, at, std::string::npos);
    return res;
}

size_t nestingOf(std::string_view t) {
    size_t depth = 0, best = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        char c = t[i];
        if (c == '"') {
            ++i;
            while (i < t.size() && t[i] != '"') i += t[i] == '\\' ? 2 : 1;
        } else if (c == '{' || c == '[') {
            if (++depth > best) best = depth;
        } else if (c == '}' || c == ']') {
            // A closing bracket with nothing open is ignored, since the unsigned depth would wrap
            // round.
            if (depth) --depth;
        }
    }
    return best;
}

}  // namespace document
