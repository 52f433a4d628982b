/*
 * Builds synthetic school documents, and batches of edits to them, from a seeded generator. Each
 * function starts its own rnd and passes it by reference to the helpers; each draw moves its
 * state, so adding or removing one changes the values that follow. genSchool() derives its row
 * counts from the wanted size and links the rows by ids made with idOf(). genArrays() and
 * genFieldBatch() share only a naming scheme: a batch fits a document when both are called with
 * the same `arrays` and `elems`.
 */
#include "bench/gen_school.h"

#include <array>
#include <cstdio>

#include "json/writer.h"

namespace {

// splitmix64: small, fast and the same on every platform.
struct rnd {
    // The whole state, set directly from the seed. The arithmetic relies on unsigned overflow,
    // which wraps by definition.
    uint64_t s;
    uint64_t next() {
        // Only this addition changes the state; the mixing below works on the copy `z`. The step
        // is odd, so the state takes every 64-bit value before it repeats.
        uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Gives 0 to n - 1; `n` must not be 0, as the remainder would be undefined.
    size_t below(size_t n) { return size_t(next() % n); }
    template <size_t N> const char* pick(const std::array<const char*, N>& a) { return a[below(N)]; }
};

// The size given in each of these tables must match its entries: a larger one would leave null
// pointers at the end, which pick() could hand to a std::string.
const std::array<const char*, 24> prenoms = {"Aminata", "Moussa", "Fatou", "Ibrahima", "Awa", "Mamadou", "Mariam",
    "Ousmane", "Khadija", "Seydou", "Aïssata", "Boubacar", "Kadiatou", "Abdoulaye", "Rokia", "Souleymane",
    "Hawa", "Cheick", "Djeneba", "Lassina", "Oumou", "Yacouba", "Salimata", "Adama"};
const std::array<const char*, 20> noms = {"Traoré", "Diallo", "Coulibaly", "Keïta", "Koné", "Sidibé", "Diarra",
    "Touré", "Camara", "Sangaré", "Cissé", "Doumbia", "Konaté", "Sylla", "Bah", "Fofana", "Dembélé", "Kanté",
    "Sow", "Ba"};
const std::array<const char*, 12> matieres = {"Mathématiques", "Français", "Anglais", "Histoire-Géographie",
    "Physique-Chimie", "SVT", "EPS", "Philosophie", "Éducation civique", "Arabe", "Informatique", "Dessin"};
const std::array<const char*, 8> actions = {"ajout élève", "modification note", "paiement", "suppression note",
    "impression bulletin", "ajout classe", "modification élève", "connexion"};
const std::array<const char*, 6> niveaux = {"6e", "5e", "4e", "3e", "2nde", "1ère"};

// Pads to six digits, so ("e", 42) gives "e000042"; a number of more digits makes a longer id and
// is not cut.
std::string idOf(const char* prefix, size_t n) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s%06zu", prefix, n);
    return buf;
}

// Days stop at 28, so that each date exists in whatever month is drawn, February included.
std::string date(rnd& r, int year) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02zu-%02zu", year, 1 + r.below(12), 1 + r.below(28));
    return buf;
}

// Hours run from 7 to 17.
std::string stamp(rnd& r) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "2025-%02zu-%02zuT%02zu:%02zu:%02zu", 1 + r.below(12), 1 + r.below(28),
                  7 + r.below(11), r.below(60), r.below(60));
    return buf;
}

}  // namespace

