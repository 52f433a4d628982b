// gzip on zlib: replies compressed for the clients that accept it.
#pragma once
#include <string>
#include <string_view>

#include "platform/result.h"

namespace platform {

// The gzip form (RFC 1952) of `in` at the given level (1 to 9); a failure
// ("compression gzip impossible") when zlib fails (out of memory).
Result<std::string> gzip(std::string_view in, int level);

// The text back from its gzip form; a failure when it is not valid gzip
// ("données gzip invalides") or inflates beyond `max` bytes.
Result<std::string> gunzip(std::string_view in, size_t max);

}  // namespace platform
