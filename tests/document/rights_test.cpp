// The rights check of a batch against a small school, case by case.
#include <gtest/gtest.h>

#include "document/rights.h"
#include "json/reader.h"
#include "json/writer.h"

namespace {

// The users' order matters, since the tests pick a user by position. The teacher u1 holds m1 and 7
// through "profId" and m9 through her own "matieres" alone, while m2 has no teacher. Ids mix text
// and numbers (7 and payment 2), so lookups must match both kinds. The secretary's "nom" is empty,
// which makes her login the name her journal lines go under. "droits" names Direction alone, yet
// the cases let the secretary write payments: a role without an entry there still has rights.
const char* kSchool = R"({
  "users":[{"id":"u1","login":"prof","nom":"Mme Diarra","role":"Enseignant","matieres":["m9"]},
           {"id":"u2","login":"sec","nom":"","role":"Secrétariat"},
           {"id":"u3","login":"dir","nom":"M. Ba","role":"Direction"},
           {"id":"u4","login":"adm","nom":"Mme Diallo","role":"Administrateur"}],
  "subjects":[{"id":"m1","nom":"Français","profId":"u1"},{"id":7,"nom":"Latin","profId":"u1"},{"id":"m2","nom":"Maths"}],
  "payments":[{"id":"p1","recu":1,"montant":25000},{"id":2,"recu":2,"montant":100,"annule":true}],
  "journal":[{"t":"T","u":"M. Ba","a":"A","d":"D"}],
  "cashDays":[{"id":"caisse|2026-01-05","date":"2026-01-05","total":5}],
  "certificates":[{"id":"cs1","eleve":"e1","annee":"2025-2026"}],
  "staffCertificates":[{"id":"at1","agent":"s1","num":"AT-2026-0001"}],
  "droits":{"Direction":["school","payments","journal"]}
})";

// Builds the signed-in user the check receives from row i of "users", with no bounds check. The
// row must hold "id", "login", "nom" and "role", because each result of get is dereferenced at
// once; that is why u2 has an empty "nom" rather than none.
document::appUser as(const json::Value& doc, size_t i) {
    const json::Value& r = doc.get("users")->asArray()[i];
    document::appUser u;
    // Both flags are set in every user built here, so these tests do not cover a user for whom
    // either one is false.
    u.accounts = u.ok = true;
    u.id = std::string(r.get("id")->asString());
    u.login = std::string(r.get("login")->asString());
    u.nom = std::string(r.get("nom")->asString());
    u.role = std::string(r.get("role")->asString());
    // A pointer into the document, not a copy: the document must outlive the user and its "users"
    // list must not move meanwhile. Callers therefore build the user afresh in the argument list
    // of each check.
    u.rec = &r;
    return u;
}

// Turns the JSON text of a batch into operations. A parse error is reported with the text but does
// not stop the test, as gtest's fatal ASSERT macros cannot be used in a function that returns a
// value; the caller then goes on with whatever was parsed.
std::vector<document::Op> batch(const std::string& text) {
    std::vector<document::Op> ops;
    EXPECT_EQ(document::parseBatch(text, ops).error(), "") << text;
    return ops;
}

