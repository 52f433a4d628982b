/*
 * Signs users in to a store and decides what each request may do there. The account records live
 * in the store's document under s.mu, while the password hashes live in a separate per-store table
 * under its own lock; code that needs both takes s.mu first. A sign-in binds the caller's key to a
 * user id and to the generation of that user's password. Each later request goes through
 * whoLocked, which checks the binding again against the record, the idle time and the generation.
 * The sync guard and the handlers build on that answer and write what they did to the store's
 * journal.
 */
#include "app/signin.h"

#include <dirent.h>

#include <regex>
#include <unordered_map>

#include "access/appacc.h"
#include "access/body.h"
#include "access/origin.h"
#include "access/remote.h"
#include "access/session.h"
#include "json/writer.h"
#include "json/reader.h"
#include "platform/crypto.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/settings.h"
#include "server/jsonout.h"
#include "platform/text.h"
#include "json/member.h"

namespace app {

namespace {

constexpr size_t appBodyLimit = 8192;
// Assumed when a password arrives without its own iteration count, so changing it would make those
// hashes stop matching.
constexpr int64_t pageIterations = 150000;  // what the pages used when they hashed passwords themselves
constexpr int64_t refusalLineEvery = 10;    // seconds between two journal lines of refused batches of one user

const char* portalMessage =
    "Les comptes des parents et des élèves ne se connectent pas sur les postes de l'école : "
    "ils utilisent le portail des familles.";

// Compiled once, on the first call; C++ makes the initialisation of a local static thread-safe.
const std::regex& loginRule() {
    static const std::regex rule("^[A-Za-z0-9._@-]{2,40}$");
    return rule;
}

// The pointer leads into the document itself: it holds only while s.mu is held and the list is not
// changed. Null means no document, or "users" missing or not an array.
const json::Array* usersOf(const document::Store& s) REQUIRES(s.mu) {
    if (!s.doc) return nullptr;
    const json::Value* u = s.doc->get("users");
    return u && u->isArray() ? &u->asArray() : nullptr;
}

// An empty list counts as no accounts, which leaves the store open to the first setup.
bool hasAccountsLocked(const document::Store& s) REQUIRES(s.mu) {
    const json::Array* u = usersOf(s);
    return u && !u->empty();
}


// The first match wins. The pointer has the same short life as the list it comes from.
const json::Value* userById(const document::Store& s, std::string_view id) REQUIRES(s.mu) {
    if (const json::Array* a = usersOf(s))
        for (const auto& u : *a)
            if (u.isObject() && u.get("id") && document::idStr(u.get("id")) == id) return &u;
    return nullptr;
}

// Only the record's side is trimmed and lowered here, so the caller must pass a login already in
// that form: " Dupont " in the document is found by "dupont", never by "Dupont". With duplicate
// logins the first record wins.
const json::Value* userByLogin(const document::Store& s, std::string_view login) REQUIRES(s.mu) {
    if (const json::Array* a = usersOf(s))
        for (const auto& u : *a)
            if (u.isObject() && auth::toLower(platform::trim(json::textOf(u, "login"))) == login) return &u;
    return nullptr;
}

// A record without "off" is active.
bool isOff(const json::Value& u) {
    const json::Value* o = u.get("off");
    return o && o->asBool();
}

// Exact comparison, accents and capitals included. These roles are refused at sign-in, and
// whoLocked ends the binding of a user who gets one later.
bool isFamilyRole(std::string_view role) { return role == "Parent" || role == "Élève"; }

int64_t idleSeconds(const document::Store& s) REQUIRES(s.mu) {
    const json::Value* sc = s.doc ? s.doc->get("school") : nullptr;
    const json::Value* m = sc && sc->isObject() ? sc->get("inactivite") : nullptr;
    double min = m && m->isNumber() ? m->asNumber() : double(idleDefaultMinutes);
    // Written as a negated range so that NaN, which fails every comparison, also falls back to the
    // default. A setting of 2.5 minutes passes and gives 150 seconds; 0 or 2000 gives the default.
    if (!(min >= 0.05 && min <= 1440)) min = double(idleDefaultMinutes);
    return int64_t(min * 60);
}

// Says nothing about whether the account may be used: callers test "off" and the role themselves.
document::appUser userOf(const json::Value& rec) {
    document::appUser u;
    u.accounts = true;
    u.ok = true;
    u.id = document::idStr(rec.get("id"));
    u.login = auth::toLower(platform::trim(json::textOf(rec, "login")));
    u.nom = json::textOf(rec, "nom");
    u.role = json::textOf(rec, "role");
    // Points into the document, not to a copy: follow it only under s.mu. The handlers set it to
    // null before they answer.
    u.rec = &rec;
    return u;
}

// Returns the body as text for syncGuardLocked, which has no reply object to write to; the
// handlers use reply instead.
std::string errorJSON(const char* code, const std::string& message = std::string()) {
    std::string out;
    json::Writer w(out);
    w.beginObject().key("error").string(code);
    if (!message.empty()) w.key("message").string(message);
    w.endObject();
    return out;
}

void reply(http::Reply& w, int status, const char* code, const std::string& message = std::string()) {
    json::Value o = json::Value::object({{"error", json::Value(code)}});
    if (!message.empty()) o.set("message", json::Value(message));
    http::jsonOut(w, status, o);
}

json::Value userJSON(const document::appUser& u) {
    return json::Value::object({{"ok", true}, {"id", u.id}, {"login", u.login}, {"nom", u.nom}, {"role", u.role}});
}

// Keeps the password members found in a batch or in the document. mu held.
void storePasswordsLocked(document::Store& s, const document::pwMap& found) REQUIRES(s.mu) {
    auth::appCreds& c = auth::appCredsOf(s.name);
    platform::Lock lk(c.mu);
    bool changed = false;
    for (const auto& [id, part] : found) {
        // A usable password needs an id, a salt and a hash. A part with only some of them is
        // passed over without a log line.
        if (id.empty() || !part.salted || !part.hashed) continue;
        int64_t it = part.it > 0 ? part.it : pageIterations;
        auto salt = platform::crypto::unbase64(part.salt);
        auto hash = platform::crypto::unbase64(part.hash);
        // The decoded bytes serve only for this check; what is stored below is the base64 text as
        // it came. The salt needs at least 8 bytes, the hash exactly 32, and the iterations must
        // lie within the server's bounds.
        if (it < auth::passIterMin || it > auth::passIterMax || !salt || salt->size() < 8 || !hash || hash->size() != 32) {
            platform::logln("[%s] mot de passe illisible ignoré pour l'utilisateur %s", s.name.c_str(),
                            platform::logSafe(id).c_str());
            // One bad entry is skipped and the rest of the batch is still kept.
            continue;
        }
        // The server's own password wins: a restored backup or a page of
        // before brings back what the server already replaced.
        if (c.byId.count(id)) continue;
        // A batch may carry the password without the login beside it; the document's record then
        // supplies it.
        std::string login = part.login;
        if (login.empty())
            if (const json::Value* u = userById(s, id)) login = json::textOf(*u, "login");
        // The last value is the generation. It starts at 1, since the test above has shown that no
        // entry exists for this id.
        c.byId[id] = auth::appCred{auth::toLower(platform::trim(login)), part.salt, part.hash, it, 1};
        changed = true;
    }
    // Nothing new means no write to disk.
    if (!changed) return;
    platform::Status saved = auth::saveAppCredsLocked(c);
    if (!saved) platform::logln("ERREUR mots de passe des utilisateurs [%s] : %s", s.name.c_str(),
                                      platform::logSafe(saved.error()).c_str());
}

std::unordered_map<std::string, int64_t> lastRefusalLine;  // store|user -> time, under that store's mu

// Declared ahead because migrateAccounts calls it before its definition further down.
void scrubDailyCopies(const std::string& store);

std::string serverAddress(const document::Store& s) {
    return "https://127.0.0.1:" + platform::settings().port + "/" + s.name + "/";
}

}  // namespace

// Three answers are possible: accounts false when the store has no users; accounts true with ok
// false when nobody valid is signed in; ok true with the user filled in. Callers must test
// accounts before ok, since a store without users also has ok false.
document::appUser whoLocked(document::Store& s, const http::Request& r, int64_t now, bool activity) {
    document::appUser none;
    none.accounts = hasAccountsLocked(s);
    if (!none.accounts) return none;
    std::string key = auth::bindKey(s.name, r);
    if (key.empty()) return none;
    auto b = auth::bindGet(key);
    if (!b) return none;
    const json::Value* rec = userById(s, b->uid);
    // The binding is not trusted on its own: the record is read again on each call, so deleting a
    // user, switching it off or giving it a family role takes effect at the next request. The idle
    // limit itself is still allowed: with 150 seconds and a last use at 1000, 1150 passes and 1151
    // ends.
    bool ended = !rec || isOff(*rec) || isFamilyRole(json::textOf(*rec, "role")) || now - b->last > idleSeconds(s);
    if (!ended) {
        auth::appCreds& c = auth::appCredsOf(s.name);
        platform::Lock lk(c.mu);
        auto it = c.byId.find(b->uid);
        // Every password change raises the generation, so a binding made at 3 ends once the table
        // says 4. A user whose password entry is gone is signed out too.
        ended = it == c.byId.end() || it->second.gen != b->gen;
    }
    if (ended) {
        // Dropped for good, so that switching the account back on does not bring an old sign-in
        // back to life.
        auth::bindDrop(key);
        return none;
    }
    // Without activity the sign-in is checked but its idle clock keeps running.
    if (activity) auth::bindTouch(key, now);
    return userOf(*rec);
}

// A result left untouched means the request may pass; status, code and message are filled only on
// a refusal. Call it with s.mu held, as whoLocked reads the document.
gateRes gateLocked(document::Store& s, const http::Request& r, int64_t now, std::initializer_list<std::string_view> roles) {
    gateRes g;
    document::appUser u = whoLocked(s, r, now);
    // No users yet: nobody could sign in, so the gate stays open.
    if (!u.accounts) return g;
    if (!u.ok) {
        g.status = 401;
        g.code = "UTILISATEUR";
        return g;
    }
    // An empty list of roles asks only for a valid sign-in.
    if (roles.size() == 0) return g;
    for (auto role : roles)
        if (u.role == role) return g;
    g.status = 403;
    g.code = "DROITS";
    g.message = "Accès refusé : cette fonction est réservée aux profils Administrateur et Direction.";
    return g;
}

// Call it only with a refusal: it sends the status as it stands in the result.
void gateOut(http::Reply& w, const gateRes& g) { reply(w, g.status, g.code.c_str(), g.message); }

// Adds the line to the document and hands the same change to the store as an operation, so both
// must carry the same key and value. The caller holds s.mu but must not rely on pointers into the
// journal afterwards, since the push can move its lines.
void journalLocked(document::Store& s, std::string_view user, std::string_view action, std::string_view detail) {
    if (!s.doc) s.doc = json::Value::object();
    json::Value line = json::Value::object({{"t", json::Value(platform::localDateTime(std::chrono::system_clock::now()))},
                                            {"u", json::Value(user)},
                                            {"a", json::Value(action)},
                                            {"d", json::Value(detail)}});
    json::Value* j = s.doc->get("journal");
    // A journal of the wrong type is replaced by an empty array.
    if (!j || !j->isArray()) j = &s.doc->set("journal", json::Value::array());
    // Two lines alike within one second would share their key: the posts
    // would keep one where the server keeps two.
    std::string key = document::jkey(line);
    const json::Array& lines = j->asArray();
    // Numbers the detail until the key is free: a third "x" finds "x" and "x (2)" taken and
    // becomes "x (3)". Only the last 50 lines are compared, which bounds the work on a long
    // journal.
    for (int n = 2; n < 100; ++n) {
        bool taken = false;
        for (size_t i = lines.size() > 50 ? lines.size() - 50 : 0; i < lines.size() && !taken; ++i)
            taken = document::jkey(lines[i]) == key;
        if (!taken) break;
        // The number is added to the original detail, not to the previous attempt, so suffixes do
        // not pile up. The key has to be computed again because it depends on the line.
        line.set("d", json::Value(std::string(detail) + " (" + std::to_string(n) + ")"));
        key = document::jkey(line);
    }
    std::string ops;
    json::Writer w(ops);
    // Builds [{"p":["journal",{"j":key}],"v":line}]. The line is written out before the push
    // below, which moves it away.
    w.beginArray().beginObject().key("p").beginArray().string("journal").beginObject().key("j").string(key);
    w.endObject().endArray().key("v").value(line).endObject().endArray();
    j->push(std::move(line));
    s.notePushedLocked("journal");
    s.serverChangeLocked(std::move(ops), {});
}

// Returns 0 when the batch may go on, else the HTTP status with the JSON body in out. It may
// change q on the way: the user name, and the operations once passwords are taken out.
int syncGuardLocked(document::Store& s, const http::Request& r, document::syncReq& q, int64_t now, std::string& out) {
    // The poll every 2.5 s of an open page is not use: a post left open ends
    // its sign-in like one closed.
    document::appUser u = whoLocked(s, r, now, !q.ops.empty());
    // Comes before the test for an empty batch, so even a plain poll gets 401 once the sign-in has
    // ended, and the page learns of it.
    if (u.accounts && !u.ok) {
        out = errorJSON("UTILISATEUR");
        return 401;
    }
    // The list of posts and the log name a signed-in post by its account,
    // not by what the page says.
    if (u.ok) q.user = u.name();
    // A batch without operations changes nothing, so it needs no rights.
    if (q.ops.empty()) return 0;
    std::string why;
    if (!u.accounts) {
        // No account yet: the first administrator is made from the server computer only.
        if (document::batchTouches(q.ops, "users") && !auth::isServerMachine(r))
            why = "Modification refusée : le premier administrateur se crée sur l'ordinateur serveur, à l'adresse " +
                  serverAddress(s) + ".";
    } else {
        // The check looks existing elements up in the store's kept index, on
        // the conditions syncLocked keeps it on; the batch is then applied
        // with the same index.
        const void* root = s.doc->isObject() ? &s.doc->asObject() : nullptr;
        // The index is good only for the revision and the root object it was started on. If either
        // has moved, a new one replaces it, since old positions could point at the wrong elements.
        // s.doc is not null here: accounts were found in it.
        if (!s.opIdx || s.opIdxRev != s.rev || s.opIdxRoot != root) {
            s.opIdx = document::newOpIndex();
            s.opIdxRev = s.rev;
            s.opIdxRoot = root;
        }
        why = document::checkBatch(*s.doc, u, q.ops, s.opIdx.get());
    }
    if (!why.empty()) {
        std::string who = u.ok ? u.name() : std::string("(aucun compte)");
        platform::logln("[%s] %s : lot de %s modification(s) refusé : %s", s.name.c_str(), platform::logSafe(who).c_str(),
                        std::to_string(q.ops.size()).c_str(), platform::logSafe(why).c_str());
        if (u.ok) {
            // One line per user every few seconds: a post retrying the same batch does not fill the journal.
            int64_t& last = lastRefusalLine[s.name + "|" + u.id];
            // A new entry starts at 0, so the first refusal is written. After a line at second
            // 100, one at 105 is left out and one at 110 is written; the server log above still
            // gets all three.
            if (now - last >= refusalLineEvery) {
                last = now;
                journalLocked(s, u.name(), "Modification refusée", why);
            }
        }
        out = errorJSON("DROITS", why);
        return 403;
    }
    // From here on the batch is accepted; the journal lines record who sent it.
    if (u.ok && document::batchTouches(q.ops, "droits")) journalLocked(s, u.name(), "Profils et droits modifiés", u.login);
    if (u.ok && document::batchTouches(q.ops, "users")) {
        std::string which;
        for (const document::Op& op : q.ops)
            if (op.pOK && op.p.size() >= 2 && op.p[0].key == "users" && op.p[1].kind == 'i') {
                // The document does not hold the batch yet, so an account being added is not found
                // here and appears under its id instead of its login.
                const json::Value* t = userById(s, op.p[1].key);
                std::string l = t ? json::textOf(*t, "login") : op.p[1].key;
                if (which.find(l) == std::string::npos) which += (which.empty() ? "" : ", ") + l;
            }
        // When no operation reaches a single user, as when the whole list is replaced, a general
        // wording stands in for the logins.
        journalLocked(s, u.name(), "Comptes modifiés", which.empty() ? std::string("liste des utilisateurs") : which);
    }
    document::pwMap found;
    // Passwords must not enter the document. They are cut out of the operations, and the raw text
    // is encoded again from what remains; otherwise opsRaw would still carry them.
    if (document::stripBatchPasswords(q.ops, found)) {
        q.opsRaw = document::encodeBatch(q.ops);
        storePasswordsLocked(s, found);
        if (u.ok) {
            for (const auto& [id, part] : found) {
                const json::Value* t = userById(s, id);
                std::string login = t ? json::textOf(*t, "login") : part.login;
                journalLocked(s, u.name(), "Mot de passe reçu d'une ancienne page", login);
            }
        }
    }
    return 0;
}

// Moves passwords still lying in the document to the server's own table. It takes s.mu itself, so
// the caller must not hold it.
void migrateAccounts(document::Store& s) {
    platform::Lock lk(s.mu);
    if (!s.doc) return;
    document::pwMap found;
    std::vector<document::Op> ops;
    // Nothing found means nothing to do, so calling it again after a migration is harmless.
    if (!document::stripDocPasswords(*s.doc, found, ops)) return;
    storePasswordsLocked(s, found);
    // The removal is passed on as operations, so that it counts as a change of the store like any
    // other.
    s.serverChangeLocked(document::encodeBatch(ops), {"users"});
    platform::logln("[%s] mots de passe de %s utilisateur(s) retirés du document, gardés par le serveur", s.name.c_str(),
                    std::to_string(found.size()).c_str());
    scrubDailyCopies(s.name);
}

namespace {

// The daily copies of the store files made before the passwords left the
// document lose them too (the encrypted backups cannot be opened here).
void scrubDailyCopies(const std::string& store) {
    std::string dir = platform::joinPath(platform::settings().dataDir, "sauvegardes");
    std::vector<std::string> names;
    // A missing folder gives an empty list. The names are gathered first and the files rewritten
    // afterwards, so the directory is not changed while it is being read.
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string n(e->d_name);
            // Keeps names like "nouveau_x.json": the store's name, an underscore, and the ending.
            if (n.rfind(store + "_", 0) == 0 && n.size() > 5 && n.substr(n.size() - 5) == ".json") names.push_back(n);
        }
        ::closedir(d);
    }
    for (const auto& n : names) {
        std::string path = platform::joinPath(dir, n);
        auto text = platform::readFile(path);
        if (!text) continue;
        auto v = json::parse(*text);
        json::Value* doc = v && v->isObject() ? v->get("doc") : nullptr;
        document::pwMap found;
        std::vector<document::Op> ops;
        // Passwords found in a copy are discarded, not stored. A copy that cannot be parsed, has
        // no "doc" object or holds no password is left as it is on disk.
        if (!doc || !doc->isObject() || !document::stripDocPasswords(*doc, found, ops)) continue;
        // Writes back the whole file, not just "doc", so its other members survive. 0600 leaves it
        // readable by its owner alone.
        std::string err = platform::writeDurable(path, json::toJson(*v), 0600).error();
        if (!err.empty()) platform::logln("ERREUR copie du jour %s : %s", platform::logSafe(n).c_str(),
                                          platform::logSafe(err).c_str());
    }
}

}  // namespace

