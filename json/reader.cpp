#include "json/reader.h"

#include <simdjson.h>

#include <vector>

namespace json {

namespace {

// One parser per thread: a simdjson parser is not shareable, and keeping it
// spares an allocation per request. Parsers that grew past 64 MiB of capacity
// are dropped after use so that one large upload does not pin memory.
simdjson::dom::parser& threadParser() {
    thread_local simdjson::dom::parser p;
    thread_local bool ready = false;
    if (!ready) {
        if (p.allocate(4096, maxDepth) != simdjson::SUCCESS) return p;
        ready = true;
    }
    return p;
}

void shrink(simdjson::dom::parser& p) {
    if (p.capacity() > (64u << 20) && p.allocate(4096, maxDepth) != simdjson::SUCCESS) return;
}

Value scalar(simdjson::dom::element e) {
    using T = simdjson::dom::element_type;
    switch (e.type()) {
    case T::BOOL: return Value(bool(e.get_bool().value_unsafe()));
    case T::INT64: return Value(double(e.get_int64().value_unsafe()));
    case T::UINT64: return Value(double(e.get_uint64().value_unsafe()));
    case T::DOUBLE: return Value(e.get_double().value_unsafe());
    case T::STRING: return Value(e.get_string().value_unsafe());
    default: return Value();
    }
}

bool isContainer(simdjson::dom::element e) {
    auto t = e.type();
    return t == simdjson::dom::element_type::ARRAY || t == simdjson::dom::element_type::OBJECT;
}

// An empty container of e's kind, sized for its elements.
Value container(simdjson::dom::element e) {
    if (e.type() == simdjson::dom::element_type::ARRAY) {
        Array a;
        size_t n = e.get_array().value_unsafe().size();
        if (n < 0xFFFFFF) a.reserve(n);
        return Value(std::move(a));
    }
    Object o;
    size_t n = e.get_object().value_unsafe().size();
    if (n < 0xFFFFFF) o.reserve(n);
    return Value(std::move(o));
}

// Iterative conversion: nesting may reach maxDepth, which would overflow a
// thread's stack if each level took a call frame. While a frame is open its
// container is the last element of its parent, and a parent only grows once
// the child's frame is closed, so the targets stay valid.
Value convert(simdjson::dom::element root) {
    if (!isContainer(root)) return scalar(root);
    struct Frame {
        bool object;
        simdjson::dom::array::iterator ai, ae;
        simdjson::dom::object::iterator oi, oe;
        Value* target;
    };
    Value out = container(root);
    std::vector<Frame> stack;
    auto open = [&](simdjson::dom::element e, Value* target) {
        Frame f{};
        f.target = target;
        if (e.type() == simdjson::dom::element_type::ARRAY) {
            auto a = e.get_array().value_unsafe();
            f.object = false;
            f.ai = a.begin();
            f.ae = a.end();
        } else {
            auto o = e.get_object().value_unsafe();
            f.object = true;
            f.oi = o.begin();
            f.oe = o.end();
        }
        stack.push_back(f);
    };
    open(root, &out);
    while (!stack.empty()) {
        Frame& f = stack.back();
        simdjson::dom::element child;
        Value* slot;
        if (f.object) {
            if (f.oi == f.oe) { stack.pop_back(); continue; }
            auto field = *f.oi;
            ++f.oi;
            child = field.value;
            slot = &f.target->asObject().appendSorted(field.key, isContainer(child) ? container(child) : scalar(child));
        } else {
            if (f.ai == f.ae) { stack.pop_back(); continue; }
            child = *f.ai;
            ++f.ai;
            f.target->asArray().push_back(isContainer(child) ? container(child) : scalar(child));
            slot = &f.target->asArray().back();
        }
        if (isContainer(child)) open(child, slot);
    }
    return out;
}

}  // namespace

std::string widenBigIntegers(std::string_view t) {
    std::string out;
    bool changed = false;
    size_t i = 0, n = t.size(), copied = 0;
    while (i < n) {
        char c = t[i];
        if (c == '"') {  // skip a string, escapes included
            ++i;
            while (i < n && t[i] != '"') i += (t[i] == '\\') ? 2 : 1;
            ++i;
            continue;
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            size_t start = i;
            if (c == '-') ++i;
            size_t digits = 0;
            while (i < n && t[i] >= '0' && t[i] <= '9') { ++i; ++digits; }
            bool plain = !(i < n && (t[i] == '.' || t[i] == 'e' || t[i] == 'E'));
            while (i < n && ((t[i] >= '0' && t[i] <= '9') || t[i] == '.' || t[i] == 'e' || t[i] == 'E' ||
                             t[i] == '+' || t[i] == '-'))
                ++i;
            if (plain && digits >= 19) {
                out.append(t.data() + copied, i - copied);
                out += ".0";
                copied = i;
                changed = true;
            }
            (void)start;
            continue;
        }
        ++i;
    }
    if (!changed) return {};
    out.append(t.data() + copied, n - copied);
    return out;
}

platform::Result<Value> parse(std::string_view text) {
    simdjson::dom::parser& p = threadParser();
    simdjson::dom::element root;
    // simdjson needs padding after the text; padded_string copies it once.
    simdjson::padded_string padded(text);
    auto r = p.parse(padded);
    std::string widened;
    if (r.error() == simdjson::NUMBER_ERROR && !(widened = widenBigIntegers(text)).empty()) {
        padded = simdjson::padded_string(widened);
        r = p.parse(padded);
    }
    if (r.error()) {
        shrink(p);
        return platform::Status::fail(std::string("JSON illisible : ") + simdjson::error_message(r.error()));
    }
    root = r.value_unsafe();
    Value v = convert(root);
    shrink(p);
    return v;
}

}  // namespace json
