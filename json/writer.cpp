#include "json/writer.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace json {

namespace {

const char kHex[] = "0123456789abcdef";

void escapeU(std::string& out, unsigned c) {
    out += "\\u";
    out += kHex[(c >> 12) & 0xF];
    out += kHex[(c >> 8) & 0xF];
    out += kHex[(c >> 4) & 0xF];
    out += kHex[c & 0xF];
}

// Length of the valid UTF-8 sequence starting at s[i], or 0 when invalid.
size_t utf8Len(std::string_view s, size_t i) {
    auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned c = b(i);
    size_t n = s.size();
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) {
        if (i + 1 < n && (b(i + 1) & 0xC0) == 0x80) return 2;
        return 0;
    }
    if (c >= 0xE0 && c <= 0xEF) {
        if (i + 2 >= n) return 0;
        unsigned c1 = b(i + 1), c2 = b(i + 2);
        if ((c1 & 0xC0) != 0x80 || (c2 & 0xC0) != 0x80) return 0;
        if (c == 0xE0 && c1 < 0xA0) return 0;   // overlong
        if (c == 0xED && c1 >= 0xA0) return 0;  // surrogates
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (i + 3 >= n) return 0;
        unsigned c1 = b(i + 1), c2 = b(i + 2), c3 = b(i + 3);
        if ((c1 & 0xC0) != 0x80 || (c2 & 0xC0) != 0x80 || (c3 & 0xC0) != 0x80) return 0;
        if (c == 0xF0 && c1 < 0x90) return 0;
        if (c == 0xF4 && c1 >= 0x90) return 0;
        return 4;
    }
    return 0;
}

}  // namespace

namespace {

// 1 for the ASCII bytes that cannot stand as they are inside a string, 2 for
// the bytes that start a multi-byte UTF-8 sequence (checked one by one).
struct EscTable {
    unsigned char t[256];
    constexpr EscTable() : t() {
        for (int c = 0; c < 256; ++c) {
            if (c < 0x20 || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&') t[c] = 1;
            else if (c >= 0x80) t[c] = 2;
            else t[c] = 0;
        }
    }
};
constexpr EscTable kEsc;

}  // namespace

void writeString(std::string& out, std::string_view s) {
    const char* p = s.data();
    const size_t n = s.size();
    out.reserve(out.size() + n + 2);
    out += '"';
    size_t i = 0, run = 0;  // run: start of the pending span of bytes copied as they are
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(p[i]);
        unsigned char k = kEsc.t[c];
        if (k == 0) {
            ++i;
            continue;
        }
        if (k == 2) {
            size_t len = utf8Len(s, i);
            // U+2028 and U+2029 break JavaScript string literals.
            bool sep = len == 3 && c == 0xE2 && static_cast<unsigned char>(p[i + 1]) == 0x80 &&
                       (static_cast<unsigned char>(p[i + 2]) & 0xFE) == 0xA8;
            if (len != 0 && !sep) {
                i += len;
                continue;
            }
            out.append(p + run, i - run);
            if (len == 0) {
                out += "\\ufffd";
                ++i;
            } else {
                escapeU(out, 0x2028 | (static_cast<unsigned char>(p[i + 2]) & 1));
                i += 3;
            }
            run = i;
            continue;
        }
        out.append(p + run, i - run);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: escapeU(out, c); break;  // other control characters, < > &
        }
        ++i;
        run = i;
    }
    out.append(p + run, n - run);
    out += '"';
}

void writeNumber(std::string& out, double d) {
    if (!std::isfinite(d)) {
        out += "null";
        return;
    }
    if (d == 0) {
        out += std::signbit(d) ? "-0" : "0";
        return;
    }
    // Whole numbers below 2^53 are most of a school's numbers (grades, ids,
    // counters): their shortest form is their integer text.
    if (d == std::trunc(d) && std::fabs(d) < 9007199254740992.0) {
        writeInt(out, int64_t(d));
        return;
    }
    char buf[64];
    double a = std::fabs(d);
    std::to_chars_result r;
    if (a < 1e-6 || a >= 1e21) {
        r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
        // "1e-07" -> "1e-7", "1e+21" -> "1e+21"
        std::string_view t(buf, size_t(r.ptr - buf));
        size_t e = t.find('e');
        if (e != std::string_view::npos && e + 2 < t.size() && t[e + 2] == '0') {
            out.append(t.data(), e + 2);
            size_t k = e + 2;
            while (k + 1 < t.size() && t[k] == '0') ++k;
            out.append(t.data() + k, t.size() - k);
            return;
        }
        out.append(t);
        return;
    }
    plainNumber(out, d);
}

