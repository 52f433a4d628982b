// Rules of the pupils' daily life: rights of the screens, roll call changes,
// terms of a date, attendance totals, the monthly sheet and the class diary.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createRequire } from "node:module";

const require = createRequire(import.meta.url);
const L = require("../../pages/src/app/00-logic.js");
const V = require("../../pages/src/app/03-life.js");

test("rights of the attendance and diary screens, base rights unchanged", () => {
  const cases = [
    // role, right, can, canEdit
    ["Administrateur", "presences", true, true],
    ["Direction", "presences", true, true],
    ["Secrétariat", "presences", true, true],
    ["Enseignant", "presences", true, true],
    ["Parent", "presences", false, false],
    ["Élève", "presences", false, false],
    ["Enseignant", "cahier", true, true],
    ["Secrétariat", "cahier", true, false],
    ["Parent", "cahier", false, false],
    ["", "cahier", false, false],
    ["Enseignant", "espace", true, true],
    ["Direction", "espace", false, false],
    ["Enseignant", "eleves", true, false],
    ["Parent", "paiements", true, false],
    ["Secrétariat", "utilisateurs", false, false],
  ];
  for (const [role, right, can, edit] of cases) {
    assert.equal(L.can(role, right), can, role + " " + right);
    assert.equal(L.canEdit(role, right), edit, role + " " + right + " (édition)");
  }
  assert.deepEqual(Object.keys(L.extraRights()).sort(), ["cahier", "espace", "presences"]);
  for (const [role, ok] of [["Administrateur", true], ["Direction", true], ["Secrétariat", true], ["Enseignant", false], ["Parent", false]])
    assert.equal(V.canJustify(role), ok, role);
});

test("dates, minutes of lateness and period names", () => {
  for (const [s, ok] of [["2026-02-28", true], ["2026-02-29", false], ["2028-02-29", true], ["2026-13-01", false], ["26-01-01", false], ["", false]])
    assert.equal(V.isDate(s), ok, s);
  for (const [t, want] of [["", 0], [" 15 ", 15], ["240", 240], ["241", null], ["0", null], ["1,5", null], ["abc", null]])
    assert.equal(V.parseMinutes(t), want, JSON.stringify(t));
  assert.equal(V.seanceName(1), "1re heure");
  assert.equal(V.seanceName(3), "3e heure");
});

test("roll call: what saving changes, justifications kept", () => {
  const existing = [
    { id: "a|e1|2026-01-12|2", eleve: "e1", type: "A", justifie: true, motif: "Maladie" },
    { id: "a|e2|2026-01-12|2", eleve: "e2", type: "A", justifie: false },
    { id: "a|e3|2026-01-12|2", eleve: "e3", type: "R", minutes: 10 },
    { id: "a|e4|2026-01-12|2", eleve: "e4", type: "R", minutes: 5 },
  ];
  const marks = {
    e1: { type: "A" },                 // unchanged: justification kept
    e2: { type: "P" },                 // now present: record removed
    e3: { type: "R", minutes: 10 },    // unchanged
    e4: { type: "R", minutes: 20 },    // minutes changed
    e5: { type: "A" },                 // new absence
    e6: { type: "R", minutes: 0 },     // new lateness, minutes unknown
    e7: { type: "P" },                 // present, nothing recorded
    e8: { type: "?" },                 // unknown mark counts as present
  };
  const ch = V.rollCallChanges(existing, marks, "c1", "2026-01-12", 2);
  assert.deepEqual(ch.remove.map((r) => r.eleve), ["e2"]);
  assert.deepEqual(ch.update.map((u) => [u.rec.eleve, u.type, u.minutes]), [["e4", "R", 20]]);
  assert.deepEqual(ch.add, [
    { id: "a|e5|2026-01-12|2", eleve: "e5", classe: "c1", date: "2026-01-12", seance: 2, type: "A", justifie: false },
    { id: "a|e6|2026-01-12|2", eleve: "e6", classe: "c1", date: "2026-01-12", seance: 2, type: "R", justifie: false, minutes: 0 },
  ]);
  // An absence turned into lateness is an update, and the other way round.
  const ch2 = V.rollCallChanges(existing, { e1: { type: "R", minutes: 3 }, e3: { type: "A" } }, "c1", "2026-01-12", 2);
  assert.deepEqual(ch2.update.map((u) => [u.rec.eleve, u.type, u.minutes]), [["e1", "R", 3], ["e3", "A", 0]]);
  assert.deepEqual([ch2.add.length, ch2.remove.length], [0, 0]);
});

