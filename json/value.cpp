/*
 * Stores document values in 16 raw bytes holding a scalar, a short string or a pointer to a heap
 * block that one value owns. Constructors and copyFrom fill the bytes, and destroy reads the type
 * byte to know what to free. Objects are vectors of members kept sorted by name: look-ups and
 * changes find their place with lowerBound, except that appendSorted skips the search when names
 * arrive in order. References returned by set, push and the like hold only until the container
 * next changes.
 */
#include "json/value.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace json {

void Value::initString(std::string_view s) {
    clearRaw();
    tag() = uint8_t(Type::String);
    if (s.size() <= 14) {
        if (!s.empty()) std::memcpy(raw_, s.data(), s.size());
        raw_[14] = uint8_t(s.size());
        return;
    }
    void* p = std::malloc(sizeof(uint32_t) + s.size() + 1);
    if (!p) throw std::bad_alloc();
    auto* hs = static_cast<HeapStr*>(p);
    hs->len = uint32_t(s.size());
    std::memcpy(hs->data, s.data(), s.size());
    hs->data[s.size()] = 0;
    u_.hs = hs;
    // Marks the heap form; it cannot be mistaken for an inline length, which is at most 14.
    raw_[14] = 0xFF;
}

Value::Value(Array a) {
    clearRaw();
    u_.a = new Array(std::move(a));
    tag() = uint8_t(Type::Array);
}

Value::Value(Object o) {
    clearRaw();
    u_.o = new Object(std::move(o));
    tag() = uint8_t(Type::Object);
}

Value Value::array() { return Value(Array{}); }
Value Value::object() { return Value(Object{}); }

Value Value::object(std::initializer_list<std::pair<std::string_view, Value>> members) {
    Object o;
    o.reserve(members.size());
    for (auto& kv : members) o.set(kv.first, kv.second);
    return Value(std::move(o));
}

void Value::copyFrom(const Value& o) {
    clearRaw();
    switch (o.type()) {
    case Type::String:
        // A heap string needs a block of its own, or both values would free the same one. An
        // inline string is complete in its 16 bytes, length and type included.
        if (o.raw_[14] == 0xFF) initString(o.asString());
        else std::memcpy(raw_, o.raw_, 16);
        break;
    case Type::Array:
        u_.a = new Array(*o.u_.a);
        tag() = uint8_t(Type::Array);
        break;
    case Type::Object:
        u_.o = new Object(*o.u_.o);
        tag() = uint8_t(Type::Object);
        break;
    default:
        std::memcpy(raw_, o.raw_, 16);
    }
}

void Value::destroy() noexcept {
    switch (type()) {
    case Type::String:
        if (raw_[14] == 0xFF) std::free(u_.hs);
        break;
    case Type::Array:
    case Type::Object: {
        // Iterative: children that are containers are moved to a work list
        // before their parent is freed, so deep nesting cannot overflow the stack.
        std::vector<Value> work;
        auto drain = [&work](Value& v) {
            if (v.type() == Type::Array) {
                // A moved-out child is left null, so deleting the parent never recurses into a
                // nested container. For [[1],[2]] both inner arrays go to the work list, then the
                // outer one is freed.
                for (Value& c : *v.u_.a)
                    if (c.isArray() || c.isObject()) work.push_back(std::move(c));
                delete v.u_.a;
            } else {
                for (size_t i = 0; i < v.u_.o->size(); ++i) {
                    Value& c = v.u_.o->valueAt(i);
                    if (c.isArray() || c.isObject()) work.push_back(std::move(c));
                }
                delete v.u_.o;
            }
            // The caller's value is destroyed again later; as null it has nothing left to free.
            v.clearRaw();
        };
        drain(*this);
        while (!work.empty()) {
            // Taken off the list before draining, since drain pushes to `work` and may reallocate
            // it.
            Value v = std::move(work.back());
            work.pop_back();
            drain(v);
        }
        break;
    }
    default: break;
    }
    clearRaw();
}

const Value* Value::get(std::string_view key) const {
    return isObject() ? u_.o->find(key) : nullptr;
}
Value* Value::get(std::string_view key) {
    return isObject() ? u_.o->find(key) : nullptr;
}

Value& Value::set(std::string_view key, Value v) {
    if (!isObject()) *this = Value::object();
    return u_.o->set(key, std::move(v));
}

Value& Value::push(Value v) {
    if (!isArray()) *this = Value::array();
    u_.a->push_back(std::move(v));
    return u_.a->back();
}

// Types must match first, so 0 and false differ. Numbers follow double comparison: NaN is unequal
// even to itself.
bool Value::operator==(const Value& o) const {
    if (type() != o.type()) return false;
    switch (type()) {
    case Type::Null: return true;
    case Type::Bool: return u_.b == o.u_.b;
    case Type::Number: return u_.n == o.u_.n;
    case Type::String: return asString() == o.asString();
    case Type::Array: return *u_.a == *o.u_.a;
    case Type::Object: return *u_.o == *o.u_.o;
    }
    return false;
}

// Gives the first index whose name is not below the key, or size() when there is none; callers
// must check both the bound and the name. With a, c, e and key d: mid 1 (c) sets lo to 2, mid 2
// (e) sets hi to 2, and 2 is where d belongs.
size_t Object::lowerBound(std::string_view key) const {
    size_t lo = 0, hi = m_.size();
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (m_[mid].name() < key) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

const Value* Object::find(std::string_view key) const {
    size_t i = lowerBound(key);
    if (i < m_.size() && m_[i].name() == key) return &m_[i].value;
    return nullptr;
}

Value* Object::find(std::string_view key) {
    size_t i = lowerBound(key);
    if (i < m_.size() && m_[i].name() == key) return &m_[i].value;
    return nullptr;
}

Value& Object::set(std::string_view key, Value v) {
    size_t i = lowerBound(key);
    if (i < m_.size() && m_[i].name() == key) {
        m_[i].value = std::move(v);
        return m_[i].value;
    }
    auto it = m_.insert(m_.begin() + i, Member{Value(key), std::move(v)});
    return it->value;
}

Value& Object::operator[](std::string_view key) {
    size_t i = lowerBound(key);
    if (i < m_.size() && m_[i].name() == key) return m_[i].value;
    auto it = m_.insert(m_.begin() + i, Member{Value(key), Value()});
    return it->value;
}

bool Object::erase(std::string_view key) {
    size_t i = lowerBound(key);
    if (i < m_.size() && m_[i].name() == key) {
        m_.erase(m_.begin() + i);
        return true;
    }
    return false;
}

Value& Object::appendSorted(std::string_view key, Value v) {
    // Strictly below: a name equal to the last one goes to set, which replaces its value, so names
    // stay unique and the later duplicate wins.
    if (m_.empty() || m_.back().name() < key) {
        m_.push_back(Member{Value(key), std::move(v)});
        return m_.back().value;
    }
    return set(key, std::move(v));
}

bool Object::operator==(const Object& o) const {
    if (m_.size() != o.m_.size()) return false;
    // Both sides are sorted, so equal objects match index by index whatever order their members
    // were added in.
    for (size_t i = 0; i < m_.size(); ++i) {
        if (m_[i].name() != o.m_[i].name() || m_[i].value != o.m_[i].value) return false;
    }
    return true;
}

}  // namespace json
