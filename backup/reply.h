// Replies of the backup side: {"ok": true, ...} or {"error": French text, "ok": false}.
#pragma once
#include <string_view>

#include "json/value.h"
#include "server/http.h"

namespace backup {

// Status 200, Content-Type JSON, Cache-Control "no-store", the value and a line break.
void jok(http::Reply& w, const json::Value& v);
// The status, Content-Type JSON (no Cache-Control), {"error": message, "ok": false} and a line break.
void jerr(http::Reply& w, int status, std::string_view message);

}  // namespace backup
