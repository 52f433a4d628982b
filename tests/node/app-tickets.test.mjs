// Canteen and transport tickets: balances per pupil and kind, counts typed
// for a sale, use refused beyond what is left, roles.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createRequire } from "node:module";

const require = createRequire(import.meta.url);
const L = require("../../pages/src/app/00-logic.js");
const T = require("../../pages/src/app/09-tickets.js");

const TK = [
  { eleve: "a", type: "cantine", op: "vente", nombre: 20 },
  { eleve: "a", type: "cantine", op: "usage", nombre: 1 },
  { eleve: "a", type: "cantine", op: "usage", nombre: 1 },
  { eleve: "a", type: "transport", op: "vente", nombre: 5 },
  { eleve: "b", type: "cantine", op: "vente", nombre: 10, annule: true },
  { eleve: "b", type: "cantine", op: "vente", nombre: 3 },
  { eleve: "b", type: "cantine", op: "usage", nombre: 3 },
  { eleve: "c", type: "cantine", op: "vente", nombre: -4 },
  { eleve: "c", type: "cantine", op: "bizarre", nombre: 4 },
  null,
];

test("tickets sold, used and left per pupil and kind", () => {
  const cases = [
    ["cantine", "a", { vendus: 20, utilises: 2, reste: 18 }], ["transport", "a", { vendus: 5, utilises: 0, reste: 5 }],
    ["cantine", "b", { vendus: 3, utilises: 3, reste: 0 }], ["cantine", "c", { vendus: 0, utilises: 0, reste: 0 }],
    ["transport", "b", { vendus: 0, utilises: 0, reste: 0 }], ["cantine", "z", { vendus: 0, utilises: 0, reste: 0 }],
  ];
  for (const [type, eleve, want] of cases) assert.deepEqual(T.balance(TK, type, eleve), want, type + " " + eleve);
  assert.deepEqual([...T.balances(TK, "cantine").keys()], ["a", "b", "c"]);
});

test("count of a sale, and use beyond what is left", () => {
  for (const [s, want] of [["10", 10], [" 1 ", 1], ["500", 500], ["501", null], ["0", null], ["-2", null], ["2,5", null], ["", null], ["abc", null]])
    assert.equal(T.parseCount(s), want, s);
  const cases = [[{ reste: 3 }, 1, ""], [{ reste: 3 }, 3, ""], [{ reste: 3 }, 4, "Il ne reste que 3 tickets."], [{ reste: 1 }, 2, "Il ne reste que 1 ticket."],
    [{ reste: 0 }, 1, "Plus aucun ticket : vendez-en d'abord."], [{ reste: 5 }, 0, "Nombre de tickets invalide."]];
  for (const [b, n, want] of cases) assert.equal(T.useError(b, n), want, JSON.stringify([b, n]));
});

test("tickets are sold and used by the administration, the direction and the office", () => {
  for (const [role, can] of [["Administrateur", true], ["Direction", true], ["Secrétariat", true], ["Enseignant", false], ["Parent", false], ["Élève", false]])
    assert.deepEqual([L.can(role, "tickets"), L.canEdit(role, "tickets")], [can, can], role);
});
