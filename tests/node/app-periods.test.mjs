// Periods of the school year: three terms, or two semesters when the
// school's calendar says so; their names, which make the year complete, and
// the grades kept under a term the calendar no longer has.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createRequire } from "node:module";

const require = createRequire(import.meta.url);
const L = require("../../pages/src/app/00-logic.js");
const C = require("../../pages/src/app/07-calendar.js");

const SEM = { type: "semestres", periods: [{ n: 1, debut: "2025-09-01", fin: "2026-01-31" }, { n: 2, debut: "2026-02-01", fin: "2026-07-10" }] };
const TRI = { type: "trimestres", periods: [{ n: 1, debut: "2025-09-01", fin: "2025-12-19" }, { n: 2, debut: "2026-01-05", fin: "2026-03-27" }, { n: 3, debut: "2026-04-13", fin: "2026-07-10" }] };

test("periods and their names for each calendar", (t) => {
  t.after(() => L.usePeriods(null));
  const cases = [
    ["no calendar", {}, "trimestres", [1, 2, 3], ["1er trimestre", "2e trimestre", "3e trimestre"], ["1er trim.", "2e trim.", "3e trim."]],
    ["terms", { calendar: TRI }, "trimestres", [1, 2, 3], ["1er trimestre", "2e trimestre", "3e trimestre"], ["1er trim.", "2e trim.", "3e trim."]],
    ["semesters", { calendar: SEM }, "semestres", [1, 2], ["1er semestre", "2e semestre"], ["1er sem.", "2e sem."]],
    // A calendar without periods is no calendar: the fixed terms stay.
    ["semesters without dates", { calendar: { type: "semestres", periods: [] } }, "trimestres", [1, 2, 3], ["1er trimestre", "2e trimestre", "3e trimestre"], ["1er trim.", "2e trim.", "3e trim."]],
  ];
  for (const [name, doc, type, list, names, shorts] of cases) {
    const ps = L.usePeriods(C.fromDoc(doc));
    assert.equal(ps.type, type, name);
    assert.deepEqual(C.periodsOf(doc).list, list, name);
    assert.deepEqual(L.PERIODS, list, name);
    assert.equal(L.lastPeriod(), list[list.length - 1], name);
    assert.deepEqual(L.PERIODS.map((p) => L.periodName(p)), names, name);
    assert.deepEqual(L.PERIODS.map((p) => L.periodShort(p)), shorts, name);
    // The calendar screen names its periods the same way.
    if (doc.calendar && doc.calendar.periods.length) assert.deepEqual(list.map((p) => C.periodName(type, p)), names, name);
    assert.equal(L.periodCounts(3), type === "trimestres", name);
  }
});

test("the year is complete once every period of the calendar is", (t) => {
  t.after(() => L.usePeriods(null));
  const subs = [{ id: "m1", nom: "Maths", coef: 2 }, { id: "m2", nom: "Français", coef: 1 }];
  const grade = (p, m, note) => ({ id: L.gradeId("e1", m, p), eleve: "e1", matiere: m, periode: p, note });
  // 1st period 12 and 9 (11), 2nd 14 and 11 (13), a 3rd term 4 and 4 entered before the switch.
  const grades = [grade(1, "m1", 12), grade(1, "m2", 9), grade(2, "m1", 14), grade(2, "m2", 11), grade(3, "m1", 4), grade(3, "m2", 4)];
  const year = (gs) => {
    const book = L.gradeBook(gs, subs, [], "");
    return L.yearResult(L.PERIODS.map((p) => L.studentAverage("e1", subs, book, p)), true, "");
  };
  const cases = [
    ["semesters, both complete", SEM, grades, true, 12],
    ["semesters, 2nd incomplete", SEM, grades.filter((g) => !(g.periode === 2 && g.matiere === "m2")), false, null],
    ["terms, all three", TRI, grades, true, (11 + 13 + 4) / 3],
    ["terms, no 3rd", TRI, grades.filter((g) => g.periode !== 3), false, null],
  ];
  for (const [name, cal, gs, complet, annuelle] of cases) {
    L.usePeriods(cal);
    const yr = year(gs);
    assert.equal(yr.complet, complet, name);
    if (annuelle == null) assert.equal(yr.annuelle, null, name);
    else assert.ok(Math.abs(yr.annuelle - annuelle) < 1e-9, name + " " + yr.annuelle);
    if (complet) assert.equal(yr.decision, L.decision(annuelle, true), name);
  }
  // A closed year in semesters says so; one in terms stays as it was.
  L.usePeriods(SEM);
  const o = { annee: "2025-2026", grades, subjects: [{ ...subs[0], classe: "c1" }, { ...subs[1], classe: "c1" }], classes: [{ id: "c1", nom: "6e A" }],
    students: [{ id: "e1", nom: "Diallo", prenom: "Awa", sexe: "F", classe: "c1" }], decisions: [], payments: [] };
  let a = L.yearArchive(o);
  assert.equal(a.periodes, "semestres");
  assert.deepEqual(a.eleves[0].moyennes, [11, 13]);
  assert.equal(a.eleves[0].annuelle, 12);
  L.usePeriods(TRI);
  a = L.yearArchive(o);
  assert.equal("periodes" in a, false);
  assert.deepEqual(a.eleves[0].moyennes, [11, 13, 4]);
});

test("grades of a 3rd term are kept and counted apart when the school takes semesters", () => {
  const doc = { grades: [
    { id: "n|e1|m1|3", periode: 3, note: 8 }, { id: "n|e2|m1|3", periode: 3, abs: true }, { id: "n|e3|m1|3", periode: 3 },
    { id: "n|e1|m1|2", periode: 2, note: 15 }, { id: "n|e1|m1|3|ev", periode: "3", note: 12 }] };
  const cases = [["semestres", 3], ["trimestres", 0], [undefined, 0]];
  for (const [type, n] of cases) assert.equal(C.uncounted(doc, type), n, String(type));
  assert.equal(C.uncounted({}, "semestres"), 0);
  assert.equal(doc.grades.length, 5);
});
