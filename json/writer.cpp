#include "json/writer.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace json {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Output written through a raw pointer into the string, grown by doubling;
// the string's size is set to what was written by finish(). Appending one
// byte is a store and an increment, with one bounds check per item.
class Sink {
public:
    explicit Sink(std::string& s) : s_(s), used0_(s.size()), p_(s.data() + s.size()), e_(p_) {}
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;
    ~Sink() { finish(); }
    // Room for n more bytes.
    char* need(size_t n) {
        if (size_t(e_ - p_) < n) grow(n);
        return p_;
    }
    void put(char c) { *p_++ = c; }
    void put(const char* t, size_t n) { std::memcpy(p_, t, n); p_ += n; }
    char*& pos() { return p_; }
    void finish() {
        if (!done_) {
            s_.resize(size_t(p_ - s_.data()));
            done_ = true;
        }
    }

private:
    // Grows by what this sink has written so far (at least n), so that a short
    // write into a long string does not touch the string's spare room.
    void grow(size_t n) {
        size_t used = size_t(p_ - s_.data());
        size_t size = used + std::max(n, used - used0_) + 64;
#if defined(__cpp_lib_string_resize_and_overwrite)
        // The new room is written before it is read: no need to clear it.
        s_.resize_and_overwrite(size, [](char*, size_t k) { return k; });
#else
        s_.resize(size);
#endif
        p_ = s_.data() + used;
        e_ = s_.data() + s_.size();
    }
    std::string& s_;
    size_t used0_;
    char* p_;
    char* e_;
    bool done_ = false;
};

char* escapeU(char* p, unsigned c) {
    p[0] = '\\';
    p[1] = 'u';
    p[2] = kHex[(c >> 12) & 0xF];
    p[3] = kHex[(c >> 8) & 0xF];
    p[4] = kHex[(c >> 4) & 0xF];
    p[5] = kHex[c & 0xF];
    return p + 6;
}

// Length of the valid UTF-8 sequence starting at s[i], or 0 when invalid.
size_t utf8Len(const unsigned char* s, size_t i, size_t n) {
    unsigned c = s[i];
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) {
        if (i + 1 < n && (s[i + 1] & 0xC0) == 0x80) return 2;
        return 0;
    }
    if (c >= 0xE0 && c <= 0xEF) {
        if (i + 2 >= n) return 0;
        unsigned c1 = s[i + 1], c2 = s[i + 2];
        if ((c1 & 0xC0) != 0x80 || (c2 & 0xC0) != 0x80) return 0;
        if (c == 0xE0 && c1 < 0xA0) return 0;   // overlong
        if (c == 0xED && c1 >= 0xA0) return 0;  // surrogates
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (i + 3 >= n) return 0;
        unsigned c1 = s[i + 1], c2 = s[i + 2], c3 = s[i + 3];
        if ((c1 & 0xC0) != 0x80 || (c2 & 0xC0) != 0x80 || (c3 & 0xC0) != 0x80) return 0;
        if (c == 0xF0 && c1 < 0x90) return 0;
        if (c == 0xF4 && c1 >= 0x90) return 0;
        return 4;
    }
    return 0;
}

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

// Copies n < 16 bytes with at most two overlapping loads and stores.
inline void copySmall(char* p, const void* src, size_t n) {
    const auto* s = static_cast<const unsigned char*>(src);
    if (n >= 8) {
        uint64_t a, b;
        std::memcpy(&a, s, 8);
        std::memcpy(&b, s + n - 8, 8);
        std::memcpy(p, &a, 8);
        std::memcpy(p + n - 8, &b, 8);
    } else if (n >= 4) {
        uint32_t a, b;
        std::memcpy(&a, s, 4);
        std::memcpy(&b, s + n - 4, 4);
        std::memcpy(p, &a, 4);
        std::memcpy(p + n - 4, &b, 4);
    } else {
        for (size_t k = 0; k < n; ++k) p[k] = char(s[k]);
    }
}

