// Rules of the weekly timetables: conflicts of teachers and rooms.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createRequire } from "node:module";

const require = createRequire(import.meta.url);
const L = require("../../pages/src/app/00-logic.js");
const T = require("../../pages/src/app/05-timetable.js");

const slot = (classe, jour, seance, prof, salle, matiere = "m") => ({ id: T.slotId(classe, jour, seance), classe, jour, seance, prof, salle, matiere });

test("rights of the timetables", () => {
  for (const [role, can, edit] of [["Administrateur", true, true], ["Secrétariat", true, true], ["Enseignant", true, false], ["Parent", false, false]]) {
    assert.equal(L.can(role, "emplois"), can, role);
    assert.equal(L.canEdit(role, "emplois"), edit, role);
  }
});

test("conflicts of teachers and rooms", () => {
  const slots = [
    slot("c1", 1, 1, "p1", "B12"), slot("c2", 1, 1, "p1", "B14"),          // same teacher, Monday 1st hour
    slot("c3", 1, 1, "p2", " b12 "),                                      // same room (case and blanks ignored)
    slot("c1", 1, 2, "p1", "B12"), slot("c2", 2, 2, "p1", "B12"),          // different times: no conflict
    slot("c4", 3, 4, "", ""), slot("c5", 3, 4, "", ""),                    // neither teacher nor room
    slot("c6", 5, 8, "p3", "Labo"), slot("c6", 5, 8, "p3", "Labo"),        // twice in the same class: not a clash between classes
    null, { classe: "c7", prof: "p1", salle: "B12" },                     // no time
  ];
  const got = T.conflicts(slots).map((g) => [g.kind, g.key, g.jour, g.seance, g.slots.map((s) => s.classe)]);
  assert.deepEqual(got, [["prof", "p1", 1, 1, ["c1", "c2"]], ["salle", "b12", 1, 1, ["c1", "c3"]]]);
  assert.deepEqual(T.conflicts([]), []);
});

test("clashes of a slot about to be saved", () => {
  const slots = [slot("c1", 1, 1, "p1", "B12"), slot("c2", 1, 1, "p2", "B14"), slot("c3", 2, 1, "p1", "B12")];
  const cases = [
    [slot("c4", 1, 1, "p1", "A1"), [["prof", "c1"]]],
    [slot("c4", 1, 1, "p9", "b14"), [["salle", "c2"]]],
    [slot("c4", 1, 1, "p2", "B12"), [["salle", "c1"], ["prof", "c2"]]],
    [slot("c1", 1, 1, "p1", "B12"), []],                 // its own class: replacing the slot
    [slot("c4", 1, 2, "p1", "B12"), []],
    [slot("c4", 1, 1, "", ""), []],
  ];
  for (const [s, want] of cases) assert.deepEqual(T.clashesOf(s, slots).map((x) => [x.kind, x.slot.classe]), want, JSON.stringify(s));
});

test("hours per subject", () => {
  assert.deepEqual(T.hoursBySubject([slot("c", 1, 1, "", "", "a"), slot("c", 1, 2, "", "", "a"), slot("c", 2, 1, "", "", "b"), null, { matiere: "" }]), { a: 2, b: 1 });
});
