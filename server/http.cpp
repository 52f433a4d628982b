// The helpers of the small request/reply interface.
#include "server/http.h"

#include <algorithm>
#include "platform/text.h"

namespace http {

namespace {

// Percent-decoding; `plusIsSpace` for query components.
bool unescape(std::string_view in, bool plusIsSpace, std::string& out) {
    out.clear();
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        char c = in[i];
        if (c == '%') {
            // An escape needs two characters after the "%", so "%4" at the end fails. On failure
            // out holds what was decoded before it, and callers must drop it.
            if (i + 2 >= in.size()) return false;
            int h = platform::hexDigit(in[i + 1]), l = platform::hexDigit(in[i + 2]);
            if (h < 0 || l < 0) return false;
            // "%2F" gives 2 * 16 + 15 = 47, the byte "/".
            out += char(h * 16 + l);
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            out += ' ';
        } else {
            out += c;
        }
    }
    return true;
}

// Tells whether a byte may stand in a cookie name: printable ASCII, without the blank and the
// separators below.
bool tokenChar(unsigned char c) {
    if (c <= 0x20 || c >= 0x7f) return false;
    static const std::string_view separators = "()<>@,;:\\\"/[]?={}";
    return separators.find(char(c)) == std::string_view::npos;
}

// Looser than tokenChar: a blank, a comma or "=" may stand in a value. The double quote is
// refused, so cookie() has to strip enclosing quotes before it tests the value.
bool cookieValueChar(unsigned char c) {
    return c >= 0x20 && c < 0x7f && c != '"' && c != ';' && c != '\\';
}

// The lexical clean-up of a slash-separated path: one slash between
// segments, no "." segments, ".." removing the segment before it (and
// nothing at the root). The result of a rooted path is rooted; "" gives ".".
std::string lexicalClean(std::string_view p) {
    if (p.empty()) return ".";
    bool rooted = p[0] == '/';
    std::string out;
    out.reserve(p.size());
    size_t n = p.size();
    size_t r = 0;
    // It is 1 for a rooted path, which protects the leading slash, and grows past each ".." that
    // had to be kept in a relative one.
    size_t dotdot = 0;  // the part of `out` that ".." may not remove
    if (rooted) {
        out += '/';
        r = 1;
        dotdot = 1;
    }
    while (r < n) {
        if (p[r] == '/') {
            ++r;
        } else if (p[r] == '.' && (r + 1 == n || p[r + 1] == '/')) {
            // This test comes before the ".." one and takes the case of a final ".", so p[r + 1]
            // below is within the path.
            ++r;
        } else if (p[r] == '.' && p[r + 1] == '.' && (r + 2 == n || p[r + 2] == '/')) {
            r += 2;
            if (out.size() > dotdot) {
                // Cuts the last segment together with its slash: with out "/a/b", w stops at 2 and
                // "/a" remains. With "/a" it stops at dotdot, 1, and the root "/" remains.
                size_t w = out.size() - 1;
                while (w > dotdot && out[w] != '/') --w;
                out.resize(w);
            } else if (!rooted) {
                if (!out.empty()) out += '/';
                out += "..";
                // A kept ".." cannot be removed by the next one: "../../a" comes out unchanged.
                dotdot = out.size();
            }
        } else {
            // No slash is added right after the root's own slash or at the start of a relative
            // path.
            if ((rooted && out.size() != 1) || (!rooted && !out.empty())) out += '/';
            while (r < n && p[r] != '/') out += p[r++];
        }
    }
    if (out.empty()) return ".";
    return out;
}

}  // namespace

BodyRead Request::readBody(size_t limit) {
    // The reader, when set, takes precedence over the body field, which is otherwise cut to the
    // limit here and can be read repeatedly.
    if (bodyReader) return bodyReader(limit);
    BodyRead b;
    b.data = body.substr(0, std::min(limit, body.size()));
    b.truncated = body.size() > limit;
    return b;
}

std::string_view Request::header(std::string_view name) const {
    for (auto& [k, v] : headers)
        if (iequals(k, name)) return v;
    return {};
}

bool Request::hasHeader(std::string_view name) const {
    for (auto& h : headers)
        if (iequals(h.first, name)) return true;
    return false;
}

