/*
 * Reads small JSON bodies into strings for the access code: readBodyJSON parses what was read,
 * jsonTexts picks out the named texts, and readTexts chains the two. toLower and toUpper change
 * only ASCII letters, so accented UTF-8 characters pass through unchanged.
 */
#include "access/body.h"

#include "json/reader.h"
#include "platform/text.h"

namespace auth {

platform::Result<json::Value> readBodyJSON(http::Request& r, size_t limit) {
    http::BodyRead b = r.readBody(limit);
    return json::parse(b.data);
}

bool jsonTexts(const json::Value& v, std::initializer_list<std::pair<std::string_view, std::string*>> fields) {
    // Cleared first, so no caller sees an old value. After a failure, texts taken before the bad
    // member stay filled.
    for (auto& f : fields) f.second->clear();
    if (v.isNull()) return true;
    if (!v.isObject()) return false;
    for (auto& f : fields) {
        // The exact name first, then any spelling in other capitals.
        const json::Value* m = v.get(f.first);
        if (!m) {
            for (const auto& mem : v.asObject())
                if (platform::iequals(mem.name(), f.first)) {
                    m = &mem.value;
                    break;
                }
        }
        // An exact name holding null still wins: {"login":null,"LOGIN":"a"} leaves the text empty.
        if (!m || m->isNull()) continue;
        if (!m->isString()) return false;
        f.second->assign(m->asString());
    }
    return true;
}

bool readTexts(http::Request& r, size_t limit,
               std::initializer_list<std::pair<std::string_view, std::string*>> fields) {
    platform::Result<json::Value> v = readBodyJSON(r, limit);
    return v && jsonTexts(*v, fields);
}

std::string toLower(std::string_view s) {
    std::string o(s);
    for (auto& c : o)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return o;
}

std::string toUpper(std::string_view s) {
    std::string o(s);
    for (auto& c : o)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    return o;
}

}  // namespace auth
