// School fees: fee types per class, discounts and exemptions, schedules
// that add up exactly, payment terms, what is due at a date, overdue,
// reminders, the dashboard and the closed cash day.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createRequire } from "node:module";

const require = createRequire(import.meta.url);
const L = require("../../pages/src/app/00-logic.js");
require("../../pages/src/app/02-more-rights.js");
const F = require("../../pages/src/app/04-fees.js");

const YEAR = "2026-2027";
const CLASSES = [{ id: "c6", nom: "6e A", frais: 90000, ordre: 1 }, { id: "c5", nom: "5e A", frais: 100000, ordre: 2 }, { id: "c4", nom: "4e A", ordre: 3 }];
const STUDENTS = [
  { id: "s1", nom: "Diop", prenom: "Awa", classe: "c6", famille: "f1" },
  { id: "s2", nom: "Diop", prenom: "Moussa", classe: "c5", famille: "f1" },
  { id: "s3", nom: "Ba", prenom: "Ali", classe: "c5" },
  { id: "s4", nom: "Fall", prenom: "Binta", classe: "c4", famille: "f2" },
];
// 5e: tuition 100 000 in three instalments, enrolment 10 000; 6e has only
// its annual fee (old document), canteen taken by s2 only.
const FEES = [
  { id: "fee|" + YEAR + "|c5|scolarite", classe: "c5", annee: YEAR, type: "scolarite", montant: 100000,
    echeances: [{ date: "2026-10-05", montant: 40000 }, { date: "2027-01-05", montant: 30000 }, { date: "2027-04-05", montant: 30000 }] },
  { id: "fee|" + YEAR + "|c5|inscription", classe: "c5", annee: YEAR, type: "inscription", montant: 10000 },
  { id: "fee|" + YEAR + "|c5|cantine", classe: "c5", annee: YEAR, type: "cantine", montant: 30000, eleves: ["s2"] },
  { id: "fee|2025-2026|c4|scolarite", classe: "c4", annee: "2025-2026", type: "scolarite", montant: 55555 },
];
function ctx(over) {
  return Object.assign({ students: STUDENTS, classes: CLASSES, fees: FEES, discounts: [], terms: [], payments: [], annee: YEAR, devise: "FCFA", start: "2026-09-01" }, over || {});
}

test("units of the currency, equal parts and proportional shares add up exactly", () => {
  assert.equal(F.decimalsOf("FCFA"), 0);
  assert.equal(F.decimalsOf("F CFA"), 0);
  assert.equal(F.decimalsOf("€"), 2);
  for (const [total, n, want] of [[100000, 3, [33334, 33333, 33333]], [10, 4, [3, 3, 2, 2]], [0, 2, [0, 0]], [7, 1, [7]]])
    assert.deepEqual(F.split(total, n), want, total + "/" + n);
  for (const [total, w, want] of [[90000, [40000, 30000, 30000], [36000, 27000, 27000]], [100, [1, 1, 1], [34, 33, 33]],
    [5, [0, 0], [3, 2]], [1001, [2, 1], [667, 334]]]) {
    const got = F.spread(total, w);
    assert.deepEqual(got, want, total + " over " + w);
    assert.equal(got.reduce((a, b) => a + b, 0), total);
  }
  // 1 000,01 € in three: cents, not francs
  assert.deepEqual(F.splitSchedule(1000.01, ["2026-10-01", "2026-11-01", "2026-12-01"], 2).map((x) => x.montant), [333.34, 333.34, 333.33]);
  assert.deepEqual(F.splitSchedule(100000, ["a", "b", "c"], 0).map((x) => x.montant), [33334, 33333, 33333]);
  assert.deepEqual(F.monthlyDates("2026-12", 3, 31), ["2026-12-31", "2027-01-31", "2027-02-28"]);
  assert.deepEqual(F.monthlyDates("2026-10", 3, 5, 3), ["2026-10-05", "2027-01-05", "2027-04-05"]);
  assert.deepEqual(F.monthlyDates("2026-11", 2, 30, 12), ["2026-11-30", "2027-11-30"]);
});

