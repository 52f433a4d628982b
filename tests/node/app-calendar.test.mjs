// School calendar: defaults, checks, term of a day, holidays, school days,
// roles of its screen.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createRequire } from "node:module";

const require = createRequire(import.meta.url);
const L = require("../../pages/src/app/00-logic.js");
const C = require("../../pages/src/app/07-calendar.js");

const CAL = {
  type: "trimestres",
  periods: [{ n: 1, debut: "2025-09-01", fin: "2025-12-19" }, { n: 2, debut: "2026-01-05", fin: "2026-03-27" }, { n: 3, debut: "2026-04-13", fin: "2026-07-10" }],
  holidays: [{ id: "h1", nom: "Toussaint", debut: "2025-10-27", fin: "2025-10-31" }, { id: "h2", nom: "Fête", debut: "2026-04-13", fin: "2026-04-13" }],
  councils: [{ id: "k1", periode: 1, date: "2025-12-15" }],
};

test("default calendar and the calendar of a document", () => {
  assert.deepEqual(C.defaults("2025-2026").periods.map((p) => [p.debut, p.fin]), [["2025-09-01", "2025-12-20"], ["2026-01-05", "2026-03-31"], ["2026-04-01", "2026-07-15"]]);
  assert.deepEqual(C.check(C.defaults("2025-2026")), []);
  assert.deepEqual(C.of({}, "2025-2026"), C.defaults("2025-2026"));
  assert.deepEqual(C.of({ calendar: { periods: [] } }, "2025-2026"), C.defaults("2025-2026"));
  assert.equal(C.of({ calendar: CAL }, "x").periods, CAL.periods);
  assert.deepEqual(C.of({ calendar: { type: "bizarre", periods: CAL.periods } }, "x").holidays, []);
});

test("faults of a calendar", () => {
  const p = (i, k, v) => ({ ...CAL, periods: CAL.periods.map((x, j) => (j === i ? { ...x, [k]: v } : x)) });
  const cases = [
    [CAL, []],
    [{ ...CAL, type: "semestres" }, ["Il faut 2 périodes pour des semestres."]],
    [p(0, "fin", "2025-08-01"), ["1er trimestre : la fin est avant le début."]],
    [p(1, "debut", "2025-12-19"), ["2e trimestre : commence avant la fin du 1er trimestre."]],
    [p(2, "fin", ""), ["3e trimestre : indiquez les dates de début et de fin."]],
    [{ ...CAL, holidays: [{ nom: "", debut: "2025-10-01", fin: "2025-10-02" }] }, ["Un congé n'a pas de nom."]],
    [{ ...CAL, holidays: [{ nom: "Noël", debut: "2025-12-30", fin: "2025-12-22" }] }, ["Congé « Noël » : la fin est avant le début."]],
    [{ ...CAL, councils: [{ periode: 2, date: "2025-12-15" }] }, ["Conseil du 15/12/2025 : avant le début du 2e trimestre."]],
    [{ ...CAL, councils: [{ periode: 4, date: "2026-07-01" }] }, ["Conseil du 01/07/2026 : choisissez la période."]],
    [{ ...CAL, councils: [{ periode: 1, date: "" }] }, ["Un conseil de classe n'a pas de date."]],
  ];
  for (const [cal, want] of cases) assert.deepEqual(C.check(cal), want, JSON.stringify(want));
});

test("term and holiday of a day; school days of a term", () => {
  const cases = [["2025-08-31", 0, null], ["2025-09-01", 1, null], ["2025-10-29", 1, "Toussaint"], ["2025-12-19", 1, null],
    ["2025-12-25", 0, null], ["2026-01-05", 2, null], ["2026-04-13", 3, "Fête"], ["2026-07-11", 0, null]];
  for (const [d, n, hol] of cases) {
    assert.equal(C.periodOf(CAL, d), n, d);
    assert.equal((C.holidayOf(CAL, d) || {}).nom || null, hol, d);
  }
  // 1 Sept. to 19 Dec. 2025: 16 weeks (80 weekdays) less the five days of Toussaint.
  assert.equal(C.schoolDays(CAL, 1), 75);
  assert.equal(C.schoolDays(CAL, 4), 0);
  assert.equal(C.periodName("semestres", 2), "2e semestre");
});

test("the calendar is set by the administration and the direction, read by the others on staff", () => {
  const cases = [["Administrateur", true, true], ["Direction", true, true], ["Secrétariat", true, false], ["Enseignant", true, false], ["Parent", false, false], ["Élève", false, false]];
  for (const [role, can, edit] of cases) assert.deepEqual([L.can(role, "calendrier"), L.canEdit(role, "calendrier")], [can, edit], role);
});
