// Mending of a synchronisation body that the strict reader refuses for a
// reason that must not wedge the post that sent it.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace document {

// Returns `body` with
//  - every lone surrogate escape ("\ud83d" without its low half, or a low
//    half alone) replaced by "\ufffd", as the writer does for invalid UTF-8
//    (browsers produce them when a text is cut inside an emoji);
//  - every operation of the "ops" array that holds a number out of the range
//    of a double (1e400) replaced by {}, an operation without a path that
//    every copy skips; a number out of range elsewhere stays and the body is
//    refused as before.
// Empty when nothing was changed. The body need not be valid JSON: what is
// not understood is left as it is for the reader to refuse.
std::string repairSyncBody(std::string_view body);

// Deepest nesting of arrays and objects in a JSON text (0 for a scalar).
size_t nestingOf(std::string_view json);

}  // namespace document
