/*
 * Decides whether a user's role lets a batch of operations change the document, and takes password
 * members out of batches and documents. checkBatch builds one checker over the document as it
 * stands before the batch and stops at the first refusal, a French sentence for the user; an empty
 * string means accepted. The checker tests the top part against the role's list, then applies the
 * rules of that part, finding recorded elements through a shared index. The strip functions move
 * password members into a pwMap keyed by user, and encodeBatch writes operations back as JSON.
 */
#include "document/rights.h"

#include <cmath>
#include <memory>
#include <optional>
#include <unordered_set>

#include <simdjson.h>

#include "json/reader.h"
#include "json/writer.h"

namespace document {

namespace {

// What each part is called in a refusal.
std::string partName(std::string_view top) {
    // Built once, on the first refusal that needs a name. A part that is not in the table is shown
    // by its raw name in quotation marks, so a new part works without an entry here.
    static const std::map<std::string_view, std::string_view> names = {
        {"users", "les utilisateurs"},
        {"droits", "les profils et droits"},
        {"school", "les réglages de l'école"},
        {"dbv", "la version du document"},
        {"classes", "les classes"},
        {"subjects", "les matières"},
        {"students", "les élèves"},
        {"families", "les familles"},
        {"guardians", "les tuteurs"},
        {"grades", "les notes"},
        {"payments", "les paiements"},
        {"journal", "le journal"},
        {"seq", "les compteurs de numéros"},
        {"evaluations", "les évaluations"},
        {"appreciations", "les appréciations"},
        {"vie", "la vie scolaire (absences, conduite)"},
        {"decisions", "les décisions du conseil"},
        {"archives", "les archives des années"},
        {"cashDays", "la caisse du jour"},
        {"expenses", "les dépenses"},
        {"tickets", "les tickets de cantine et de transport"},
        {"calendar", "le calendrier de l'année"},
        {"portal", "les réglages du portail des familles"},
        {"fees", "les frais de scolarité"},
        {"discounts", "les remises et exonérations"},
        {"paymentTerms", "les modalités de paiement des familles"},
        {"reminders", "les relances des impayés"},
        {"rollcalls", "les appels"},
        {"attendance", "les absences et retards"},
        {"diary", "le cahier de textes"},
        {"seuils", "les seuils des résultats"},
        {"promotions", "les décisions de passage"},
        {"certificates", "les certificats"},
        {"timetable", "les emplois du temps"},
        {"staff", "les fiches du personnel"},
        {"staffAttendance", "les absences et retards du personnel"},
        {"salaries", "les éléments de salaire"},
        {"payslips", "les bulletins de paie"},
        {"loans", "les prêts et avances du personnel"},
        {"staffCertificates", "les attestations de travail"},
        {"dossiers", "les dossiers des élèves"},
        {"medical", "les notes médicales"},
        {"convocations", "les convocations des parents"},
        {"messages", "les messages aux familles"},
    };
    auto it = names.find(top);
    if (it != names.end()) return std::string(it->second);
    return "« " + std::string(top) + " »";
}

std::string refused(const std::string& what) { return "Modification refusée : " + what + "."; }

std::string receipt(const json::Value* p) {
    // A missing payment, a non-object or a receipt that is not a number gives an empty text, which
    // lets callers append the result without a test. Number 42 becomes " (reçu 000042)".
    const json::Value* r = p && p->isObject() ? p->get("recu") : nullptr;
    if (!r || !r->isNumber()) return std::string();
    std::string n = std::to_string(int64_t(r->asNumber()));
    while (n.size() < 6) n = "0" + n;
    return " (reçu " + n + ")";
}

// Null stands for both a missing member and one that is not an array, so callers treat a malformed
// list like an absent one.
const json::Array* arrayAt(const json::Value& doc, std::string_view k) {
    const json::Value* v = doc.get(k);
    return v && v->isArray() ? &v->asArray() : nullptr;
}

std::optional<json::Value> valueOf(const Op& op) {
    // An operation without a value is told apart here from one whose value is the JSON null.
    if (op.v.empty()) return std::nullopt;
    return json::parse(op.v);
}

// `raw` in the thread's own buffer with the parser's padding after it.
simdjson::padded_string_view padded(std::string_view raw) {
    // One buffer serves every call on the thread, so a view returned earlier is overwritten by the
    // next call. Finish reading one text before padding another.
    thread_local std::string buf;
    buf.assign(raw);
    buf.append(simdjson::SIMDJSON_PADDING, ' ');
    return simdjson::padded_string_view(buf.data(), raw.size(), buf.size());
}

// Two payments equal but for their cancellation members (what may change).
bool sameButCancel(const json::Value& a, const json::Value& b) {
    if (!a.isObject() || !b.isObject()) return a == b;
    auto skip = [](std::string_view k) { return k == "annule" || k == "raison"; };
    const json::Object &x = a.asObject(), &y = b.asObject();
    // Two cursors walk the objects side by side and step over the cancellation members on either
    // side. {"id":"p1","montant":500} and {"id":"p1","annule":true,"montant":500} come out equal.
    // Other members must match in position as well as in name and value.
    size_t i = 0, j = 0;
    for (;;) {
        while (i < x.size() && skip(x.at(i).name())) ++i;
        while (j < y.size() && skip(y.at(j).name())) ++j;
        // When one side runs out, the two are equal only if the other has run out too; a member
        // left over is a difference.
        if (i == x.size() || j == y.size()) return i == x.size() && j == y.size();
        if (x.at(i).name() != y.at(j).name() || x.at(i).value != y.at(j).value) return false;
        ++i, ++j;
    }
}

// The identifier text of the member `name` of the object in `raw`, without
// building the value: nullopt when absent (or `raw` is not an object).
std::optional<std::string> memberId(std::string_view raw, std::string_view name) {
    simdjson::padded_string_view text = padded(raw);
    thread_local simdjson::ondemand::parser parser;
    simdjson::ondemand::document d;
    simdjson::ondemand::object o;
    // A simdjson error code is non-zero on failure, so a text that does not parse and one that is
    // not an object both end here.
    if (parser.iterate(text).get(d) || d.get_object().get(o)) return std::nullopt;
    for (auto field : o) {
        std::string_view k;
        // An error met on the way to the member also gives nullopt, so a caller cannot tell a
        // damaged text from an absent member.
        if (field.unescaped_key().get(k)) return std::nullopt;
        if (k != name) continue;
        simdjson::ondemand::value v = field.value();
        simdjson::ondemand::json_type t;
        if (v.type().get(t)) return std::nullopt;
        if (t == simdjson::ondemand::json_type::string) {
            std::string_view sv;
            if (v.get_string().get(sv)) return std::nullopt;
            // The text is copied because the view lies in the parser's memory, which the next call
            // on this thread reuses.
            return std::string(sv);
        }
        if (t == simdjson::ondemand::json_type::number) {
            double x;
            if (v.get_double().get(x)) return std::nullopt;
            // A number is turned into text, so that callers can compare it with an identifier
            // taken from a path.
            return json::plainNumber(x);
        }
        return std::string("<autre>");  // never a subject's identifier
    }
    return std::nullopt;
}

// The members a journal line's key is made of, read from its raw JSON
// without building the value: views into the thread's parser, valid until
// its next line.
struct lineParts {
    std::string_view t, u, a, d;
    // These flags tell an absent member from an empty text, which give different keys.
    bool hasT = false, hasU = false, hasA = false, hasD = false;
    // The journal key, as jkey gives it for the line.
    std::string key() const {
        // An absent member is written <nil>. With t "5", u "x", no a and an empty d, the key is
        // "5|x|<nil>|".
        auto part = [](bool has, std::string_view v) { return has ? v : std::string_view("<nil>"); };
        std::string_view p[] = {part(hasT, t), part(hasU, u), part(hasA, a), part(hasD, d)};
        std::string k;
        // The 3 is for the bars between the four parts.
        k.reserve(p[0].size() + p[1].size() + p[2].size() + p[3].size() + 3);
        for (size_t i = 0; i < 4; ++i) {
            if (i) k += '|';
            k += p[i];
        }
        return k;
    }
};

// False when the line is not an object whose key members are texts (the
// caller then reads it whole).
bool lineOf(std::string_view raw, lineParts& out) {
    simdjson::padded_string_view text = padded(raw);
    thread_local simdjson::ondemand::parser parser;
    simdjson::ondemand::document d;
    simdjson::ondemand::object o;
    if (parser.iterate(text).get(d) || d.get_object().get(o)) return false;
    // Cleared once the text is known to be an object, so members of an earlier line cannot show
    // through in this one.
    out = lineParts();
    for (auto field : o) {
        std::string_view k;
        if (field.unescaped_key().get(k)) return false;
        // The slot points straight at the view to fill, and a null slot marks a member outside the
        // key.
        std::string_view* slot = k == "t" ? &out.t : k == "u" ? &out.u : k == "a" ? &out.a : k == "d" ? &out.d : nullptr;
        simdjson::ondemand::value v = field.value();
        if (!slot) continue;  // other members are not part of the key (skipped by the parser)
        // A number, null or nested value under a key member makes this reader give up; journal()
        // then parses the line in full and uses jkey.
        if (v.get_string().get(*slot)) return false;
        (slot == &out.t ? out.hasT : slot == &out.u ? out.hasU : slot == &out.a ? out.hasA : out.hasD) = true;
    }
    return true;
}

// Judges operations one at a time against the document before the batch; it does not see what
// earlier operations of the batch would change. It holds references to the document and the user,
// so both must outlive it.
struct checker {
    const json::Value& doc;
    const appUser& u;
    bool admin = false;
    std::unordered_set<std::string> allowed;
    // The element index of the document before the batch: the caller's, or
    // one of the check's own made on the first look-up.
    opIndex* idx = nullptr;
    // Owns the index made when the caller gave none; idx then points into it.
    std::shared_ptr<opIndex> own;
    std::optional<std::unordered_set<std::string>> mine;  // the teacher's subjects

