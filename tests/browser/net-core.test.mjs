// The page's document functions against the real server: random batches of
// operations are sent through api/sync and applied locally with OvCore; the
// server's document and fingerprints must equal the page's after each batch.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import zlib from "node:zlib";
import { createRequire } from "node:module";
import { startServer, postSession, request, ROOT, serverBinary } from "./harness.mjs";

const require = createRequire(import.meta.url);
const C = require(path.join(ROOT, "pages/src/net/core.js"));

function rng(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = Math.imul(s ^ (s >>> 15), 1 | s);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const pick = (r, list) => list[Math.floor(r() * list.length)];
const NUMBERS = [0, 1, 2, 7, -3, 1.5, 0.1, 1e21, 1e-7, 123456789.125, 2 ** 53];
const IDS = [1, 2, "1", "2", "x", 1.5, 1e21, true, null];

function value(r, depth = 0) {
  switch (Math.floor(r() * (depth > 1 ? 4 : 7))) {
    case 0: return pick(r, NUMBERS);
    case 1: return pick(r, ["", "é", "Aïcha", "a|b", "<&>"]);
    case 2: return pick(r, [true, false, null]);
    case 3: return [pick(r, NUMBERS), "t"].slice(0, Math.floor(r() * 3));
    case 4: { const o = {}; for (let i = 0; i < 1 + r() * 3; i++) o[pick(r, ["n", "id", "t", "u"])] = value(r, depth + 1); return o; }
    case 5: return { id: pick(r, IDS), n: value(r, depth + 1) };
    default: return { t: pick(r, ["T1", "T2"]), u: "U", a: pick(r, ["A", "B"]), d: pick(r, ["", "D"]) };
  }
}

function segment(r) {
  const k = r();
  if (k < 0.45) return pick(r, ["l", "journal", "seq", "o", "n", "id", "recu"]);
  if (k < 0.75) return { i: pick(r, IDS) };
  if (k < 0.9) return { j: pick(r, ["T1|U|A|", "T2|U|B|D", "T1|U|A|D"]) };
  return pick(r, [3, null, {}, { j: 1 }, ["l"]]); // invalid: the operation is skipped
}

function op(r) {
  const p = [];
  if (r() < 0.95) p.push(pick(r, ["l", "journal", "seq", "o", "x"]));
  for (let n = Math.floor(r() * 4); n > 0; n--) p.push(segment(r));
  if (r() < 0.02) while (p.length < 15) p.push("z");
  const o = { p };
  const k = r();
  if (k < 0.2) o.d = true;
  else if (k < 0.35) { o.v = pick(r, NUMBERS); o.m = true; }
  else if (k < 0.97) o.v = value(r);
  if (r() < 0.05) o.v = value(r); // a value next to "d": ignored
  return o;
}

test("the server and the page apply operations alike", async (t) => {
  const srv = await startServer();
  t.after(() => srv.close());
  const cookie = await postSession(srv);
  const r = rng(61);
  const local = {};
  let since = 0;
  for (let batch = 0; batch < 120; batch++) {
    const ops = Array.from({ length: 1 + Math.floor(r() * 6) }, () => op(r));
    const res = await request(srv.port, "/ancien/api/sync", { cookie, body: { cid: "cmp", since, user: "", ops, chk: true } });
    assert.equal(res.status, 200, res.body);
    since = res.json.rev;
    C.applyOps(local, ops);
    const state = (await request(srv.port, "/ancien/api/state", { cookie })).json;
    assert.deepStrictEqual(state.db, local, "batch " + batch + " " + JSON.stringify(ops));
    assert.deepStrictEqual(res.json.chk, C.fingerprints(local), "fingerprints after batch " + batch);
  }
  assert.ok(Object.keys(local).length > 0, "the batches did build a document");
});

// Arrays compared by identity carry no order: sort them by their keys.
function canon(v, top) {
  if (Array.isArray(v)) {
    const items = v.map((x) => canon(x, null));
    const keyed = v.every((x) => C.isObj(x) && (top === "journal" || typeof x.id === "string" || typeof x.id === "number"));
    if (!keyed) return items;
    const keys = v.map((x) => (top === "journal" ? C.jkey(x) : C.idStr(x.id)));
    if (new Set(keys).size !== keys.length) return items;
    return items.map((x, i) => [keys[i], x]).sort((a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0)).map((e) => e[1]);
  }
  if (C.isObj(v)) {
    const o = {};
    for (const k of Object.keys(v)) o[k] = canon(v[k], top === undefined ? k : null);
    return o;
  }
  return v;
}

test("a difference sent by a page rebuilds its copy on the server", async (t) => {
  const srv = await startServer();
  t.after(() => srv.close());
  const cookie = await postSession(srv);
  const r = rng(7);
  let since = 0;
  let before = {};
  for (let round = 0; round < 40; round++) {
    // The page's next copy: its previous one with random operations applied.
    const after = C.clone(before);
    C.applyOps(after, Array.from({ length: 1 + Math.floor(r() * 5) }, () => op(r)));
    const ops = C.diff(before, after);
    const res = await request(srv.port, "/ancien/api/sync", { cookie, body: { cid: "page", since, user: "", ops, chk: false } });
    assert.equal(res.status, 200, res.body);
    since = res.json.rev;
    const db = (await request(srv.port, "/ancien/api/state", { cookie })).json.db || {};
    const want = C.clone(after);
    // Counters only grow on the server: a lowered counter keeps the server's value.
    if (C.isObj(db.seq) && C.isObj(want.seq)) {
      for (const k of Object.keys(want.seq)) {
        if (typeof want.seq[k] === "number" && typeof db.seq[k] === "number" && db.seq[k] > want.seq[k]) want.seq[k] = db.seq[k];
      }
    }
    assert.deepStrictEqual(canon(db), canon(want), "round " + round + " " + JSON.stringify(ops));
    before = db;
  }
});

test("the served page inflates back to the assembled page, byte for byte", async (t) => {
  const gen = path.join(path.dirname(serverBinary()), "generated", "pages");
  if (!fs.existsSync(path.join(gen, "ancien.html"))) return t.skip("assembled pages not beside the binary");
  const srv = await startServer();
  t.after(() => srv.close());
  for (const model of ["nouveau", "ancien"]) {
    const served = await request(srv.port, "/" + model + "/");
    assert.equal(served.status, 200);
    assert.equal(served.headers["cache-control"], "no-store");
    const m = /var D="([A-Za-z0-9+/=]*)";/.exec(served.body);
    assert.ok(m, "base64 data in the bootstrap");
    const inflated = zlib.inflateRawSync(Buffer.from(m[1], "base64"));
    assert.ok(inflated.equals(fs.readFileSync(path.join(gen, model + ".html"))), model);
    assert.ok(m[1].length < inflated.length, "compressed");
  }
});