void plainNumber(std::string& out, double d) {
    if (!std::isfinite(d)) {
        out += "null";
        return;
    }
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);  // shortest digits
    std::string_view t(buf, size_t(r.ptr - buf));
    size_t e = t.find('e');
    std::string_view mant = t.substr(0, e);
    int exp = std::atoi(std::string(t.substr(e + 1)).c_str());
    bool neg = !mant.empty() && mant[0] == '-';
    if (neg) mant.remove_prefix(1);
    std::string digits;
    for (char c : mant)
        if (c != '.') digits += c;
    if (digits == "0") {
        out += "0";
        return;
    }
    if (neg) out += '-';
    // value = 0.digits * 10^(exp+1)
    int point = exp + 1;  // digits before the decimal point
    if (point <= 0) {
        out += "0.";
        out.append(size_t(-point), '0');
        out += digits;
    } else if (size_t(point) >= digits.size()) {
        out += digits;
        out.append(size_t(point) - digits.size(), '0');
    } else {
        out.append(digits, 0, size_t(point));
        out += '.';
        out.append(digits, size_t(point), std::string::npos);
    }
}

void writeInt(std::string& out, int64_t i) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, i);
    out.append(buf, size_t(r.ptr - buf));
}

namespace {

void writeScalar(std::string& out, const Value& v) {
    switch (v.type()) {
    case Type::Null: out += "null"; break;
    case Type::Bool: out += v.asBool() ? "true" : "false"; break;
    case Type::Number: writeNumber(out, v.asNumber()); break;
    case Type::String: writeString(out, v.asString()); break;
    default: break;
    }
}

// Iterative, so that the deepest value the reader accepts cannot overflow the stack.
void writeCompact(std::string& out, const Value& root) {
    struct Frame { const Value* v; size_t i; };
    std::vector<Frame> stack;
    auto open = [&](const Value& v) {
        out += v.isArray() ? '[' : '{';
        stack.push_back({&v, 0});
    };
    if (!root.isArray() && !root.isObject()) {
        writeScalar(out, root);
        return;
    }
    open(root);
    while (!stack.empty()) {
        Frame& f = stack.back();
        const Value* child;
        if (f.v->isArray()) {
            const Array& a = f.v->asArray();
            if (f.i == a.size()) { out += ']'; stack.pop_back(); continue; }
            if (f.i > 0) out += ',';
            child = &a[f.i++];
        } else {
            const Object& o = f.v->asObject();
            if (f.i == o.size()) { out += '}'; stack.pop_back(); continue; }
            if (f.i > 0) out += ',';
            const Member& m = o.at(f.i++);
            writeString(out, m.name());
            out += ':';
            child = &m.value;
        }
        if (child->isArray() || child->isObject()) open(*child);
        else writeScalar(out, *child);
    }
}

}  // namespace

void write(std::string& out, const Value& v) { writeCompact(out, v); }

std::string toJson(const Value& v) {
    std::string out;
    writeCompact(out, v);
    return out;
}

std::string toJsonIndented(const Value& v, int indent) {
    std::string out;
    Writer w(out, indent);
    w.value(v);
    return out;
}

void Writer::newline() {
    out_ += '\n';
    out_.append(stack_.size() * size_t(indent_), ' ');
}

void Writer::beforeValue() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (stack_.empty()) return;
    Level& l = stack_.back();
    if (!l.first) out_ += ',';
    l.first = false;
    if (indent_ > 0) newline();
}

Writer& Writer::beginObject() {
    beforeValue();
    out_ += '{';
    stack_.push_back({true, true});
    return *this;
}

Writer& Writer::endObject() {
    bool empty = stack_.back().first;
    stack_.pop_back();
    if (indent_ > 0 && !empty) newline();
    out_ += '}';
    return *this;
}

Writer& Writer::beginArray() {
    beforeValue();
    out_ += '[';
    stack_.push_back({false, true});
    return *this;
}

Writer& Writer::endArray() {
    bool empty = stack_.back().first;
    stack_.pop_back();
    if (indent_ > 0 && !empty) newline();
    out_ += ']';
    return *this;
}

Writer& Writer::key(std::string_view k) {
    beforeValue();
    writeString(out_, k);
    out_ += indent_ > 0 ? ": " : ":";
    afterKey_ = true;
    return *this;
}

Writer& Writer::null() { beforeValue(); out_ += "null"; return *this; }
Writer& Writer::boolean(bool b) { beforeValue(); out_ += b ? "true" : "false"; return *this; }
Writer& Writer::number(double d) { beforeValue(); writeNumber(out_, d); return *this; }
Writer& Writer::integer(int64_t i) { beforeValue(); writeInt(out_, i); return *this; }
Writer& Writer::string(std::string_view s) { beforeValue(); writeString(out_, s); return *this; }
Writer& Writer::raw(std::string_view j) { beforeValue(); out_.append(j); return *this; }

Writer& Writer::value(const Value& v) {
    if (indent_ == 0) {
        beforeValue();
        writeCompact(out_, v);
        return *this;
    }
    switch (v.type()) {
    case Type::Array:
        beginArray();
        for (const Value& e : v.asArray()) value(e);
        endArray();
        break;
    case Type::Object:
        beginObject();
        for (const Member& m : v.asObject()) {
            key(m.name());
            value(m.value);
        }
        endObject();
        break;
    default:
        beforeValue();
        writeCompact(out_, v);
    }
    return *this;
}

}  // namespace json