test("a fee's checks: schedule totals equal to the fee, dates in order, no fraction of the smallest unit", () => {
  const ok = { montant: 100000, echeances: [{ date: "2026-10-05", montant: 60000 }, { date: "2027-01-05", montant: 40000 }] };
  const cases = [
    [ok, 0, ""],
    [{ montant: 100000 }, 0, ""],
    [{ montant: 100000, echeances: [{ date: "2026-10-05", montant: 60000 }, { date: "2027-01-05", montant: 39999 }] }, 0, "au lieu de"],
    [{ montant: 100000, echeances: [{ date: "2027-01-05", montant: 60000 }, { date: "2026-10-05", montant: 40000 }] }, 0, "se suivre"],
    [{ montant: 100000, echeances: [{ date: "", montant: 100000 }] }, 0, "date"],
    [{ montant: 12500.5 }, 0, "entier"],
    [{ montant: 12500.5 }, 2, ""],
    [{ montant: 0.3, echeances: [{ date: "2026-10-05", montant: 0.1 }, { date: "2026-11-05", montant: 0.2 }] }, 2, ""],
    [{ montant: -1 }, 0, "invalide"],
  ];
  for (const [fee, dec, want] of cases) {
    const got = F.checkFee(fee, dec);
    if (want) assert.match(got, new RegExp(want), JSON.stringify(fee)); else assert.equal(got, "", JSON.stringify(fee));
  }
});

test("without fee elements the class's annual fee is the tuition, as the balance always counted it", () => {
  const c = ctx({ fees: [], payments: [{ famille: "f1", montant: 50000 }, { eleve: "s1", montant: 10000 }, { eleve: "s1", montant: 999, annule: true }] });
  const b = F.familyBalance(c, "f1");
  const old = L.familyBalance("f1", STUDENTS, CLASSES, c.payments);
  assert.equal(b.du, old.du);
  assert.equal(b.paye, old.paye);
  assert.equal(b.reste, old.reste);
  assert.deepEqual([b.du, b.paye, b.reste], [190000, 60000, 130000]);
  // a fee element of another year does not count; a class without fee asks nothing
  assert.equal(F.familyBalance(c, "f2").du, 0);
  assert.equal(F.familyBalance(ctx(), "f2").du, 0);
});

test("fee types of the class and year: tuition element replaces the annual fee, canteen only for its pupils", () => {
  const c = ctx();
  const a = F.account(c, "f:f1");
  const lines = a.lines.map((l) => [l.eleve, l.type, l.net]);
  assert.deepEqual(lines, [["s1", "scolarite", 90000], ["s2", "scolarite", 100000], ["s2", "inscription", 10000], ["s2", "cantine", 30000]]);
  assert.equal(F.summary(a, "2026-08-01").du, 230000);
  assert.deepEqual(F.account(c, "e:s3").lines.map((l) => l.type), ["scolarite", "inscription"]);
});

test("what is due at each date: fee schedules merged, the annual fee and fees without schedule at the year's start", () => {
  const a = F.account(ctx(), "f:f1");
  assert.deepEqual(a.schedule.map((x) => [x.date, x.units, x.cumul]),
    [["2026-09-01", 130000, 130000], ["2026-10-05", 40000, 170000], ["2027-01-05", 30000, 200000], ["2027-04-05", 30000, 230000]]);
  for (const [date, due] of [["2026-08-31", 0], ["2026-09-01", 130000], ["2026-10-04", 130000], ["2026-10-05", 170000], ["2027-12-31", 230000]])
    assert.equal(F.dueBy(a, date), due, date);
});