    // Settles the role's list of parts. A list in the document wins even when it is empty, which
    // grants nothing; the default table is read only when the role has no array there. A role
    // named in neither place ends with no parts.
    checker(const json::Value& d, const appUser& user, opIndex* index) : doc(d), u(user), idx(index) {
        admin = u.role == roleAdmin;
        // The document's table; a role it does not name keeps the default.
        const json::Value* t = doc.get("droits");
        const json::Value* l = t && t->isObject() ? t->get(u.role) : nullptr;
        // Declared outside the branch because l may point into it until the names have been copied
        // into allowed.
        json::Value def;
        if (!l || !l->isArray()) {
            def = defaultRights();
            l = def.get(u.role);
        }
        if (l && l->isArray())
            for (const auto& x : l->asArray())
                if (x.isString()) allowed.emplace(x.asString());
    }

    opIndex& index() {
        // The index is made on first need, so a batch without look-ups does not pay for it, and
        // later look-ups share it.
        if (!idx) {
            own = newOpIndex();
            idx = own.get();
        }
        return *idx;
    }

    // The payment the segment addresses in the document before the batch:
    // the first match, as when applied.
    const json::Value* payment(const seg& s) {
        // The pointer returned leads into the document itself; null means no list or no such
        // payment, which payments() takes as a new one.
        auto* a = arrayAt(doc, "payments");
        if (!a) return nullptr;
        long i = findIdx(*a, s.kind, s.key, index());
        return i >= 0 ? &(*a)[size_t(i)] : nullptr;
    }

