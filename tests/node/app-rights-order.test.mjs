// The rights of every screen as the packed page has them: the pure files
// loaded in the page's order (sorted by name), so that two ways of adding
// rights cannot undo each other.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createRequire } from "node:module";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const require = createRequire(import.meta.url);
const dir = path.join(path.dirname(fileURLToPath(import.meta.url)), "../../pages/src/app");
const pure = fs.readdirSync(dir).filter((f) => /^0\d-.*\.js$/.test(f)).sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
let L;
for (const f of pure) {
  const m = require(path.join(dir, f));
  if (f === "00-logic.js") L = m;
}

test("screens whose rights are added by name keep them beside the table-added ones", () => {
  const cases = [
    // [right, role, can, canEdit]
    ["caisse", "Secrétariat", true, true],
    ["caisse", "Enseignant", false, false],
    ["depenses", "Direction", true, true],
    ["depenses", "Secrétariat", true, false],
    ["tickets", "Secrétariat", true, true],
    ["tickets", "Parent", false, false],
    ["coherence", "Administrateur", true, true],
    ["coherence", "Secrétariat", false, false],
    ["calendrier", "Direction", true, true],
    ["calendrier", "Enseignant", true, false],
    ["portail", "Administrateur", true, true],
    ["portail", "Direction", true, false],
    ["portail", "Secrétariat", false, false],
    ["presences", "Enseignant", true, true],
    ["cahier", "Secrétariat", true, false],
    ["promotion", "Direction", true, true],
    ["emplois", "Enseignant", true, false],
    ["certificats", "Secrétariat", true, true],
    ["notes", "Enseignant", true, true],
  ];
  for (const [right, role, can, edit] of cases) {
    assert.equal(L.can(role, right), can, role + " can " + right);
    assert.equal(L.canEdit(role, right), edit, role + " canEdit " + right);
  }
  const names = Object.keys(L.extraRights());
  for (const r of ["caisse", "depenses", "tickets", "coherence", "calendrier", "portail", "presences"])
    assert.ok(names.includes(r), r + " among the added rights");
  assert.ok(!names.includes("0"), "no right named by a letter of another right");
});