#if defined(__SSE2__)
// Bytes of v that need a look (escapes, control characters, bytes of
// multi-byte sequences) as a bit mask.
inline unsigned specialMask(__m128i v) {
    __m128i m = _mm_or_si128(
        _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(0x20)), _mm_cmpeq_epi8(v, _mm_set1_epi8('"'))),
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\\')), _mm_cmpeq_epi8(v, _mm_set1_epi8('<'))),
                     _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('>')), _mm_cmpeq_epi8(v, _mm_set1_epi8('&')))));
    return unsigned(_mm_movemask_epi8(m));
}
#endif

// The escaped form of each ASCII byte that needs one, padded to 8 bytes so
// that it is copied in one move.
struct EscText {
    char t[128][8];
    unsigned char len[128];
    constexpr EscText() : t(), len() {
        for (int c = 0; c < 128; ++c) {
            char* o = t[c];
            o[0] = '\\';
            switch (c) {
            case '"': o[1] = '"'; len[c] = 2; break;
            case '\\': o[1] = '\\'; len[c] = 2; break;
            case '\n': o[1] = 'n'; len[c] = 2; break;
            case '\r': o[1] = 'r'; len[c] = 2; break;
            case '\t': o[1] = 't'; len[c] = 2; break;
            default:  // other control characters, < > &
                o[1] = 'u';
                o[2] = '0';
                o[3] = '0';
                o[4] = kHex[(c >> 4) & 0xF];
                o[5] = kHex[c & 0xF];
                len[c] = 6;
            }
        }
    }
};
constexpr EscText kEscText;

// One byte that needs a look at s[i]: an ASCII escape, a UTF-8 sequence
// copied as it is, U+2028/U+2029 escaped, a broken sequence as U+FFFD.
// Advances i; room for 8 bytes at p.
inline char* escapeOne(char* p, const unsigned char* s, size_t& i, size_t n) {
    unsigned char c = s[i];
    if (c < 0x80) {
        std::memcpy(p, kEscText.t[c], 8);
        ++i;
        return p + kEscText.len[c];
    }
    size_t len = utf8Len(s, i, n);
    if (len == 0) {
        std::memcpy(p, "\\ufffd", 6);
        ++i;
        return p + 6;
    }
    if (len == 3 && c == 0xE2 && s[i + 1] == 0x80 && (s[i + 2] & 0xFE) == 0xA8) {
        // U+2028 and U+2029 break JavaScript string literals.
        p = escapeU(p, 0x2028 | (s[i + 2] & 1));
        i += 3;
        return p;
    }
    for (size_t k = 0; k < len; ++k) p[k] = char(s[i + k]);
    i += len;
    return p + len;
}

// Byte by byte from s[i] up to s[end] (a sequence that starts before end is
// finished; n bytes in all).
inline char* escapeUntil(char* p, const unsigned char* s, size_t& i, size_t end, size_t n) {
    while (i < end) {
        unsigned char c = s[i];
        if (kEsc.t[c] == 0) {
            *p++ = char(c);
            ++i;
        } else {
            p = escapeOne(p, s, i, n);
        }
    }
    return p;
}

// Escapes the n bytes at s (not the quotes) to p, which has room for 6n + 16
// bytes: plain blocks of sixteen bytes are copied at once; a block with
// bytes that need a look is finished byte by byte.
char* escapeBody(char* p, const unsigned char* s, size_t n) {
    size_t i = 0;
#if defined(__SSE2__)
    while (n - i >= 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
        unsigned mask = specialMask(v);
        if (mask == 0) {
            i += 16;
            p += 16;
            continue;
        }
        size_t end = i + 16;
        unsigned k = unsigned(__builtin_ctz(mask));
        i += k;
        p += k;
        p = escapeUntil(p, s, i, end, n);
    }
    if (n >= 16 && i < n) {
        // The last sixteen bytes, overlapping what was already done: when
        // the remaining ones are plain they are copied at once.
        size_t rest = n - i;
        unsigned mask = specialMask(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + n - 16))) >> (16 - rest);
        if (mask == 0) {
            copySmall(p, s + i, rest);
            return p + rest;
        }
    }