// The first call parses the Cookie headers into cookies_, and later calls only search it. The
// pointer returned goes into that vector, which does not grow again, so it holds as long as the
// request is neither changed nor destroyed.
const std::string* Request::cookie(std::string_view name) const {
    if (!cookiesParsed_) {
        // Set before the parsing, so that a request without cookies is not scanned again. Headers
        // changed after this point are not seen.
        cookiesParsed_ = true;
        for (auto& [k, v] : headers) {
            if (!iequals(k, "Cookie")) continue;
            std::string_view line = v;
            while (!line.empty()) {
                size_t semi = line.find(';');
                std::string_view part = platform::trim(line.substr(0, semi), platform::httpSpace);
                // The line moves on before the checks, so that a skipped part cannot be met again.
                line = semi == std::string_view::npos ? std::string_view() : line.substr(semi + 1);
                if (part.empty()) continue;
                size_t eq = part.find('=');
                std::string_view nm = platform::trim(part.substr(0, eq), platform::httpSpace);
                // A part without "=" is a cookie with an empty value. The value is not trimmed
                // after the "=".
                std::string_view val = eq == std::string_view::npos ? std::string_view() : part.substr(eq + 1);
                if (nm.empty() || !std::all_of(nm.begin(), nm.end(), [](char c) { return tokenChar((unsigned char)c); }))
                    continue;
                // The size test keeps a lone quote from counting as both ends; it stays and the
                // character test then drops the cookie.
                if (val.size() >= 2 && val.front() == '"' && val.back() == '"') val = val.substr(1, val.size() - 2);
                if (!std::all_of(val.begin(), val.end(), [](char c) { return cookieValueChar((unsigned char)c); }))
                    continue;
                cookies_.emplace_back(std::string(nm), std::string(val));
            }
        }
    }
    for (auto& c : cookies_)
        if (c.first == name) return &c.second;
    return nullptr;
}

std::string Request::queryParam(std::string_view name) const {
    std::string_view q = query;
    while (!q.empty()) {
        size_t amp = q.find('&');
        std::string_view pair = q.substr(0, amp);
        q = amp == std::string_view::npos ? std::string_view() : q.substr(amp + 1);
        // A pair holding a raw ";" is dropped whole, not split there.
        if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
        size_t eq = pair.find('=');
        std::string key, value;
        // Decoding comes after the splits, so an encoded separator stays data: "a=1%262" gives
        // "1&2". A malformed pair is skipped, and a later one of the same name can still answer.
        if (!unescape(pair.substr(0, eq), true, key)) continue;
        if (!unescape(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1), true, value)) continue;
        if (key == name) return value;
    }
    return {};
}

bool splitHost(std::string_view remote, std::string& host) {
    // Cleared first, so that a failure leaves it empty; remoteHost relies on this and ignores the
    // result.
    host.clear();
    if (remote.empty()) return false;
    if (remote.front() == '[') {
        size_t end = remote.find(']');
        if (end == std::string_view::npos || end + 1 >= remote.size() || remote[end + 1] != ':') return false;
        // For "[::1]:443", end is 4: the host is the 3 characters from 1, "::1", and the port
        // starts at end + 2 = 6. The port is not checked to be a number.
        std::string_view h = remote.substr(1, end - 1);
        if (remote.substr(end + 2).find_first_of("[]:") != std::string_view::npos) return false;
        host.assign(h);
        return true;
    }
    size_t colon = remote.rfind(':');
    if (colon == std::string_view::npos) return false;
    std::string_view h = remote.substr(0, colon);
    if (h.find_first_of("[]:") != std::string_view::npos) return false;  // an IPv6 host needs brackets
    if (remote.substr(colon + 1).find_first_of("[]") != std::string_view::npos) return false;
    host.assign(h);
    return true;
}

std::string Request::remoteHost() const {
    std::string h;
    splitHost(remote, h);
    return h;
}

void Reply::setHeader(std::string_view name, std::string_view value) {
    // The header is removed and then added last, so replacing one changes its place in the order
    // sent. Neither name nor value may point into headers, whose strings move here before the
    // copies are made.
    headers.erase(std::remove_if(headers.begin(), headers.end(),
                                 [&](const auto& h) { return iequals(h.first, name); }),
                  headers.end());
    headers.emplace_back(std::string(name), std::string(value));
}

void Reply::addHeader(std::string_view name, std::string_view value) {
    headers.emplace_back(std::string(name), std::string(value));
}

std::string_view Reply::header(std::string_view name) const {
    for (auto& [k, v] : headers)
        if (iequals(k, name)) return v;
    return {};
}

void textReply(Reply& w, int status, std::string_view message) {
    w.setHeader("Content-Type", "text/plain; charset=utf-8");
    w.setHeader("X-Content-Type-Options", "nosniff");
    w.status = status;
    // Otherwise bodyView() would go on giving static bytes set earlier instead of the message.
    w.useStatic = false;
    w.staticBody = {};
    w.body.assign(message);
    w.body += '\n';
}