// The slow password hash runs with no lock held: the record and credential are copied out first,
// and whatever may have changed meanwhile is checked again afterwards.
void appLogin(document::Store& s, http::Reply& w, http::Request& r) {
    std::string key = auth::bindKey(s.name, r);
    if (!auth::keyOK(r) || key.empty()) return reply(w, 401, "CLE");
    std::string login, pass;
    if (!auth::readTexts(r, appBodyLimit, {{"login", &login}, {"password", &pass}})) return reply(w, 400, "REQUETE");
    login = auth::toLower(platform::trim(login));
    std::string host = r.remoteHost();
    // Failures are counted twice, by address and by account within this store
    // ("app:nouveau:dupont"). Reaching either limit is enough to be refused, so changing address
    // does not give one account fresh attempts.
    const std::string ipKey = "ip:" + host, accKey = "app:" + s.name + ":" + login;
    if (auth::appLimited(ipKey) || auth::appLimited(accKey)) {
        platform::logln("[%s] connexion refusée (trop d'essais) %s depuis %s", s.name.c_str(),
                        platform::logQuote(login).c_str(), platform::logSafe(host).c_str());
        return reply(w, 429, "TROP_D_ESSAIS", "Trop d'essais : patientez 15 minutes.");
    }
    // A remote post signs in only as its own remote account.
    auth::sessPtr sess = auth::sessionOf(r);
    // Compared in lower case, as login already is.
    if (sess && sess->Remote && auth::toLower(sess->Acc) != login)
        return reply(w, 403, "DISTANT", "À distance, seul le compte « " + sess->Acc + " » peut se connecter.");

    document::appUser who;
    std::optional<auth::appCred> cred;
    {
        platform::Lock lk(s.mu);
        if (!hasAccountsLocked(s))
            return reply(w, 409, "AUCUN_COMPTE", "Aucun compte : créez d'abord l'administrateur sur l'ordinateur serveur.");
        // An empty login is not looked up, since it would match a record whose own login is blank.
        const json::Value* rec = login.empty() ? nullptr : userByLogin(s, login);
        if (rec && !isOff(*rec)) {
            who = userOf(*rec);
            auth::appCreds& c = auth::appCredsOf(s.name);
            platform::Lock lk2(c.mu);
            auto it = c.byId.find(who.id);
            // Copied by value: the entry may change or vanish once the locks are released.
            if (it != c.byId.end()) cred = it->second;
        }
    }
    // The same work whether or not the account exists.
    bool ok = auth::passMatches(cred ? &*cred : nullptr, pass) && who.ok;
    if (!ok) {
        auth::appFail(ipKey);
        auth::appFail(accKey);
        platform::Lock lk(s.mu);
        // The typed login is cut to 60 because it can be anything and would otherwise go into the
        // journal at full length.
        journalLocked(s, "serveur", "Connexion refusée", std::string(platform::cutUtf8(login, 60)) + " depuis " + host);
        platform::logln("[%s] connexion refusée %s depuis %s", s.name.c_str(), platform::logQuote(login).c_str(),
                        platform::logSafe(host).c_str());
        return reply(w, 401, "REFUS", "Identifiant ou mot de passe incorrect.");
    }
    // Tested only after the password, so the hint about the portal goes to someone who knows it,
    // and a wrong password gets the same answer for every role.
    if (isFamilyRole(who.role)) {
        platform::Lock lk(s.mu);
        journalLocked(s, who.name(), "Connexion refusée", login + " : compte famille sur un poste de l'école");
        return reply(w, 403, "PORTAIL", portalMessage);
    }
    // An older hash is replaced by one at today's iterations, unless the
    // password changed meanwhile.
    if (cred->it < auth::passIterations) {
        // The generation is kept: the password is the same, so sign-ins on other posts must stay
        // valid.
        auth::appCred fresh = auth::makeCred(login, pass, cred->gen);
        platform::Lock lk(s.mu);
        auth::appCreds& c = auth::appCredsOf(s.name);
        platform::Lock lk2(c.mu);
        auto it = c.byId.find(who.id);
        // Both are compared because the locks were released during the hash. A newer password must
        // not be overwritten by the one just typed.
        if (it != c.byId.end() && it->second.gen == cred->gen && it->second.hash == cred->hash) {
            it->second = fresh;
            platform::Status saved = auth::saveAppCredsLocked(c);
            if (!saved) platform::logln("ERREUR mots de passe des utilisateurs [%s] : %s", s.name.c_str(),
                                              platform::logSafe(saved.error()).c_str());
        }
    }
    // Bound to the generation that was actually checked. If the password changed during the hash,
    // the table is already one ahead and whoLocked ends this sign-in at its next request.
    auth::bindSet(key, auth::appBind{who.id, cred->gen, auth::unixNow()});  // the hash took time: idle from now
    {
        platform::Lock lk(s.mu);
        journalLocked(s, who.name(), "Connexion",
                      login + (sess && sess->Remote ? " (à distance)" : "") + " depuis " + host);
    }
    platform::logln("[%s] connexion de %s depuis %s", s.name.c_str(), platform::logQuote(login).c_str(),
                    platform::logSafe(host).c_str());
    who.rec = nullptr;
    http::jsonOut(w, 200, userJSON(who));
}

