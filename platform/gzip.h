// gzip on zlib: replies compressed for the clients that accept it.
#pragma once
#include <string>
#include <string_view>

namespace platform {

// The gzip form (RFC 1952) of `in` at the given level (1 to 9); empty when
// zlib fails (out of memory).
std::string gzip(std::string_view in, int level);

// The text back from its gzip form; false when it is not valid gzip or
// inflates beyond `max` bytes.
bool gunzip(std::string_view in, std::string& out, size_t max);

}  // namespace platform
