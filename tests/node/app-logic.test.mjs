// Pure rules of the school application: number formats, grades, averages,
// ranks, balances, rights and the remote sign-in restriction.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createRequire } from "node:module";

const require = createRequire(import.meta.url);
const L = require("../../pages/src/app/00-logic.js");

test("number formats", () => {
  const cases = [
    [L.fmtMat("2025-2026", 42), "2025-0042"],
    [L.fmtMat("2025-2026", 12345), "2025-12345"],
    [L.fmtFam("LSB", 7), "FAM-LSB-00007"],
    [L.fmtPar("LSB", 123456), "PAR-LSB-123456"],
    [L.fmtFp(3), "FA-0003"],
    [L.fmtRecu(17), "000017"],
  ];
  for (const [got, want] of cases) assert.equal(got, want);
});

test("school code from settings or name", () => {
  const cases = [
    [{ code: "ab-1", nom: "x" }, "AB1"],
    [{ nom: "Lycée Saint-Benoît de la Côte" }, "LSBC"],
    [{ nom: "École des Pins" }, "EP"],
    [{ nom: "Horizon" }, "HORI"],
    [{}, "ECO"],
  ];
  for (const [school, want] of cases) assert.equal(L.schoolCode(school), want, JSON.stringify(school));
});

test("school year of a date and its check", () => {
  assert.equal(L.schoolYearOf(new Date(2025, 8, 1)), "2025-2026");
  assert.equal(L.schoolYearOf(new Date(2026, 2, 10)), "2025-2026");
  for (const [s, ok] of [["2025-2026", true], [" 2025-2026 ", true], ["2025-2027", false], ["2025/2026", false], ["", false]])
    assert.equal(L.validYear(s), ok, s);
});

test("typed grades", () => {
  const cases = [
    ["12,5", 20, { v: 12.5 }],
    [" 20 ", 20, { v: 20 }],
    ["0", 20, { v: 0 }],
    ["abs", 20, { abs: true }],
    ["ABS", 20, { abs: true }],
    ["", 20, { clear: true }],
    ["8.75", 10, { v: 8.75 }],
  ];
  for (const [t, max, want] of cases) assert.deepEqual(L.parseGrade(t, max), want, t);
  for (const [t, max] of [["21", 20], ["11", 10], ["-1", 20], ["12a", 20], ["1e1", 20]])
    assert.ok(L.parseGrade(t, max).err, t);
});

test("typed amounts", () => {
  // Spaces, dots and commas group thousands ("1,234" has three digits after
  // its comma: a thousands mark, since amounts have two decimals at most).
  for (const [t, want] of [["12 500", 12500], ["12500,50", 12500.5], ["0,5", 0.5], ["0", null], ["-5", null], ["1,234", 1234], ["abc", null],
    ["25.000", 25000], ["25 000", 25000], ["25,000", 25000], ["1.250.000", 1250000], ["1 250 000", 1250000], ["1.250.000,50", 1250000.5],
    ["12 500,5", 12500.5], ["25.", null], ["25..000", null], ["1.25.000", null], ["1.250,000", null], ["1,250.000", null], ["12.5.0", null]])
    assert.equal(L.parseAmount(t), want, t);
  assert.equal(L.fmtMoney(1234567.5, "€"), "1\u202f234\u202f567,50 €");
  assert.equal(L.fmtNum(12.5), "12,5");
  assert.equal(L.fmtNum(null), "—");
});

// A class of three with two subjects; grades built from a table.
function fixture(rows) {
  const subjects = [{ id: "ma", nom: "Maths", coef: 3 }, { id: "fr", nom: "Français", coef: 2, max: 10 }];
  const students = [{ id: "a" }, { id: "b" }, { id: "c" }];
  const grades = rows.map(([e, m, p, note]) => note === "abs"
    ? { id: L.gradeId(e, m, p), eleve: e, matiere: m, periode: p, abs: true }
    : { id: L.gradeId(e, m, p), eleve: e, matiere: m, periode: p, note });
  return { subjects, students, gmap: L.indexGrades(grades) };
}