void appLogout(document::Store& s, http::Reply& w, http::Request& r) {
    std::string key = auth::bindKey(s.name, r);
    if (!key.empty()) {
        platform::Lock lk(s.mu);
        // The user is read before the binding is dropped, as the journal line needs the name.
        // Someone not signed in gets the same answer, without a line.
        document::appUser u = whoLocked(s, r, auth::unixNow());
        auth::bindDrop(key);
        if (u.ok) journalLocked(s, u.name(), "Déconnexion", u.login);
    }
    http::jsonOut(w, 200, json::Value::object({{"ok", true}}));
}

void appMe(document::Store& s, http::Reply& w, http::Request& r) {
    if (!auth::keyOK(r)) return reply(w, 401, "CLE");
    document::appUser u;
    {
        platform::Lock lk(s.mu);
        u = whoLocked(s, r, auth::unixNow());
    }
    if (!u.ok) {
        // "comptes" lets the page tell a store that wants a sign-in from one that has no users
        // yet.
        http::jsonOut(w, 401, json::Value::object({{"error", "UTILISATEUR"}, {"comptes", u.accounts}}));
        return;
    }
    u.rec = nullptr;
    http::jsonOut(w, 200, userJSON(u));
}

// The first administrator of a store without accounts, or a new password for
// an administrator of a store whose passwords this server does not hold (a
// document restored on another server). From the server computer only.
void appSetup(document::Store& s, http::Reply& w, http::Request& r) {
    if (!auth::keyOK(r)) return reply(w, 401, "CLE");
    if (!auth::isServerMachine(r))
        return reply(w, 403, "SERVEUR_SEULEMENT",
                     "Le premier administrateur se crée sur l'ordinateur serveur : ouvrez " + serverAddress(s) +
                         " sur cet ordinateur.");
    std::string key = auth::bindKey(s.name, r);
    if (key.empty()) return reply(w, 401, "CLE");
    std::string login, nom, pass;
    if (!auth::readTexts(r, appBodyLimit, {{"login", &login}, {"nom", &nom}, {"password", &pass}}))
        return reply(w, 400, "REQUETE");
    login = auth::toLower(platform::trim(login));
    nom = std::string(platform::trim(nom));
    if (!std::regex_match(login, loginRule()))
        return reply(w, 400, "REQUETE", "Identifiant invalide (2 à 40 caractères : lettres, chiffres, . _ - @).");
    if (pass.size() < auth::passMin)
        return reply(w, 400, "REQUETE", "Le mot de passe doit contenir au moins 8 caractères.");
    if (nom.size() > 200) return reply(w, 400, "REQUETE", "Nom trop long.");
    // Hashed before s.mu is taken, so the store is not blocked meanwhile. The generation 0 is
    // provisional; both branches below set the real one.
    auth::appCred fresh = auth::makeCred(login, pass, 0);

    // A UniqueLock because it is released by hand before the wait for the disk. Whether accounts
    // exist is decided under it, so two setups at once cannot both create the first administrator.
    platform::UniqueLock lk(s.mu);
    auth::appCreds& c = auth::appCredsOf(s.name);
    document::appUser who;
    bool created = false;
    if (!hasAccountsLocked(s)) {
        if (nom.empty()) return reply(w, 400, "REQUETE", "Indiquez le nom de l'administrateur.");
        // "u" and 16 hexadecimal digits, from 8 random bytes.
        json::Value rec = json::Value::object({{"id", json::Value("u" + platform::crypto::hex(platform::crypto::randomBytes(8)))},
                                               {"login", json::Value(login)},
                                               {"nom", json::Value(nom)},
                                               {"role", json::Value(document::roleAdmin)},
                                               {"cree", json::Value(platform::localDateTime(std::chrono::system_clock::now()))}});
        std::string id = document::idStr(rec.get("id"));
        {
            platform::Lock lk2(c.mu);
            fresh.gen = c.byId.count(id) ? c.byId[id].gen + 1 : 1;
            auth::appCred before;
            bool had = c.byId.count(id) > 0;
            if (had) before = c.byId[id];
            // The password is saved before the user enters the document. If the save fails, the
            // table is put back and the document is still untouched, so no administrator exists
            // without a password.
            c.byId[id] = fresh;
            platform::Status saved = auth::saveAppCredsLocked(c);
            if (!saved) {
                if (had) c.byId[id] = before;
                else c.byId.erase(id);
                platform::logln("ERREUR mots de passe des utilisateurs [%s] : %s", s.name.c_str(),
                                platform::logSafe(saved.error()).c_str());
                return reply(w, 503, "SERVEUR", "Le mot de passe n'a pas pu être enregistré sur le serveur.");
            }
        }
        if (!s.doc) s.doc = json::Value::object();
        std::string ops;
        json::Writer ow(ops);
        // Builds [{"p":["users",{"i":id}],"v":rec}], the same change as the push below.
        ow.beginArray().beginObject().key("p").beginArray().string("users").beginObject().key("i").string(id);
        ow.endObject().endArray().key("v").value(rec).endObject().endArray();
        json::Value* users = s.doc->get("users");
        if (!users || !users->isArray()) users = &s.doc->set("users", json::Value::array());
        users->push(rec);
        s.serverChangeLocked(std::move(ops), {"users"});
        // Taken from the element in the list, not from the local rec, so that the pointer inside
        // leads into the document.
        who = userOf(users->asArray().back());
        created = true;
    } else {
        // Accounts exist here, so the name given is ignored and only the password is set.
        const json::Value* rec = userByLogin(s, login);
        platform::Lock lk2(c.mu);
        // One listed user with a password on this server is enough to refuse: that person can sign
        // in the normal way. Entries in the table for ids no longer in the document do not count.
        if (const json::Array* a = usersOf(s))
            for (const auto& u : *a)
                if (u.isObject() && u.get("id") && c.byId.count(document::idStr(u.get("id"))))
                    return reply(w, 409, "COMPTES",
                                 "Cette école a déjà des comptes avec mot de passe sur ce serveur : connectez-vous.");
        if (!rec || isOff(*rec) || json::textOf(*rec, "role") != document::roleAdmin)
            return reply(w, 404, "COMPTES", "Aucun administrateur actif « " + login + " » dans cette école.");
        who = userOf(*rec);
        // The loop above has shown that no listed user has an entry, so there is no earlier
        // generation to go past, and erasing is enough if the save fails.
        fresh.gen = 1;
        c.byId[who.id] = fresh;
        platform::Status saved = auth::saveAppCredsLocked(c);
        if (!saved) {
            c.byId.erase(who.id);
            platform::logln("ERREUR mots de passe des utilisateurs [%s] : %s", s.name.c_str(),
                            platform::logSafe(saved.error()).c_str());
            return reply(w, 503, "SERVEUR", "Le mot de passe n'a pas pu être enregistré sur le serveur.");
        }
    }
    // Signs the administrator in on this key at once, with the generation just saved.
    auth::bindSet(key, auth::appBind{who.id, fresh.gen, auth::unixNow()});
    journalLocked(s, who.name(), created ? "Premier administrateur" : "Mot de passe redéfini sur l'ordinateur serveur",
                  login);
    platform::logln("[%s] %s %s depuis l'ordinateur serveur", s.name.c_str(),
                    created ? "premier administrateur créé :" : "mot de passe redéfini pour",
                    platform::logQuote(login).c_str());
    who.rec = nullptr;
    // The new account is confirmed once it is on disk (the journal's sync
    // runs outside the store's lock).
    int64_t atRev = s.rev;
    // atRev was read under the lock after the last change made here, so the wait covers the
    // journal line too, and other requests can use the store meanwhile.
    lk.unlock();
    if (platform::Status st = s.jr.waitFor(atRev); !st)
        return http::jsonOut(w, 500, json::Value::object({{"error", json::Value("ENREGISTREMENT")},
                                                          {"message", json::Value(st.prefixed("enregistrement impossible : ").error())}}));
    http::jsonOut(w, 200, userJSON(who));
}

