// One computation of a pupil's averages for every screen: the report card's
// (grades of evaluations with their weights, an absence left out, the
// annual average and decision only once every term is complete). The
// rankings, the promotion list, the statistics, the transcripts, the class
// council, the report card and the year's archive all read L.classYear; a
// fixture with grades with and without evaluations checks that they give
// the same figures, and the figures themselves.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createRequire } from "node:module";

const require = createRequire(import.meta.url);
const L = require("../../pages/src/app/00-logic.js");
const R = require("../../pages/src/app/04-results.js");

const YEAR = "2025-2026";
const classes = [{ id: "c1", nom: "4e A" }];
// English is marked out of 10.
const subjects = [
  { id: "m1", classe: "c1", nom: "Mathématiques", coef: 3, max: 20, ordre: 1 },
  { id: "m2", classe: "c1", nom: "Français", coef: 2, max: 20, ordre: 2 },
  { id: "m3", classe: "c1", nom: "Anglais", coef: 1, max: 10, ordre: 3 },
];
const evaluations = [
  { id: "ev1", classe: "c1", matiere: "m1", periode: 1, nom: "Devoir 1", type: "devoir", poids: 1 },
  { id: "ev2", classe: "c1", matiere: "m1", periode: 1, nom: "Composition", type: "composition", poids: 2 },
  { id: "ev3", classe: "c1", matiere: "m2", periode: 2, nom: "Composition", type: "composition", poids: 3 },
];
const students = [
  { id: "a", mat: "2025-0001", nom: "Ndiaye", prenom: "Awa", sexe: "F", classe: "c1" },
  { id: "b", mat: "2025-0002", nom: "Sawadogo", prenom: "Ibrahim", sexe: "M", classe: "c1" },
  { id: "c", mat: "2025-0003", nom: "Zongo", prenom: "Aïcha", sexe: "F", classe: "c1" },
];
// [pupil, subject, term, evaluation or "", note or "abs"]
const G = [
  ["a", "m1", 1, "", 12], ["a", "m1", 1, "ev1", 14], ["a", "m1", 1, "ev2", 9], ["a", "m2", 1, "", 15], ["a", "m3", 1, "", 8],
  ["b", "m1", 1, "ev1", "abs"], ["b", "m1", 1, "ev2", 16], ["b", "m2", 1, "", 10], ["b", "m3", 1, "", 5],
  // No English grade in term 1: her term is incomplete.
  ["c", "m1", 1, "ev2", "abs"], ["c", "m2", 1, "", 11],
  ["a", "m1", 2, "", 13], ["a", "m2", 2, "", 10], ["a", "m2", 2, "ev3", 14], ["a", "m3", 2, "", "abs"],
  ["b", "m1", 2, "", 9], ["b", "m2", 2, "ev3", 12], ["b", "m3", 2, "", 7],
  ["c", "m1", 2, "", 10], ["c", "m2", 2, "", 10], ["c", "m3", 2, "", 10],
  ["a", "m1", 3, "", 10], ["a", "m2", 3, "", 10], ["a", "m3", 3, "", 5],
  ["b", "m1", 3, "", 8], ["b", "m2", 3, "", 9], ["b", "m3", 3, "", 4],
  // Another year's grade counts nowhere.
  ["c", "m1", 3, "", 20, "2024-2025"],
];
const grades = G.map(([e, m, p, ev, v, annee]) => {
  const g = { id: L.gradeId(e, m, p) + (ev ? "|" + ev : ""), eleve: e, matiere: m, periode: p, annee: annee || YEAR };
  if (ev) g.ev = ev;
  if (v === "abs") g.abs = true; else g.note = v;
  return g;
});
const decisions = [{ id: "d|b", eleve: "b", decision: "Redouble", annee: YEAR }, { id: "d|c", eleve: "c", decision: "Admise sous condition", annee: YEAR }];
const council = (s) => R.decisionOf(decisions, [], s, YEAR).text;