test("discounts and exemptions per pupil or family never make what is owed negative", () => {
  const D = (x) => Object.assign({ id: "d" + Math.random(), annee: YEAR, motif: "test" }, x);
  const cases = [
    ["no discount", [], 230000],
    ["pupil exempt of canteen", [D({ cible: "eleve", eleve: "s2", type: "cantine", genre: "exoneration" })], 200000],
    ["family 10 % on tuition", [D({ cible: "famille", famille: "f1", type: "scolarite", genre: "pourcentage", valeur: 10 })], 211000],
    ["percentages add up to 100 at most", [D({ cible: "famille", famille: "f1", type: "", genre: "pourcentage", valeur: 70 }),
      D({ cible: "eleve", eleve: "s1", type: "", genre: "pourcentage", valeur: 50 })], 140000 * 0.3],
    ["pupil amount larger than the fee", [D({ cible: "eleve", eleve: "s1", type: "scolarite", genre: "montant", valeur: 500000 })], 140000],
    ["family amount larger than everything", [D({ cible: "famille", famille: "f1", type: "", genre: "montant", valeur: 10000000 })], 0],
    ["a discount of another family", [D({ cible: "famille", famille: "f2", type: "", genre: "exoneration" })], 230000],
    ["a discount of another year", [D({ annee: "2025-2026", cible: "famille", famille: "f1", type: "", genre: "exoneration" })], 230000],
    ["a discount withdrawn", [D({ off: true, cible: "famille", famille: "f1", type: "", genre: "exoneration" })], 230000],
    ["exemption of everything", [D({ cible: "famille", famille: "f1", type: "", genre: "exoneration" })], 0],
  ];
  for (const [name, discounts, due] of cases) {
    const a = F.account(ctx({ discounts }), "f:f1");
    assert.equal(a.total, due, name);
    for (const l of a.lines) assert.ok(l.net >= 0 && l.net <= l.brut, name + " line");
    assert.equal(a.schedule.reduce((s, x) => s + x.units, 0), due, name + ": the schedule adds up");
    const s = F.summary(a, "2027-12-31");
    assert.equal(s.remise, 230000 - due, name);
    assert.ok(s.reste >= 0, name + ": never negative from a discount");
  }
  // a 10 % discount on tuition is spread over its instalments exactly
  const a = F.account(ctx({ discounts: [D({ cible: "eleve", eleve: "s3", type: "scolarite", genre: "pourcentage", valeur: 33 })] }), "e:s3");
  assert.deepEqual(a.schedule.map((x) => x.units), [10000, 26800, 20100, 20100]);
});

test("payment terms of a family: the school's schedule, all at one date, or equal monthly parts", () => {
  const cases = [
    [{ famille: "f1", mode: "ecole" }, [["2026-09-01", 130000], ["2026-10-05", 40000], ["2027-01-05", 30000], ["2027-04-05", 30000]]],
    [{ famille: "f1", mode: "comptant", date: "2026-11-15" }, [["2026-11-15", 230000]]],
    [{ famille: "f1", mode: "mensuel", debut: "2026-10", nombre: 9, jour: 10 },
      [["2026-10-10", 25556], ["2026-11-10", 25556], ["2026-12-10", 25556], ["2027-01-10", 25556], ["2027-02-10", 25556],
        ["2027-03-10", 25555], ["2027-04-10", 25555], ["2027-05-10", 25555], ["2027-06-10", 25555]]],
    [{ famille: "f2", mode: "comptant", date: "2026-11-15" }, [["2026-09-01", 130000], ["2026-10-05", 40000], ["2027-01-05", 30000], ["2027-04-05", 30000]]],
  ];
  for (const [terms, want] of cases) {
    const a = F.account(ctx({ terms: [terms] }), "f:f1");
    assert.deepEqual(a.schedule.map((x) => [x.date, x.units]), want, terms.mode + " " + terms.famille);
    assert.equal(a.schedule.reduce((s, x) => s + x.units, 0), 230000);
  }
  // a document asking for a billion monthly parts gets the largest schedule allowed, not a hang
  const huge = F.account(ctx({ terms: [{ famille: "f1", mode: "mensuel", debut: "2026-10", nombre: 1e9, jour: 1 }] }), "f:f1");
  assert.equal(huge.schedule.length, F.MAX_PARTS);
  assert.equal(huge.schedule.reduce((s, x) => s + x.units, 0), 230000);
  // a negative total (a hostile payment) is shared exactly too
  assert.deepEqual(F.spread(-5, [1, 1]), [-3, -2]);
  assert.match(F.checkTerms({ mode: "comptant" }), /date/);
  assert.match(F.checkTerms({ mode: "mensuel", debut: "2026-10", nombre: 0 }), /mensualités/);
  assert.equal(F.checkTerms({ mode: "mensuel", debut: "2026-10", nombre: 9 }), "");
});