// One's own password (with the old one), or any account's for an administrator.
void appPassword(document::Store& s, http::Reply& w, http::Request& r) {
    if (!auth::keyOK(r)) return reply(w, 401, "CLE");
    std::string login, oldPass, newPass;
    if (!auth::readTexts(r, appBodyLimit, {{"login", &login}, {"ancien", &oldPass}, {"nouveau", &newPass}}))
        return reply(w, 400, "REQUETE");
    login = auth::toLower(platform::trim(login));
    int64_t now = auth::unixNow();
    std::string host = r.remoteHost();
    document::appUser me;
    std::string targetId, targetLogin;
    std::optional<auth::appCred> own;
    {
        platform::Lock lk(s.mu);
        me = whoLocked(s, r, now);
        if (!me.ok) return reply(w, 401, "UTILISATEUR");
        // No login in the request means one's own account.
        if (login.empty()) login = me.login;
        const json::Value* t = userByLogin(s, login);
        if (!t) return reply(w, 404, "COMPTES", "Aucun compte « " + login + " ».");
        targetId = document::idStr(t->get("id"));
        targetLogin = login;
        if (targetId != me.id && me.role != document::roleAdmin)
            return reply(w, 403, "DROITS", "Seul un administrateur change le mot de passe d'un autre compte.");
        // The stored credential is needed only to check the old password, which is asked for one's
        // own account, even from an administrator. For another account the role is enough.
        if (targetId == me.id) {
            auth::appCreds& c = auth::appCredsOf(s.name);
            platform::Lock lk2(c.mu);
            auto it = c.byId.find(me.id);
            if (it != c.byId.end()) own = it->second;
        }
    }
    if (newPass.size() < auth::passMin)
        return reply(w, 400, "REQUETE", "Le mot de passe doit contenir au moins 8 caractères.");
    if (targetId == me.id) {
        // The same two counters as in appLogin, so wrong passwords typed here and at sign-in add
        // up.
        const std::string ipKey = "ip:" + host, accKey = "app:" + s.name + ":" + me.login;
        if (auth::appLimited(ipKey) || auth::appLimited(accKey))
            return reply(w, 429, "TROP_D_ESSAIS", "Trop d'essais : patientez 15 minutes.");
        if (!auth::passMatches(own ? &*own : nullptr, oldPass)) {
            auth::appFail(ipKey);
            auth::appFail(accKey);
            platform::Lock lk(s.mu);
            journalLocked(s, me.name(), "Changement de mot de passe refusé", me.login + " depuis " + host);
            return reply(w, 401, "REFUS", "Mot de passe actuel incorrect.");
        }
    }
    auth::appCred fresh = auth::makeCred(targetLogin, newPass, 0);
    platform::Lock lk(s.mu);
    auth::appCreds& c = auth::appCredsOf(s.name);
    {
        platform::Lock lk2(c.mu);
        std::optional<auth::appCred> before;
        // Read again rather than taken from own: the table may have changed during the hash, and
        // own is empty when the target is someone else.
        if (auto it = c.byId.find(targetId); it != c.byId.end()) before = it->second;
        fresh.gen = before ? before->gen + 1 : 1;  // every sign-in made with the old password ends
        c.byId[targetId] = fresh;
        platform::Status saved = auth::saveAppCredsLocked(c);
        if (!saved) {
            // Puts memory back to what it was, so the old password keeps working, or removes the
            // entry if there was none.
            if (before) c.byId[targetId] = *before;
            else c.byId.erase(targetId);
            platform::logln("ERREUR mots de passe des utilisateurs [%s] : %s", s.name.c_str(),
                            platform::logSafe(saved.error()).c_str());
            return reply(w, 503, "SERVEUR", "Le mot de passe n'a pas pu être enregistré sur le serveur.");
        }
    }
    // The new generation has just ended the caller's own sign-in too. Binding this key again keeps
    // the current post signed in, while the user's other posts must sign in anew.
    if (targetId == me.id) auth::bindSet(auth::bindKey(s.name, r), auth::appBind{me.id, fresh.gen, auth::unixNow()});
    journalLocked(s, me.name(), "Mot de passe changé", targetLogin);
    platform::logln("[%s] mot de passe changé pour %s par %s", s.name.c_str(), platform::logQuote(targetLogin).c_str(),
                    platform::logQuote(me.login).c_str());
    http::jsonOut(w, 200, json::Value::object({{"ok", true}}));
}

}  // namespace app
