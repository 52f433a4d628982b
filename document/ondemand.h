// On Demand parsers for the document's readers.
#pragma once
#include <simdjson.h>

#include <cstddef>

namespace document {

// A parser for a text of `size` bytes: the thread's own for small texts (the
// common idle poll pays no allocation), else `own`, freed with the caller's frame.
inline simdjson::ondemand::parser& pickParser(simdjson::ondemand::parser& own, size_t size) {
    constexpr size_t keep = 64u << 10;
    if (size > keep) return own;
    thread_local simdjson::ondemand::parser small(keep);
    return small;
}

}  // namespace document