test("overdue: payments go to the earliest instalments; reminders listed per class with their history", () => {
  const payments = [{ famille: "f1", montant: 100000, date: "2026-09-02" }, { eleve: "s2", montant: 40000, date: "2026-10-01" },
    { eleve: "s3", montant: 200000, date: "2026-09-01" }, { eleve: "s3", montant: 5, annule: true }];
  const c = ctx({ payments });
  const a = F.account(c, "f:f1");
  assert.equal(F.overdueUnits(a, "2026-09-30"), 0);
  assert.equal(F.overdueUnits(a, "2026-10-05"), 30000);
  assert.deepEqual(F.instalments(a, "2027-01-05").map((x) => [x.date, x.reste, x.echu]),
    [["2026-09-01", 0, true], ["2026-10-05", 30000, true], ["2027-01-05", 30000, true], ["2027-04-05", 30000, false]]);
  const s = F.summary(a, "2026-10-05");
  assert.deepEqual([s.du, s.paye, s.reste, s.echu, s.retard], [230000, 140000, 90000, 170000, 30000]);
  assert.deepEqual(s.prochaine, { date: "2027-01-05", montant: 30000 });

  const reminders = [{ id: "r1", compte: "f:f1", date: "2026-10-06", t: "2026-10-06 08:00", niveau: 1 }];
  const all = F.overdue(c, "2027-01-05", "", reminders);
  // s3 overpaid: not listed; f2's class asks nothing this year
  assert.deepEqual(all.map((r) => [r.key, r.retard, r.relances.length]), [["f:f1", 60000, 1]]);
  assert.deepEqual(F.overdue(c, "2027-01-05", "c6", reminders).map((r) => r.key), ["f:f1"]);
  assert.deepEqual(F.overdue(c, "2027-01-05", "c4", reminders), []);
  const rec = F.reminder(all[0], "2027-01-06", "Mme Sow", "2027-01-06 09:00", "r2");
  assert.deepEqual([rec.compte, rec.famille, rec.montant, rec.niveau], ["f:f1", "f1", 60000, 2]);
  const lone = F.overdue(ctx(), "2026-09-01", "c5", [])[1];
  assert.deepEqual([lone.key, lone.retard], ["e:s3", 10000 + 0]);
  assert.equal(F.reminder(lone, "2026-09-02", "x", "t", "r3").eleve, "s3");
});

test("the dashboard: expected and collected per month and class, overdue, expenses, balance", () => {
  const payments = [{ famille: "f1", montant: 100000, date: "2026-09-02" }, { eleve: "s2", montant: 40000, date: "2026-10-01" },
    { eleve: "s3", montant: 110000, date: "2026-10-20" }, { eleve: "s3", montant: 999, date: "2026-10-20", annule: true }];
  const expenses = [{ date: "2026-09-10", montant: 20000 }, { date: "2026-10-10", montant: 5000 }, { date: "2026-10-11", montant: 1, annule: true }];
  const months = ["2026-08", "2026-09", "2026-10", "2026-11"];
  const d = F.dashboard(ctx({ payments }), expenses, months, "2026-10-05");
  assert.deepEqual(d.months.map((m) => [m.month, m.expected, m.collected, m.expenses, m.balance]),
    [["2026-08", 0, 0, 0, 0], ["2026-09", 140000, 100000, 20000, 80000], ["2026-10", 80000, 150000, 5000, 145000], ["2026-11", 0, 0, 0, 0]]);
  assert.equal(d.expected, 340000);
  assert.equal(d.collected, 250000);
  assert.equal(d.expenses, 25000);
  assert.equal(d.balance, 225000);
  // f1 owes 170 000 by 5 Oct and paid 140 000; s3 paid more than it owes
  assert.equal(d.overdue, 30000);
  const byClass = Object.fromEntries(d.classes.map((c) => [c.nom, [c.expected, c.collected, c.overdue]]));
  // f1's 100 000 shared 90 000 : 140 000 between 6e and 5e
  assert.deepEqual(byClass["6e A"], [90000, 39130, 11739]);
  assert.deepEqual(byClass["5e A"], [250000, 60870 + 40000 + 110000, 18261]);
  assert.deepEqual(byClass["4e A"], [0, 0, 0]);
  assert.equal(d.classes.reduce((s, c) => s + c.collected, 0), d.collected);
  assert.equal(d.classes.reduce((s, c) => s + c.overdue, 0), d.overdue);
  assert.deepEqual(d.classes.map((c) => c.nom), ["6e A", "5e A", "4e A"]);
});

