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

test("a document without a calendar keeps its fixed terms", () => {
  for (const doc of [{}, null, { calendar: null }, { calendar: { periods: [] } }, { calendar: "x" }]) assert.equal(C.fromDoc(doc), null);
  assert.equal(C.fromDoc({ calendar: CAL }).periods, CAL.periods);
});

test("days without roll call", () => {
  const cases = [
    ["2025-09-01", ""],                                     // Monday, first day
    ["2025-12-19", ""],                                     // Friday, last day of the term
    ["2025-10-27", "Le 27/10/2025 est un jour de congé (Toussaint) : pas d'appel ce jour-là."],
    ["2025-10-31", "Le 31/10/2025 est un jour de congé (Toussaint) : pas d'appel ce jour-là."],
    ["2025-11-01", "Le 01/11/2025 est un samedi : pas d'appel ce jour-là."],
    ["2025-11-02", "Le 02/11/2025 est un dimanche : pas d'appel ce jour-l\u00e0."],
    ["2025-12-22", "Le 22/12/2025 n'est dans aucun trimestre du calendrier : pas d'appel ce jour-là."],
    ["2026-04-13", "Le 13/04/2026 est un jour de congé (Fête) : pas d'appel ce jour-là."],
    ["2026-04-14", ""],
    ["", "Date invalide."],
  ];
  for (const [d, want] of cases) assert.equal(C.noSchool(CAL, d), want, d);
  assert.match(C.noSchool({ ...CAL, type: "semestres" }, "2025-08-01"), /aucun semestre/);
});

test("an evaluation belongs to the term of its date", () => {
  const cases = [
    [1, "2025-10-15", ""],
    [2, "2026-01-05", ""],
    [1, "2026-01-06", "Le 06/01/2026 est dans le 2e trimestre, pas dans le 1er trimestre (du 01/09/2025 au 19/12/2025)."],
    [3, "2026-04-01", "Le 01/04/2026 n'est dans aucune période du calendrier : choisissez une date du 3e trimestre (du 13/04/2026 au 10/07/2026)."],
    [2, "", "Indiquez la date de l'évaluation."],
  ];
  for (const [p, d, want] of cases) assert.equal(C.evaluationFault(CAL, p, d), want, p + " " + d);
  assert.equal(C.evaluationDate(CAL, 1, "2025-11-20"), "2025-11-20");
  assert.equal(C.evaluationDate(CAL, 2, "2025-11-20"), "2026-01-05");
});

test("term dates and class council on a report card", () => {
  const cal = { ...CAL, councils: [
    { id: "a", periode: 1, classe: "", date: "2025-12-16", heure: "" },
    { id: "b", periode: 1, classe: "c6", date: "2025-12-18", heure: "15:00" },
    { id: "c", periode: 1, classe: "c6", date: "2025-12-17", heure: "09:30" },
    { id: "d", periode: 2, classe: "c5", date: "2026-03-20", heure: "" },
  ] };
  const cases = [
    [1, "c6", "1er trimestre du 01/09/2025 au 19/12/2025 · conseil de classe le 17/12/2025 à 09:30"],
    [1, "c5", "1er trimestre du 01/09/2025 au 19/12/2025 · conseil de classe le 16/12/2025"],
    [2, "c6", "2e trimestre du 05/01/2026 au 27/03/2026"],
    [2, "c5", "2e trimestre du 05/01/2026 au 27/03/2026 · conseil de classe le 20/03/2026"],
    [4, "c5", ""],
  ];
  for (const [p, c, want] of cases) assert.equal(C.cardLine(cal, p, c), want, p + " " + c);
  assert.equal(C.cardLine({ ...cal, type: "semestres", periods: cal.periods.slice(0, 2) }, 2, "c6"), "2e semestre du 05/01/2026 au 27/03/2026");
});
