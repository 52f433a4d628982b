// Cash desk and expenses: the day's report by cashier and means of payment,
// its closing and what changed since, period totals, monthly expenses,
// the roles of the two screens.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createRequire } from "node:module";

const require = createRequire(import.meta.url);
const L = require("../../pages/src/app/00-logic.js");
const F = require("../../pages/src/app/04-finance.js");

const PAY = [
  { recu: 7, date: "2026-12-19", montant: 25000, mode: "Espèces", par: "Mme Diallo" },
  { recu: 8, date: "2026-12-19", montant: 12500.5, mode: "Chèque", par: "Mme Diallo" },
  { recu: 9, date: "2026-12-19", montant: 0.1, mode: "Espèces", par: "M. Sarr" },
  { recu: 10, date: "2026-12-19", montant: 0.2, mode: "Espèces", par: "M. Sarr" },
  { recu: 11, date: "2026-12-19", montant: 5000, mode: "Espèces", par: "M. Sarr", annule: true },
  { recu: 6, date: "2026-12-18", montant: 3000, mode: "Virement", par: "M. Sarr" },
  { recu: 12, date: "2026-12-20", montant: "abc", mode: "", par: "" },
  null,
];

test("the day's report: by cashier, by means and by both, cancelled apart, sums exact to the cent", () => {
  const r = F.cashDay(PAY, "2026-12-19");
  assert.equal(r.total, 37500.8);
  assert.equal(r.count, 4);
  assert.deepEqual(r.byMode, [{ key: "Chèque", total: 12500.5, count: 1 }, { key: "Espèces", total: 25000.3, count: 3 }]);
  assert.deepEqual(r.byCashier, [{ key: "M. Sarr", total: 0.3, count: 2 }, { key: "Mme Diallo", total: 37500.5, count: 2 }]);
  assert.deepEqual(r.grid, { "Mme Diallo": { "Espèces": 25000, "Chèque": 12500.5 }, "M. Sarr": { "Espèces": 0.3 } });
  assert.deepEqual(r.cancelled.map((p) => p.recu), [11]);
  assert.deepEqual([r.first, r.last], [7, 10]);
  assert.deepEqual(r.payments.map((p) => p.recu), [7, 8, 9, 10]);
  const cases = [["2026-12-18", 3000, 1], ["2026-12-20", 0, 1], ["2026-12-21", 0, 0]];
  for (const [d, total, count] of cases) {
    const x = F.cashDay(PAY, d);
    assert.deepEqual([x.total, x.count], [total, count], d);
  }
  assert.deepEqual(F.cashDay(PAY, "2026-12-20").byCashier, [{ key: "—", total: 0, count: 1 }]);
});

test("closing a day keeps its totals; later changes show as a gap", () => {
  const r = F.cashDay(PAY, "2026-12-19");
  const c = F.closing(r, "Mme Diallo", "2026-12-19 18:02:00");
  assert.deepEqual(c, { id: "caisse|2026-12-19", date: "2026-12-19", total: 37500.8, count: 4,
    byMode: { "Chèque": 12500.5, "Espèces": 25000.3 }, byCashier: { "M. Sarr": 0.3, "Mme Diallo": 37500.5 },
    first: 7, last: 10, par: "Mme Diallo", t: "2026-12-19 18:02:00" });
  const later = PAY.concat([{ recu: 13, date: "2026-12-19", montant: 1000, mode: "Espèces", par: "M. Sarr" }]);
  const cancelOne = PAY.map((p) => (p && p.recu === 8 ? { ...p, annule: true } : p));
  const cases = [
    [null, PAY, ""],
    [c, PAY, ""],
    [c, later, "Depuis la clôture : +1 paiement, écart de +1000 sur le total."],
    [c, cancelOne, "Depuis la clôture : -1 paiement, écart de -12500,5 sur le total."],
  ];
  for (const [closed, pays, want] of cases) assert.equal(F.closingGap(closed, F.cashDay(pays, "2026-12-19")), want);
});