test("term of a date, by default and from a calendar", () => {
  const cal = [{ debut: "2025-09-01", fin: "2025-11-30" }, { debut: "2025-12-01", fin: "2026-02-28" }, { debut: "2026-03-01", fin: "2026-07-15" }];
  const cases = [
    ["2025-09-15", null, 1], ["2025-12-20", null, 1], ["2026-01-05", null, 2], ["2026-03-31", null, 2], ["2026-04-01", null, 3],
    ["2026-08-10", null, 3], ["x", null, 0],
    ["2025-12-20", cal, 2], ["2026-03-02", cal, 3], ["2026-08-01", cal, 0], ["2025-09-01", cal, 1],
    // an incomplete calendar is ignored
    ["2025-12-20", cal.slice(0, 2), 1], ["2025-12-20", [{ debut: "bad", fin: "2026-01-01" }, cal[1], cal[2]], 1],
  ];
  for (const [d, c, want] of cases) assert.equal(V.termOf(d, c), want, d + " " + JSON.stringify(c));
});

test("attendance totals per pupil and term", () => {
  const recs = [
    { eleve: "e1", date: "2025-10-01", type: "A", justifie: true },
    { eleve: "e1", date: "2025-10-01", type: "A", justifie: false },
    { eleve: "e1", date: "2026-01-10", type: "A" },
    { eleve: "e1", date: "2025-11-03", type: "R", minutes: 15 },
    { eleve: "e1", date: "2025-11-04", type: "R" },
    { eleve: "e2", date: "2026-05-02", type: "R", minutes: 5 },
    { eleve: "e2", date: "bad", type: "A" },           // no term: counted in the year only
    { eleve: "e3", date: "2025-10-01", type: "P" },    // not an absence
    null,
  ];
  const t = V.totals(recs, null);
  assert.deepEqual(t.get("e1")[1], { heures: 2, justifiees: 1, nonJustifiees: 1, retards: 2, minutes: 15 });
  assert.deepEqual(t.get("e1")[2], { heures: 1, justifiees: 0, nonJustifiees: 1, retards: 0, minutes: 0 });
  assert.deepEqual(t.get("e1")[3], V.emptyTotal());
  assert.deepEqual(t.get("e1").an, { heures: 3, justifiees: 1, nonJustifiees: 2, retards: 2, minutes: 15 });
  assert.deepEqual(t.get("e2")[3], { heures: 0, justifiees: 0, nonJustifiees: 0, retards: 1, minutes: 5 });
  assert.deepEqual(t.get("e2").an, { heures: 1, justifiees: 0, nonJustifiees: 1, retards: 1, minutes: 5 });
  assert.equal(t.has("e3"), false);
  const lines = [
    [null, "Aucune absence ni aucun retard."],
    [t.get("e1")[1], "2 h d'absence (1 justifiée, 1 non justifiée) · 2 retards (15 min)"],
    [t.get("e1").an, "3 h d'absence (1 justifiée, 2 non justifiées) · 2 retards (15 min)"],
    [t.get("e2")[3], "0 h d'absence · 1 retard (5 min)"],
  ];
  for (const [x, want] of lines) assert.equal(V.totalLine(x), want);
});

