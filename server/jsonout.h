// The JSON replies of the store and access-control side.
#pragma once
#include <string>

#include "json/value.h"
#include "server/http.h"

namespace http {

// A complete JSON reply: Content-Type "application/json; charset=utf-8",
// Cache-Control "no-store", the encoded value and one line break.
void jsonOut(http::Reply& w, int status, const json::Value& v);
// The same with the body null (405 replies).
void jsonOutNull(http::Reply& w, int status);
// The same with a body that is already encoded JSON (a line break is added).
void jsonOutRaw(http::Reply& w, int status, std::string encoded);

}  // namespace http
