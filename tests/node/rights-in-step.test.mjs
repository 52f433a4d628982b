// The page's copy of the server's rights table ("Profils et droits") and
// the server's own table for a new school say the same, and every part the
// screen offers has a name in the server's refusals.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import vm from "node:vm";
import { fileURLToPath } from "node:url";

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const cpp = fs.readFileSync(path.join(ROOT, "document/rights.cpp"), "utf8");
const page = fs.readFileSync(path.join(ROOT, "pages/src/app/35-droits.js"), "utf8");

function serverTable() {
  const body = cpp.slice(cpp.indexOf("json::Value defaultRights()"));
  const out = {};
  for (const m of body.slice(0, body.indexOf("\n}\n")).matchAll(/\{"([^"]+)", list\(\{([^}]*)\}\)\}/g))
    out[m[1]] = [...m[2].matchAll(/"([^"]+)"/g)].map((x) => x[1]);
  return out;
}
function pageLiteral(name) {
  const at = page.indexOf("var " + name + " =");
  assert.ok(at >= 0, name + " in the page");
  const end = page.indexOf(";\n", at);
  return vm.runInNewContext("(" + page.slice(page.indexOf("=", at) + 1, end) + ")");
}

test("the page's default rights are the server's", () => {
  const srv = serverTable(), def = pageLiteral("DEFAULT");
  assert.deepEqual(Object.keys(srv).sort(), ["Administrateur", "Direction", "Enseignant", "Parent", "Secrétariat", "Élève"].sort());
  for (const role of Object.keys(def)) assert.deepEqual([...def[role]].sort(), [...srv[role]].sort(), role);
  for (const role of ["Parent", "Élève"]) assert.deepEqual(srv[role], [], role);
});

test("every part of the rights screen is in the administrator's table and named in refusals", () => {
  const srv = serverTable(), parts = pageLiteral("PARTS").map((p) => p[0]);
  const named = new Set([...cpp.slice(cpp.indexOf("partName"), cpp.indexOf("auto it = names.find")).matchAll(/\{"([^"]+)", "/g)].map((m) => m[1]));
  for (const p of parts) {
    assert.ok(srv.Administrateur.includes(p), p + " for the administrator");
    assert.ok(named.has(p), p + " named");
  }
  for (const role of Object.keys(srv)) for (const p of srv[role]) assert.ok(named.has(p), p + " of " + role + " named");
});