test("monthly sheet of a class", () => {
  const students = [{ id: "e1", nom: "A" }, { id: "e2", nom: "B" }];
  const recs = [
    { eleve: "e1", date: "2026-02-02", seance: 1, type: "A" },
    { eleve: "e1", date: "2026-02-02", seance: 2, type: "A" },
    { eleve: "e1", date: "2026-02-02", seance: 3, type: "A", justifie: true },
    { eleve: "e1", date: "2026-02-27", seance: 1, type: "R" },
    { eleve: "e2", date: "2026-02-10", seance: 1, type: "R" },
    { eleve: "e2", date: "2026-03-01", seance: 1, type: "A" },   // other month
    { eleve: "x", date: "2026-02-10", seance: 1, type: "A" },    // other class
  ];
  const sh = V.monthSheet(students, recs, "2026-02");
  assert.equal(sh.days.length, 28);
  assert.deepEqual(sh.days.slice(0, 2), [{ day: 1, wd: 0 }, { day: 2, wd: 1 }]);   // 1 Feb 2026 is a Sunday
  assert.deepEqual(sh.rows.map((r) => [r.eleve.id, r.a, r.j, r.r]), [["e1", 2, 1, 1], ["e2", 0, 0, 1]]);
  assert.equal(V.cellText(sh.rows[0].cells[2]), "A2 J");
  assert.equal(V.cellText(sh.rows[0].cells[27]), "R");
  assert.equal(V.cellText(sh.rows[0].cells[3]), "");
  assert.equal(V.monthSheet(students, recs, "2026-2"), null);
  for (const [y, m, n] of [[2026, 2, 28], [2028, 2, 29], [2026, 4, 30], [2025, 12, 31]]) assert.equal(V.daysInMonth(y, m), n);
  assert.equal(V.monthName("2026-08"), "août 2026");
});

test("weeks of the class diary", () => {
  const cases = [["2026-01-14", "2026-01-12"], ["2026-01-12", "2026-01-12"], ["2026-01-18", "2026-01-12"], ["2026-03-01", "2026-02-23"], ["nope", ""]];
  for (const [d, want] of cases) assert.equal(V.mondayOf(d), want, d);
  assert.equal(V.addDays("2026-02-26", 6), "2026-03-04");
  assert.equal(V.addDays("2026-01-01", -7), "2025-12-25");
});

test("diary entries: checks", () => {
  const ok = { classe: "c", matiere: "m", date: "2026-01-12", contenu: "Chapitre 3" };
  const cases = [
    [ok, ""],
    [{ ...ok, classe: "" }, "Choisissez la classe."],
    [{ ...ok, matiere: "" }, "Choisissez la matière."],
    [{ ...ok, date: "2026-02-30" }, "Indiquez la date de la séance."],
    [{ ...ok, contenu: "  " }, "Indiquez le contenu de la séance ou les devoirs."],
    [{ ...ok, contenu: "", devoirs: "Exercice 4" }, ""],
    [{ ...ok, devoirs: "Exercice 4", pour: "2026-01-11" }, "Les devoirs ne peuvent pas être à rendre avant la séance."],
    [{ ...ok, devoirs: "Exercice 4", pour: "2026-01-14" }, ""],
    [{ ...ok, pour: "2026-01-14" }, "Indiquez les devoirs à faire pour le 14/01/2026."],
    [{ ...ok, devoirs: "x", pour: "14/01" }, "Date de remise invalide."],
  ];
  for (const [e, want] of cases) assert.equal(V.checkDiary(e), want, JSON.stringify(e));
});

test("diary entries: filter and order", () => {
  const entries = [
    { id: 1, classe: "c1", matiere: "m1", date: "2026-01-12", seance: 2, contenu: "Fractions", devoirs: "Ex. 1", pour: "2026-01-19" },
    { id: 2, classe: "c1", matiere: "m2", date: "2026-01-13", contenu: "Conjugaison", devoirs: "", pour: "" },
    { id: 3, classe: "c1", matiere: "m1", date: "2026-01-12", seance: 1, contenu: "Calcul mental", devoirs: "Ex. 2", pour: "2026-01-14" },
    { id: 4, classe: "c2", matiere: "m3", date: "2026-01-12", contenu: "Fractions" },
    { id: 5, classe: "c1", matiere: "m1", date: "2026-01-20", contenu: "Décimaux" },
    null,
  ];
  const ids = (f) => V.diaryRows(entries, f).map((e) => e.id);
  const c1 = new Set(["c1"]);
  const cases = [
    [{ classes: c1 }, [5, 2, 3, 1]],
    [{ classes: c1, from: "2026-01-12", to: "2026-01-18" }, [2, 3, 1]],
    [{ classes: c1, matiere: "m1" }, [5, 3, 1]],
    [{ classes: null, q: "fractions" }, [4, 1]],   // same day: the lesson without a period first
    [{ classes: c1, devoirs: true }, [3, 1]],
    [{ classes: c1, devoirs: true, from: "2026-01-15", to: "2026-01-21" }, [1]],
  ];
  for (const [f, want] of cases) assert.deepEqual(ids(f), want, JSON.stringify({ ...f, classes: f.classes && [...f.classes] }));
});
