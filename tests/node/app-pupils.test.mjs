// Rules of the pupils' files, convocations and messages, the evaluation
// planning, and of the facts kept in one place: the council's decision,
// the hours of absence on the report card and the documents' numbers.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createRequire } from "node:module";

const require = createRequire(import.meta.url);
const L = require("../../pages/src/app/00-logic.js");
const F = require("../../pages/src/app/03-pupils.js");
const V = require("../../pages/src/app/03-life.js");
const R = require("../../pages/src/app/04-results.js");
const D = require("../../pages/src/app/06-certificates.js");

test("who opens, changes and reads what", () => {
  const table = [
    // role, right, can, canEdit
    ["Administrateur", "dossiers", true, true], ["Direction", "dossiers", true, true], ["Secrétariat", "dossiers", true, true],
    ["Enseignant", "dossiers", true, false], ["Parent", "dossiers", false, false], ["Élève", "dossiers", false, false],
    ["Secrétariat", "convocations", true, true], ["Enseignant", "convocations", true, false], ["Parent", "convocations", false, false],
    ["Enseignant", "planning", true, true], ["Secrétariat", "planning", true, false], ["Direction", "planning", true, true], ["Élève", "planning", false, false],
  ];
  for (const [role, right, can, edit] of table) {
    assert.equal(L.can(role, right), can, role + " " + right);
    assert.equal(L.canEdit(role, right), edit, role + " " + right + " (modifier)");
  }
  for (const [role, reads] of [["Administrateur", true], ["Direction", true], ["Secrétariat", true], ["Enseignant", false], ["Parent", false], ["Élève", false], ["", false]])
    assert.equal(F.canReadMedical(role), reads, role);
});

test("emergency contacts and documents handed in", () => {
  const contacts = [
    [{ nom: "Awa Ndiaye", tel: "77 123 45 67" }, ""], [{ nom: "A", tel: "+221 77.123.45.67" }, ""], [{ nom: "A", tel: "12345" }, "invalide"],
    [{ nom: "A", tel: "1234567890123456" }, "invalide"], [{ nom: "A", tel: "77 12a 45" }, "invalide"], [{ nom: "  ", tel: "771234567" }, "nom"],
    [{ nom: "A", tel: "771234567", tel2: "x" }, "Second"], [{ nom: "A", tel: "771234567", tel2: "" }, ""], [{ nom: "A", tel: "++771234567" }, "invalide"],
  ];
  for (const [c, want] of contacts) {
    const got = F.checkContact(c);
    if (!want) assert.equal(got, "", JSON.stringify(c)); else assert.match(got, new RegExp(want), JSON.stringify(c));
  }
  assert.equal(F.checkPiece({ nom: "Carnet de vaccination", date: "2026-01-05" }), "");
  assert.equal(F.checkPiece({ nom: "Carnet", date: "" }), "");
  assert.match(F.checkPiece({ nom: "", date: "" }), /document/);
  assert.match(F.checkPiece({ nom: "x", date: "05/01/2026" }), /Date/);
});

test("history of classes and years, oldest first", () => {
  const archives = [
    { annee: "2024-2025", eleves: [{ id: "e1", classe: "5e A", annuelle: 12.5, decision: "Admise en classe supérieure" }, { id: "e2", classe: "5e A" }] },
    { annee: "2023-2024", eleves: [{ id: "e1", classe: "6e B", annuelle: 9, decision: "Redouble" }] },
    null, { annee: "2022-2023" },
  ];
  assert.deepEqual(F.history({ id: "e1" }, archives, "4e A", "2025-2026"), [
    { annee: "2023-2024", classe: "6e B", moyenne: 9, decision: "Redouble", courante: false },
    { annee: "2024-2025", classe: "5e A", moyenne: 12.5, decision: "Admise en classe supérieure", courante: false },
    { annee: "2025-2026", classe: "4e A", moyenne: null, decision: "", courante: true }]);
  // A pupil who left keeps her closed years only; a new pupil has the current year.
  assert.deepEqual(F.history({ id: "e2", sorti: "2024-2025" }, archives, "", "2025-2026").map((x) => x.annee), ["2024-2025"]);
  assert.deepEqual(F.history({ id: "e9" }, archives, "6e A", "2025-2026").map((x) => [x.annee, x.classe]), [["2025-2026", "6e A"]]);
  assert.deepEqual(F.history({ id: "e9" }, [], "6e A", ""), []);
});

