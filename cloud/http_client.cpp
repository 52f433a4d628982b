/*
 * Runs one blocking HTTP exchange with libcurl and turns its outcome into either a status with a
 * body or a French error text. perform and performShared both go through run, which checks the
 * address, sets up a fresh easy handle, lets onData collect the reply and, on a transport failure,
 * asks hostPort and transportText for the message. The two differ only in the share handle, which
 * lets DNS answers and TLS sessions outlive a request. An HTTP error such as 404 is still a reply
 * here: status is set and err stays empty.
 */
#include "cloud/http_client.h"

#include <curl/curl.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/crypto.h"

namespace cloud::client {

namespace {

// Called by run and by the SharedClient constructor, since performShared builds the share before
// run starts; call_once makes concurrent first callers wait for a single initialisation.
void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Reaches onData through CURLOPT_WRITEDATA; out points into the Response being built, so both must
// live until curl_easy_perform returns.
struct Sink {
    std::string* out;
    size_t max;
    bool truncated = false;
};

// Returning less than size * n makes libcurl stop with CURLE_WRITE_ERROR. With max 4096 and 4000
// bytes kept, a piece of 200 leaves room for 96: those are appended and truncated is set. A reply
// of exactly max bytes does not count as truncated.
size_t onData(char* p, size_t size, size_t n, void* ud) {
    auto* s = static_cast<Sink*>(ud);
    size_t len = size * n;
    // Compared before subtracting, because an unsigned difference below zero would wrap to a huge
    // room.
    size_t room = s->max > s->out->size() ? s->max - s->out->size() : 0;
    if (len > room) {
        s->out->append(p, room);
        s->truncated = true;
        return 0;  // stops the transfer: the rest is not wanted
    }
    s->out->append(p, len);
    return len;
}

// The Google client: DNS answers and TLS sessions kept across requests.
struct SharedClient {
    // Stays null when curl_share_init fails; run then leaves CURLOPT_SHARE unset and the request
    // goes without shared caches.
    CURLSH* sh = nullptr;
    // libcurl's own locks over its shared caches, taken and released by
    // libcurl through the two callbacks below: they guard none of our data,
    // so they stay plain mutexes outside the lock annotations.
    std::mutex locks[CURL_LOCK_DATA_LAST];
    SharedClient() {
        globalInit();
        sh = curl_share_init();
        if (!sh) return;
        // The lock callbacks are set before any cache is shared, because requests on several
        // threads can use this share at once.
        curl_share_setopt(sh, CURLSHOPT_LOCKFUNC, &SharedClient::lock);
        curl_share_setopt(sh, CURLSHOPT_UNLOCKFUNC, &SharedClient::unlock);
        curl_share_setopt(sh, CURLSHOPT_USERDATA, this);
        curl_share_setopt(sh, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(sh, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    // One mutex per kind of shared data. The access argument is ignored, so readers exclude one
    // another too; the range test protects the array index.
    static void lock(CURL*, curl_lock_data d, curl_lock_access, void* ud) {
        auto* c = static_cast<SharedClient*>(ud);
        if (d >= 0 && d < CURL_LOCK_DATA_LAST) c->locks[d].lock();
    }
    static void unlock(CURL*, curl_lock_data d, void* ud) {
        auto* c = static_cast<SharedClient*>(ud);
        if (d >= 0 && d < CURL_LOCK_DATA_LAST) c->locks[d].unlock();
    }
};

SharedClient& shared() {
    // Lives for the whole process (never destroyed, so no request can outlive it).
    static SharedClient* c = new SharedClient();
    return *c;
}

// Leaves host and port untouched for a part it cannot get, so the caller must initialise them.
void hostPort(const std::string& url, std::string& host, long& port);

Response run(const Request& rq, CURLSH* sh) {
    globalInit();
    Response res;
    if (!usableUrl(rq.url)) {
        res.err = "URL inutilisable";
        res.badUrl = true;
        return res;
    }
    CURL* h = curl_easy_init();
    if (!h) {
        res.err = "libcurl indisponible";
        return res;
    }
    Sink sink{&res.body, rq.maxBody};
    struct curl_slist* hdrs = nullptr;
    for (const auto& x : rq.headers) hdrs = curl_slist_append(hdrs, x.c_str());
    if (rq.basicAuth) {
        std::string a = "Authorization: Basic " + platform::crypto::base64(rq.user + ":" + rq.pass);
        hdrs = curl_slist_append(hdrs, a.c_str());
    }
    bool hasType = false;
    for (const auto& x : rq.headers)
        if (x.size() >= 13 && strncasecmp(x.c_str(), "Content-Type:", 13) == 0) hasType = true;
    // libcurl would otherwise label the body application/x-www-form-urlencoded; a header name with
    // nothing after its colon removes that default.
    if (rq.hasBody && !hasType) hdrs = curl_slist_append(hdrs, "Content-Type:");  // none at all
    hdrs = curl_slist_append(hdrs, "Expect:");  // the body goes at once, no 100-continue round

    curl_easy_setopt(h, CURLOPT_URL, rq.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // Without this, libcurl may use signals for time-outs, which does not suit a process with
    // several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // Covers the whole exchange, from the name lookup to the last byte, so a large body sent
    // slowly is cut off too.
    curl_easy_setopt(h, CURLOPT_TIMEOUT, timeoutSeconds);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    // 2 requires the certificate to match the host name; the option above checks its chain of
    // trust.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &onData);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    // Null asks for no compression and turns off decoding, so maxBody counts the body bytes as the
    // server sent them.
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, nullptr);
    if (sh) curl_easy_setopt(h, CURLOPT_SHARE, sh);
    // Replaces only the method word; whether a body goes out is decided by the POSTFIELDS options
    // below.
    if (rq.method != "GET") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, rq.method.c_str());
    if (rq.hasBody) {
        const std::string& b = rq.bodyRef ? *rq.bodyRef : rq.body;
        // The explicit size lets a body contain zero bytes or be empty. POSTFIELDS does not copy,
        // so the string behind b must stay unchanged until the transfer ends.
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(b.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, b.data());
    }
    // The list is not copied either, hence its release only after curl_easy_perform.
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, hdrs);

    CURLcode rc = curl_easy_perform(h);
    long code = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
    res.truncated = sink.truncated;
    // A transfer that onData stopped at the cap counts as a reply once a status has come. Another
    // failure, even after a 200 line, leaves status at 0 and drops the partial body.
    if (rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && sink.truncated && code > 0)) {
        res.status = code;
    } else {
        long osErr = 0;
        curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &osErr);
        std::string host;
        long port = 0;
        hostPort(rq.url, host, port);
        res.err = transportText(int(rc), osErr, host, port);
        res.badUrl = rc == CURLE_URL_MALFORMAT || rc == CURLE_UNSUPPORTED_PROTOCOL;
        res.body.clear();
    }
    curl_slist_free_all(hdrs);
    curl_easy_cleanup(h);
    return res;
}

// Host and port of an address (port 0 when neither given nor known).
void hostPort(const std::string& url, std::string& host, long& port) {
    CURLU* u = curl_url();
    if (!u) return;
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char* h = nullptr;
        if (curl_url_get(u, CURLUPART_HOST, &h, 0) == CURLUE_OK && h) host = h;
        curl_free(h);
        char* p = nullptr;
        // CURLU_DEFAULT_PORT supplies the scheme's port when the address names none: 443 for
        // https, 80 for http.
        if (curl_url_get(u, CURLUPART_PORT, &p, CURLU_DEFAULT_PORT) == CURLUE_OK && p) port = std::strtol(p, nullptr, 10);
        curl_free(p);
    }
    curl_url_cleanup(u);
}

}  // namespace