std::string cleanPath(std::string_view p) {
    if (p.empty()) return "/";
    // Declared outside the block because p may view it until the end of the function.
    std::string rooted;
    if (p[0] != '/') {
        rooted = "/";
        rooted += p;
        p = rooted;
    }
    std::string np = lexicalClean(p);
    // The clean-up drops a final slash; a folder path keeps it.
    if (p.back() == '/' && np != "/") {
        // Only the final slash differs, so the path was clean: "/a/b/" comes back as it is. "/a//"
        // fails the length test (4 against 2 + 1) and becomes "/a/" below.
        if (p.size() == np.size() + 1 && p.substr(0, np.size()) == np) return std::string(p);
        np += '/';
    }
    return np;
}

platform::Result<std::string> decodePath(std::string_view raw) {
    std::string out;
    // A "+" stays a plus in a path, unlike in queryParam.
    if (!unescape(raw, false, out)) return platform::Status::fail("chemin mal encodé");
    return out;
}

}  // namespace http

namespace http {

// Each of the two entries is -1 when not named, 0 when refused and 1 when taken. A later mention
// replaces an earlier one, also across several header lines.
bool acceptsGzip(const Request& r) {
    // "gzip" or "*" with a quality above zero; an explicit "gzip;q=0" refuses.
    int gzip = -1, star = -1;
    for (auto& [k, v] : r.headers) {
        if (!iequals(k, "Accept-Encoding")) continue;
        std::string_view line = v;
        while (!line.empty()) {
            size_t comma = line.find(',');
            std::string_view item = line.substr(0, comma);
            line = comma == std::string_view::npos ? std::string_view() : line.substr(comma + 1);
            size_t semi = item.find(';');
            std::string_view name = platform::trim(item.substr(0, semi), platform::httpSpace);
            bool ok = true;
            if (semi != std::string_view::npos) {
                std::string_view params = item.substr(semi + 1);
                size_t q = params.find("q=");
                if (q == std::string_view::npos) q = params.find("Q=");
                if (q != std::string_view::npos) {
                    std::string_view num = params.substr(q + 2);
                    // q=0, q=0.0, q=0.00 ... is a refusal; anything else is a yes.
                    size_t i = 0;
                    while (i < num.size() && (num[i] == '0' || num[i] == '.')) ++i;
                    // "0.5" stops the scan at the 5, so it is not zero, while "0.000" is read to
                    // its end and is. An empty number leaves i at 0 and counts as a yes.
                    bool zero = i > 0 && (i == num.size() || num[i] == ' ' || num[i] == ';' || num[i] == '\t');
                    ok = !zero;
                }
            }
            if (iequals(name, "gzip") || iequals(name, "x-gzip")) gzip = ok;
            else if (name == "*") star = ok;
        }
    }
    // A named gzip decides over "*": "gzip;q=0, *" is a refusal.
    if (gzip >= 0) return gzip == 1;
    return star == 1;
}

// The list leaves out "?", "#" and "%", which in a Location would begin the query, the fragment or
// an escape.
std::string escapePath(std::string_view p) { return platform::percentEscape(p, "$&+,/:;=@"); }

Target targetOf(std::string_view method, std::string_view target) {
    // The kind starts as Refuse, so the early returns below refuse the target.
    Target t;
    if (target.rfind("http://", 0) == 0 || target.rfind("https://", 0) == 0) {
        size_t s = target.find('/', target.find("://") + 3);
        target = s == std::string_view::npos ? std::string_view("/") : target.substr(s);
    }
    if (target.empty() || target[0] != '/') return t;
    // The query is split off before decoding, so "%3F" stays a question mark within the path.
    size_t q = target.find('?');
    std::string_view rawPath = target.substr(0, q);
    if (q != std::string_view::npos) t.query = std::string(target.substr(q + 1));
    size_t frag = t.query.find('#');
    if (frag != std::string::npos) t.query.resize(frag);
    platform::Result<std::string> decoded = decodePath(rawPath);
    if (!decoded) {
        t.query.clear();
        return t;
    }
    t.path = std::move(*decoded);
    // Cleaning the decoded path also catches encoded dots and slashes: "/a%2F..%2Fb" decodes to
    // "/a/../b" and is redirected to "/b".
    std::string clean = cleanPath(t.path);
    if (clean != t.path && method != "CONNECT") {
        t.kind = Target::Redirect;
        t.location = escapePath(clean);
        // The query goes back as it came, without decoding: "/a//b?x=1" is sent to "/a/b?x=1".
        if (!t.query.empty()) t.location += "?" + t.query;
        return t;
    }
    t.kind = Target::Serve;
    return t;
}

}  // namespace http