// No case applies its batch, so every row is judged against the school as written above and the
// order of the rows does not matter. A row that needs an earlier change has to carry it in the
// same batch, as the renamed certificate "cs1" to "zz" does.
TEST(Rights, TableOfCases) {
    auto doc = json::parse(kSchool);
    ASSERT_TRUE(doc);
    struct tcase {
        // Position in "users" of kSchool: 0 the teacher, 1 the secretary, 2 the direction, 3 the
        // administrator.
        size_t user;
        const char* ops;
        // A fragment to find in the refusal, not the whole message, so a row can pin just the
        // telling part, such as the subject's name or the receipt number "000001".
        const char* refusedWith;  // empty: allowed
    };
    // A path "p" starts at a top-level name; {"i":..} selects by id and {"j":..} by journal key;
    // "v" sets, "d" deletes. The third part of a grade's id is its subject: n|e1|m2|1 is refused,
    // and so is n|e1|m1|1 carrying "matiere":"m2", so id and value must both stay within her
    // subjects. A journal key is t|u|a|d: setting T|M. Ba|A|D to the same four values passes, any
    // difference counts as a rewrite. For a payment, "2026-01-05T10:00" falls on the closed day
    // 2026-01-05, while a date that is the number 5 matches no closing.
    const tcase cases[] = {
        // Teacher: her subjects, by "profId" (a number id too) or by her own list.
        {0, R"([{"p":["grades",{"i":"n|e1|m1|1"}],"v":{"id":"n|e1|m1|1","matiere":"m1","note":12}}])", ""},
        {0, R"([{"p":["grades",{"i":"n|e1|7|1"}],"v":{"matiere":7}}])", ""},
        {0, R"([{"p":["grades",{"i":"n|e1|m9|2"},"note"],"v":3}])", ""},
        {0, R"([{"p":["grades",{"i":"n|e1|m1|1"}],"d":true}])", ""},
        {0, R"([{"p":["grades",{"i":"n|e1|m2|1"}],"v":{}}])", "« Maths »"},
        {0, R"([{"p":["grades",{"i":"n|e1|m1|1"}],"v":{"matiere":"m2"}}])", "notes hors"},
        {0, R"([{"p":["grades",{"i":"n|e1|m1|1"}],"v":{"matiere":{"x":1}}}])", "notes hors"},
        {0, R"([{"p":["grades",{"i":"bad"}],"v":{}}])", "notes hors"},
        {0, R"([{"p":["grades",{"j":"x"}],"v":{}}])", "liste des notes"},
        {0, R"([{"p":["users",{"i":"u1"},"matieres"],"v":["m2"]}])", "utilisateurs"},
        {0, R"([{"p":["subjects",{"i":"m2"},"profId"],"v":"u1"}])", "matières"},
        // Journal: under one's own name (the login when there is no name), never rewritten.
        {0, R"([{"p":["journal",{"j":"T2|Mme Diarra|A|D"}],"v":{"t":"T2","u":"Mme Diarra","a":"A","d":"D"}}])", ""},
        {0, R"([{"p":["journal",{"j":"T2|M. Ba|A|D"}],"v":{"t":"T2","u":"M. Ba","a":"A","d":"D"}}])", "propre nom"},
        {0, R"([{"p":["journal",{"j":"x"}],"v":{"t":2,"u":"M. Ba","a":"A","d":"D"}}])", "propre nom"},
        {0, R"([{"p":["journal",{"j":"x"}],"v":{"t":2,"u":"Mme Diarra","a":"A","d":"D"}}])", ""},
        {0, R"([{"p":["journal",{"j":"T|M. Ba|A|D"}],"v":{"t":"T","u":"Mme Diarra","a":"A","d":"D"}}])", "ne se modifient pas"},
        {0, R"([{"p":["journal",{"j":"T|M. Ba|A|D"},"d"],"v":"autre"}])", "ne se modifient pas"},
        {0, R"([{"p":["journal",{"j":"T|M. Ba|A|D"}],"d":true}])", "ne se modifient pas"},
        {0, R"([{"p":["journal"],"v":[]}])", "ne se modifient pas"},
        {1, R"([{"p":["journal",{"j":"k"}],"v":{"t":"T3","u":"sec","a":"A","d":"D"}}])", ""},
        // The line's key from its own members: others do not count, an absent one is "<nil>", escapes are read.
        {2, R"([{"p":["journal",{"j":"T|M. Ba|A|D"}],"v":{"t":"T","u":"M. Ba","a":"A","d":"D","x":[1]}}])", ""},
        {2, R"([{"p":["journal",{"j":"T|M. Ba|A|D"}],"v":{"t":"T","u":"M. Ba","a":"\u0041","d":"D"}}])", ""},
        {2, R"([{"p":["journal",{"j":"T|M. Ba|A|D"}],"v":{"t":"T","u":"M. Ba","a":"A"}}])", "ne se modifient pas"},
        {2, R"([{"p":["journal",{"j":"T|M. Ba|A|<nil>"}],"v":{"t":"T","u":"M. Ba","a":"A"}}])", ""},
        {2, R"([{"p":["journal",{"j":"T9|<nil>|A|D"}],"v":{"t":"T9","a":"A","d":"D"}}])", "propre nom"},
        // Payments: new ones, cancellations; never removed or changed.
        {1, R"([{"p":["payments",{"i":"p9"}],"v":{"id":"p9","recu":9,"montant":5}}])", ""},
        {1, R"([{"p":["payments",{"i":"p1"},"annule"],"v":true},{"p":["payments",{"i":"p1"},"raison"],"v":"doublon"}])", ""},
        {1, R"([{"p":["payments",{"i":"p1"}],"v":{"id":"p1","recu":1,"montant":25000,"annule":true,"raison":"x"}}])", ""},
        {1, R"([{"p":["payments",{"i":"p1"}],"v":{"id":"p1","recu":1,"montant":25001}}])", "reçu 000001"},
        {1, R"([{"p":["payments",{"i":"2"}],"v":{"id":2,"recu":2,"montant":100}}])", "reçu 000002"},
        {1, R"([{"p":["payments",{"i":"2"},"annule"],"d":true}])", "reçu 000002"},
        {1, R"([{"p":["payments",{"i":"p1"},"montant"],"v":1}])", "reçu 000001"},
        {1, R"([{"p":["payments",{"i":"p1"}],"d":true}])", "ne se supprime pas"},
        {1, R"([{"p":["payments"],"d":true}])", "ne se suppriment pas"},
        {1, R"([{"p":["payments","x"],"v":1}])", "ne se remplace pas"},
        // The table in the document: Direction may no longer change students here.
        {2, R"([{"p":["school","nom"],"v":"X"}])", ""},
        {2, R"([{"p":["students",{"i":"e1"}],"v":{}}])", "« Direction » ne peut pas modifier les élèves"},
        {2, R"([{"p":["droits","Direction"],"v":["students"]}])", "profils et droits"},
        {2, R"([{"p":["autre"],"v":1}])", "« autre »"},
        // Evaluations and appreciations stay within a teacher's subjects; the
        // council's appreciation (no subject) and decisions are not hers.
        {0, R"([{"p":["appreciations",{"i":"ap|e1|m1|1"}],"v":{"id":"ap|e1|m1|1","texte":"Bien"}}])", ""},
        {0, R"([{"p":["appreciations",{"i":"ap|e1|m2|1"}],"v":{"texte":"Bien"}}])", "appréciations hors"},
        {0, R"([{"p":["appreciations",{"i":"ap|e1||1"}],"v":{"texte":"Bien"}}])", "appréciations hors"},
        {0, R"([{"p":["evaluations",{"i":"ev1"}],"v":{"id":"ev1","matiere":"m1","poids":2}}])", ""},
        {0, R"([{"p":["evaluations",{"i":"ev2"}],"v":{"id":"ev2","matiere":"m2","poids":2}}])", "évaluations hors"},
        {0, R"([{"p":["evaluations",{"i":"ev3"},"poids"],"v":3}])", "évaluations hors"},
        {0, R"([{"p":["decisions",{"i":"d|e1"}],"v":{"decision":"Admis"}}])", "décisions du conseil"},
        {1, R"([{"p":["vie",{"i":"v|e1|1"}],"v":{"absences":2}}])", ""},
        {1, R"([{"p":["archives",{"i":"a|2025"}],"v":{}}])", "archives"},
        // Everyone chooses his own language, nobody another's; the money
        // screens follow the roles that handle money.
        {0, R"([{"p":["users",{"i":"u1"},"langue"],"v":"en"}])", ""},
        {0, R"([{"p":["users",{"i":"u2"},"langue"],"v":"en"}])", "utilisateurs"},
        {0, R"([{"p":["users",{"i":"u1"},"role"],"v":"Administrateur"}])", "utilisateurs"},
        // The office closes cash days; changing or removing a closing
        // (reopening the day) is the direction's.
        {1, R"([{"p":["cashDays",{"i":"caisse|2026-01-06"}],"v":{"id":"caisse|2026-01-06","date":"2026-01-06","total":7}}])", ""},
        {1, R"([{"p":["cashDays",{"i":"caisse|2026-01-05"}],"v":{"total":5}}])", "seule la direction"},
        {1, R"([{"p":["cashDays",{"i":"caisse|2026-01-05"}],"d":true}])", "rouvrir"},
        {1, R"([{"p":["cashDays",{"i":"caisse|2026-01-05"},"total"],"v":9}])", "rouvrir"},
        {1, R"([{"p":["cashDays"],"v":[]}])", "rouvrir"},
        {2, R"([{"p":["cashDays",{"i":"caisse|2026-01-05"}],"d":true}])", "« Direction » ne peut pas modifier la caisse du jour"},
        {1, R"([{"p":["expenses",{"i":"x1"}],"v":{"montant":5}}])", "dépenses"},
        {2, R"([{"p":["portal","actif"],"v":true}])", "portail"},
        // Fees, discounts, terms and reminders: the roles that take payments.
        {1, R"([{"p":["fees",{"i":"fee|2026-2027|c1|scolarite"}],"v":{"montant":5}}])", ""},
        {1, R"([{"p":["discounts",{"i":"r1"}],"v":{"genre":"exoneration"}}])", ""},
        {1, R"([{"p":["paymentTerms",{"i":"pt|f1"}],"v":{"mode":"comptant"}}])", ""},
        {1, R"([{"p":["reminders",{"i":"rl1"}],"v":{"compte":"f:f1"}}])", ""},
        {0, R"([{"p":["fees",{"i":"x"}],"v":{"montant":0}}])", "frais de scolarité"},
        {0, R"([{"p":["discounts",{"i":"x"}],"v":{}}])", "remises et exonérations"},
        {0, R"([{"p":["paymentTerms",{"i":"x"}],"v":{}}])", "modalités de paiement"},
        {0, R"([{"p":["reminders",{"i":"x"}],"v":{}}])", "relances des impayés"},
        {2, R"([{"p":["fees",{"i":"x"}],"v":{}}])", "frais de scolarité"},
        // A payment never lands on a closed cash day.
        {1, R"([{"p":["payments",{"i":"p9"}],"v":{"id":"p9","recu":9,"montant":5,"date":"2026-01-05"}}])", "caisse du 05/01/2026 est clôturée"},
        {1, R"([{"p":["payments",{"i":"p9"}],"v":{"id":"p9","recu":9,"montant":5,"date":"2026-01-05T10:00"}}])", "rouvrir la journée"},
        {2, R"([{"p":["payments",{"i":"p9"}],"v":{"id":"p9","recu":9,"montant":5,"date":"2026-01-05"}}])", "clôturée"},
        {1, R"([{"p":["payments",{"i":"p9"}],"v":{"id":"p9","recu":9,"montant":5,"date":"2026-01-06"}}])", ""},
        {1, R"([{"p":["payments",{"i":"p9"}],"v":{"id":"p9","recu":9,"montant":5}}])", ""},
        {1, R"([{"p":["payments",{"i":"p9"}],"v":{"id":"p9","recu":9,"montant":5,"date":5}}])", ""},
        // Staff: the office keeps the records, the attendance and the work
        // certificates; salaries, pay slips and loans are the head office's.
        {1, R"([{"p":["staff",{"i":"s1"}],"v":{"id":"s1","nom":"Kaboré","fonction":"Gardien"}}])", ""},
        {1, R"([{"p":["staffAttendance",{"i":"pa|s1|2026-01-05"}],"v":{"type":"A","jours":1}}])", ""},
        {1, R"([{"p":["staffCertificates",{"i":"c1"}],"v":{"num":"AT-2026-0001-SEC"}}])", ""},
        // An issued certificate is completed, never removed.
        {1, R"([{"p":["certificates",{"i":"cs1"},"num"],"v":"CS-2025-0001"}])", ""},
        {1, R"([{"p":["certificates",{"i":"cs9"}],"d":true}])", ""},
        {1, R"([{"p":["certificates",{"i":"cs1"}],"d":true}])", "un certificat délivré ne se supprime pas"},
        {1, R"([{"p":["certificates"],"v":[]}])", "ne se supprime pas"},
        {1, R"([{"p":["staffCertificates",{"i":"at1"}],"d":true}])", "une attestation de travail délivrée ne se supprime pas"},
        {1, R"([{"p":["staffCertificates","x"],"d":true}])", "ne se supprime pas"},
        // ...nor renamed so that a later operation of the batch removes it.
        {1, R"([{"p":["certificates",{"i":"cs1"},"id"],"v":"zz"},{"p":["certificates",{"i":"zz"}],"d":true}])", "ne se supprime pas"},
        {1, R"([{"p":["certificates",{"i":"cs1"}],"v":{"id":"zz"}},{"p":["certificates",{"i":"zz"}],"d":true}])", "ne se supprime pas"},
        {1, R"([{"p":["certificates",{"i":"cs1"}],"v":{"id":"cs1","eleve":"e1","num":"CS-2025-0001"}}])", ""},
        {1, R"([{"p":["salaries",{"i":"sal|s1"}],"v":{"base":150000}}])", "les éléments de salaire"},
        {1, R"([{"p":["payslips",{"i":"ps|s1|2026-01"},"valide"],"v":true}])", "les bulletins de paie"},
        {1, R"([{"p":["loans",{"i":"l1"}],"v":{"montant":50000}}])", "les prêts et avances du personnel"},
        {0, R"([{"p":["staff",{"i":"s1"},"tel"],"v":"70 00 00 00"}])", "les fiches du personnel"},
        {0, R"([{"p":["salaries",{"i":"sal|s1"}],"v":{"base":1}}])", "les éléments de salaire"},
        // Pupils' files, medical notes, convocations and messages: the office
        // and the direction; a teacher only reads the file.
        {1, R"([{"p":["medical",{"i":"med|e1"}],"v":{"id":"med|e1","texte":"Asthme"}}])", ""},
        {1, R"([{"p":["dossiers",{"i":"df|e1"},"urgence"],"v":[]}])", ""},
        {1, R"([{"p":["convocations",{"i":"cv1"}],"v":{"id":"cv1","eleve":"e1"}}])", ""},
        {2, R"([{"p":["convocations",{"i":"cv1"}],"v":{"id":"cv1","eleve":"e1"}}])", "convocations des parents"},
        {1, R"([{"p":["messages",{"i":"ms1"}],"v":{"id":"ms1","cible":"classe"}}])", ""},
        {0, R"([{"p":["medical",{"i":"med|e1"}],"v":{"texte":"x"}}])", "notes médicales"},
        {0, R"([{"p":["dossiers",{"i":"df|e1"}],"v":{}}])", "dossiers des élèves"},
        {0, R"([{"p":["convocations",{"i":"cv1"}],"d":true}])", "convocations des parents"},
        {0, R"([{"p":["messages",{"i":"ms1"}],"v":{}}])", "messages aux familles"},
        // The administrator: everything, restores included.
        {3, R"([{"p":["payments",{"i":"p1"}],"d":true},{"p":["journal"],"v":[]},{"p":["droits"],"v":{}}])", ""},
        // One refused operation refuses the batch, whatever its place.
        {1, R"([{"p":["journal",{"j":"k"}],"v":{"t":"T3","u":"sec","a":"A","d":"D"}},{"p":["users"],"v":[]}])", "utilisateurs"},
        // Operations that are skipped when applied are not judged.
        {0, R"([{"p":[{"i":"x"}],"v":1},{"p":[],"v":1}])", ""},
    };
    // Each failure prints the operations of its row, which is what identifies the row, since the
    // table has no case names.
    for (const tcase& c : cases) {
        // Called without an index, so lookups go to the document itself; the kept-index test below
        // compares the two ways.
        std::string why = document::checkBatch(*doc, as(*doc, c.user), batch(c.ops));
        // Tests the first character: an empty fragment means the batch must pass with an empty
        // reason. Without this branch an empty fragment would be found in any message, and an
        // allowed row could never fail.
        if (!*c.refusedWith) {
            EXPECT_EQ(why, "") << c.ops;
        } else {
            EXPECT_NE(why.find(c.refusedWith), std::string::npos) << c.ops << " -> " << why;
            // rfind with position 0 can match at the very start alone, so this is a prefix test.
            // Every refusal must open with the same words, whichever rule produced it.
            EXPECT_EQ(why.rfind("Modification refusée : ", 0), 0u) << why;
        }
    }
}