test("the previous year's fees carried to the new year: dates moved, fees already set kept, no pupil carried", () => {
  const old = [
    { classe: "c5", annee: "2027-2028", type: "scolarite", montant: 90000, echeances: [{ date: "2027-10-05", montant: 45000 }, { date: "2028-02-29", montant: 45000 }] },
    { classe: "c5", annee: "2027-2028", type: "cantine", montant: 30000, pour: "inscrits", eleves: ["s2"] },
    { classe: "c6", annee: "2027-2028", type: "scolarite", montant: 80000 },
    { classe: "c6", annee: "2026-2027", type: "examens", montant: 5000 },
  ];
  const got = F.carryFees(old, "2027-2028", "2028-2029", ["fee|2028-2029|c6|scolarite"]);
  assert.deepEqual(got, [
    { id: "fee|2028-2029|c5|scolarite", classe: "c5", annee: "2028-2029", type: "scolarite", montant: 90000,
      echeances: [{ date: "2028-10-05", montant: 45000 }, { date: "2029-02-28", montant: 45000 }] },
    { id: "fee|2028-2029|c5|cantine", classe: "c5", annee: "2028-2029", type: "cantine", montant: 30000, echeances: [], pour: "inscrits", eleves: [] },
  ]);
  assert.deepEqual(F.carryFees(old, "bad", "2028-2029"), []);
});

test("a payment on a closed cash day is refused, naming who closed it and who can reopen it", () => {
  const days = [{ id: "caisse|2026-12-18", date: "2026-12-18", par: "Mme Sow", total: 5 }];
  assert.equal(F.closedDayError(days, "2026-12-19"), "");
  assert.equal(F.closedDayError([], "2026-12-18"), "");
  const m = F.closedDayError(days, "2026-12-18");
  assert.match(m, /18\/12\/2026 est clôturée \(par Mme Sow\)/);
  assert.match(m, /direction ou à l'administrateur/);
  assert.match(m, /rouvrir/);
});

test("the new screens' rights: the roles of the payment screens", () => {
  for (const right of ["frais", "relances", "tableau"]) {
    for (const role of ["Administrateur", "Direction", "Secrétariat"]) assert.ok(L.canEdit(role, right), role + " " + right);
    for (const role of ["Enseignant", "Parent", "Élève"]) assert.ok(!L.can(role, right), role + " " + right);
  }
});

test("3,000 pupils: the reminders list stays one pass over the document", () => {
  const students = [], classes = [], fees = [], payments = [];
  for (let c = 0; c < 30; c++) {
    classes.push({ id: "c" + c, nom: "C" + c, frais: 50000 });
    fees.push({ classe: "c" + c, annee: YEAR, type: "scolarite", montant: 60000, echeances: [{ date: "2026-10-01", montant: 30000 }, { date: "2027-01-01", montant: 30000 }] });
  }
  for (let i = 0; i < 3000; i++) {
    students.push({ id: "s" + i, classe: "c" + (i % 30), famille: i % 2 ? "f" + Math.floor(i / 2) : undefined });
    if (i % 3 === 0) payments.push({ eleve: "s" + i, montant: 30000, date: "2026-10-01" });
  }
  const c = { students, classes, fees, payments, discounts: [], terms: [], annee: YEAR, devise: "FCFA", start: "2026-09-01" };
  const rows = F.overdue(c, "2027-01-15", "", []);
  const due = rows.reduce((s, r) => s + r.units, 0);
  // every pupil owes 60 000 by then, a third of them paid 30 000
  assert.equal(due, 3000 * 60000 - 1000 * 30000);
});