// Expected, worked by hand: per pupil the three term averages and the annual one.
const T = { a: [79 / 6, 13, 10], b: [13, 65 / 6, 50 / 6], c: [11, 70 / 6, null] };
const ANNUAL = { a: (79 / 6 + 13 + 10) / 3, b: (13 + 65 / 6 + 50 / 6) / 3, c: null };
const close = (got, want, what) => {
  if (want == null) return assert.equal(got, null, what);
  assert.ok(typeof got === "number" && Math.abs(got - want) < 1e-9, what + ": " + got + " ≠ " + want);
};

test("the year of a class: term averages with weighted evaluations, annual average and ranks as the report card prints them", () => {
  const book = L.gradeBook(grades, subjects, evaluations, YEAR);
  const cy = L.classYear(students, subjects, book, council);
  for (const s of students) {
    L.PERIODS.forEach((p, i) => close(cy.res[p].per.get(s.id).moyenne, T[s.id][i], s.id + " période " + p));
    close(cy.year.get(s.id).annuelle, ANNUAL[s.id], s.id + " année");
  }
  // A subject's mark: the term grade weighs 1, each evaluation its weight; an absence is left out.
  const mark = (e, p, i) => cy.res[p].per.get(e).lines[i];
  close(mark("a", 1, 0).sur20, (12 + 14 + 2 * 9) / 4, "a maths T1");
  close(mark("b", 1, 0).sur20, 16, "b maths T1 (absent au devoir)");
  assert.equal(mark("b", 1, 0).absences, 1);
  assert.equal(mark("c", 1, 0).abs, true, "c absente à la seule évaluation");
  close(mark("a", 2, 1).sur20, (10 + 3 * 14) / 4, "a français T2");
  assert.equal(mark("c", 1, 2).sur20, null, "c sans note d'anglais");
  assert.deepEqual(cy.res[1].per.get("c").absents, ["Mathématiques"]);
  // Decisions: computed, the council's when written, none for an incomplete year.
  const yr = (e) => { const y = cy.year.get(e); return [y.complet, y.decision, y.calculee, y.conseil]; };
  assert.deepEqual(yr("a"), [true, "Admise en classe supérieure", "Admise en classe supérieure", false]);
  assert.deepEqual(yr("b"), [true, "Redouble", "Admis en classe supérieure", true]);
  assert.deepEqual(yr("c"), [false, "", "", false]);
  assert.deepEqual(cy.year.get("a").matieres.map((v) => Math.round(v * 1000) / 1000), [11.333, 12.667, 13]);
  assert.deepEqual(cy.year.get("c").matieres, [null, null, null]);
  assert.deepEqual([...cy.ranks.entries()].map(([id, r]) => [id, r.rang]), [["a", 1], ["b", 2]]);
  assert.deepEqual(["a", "b", "c"].map((e) => cy.res[1].ranks.get(e).rang), [1, 2, 3]);
});

