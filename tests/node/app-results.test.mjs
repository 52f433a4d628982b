// Rules of the results: thresholds, honours, ranking lists, statistics and
// promotion proposals.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createRequire } from "node:module";

const require = createRequire(import.meta.url);
const L = require("../../pages/src/app/00-logic.js");
const R = require("../../pages/src/app/04-results.js");

test("rights of the results screens", () => {
  const cases = [
    ["Administrateur", "resultats", true, true], ["Direction", "promotion", true, true],
    ["Secrétariat", "promotion", true, false], ["Enseignant", "statistiques", true, false],
    ["Enseignant", "promotion", false, false], ["Parent", "resultats", false, false], ["Élève", "statistiques", false, false],
  ];
  for (const [role, right, can, edit] of cases) {
    assert.equal(L.can(role, right), can, role + " " + right);
    assert.equal(L.canEdit(role, right), edit, role + " " + right + " (édition)");
  }
});

test("thresholds kept, defaulted and typed", () => {
  assert.deepEqual(R.thresholds(undefined), R.DEFAULTS);
  assert.deepEqual(R.thresholds({ fel: 17, enc: "x", th: 25, admis: 9.5 }), { fel: 17, enc: 14, th: 12, admis: 9.5, rachat: 9 });
  const ok = { fel: "16", enc: "14", th: "12", admis: "10", rachat: "8,5" };
  const cases = [
    [ok, { v: { fel: 16, enc: 14, th: 12, admis: 10, rachat: 8.5 } }],
    [{ ...ok, fel: "21" }, { err: "Seuil invalide : tapez une moyenne entre 0 et 20." }],
    [{ ...ok, th: "" }, { err: "Seuil invalide : tapez une moyenne entre 0 et 20." }],
    [{ ...ok, enc: "17" }, { err: "Les seuils doivent aller en décroissant : félicitations, encouragements, tableau d'honneur." }],
    [{ ...ok, rachat: "11" }, { err: "Le seuil de passage doit être au moins égal au seuil d'examen par le conseil." }],
    [{ ...ok, fel: "14", enc: "14", th: "14" }, { v: { fel: 14, enc: 14, th: 14, admis: 10, rachat: 8.5 } }],
  ];
  for (const [texts, want] of cases) assert.deepEqual(R.parseThresholds(texts), want, JSON.stringify(texts));
});

test("honours of an average", () => {
  const custom = { fel: 15, enc: 13, th: 11 };
  const cases = [
    [16, null, "Félicitations"], [15.999, null, "Félicitations"], [15.99, null, "Encouragements"], [14, null, "Encouragements"],
    [12, null, "Tableau d'honneur"], [11.99, null, "" ], [null, null, ""], [NaN, null, ""],
    [15, custom, "Félicitations"], [11, custom, "Tableau d'honneur"], [10.9, custom, ""],
  ];
  for (const [m, t, want] of cases) assert.equal(R.honour(m, t), want, m + " " + JSON.stringify(t));
});

test("ranking list with ties, honours and pupils without an average", () => {
  const rk = R.ranking([
    { id: "a", moyenne: 12.5 }, { id: "b", moyenne: 16.2 }, { id: "c", moyenne: null },
    { id: "d", moyenne: 12.5 }, { id: "e", moyenne: 9 }, { id: "f", moyenne: 14 },
  ], null);
  assert.deepEqual(rk.rows.map((r) => [r.id, r.rank && r.rank.rang, r.rank && r.rank.exaequo, r.mention]), [
    ["b", 1, false, "Félicitations"], ["f", 2, false, "Encouragements"], ["a", 3, true, "Tableau d'honneur"],
    ["d", 3, true, "Tableau d'honneur"], ["e", 5, false, ""], ["c", null, null, ""],
  ]);
  assert.deepEqual(rk.counts, { "Félicitations": 1, "Encouragements": 1, "Tableau d'honneur": 2 });
});

test("statistics of marks", () => {
  const s = R.stats([8, 12, 10, 20, 0, "x", null, 14]);
  assert.equal(s.n, 6);
  assert.equal(s.mean, 64 / 6);
  assert.ok(Math.abs(s.sd - Math.sqrt(((8 - 64 / 6) ** 2 + (12 - 64 / 6) ** 2 + (10 - 64 / 6) ** 2 + (20 - 64 / 6) ** 2 + (64 / 6) ** 2 + (14 - 64 / 6) ** 2) / 6)) < 1e-12);
  assert.deepEqual([s.min, s.max, s.median, s.pass], [0, 20, 11, 4 / 6]);
  assert.deepEqual(s.bands, [1, 0, 0, 0, 1, 1, 1, 1, 0, 1]);
  const odd = R.stats([5, 1, 3]);
  assert.deepEqual([odd.median, odd.pass, odd.sd], [3, 0, Math.sqrt(8 / 3)]);
  assert.equal(R.stats([9.5, 10], 9.5).pass, 1);
  assert.deepEqual(R.stats([]), { n: 0, mean: null, sd: null, min: null, max: null, median: null, pass: null, bands: [0, 0, 0, 0, 0, 0, 0, 0, 0, 0] });
  for (const [r, want] of [[0.5, "50 %"], [2 / 3, "66,7 %"], [1, "100 %"], [null, "—"]]) assert.equal(R.fmtRate(r), want);
});