test("weighted averages on 20, with absences and missing grades left out", () => {
  const f = fixture([["a", "ma", 1, 12], ["a", "fr", 1, 8], ["b", "ma", 1, 15], ["b", "fr", 1, "abs"], ["c", "ma", 2, 10]]);
  const a = L.studentAverage("a", f.subjects, f.gmap, 1);
  // maths 12 x3 = 36, French 8/10 -> 16 x2 = 32: 68 / 5
  assert.equal(a.moyenne, 68 / 5);
  assert.equal(a.lines[1].sur20, 16);
  assert.equal(a.manque, 0);
  const b = L.studentAverage("b", f.subjects, f.gmap, 1);
  assert.equal(b.moyenne, 15);
  assert.equal(b.manque, 1);
  assert.ok(b.lines[1].abs);
  assert.equal(L.studentAverage("c", f.subjects, f.gmap, 1).moyenne, null);
});

test("class results: ranks with ties, subject statistics", () => {
  const f = fixture([["a", "ma", 1, 14], ["b", "ma", 1, 14], ["c", "ma", 1, 9], ["a", "fr", 1, 5], ["c", "fr", 1, 9]]);
  const r = L.classResults(f.students, [f.subjects[0]], f.gmap, 1);
  assert.deepEqual(r.ranks.get("a"), { rang: 1, exaequo: true });
  assert.deepEqual(r.ranks.get("b"), { rang: 1, exaequo: true });
  assert.deepEqual(r.ranks.get("c"), { rang: 3, exaequo: false });
  assert.equal(L.fmtRank(r.ranks.get("a"), true), "1re ex æquo");
  assert.equal(L.fmtRank(r.ranks.get("c"), false), "3e");
  const st = r.bySubject.get("ma");
  assert.deepEqual([st.min, st.max, st.n], [9, 14, 3]);
  assert.ok(Math.abs(st.moyenne - 37 / 3) < 1e-9);
  const r2 = L.classResults(f.students, f.subjects, f.gmap, 1);
  // French on 10 is brought to 20: a = (14x3 + 10x2)/5, b = 14 (no French), c = (9x3 + 18x2)/5
  assert.equal(r2.per.get("a").moyenne, 62 / 5);
  assert.equal(r2.per.get("c").moyenne, 63 / 5);
  assert.deepEqual([r2.ranks.get("b").rang, r2.ranks.get("c").rang, r2.ranks.get("a").rang], [1, 2, 3]);
  assert.deepEqual(r2.bySubject.get("fr"), { moyenne: 14, min: 10, max: 18, n: 2 });
  assert.equal(r2.classe.n, 3);
});

test("annual average, appreciation and decision", () => {
  assert.equal(L.annualAverage([12, null, 9]), 10.5);
  assert.equal(L.annualAverage([null, undefined]), null);
  assert.equal(L.decision(10, true), "Admise en classe supérieure");
  assert.equal(L.decision(9.99, false), "Redouble");
  assert.equal(L.decision(null), "");
  // The school's pass mark, on the average as printed (two decimals).
  for (const [avg, mark, want] of [[9.996, undefined, "Admis en classe supérieure"], [11.5, 12, "Redouble"], [12, 12, "Admis en classe supérieure"],
    [9.5, 9, "Admis en classe supérieure"], [9.5, "9", "Redouble"], [9.5, 25, "Redouble"]])
    assert.equal(L.decision(avg, false, mark), want, avg + " / " + mark);
  assert.equal(L.appreciation(16), "Excellent travail");
  assert.equal(L.appreciation(9.5), "Travail insuffisant");
});

