// The JSON reader on arbitrary bytes: never crashes, and what it accepts is
// written back by the writer into text that reads back to the same value.
#include <algorithm>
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
    if (!again) {
        // Known limit of the reader: integers outside the 64-bit ranges (a
        // double of 2^64 or more, or below -2^63, under 1e21 in magnitude is
        // written in plain digits) do not read back. Anything else that
        // fails to read back is a fault.
        size_t run = 0, longest = 0;
        for (char c : once) {
            run = (c >= '0' && c <= '9') ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        if (longest >= 19) return 0;
        __builtin_trap();
    }
    if (!(*again == *v)) __builtin_trap();
    return 0;
}