// Without "droits" in the document the check falls back on the built-in table. The pair to compare
// is the direction changing a student: refused in the table of cases, where its list is school,
// payments and journal, and allowed here.
TEST(Rights, DefaultTableWhenTheDocumentHasNone) {
    auto doc = json::parse(kSchool);
    // Must come before the checks, since they read the rights from the document they are given.
    doc->asObject().erase("droits");
    EXPECT_EQ(document::checkBatch(*doc, as(*doc, 2), batch(R"([{"p":["students",{"i":"e1"}],"v":{}}])")), "");
    // The fallback is not a pass for everybody: the secretary still may not change the school, nor
    // the teacher add a payment. The reason is left open here; any non-empty text is a refusal.
    EXPECT_NE(document::checkBatch(*doc, as(*doc, 1), batch(R"([{"p":["school","nom"],"v":"X"}])")), "");
    EXPECT_NE(document::checkBatch(*doc, as(*doc, 0), batch(R"([{"p":["payments",{"i":"p9"}],"v":{}}])")), "");
    // The staff lists are tried one by one with the same neutral operation, so a list left out of
    // the default table shows up under its own name.
    for (const char* top : {"staff", "staffAttendance", "salaries", "payslips", "loans", "staffCertificates"}) {
        // The raw strings are cut around the list's name: "staff" gives
        // [{"p":["staff",{"i":"x"}],"v":{}}].
        std::string op = std::string(R"([{"p":[")") + top + R"(",{"i":"x"}],"v":{}}])";
        EXPECT_EQ(document::checkBatch(*doc, as(*doc, 2), batch(op)), "") << top;
        EXPECT_NE(document::checkBatch(*doc, as(*doc, 0), batch(op)), "") << top;
    }
    // With the default table the direction reopens a cash day, the office does not.
    const std::string reopen = R"([{"p":["cashDays",{"i":"caisse|2026-01-05"}],"d":true}])";
    // The same deletion is refused to the direction in the table of cases, because the document's
    // own list for it lacks "cashDays". The right to reopen a day thus comes from the table in
    // force, not from the role's name alone.
    EXPECT_EQ(document::checkBatch(*doc, as(*doc, 2), batch(reopen)), "");
    EXPECT_NE(document::checkBatch(*doc, as(*doc, 1), batch(reopen)).find("seule la direction"), std::string::npos);
    // Kept in a variable because get returns pointers into it, which must stay valid through the
    // loop.
    const json::Value def = document::defaultRights();
    // Parent and Élève are roles no user of kSchool has, so this is where their entries are looked
    // at. An entry must be a list, though what it holds is not checked.
    for (const char* role : {"Administrateur", "Direction", "Secrétariat", "Enseignant", "Parent", "Élève"})
        EXPECT_TRUE(def.get(role) && def.get(role)->isArray()) << role;
}

// The check looking up through the element index the batches are applied
// with, kept from one batch to the next: every answer is the one of a check
// that looks at the document itself.
TEST(Rights, KeptIndexFollowsTheBatchesAppliedWithIt) {
    // One document and one index go through the whole test in step. The same four questions are
    // asked before and after a batch is applied, and each answer must flip; an index that kept its
    // first view of the lists would repeat the old ones.
    auto doc = json::parse(kSchool);
    ASSERT_TRUE(doc);
    // Belongs to this document from here on: each batch applied to the document goes through this
    // index too, otherwise its lookups would describe an older state.
    std::shared_ptr<document::opIndex> kept = document::newOpIndex();
    // Asks the same question with the kept index and without it, demands the same text, and
    // returns the answer for the caller to judge. The comparison covers the whole reason, so an
    // index that led to the right refusal but the wrong receipt number would fail.
    auto check = [&](size_t user, const std::string& ops) {
        std::vector<document::Op> b = batch(ops);
        std::string shared = document::checkBatch(*doc, as(*doc, user), b, kept.get());
        EXPECT_EQ(shared, document::checkBatch(*doc, as(*doc, user), b)) << ops;
        return shared;
    };
    // Applies a batch twice, to a copy without the kept index and to the document with it, then
    // compares the JSON of both. This guards the other side: keeping the index must not alter what
    // a batch does.
    auto apply = [&](const std::string& ops) {
        std::vector<document::Op> b = batch(ops);
        // Copied before the document is touched, so both start from the same state.
        json::Value plain = *doc;
        document::applyOps(plain, b, false);
        document::applyOps(*doc, b, *kept);
        EXPECT_EQ(json::toJson(*doc), json::toJson(plain)) << ops;
    };
    // Refused while p1 exists, as an amount may not change; allowed once p1 is gone, because there
    // is no payment left to alter.
    const std::string changeP1 = R"([{"p":["payments",{"i":"p1"},"montant"],"v":1}])";
    // The reverse of the one above: a new payment at first, then a change once p3 exists with the
    // amount 10 instead of 99.
    const std::string otherP3 = R"([{"p":["payments",{"i":"p3"}],"v":{"id":"p3","recu":3,"montant":99}}])";
    // No payment has this id until payment 2 is renamed to p9. The refusal then quotes receipt
    // 000002, which shows that the record was found under its new id and kept its receipt number.
    const std::string changeP9 = R"([{"p":["payments",{"i":"p9"},"montant"],"v":1}])";
    // The selector names M. Ba's line while the value is signed "sec". As long as that line exists
    // this is a rewrite; after its removal it is a new line under the secretary's own name.
    const std::string rewrite = R"([{"p":["journal",{"j":"T|M. Ba|A|D"}],"v":{"t":"T","u":"sec","a":"A","d":"autre"}}])";
    auto npos = std::string::npos;
    EXPECT_NE(check(1, changeP1).find("reçu 000001"), npos);
    EXPECT_EQ(check(1, otherP3), "");
    EXPECT_EQ(check(1, changeP9), "");  // nothing to change
    EXPECT_NE(check(1, rewrite).find("ne se modifient pas"), npos);
    // The administrator removes p1 and the line, renames payment 2 and adds
    // p3: the list keeps its size, only the index's own care follows it.
    apply(R"([{"p":["payments",{"i":"p1"}],"d":true},{"p":["payments",{"i":2},"id"],"v":"p9"},)"
          R"({"p":["payments",{"i":"p3"}],"v":{"id":"p3","recu":3,"montant":10}},)"
          R"({"p":["journal",{"j":"T|M. Ba|A|D"}],"d":true}])");
    // Two payments before, two after (p1 out, p3 in), so comparing list sizes would not reveal
    // that the index is stale. From here on the four answers are the opposite of those above.
    EXPECT_EQ(check(1, changeP1), "");
    EXPECT_NE(check(1, otherP3).find("reçu 000003"), npos);
    EXPECT_NE(check(1, changeP9).find("reçu 000002"), npos);
    EXPECT_EQ(check(1, rewrite), "");
    // The secretary's own batch, applied with the same index.
    const std::string own = R"([{"p":["payments",{"i":"p4"}],"v":{"id":"p4","recu":4,"montant":5}},)"
                            R"({"p":["payments",{"i":"p9"},"annule"],"v":true},)"
                            R"({"p":["journal",{"j":"T2|sec|A|D"}],"v":{"t":"T2","u":"sec","a":"A","d":"D"}}])";
    // Fatal on refusal, because the checks after it assume that this batch was allowed and then
    // applied.
    ASSERT_EQ(check(1, own), "");
    apply(own);
    // What she has just added is now protected from her as well: the amount of p4 may not go from
    // 5 to 6, the cancellation of p9 may not be lifted, and her own journal line may not be
    // reworded.
    EXPECT_NE(check(1, R"([{"p":["payments",{"i":"p4"},"montant"],"v":6}])").find("reçu 000004"), npos);
    EXPECT_NE(check(1, R"([{"p":["payments",{"i":"p9"},"annule"],"v":false}])").find("reçu 000002"), npos);
    EXPECT_NE(check(1, R"([{"p":["journal",{"j":"T2|sec|A|D"}],"v":{"t":"T2","u":"sec","a":"A","d":"x"}}])")
                  .find("ne se modifient pas"),
              npos);
}

// A full journal is trimmed by the batch that adds to it: a line the batch
// deletes is still judged as the document before the batch has it, with the
// kept index as without it; once applied, it is gone for the next batch.
TEST(Rights, LineDeletedEarlierInTheBatchIsStillTheDocumentsLine) {
    auto doc = json::parse(kSchool);
    ASSERT_TRUE(doc);
    // A reference into the document, used to fill the journal here and to count its lines after
    // the deletion, so it sees the applied change without another lookup.
    json::Value& lines = *doc->get("journal");
    // Starts at 1 because kSchool already has one line, which brings the journal to exactly
    // journalKeep lines. The added ones end in D1, D2 and so on, so the key T|M. Ba|A|D still
    // names the first line alone.
    for (size_t i = 1; i < document::journalKeep; ++i)
        lines.push(json::Value::object({{"t", "T"}, {"u", "M. Ba"}, {"a", "A"}, {"d", "D" + std::to_string(i)}}));
    std::shared_ptr<document::opIndex> kept = document::newOpIndex();
    // The table of cases refuses this deletion to the teacher while the journal has a single line.
    // With the journal full it is accepted from the secretary, as the check further down confirms.
    const std::string trim = R"({"p":["journal",{"j":"T|M. Ba|A|D"}],"d":true})";
    // Reuses the deleted line's key with other content. Were it judged after the deletion it would
    // look like a new line, and a batch could rewrite history in two steps.
    const std::string again = R"({"p":["journal",{"j":"T|M. Ba|A|D"}],"v":{"t":"T","u":"sec","a":"A","d":"autre"}})";
    // With the index and without it, on the same unchanged document: checking must not leave the
    // deletion behind in the kept index, or later answers would differ.
    for (bool shared : {true, false}) {
        std::vector<document::Op> b = batch("[" + trim + "," + again + "]");
        std::string why = document::checkBatch(*doc, as(*doc, 1), b, shared ? kept.get() : nullptr);
        // The refusal comes from the second operation, since the deletion alone passes just below.
        EXPECT_NE(why.find("ne se modifient pas"), std::string::npos) << shared << " -> " << why;
    }
    std::vector<document::Op> t = batch("[" + trim + "]");
    ASSERT_EQ(document::checkBatch(*doc, as(*doc, 1), t, kept.get()), "");
    document::applyOps(*doc, t, *kept);
    // One line fewer shows that the deletion was really applied; otherwise the two checks that
    // follow would prove nothing about the next batch.
    ASSERT_EQ(lines.asArray().size(), document::journalKeep - 1);
    std::vector<document::Op> a = batch("[" + again + "]");
    // The same operation as before, now in a batch of its own after the deletion was applied: no
    // line has that key any more, so it counts as a new line signed by the secretary.
    EXPECT_EQ(document::checkBatch(*doc, as(*doc, 1), a, kept.get()), "");
    EXPECT_EQ(document::checkBatch(*doc, as(*doc, 1), a), "");
}

TEST(Rights, PasswordMembersLeaveBatchesAndDocuments) {
    // The batch covers the shapes a password can arrive in: a whole "users" list, one whole user,
    // and single members. The last operation has a member named "hash" outside "users" and must
    // come through untouched.
    std::vector<document::Op> ops = batch(R"([
      {"p":["users"],"v":[{"id":"a","login":"A","salt":"s1","hash":"h1","it":150000},{"id":"b"}]},
      {"p":["users",{"i":"c"}],"v":{"id":"c","login":"c","salt":"s2","hash":"h2","pass":"clair"}},
      {"p":["users",{"i":"d"},"hash"],"v":"h3"},
      {"p":["users",{"i":"d"},"salt"],"v":"s3"},
      {"p":["users",{"i":"d"},"nom"],"v":"D"},
      {"p":["school","hash"],"v":"pas un mot de passe"}])");
    document::pwMap found;
    ASSERT_TRUE(document::stripBatchPasswords(ops, found));
    // Whole values lose "salt", "hash", "it" and "pass" but keep the rest, while an operation that
    // sets just the hash or the salt disappears entirely. Six operations go in and four come out,
    // in their old order.
    EXPECT_EQ(document::encodeBatch(ops),
              R"([{"p":["users"],"v":[{"id":"a","login":"A"},{"id":"b"}]},)"
              R"({"p":["users",{"i":"c"}],"v":{"id":"c","login":"c"}},)"
              R"({"p":["users",{"i":"d"},"nom"],"v":"D"},{"p":["school","hash"],"v":"pas un mot de passe"}])");
    // One entry per user with password members: a, c and d. User b has none and gets no entry.
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found["a"].hash, "h1");
    EXPECT_EQ(found["a"].it, 150000);
    EXPECT_EQ(found["a"].login, "A");
    EXPECT_EQ(found["c"].salt, "s2");
    // The hash and the salt of d came in two separate operations and end up in one entry; the two
    // flags tell which of them were given.
    EXPECT_TRUE(found["d"].hashed && found["d"].salted);
    // The map still holds the three entries from before, yet the answer is false: it speaks of
    // this batch, not of what the map already contains.
    std::vector<document::Op> none = batch(R"([{"p":["users",{"i":"a"},"nom"],"v":"x"}])");
    EXPECT_FALSE(document::stripBatchPasswords(none, found));

    // The same removal on a stored document. The first user has a number as id, the second has no
    // password members.
    auto doc = json::parse(R"({"users":[{"id":1,"login":"x","hash":"h","salt":"s","it":1000},{"id":"y"}],"journal":[]})");
    std::vector<document::Op> dels;
    document::pwMap fromDoc;
    // Besides emptying the document, this fills dels with the operations that carry out the same
    // removal elsewhere, so another copy of the document can be brought to the same state.
    ASSERT_TRUE(document::stripDocPasswords(*doc, fromDoc, dels));
    EXPECT_EQ(json::toJson(*doc), R"({"journal":[],"users":[{"id":1,"login":"x"},{"id":"y"}]})");
    // Three deletions for the first user and none for y. The numeric id 1 is written as the text
    // "1" in the selector, and the map below uses that same text as its key.
    EXPECT_EQ(document::encodeBatch(dels),
              R"([{"d":true,"p":["users",{"i":"1"},"salt"]},{"d":true,"p":["users",{"i":"1"},"hash"]},)"
                                 R"({"d":true,"p":["users",{"i":"1"},"it"]}])");
    EXPECT_EQ(fromDoc["1"].hash, "h");
}

}  // namespace
