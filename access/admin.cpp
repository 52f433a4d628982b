/*
 * Serves the administration of remote accounts and makes their keys. remoteAdmin is the gate: it
 * checks that the caller is at the server computer with a post session, then passes the action to
 * list, createOrReset or setState. The two that change accounts follow one path: edit the map
 * under accessMu, write it with rSaveLocked, undo the edit if the write fails. Sessions are ended
 * and the event journaled after the lock is released, because rEvent takes accessMu itself.
 */
#include <regex>

#include "access/admin.h"
#include "access/body.h"
#include "access/origin.h"
#include "access/remote.h"
#include "platform/crypto.h"
#include "platform/log.h"
#include "server/jsonout.h"
#include "platform/text.h"

namespace auth {

namespace {

// The length must stay 32: newAccessKey masks each random byte with 31 and uses the result as an
// index here.
constexpr std::string_view accessKeyAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";  // 32 characters
constexpr const char* gateMessage =
    "La gestion des accès à distance se fait uniquement depuis l'ordinateur serveur.";
constexpr const char* badLoginMessage = "Identifiant invalide (2 à 40 caractères : lettres, chiffres, . _ - @).";

// Applied to the login as typed, before it is lowered, hence the capitals in the class. "ab"
// passes; "a" is too short, and a space or an accented letter is refused.
const std::regex& loginRule() {
    static const std::regex rule("^[A-Za-z0-9._@-]{2,40}$");
    return rule;
}
// Compiled when the program starts, not on the first request.
[[maybe_unused]] const std::regex& loginRuleAtStart = loginRule();

json::Value err(const char* code) { return json::Value::object({{"error", code}}); }
json::Value err(const char* code, const char* message) {
    return json::Value::object({{"error", code}, {"message", message}});
}

// A change of the accounts that could not be written is undone and refused.
void notSaved(http::Reply& w, const std::string& why) {
    http::jsonOut(w, 500, json::Value::object({{"error", "ENREGISTREMENT"},
                                               {"message", "enregistrement impossible : " + why}}));
}

// The salt, key hash and authenticator secret are left out of the reply. The lock's block ends
// before accessEventsCopy, which must not be called with accessMu held.
void list(http::Reply& w) {
    json::Value accs = json::Value::array();
    {
        platform::Lock lk(accessMu);
        for (const auto& [login, a] : accounts)
            accs.push(json::Value::object({{"login", a->Login},
                                           {"nom", a->Nom},
                                           {"made", static_cast<long long>(a->Made)},
                                           {"last", static_cast<long long>(a->Last)},
                                           {"off", a->Off}}));
    }
    json::Value events = json::Value::array();
    for (auto& e : accessEventsCopy()) events.push(json::Value(e));
    http::jsonOut(w, 200, json::Value::object({{"accounts", std::move(accs)}, {"events", std::move(events)}}));
}

void createOrReset(http::Reply& w, http::Request& r, bool create) {
    std::string login, nom;
    // The body is read only for a POST.
    auto body = r.method == "POST" ? readJSON(r) : platform::Result<json::Value>::fail("méthode refusée");
    if (!body || !jsonTexts(*body, {{"login", &login}, {"nom", &nom}}) ||
        !std::regex_match(login, loginRule())) {
        http::jsonOut(w, 400, err("BAD", badLoginMessage));
        return;
    }
    // Accounts are keyed by the lowered login and the remote sign-in lowers what is typed too, so
    // "Poste-2" and "poste-2" are one account.
    login = toLower(login);
    // 10 random bytes give a salt of 16 Base32 characters (80 bits / 5), 20 bytes a secret of 32.
    std::string key = newAccessKey(), salt = randB32(10), secret = randB32(20);
    std::string shownNom;
    {
        platform::Lock lk(accessMu);
        auto it = accounts.find(login);
        if (create && it != accounts.end()) {
            http::jsonOut(w, 409, err("EXISTE", "Ce compte à distance existe déjà."));
            return;
        }
        if (!create && it == accounts.end()) {
            http::jsonOut(w, 404, err("INCONNU"));
            return;
        }
        accPtr a;
        rAcc before;
        if (create) {
            a = std::make_shared<rAcc>();
            a->Login = login;
            a->Made = unixNow();
            accounts[login] = a;
        } else {
            a = it->second;
            // A full copy, put back into the same object if the write fails, so that name, keys,
            // step and state return together.
            before = *a;
        }
        if (!nom.empty()) a->Nom = nom;
        a->Salt = salt;
        a->KeyH = hashKey(salt, key);
        a->Totp = secret;
        // The last accepted step belongs to the old secret. Kept, it would make totpCheckGo refuse
        // the new secret's code for a time step already used.
        a->Step = 0;
        // A reset therefore also turns a disabled account back on.
        a->Off = false;
        shownNom = a->Nom;
        if (platform::Status saved = rSaveLocked(); !saved) {
            if (create) accounts.erase(login);
            else *a = before;
            return notSaved(w, saved.error());
        }
    }
    // Reached only once the new keys are saved: sessions opened with the old keys end here, while
    // a failed write leaves the old keys and their sessions in force.
    dropAccSessions(login);
    rEvent(std::string("compte à distance ") + (create ? "créé" : "clés renouvelées") + " : " +
           platform::logQuote(login));
    // The access key must be noted from this reply: the record holds only its hash, so a lost key
    // means a reset.
    http::jsonOut(w, 200, json::Value::object({{"ok", true},
                                               {"login", login},
                                               {"nom", shownNom},
                                               {"cle", key},
                                               {"totp", secret},
                                               {"uri", keyURI(login, secret)}}));
}

enum class change { disable, enable, remove };

void setState(http::Reply& w, http::Request& r, change c) {
    std::string login;
    auto body = r.method == "POST" ? readJSON(r) : platform::Result<json::Value>::fail("méthode refusée");
    if (!body || !jsonTexts(*body, {{"login", &login}})) {
        http::jsonOut(w, 400, err("BAD"));
        return;
    }
    login = toLower(login);
    {
        platform::Lock lk(accessMu);
        auto it = accounts.find(login);
        if (it == accounts.end()) {
            http::jsonOut(w, 404, err("INCONNU"));
            return;
        }
        // A second owner of the record: it outlives the erase below, so a failed write can put the
        // same object back.
        accPtr kept = it->second;
        bool wasOff = kept->Off;
        if (c == change::remove)
            accounts.erase(it);
        else
            kept->Off = c == change::disable;
        if (platform::Status saved = rSaveLocked(); !saved) {
            if (c == change::remove) accounts[login] = kept;
            else kept->Off = wasOff;
            return notSaved(w, saved.error());
        }
    }
    if (c != change::enable) dropAccSessions(login);
    const char* word = c == change::disable ? "désactivé" : c == change::enable ? "réactivé" : "supprimé";
    rEvent(std::string("compte à distance ") + word + " : " + platform::logQuote(login));
    http::jsonOut(w, 200, json::Value::object({{"ok", true}}));
}

}  // namespace

std::string randB32(size_t n) { return platform::crypto::base32(platform::crypto::randomBytes(n)); }

// 256 is a multiple of 32, so the mask makes each character equally likely, and 12 of them carry
// 60 bits. A byte of 71 gives 71 & 31 = 7, the letter H. Hyphens go in before the 5th and 9th
// characters (XXXX-XXXX-XXXX) and are part of the text that hashKey hashes.
std::string newAccessKey() {
    std::string rnd = platform::crypto::randomBytes(12);
    std::string k;
    for (size_t i = 0; i < rnd.size(); i++) {
        if (i == 4 || i == 8) k += '-';
        k += accessKeyAlphabet[static_cast<unsigned char>(rnd[i]) & 31];
    }
    return k;
}

void dropAccSessions(const std::string& login) {
    platform::Lock lk(sessMu);
    std::erase_if(sessions, [&](const auto& kv) { return kv.second->Remote && kv.second->Acc == login; });
    (void)saveSessionsLocked();  // logged; the next session check writes the table again
}

// The digits and period must agree with totpAtGo, which yields 6 digits, and totpCheckGo, which
// counts steps of 30 seconds. No algorithm is named, which in this format means SHA-1, the one
// totpAtGo uses.
std::string keyURI(const std::string& login, const std::string& secret) {
    // A path segment keeps ":" and "@" (and "$&+="); the query component
    // escapes everything but the unreserved characters.
    return "otpauth://totp/" + platform::percentEscape("Ecole:" + login, ":@$&+=") + "?secret=" + secret +
           "&issuer=" + platform::percentEscape("Orvane") + "&digits=6&period=30";
}

bool remoteAdmin(http::Reply& w, http::Request& r, std::string_view action) {
    // Tested before the action is looked at, so an unknown action from elsewhere gets 403, not
    // 404.
    if (!isServerMachine(r) || !sessionOK(r)) {
        http::jsonOut(w, 403, err("SERVEUR_SEULEMENT", gateMessage));
        return true;
    }
    // A remote session presented from the server computer passes the first test; it is refused
    // here.
    if (sessPtr s = sessionOf(r); s && s->Remote) {
        http::jsonOut(w, 403, err("SERVEUR_SEULEMENT"));
        return true;
    }
    if (action == "list")
        list(w);
    else if (action == "create")
        createOrReset(w, r, true);
    else if (action == "reset")
        createOrReset(w, r, false);
    else if (action == "disable")
        setState(w, r, change::disable);
    else if (action == "enable")
        setState(w, r, change::enable);
    else if (action == "remove")
        setState(w, r, change::remove);
    else
        http::jsonOut(w, 404, err("NOT_FOUND"));
    return true;
}

}  // namespace auth