test("convocations: checks, order of the list, letter", () => {
  const ok = { eleve: "e1", date: "2026-02-10", heure: "10:30", motif: "Comportement" };
  const cases = [
    [ok, ""], [{ ...ok, eleve: "" }, "élève"], [{ ...ok, date: "2026-02-30" }, "date"], [{ ...ok, heure: "24:00" }, "heure"],
    [{ ...ok, heure: "9:30" }, "heure"], [{ ...ok, motif: " " }, "motif"], [{ ...ok, statut: "tenue" }, ""], [{ ...ok, statut: "x" }, "État"],
  ];
  for (const [c, want] of cases) {
    const got = F.checkConvocation(c);
    if (!want) assert.equal(got, "", JSON.stringify(c)); else assert.match(got, new RegExp(want), JSON.stringify(c));
  }
  assert.equal(F.checkFollowUp({ date: "2026-02-10", texte: "Engagement pris" }), "");
  assert.match(F.checkFollowUp({ date: "2026-02-10", texte: "" }), /dit ou décidé/);
  const smap = new Map([["e1", { id: "e1", nom: "Ndiaye", prenom: "Awa", classe: "c1", mat: "2025-0001" }], ["e2", { id: "e2", nom: "Martin", prenom: "Léo", classe: "c2" }]]);
  const convs = [
    { id: 1, eleve: "e1", date: "2026-01-05", heure: "08:00", motif: "Absences répétées" },
    { id: 2, eleve: "e2", date: "2026-03-01", heure: "09:00", motif: "Résultats scolaires", statut: "tenue" },
    { id: 3, eleve: "e1", date: "2026-02-20", heure: "10:00", motif: "Comportement" },
    { id: 4, eleve: "e1", date: "2026-02-20", heure: "08:30", motif: "Santé" },
    { id: 5, eleve: "e2", date: "2025-12-01", heure: "08:00", motif: "Frais" }, null,
  ];
  const ids = (f) => F.convocationRows(convs, smap, f, "2026-02-15").map((x) => x.c.id);
  // The coming meetings first, soonest first; then the past ones, newest first.
  assert.deepEqual(ids({}), [4, 3, 2, 1, 5]);
  assert.deepEqual(ids({ classe: "c2" }), [2, 5]);
  assert.deepEqual(ids({ statut: "tenue" }), [2]);
  assert.deepEqual(ids({ statut: "prevue" }), [4, 3, 1, 5]);
  assert.deepEqual(ids({ q: "ndiaye compor" }), [3]);
  assert.deepEqual(ids({ q: "2025-0001" }), [4, 3, 1]);
  const s = { id: "e1", nom: "Ndiaye", prenom: "Awa", sexe: "F", mat: "2025-0001" };
  const l = F.letter({ date: "2026-02-20", heure: "10:00", motif: "Comportement", objet: "bavardages", lieu: "bureau du censeur" },
    { nom: "Collège Les Manguiers", tel: "33 800 00 00" }, s, { nom: "NDIAYE" }, [{ nom: "Moussa Ndiaye", lien: "Père" }]);
  assert.equal(l.to, "Moussa Ndiaye (Père)");
  assert.equal(l.lines[1], "Nous vous prions de bien vouloir vous présenter à Collège Les Manguiers le 20/02/2026 à 10 h 00, bureau du censeur, au sujet de votre fille NDIAYE Awa (matricule 2025-0001).");
  assert.equal(l.lines[2], "Motif : Comportement — bavardages.");
  assert.match(l.lines[3], /au 33 800 00 00/);
  assert.equal(F.letter({ date: "2026-02-20", heure: "10:00", motif: "M" }, {}, s, null, []).to, "Aux parents de l'élève");
  assert.equal(F.letter({ date: "2026-02-20", heure: "10:00", motif: "M" }, {}, s, { nom: "NDIAYE" }, []).to, "Famille NDIAYE");
});

