// Document values: null, boolean, number (a double), string, array and object.
//
// A value takes 16 bytes. Strings of up to 14 bytes live inside the value;
// longer ones in one heap block. Objects keep their members sorted by the
// byte order of their names (member order carries no meaning in a document,
// and every writer emits members in that order), so a look-up is a binary
// search and the writer never sorts.
#pragma once
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace json {

enum class Type : uint8_t { Null, Bool, Number, String, Array, Object };

class Value;
class Object;
using Array = std::vector<Value>;

class Value {
public:
    Value() noexcept { clearRaw(); }
    Value(std::nullptr_t) noexcept { clearRaw(); }
    Value(bool b) noexcept { clearRaw(); tag() = uint8_t(Type::Bool); u_.b = b; }
    Value(double d) noexcept { clearRaw(); tag() = uint8_t(Type::Number); u_.n = d; }
    Value(int i) noexcept : Value(double(i)) {}
    Value(long i) noexcept : Value(double(i)) {}
    Value(long long i) noexcept : Value(double(i)) {}
    Value(unsigned i) noexcept : Value(double(i)) {}
    Value(unsigned long i) noexcept : Value(double(i)) {}
    Value(unsigned long long i) noexcept : Value(double(i)) {}
    Value(std::string_view s) { initString(s); }
    Value(const char* s) { initString(std::string_view(s)); }
    Value(const std::string& s) { initString(std::string_view(s)); }
    Value(Array a);
    Value(Object o);

    static Value array();
    static Value object();
    // {"k": v, ...} in one expression; later duplicates win.
    static Value object(std::initializer_list<std::pair<std::string_view, Value>> members);

    Value(const Value& o) { copyFrom(o); }
    Value(Value&& o) noexcept { std::memcpy(raw_, o.raw_, sizeof raw_); o.clearRaw(); }
    Value& operator=(const Value& o) {
        if (this != &o) { Value tmp(o); swap(tmp); }
        return *this;
    }
    Value& operator=(Value&& o) noexcept {
        if (this != &o) { destroy(); std::memcpy(raw_, o.raw_, sizeof raw_); o.clearRaw(); }
        return *this;
    }
    ~Value() { destroy(); }
    void swap(Value& o) noexcept {
        unsigned char t[16];
        std::memcpy(t, raw_, 16); std::memcpy(raw_, o.raw_, 16); std::memcpy(o.raw_, t, 16);
    }

    Type type() const noexcept { return Type(raw_[15]); }
    bool isNull() const noexcept { return type() == Type::Null; }
    bool isBool() const noexcept { return type() == Type::Bool; }
    bool isNumber() const noexcept { return type() == Type::Number; }
    bool isString() const noexcept { return type() == Type::String; }
    bool isArray() const noexcept { return type() == Type::Array; }
    bool isObject() const noexcept { return type() == Type::Object; }

    // Accessors; calling one on a value of another type is a programming error
    // (asBool/asNumber return false/0, asString an empty view).
    bool asBool() const noexcept { return isBool() && u_.b; }
    double asNumber() const noexcept { return isNumber() ? u_.n : 0.0; }
    std::string_view asString() const noexcept {
        if (!isString()) return {};
        if (raw_[14] != 0xFF) return std::string_view(reinterpret_cast<const char*>(raw_), raw_[14]);
        return std::string_view(u_.hs->data, u_.hs->len);
    }
    Array& asArray() { return *u_.a; }
    const Array& asArray() const { return *u_.a; }
    Object& asObject() { return *u_.o; }
    const Object& asObject() const { return *u_.o; }

    // Object shortcuts: nullptr when this is not an object or has no such member.
    const Value* get(std::string_view key) const;
    Value* get(std::string_view key);
    // Sets a member; a value that is not an object becomes an empty object first.
    Value& set(std::string_view key, Value v);
    // Appends to an array; a value that is not an array becomes an empty array first.
    Value& push(Value v);

    bool operator==(const Value& o) const;
    bool operator!=(const Value& o) const { return !(*this == o); }

private:
    struct HeapStr { uint32_t len; char data[1]; };
    union U { bool b; double n; HeapStr* hs; Array* a; Object* o; };
    // Layout: bytes 0..13 inline string characters or the union, byte 14 the
    // inline length (0xFF when the string is on the heap), byte 15 the type.
    union {
        unsigned char raw_[16];
        U u_;
    };
    unsigned char& tag() noexcept { return raw_[15]; }
    void clearRaw() noexcept { std::memset(raw_, 0, sizeof raw_); }
    void initString(std::string_view s);
    void copyFrom(const Value& o);
    void destroy() noexcept;
    friend class Object;
};
static_assert(sizeof(Value) == 16, "a value is 16 bytes");

struct Member {
    Value key;  // always a string
    Value value;
    std::string_view name() const noexcept { return key.asString(); }
};

// Members sorted by name in ascending byte order, names unique.
class Object {
public:
    Object() = default;
    size_t size() const noexcept { return m_.size(); }
    bool empty() const noexcept { return m_.empty(); }
    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    // Inserts or replaces.
    Value& set(std::string_view key, Value v);
    // The member, inserted as null when missing.
    Value& operator[](std::string_view key);
    bool erase(std::string_view key);
    void clear() { m_.clear(); }
    void reserve(size_t n) { m_.reserve(n); }
    // Appends a member whose name sorts after every present one (used by the
    // reader when input arrives in order); falls back to set() otherwise.
    Value& appendSorted(std::string_view key, Value v);

    using const_iterator = std::vector<Member>::const_iterator;
    const_iterator begin() const { return m_.begin(); }
    const_iterator end() const { return m_.end(); }
    // Mutable access to the values only (names stay sorted).
    Value& valueAt(size_t i) { return m_[i].value; }
    const Member& at(size_t i) const { return m_[i]; }

    bool operator==(const Object& o) const;

private:
    size_t lowerBound(std::string_view key) const;
    std::vector<Member> m_;
};

}  // namespace json
