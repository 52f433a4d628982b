// Rules of the exam documents: room sizes and seating plans.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createRequire } from "node:module";

const require = createRequire(import.meta.url);
const L = require("../../pages/src/app/00-logic.js");
const E = require("../../pages/src/app/07-exams.js");

test("rights of the exam documents", () => {
  const cases = [["Enseignant", "examens", true], ["Secrétariat", "placement", true], ["Enseignant", "placement", false], ["Parent", "examens", false]];
  for (const [role, right, can] of cases) assert.equal(L.can(role, right), can, role + " " + right);
});

test("room sizes", () => {
  const cases = [[["5", "6"], { rows: 5, cols: 6 }], [[" 30 ", "1"], { rows: 30, cols: 1 }], [["0", "4"], null], [["31", "4"], null], [["4,5", "4"], null], [["", "4"], null]];
  for (const [[r, c], want] of cases) assert.deepEqual(E.parseSize(r, c), want, r + "x" + c);
  assert.deepEqual([E.seatName(0, 0), E.seatName(2, 4)], ["A1", "C5"]);
});

test("seating plans: neighbours from different classes, overflow", () => {
  const cls = (name, n) => Array.from({ length: n }, (_, i) => name + (i + 1));
  const ids = (plan) => plan.seats.map((row) => row.map((p) => p || "-"));
  // Two classes of the same size: a checkerboard.
  assert.deepEqual(ids(E.seatingPlan([cls("a", 3), cls("b", 3)], 2, 3)), [["a1", "b1", "a2"], ["b2", "a3", "b3"]]);
  // Three classes: no two side by side or one behind the other from the same class.
  const p3 = E.seatingPlan([cls("a", 4), cls("b", 4), cls("c", 4)], 4, 3);
  for (let r = 0; r < 4; r++) for (let c = 0; c < 3; c++) {
    const k = p3.seats[r][c][0];
    if (c > 0) assert.notEqual(p3.seats[r][c - 1][0], k, "voisins " + r + "," + c);
    if (r > 0) assert.notEqual(p3.seats[r - 1][c][0], k, "devant " + r + "," + c);
  }
  // One class runs out: the others fill the seats; empty seats at the end.
  assert.deepEqual(ids(E.seatingPlan([cls("a", 1), cls("b", 4)], 2, 3)), [["a1", "b1", "b2"], ["b3", "b4", "-"]]);
  // More pupils than seats: the rest is listed, in class order.
  const over = E.seatingPlan([cls("a", 3), cls("b", 2), []], 1, 3);
  assert.deepEqual(ids(over), [["a1", "b1", "a2"]]);
  assert.deepEqual(over.overflow, ["a3", "b2"]);
  assert.deepEqual(E.seatingPlan([], 1, 2), { seats: [[null, null]], overflow: [] });
});
