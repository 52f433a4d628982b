// The JSON reader on arbitrary bytes: never crashes, and what it accepts is
// written back by the writer into text that reads back to the same value.
#include <cstddef>
#include <cstdint>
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
    return 0;
}