#endif
    return escapeUntil(p, s, i, n, n);
}

// Long strings go in slices, so that the room asked for stays small; a slice
// never ends inside a UTF-8 sequence.
constexpr size_t kSlice = 1 << 16;

void putString(Sink& out, std::string_view sv) {
    const auto* s = reinterpret_cast<const unsigned char*>(sv.data());
    size_t n = sv.size();
    if (n <= kSlice) {
        char* p = out.need(6 * n + 18);
        *p++ = '"';
        p = escapeBody(p, s, n);
        *p++ = '"';
        out.pos() = p;
        return;
    }
    out.need(1);
    out.put('"');
    size_t i = 0;
    while (i < n) {
        size_t k = std::min(kSlice, n - i);
        if (i + k < n) {
            // Back up to the start of a sequence (at most three bytes).
            size_t b = k;
            while (b > k - 4 && (s[i + b] & 0xC0) == 0x80) --b;
            k = b;
        }
        char* p = out.need(6 * k + 16);
        out.pos() = escapeBody(p, s + i, k);
        i += k;
    }
    out.need(1);
    out.put('"');
}

// The integer text of i, written backwards two digits at a time.
const char kDigits2[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

inline int digitCount(uint64_t u) {
    int n = 1;
    for (;;) {
        if (u < 10) return n;
        if (u < 100) return n + 1;
        if (u < 1000) return n + 2;
        if (u < 10000) return n + 3;
        u /= 10000;
        n += 4;
    }
}

inline char* putInt(char* p, int64_t v) {
    uint64_t u = v < 0 ? 0 - uint64_t(v) : uint64_t(v);
    if (v < 0) *p++ = '-';
    if (u < 10) {
        *p = char('0' + u);
        return p + 1;
    }
    if (u < 100) {
        std::memcpy(p, kDigits2 + 2 * u, 2);
        return p + 2;
    }
    int len = digitCount(u);
    char* e = p + len;
    char* b = e;
    while (u >= 100) {
        unsigned r = unsigned(u % 100);
        u /= 100;
        b -= 2;
        std::memcpy(b, kDigits2 + 2 * r, 2);
    }
    if (u >= 10) {
        b -= 2;
        std::memcpy(b, kDigits2 + 2 * u, 2);
    } else {
        *--b = char('0' + u);
    }
    return e;
}

// The shortest digits of d in plain positional notation at p (room for 400
// bytes: the longest is the smallest denormal, 0. and 323 zeros and digits).
char* putPlain(char* p, double d) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);  // shortest digits
    const char* t = buf;
    const char* end = r.ptr;
    bool neg = *t == '-';
    if (neg) ++t;
    char digits[24];
    size_t nd = 0;
    while (t < end && *t != 'e') {
        if (*t != '.') digits[nd++] = *t;
        ++t;
    }
    int exp = 0;
    if (t < end) {  // 'e', a sign, then the exponent's digits
        ++t;
        bool eneg = *t == '-';
        if (*t == '-' || *t == '+') ++t;
        while (t < end) exp = exp * 10 + (*t++ - '0');
        if (eneg) exp = -exp;
    }
    if (nd == 1 && digits[0] == '0') {
        *p++ = '0';
        return p;
    }
    if (neg) *p++ = '-';
    // value = 0.digits * 10^(exp+1)
    int point = exp + 1;  // digits before the decimal point
    if (point <= 0) {
        *p++ = '0';
        *p++ = '.';
        std::memset(p, '0', size_t(-point));
        p += -point;
        std::memcpy(p, digits, nd);
        p += nd;
    } else if (size_t(point) >= nd) {
        std::memcpy(p, digits, nd);
        p += nd;
        std::memset(p, '0', size_t(point) - nd);
        p += size_t(point) - nd;
    } else {
        std::memcpy(p, digits, size_t(point));
        p += point;
        *p++ = '.';
        std::memcpy(p, digits + point, nd - size_t(point));
        p += nd - size_t(point);
    }
    return p;
}

constexpr size_t kNumberRoom = 400;

