// Small JSON request bodies of the access-control side: an object of a few
// text members, names matched without regard to letter case.
#pragma once
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "json/value.h"
#include "platform/result.h"
#include "server/http.h"

namespace auth {

// Reads at most `limit` bytes of the body (a read error is ignored: what was
// read is used) and parses them: the value, or json::parse's failure.
platform::Result<json::Value> readBodyJSON(http::Request& r, size_t limit);
// Takes the text members named in `fields` from `v`. The value null and
// members that are absent or null leave the text empty; anything that is not
// an object, or a named member that is not a text, is a failure (false).
bool jsonTexts(const json::Value& v, std::initializer_list<std::pair<std::string_view, std::string*>> fields);
// The same with the body of a request.
bool readTexts(http::Request& r, size_t limit,
               std::initializer_list<std::pair<std::string_view, std::string*>> fields);

std::string toLower(std::string_view s);
std::string toUpper(std::string_view s);

}  // namespace auth