test("promotion proposals, decisions and counts", () => {
  const t = { admis: 10, rachat: 8.5 };
  const cases = [[10, "passage"], [9.999, "passage"], [9.99, "conseil"], [8.5, "conseil"], [8.49, "redoublement"], [null, ""]];
  for (const [m, want] of cases) assert.equal(R.proposal(m, t), want, String(m));
  assert.equal(R.proposal(9.6, null), "conseil");
  const names = [["passage", false, "Admis en classe supérieure"], ["passage", true, "Admise en classe supérieure"], ["redoublement", true, "Redouble"],
    ["orientation", true, "Réorientée"], ["exclusion", false, "Exclu"], ["", false, ""], ["autre", false, ""]];
  for (const [k, f, want] of names) assert.equal(R.decisionName(k, f), want);
  assert.equal(R.decisionId("e1", "2025-2026"), "pr|e1|2025-2026");
  assert.deepEqual(R.promotionCounts([{ proposition: "passage", decision: "passage" }, { proposition: "conseil" }, { proposition: "" }, { proposition: "passage" }]),
    { passage: 2, conseil: 1, redoublement: 0, sans: 1, decides: 1 });
});

test("annual transcript of a pupil", () => {
  const subs = [{ id: "m1", coef: 2, max: 20 }, { id: "m2", coef: 1, max: 10 }];
  const g = [
    ["e1", "m1", 1, 12], ["e1", "m2", 1, 5], ["e1", "m1", 2, 15], ["e1", "m2", 2, "abs"], ["e1", "m1", 3, 9], ["e1", "m2", 3, "abs"],
    ["e2", "m1", 1, 10],
  ].map(([eleve, matiere, periode, note]) => Object.assign({ id: L.gradeId(eleve, matiere, periode), eleve, matiere, periode }, note === "abs" ? { abs: true } : { note }));
  const students = [{ id: "e1", sexe: "F" }, { id: "e2" }];
  const cy = L.classYear(students, subs, L.gradeBook(g, subs, []), (s) => (s.id === "e1" ? "Admise sous condition" : "Redouble"));
  const t = R.transcript("e1", cy);
  assert.deepEqual(t.lines.map((l) => [l.matiere.id, l.terms, l.annuelle]), [["m1", [12, 15, 9], 12], ["m2", [10, "abs", "abs"], 10]]);
  assert.deepEqual(t.moyennes.map((x) => Math.round(x * 100) / 100), [11.33, 15, 9]);
  assert.equal(Math.round(t.annuelle * 100) / 100, 11.78);
  assert.deepEqual([t.rang, t.decision], [{ rang: 1, exaequo: false }, "Admise sous condition"]);
  // Graded in one term only: no annual average, no rank, the council's decision not printed, as on the report card.
  const t2 = R.transcript("e2", cy);
  assert.deepEqual([t2.moyennes, t2.annuelle, t2.lines.map((l) => l.annuelle), t2.rang, t2.decision], [[10, null, null], null, [null, null], null, ""]);
});

test("the closing of the year applies the promotion screen's decisions where the council took none", () => {
  const students = [
    { id: "e1", nom: "A", prenom: "a", sexe: "F", classe: "c1" },
    { id: "e2", nom: "B", prenom: "b", sexe: "M", classe: "c1" },
    { id: "e3", nom: "C", prenom: "c", sexe: "F", classe: "c1" },
    { id: "e4", nom: "D", prenom: "d", sexe: "M", classe: "c1" },
    { id: "e5", nom: "E", prenom: "e", sexe: "M", classe: "c1" },
  ];
  const decisions = [{ id: "d|e4", eleve: "e4", decision: "Redouble" }];
  const promotions = [
    { id: "pr|e1|2025-2026", eleve: "e1", annee: "2025-2026", decision: "passage" },
    { id: "pr|e2|2025-2026", eleve: "e2", annee: "2025-2026", decision: "redoublement" },
    { id: "pr|e3|2025-2026", eleve: "e3", annee: "2025-2026", decision: "exclusion" },
    { id: "pr|e4|2025-2026", eleve: "e4", annee: "2025-2026", decision: "passage" },  // the council's own decision wins
    { id: "pr|e5|2024-2025", eleve: "e5", annee: "2024-2025", decision: "passage" },  // another year
  ];
  const got = R.yearDecisions(decisions, promotions, students, "2025-2026");
  assert.deepEqual(got.map((d) => [d.eleve, d.decision]), [
    ["e4", "Redouble"], ["e1", "Admise en classe supérieure"], ["e2", "Redouble"], ["e3", "Exclue"]]);
  const dmap = new Map(got.map((d) => [d.eleve, d.decision]));
  const to = Object.fromEntries(students.map((s) => [s.id, L.promotion(dmap.get(s.id) || "", s.classe, { c1: "c2" })]));
  assert.deepEqual(to, {
    e1: { classe: "c2", sorti: false }, e2: { classe: "c1", sorti: false }, e3: { classe: "", sorti: true },
    e4: { classe: "c1", sorti: false }, e5: { classe: "c1", sorti: false } });
});