test("family balance counts children's fees and all their payments but cancelled ones", () => {
  const classes = [{ id: "c1", frais: 1000 }, { id: "c2", frais: 500 }];
  const students = [{ id: "a", famille: "F", classe: "c1" }, { id: "b", famille: "F", classe: "c2" }, { id: "x", famille: "G", classe: "c1" }];
  const payments = [
    { eleve: "a", montant: 300 }, { famille: "F", montant: 200 }, { eleve: "b", montant: 100, annule: true },
    { eleve: "x", montant: 999 }, { eleve: "a", famille: "F", montant: 50 },
  ];
  assert.deepEqual(L.familyBalance("F", students, classes, payments), { du: 1500, paye: 550, reste: 950, enfants: 2 });
});

test("rights by role", () => {
  const cases = [
    ["Administrateur", "utilisateurs", true, true],
    ["Direction", "utilisateurs", false, false],
    ["Direction", "sauvegarde", true, true],
    ["Direction", "distant", true, true],
    ["Secrétariat", "sauvegarde", false, false],
    ["Secrétariat", "paiements", true, true],
    ["Secrétariat", "classes", true, false],
    ["Enseignant", "notes", true, true],
    ["Enseignant", "paiements", false, false],
    ["Enseignant", "eleves", true, false],
    ["Parent", "paiements", true, false],
    ["Parent", "notes", false, false],
    ["Élève", "bulletins", true, false],
    ["Élève", "eleves", false, false],
    ["Inconnu", "accueil", false, false],
  ];
  for (const [role, right, can, edit] of cases) {
    assert.equal(L.can(role, right), can, role + " " + right);
    assert.equal(L.canEdit(role, right), edit, role + " " + right + " (modifier)");
  }
  assert.deepEqual(L.ROLES.filter(L.isStaff), ["Administrateur", "Direction", "Secrétariat", "Enseignant"]);
});

test("remote sign-in accepts only the remote account", () => {
  const msg = "À distance, seul le compte « prof.maths » peut se connecter.";
  const cases = [
    ["local", "", "qui.que.ce.soit", ""],
    ["distant", "prof.maths", " Prof.Maths ", ""],
    ["distant", "prof.maths", "direction", msg],
    ["distant", "prof.maths", "", msg],
    ["distant", "", "", "À distance, seul le compte «  » peut se connecter."],
  ];
  for (const [origin, compte, login, want] of cases) assert.equal(L.remoteSignInError(origin, compte, login), want, origin + " " + login);
  for (const [l, ok] of [["ab", true], ["a", false], ["jean dupont", false], ["j.dupont@ecole-1_x", true], ["x".repeat(41), false]])
    assert.equal(L.LOGIN_RULE.test(l), ok, l);
});

test("search folds accents and case and needs every word", () => {
  assert.ok(L.matches("dup jé", ["DUPONT", "Jérôme"]));
  assert.ok(L.matches("  ", ["x"]));
  assert.ok(!L.matches("dup marie", ["DUPONT", "Jérôme"]));
  const pg = L.pageOf([1, 2, 3, 4, 5], 9, 2);
  assert.deepEqual([pg.items, pg.page, pg.pages], [[5], 3, 3]);
});

test("a restored document keeps the highest counters", () => {
  const cases = [
    [{ recu: 40, mat: 12, fp: 3 }, { recu: 35, mat: 20 }, { recu: 40, mat: 20, fp: 3 }],
    [{ recu: 5 }, undefined, { recu: 5 }],
    [{ recu: 5 }, { recu: "7" }, { recu: 5 }],
    [undefined, { par: 2 }, { par: 2 }],
    [{ recu: 5, note: "x" }, [], { recu: 5 }],
  ];
  for (const [cur, restored, want] of cases) assert.deepEqual(L.keepCounters(cur, restored), want, JSON.stringify([cur, restored]));
});