test("period totals by day, newest first, with the days' closings", () => {
  const c = { date: "2026-12-19", total: 1 };
  const p = F.cashPeriod(PAY, "2026-12-18", "2026-12-19", [c]);
  assert.deepEqual(p.days, [{ date: "2026-12-19", total: 37500.8, count: 4, closed: c }, { date: "2026-12-18", total: 3000, count: 1, closed: null }]);
  assert.equal(p.total, 40500.8);
  assert.equal(p.count, 5);
  assert.deepEqual(p.byMode.map((m) => [m.key, m.total]), [["Chèque", 12500.5], ["Espèces", 25000.3], ["Virement", 3000]]);
  assert.deepEqual(F.cashPeriod(PAY, "2026-12-21", "2026-12-31", []).days, []);
});

test("months of a school year and their names", () => {
  assert.deepEqual(F.yearMonths("2025-2026"), ["2025-08", "2025-09", "2025-10", "2025-11", "2025-12", "2026-01",
    "2026-02", "2026-03", "2026-04", "2026-05", "2026-06", "2026-07"]);
  const cases = [["2026-02", "février 2026"], ["2025-12", "décembre 2025"], ["x", "x"]];
  for (const [m, want] of cases) assert.equal(F.monthName(m), want);
});

test("monthly expenses by category over the school year", () => {
  const ex = [
    { date: "2025-09-03", categorie: "Fournitures", montant: 1000.1 },
    { date: "2025-09-30", categorie: "Fournitures", montant: 0.2 },
    { date: "2025-09-15", categorie: "Loyer", montant: 50000 },
    { date: "2026-07-31", categorie: "", montant: 10 },
    { date: "2026-08-01", categorie: "Loyer", montant: 99 },        // next school year
    { date: "2025-07-31", categorie: "Loyer", montant: 99 },        // previous one
    { date: "2025-10-01", categorie: "Loyer", montant: 700, annule: true },
    null,
  ];
  const m = F.monthlyExpenses(ex, "2025-2026");
  assert.deepEqual(m.cats, ["Autre", "Fournitures", "Loyer"]);
  assert.equal(m.total, 51010.3);
  assert.deepEqual(m.byCat, { Fournitures: 1000.3, Loyer: 50000, Autre: 10 });
  assert.deepEqual(m.months[1], { month: "2025-09", total: 51000.3, byCat: { Fournitures: 1000.3, Loyer: 50000 } });
  assert.deepEqual(m.months[11], { month: "2026-07", total: 10, byCat: { Autre: 10 } });
  assert.deepEqual(m.months.filter((x) => x.total).map((x) => x.month), ["2025-09", "2026-07"]);
});

test("an expense is checked before it is saved", () => {
  const ok = { date: "2025-09-03", libelle: "Craies", montant: 1500, categorie: "Fournitures" };
  const cases = [
    [ok, ""],
    [{ ...ok, date: "" }, "Indiquez la date de la dépense."],
    [{ ...ok, libelle: "  " }, "Indiquez l'objet de la dépense."],
    [{ ...ok, montant: null }, /Montant invalide/],
    [{ ...ok, montant: -5 }, /Montant invalide/],
    [{ ...ok, montant: 0 }, /Montant invalide/],
    [{ ...ok, categorie: "" }, "Choisissez la catégorie."],
  ];
  for (const [e, want] of cases) {
    if (want instanceof RegExp) assert.match(F.checkExpense(e), want);
    else assert.equal(F.checkExpense(e), want);
  }
});

test("roles of the cash desk and the expenses; the other rights unchanged", () => {
  const cases = [
    ["Administrateur", "caisse", true, true], ["Direction", "caisse", true, true], ["Secrétariat", "caisse", true, true],
    ["Enseignant", "caisse", false, false], ["Parent", "caisse", false, false], ["Élève", "caisse", false, false],
    ["Administrateur", "depenses", true, true], ["Direction", "depenses", true, true], ["Secrétariat", "depenses", true, false],
    ["Enseignant", "depenses", false, false], ["Parent", "depenses", false, false],
    ["Parent", "paiements", true, false], ["Secrétariat", "paiements", true, true], ["Enseignant", "notes", true, true],
    ["Secrétariat", "utilisateurs", false, false], ["", "caisse", false, false],
  ];
  for (const [role, right, can, edit] of cases) {
    assert.equal(L.can(role, right), can, role + " " + right);
    assert.equal(L.canEdit(role, right), edit, role + " " + right + " (modification)");
  }
});