// Numbers with one to four decimals below 1e9 (marks, coefficients, amounts):
// d * 10^k is a whole number N and N / 10^k reads back as d, so N's digits
// with the point put back are a text that reads back. Below 1e9 two texts
// with at most four decimals are 10^-4 apart, far more than the spacing of
// doubles, so it is the only one with that many decimals and, trailing zeros
// dropped, the shortest. nullptr when d is not such a number.
char* putFewDecimals(char* p, double d) {
    static const double kPow[] = {1, 10, 100, 1000, 10000};
    static const uint64_t kPowI[] = {1, 10, 100, 1000, 10000};
    for (int k = 1; k <= 4; ++k) {
        double sc = d * kPow[k];
        int64_t n = int64_t(sc);
        if (double(n) != sc || double(n) / kPow[k] != d) continue;
        uint64_t u = n < 0 ? 0 - uint64_t(n) : uint64_t(n);
        int dec = k;
        while (dec > 0 && u % 10 == 0) { u /= 10; --dec; }
        if (dec == 0) return nullptr;  // a whole number: not this path
        if (n < 0) *p++ = '-';
        p = putInt(p, int64_t(u / kPowI[dec]));
        *p++ = '.';
        uint64_t frac = u % kPowI[dec];
        for (int j = dec - 1; j >= 0; --j) {
            p[j] = char('0' + frac % 10);
            frac /= 10;
        }
        return p + dec;
    }
    return nullptr;
}

// Room for kNumberRoom bytes at p.
char* putNumber(char* p, double d) {
    if (!std::isfinite(d)) {
        std::memcpy(p, "null", 4);
        return p + 4;
    }
    if (d == 0) {
        if (std::signbit(d)) *p++ = '-';
        *p++ = '0';
        return p;
    }
    // Whole numbers below 2^53 are most of a school's numbers (grades, ids,
    // counters): their shortest form is their integer text.
    double a = std::fabs(d);
    if (a < 9007199254740992.0) {
        int64_t i = int64_t(d);
        if (double(i) == d) return putInt(p, i);
    }
    if (a >= 1e-6 && a < 1e21) {
        if (a < 1e9) {
            if (char* q = putFewDecimals(p, d)) return q;
        }
        return putPlain(p, d);
    }
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    // "1e-07" -> "1e-7", "1e+21" -> "1e+21"
    std::string_view t(buf, size_t(r.ptr - buf));
    size_t e = t.find('e');
    if (e != std::string_view::npos && e + 2 < t.size() && t[e + 2] == '0') {
        std::memcpy(p, t.data(), e + 2);
        p += e + 2;
        size_t k = e + 2;
        while (k + 1 < t.size() && t[k] == '0') ++k;
        std::memcpy(p, t.data() + k, t.size() - k);
        return p + (t.size() - k);
    }
    std::memcpy(p, t.data(), t.size());
    return p + t.size();
}


// Room that one member or element asks for before it is written: a short
// name, its quotes, colon and comma, and the longest number or literal.
constexpr size_t kItemRoom = 18 + 2 + kNumberRoom;

// A string held inside its value (up to 14 bytes) with nothing to escape:
// the value's 16 bytes are copied at once and the closing quote put after
// the text. False (nothing written) otherwise. Room for 18 bytes at p.
inline bool putInline(char*& p, const Value& v, std::string_view sv) {
#if defined(__SSE2__)
    if (sv.data() != reinterpret_cast<const char*>(&v) || sv.size() > 14) return false;
    size_t n = sv.size();
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&v));
    if (specialMask(x) & ((1u << n) - 1)) return false;
    p[0] = '"';
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 1), x);
    p[1 + n] = '"';
    p += n + 2;
    return true;
#else
    (void)p; (void)v; (void)sv;
    return false;
#endif
}

// A string value; room for kItemRoom bytes at the sink's position.
inline void putStringValue(Sink& out, const Value& v) {
    std::string_view sv = v.asString();
    if (putInline(out.pos(), v, sv)) return;
    putString(out, sv);
}