    bool inJournal(const std::string& key) {
        auto* a = arrayAt(doc, "journal");
        return a && findIdx(*a, 'j', key, index()) >= 0;
    }

    bool assigned(const std::string& subject) {
        // The subjects are gathered on the first question and kept for the rest of the batch. Two
        // sources are joined: subjects of the document whose profId is the user, and the
        // "matieres" list of the user's own record.
        if (!mine) {
            mine.emplace();
            if (auto* a = arrayAt(doc, "subjects"))
                for (const auto& m : *a)
                    if (m.isObject() && m.get("id") && idStr(m.get("profId")) == u.id) mine->insert(idStr(m.get("id")));
            if (u.rec && u.rec->isObject())
                if (const json::Value* l = u.rec->get("matieres"); l && l->isArray())
                    for (const auto& x : l->asArray()) mine->insert(idStr(x));
        }
        return mine->count(subject) > 0;
    }

    // Serves the refusal texts alone. A subject that is unknown or has no text name is shown by
    // its identifier.
    std::string subjectName(const std::string& id) {
        if (auto* a = arrayAt(doc, "subjects"))
            for (const auto& m : *a)
                if (m.isObject() && idStr(m.get("id")) == id) {
                    const json::Value* n = m.get("nom");
                    if (n && n->isString()) return "« " + std::string(n->asString()) + " »";
                }
        return "« " + id + " »";
    }

    std::string closedDay(const Op& op) {
        auto* days = arrayAt(doc, "cashDays");
        // Without closed days the value need not be parsed, which keeps the usual payment cheap.
        if (!days || days->empty()) return std::string();
        auto v = valueOf(op);
        const json::Value* d = v && v->isObject() ? v->get("date") : nullptr;
        if (!d || !d->isString()) return std::string();
        // Only the first ten characters count, so a time after the day does not hide a match with
        // a closing.
        std::string date(d->asString().substr(0, 10));
        for (const auto& c : *days) {
            const json::Value* cd = c.isObject() ? c.get("date") : nullptr;
            // The length test also protects the substr calls below, which would throw on a shorter
            // text.
            if (!cd || !cd->isString() || cd->asString() != date || date.size() != 10) continue;
            return refused("la caisse du " + date.substr(8, 2) + "/" + date.substr(5, 2) + "/" + date.substr(0, 4) +
                           " est clôturée, aucun paiement ne peut plus y être enregistré ; la direction ou "
                           "l'administrateur peut rouvrir la journée");
        }
        return std::string();
    }