test("a dialog's save: own changes, conflicts and the other post's changes", () => {
  const keys = ["prenom", "tel", "classe"];
  // [name, at opening, now on the server, typed, changes, conflicts, others]
  const cases = [
    ["only the phone typed, the first name changed elsewhere",
      { prenom: "Awa", tel: "77", classe: "c1" }, { prenom: "Aminata", tel: "77", classe: "c1" }, { prenom: "Awa", tel: "78", classe: "c1" },
      [{ k: "tel", before: "77", after: "78" }], [], [{ k: "prenom", open: "Awa", theirs: "Aminata" }]],
    ["same field changed on both posts",
      { prenom: "Awa", tel: "77", classe: "c1" }, { prenom: "Aminata", tel: "77", classe: "c1" }, { prenom: "Awa Marie", tel: "77", classe: "c1" },
      [], [{ k: "prenom", open: "Awa", mine: "Awa Marie", theirs: "Aminata" }], []],
    ["both made the same change: nothing to send",
      { prenom: "Awa", tel: "77", classe: "c1" }, { prenom: "Aminata", tel: "77", classe: "c1" }, { prenom: "Aminata", tel: "77", classe: "c1" }, [], [], []],
    ["absent and empty are the same", { prenom: "Awa", tel: undefined, classe: null }, { prenom: "Awa", tel: "", classe: "" }, { prenom: "Awa", tel: "", classe: "" }, [], [], []],
    ["nothing changed anywhere", { prenom: "Awa", tel: "77", classe: "c1" }, { prenom: "Awa", tel: "77", classe: "c1" }, { prenom: "Awa", tel: "77", classe: "c1" }, [], [], []],
  ];
  for (const [name, open, now, typed, changes, conflicts, others] of cases) {
    assert.deepStrictEqual(L.editPlan(open, now, typed, keys), { changes, conflicts, others }, name);
  }
  const plan = L.editPlan({ prenom: "Awa", tel: "77" }, { prenom: "Aminata", tel: "70" }, { prenom: "Awa Marie", tel: "77" }, ["prenom", "tel"]);
  assert.deepStrictEqual(L.resolvePlan(plan, {}), [{ k: "prenom", before: "Aminata", after: "Awa Marie" }]);
  assert.deepStrictEqual(L.resolvePlan(plan, { prenom: "theirs", tel: "mine" }), [{ k: "tel", before: "70", after: "77" }]);
  assert.equal(L.changeText([{ k: "tel", before: "77", after: "78" }, { k: "classe", before: "", after: "c2" }], { tel: "Téléphone", classe: "Classe" },
    { classe: (v) => ({ c2: "6e B" })[v] }), "Téléphone : « 77 » → « 78 » ; Classe : (vide) → « 6e B »");
});

test("a restored journal keeps the lines written after the backup, each once", () => {
  const l = (t, a) => ({ t, u: "U", a, d: "" });
  const backup = [l("1", "Élève"), l("2", "Paiement")];
  const current = [l("1", "Élève"), l("2", "Paiement"), l("3", "Note"), l("3", "Note"), l("4", "Élève")];
  assert.deepStrictEqual(L.mergeJournal(current, backup).map((e) => e.t), ["1", "2", "3", "4"]);
  assert.deepStrictEqual(L.mergeJournal(undefined, backup), backup);
  assert.deepStrictEqual(L.mergeJournal([l("9", "x"), 5, null], []).map((e) => e.t), ["9"]);
});

test("amounts in French words", () => {
  const cases = [[0, "zéro"], [1, "un"], [21, "vingt et un"], [71, "soixante et onze"], [80, "quatre-vingts"], [81, "quatre-vingt-un"],
    [91, "quatre-vingt-onze"], [100, "cent"], [200, "deux cents"], [280, "deux cent quatre-vingts"], [1000, "mille"], [2000, "deux mille"],
    [75000, "soixante-quinze mille"], [80000, "quatre-vingt mille"], [200000, "deux cent mille"],
    [999999, "neuf cent quatre-vingt-dix-neuf mille neuf cent quatre-vingt-dix-neuf"], [1000000, "un million"],
    [2500000, "deux millions cinq cent mille"], [80000000, "quatre-vingts millions"]];
  for (const [n, want] of cases) assert.equal(L.numberWords(n), want, String(n));
  assert.equal(L.amountWords(25000, "FCFA"), "vingt-cinq mille FCFA");
  assert.equal(L.amountWords(1000000, "FCFA"), "un million de FCFA");
  assert.equal(L.amountWords(12.5, "€"), "douze euros et cinquante centimes");
  assert.equal(L.amountWords(1, "€"), "un euro");
});

