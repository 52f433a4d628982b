// The JSON reader on arbitrary bytes: never crashes, and what it accepts is
// written back by the writer into text that reads back to the same value.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "json/reader.h"
#include "json/writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto v = json::parse(text);
    if (!v) return 0;
    std::string once = json::toJson(*v);
    auto again = json::parse(once);
    if (!again) __builtin_trap();
    if (!(*again == *v)) __builtin_trap();
    // The writer's form is a fixed point from its second pass on (the first
    // may still turn -0 into 0: "-0" reads back as the integer 0), and each
    // string goes out the same alone as in the tree.
    std::string twice = json::toJson(*again);
    auto third = json::parse(twice);
    if (!third || json::toJson(*third) != twice) __builtin_trap();
    if (v->isObject() && !v->asObject().empty()) {
        const json::Member& m = v->asObject().at(0);
        std::string name;
        json::writeString(name, m.name());
        if (once.compare(1, name.size(), name) != 0) __builtin_trap();
    }
    return 0;
}