    // Sorts operations by path length: 1 is the whole list, 2 a whole payment, 3 or more something
    // inside a payment. A recorded payment may gain a cancellation or a reason; its other members
    // stay as they are.
    std::string payments(const Op& op) {
        if (op.p.size() == 1) {
            if (op.d) return refused("les paiements ne se suppriment pas, ils s'annulent");
            auto* a = arrayAt(doc, "payments");
            // A list that is missing or empty may still be set whole, as nothing recorded is lost
            // by it.
            if (a && !a->empty()) return refused("la liste des paiements ne se remplace pas");
            return std::string();
        }
        const seg& s = op.p[1];
        // A member name after "payments" does not address an element, so it is refused before any
        // look-up.
        if (s.kind == 'k') return refused("la liste des paiements ne se remplace pas");
        const json::Value* old = payment(s);
        if (!old) {
            // A new payment never lands on a cash day already closed: the
            // closed totals would no longer be the day's.
            if (op.p.size() == 2 && !op.d) return closedDay(op);
            return std::string();  // a change that finds nothing
        }
        if (op.p.size() == 2) {
            if (op.d) return refused("un paiement ne se supprime pas, il s'annule" + receipt(old));
            auto v = valueOf(op);
            if (!v) return std::string();
            const json::Value* wasCancelled = old->isObject() ? old->get("annule") : nullptr;
            const json::Value* isCancelled = v->isObject() ? v->get("annule") : nullptr;
            // Cancelling goes one way. If the old payment has annule true, a new value with annule
            // false or absent is refused, although sameButCancel would call the two equal.
            bool uncancel = wasCancelled && wasCancelled->asBool() && !(isCancelled && isCancelled->asBool());
            if (uncancel || !sameButCancel(*v, *old))
                return refused("un paiement enregistré ne se modifie pas, il s'annule" + receipt(old));
            return std::string();
        }
        const seg& m = op.p[2];
        if (op.p.size() == 3 && m.kind == 'k' && !op.d) {
            // The reason may be written by itself, separately from the cancellation.
            if (m.key == "raison") return std::string();
            if (m.key == "annule") {
                if (op.v == "true") return std::string();  // the common case, without a parser
                auto v = valueOf(op);
                // A value other than true falls through to the refusal, so annule cannot be set
                // back to false by this path.
                if (v && v->isBool() && v->asBool()) return std::string();
            }
        }
        return refused("un paiement enregistré ne se modifie pas, il s'annule" + receipt(old));
    }

    // A closed cash day keeps its totals: the roles that close days add
    // closings; changing or removing one (reopening the day) is the
    // direction's.
    std::string cashDays(const Op& op) {
        // Asked with anyChange, so a change inside a recorded closing counts as well as its
        // removal; a closing not yet in the list passes.
        if (!touchesKept(op, "cashDays", true)) return std::string();  // a new closing
        return refused("une journée de caisse clôturée ne se modifie pas ; seule la direction ou l'administrateur "
                       "peut la rouvrir");
    }

    // An issued certificate keeps its number for good: the record may be
    // completed (its number, what replaced it) but never removed, or the
    // next one would be given a number already printed.
    std::string issued(const Op& op, const std::string& top) {
        // The first question, without anyChange, catches removal of an element and replacement of
        // a filled list. The second, below, only asks whether the element is already recorded
        // before looking at its identifier.
        bool gone = touchesKept(op, top, false);
        // Renaming a recorded element (its "id", or a whole new value under
        // another id) would let a later operation of the batch remove it.
        if (!gone && op.p.size() >= 2 && op.p[1].kind == 'i' && !op.d && touchesKept(op, top, true)) {
            if (op.p.size() >= 3) gone = op.p[2].kind == 'k' && op.p[2].key == "id";
            else gone = memberId(op.v, "id") != op.p[1].key;
        }
        if (!gone) return std::string();
        return refused(top == "certificates" ? "un certificat délivré ne se supprime pas"
                                             : "une attestation de travail délivrée ne se supprime pas");
    }

