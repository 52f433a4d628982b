#include "access/body.h"

#include "json/reader.h"

namespace {
bool sameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
        unsigned char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x += 32;
        if (y >= 'A' && y <= 'Z') y += 32;
        if (x != y) return false;
    }
    return true;
}
}  // namespace

bool readBodyJSON(http::Request& r, size_t limit, json::Value& dest) {
    http::BodyRead b = r.readBody(limit);
    auto v = json::parse(b.data);
    if (!v) return false;
    dest = std::move(*v);
    return true;
}

bool jsonTexts(const json::Value& v, std::initializer_list<std::pair<std::string_view, std::string*>> fields) {
    for (auto& f : fields) f.second->clear();
    if (v.isNull()) return true;
    if (!v.isObject()) return false;
    for (auto& f : fields) {
        // The exact name first, then any spelling in other capitals.
        const json::Value* m = v.get(f.first);
        if (!m) {
            for (const auto& mem : v.asObject())
                if (sameNoCase(mem.name(), f.first)) {
                    m = &mem.value;
                    break;
                }
        }
        if (!m || m->isNull()) continue;
        if (!m->isString()) return false;
        f.second->assign(m->asString());
    }
    return true;
}

bool readTexts(http::Request& r, size_t limit,
               std::initializer_list<std::pair<std::string_view, std::string*>> fields) {
    json::Value v;
    if (!readBodyJSON(r, limit, v)) return false;
    return jsonTexts(v, fields);
}

std::string trimSpace(std::string_view s) {
    auto sp = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!s.empty() && sp(s.front())) s.remove_prefix(1);
    while (!s.empty() && sp(s.back())) s.remove_suffix(1);
    return std::string(s);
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
