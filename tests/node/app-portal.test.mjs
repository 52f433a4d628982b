// Families' portal settings: address and key checks, the key kept as a
// fingerprint only, what is published, the screen's roles.
import { test } from "node:test";
import assert from "node:assert/strict";
import crypto from "node:crypto";
import { createRequire } from "node:module";

const require = createRequire(import.meta.url);
const L = require("../../pages/src/app/00-logic.js");
const P = require("../../pages/src/app/08-portal.js");

test("portal address", () => {
  const cases = [
    ["https://portail.ecole.example", ""], ["https://portail.ecole.example:8443/familles?x=1", ""], ["  https://p.example/ ", ""],
    ["", "Indiquez l'adresse du portail."], ["portail.example", /commence par https/],
    ["http://portail.example", /https:\/\//], ["ftp://portail.example", /https:\/\//],
    ["https://admin:secret@portail.example", /identifiant/], ["https://", /nom du serveur/], ["https://por tail.example", /nom du serveur/],
  ];
  for (const [url, want] of cases) {
    if (want instanceof RegExp) assert.match(P.checkUrl(url), want, url);
    else assert.equal(P.checkUrl(url), want, url);
  }
});

test("portal key: checked, and kept only as a fingerprint", async () => {
  for (const [k, ok] of [["0123456789abcdef", true], ["court", false], ["0123456789 abcdef", false], ["", false]]) assert.equal(P.checkKey(k) === "", ok, k);
  const key = "cle-du-portail-2026";
  const fp = await P.fingerprint(key);
  assert.equal(fp, crypto.createHash("sha256").update(key).digest("hex").slice(0, 16));
  assert.ok(!fp.includes(key));
  assert.notEqual(await P.fingerprint(key + "x"), fp);
});

test("what is published", () => {
  const doc = {
    students: [{ id: "a", classe: "c1", famille: "f1" }, { id: "b", classe: "c1", famille: "f2" }, { id: "c", classe: "c2", famille: "f1" }, { id: "d", classe: "", famille: "" }],
    families: [{ id: "f1" }, { id: "f2" }, { id: "f3" }],
  };
  const s = (o) => ({ ...P.of({}), actif: true, ...o });
  const cases = [
    [P.of({}), [], []],
    [s({ portee: "aucun" }), [], []],
    [s({ portee: "tous" }), ["a", "b", "c", "d"], ["f1", "f2"]],
    [s({ portee: "tous", actif: false }), [], []],
    [s({ portee: "classes", classes: ["c1"] }), ["a", "b"], ["f1", "f2"]],
    [s({ portee: "classes", classes: ["c1"], exclus: ["b"] }), ["a"], ["f1"]],
    [s({ portee: "classes", classes: [] }), [], []],
  ];
  for (const [set, st, fa] of cases) {
    const r = P.published(doc, set);
    assert.deepEqual([r.students.map((x) => x.id), r.families.map((x) => x.id)], [st, fa], JSON.stringify(set));
  }
  assert.deepEqual(P.of({ portal: { portee: "n'importe", classes: "x" } }), { actif: false, adresse: "", cleEmpreinte: "", cleDate: "", portee: "aucun", classes: [], exclus: [] });
});

test("the portal settings belong to the administrator; the direction reads them", () => {
  const cases = [["Administrateur", true, true], ["Direction", true, false], ["Secrétariat", false, false], ["Enseignant", false, false], ["Parent", false, false]];
  for (const [role, can, edit] of cases) assert.deepEqual([L.can(role, "portail"), L.canEdit(role, "portail")], [can, edit], role);
});