    // Whether the operation reaches an element already recorded in the list
    // `top`: it replaces or removes the list while it holds elements, names
    // an element by a member name, or removes (or, with `anyChange`, changes)
    // one that is there. Adding a new element never does.
    bool touchesKept(const Op& op, const std::string& top, bool anyChange) {
        auto* a = arrayAt(doc, top);
        // Removing the list counts even when it is empty or absent; replacing it counts only when
        // it holds elements.
        if (op.p.size() == 1) return op.d || (a && !a->empty());
        const seg& s = op.p[1];
        if (s.kind == 'k') return true;
        // Without anyChange the look-up is kept for the removal of a whole element, so changes
        // inside one pass here.
        if (!anyChange && !(op.p.size() == 2 && op.d)) return false;
        return a && findIdx(*a, s.kind, s.key, index()) >= 0;
    }

    std::string grades(const Op& op) {
        if (op.p.size() == 1 || op.p[1].kind != 'i') return refused("un enseignant ne remplace pas la liste des notes");
        const std::string& gid = op.p[1].key;  // "n|student|subject|term"
        std::string subject;
        // Cuts the third field out of the identifier. In "n|s12|m3|t1" the bars are at 1, 5 and 8,
        // so the subject is the two characters from 6, "m3". A bar not found passes npos on to the
        // next search, and fewer than three bars leave the subject empty, which is refused below.
        size_t a = gid.find('|');
        size_t b = a == std::string::npos ? a : gid.find('|', a + 1);
        size_t c = b == std::string::npos ? b : gid.find('|', b + 1);
        if (c != std::string::npos) subject = gid.substr(b + 1, c - b - 1);
        if (subject.empty() || !assigned(subject))
            return refused("notes hors de vos classes et matières (matière " + subjectName(subject) + ")");
        if (op.p.size() == 2 && !op.d && !op.v.empty()) {
            // The value may name a subject of its own; it must then agree with the one in the
            // identifier, or a grade could be filed under one subject and state another. A value
            // without "matiere" has nothing to contradict.
            auto m = memberId(op.v, "matiere");
            if (m && *m != subject) return refused("notes hors de vos classes et matières");
        }
        return std::string();
    }

    // A teacher's appreciation ("ap|student|subject|term") and evaluation
    // ({"matiere": …}) stay within her subjects; the council's appreciation
    // (subject "") is not hers to write.
    std::string appreciations(const Op& op) {
        if (op.p.size() == 1 || op.p[1].kind != 'i') return refused("un enseignant ne remplace pas la liste des appréciations");
        const std::string& id = op.p[1].key;
        // Cut as in grades(). In "ap|s12||t1" the second and third bars touch, at 6 and 7, so the
        // subject is empty and the council's appreciation is refused here.
        size_t a = id.find('|');
        size_t b = a == std::string::npos ? a : id.find('|', a + 1);
        size_t c = b == std::string::npos ? b : id.find('|', b + 1);
        std::string subject = c == std::string::npos ? std::string() : id.substr(b + 1, c - b - 1);
        if (subject.empty() || !assigned(subject))
            return refused("appréciations hors de vos matières (matière " + subjectName(subject) + ")");
        return std::string();
    }

    std::string evaluations(const Op& op) {
        if (op.p.size() == 1 || op.p[1].kind != 'i') return refused("un enseignant ne remplace pas la liste des évaluations");
        std::optional<std::string> subject;
        // An evaluation's identifier is not cut up for a subject as a grade's is, so the subject
        // comes from the new value when a whole element is written.
        if (op.p.size() == 2 && !op.d && !op.v.empty()) subject = memberId(op.v, "matiere");
        // A removal, a change inside the evaluation or a value without "matiere" falls back on the
        // recorded element.
        if (!subject)
            if (auto* arr = arrayAt(doc, "evaluations")) {
                long i = findIdx(*arr, 'i', op.p[1].key);
                if (i >= 0) subject = idStr((*arr)[size_t(i)].get("matiere"));
            }
        // No subject from either source means refusal, as does one the teacher does not hold.
        if (!subject || subject->empty() || !assigned(*subject))
            return refused("évaluations hors de vos matières (matière " + subjectName(subject ? *subject : "") + ")");
        return std::string();
    }

    // Used when a first journal is written as a whole list. A line with no text under "u" belongs
    // to nobody and fails.
    bool ownLine(const json::Value& e) {
        const json::Value* who = e.isObject() ? e.get("u") : nullptr;
        return who && who->isString() && who->asString() == u.name();
    }