test("what a pupil without a family still owes", () => {
  const classes = [{ id: "c", frais: 75000 }];
  const s = { id: "e", classe: "c" };
  const pays = [{ eleve: "e", montant: 25000 }, { eleve: "e", montant: 5000, annule: true }, { eleve: "x", montant: 1 }];
  assert.deepEqual(L.studentBalance(s, [s], classes, pays), { du: 75000, paye: 25000, reste: 50000 });
  assert.deepEqual(L.studentBalance(null, [], classes, pays), { du: 0, paye: 0, reste: 0 });
});

test("grade book: weighted evaluations, a pupil who changed class, absences, other years", () => {
  const subjects = [
    { id: "ma", classe: "A", nom: "Mathématiques", coef: 4, max: 20 },
    { id: "fr", classe: "A", nom: "Français", coef: 2, max: 20 },
    { id: "mb", classe: "B", nom: "mathematiques", coef: 4, max: 10 },
  ];
  const evaluations = [{ id: "d1", poids: 1 }, { id: "c1", poids: 3 }];
  const g = (eleve, matiere, periode, note, ev, extra = {}) => ({ id: L.gradeId(eleve, matiere, periode) + (ev ? "|" + ev : ""), eleve, matiere, periode, note, ...(ev ? { ev } : {}), ...extra });
  const grades = [
    g("x", "ma", 1, 8, "d1"), g("x", "ma", 1, 16, "c1"),            // (8 + 3 × 16) / 4 = 14
    { id: L.gradeId("x", "fr", 1), eleve: "x", matiere: "fr", periode: 1, abs: true },
    g("y", "mb", 1, 6),                                              // class B, on 10: 12 on 20, follows her to class A
    g("z", "ma", 1, 18, null, { annee: "2024-2025" }), g("z", "ma", 1, 11, null, { annee: "2025-2026" }),
    g("w", "ma", 1, 10, "d1"), { id: "n|w|ma|1|c1", eleve: "w", matiere: "ma", periode: 1, ev: "c1", abs: true },
  ];
  const book = L.gradeBook(grades, subjects, evaluations, "2025-2026");
  const classA = subjects.slice(0, 2);
  // [pupil, subject, expected mark]
  const cases = [
    ["x", subjects[0], { sur20: 14, abs: 0, notes: 2, moved: false }],
    ["x", subjects[1], { sur20: null, abs: 1, notes: 0, moved: false }],
    ["y", subjects[0], { sur20: 12, abs: 0, notes: 1, moved: true }],
    ["z", subjects[0], { sur20: 11, abs: 0, notes: 1, moved: false }],
    ["w", subjects[0], { sur20: 10, abs: 1, notes: 1, moved: false }],
    ["y", subjects[1], null],
  ];
  for (const [who, m, want] of cases) assert.deepStrictEqual(book.mark(who, m, 1), want, who + " " + m.nom);
  const ax = L.studentAverage("x", classA, book, 1);
  assert.equal(ax.moyenne, 14);
  assert.deepEqual(ax.absents, ["Français"]);
  assert.equal(ax.complet, true);
  const ay = L.studentAverage("y", classA, book, 1);
  assert.equal(ay.moyenne, 12);
  assert.equal(ay.complet, false);
  assert.equal(ay.lines[0].note, 12);
});

