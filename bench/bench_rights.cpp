// The rights check of a synchronisation: a batch of 1,000 operations read
// and applied to a school document, with and without the check against the
// rights table, for a teacher (grades of her subjects, journal lines) and a
// secretary (new payments, cancellations, journal lines).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "document/ops.h"
#include "document/rights.h"
#include "json/reader.h"
#include "json/writer.h"

namespace {

// The batches lean on these sizes: kMine must not exceed kSubjects, or teacherBatch() would name
// subjects that school() never makes, and kPayments must exceed the highest index secretaryBatch()
// cancels, 998 with 1,000 operations.
constexpr int kStudents = 2000, kSubjects = 100, kMine = 20, kPayments = 5000, kJournal = 4000, kOps = 1000;

std::string sid(const char* p, int i) { return std::string(p) + std::to_string(i); }

// The order of users matters: the teacher is element 0 and the secretary element 1, the positions
// that the benchmarks below pass to userOf() as `who`.
json::Value school() {
    json::Value doc = json::Value::object();
    json::Value users = json::Value::array(), subjects = json::Value::array(), students = json::Value::array();
    json::Value grades = json::Value::array(), payments = json::Value::array(), journal = json::Value::array();
    users.push(json::Value::object({{"id", "u-prof"}, {"login", "prof"}, {"nom", "Mme Diarra"}, {"role", "Enseignant"}}));
    users.push(json::Value::object({{"id", "u-sec"}, {"login", "sec"}, {"nom", "M. Sow"}, {"role", "Secrétariat"}}));
    for (int i = 0; i < kSubjects; ++i) {
        json::Value m = json::Value::object({{"id", sid("m", i)}, {"nom", sid("Matière ", i)}, {"classe", sid("c", i % 10)}});
        // Subjects m0 to m19 carry the teacher's id and the other 80 have no profId.
        // teacherBatch() draws its subjects with i % kMine, so each grade it writes falls in a
        // subject of hers.
        if (i < kMine) m.set("profId", json::Value("u-prof"));
        subjects.push(std::move(m));
    }
    for (int i = 0; i < kStudents; ++i) {
        students.push(json::Value::object({{"id", sid("e", i)}, {"nom", sid("Nom", i)}, {"classe", sid("c", i % 10)}}));
        // Ten grades per student, in consecutive subjects that wrap round at kSubjects: for
        // student 95 and k = 7, 102 % 100 gives m2. That makes 20,000 grades, whose ids end in
        // "|1".
        for (int k = 0; k < 10; ++k)
            grades.push(json::Value::object({{"id", "n|" + sid("e", i) + "|" + sid("m", (i + k) % kSubjects) + "|1"},
                                             {"note", double(k + 5)}}));
    }
    for (int i = 0; i < kPayments; ++i)
        payments.push(json::Value::object({{"id", sid("p", i)}, {"recu", double(i + 1)}, {"montant", 25000.0}}));
    // These lines differ only in their "d" text, and are dated a day before those that journalOp()
    // adds.
    for (int i = 0; i < kJournal; ++i)
        journal.push(json::Value::object({{"t", "2026-01-05 08:00:00"}, {"u", "M. Sow"}, {"a", "Paiement"}, {"d", sid("reçu ", i)}}));
    doc.set("users", std::move(users));
    doc.set("subjects", std::move(subjects));
    doc.set("students", std::move(students));
    doc.set("grades", std::move(grades));
    doc.set("payments", std::move(payments));
    doc.set("journal", std::move(journal));
    return doc;
}

// The path addresses a journal line by the key that jkey() derives from its content, so key and
// value must come from the same object. Both go through toJson(), which does the quoting; the rest
// of the text is fixed.
std::string journalOp(const std::string& who, int i) {
    json::Value line = json::Value::object({{"t", "2026-01-06 09:00:00"}, {"u", who}, {"a", "Saisie"}, {"d", sid("ligne ", i)}});
    return "{\"p\":[\"journal\",{\"j\":" + json::toJson(json::Value(document::jkey(line))) + "}],\"v\":" + json::toJson(line) + "}";
}

// Of the 1,000 operations, those with i % 10 == 9 are journal lines (100) and the other 900 set a
// grade.
std::string teacherBatch() {
    std::string b = "[";
    for (int i = 0; i < kOps; ++i) {
        if (i) b += ",";
        if (i % 10 == 9) {
            b += journalOp("Mme Diarra", i);
        } else {
            // As 7 shares no factor with 2,000, (i * 7) % kStudents gives no student twice within
            // the batch: i = 999 gives 6993 % 2000 = 993. The ending "|2" keeps these ids apart
            // from the "|1" grades of school(), so each operation adds a grade instead of
            // replacing one.
            std::string gid = "n|" + sid("e", (i * 7) % kStudents) + "|" + sid("m", i % kMine) + "|2";
            // The ids are put in the JSON text unescaped, which holds because they consist only of
            // letters, digits and bars.
            b += "{\"p\":[\"grades\",{\"i\":\"" + gid + "\"}],\"v\":{\"id\":\"" + gid + "\",\"matiere\":\"" +
                 sid("m", i % kMine) + "\",\"note\":" + std::to_string(i % 20) + "}}";
        }
    }
    return b + "]";
}

// Journal lines take the odd positions (500), new payments the multiples of 4 (250) and
// cancellations the rest (250): 4 adds q4, 5 is a journal line and 6 cancels p6. New payments use
// the prefix q, so none falls on an existing p id.
std::string secretaryBatch() {
    std::string b = "[";
    for (int i = 0; i < kOps; ++i) {
        if (i) b += ",";
        if (i % 2) b += journalOp("M. Sow", i);
        else if (i % 4 == 0)
            b += "{\"p\":[\"payments\",{\"i\":\"" + sid("q", i) + "\"}],\"v\":{\"id\":\"" + sid("q", i) +
                 "\",\"recu\":" + std::to_string(kPayments + i) + ",\"montant\":12500}}";
        else b += "{\"p\":[\"payments\",{\"i\":\"" + sid("p", i) + "\"},\"annule\"],\"v\":true}";
    }
    return b + "]";
}

// `i` must be a valid position in users, and the record must hold the four fields, since nothing
// is tested before it is dereferenced.
document::appUser userOf(const json::Value& doc, int i) {
    document::appUser u;
    u.accounts = u.ok = true;
    const json::Value& rec = doc.get("users")->asArray()[size_t(i)];
    u.id = std::string(rec.get("id")->asString());
    u.login = std::string(rec.get("login")->asString());
    u.nom = std::string(rec.get("nom")->asString());
    u.role = std::string(rec.get("role")->asString());
    // This points into `doc`, not to a copy: the user is usable only while that document lives and
    // its users array stays in place.
    u.rec = &rec;
    return u;
}

// One synchronisation's document work: read the batch, check it (or not),
// apply it, each time to the document as it was before the batch. As in the
// store, the check and the applier share one element index (new here, the
// document being a new copy).
void run(benchmark::State& st, const std::string& text, int who, bool checked) {
    // Built once and left untouched; applyOps() changes `doc`, so each iteration needs a new copy
    // of this one.
    const json::Value base = school();
    json::Value doc;
    for (auto _ : st) {
        // Copying the whole document would swamp the cost of 1,000 operations, so the copy and the
        // user's setup stay off the clock.
        st.PauseTiming();
        doc = base;
        // Must follow the assignment above: u.rec points into `doc`, whose contents have just been
        // replaced.
        document::appUser u = userOf(doc, who);
        st.ResumeTiming();
        std::vector<document::Op> ops;
        if (!document::parseBatch(text, ops)) {
            st.SkipWithError("batch");
            return;
        }
        std::shared_ptr<document::opIndex> idx = document::newOpIndex();
        if (checked) {
            // An empty text means the batch is allowed. A refusal ends the benchmark with its
            // reason, so a checked figure cannot come from a batch that was turned down early.
            std::string why = document::checkBatch(doc, u, ops, idx.get());
            if (!why.empty()) {
                st.SkipWithError(why.c_str());
                return;
            }
        }
        // When unchecked, the index arrives here empty; when checked, it already holds what the
        // check put in it. The gap between the two figures is thus less than the check's own cost
        // where tables are shared.
        benchmark::DoNotOptimize(document::applyOps(doc, ops, *idx));
    }
    st.counters["ops"] = kOps;
}

// The check alone, on the document before the batch, with a new index each
// time (the tables it builds are those the applier would use next).
void checkOnly(benchmark::State& st, const std::string& text, int who) {
    const json::Value doc = school();
    document::appUser u = userOf(doc, who);
    std::vector<document::Op> ops;
    // Parsing happens once, before the loop, so its time is not in the figure, unlike in run().
    if (!document::parseBatch(text, ops)) return st.SkipWithError("batch");
    for (auto _ : st) benchmark::DoNotOptimize(document::checkBatch(doc, u, ops));
}

void BM_TeacherCheckOnly(benchmark::State& st) { checkOnly(st, teacherBatch(), 0); }
void BM_SecretaryCheckOnly(benchmark::State& st) { checkOnly(st, secretaryBatch(), 1); }
BENCHMARK(BM_TeacherCheckOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SecretaryCheckOnly)->Unit(benchmark::kMicrosecond);

// The batch text is built before the timed loop, and the checked and unchecked variants get
// identical text.
void BM_TeacherUnchecked(benchmark::State& st) { run(st, teacherBatch(), 0, false); }
void BM_TeacherChecked(benchmark::State& st) { run(st, teacherBatch(), 0, true); }
void BM_SecretaryUnchecked(benchmark::State& st) { run(st, secretaryBatch(), 1, false); }
void BM_SecretaryChecked(benchmark::State& st) { run(st, secretaryBatch(), 1, true); }
BENCHMARK(BM_TeacherUnchecked)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TeacherChecked)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SecretaryUnchecked)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SecretaryChecked)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