    std::string journal(const Op& op) {
        auto other = [&] { return refused("le journal s'écrit sous votre propre nom (" + u.name() + ")"); };
        auto change = [] { return refused("les lignes du journal ne se modifient pas"); };
        auto* a = arrayAt(doc, "journal");
        if (op.p.size() == 1) {
            // Writing the whole list is only for a journal still empty or absent; its lines are
            // then checked one by one for the name.
            if (op.d || (a && !a->empty())) return change();
            auto v = valueOf(op);
            if (v && v->isArray())
                for (const auto& e : v->asArray())
                    if (!ownLine(e)) return other();
            return std::string();
        }
        const seg& s = op.p[1];
        // Lines are addressed by their key, kind 'j'; another kind of segment is refused.
        if (s.kind != 'j') return change();
        // A change inside a line is refused when the line is recorded, and passes when it finds
        // nothing.
        if (op.p.size() > 2) return inJournal(s.key) ? change() : std::string();
        // Removal passes for a line that is not there, or once the journal has reached journalKeep
        // lines.
        if (op.d) return !inJournal(s.key) || (a && a->size() >= journalKeep) ? std::string() : change();  // trimming
        if (op.v.empty()) return std::string();
        constexpr std::string_view noName = "\x01";  // a line without a text "u": nobody's name
        // A line goes in under its own key (as the pages send it): it is new
        // or the same line again, and only its name is checked.
        lineParts l;
        if (lineOf(op.v, l)) {
            // A value whose key differs from the path would put another line in the place of a
            // recorded one. When the path finds no line, the difference does no harm to the record
            // and only the name is checked.
            if (l.key() != s.key && inJournal(s.key)) return change();
            return (l.hasU ? l.u : noName) == u.name() ? std::string() : other();
        }
        // The slow way for lines lineOf gave up on: the same two tests, in the same order, on the
        // parsed value.
        auto v = valueOf(op);
        if (!v) return std::string();
        if (jkey(*v) != s.key && inJournal(s.key)) return change();
        const json::Value* w = v->isObject() ? v->get("u") : nullptr;
        return (w && w->isString() ? w->asString() : noName) == u.name() ? std::string() : other();
    }