test("messages: checks, who they concern, what the portal reaches", () => {
  const ok = { cible: "famille", eleve: "e1", objet: "Sortie", texte: "Le 12 mars." };
  const cases = [
    [ok, ""], [{ ...ok, cible: "" }, "destinataires"], [{ ...ok, eleve: "" }, "élève"], [{ cible: "classe", classe: "c1", objet: "o", texte: "t" }, ""],
    [{ cible: "classe", classe: "", objet: "o", texte: "t" }, "classe"], [{ ...ok, objet: "" }, "objet"], [{ ...ok, texte: " " }, "Écrivez"],
    [{ ...ok, texte: "x".repeat(4001) }, "trop long"],
  ];
  for (const [m, want] of cases) {
    const got = F.checkMessage(m);
    if (!want) assert.equal(got, "", JSON.stringify(m).slice(0, 80)); else assert.match(got, new RegExp(want), JSON.stringify(m).slice(0, 80));
  }
  const awa = { id: "e1", classe: "c1", famille: "f1" }, leo = { id: "e2", classe: "c1", famille: "f1" }, paul = { id: "e3", classe: "c2", famille: "" };
  const msgs = [
    { id: "m1", cible: "famille", eleve: "e1", famille: "f1", date: "2026-01-02" },
    { id: "m2", cible: "classe", classe: "c1", eleves: ["e1", "e2"], date: "2026-01-03" },
    { id: "m3", cible: "classe", classe: "c3", eleves: ["e3"], date: "2026-01-01" },
    { id: "m4", cible: "famille", eleve: "e3", date: "2026-01-04" },
  ];
  const of = (s) => msgs.filter((m) => F.concerns(m, s)).map((m) => m.id);
  assert.deepEqual(of(awa), ["m1", "m2"]);
  assert.deepEqual(of(leo), ["m1", "m2"]);     // same family, same class
  assert.deepEqual(of(paul), ["m3", "m4"]);    // written when he was in the other class
  assert.equal(F.concerns(msgs[0], null), false);
  const ev = F.fileEvents(awa, [{ id: "c1", eleve: "e1", date: "2026-01-10" }, { id: "c2", eleve: "e2", date: "2026-01-11" }], msgs);
  assert.deepEqual(ev.map((x) => [x.kind, x.rec.id]), [["convocation", "c1"], ["message", "m2"], ["message", "m1"]]);
  const portal = { actif: true, portee: "classes", classes: ["c1"], exclus: ["e2"] };
  assert.deepEqual([awa, leo, paul].map((s) => F.portalCovers(portal, s)), [true, false, false]);
  assert.deepEqual([awa, leo, paul].map((s) => F.portalCovers({ ...portal, portee: "tous" }, s)), [true, false, true]);
  assert.deepEqual([awa, paul].map((s) => F.portalCovers({ ...portal, actif: false, portee: "tous" }, s)), [false, false]);
  assert.deepEqual([awa, paul].map((s) => F.portalCovers({ ...portal, portee: "aucun" }, s)), [false, false]);
  assert.equal(F.portalReach({ ...portal, portee: "tous" }, [awa, leo, paul]), 2);
});

