#include "app/router.h"

#include <algorithm>

#include "access/origin.h"
#include "app/routes.h"
#include "document/store.h"
#include "pages/pages.h"

namespace app {

std::map<std::string, std::string_view, std::less<>>& pageTable() {
    static std::map<std::string, std::string_view, std::less<>> t;
    return t;
}

void fillPages() {
    for (const char* name : {"nouveau", "ancien"}) pageTable()[name] = pages::packed(name);
}

std::string_view chooserPage() {
    static const std::string_view page =
        "<meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">"
        "<body style=\"font-family:sans-serif;max-width:560px;margin:40px auto;padding:0 16px\">"
        "<h2>Orvane — réseau de l'école</h2>"
        "<p>Choisissez le modèle de bulletin de votre établissement :</p>"
        "<p><a href=\"/nouveau/\" style=\"font-size:20px\">▶ Nouveau bulletin</a></p>"
        "<p><a href=\"/ancien/\" style=\"font-size:20px\">▶ Ancien bulletin</a></p>";
    return page;
}

namespace {

// A request that may change something, sent by a page of another origin
// (another site, or another service of this same host that the browser
// counts as the same site and sends the cookie to): its Origin header, or the
// browser's Sec-Fetch-Site, says so. Requests carrying neither (scripts,
// older tools) are served as before.
bool fromAnotherOrigin(const http::Request& r) {
    std::string_view site = r.header("Sec-Fetch-Site");
    if (!site.empty() && !http::iequals(site, "same-origin") && !http::iequals(site, "none")) return true;
    if (r.hasHeader("Origin")) {
        std::string_view host = r.header("Host");
        if (host.empty() || !http::iequals(r.header("Origin"), "https://" + std::string(host))) return true;
    }
    return false;
}

// Pages may be shown in a frame of this server's own pages only.
void frameHeaders(http::Reply& w) {
    w.setHeader("Content-Security-Policy", "frame-ancestors 'self'");
    w.setHeader("X-Frame-Options", "SAMEORIGIN");
}

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// The reply to a refused origin; its connection is closed after it.
void refuse(http::Reply& w, const http::Request& r) {
    auth::denyOnce(r.remoteHost());
    http::textReply(w, 403, "Accès refusé");
    w.close = true;
}

}  // namespace

http::Plan plan(http::Reply& w, const http::Request& r) {
    http::Plan p;
    if (auth::originOf(r) == "autre") {
        refuse(w, r);
        p.answered = true;
        return p;
    }
    std::string_view path = r.path;
    if (!path.empty() && path[0] == '/') path.remove_prefix(1);
    size_t slash = path.find('/');
    if (slash == std::string_view::npos) return p;  // the chooser page, a redirect, a 404
    std::string_view name = path.substr(0, slash);
    std::string_view sub = path.substr(slash + 1);
    auto& reg = document::stores();
    auto it = reg.find(name);
    if (it == reg.end() || !it->second) return p;
    const Route& rt = findRoute(sub);
    switch (rt.queue) {
        case RouteQueue::loop: return p;  // the packed page and the origin question
        case RouteQueue::access: p.queue = "acces"; break;
        case RouteQueue::store: p.queue = it->first; break;
        case RouteQueue::backup: p.queue = "sauvegarde " + std::string(name); break;
    }
    if (rt.bodyMax > 0) p.bodyMax = rt.bodyMax;
    p.tryHere = rt.tryHere;
    return p;
}

void route(http::Reply& w, http::Request& r) {
    if (auth::originOf(r) == "autre") return refuse(w, r);
    if (r.method != "GET" && r.method != "HEAD" && fromAnotherOrigin(r)) {
        http::textReply(w, 403, "Accès refusé");
        return;
    }
    std::string_view p = r.path;
    if (!p.empty() && p[0] == '/') p.remove_prefix(1);
    if (p.empty()) {
        w.status = 200;
        w.setHeader("Content-Type", "text/html; charset=utf-8");
        frameHeaders(w);
        w.setStatic(chooserPage());
        return;
    }
    size_t slash = p.find('/');
    std::string_view name = p.substr(0, slash);
    auto& reg = document::stores();
    auto it = reg.find(name);
    if (it == reg.end() || !it->second) {
        http::textReply(w, 404, "404 page not found");
        return;
    }
    if (slash == std::string_view::npos) {
        std::string to = "/" + std::string(name) + "/";
        w.status = 302;
        w.setHeader("Location", to);
        if (r.method == "GET" || r.method == "HEAD") {
            w.setHeader("Content-Type", "text/html; charset=utf-8");
            w.body = "<a href=\"" + to + "\">Found</a>.\n\n";
        }
        return;
    }
    std::string_view sub = p.substr(slash + 1);
    // Some api calls act on GET too (a backup, a cloud test): those are
    // refused from another origin whatever the method. The pages themselves
    // may still be linked to from anywhere.
    if (startsWith(sub, "api/") && fromAnotherOrigin(r)) {
        http::textReply(w, 403, "Accès refusé");
        return;
    }
    std::string_view page;
    auto pg = pageTable().find(name);
    if (pg != pageTable().end()) page = pg->second;
    w.setHeader("X-Content-Type-Options", "nosniff");
    handleStore(*it->second, w, r, page, sub);
    if (w.status == 200 && startsWith(w.header("Content-Type"), "text/html")) frameHeaders(w);
    // Api answers carry the state of the moment, some of it private: never cached.
    if (startsWith(sub, "api/") && w.header("Cache-Control").empty()) w.setHeader("Cache-Control", "no-store");
}

}  // namespace app
