/*
 * Sends a request to the store named by the first part of its path. Peers of a refused origin stop
 * at a 403, the bare root gets the chooser page and an unknown store a 404; what is left goes to
 * the store with its page and the rest of the path. The pages come from a table that fillPages
 * must have filled before, or the store is given an empty page.
 */
#include "server/router.h"

#include "access/origin.h"
#include "document/store.h"
#include "pages/pages.h"

// Built at first use. std::less<> lets route look up a string_view without making a string.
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

void route(http::Reply& w, http::Request& r) {
    if (originOf(r) == "autre") {
        denyOnce(r.remoteHost());
        http::textReply(w, 403, "Accès refusé");
        return;
    }
    std::string_view p = r.path;
    if (!p.empty() && p[0] == '/') p.remove_prefix(1);
    if (p.empty()) {
        w.status = 200;
        w.setHeader("Content-Type", "text/html; charset=utf-8");
        w.setStatic(chooserPage());
        return;
    }
    // /nouveau/api/x gives the name nouveau and the rest api/x; without a slash the name is all of
    // p.
    size_t slash = p.find('/');
    std::string_view name = p.substr(0, slash);
    auto& reg = stores();
    auto it = reg.find(name);
    if (it == reg.end() || !it->second) {
        http::textReply(w, 404, "404 page not found");
        return;
    }
    // Relative links of a page at /nouveau would resolve against the root, hence the redirect to
    // /nouveau/.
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
    std::string_view page;
    auto pg = pageTable().find(name);
    if (pg != pageTable().end()) page = pg->second;
    w.setHeader("X-Content-Type-Options", "nosniff");
    it->second->handle(w, r, page, sub);
}