test("planning of the evaluations: checks, progress of the grades, same day, weights", () => {
  const ok = { matiere: "m1", periode: 1, nom: "Devoir 1", type: "devoir", date: "2026-01-12", poids: "2" };
  const cases = [
    [ok, ""], [{ ...ok, date: "" }, ""], [{ ...ok, poids: "0,5" }, ""], [{ ...ok, matiere: "" }, "matière"], [{ ...ok, periode: 4 }, "trimestre"],
    [{ ...ok, nom: "" }, "nom"], [{ ...ok, type: "x" }, "type"], [{ ...ok, date: "2026-13-01" }, "Date"], [{ ...ok, poids: "0" }, "Poids"],
    [{ ...ok, poids: "21" }, "Poids"], [{ ...ok, poids: "abc" }, "Poids"],
  ];
  for (const [e, want] of cases) {
    const got = F.checkPlanned(e);
    if (!want) assert.equal(got, "", JSON.stringify(e)); else assert.match(got, new RegExp(want), JSON.stringify(e));
  }
  const pupils = [{ id: "e1" }, { id: "e2" }, { id: "e3" }];
  const evs = [
    { id: "v1", classe: "c1", matiere: "m1", periode: 1, nom: "Devoir 2", type: "devoir", poids: 1, date: "2026-01-20" },
    { id: "v2", classe: "c1", matiere: "m2", periode: 1, nom: "Composition", type: "composition", poids: 2, date: "2026-01-12" },
    { id: "v3", classe: "c1", matiere: "m1", periode: 1, nom: "Devoir 1", type: "devoir", poids: 1, date: "2026-01-12" },
    { id: "v4", classe: "c1", matiere: "m1", periode: 1, nom: "Oral", type: "oral", poids: 0.5 },
    { id: "v5", classe: "c1", matiere: "m1", periode: 2, nom: "T2", poids: 1 },
    { id: "v6", classe: "c2", matiere: "m9", periode: 1, nom: "Autre classe", poids: 1 },
    { id: "v7", classe: "c1", matiere: "m1", periode: 1, nom: "Ancienne année", poids: 1, annee: "2024-2025" }, null,
  ];
  const grades = [
    { eleve: "e1", ev: "v3", note: 12 }, { eleve: "e2", ev: "v3", abs: true }, { eleve: "e3", ev: "v3", note: 8 },
    { eleve: "e1", ev: "v1", note: 15 }, { eleve: "e1", ev: "v1", note: 16 },   // the same pupil twice counts once
    { eleve: "e9", ev: "v2", note: 10 },                                       // a pupil of another class
    { eleve: "e2", ev: "v2", note: null },                                     // emptied grade
    { eleve: "e1", note: 11 },                                                 // a term grade
  ];
  const rows = F.planRows(evs, grades, pupils, { classe: "c1", periode: 1, annee: "2025-2026" });
  assert.deepEqual(rows.map((r) => [r.e.id, r.saisies, r.effectif, r.etat]), [
    ["v2", 0, 3, "prevue"], ["v3", 3, 3, "saisie"], ["v1", 1, 3, "encours"], ["v4", 0, 3, "prevue"]]);
  assert.deepEqual(F.planRows(evs, grades, pupils, { classe: "c1", periode: 1, matiere: "m2", annee: "2025-2026" }).map((r) => r.e.id), ["v2"]);
  assert.deepEqual(F.planRows(evs, grades, pupils, { classe: "c1", periode: 2 }).map((r) => r.e.id), ["v5"]);
  assert.deepEqual([...F.sameDay(rows)], ["2026-01-12"]);
  assert.deepEqual(F.weights(rows), { m1: 2.5, m2: 2 });
});

test("planned evaluations make the term's mark once graded, with their weight", () => {
  const subjects = [{ id: "m1", nom: "Maths", max: 20 }];
  const evaluations = [{ id: "v1", poids: 2 }, { id: "v2", poids: 1 }];
  const marks = (grades) => L.gradeBook(grades, subjects, evaluations, "2025-2026").mark("e1", subjects[0], 1);
  assert.equal(marks([]), null);   // planned, nothing entered: no mark
  assert.equal(marks([{ eleve: "e1", matiere: "m1", periode: 1, ev: "v1", note: 14 }]).sur20, 14);
  assert.equal(marks([{ eleve: "e1", matiere: "m1", periode: 1, ev: "v1", note: 14 }, { eleve: "e1", matiere: "m1", periode: 1, ev: "v2", note: 8 }]).sur20, 12);
});