test("ranking, promotion, statistics, transcript, report card and archive give the same averages", () => {
  const book = L.gradeBook(grades, subjects, evaluations, YEAR);
  const cy = L.classYear(students, subjects, book, council);
  const r2 = (v) => (typeof v === "number" ? Math.round(v * 100) / 100 : v);
  // What each one shows: per pupil the term averages, the annual average, the annual rank and the decision.
  const views = {};
  // Proclamation: a ranking per term and for the year.
  const byTerm = L.PERIODS.map((p) => R.ranking(students.map((s) => ({ id: s.id, moyenne: cy.res[p].per.get(s.id).moyenne })), {}));
  const year = R.ranking(cy.annual, {});
  views.classement = Object.fromEntries(students.map((s) => [s.id, [byTerm.map((rk) => r2(rk.rows.find((r) => r.id === s.id).moyenne)),
    r2(year.rows.find((r) => r.id === s.id).moyenne), (year.rows.find((r) => r.id === s.id).rank || {}).rang || null]]));
  assert.deepEqual(year.rows.map((r) => [r.id, r.mention]), [["a", "Tableau d'honneur"], ["b", ""], ["c", ""]]);
  // Promotion: term averages, annual average, rank and proposal.
  views.passage = Object.fromEntries(students.map((s, i) => [s.id, [L.PERIODS.map((p) => r2(cy.res[p].per.get(s.id).moyenne)),
    r2(cy.annual[i].moyenne), (cy.ranks.get(s.id) || {}).rang || null]]));
  assert.deepEqual(students.map((s) => R.proposal(cy.year.get(s.id).annuelle, {})), ["passage", "passage", ""]);
  // Transcript.
  views.releve = Object.fromEntries(students.map((s) => { const t = R.transcript(s.id, cy); return [s.id, [t.moyennes.map(r2), r2(t.annuelle), t.rang ? t.rang.rang : null]]; }));
  assert.deepEqual(students.map((s) => R.transcript(s.id, cy).decision), ["", "Redouble", ""]);
  assert.deepEqual(R.transcript("a", cy).lines.map((l) => l.terms.map(r2)), [[11, 13, 10], [15, 13, 10], [16, "abs", 10]]);
  // Report card: the term's line of each period, the annual average of the last one.
  views.bulletin = Object.fromEntries(students.map((s) => [s.id, [L.PERIODS.map((p) => r2(cy.res[p].per.get(s.id).moyenne)),
    r2(cy.year.get(s.id).annuelle), (cy.ranks.get(s.id) || {}).rang || null]]));
  // Archive of the year: the same, rounded to two places, and the decision applied.
  const arch = L.yearArchive({ annee: YEAR, classes, subjects, students, grades, evaluations, decisions, payments: [] });
  views.archive = Object.fromEntries(arch.eleves.map((e) => [e.id, [e.moyennes, e.annuelle, (cy.ranks.get(e.id) || {}).rang || null]]));
  assert.deepEqual(arch.eleves.map((e) => e.decision), ["Admise en classe supérieure", "Redouble", ""]);
  assert.deepEqual(arch.eleves[0].notes, { "Mathématiques": [11, 13, 10], "Français": [15, 13, 10], "Anglais": [16, "abs", 10] });
  const want = Object.fromEntries(students.map((s) => [s.id, [T[s.id].map(r2), r2(ANNUAL[s.id]), { a: 1, b: 2, c: null }[s.id]]]));
  for (const [name, v] of Object.entries(views)) assert.deepEqual(v, want, name);
  // Statistics of a term: the general averages and a subject's marks of the same computation.
  const general = R.stats(students.map((s) => cy.res[1].per.get(s.id).moyenne).filter((v) => v != null));
  assert.equal(general.n, 3);
  close(general.mean, (79 / 6 + 13 + 11) / 3, "moyenne générale T1");
  const maths = R.stats([...cy.res[1].per.values()].map((a) => a.lines[0].sur20).filter((v) => v != null));
  assert.deepEqual([maths.n, maths.mean, maths.min, maths.max], [2, 13.5, 11, 16]);
  close(cy.res[1].bySubject.get("m1").moyenne, maths.mean, "moyenne de la classe en maths sur le bulletin");
});

test("grades without evaluations: the same averages as one grade per subject and term", () => {
  const plain = grades.filter((g) => !g.ev && g.annee === YEAR);
  const cy = L.classYear(students, subjects, L.gradeBook(plain, subjects, [], YEAR), () => "");
  const idx = L.indexGrades(plain);
  for (const s of students) for (const p of L.PERIODS) {
    const one = L.studentAverage(s.id, subjects, idx, p);
    close(cy.res[p].per.get(s.id).moyenne, one.moyenne, s.id + " période " + p);
    assert.deepEqual(cy.res[p].per.get(s.id).lines.map((l) => [l.note, l.abs]), one.lines.map((l) => [l.note, l.abs]), s.id + " lignes " + p);
  }
});