json::Value genSchool(size_t targetBytes, uint64_t seed) {
    rnd r{seed};
    // Proportions of a real school: per student ~40 grades, ~6 payments,
    // ~8 journal lines; one family per ~1.6 students, one class per ~35.
    size_t students = targetBytes / 6800 + 1;
    // The default 20 MiB gives 20971520 / 6800 + 1 = 3085 students, hence 89 classes and 1929
    // families. Adding 1 keeps each count above zero even for a target of 0, which the
    // below(classes) and below(families) calls need.
    size_t classes = students / 35 + 1, families = students * 10 / 16 + 1;

    json::Value doc = json::Value::object();
    doc.set("school", json::Value::object({{"nom", "Lycée Modibo Keïta de Bamako"}, {"sid", "SCH-4F2A-91C7"},
                                            {"annee", "2024-2025"}, {"ville", "Bamako"}}));
    json::Array cls;
    // "prof" draws from u000000 to u000059, the staff ids made near the end of this function; the
    // two 60s must change together.
    for (size_t i = 0; i < classes; ++i)
        cls.push_back(json::Value::object({{"id", idOf("c", i)}, {"nom", std::string(r.pick(niveaux)) + " " + char('A' + i % 6)},
                                           {"niveau", r.pick(niveaux)}, {"prof", idOf("u", r.below(60))}, {"salle", double(100 + i)}}));
    json::Array fam;
    // The drawn part of the number has seven digits whatever the draw: 1000000 to 9999998.
    for (size_t i = 0; i < families; ++i)
        fam.push_back(json::Value::object({{"id", idOf("f", i)}, {"nom", r.pick(noms)},
                                           {"tel", "+223 7" + std::to_string(1000000 + r.below(8999999))},
                                           {"adresse", "Quartier " + std::to_string(r.below(40)) + ", Bamako"},
                                           {"tuteur", std::string(r.pick(prenoms)) + " " + r.pick(noms)}}));
    json::Array el, notes, pay, journal;
    // Counted across all students, not per student, so that the ids are unique in the whole
    // document.
    size_t gradeId = 0, payId = 0;
    for (size_t i = 0; i < students; ++i) {
        std::string id = idOf("e", i);
        el.push_back(json::Value::object({{"id", id}, {"nom", r.pick(noms)}, {"prenom", r.pick(prenoms)},
                                          {"classe", idOf("c", r.below(classes))}, {"famille", idOf("f", r.below(families))},
                                          {"naissance", date(r, 2006 + int(r.below(8)))}, {"sexe", r.below(2) ? "F" : "M"},
                                          {"matricule", double(10000 + i)}, {"actif", true},
                                          {"remarque", r.below(5) == 0 ? json::Value("Dispensé d'EPS") : json::Value()}}));
        // Marks go from 0 to 20 in half points: a draw of 37 gives 18.5.
        for (int g = 0; g < 40; ++g)
            notes.push_back(json::Value::object({{"id", double(++gradeId)}, {"eleve", id}, {"matiere", r.pick(matieres)},
                                                 {"trimestre", double(1 + r.below(3))}, {"valeur", double(r.below(41)) / 2},
                                                 {"coef", double(1 + r.below(4))}, {"type", r.below(3) ? "devoir" : "composition"}}));
        // Braced lists are evaluated left to right, so ++payId in "id" comes before its use in
        // "recu": the third payment is p000003 with receipt 3. Moving "recu" ahead of "id" would
        // put them out of step.
        for (int p = 0; p < 6; ++p)
            pay.push_back(json::Value::object({{"id", idOf("p", ++payId)}, {"eleve", id}, {"montant", double(5000 * (1 + r.below(10)))},
                                               {"date", date(r, 2025)}, {"recu", double(payId)}, {"mode", r.below(4) ? "espèces" : "mobile"},
                                               {"motif", "Frais de scolarité — tranche " + std::to_string(1 + p % 3)}}));
        // The text holds <, > and & besides accented letters, so readers and writers meet more
        // than plain ASCII.
        for (int j = 0; j < 8; ++j)
            journal.push_back(json::Value::object({{"t", stamp(r)}, {"u", r.pick(prenoms)}, {"a", r.pick(actions)},
                                                   {"d", "élève " + id + " <" + r.pick(matieres) + "> & suivi"}}));
    }
    json::Array users;
    for (size_t i = 0; i < 60; ++i)
        users.push_back(json::Value::object({{"id", idOf("u", i)}, {"nom", std::string(r.pick(prenoms)) + " " + r.pick(noms)},
                                             {"role", i < 3 ? "admin" : "enseignant"}, {"actif", i % 7 != 0}}));
    doc.set("classes", json::Value(std::move(cls)));
    doc.set("familles", json::Value(std::move(fam)));
    doc.set("eleves", json::Value(std::move(el)));
    doc.set("notes", json::Value(std::move(notes)));
    doc.set("paiements", json::Value(std::move(pay)));
    doc.set("journal", json::Value(std::move(journal)));
    // Staff under "staff", not "users": a document with users is a school
    // with accounts, whose api answers only signed-in posts (the load tools
    // sign none in). Same length, so the same bytes are measured.
    doc.set("staff", json::Value(std::move(users)));
    // Receipt and student numbers continue after the last ones used: 3085 students have 18510
    // payments and numbers up to 13084, so these are 18511 and 13085.
    doc.set("seq", json::Value::object({{"recu", double(payId + 1)}, {"mat", double(10000 + students)},
                                         {"fam", double(families + 1)}, {"par", 1.0}}));
    return doc;
}

// The same ids recur in each array, so an element is identified by its array and its id together.
json::Value genArrays(size_t arrays, size_t elems, uint64_t seed) {
    rnd r{seed};
    json::Value doc = json::Value::object();
    for (size_t a = 0; a < arrays; ++a) {
        json::Array l;
        l.reserve(elems);
        // Averages run from 0 to 20 in tenths: a draw of 157 gives 15.7.
        for (size_t i = 0; i < elems; ++i)
            l.push_back(json::Value::object({{"id", idOf("e", i)}, {"nom", r.pick(noms)}, {"prenom", r.pick(prenoms)},
                                             {"classe", idOf("c", r.below(40))}, {"moyenne", double(r.below(201)) / 10}}));
        doc.set("l" + std::to_string(a), json::Value(std::move(l)));
    }
    return doc;
}

// `arrays` and `elems` must be above zero as soon as `nOps` is, since both go to below().
std::string genFieldBatch(size_t arrays, size_t elems, size_t nOps, uint64_t seed) {
    rnd r{seed};
    std::string out;
    // An estimate per operation; if it is too low, the string merely grows.
    out.reserve(nOps * 72);
    json::Writer w(out);
    w.beginArray();
    for (size_t i = 0; i < nOps; ++i) {
        w.beginObject().key("p").beginArray().string("l" + std::to_string(r.below(arrays)));
        w.beginObject().key("i").string(idOf("e", r.below(elems))).endObject();
        // Either branch has to close the path array opened above before it writes "v", or the
        // value would land inside the path.
        if (r.below(2)) w.string("moyenne").endArray().key("v").number(double(r.below(201)) / 10);
        else w.string("nom").endArray().key("v").string(r.pick(noms));
        w.endObject();
    }
    w.endArray();
    return out;
}