// A scalar; room for kItemRoom bytes at the sink's position.
inline void putScalarRoom(Sink& out, const Value& v) {
    char*& p = out.pos();
    switch (v.type()) {
    case Type::Null: std::memcpy(p, "null", 4); p += 4; break;
    case Type::Bool:
        if (v.asBool()) { std::memcpy(p, "true", 4); p += 4; }
        else { std::memcpy(p, "false", 5); p += 5; }
        break;
    case Type::Number: {
        double d = v.asNumber();
        if (std::fabs(d) < 9007199254740992.0 && d != 0) {
            int64_t i = int64_t(d);
            if (double(i) == d) {
                p = putInt(p, i);
                break;
            }
        }
        p = putNumber(p, d);
        break;
    }
    case Type::String: putStringValue(out, v); break;
    default: break;
    }
}

// Iterative, so that the deepest value the reader accepts cannot overflow the
// stack. Each frame runs through the members or elements of its container in
// one loop and leaves it only to open a child container.
void writeCompact(Sink& out, const Value& root) {
    if (!root.isArray() && !root.isObject()) {
        out.need(kItemRoom);
        putScalarRoom(out, root);
        return;
    }
    struct Frame { const Value* v; size_t i; };
    std::vector<Frame> stack;
    stack.reserve(16);
    out.need(1);
    out.put(root.isArray() ? '[' : '{');
    stack.push_back({&root, 0});
    while (!stack.empty()) {
        Frame& f = stack.back();
        const Value* child = nullptr;
        const bool array = f.v->isArray();
        const Array* a = array ? &f.v->asArray() : nullptr;
        const Object* o = array ? nullptr : &f.v->asObject();
        const size_t n = array ? a->size() : o->size();
        size_t i = f.i;
        for (; i < n; ++i) {
            out.need(kItemRoom);
            if (i > 0) out.put(',');
            const Value* e;
            if (array) {
                e = &(*a)[i];
            } else {
                const Member& m = o->at(i);
                std::string_view name = m.name();
                if (!putInline(out.pos(), m.key, name)) {
                    putString(out, name);
                    out.need(kItemRoom);
                }
                out.put(':');
                e = &m.value;
            }
            Type t = e->type();
            if (t == Type::Array || t == Type::Object) {
                child = e;
                break;
            }
            putScalarRoom(out, *e);
        }
        if (!child) {
            out.need(1);
            out.put(array ? ']' : '}');
            stack.pop_back();
            continue;
        }
        f.i = i + 1;
        // f may not be used after this push.
        out.put(child->isArray() ? '[' : '{');
        stack.push_back({child, 0});
    }
}

}  // namespace

void writeString(std::string& out, std::string_view s) {
    Sink k(out);
    putString(k, s);
}

void writeNumber(std::string& out, double d) {
    Sink k(out);
    k.pos() = putNumber(k.need(kNumberRoom), d);
}

void plainNumber(std::string& out, double d) {
    Sink k(out);
    char* p = k.need(kNumberRoom);
    if (!std::isfinite(d)) {
        std::memcpy(p, "null", 4);
        k.pos() = p + 4;
        return;
    }
    k.pos() = putPlain(p, d);
}

void writeInt(std::string& out, int64_t i) {
    Sink k(out);
    k.pos() = putInt(k.need(24), i);
}

void write(std::string& out, const Value& v) {
    Sink k(out);
    writeCompact(k, v);
}

std::string toJson(const Value& v) {
    std::string out;
    write(out, v);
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

Writer& Writer::open(char bracket, bool object) {
    beforeValue();
    out_ += bracket;
    stack_.push_back({object, true});
    return *this;
}

Writer& Writer::close(char bracket) {
    bool empty = stack_.back().first;
    stack_.pop_back();
    if (indent_ > 0 && !empty) newline();
    out_ += bracket;
    return *this;
}

Writer& Writer::beginObject() { return open('{', true); }
Writer& Writer::endObject() { return close('}'); }
Writer& Writer::beginArray() { return open('[', false); }
Writer& Writer::endArray() { return close(']'); }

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
        write(out_, v);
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
        write(out_, v);
    }
    return *this;
}

}  // namespace json