    // An empty string means the operation may go ahead. The order of the tests matters: accounts
    // and rights first, then the role's list, then the administrator's exemption, then the rules
    // of each part.
    std::string check(const Op& op) {
        if (!op.pOK || op.p.empty() || op.p[0].kind != 'k') return std::string();  // skipped when applied
        const std::string& top = op.p[0].key;
        // Handled before the role's list is read, so a rights table that lists "users" or "droits"
        // for another role does not open them.
        if (top == "users" || top == "droits") {
            // Everyone chooses the language of his own screens.
            if (top == "users" && op.p.size() == 3 && op.p[1].kind == 'i' && op.p[1].key == u.id &&
                op.p[2].kind == 'k' && op.p[2].key == "langue")
                return std::string();
            if (!admin) return refused("le profil « " + u.role + " » ne peut pas modifier " + partName(top));
            return std::string();
        }
        // A part unknown to the role's list is refused, so parts are closed unless granted.
        if (!admin && !allowed.count(top))
            return refused("le profil « " + u.role + " » ne peut pas modifier " + partName(top));
        // An administrator restores whole backups, which replace payments and
        // journal alike: these rules bind every other role.
        if (admin) return std::string();
        if (top == "payments") return payments(op);
        // Direction skips this rule, which is how a closed day can be reopened without being
        // administrator.
        if (top == "cashDays" && u.role != "Direction") return cashDays(op);
        if (top == "certificates" || top == "staffCertificates") return issued(op, top);
        if (top == "grades" && u.role == "Enseignant") return grades(op);
        if (top == "appreciations" && u.role == "Enseignant") return appreciations(op);
        if (top == "evaluations" && u.role == "Enseignant") return evaluations(op);
        if (top == "journal") return journal(op);
        return std::string();
    }
};

// These three are moved to the pwMap by take(), while the clear names below are recognised only to
// be erased.
constexpr std::string_view pwNames[] = {"salt", "hash", "it"};
constexpr std::string_view clearNames[] = {"pass", "password", "mdp"};  // never kept, not even by the server

bool isPw(std::string_view k) {
    for (auto n : pwNames)
        if (k == n) return true;
    for (auto n : clearNames)
        if (k == n) return true;
    return false;
}

// A member of the wrong type is ignored without an error; the callers remove it from the element
// or batch all the same.
void take(pwPart& part, std::string_view name, const json::Value& v) {
    if (name == "salt" && v.isString()) {
        part.salt = std::string(v.asString());
        // The flag records that a salt was given, which an empty text alone would not show.
        part.salted = true;
    } else if (name == "hash" && v.isString()) {
        part.hash = std::string(v.asString());
        part.hashed = true;
    } else if (name == "it" && v.isNumber() && v.asNumber() == std::floor(v.asNumber()) && v.asNumber() < 1e12) {
        part.it = int64_t(v.asNumber());
    }
}

// Takes the password members out of one user element; true when some were there.
bool stripUser(json::Value& user, const std::string& idHint, pwMap& out) {
    if (!user.isObject()) return false;
    bool found = false;
    for (auto n : pwNames) found |= user.get(n) != nullptr;
    for (auto n : clearNames) found |= user.get(n) != nullptr;
    // Leaves before out is touched, so a user without password members gets no entry.
    if (!found) return false;
    // The element's own identifier comes first; the hint, the key of the path, serves when the
    // value has none.
    std::string id = user.get("id") ? idStr(user.get("id")) : idHint;
    pwPart& part = out[id];
    // The login is copied, not removed: it stays in the document as well.
    if (const json::Value* l = user.get("login"); l && l->isString()) part.login = std::string(l->asString());
    for (auto n : pwNames)
        if (const json::Value* v = user.get(n)) take(part, n, *v);
    // Erasing comes after take() has read the values, since those are pointers into this same
    // object.
    for (auto n : pwNames) user.asObject().erase(n);
    for (auto n : clearNames) user.asObject().erase(n);
    return true;
}

}  // namespace

// The table the checker falls back on when the document gives a role no list. Here "users",
// "droits" and "portal" stand in the administrator's list alone. That list does not limit him,
// because check() does not consult it for an administrator. The empty lists of the last two roles
// grant no part at all.
json::Value defaultRights() {
    auto list = [](std::initializer_list<const char*> parts) {
        json::Value a = json::Value::array();
        for (const char* p : parts) a.push(json::Value(p));
        return a;
    };
    return json::Value::object({
        {"Administrateur", list({"school", "dbv", "classes", "subjects", "students", "families", "guardians", "grades",
                                 "payments", "journal", "seq", "users", "droits", "evaluations", "appreciations",
                                 "vie", "decisions", "archives", "cashDays", "expenses", "tickets", "calendar",
                                 "portal", "rollcalls", "attendance", "diary", "seuils", "promotions",
                                 "certificates", "timetable", "fees", "discounts", "paymentTerms", "reminders",
                                 "staff", "staffAttendance", "salaries", "payslips", "loans", "staffCertificates",
                                 "dossiers", "medical", "convocations", "messages"})},
        {"Direction", list({"school", "dbv", "classes", "subjects", "students", "families", "guardians", "grades",
                            "payments", "journal", "seq", "evaluations", "appreciations", "vie", "decisions",
                            "archives", "cashDays", "expenses", "tickets", "calendar", "rollcalls", "attendance",
                            "diary", "seuils", "promotions", "certificates", "timetable", "fees", "discounts",
                            "paymentTerms", "reminders", "staff", "staffAttendance", "salaries", "payslips", "loans",
                            "staffCertificates", "dossiers", "medical", "convocations", "messages"})},
        {"Secrétariat", list({"students", "families", "guardians", "payments", "journal", "seq", "vie", "cashDays",
                              "tickets", "rollcalls", "attendance", "certificates", "timetable", "fees",
                              "discounts", "paymentTerms", "reminders", "staff", "staffAttendance",
                              "staffCertificates", "dossiers", "medical", "convocations", "messages"})},
        {"Enseignant", list({"grades", "journal", "evaluations", "appreciations", "rollcalls", "attendance", "diary"})},
        {"Parent", list({})},
        {"Élève", list({})},
    });
}

// One checker serves the whole batch, so the role's list, the teacher's subjects and the index are
// prepared once. The first refusal ends the loop and stands for the batch; an empty batch is
// accepted. A null idx is allowed and makes the checker build its own index when needed.
std::string checkBatch(const json::Value& doc, const appUser& u, const std::vector<Op>& ops, opIndex* idx) {
    checker c(doc, u, idx);
    for (const Op& op : ops) {
        std::string why = c.check(op);
        if (!why.empty()) return why;
    }
    return std::string();
}

bool batchTouches(const std::vector<Op>& ops, std::string_view top) {
    // Uses the same conditions as check(): an operation with an unread path or no member name at
    // its head does not count as touching a part.
    for (const Op& op : ops)
        if (op.pOK && !op.p.empty() && op.p[0].kind == 'k' && op.p[0].key == top) return true;
    return false;
}

// Rebuilds the batch without password members and returns whether something was taken out. Members
// set by themselves are dropped as operations, while whole users or whole lists are kept with a
// cleaned value. The order of the remaining operations does not change.
bool stripBatchPasswords(std::vector<Op>& ops, pwMap& out) {
    bool changed = false;
    std::vector<Op> kept;
    kept.reserve(ops.size());
    for (Op& op : ops) {
        bool users = op.pOK && !op.p.empty() && op.p[0].kind == 'k' && op.p[0].key == "users";
        if (!users) {
            kept.push_back(std::move(op));
            continue;
        }
        // Catches paths such as users, element 7, "hash". Deeper paths under such a member are
        // dropped too, and so are deletions, but neither stores anything in out.
        if (op.p.size() >= 3 && op.p[1].kind == 'i' && op.p[2].kind == 'k' && isPw(op.p[2].key)) {
            // A password member set (or deleted) by itself: the server keeps it, the document never does.
            if (op.p.size() == 3 && !op.d)
                if (auto v = valueOf(op)) take(out[op.p[1].key], op.p[2].key, *v);
            changed = true;
            continue;
        }
        // Password members can only be hidden in a value that covers a whole user or the whole
        // list; longer paths were dealt with above or go through unchanged.
        if (!op.d && op.p.size() <= 2) {
            auto v = valueOf(op);
            bool found = false;
            if (v && op.p.size() == 1 && v->isArray()) {
                for (auto& e : v->asArray()) found |= stripUser(e, std::string(), out);
            } else if (v && op.p.size() == 2 && op.p[1].kind == 'i') {
                found = stripUser(*v, op.p[1].key, out);
            }
            if (found) {
                // The value is written again only when something was removed, so other operations
                // keep their text byte for byte.
                op.v = json::toJson(*v);
                changed = true;
            }
        }
        kept.push_back(std::move(op));
    }
    // Every operation was moved or dropped by the loop, so ops must be refilled from kept in both
    // cases, even when nothing changed.
    if (changed) ops = std::move(kept);
    else ops.swap(kept);
    return changed;
}

// Cleans the document in place and adds to ops the deletions that describe what was removed, so
// that the same removal can be expressed as a batch. Existing entries of ops are kept. It returns
// false when "users" is missing or is not a list.
bool stripDocPasswords(json::Value& doc, pwMap& out, std::vector<Op>& ops) {
    json::Value* users = doc.get("users");
    if (!users || !users->isArray()) return false;
    bool found = false;
    for (auto& user : users->asArray()) {
        // A user without "id" is passed over, since the deletions below need an identifier for
        // their path.
        if (!user.isObject() || !user.get("id")) continue;
        std::string id = idStr(user.get("id"));
        // The names are noted before stripUser erases the members; afterwards there would be
        // nothing left to list.
        std::vector<std::string> names;
        for (auto n : pwNames)
            if (user.get(n)) names.emplace_back(n);
        for (auto n : clearNames)
            if (user.get(n)) names.emplace_back(n);
        if (!stripUser(user, id, out)) continue;
        found = true;
        for (const auto& n : names) {
            Op op;
            // A user "7" with salt and hash gives two deletions, at users, element 7, "salt" and
            // at users, element 7, "hash".
            op.p = {seg{'k', "users"}, seg{'i', id}, seg{'k', n}};
            op.pOK = true;
            op.d = true;
            ops.push_back(std::move(op));
        }
    }
    return found;
}

// Writes the operations as a JSON array, in order. Removing payment p1 gives
// [{"d":true,"p":["payments",{"i":"p1"}]}].
std::string encodeBatch(const std::vector<Op>& ops) {
    std::string out;
    json::Writer w(out);
    w.beginArray();
    for (const Op& op : ops) {
        if (!op.pOK) continue;  // skipped when applied; its path may be half read
        w.beginObject();
        // The flags are written only when set, so a reader must take their absence as false.
        if (op.d) w.key("d").boolean(true);
        if (op.m) w.key("m").boolean(true);
        w.key("p").beginArray();
        for (const seg& s : op.p) {
            // A member name is a plain string; another kind becomes an object with one member,
            // whose name is the kind's letter.
            if (s.kind == 'k') w.string(s.key);
            else w.beginObject().key(std::string(1, s.kind)).string(s.key).endObject();
        }
        w.endArray();
        // The value goes in as it stands, without quoting or checking, so op.v must already be
        // JSON text. An empty one leaves "v" out.
        if (!op.v.empty()) w.key("v").raw(op.v);
        w.endObject();
    }
    w.endArray();
    return out;
}

}  // namespace document