test("annual average and decision only with every term complete; the council's decision wins", () => {
  const t = (moyenne, complet = true) => ({ moyenne, complet });
  const cases = [
    [[t(12), t(11), t(13)], true, "", { complet: true, annuelle: 12, decision: "Admise en classe supérieure", conseil: false }],
    [[t(8), t(9), t(10)], false, "", { complet: true, annuelle: 9, decision: "Redouble", conseil: false }],
    [[t(8), t(9), t(10)], false, "Admis sous condition", { complet: true, annuelle: 9, decision: "Admis sous condition", conseil: true }],
    // No third-term grade: no annual average, no decision.
    [[t(12), t(11), t(null, false)], true, "", { complet: false, annuelle: null, decision: "", conseil: false }],
    [[t(12), t(11), t(13, false)], true, "Redouble", { complet: false, annuelle: null, decision: "", conseil: false }],
    [[t(12), t(11)], true, "", { complet: false, annuelle: null, decision: "", conseil: false }],
  ];
  for (const [terms, fem, council, want] of cases) assert.deepStrictEqual(L.yearResult(terms, fem, council), want, JSON.stringify(terms));
  assert.equal(L.decisionFor("Admis(e) en classe supérieure", true), "Admise en classe supérieure");
  assert.equal(L.decisionFor("Exclu(e)", false), "Exclu");
  for (const [d, want] of [["Admise en classe supérieure", true], ["Admis sous condition", true], ["Redouble", false], ["", false]]) assert.equal(L.promoted(d), want, d);
});

test("new school year: next year, promotions, the archive of the closed year", () => {
  assert.equal(L.nextYear("2025-2026"), "2026-2027");
  assert.equal(L.nextYear("n'importe"), "");
  const classes = [{ id: "c6", nom: "6e A" }, { id: "c5", nom: "5e A" }, { id: "c3", nom: "3e A" }];
  const promo = L.defaultPromotions(classes);
  assert.deepEqual(promo, { c6: "c5", c5: "c3", c3: "" });
  // [decision, class, expected]
  const cases = [
    ["Admise en classe supérieure", "c6", { classe: "c5", sorti: false }],
    ["Admis sous condition", "c5", { classe: "c3", sorti: false }],
    ["Admis en classe supérieure", "c3", { classe: "", sorti: true }],
    ["Redouble", "c6", { classe: "c6", sorti: false }],
    ["", "c6", { classe: "c6", sorti: false }],
    ["Exclue", "c5", { classe: "", sorti: true }],
    ["Réorienté", "c5", { classe: "", sorti: true }],
  ];
  for (const [d, c, want] of cases) assert.deepEqual(L.promotion(d, c, promo), want, d + " " + c);

  const subjects = [{ id: "m", classe: "c6", nom: "Maths", coef: 1, max: 20 }];
  const grades = [1, 2, 3].map((p) => ({ id: "n|a|m|" + p, eleve: "a", matiere: "m", periode: p, note: 10 + p }))
    .concat([{ id: "n|b|m|1", eleve: "b", matiere: "m", periode: 1, note: 9 }]);
  const arch = L.yearArchive({ annee: "2025-2026", stamp: "2026-07-01 10:00:00", by: "Mme Diallo", devise: "FCFA", classes, subjects, grades,
    students: [{ id: "a", nom: "Ndiaye", prenom: "Awa", sexe: "F", classe: "c6" }, { id: "b", nom: "Sow", prenom: "Moussa", sexe: "M", classe: "c6" }, { id: "x", classe: "", sorti: true }],
    decisions: [{ eleve: "b", decision: "Redouble" }],
    payments: [{ id: "p1", montant: 25000 }, { id: "p2", montant: 5000, annule: true }, { id: "p3", montant: 7, annee: "2024-2025" }] });
  assert.equal(arch.id, "a|2025-2026");
  assert.deepEqual(arch.eleves.map((e) => [e.nom, e.classe, e.moyennes, e.annuelle, e.decision]), [
    ["Ndiaye", "6e A", [11, 12, 13], 12, "Admise en classe supérieure"],
    // Two terms without grades: no annual average, and the council's decision is not applied to an incomplete year.
    ["Sow", "6e A", [9, null, null], null, ""],
  ]);
  assert.deepEqual(arch.eleves[0].notes, { Maths: [11, 12, 13] });
  assert.deepEqual(arch.paiements.map((p) => p.id), ["p1", "p2"]);
  assert.equal(arch.total, 25000);
});