test("the council's decision: one home, an earlier version's decision still read", () => {
  const fem = { id: "e1", sexe: "F" }, boy = { id: "e2", sexe: "M" };
  const cases = [
    // decisions, promotions, pupil, year -> [key, text, source]
    [[{ id: "d|e1", decision: "Admise en classe supérieure", cle: "passage" }], [], fem, "2025-2026", ["passage", "Admise en classe supérieure", "decisions"]],
    [[{ id: "d|e1", decision: "Redouble" }], [{ id: "pr|e1|2025-2026", decision: "passage" }], fem, "2025-2026", ["redoublement", "Redouble", "decisions"]],
    [[], [{ id: "pr|e1|2025-2026", decision: "passage" }], fem, "2025-2026", ["passage", "Admise en classe supérieure", "promotions"]],
    [[], [{ id: "pr|e1|2024-2025", decision: "passage" }], fem, "2025-2026", ["", "", ""]],
    [[{ id: "d|e1", decision: "Exclue", annee: "2024-2025" }], [], fem, "2025-2026", ["", "", ""]],
    [[{ id: "d|e1", decision: "" }], [{ id: "pr|e1|2025-2026", decision: "orientation" }], fem, "2025-2026", ["orientation", "Réorientée", "promotions"]],
    [[{ id: "d|e2", decision: "Admis sous condition" }], [], boy, "2025-2026", ["condition", "Admis sous condition", "decisions"]],
    [[{ id: "d|e2", decision: "Réorienté" }], [], boy, "", ["orientation", "Réorienté", "decisions"]],
    [[{ id: "d|e2", decision: "Passage en 1re S" }], [], boy, "2025-2026", ["autre", "Passage en 1re S", "decisions"]],
    [[null], [null, { id: "pr|e2|2025-2026", decision: "inconnue" }], boy, "2025-2026", ["", "", ""]],
  ];
  for (const [decs, proms, s, annee, want] of cases) {
    const d = R.decisionOf(decs, proms, s, annee);
    assert.deepEqual([d.key, d.text, d.source], want, JSON.stringify([decs, proms]));
  }
  // Every key offered on the promotion screen reads back as itself.
  for (const [k] of R.DECISIONS.filter((x) => x[0]))
    for (const f of [true, false]) assert.equal(R.keyOfText(R.decisionName(k, f)), k, k + " " + f);
  // The council's own texts too.
  assert.deepEqual(L.DECISIONS.map((t) => R.keyOfText(L.decisionFor(t, true))), ["passage", "redoublement", "condition", "exclusion", "orientation"]);
});

test("hours of absence on the report card: the roll calls when taken in the term, else the council's figure", () => {
  const rolls = [{ classe: "c1", date: "2026-01-12" }, { classe: "c1", date: "2025-10-01" }, { classe: "c2", date: "2026-05-04" }, { classe: "", date: "2026-01-12" }, null];
  const terms = V.rollTerms(rolls, undefined);
  assert.deepEqual([...terms.get("c1")].sort(), [1, 2]);
  assert.deepEqual([...terms.get("c2")], [3]);
  assert.equal(terms.has(""), false);
  const t = { heures: 3, justifiees: 1, nonJustifiees: 2, retards: 0, minutes: 0 };
  const cases = [
    [t, 7, true, { heures: 3, source: "appels" }],
    [null, 7, true, { heures: 0, source: "appels" }],      // roll called, never absent: 0, not the typed 7
    [t, 7, false, { heures: 7, source: "conseil" }],
    [null, 0, false, { heures: 0, source: "conseil" }],
    [null, undefined, false, { heures: null, source: "" }],
    [null, "4", false, { heures: null, source: "" }],
  ];
  for (const [tot, typed, taken, want] of cases) assert.deepEqual(V.absenceHours(tot, typed, taken), want, JSON.stringify([tot, typed, taken]));
  assert.equal(V.absenceText({ heures: 3, source: "appels" }), "3 heures (d'après les appels)");
  assert.equal(V.absenceText({ heures: 1, source: "conseil" }), "1 heure (saisies au conseil)");
  assert.equal(V.absenceText({ heures: null, source: "" }), "—");
});

test("document numbers: the rank in the year of the records known when the server confirmed", () => {
  const recs = [{ annee: "2025-2026" }, { annee: "2024-2025" }, null, { annee: "2025-2026", num: "CS-2025-0001-DIRECTION" }, { annee: "2025-2026" }];
  assert.equal(D.rankOf(recs, "2025-2026"), 3);
  assert.equal(D.rankOf(recs, "2024-2025"), 1);
  assert.equal(D.rankOf([], "2025-2026"), 0);
  assert.equal(D.fmtRank("scolarite", "2025-2026", 7), "CS-2025-0007");
  assert.equal(D.fmtRank("radiation", "2025-2026", 12345), "CR-2025-12345");
  // Two posts under one login: each numbers when its own record is
  // confirmed, knowing the records the server applied before it.
  const server = [];
  const post = () => ({ known: [] });
  const A = post(), B = post();
  const confirm = (p, rec) => { server.push(rec); p.known = server.slice(); return D.fmtRank("scolarite", "2025-2026", D.rankOf(p.known, "2025-2026")); };
  const a = confirm(A, { id: "a", annee: "2025-2026" }), b = confirm(B, { id: "b", annee: "2025-2026" });
  assert.notEqual(a, b);
  assert.deepEqual([a, b], ["CS-2025-0001", "CS-2025-0002"]);
});
