// The one JSON writer of the server: every reply and every file goes through it.
//
// Conventions: object members in ascending byte order of their names at every
// level (Value objects are kept sorted; the streaming Writer writes members in
// the order it is given them), no spaces in the compact form, numbers as
// doubles in the shortest text that reads back (plain notation from 1e-6 up to
// 1e21, exponent notation outside), "<", ">" and "&" inside strings as
// \u003c, \u003e, \u0026, control characters escaped, U+2028 and U+2029
// escaped, invalid UTF-8 written as U+FFFD.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"

namespace json {

// Appends the quoted, escaped form of s.
void writeString(std::string& out, std::string_view s);
// Appends the shortest round-trip form of d (NaN and infinities, which no
// parsed document holds, are written as null).
void writeNumber(std::string& out, double d);
void writeInt(std::string& out, int64_t i);
// Appends the shortest digits that read back to d, always in plain positional
// notation (1e21 is a 1 and 21 zeros, 1e-7 is 0.0000001): the identifier text
// of a number. Minus zero is "0", as a page's String(-0) spells it; a number
// that is not finite is "null".
void plainNumber(std::string& out, double d);
inline std::string plainNumber(double d) {
    std::string out;
    plainNumber(out, d);
    return out;
}

// Compact encoding of a value.
void write(std::string& out, const Value& v);
std::string toJson(const Value& v);
// Indented encoding: one newline per element, `indent` spaces per level, a
// space after each colon, no line break at the end (the backup configuration
// file uses one space).
std::string toJsonIndented(const Value& v, int indent = 1);

// Streaming writer for replies and files whose members come in a fixed order.
class Writer {
public:
    explicit Writer(std::string& out, int indent = 0) : out_(out), indent_(indent) {}
    Writer& beginObject();
    Writer& endObject();
    Writer& beginArray();
    Writer& endArray();
    Writer& key(std::string_view k);
    Writer& null();
    Writer& boolean(bool b);
    Writer& number(double d);
    Writer& integer(int64_t i);
    Writer& string(std::string_view s);
    // Text that is already valid JSON (an operations array kept as received).
    Writer& raw(std::string_view json);
    Writer& value(const Value& v);

private:
    void beforeValue();
    void newline();
    Writer& open(char bracket, bool object);
    Writer& close(char bracket);
    std::string& out_;
    int indent_;
    struct Level { bool object; bool first; };
    std::vector<Level> stack_;
    bool afterKey_ = false;
};

}  // namespace json
