// Passwords and backup envelopes of the application, checked against an
// independent implementation (node:crypto) of the same file formats.
import { test } from "node:test";
import assert from "node:assert/strict";
import crypto from "node:crypto";
import { createRequire } from "node:module";

const require = createRequire(import.meta.url);
const C = require("../../pages/src/app/01-crypto.js");

test("passwords: salted hash, never the password itself", async () => {
  const a = await C.hashPassword("correct horse", 1000);
  const b = await C.hashPassword("correct horse", 1000);
  assert.notEqual(a.salt, b.salt);
  assert.notEqual(a.hash, b.hash);
  assert.ok(!JSON.stringify(a).includes("correct"));
  for (const [pass, rec, ok] of [["correct horse", a, true], ["correct horse", b, true], ["Correct horse", a, false], ["", a, false], ["correct horse", {}, false]])
    assert.equal(await C.checkPassword(pass, rec), ok, pass);
  // Same derivation as PBKDF2-HMAC-SHA256 of node:crypto.
  const want = crypto.pbkdf2Sync("correct horse", Buffer.from(a.salt, "base64"), 1000, 32, "sha256").toString("base64");
  assert.equal(a.hash, want);
});

test("ovbk envelope: metadata and fingerprint of the document", async () => {
  const doc = { school: { nom: "École Été", sid: "S1" }, dbv: 3, students: [{ id: "a" }, { id: "b" }], users: [], classes: "x" };
  const text = await C.makeOvbk(doc, "Mme Directrice", new Date(2026, 0, 5, 10, 0, 0));
  const env = JSON.parse(text);
  assert.equal(env.ovbk, 1);
  assert.equal(env.meta.sha256, crypto.createHash("sha256").update(env.data, "utf8").digest("hex"));
  assert.equal(env.meta.size, Buffer.byteLength(env.data, "utf8"));
  assert.deepEqual(env.meta.counts, { students: 2, users: 0 });
  assert.deepEqual([env.meta.school, env.meta.sid, env.meta.dbv, env.meta.by], ["École Été", "S1", 3, "Mme Directrice"]);
  assert.match(env.meta.id, /^BK-20260105-P/);
  assert.deepEqual((await C.openOvbk(env)).doc, doc);

  const tampered = [
    { ...env, data: env.data.replace("Été", "Ete") },
    { ...env, meta: { ...env.meta, sha256: undefined } },
    { ...env, ovbk: 2 },
    { data: "[]", meta: { sha256: crypto.createHash("sha256").update("[]").digest("hex") }, ovbk: 1 },
  ];
  for (const t of tampered) assert.ok((await C.openOvbk(t)).err, JSON.stringify(t).slice(0, 80));
});

// What the server writes: PBKDF2-SHA256 210000, AES-256-GCM, tag after the ciphertext.
function nodeSeal(text, pass, it = 210000) {
  const salt = crypto.randomBytes(16), iv = crypto.randomBytes(12);
  const key = crypto.pbkdf2Sync(Buffer.from(pass, "utf8"), salt, it, 32, "sha256");
  const c = crypto.createCipheriv("aes-256-gcm", key, iv);
  const ct = Buffer.concat([c.update(text, "utf8"), c.final(), c.getAuthTag()]);
  return { alg: "AES-256-GCM", data: ct.toString("base64"), it, iv: iv.toString("base64"), kdf: "PBKDF2-SHA256", ovenc: 1, salt: salt.toString("base64") };
}
function nodeOpen(env, pass) {
  const key = crypto.pbkdf2Sync(Buffer.from(pass, "utf8"), Buffer.from(env.salt, "base64"), env.it, 32, "sha256");
  const all = Buffer.from(env.data, "base64");
  const d = crypto.createDecipheriv("aes-256-gcm", key, Buffer.from(env.iv, "base64"));
  d.setAuthTag(all.subarray(all.length - 16));
  return Buffer.concat([d.update(all.subarray(0, all.length - 16)), d.final()]).toString("utf8");
}

test("ovenc envelope: same format both ways, wrong password and tampering refused", async () => {
  const plain = JSON.stringify({ ovbk: 1, data: "{\"é\":1}" });
  const sealed = JSON.parse(await C.sealOvenc(plain, "mot de passe é"));
  assert.deepEqual(Object.keys(sealed), ["alg", "data", "it", "iv", "kdf", "ovenc", "salt"]);
  assert.equal(sealed.it, 210000);
  assert.equal(nodeOpen(sealed, "mot de passe é"), plain);

  const fromServer = nodeSeal(plain, "mot de passe é");
  assert.deepEqual(await C.openOvenc(fromServer, "mot de passe é"), { text: plain });
  const flip = (b64) => { const b = Buffer.from(b64, "base64"); b[0] ^= 1; return b.toString("base64"); };
  const bad = [
    [fromServer, "mot de passe e"],
    [{ ...fromServer, data: flip(fromServer.data) }, "mot de passe é"],
    [{ ...fromServer, iv: flip(fromServer.iv) }, "mot de passe é"],
    [{ ...fromServer, salt: flip(fromServer.salt) }, "mot de passe é"],
    [{ ...fromServer, alg: "AES-128-CBC" }, "mot de passe é"],
    [{ ...fromServer, it: 0 }, "mot de passe é"],
  ];
  for (const [env, pass] of bad) assert.ok((await C.openOvenc(env, pass)).err);
});

test("reading a backup file: plain, encrypted, cancelled, not a backup", async () => {
  const doc = { students: [{ id: 1, nom: "Ngô" }] };
  const ovbk = await C.makeOvbk(doc, "x");
  let asked = 0;
  const ask = (p) => async () => { asked++; return p; };
  assert.deepEqual((await C.readBackup(ovbk, ask("jamais"))).doc, doc);
  assert.equal(asked, 0);
  const enc = JSON.stringify(nodeSeal(ovbk, "secret123"));
  assert.deepEqual((await C.readBackup(enc, ask("secret123"))).doc, doc);
  assert.ok((await C.readBackup(enc, ask("autre"))).err);
  assert.deepEqual(await C.readBackup(enc, ask(null)), { cancelled: true });
  assert.equal(asked, 3);
  for (const t of ["pas du json", "{}", JSON.stringify(doc)]) assert.ok((await C.readBackup(t, ask("x"))).err, t);
});