std::string transportText(int curlCode, long osErrno, const std::string& host, long port) {
    // Gives "host port 443", the host alone when the port is 0, or "le serveur" when the host is
    // unknown.
    const std::string where = host.empty() ? std::string("le serveur")
                                           : host + (port > 0 ? " port " + std::to_string(port) : std::string());
    switch (static_cast<CURLcode>(curlCode)) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return "serveur introuvable : " + (host.empty() ? std::string("adresse inconnue") : host) +
               " (nom inconnu ou pas d'accès à Internet)";
    case CURLE_COULDNT_RESOLVE_PROXY:
        return "serveur mandataire (proxy) introuvable";
    case CURLE_COULDNT_CONNECT:
        // osErrno matters only for this code; 0 or a value not listed falls through to the general
        // text.
        if (osErrno == ECONNREFUSED) return "connexion refusée par " + where + " (aucun service à cette adresse)";
        if (osErrno == ENETUNREACH || osErrno == EHOSTUNREACH) return where + " injoignable (réseau inaccessible)";
        if (osErrno == ETIMEDOUT) return "délai de connexion dépassé vers " + where;
        return "connexion à " + where + " impossible";
    case CURLE_OPERATION_TIMEDOUT:
        return "délai dépassé : " + where + " n'a pas répondu en " + std::to_string(timeoutSeconds) + " secondes";
    case CURLE_PEER_FAILED_VERIFICATION:
        return "certificat du serveur refusé (non reconnu ou établi pour une autre adresse)";
    case CURLE_SSL_CACERT_BADFILE:
        return "certificats de confiance de cet ordinateur illisibles";
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return "échec de la connexion sécurisée (TLS) avec " + where;
    case CURLE_TOO_MANY_REDIRECTS:
        return "trop de redirections";
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
        return "connexion interrompue pendant l'échange avec " + where;
    case CURLE_GOT_NOTHING:
        return where + " a fermé la connexion sans répondre";
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return "réponse incompréhensible de " + where;
    case CURLE_PARTIAL_FILE:
        return "réponse incomplète de " + where;
    case CURLE_URL_MALFORMAT:
        return "adresse invalide";
    case CURLE_UNSUPPORTED_PROTOCOL:
        return "protocole non pris en charge";
    case CURLE_OUT_OF_MEMORY:
        return "mémoire insuffisante";
    case CURLE_ABORTED_BY_CALLBACK:
    case CURLE_WRITE_ERROR:
    case CURLE_READ_ERROR:
        return "transfert interrompu";
    default:
        return "erreur de transfert (code libcurl " + std::to_string(curlCode) + ")";
    }
}

// Parsing with flags 0 guesses no scheme, so "example.org/x" is refused. Nothing is resolved or
// sent.
bool usableUrl(const std::string& url) {
    if (url.size() > 8000) return false;
    CURLU* u = curl_url();
    if (!u) return false;
    bool ok = curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
    if (ok) {
        char* scheme = nullptr;
        ok = curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK && scheme &&
             (std::strcmp(scheme, "http") == 0 || std::strcmp(scheme, "https") == 0);
        curl_free(scheme);
        char* host = nullptr;
        // A failed scheme test skips the host lookup and leaves host null, which curl_free
        // accepts.
        ok = ok && curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK && host && host[0];
        curl_free(host);
    }
    curl_url_cleanup(u);
    return ok;
}

Response perform(const Request& rq) { return run(rq, nullptr); }

// shared() is evaluated first, so the first call creates the share before run begins.
Response performShared(const Request& rq) { return run(rq, shared().sh); }

}  // namespace cloud::client
