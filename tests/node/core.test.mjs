// The page's pure document functions: the operations must give the same
// results as the server, the difference of two copies must rebuild the new
// one, and the fingerprints must match the server's.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { createRequire } from "node:module";
import { fileURLToPath } from "node:url";

const require = createRequire(import.meta.url);
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const C = require(path.join(root, "pages/src/net/core.js"));

const J = { t: "T", u: "U", a: "A", d: "D" };
const path15 = Array.from({ length: 15 }, (_, i) => "k" + i);
const path14 = Array.from({ length: 14 }, (_, i) => "k" + i);

// [name, doc, ops, expected doc, expected count]
const OPS = [
  ["set at root", {}, [{ p: ["a"], v: 1 }], { a: 1 }, 1],
  ["number replaced by object", { a: 5 }, [{ p: ["a", "b"], v: 1 }], { a: { b: 1 } }, 1],
  ["delete under a number", { a: 5 }, [{ p: ["a", "b"], d: true }], { a: 5 }, 1],
  ["containers created", {}, [{ p: ["x", "y", "z"], v: true }], { x: { y: { z: true } } }, 1],
  ["number id found by text", { l: [{ id: 7 }] }, [{ p: ["l", { i: "7" }], v: { id: 7, n: "A" } }], { l: [{ id: 7, n: "A" }] }, 1],
  ["missing id appended", { l: [{ id: 7 }] }, [{ p: ["l", { i: "8" }], v: { id: 8 } }], { l: [{ id: 7 }, { id: 8 }] }, 1],
  ["no element made below a missing id", { l: [{ id: 7 }] }, [{ p: ["l", { i: "8" }, "n"], v: "A" }], { l: [{ id: 7 }] }, 1],
  ["empty array left by a deep miss", {}, [{ p: ["l", { i: "8" }, "n"], v: "A" }], { l: [] }, 1],
  ["array created for an element", {}, [{ p: ["l", { i: "8" }], v: { id: 8 } }], { l: [{ id: 8 }] }, 1],
  ["element deleted, order kept", { l: [{ id: 1 }, { id: 2 }, { id: 3 }] }, [{ p: ["l", { i: "2" }], d: true }], { l: [{ id: 1 }, { id: 3 }] }, 1],
  ["maximum keeps the larger", { seq: { recu: 9 } }, [{ p: ["seq", "recu"], v: 5, m: true }], { seq: { recu: 9 } }, 1],
  ["maximum raises", { seq: { recu: 9 } }, [{ p: ["seq", "recu"], v: 12, m: true }], { seq: { recu: 12 } }, 1],
  ["maximum over a text", { seq: { recu: "x" } }, [{ p: ["seq", "recu"], v: 5, m: true }], { seq: { recu: 5 } }, 1],
  ["invalid paths skipped", { a: 1 }, [{ p: [], v: 1 }, { p: path15, v: 1 }, { p: [{ i: "1" }], v: 1 }, { p: ["a", 3], v: 1 }, { p: "a", v: 1 }], { a: 1 }, 0],
  ["fourteen segments accepted", {}, [{ p: path14, v: 1 }], path14.reduceRight((acc, k) => ({ [k]: acc }), 1), 1],
  ["no value, no delete: skipped", { a: 1 }, [{ p: ["a"] }], { a: 1 }, 0],
  ["null is a value", { a: 1 }, [{ p: ["a"], v: null }], { a: null }, 1],
  ["delete ignores the value", { a: 1 }, [{ p: ["a"], d: true, v: 9 }], {}, 1],
  ["journal entry by key", { journal: [J] }, [{ p: ["journal", { j: "T|U|A|D" }], d: true }], { journal: [] }, 1],
  ["count skips the invalid", {}, [{ p: ["a"], v: 1 }, { p: [1], v: 2 }, { p: ["b"], v: 3 }], { a: 1, b: 3 }, 2],
  ["later sees earlier", {}, [{ p: ["l"], v: [] }, { p: ["l", { i: "1" }], v: { id: "1" } }, { p: ["l", { i: "1" }, "n"], v: 2 }], { l: [{ id: "1", n: 2 }] }, 3],
  ["first duplicate wins", { l: [{ id: 1, n: 1 }, { id: "1", n: 2 }] }, [{ p: ["l", { i: 1 }, "n"], v: 9 }], { l: [{ id: 1, n: 9 }, { id: "1", n: 2 }] }, 1],
  ["null id matches <nil>", { l: [{ id: null }, { x: 1 }] }, [{ p: ["l", { i: null }, "n"], v: 1 }], { l: [{ id: null, n: 1 }, { x: 1 }] }, 1],
  ["non-objects never matched", { l: [7, "7", { id: 7 }] }, [{ p: ["l", { i: "7" }], d: true }], { l: [7, "7"] }, 1],
  ["wrong container replaced", { l: { a: 1 } }, [{ p: ["l", { i: "1" }], v: { id: 1 } }], { l: [{ id: 1 }] }, 1],
  ["j must be a text", { journal: [J] }, [{ p: ["journal", { j: 1 }], d: true }], { journal: [J] }, 0],
  ["__proto__ is a plain member", {}, [{ p: ["__proto__", "x"], v: 1 }], JSON.parse('{"__proto__":{"x":1}}'), 1],
];

test("operations give the server's results", () => {
  for (const [name, doc, ops, want, count] of OPS) {
    const d = C.clone(doc);
    const n = C.applyOps(d, ops);
    assert.deepStrictEqual(d, want, name);
    assert.equal(n, count, name + " (count)");
  }
  assert.equal(Object.getPrototypeOf(C.clone(JSON.parse('{"__proto__":{"x":1}}'))), Object.prototype);
  assert.equal({}.x, undefined, "no prototype was touched");
});

// Random batches on a small vocabulary, so that operations meet: same ids as
// numbers and texts, journal keys, deep paths, invalid segments, deletions.
function randomOp(r) {
  const pick = (l) => l[Math.floor(r() * l.length)];
  const ids = [1, 2, "1", "3", true, null];
  const val = (d = 0) => pick([
    () => pick([0, 1, 5, 1.5, "a", "", true, null]),
    () => ({ id: pick(ids), n: d < 2 ? val(d + 1) : 0 }),
    () => ({ t: pick(["T", "X"]), u: "U", a: "A", d: pick(["D", ""]) }),
    () => (d < 2 ? [val(d + 1)] : []),
    () => ({ x: d < 2 ? val(d + 1) : 1 }),
  ])();
  const seg = () => pick([() => pick(["l", "journal", "n", "id", "t", "x"]), () => ({ i: pick(ids) }),
    () => ({ j: pick(["T|U|A|D", "X|U|A|", "T|U|A|"]) }), () => 3])();
  const p = [pick(["l", "journal", "seq", "x"])];
  for (let n = Math.floor(r() * 4); n > 0; n--) p.push(seg());
  const k = r();
  return k < 0.25 ? { p, d: true } : k < 0.35 ? { p, v: pick([1, 4, 9]), m: true } : { p, v: val() };
}

// Reference: every element look-up is a first-match scan of the array.
function refFind(arr, s) {
  const key = (el) => (el === null || typeof el !== "object" || Array.isArray(el) ? null
    : s.k === "i" ? (Object.prototype.hasOwnProperty.call(el, "id") ? C.idStr(el.id) : null) : C.jkey(el));
  for (let n = 0; n < arr.length; n++) if (key(arr[n]) === s.key) return n;
  return -1;
}
function refMutate(node, segs, at, leaf, create) {
  const s = segs[at], last = at === segs.length - 1;
  const isObj = (v) => v !== null && typeof v === "object" && !Array.isArray(v);
  const set = (o, k, v) => Object.defineProperty(o, k, { value: v, writable: true, enumerable: true, configurable: true });
  if (s.k === "k") {
    if (!isObj(node) && !create) return node;
    const obj = isObj(node) ? node : {};
    const has = Object.prototype.hasOwnProperty.call(obj, s.key);
    if (last) {
      const r = leaf(has ? obj[s.key] : undefined, has);
      if (r.del) delete obj[s.key];
      else set(obj, s.key, r.v);
    } else if (has || create) set(obj, s.key, refMutate(has ? obj[s.key] : null, segs, at + 1, leaf, create));
    return obj;
  }
  if (!Array.isArray(node) && !create) return node;
  const arr = Array.isArray(node) ? node : [];
  const n = refFind(arr, s);
  if (last) {
    const r = leaf(n >= 0 ? arr[n] : undefined, n >= 0);
    if (r.del) { if (n >= 0) arr.splice(n, 1); }
    else if (n >= 0) arr[n] = r.v;
    else arr.push(r.v);
  } else if (n >= 0) arr[n] = refMutate(arr[n], segs, at + 1, leaf, create);
  return arr;
}
function refApply(doc, ops) {
  let count = 0;
  for (const op of ops) {
    const segs = op !== null && typeof op === "object" ? C.parseSegs(op.p) : null;
    if (!segs || segs[0].k !== "k") continue;
    const del = op.d === true;
    if (!del && (!("v" in op) || op.v === undefined)) continue;
    const v = C.clone(op.v);
    const leaf = del ? () => ({ del: true })
      : op.m === true ? (cur, has) => ({ v: has && typeof cur === "number" && typeof v === "number" && cur > v ? cur : v })
      : () => ({ v });
    refMutate(doc, segs, 0, leaf, !del);
    count++;
  }
  return count;
}

// Long batches over arrays with repeated keys: appends, deletions that shift
// the later elements, replacements and member changes that alter a key, the
// same index shared by several calls, and a fresh one per call.
test("indexed batches equal a first-match scan", () => {
  const r = rng(4242);
  for (let round = 0; round < 300; round++) {
    const start = { l: [{ id: 1 }, { id: 2, n: [{ id: 1 }] }, { id: "3" }, { id: 1, n: 2 }, 7, { id: 2 }, { id: true }],
      journal: [{ t: "T", u: "U", a: "A", d: "D" }, { t: "X", u: "U", a: "A", d: "" }, { t: "T", u: "U", a: "A", d: "D" }, "T|U|A|D"] };
    const ref = C.clone(start), shared = C.clone(start), fresh = C.clone(start);
    const ix = C.newIndex();
    for (let b = 0; b < 4; b++) {
      const ops = Array.from({ length: 1 + Math.floor(r() * 40) }, () => randomOp(r));
      const want = refApply(ref, ops);
      assert.equal(C.applyOps(shared, ops, ix), want, "count");
      assert.equal(C.applyOps(fresh, ops), want, "count");
      assert.deepStrictEqual(shared, ref, "round " + round + " " + JSON.stringify(ops));
      assert.deepStrictEqual(fresh, ref, "round " + round + " " + JSON.stringify(ops));
      for (const op of ops) assert.deepStrictEqual(C.valueAt(shared, op.p, ix), C.valueAt(ref, op.p));
    }
  }
});

test("a placed value is never shared", () => {
  const v = { id: 1, tags: ["a"] };
  const d = {};
  C.applyOps(d, [{ p: ["l", { i: "1" }], v }]);
  v.tags.push("b");
  assert.deepStrictEqual(d, { l: [{ id: 1, tags: ["a"] }] });
});

test("identifier texts", () => {
  const cases = [
    [12, "12"], [1.5, "1.5"], [1e21, "1" + "0".repeat(21)], [1e-7, "0.0000001"], [-2.5e-8, "-0.000000025"],
    [0.1 + 0.2, "0.30000000000000004"], [123456789012345680000, "123456789012345680000"], [1.2345e25, "12345" + "0".repeat(21)],
    [5e-324, "0." + "0".repeat(323) + "5"], [0, "0"], ["7", "7"], ["", ""], [true, "true"], [false, "false"],
    [null, "<nil>"], [undefined, "<nil>"],
  ];
  for (const [v, s] of cases) assert.equal(C.idStr(v), s, String(v));
  assert.notEqual(C.idStr({}), "<nil>");
  assert.notEqual(C.idStr([]), C.idStr({}));
  assert.equal(C.idStr({ b: 1, a: [2] }), C.idStr({ a: [2], b: 1 }));
  assert.notEqual(C.idStr({ a: 1 }), C.idStr({ a: "1" }));
  assert.equal(C.jkey({ t: "2026-01-02 10:00", u: "Marie", a: "Note", d: 12 }), "2026-01-02 10:00|Marie|Note|12");
  assert.equal(C.jkey({ t: "x" }), "x|<nil>|<nil>|<nil>");
  assert.equal(C.jkey("T|U|A|D"), "");
});

test("fingerprints", () => {
  const h = (s) => C.fnv1a(s);
  assert.equal(h(""), 0x811c9dc5);
  assert.equal(h("a"), 0xe40c292c);
  assert.equal(h("foobar"), 0xbf9cf968);
  const cases = [
    [{}, {}],
    [{ n: 5, s: "x", l: [] }, { l: [0, 0] }],
    [{ l: [{ id: 1 }, { id: "1" }] }, { l: [2, 0] }],
    [{ l: [{ id: 1 }, 3, { x: 2 }] }, { l: [3, h("i:1")] }],
    [{ o: { a: 1, b: 2 } }, { o: [2, (h("a") ^ h("b")) >>> 0] }],
    [{ journal: [J, { t: "x" }] }, { journal: [2, (h("T|U|A|D") ^ h("x|<nil>|<nil>|<nil>")) >>> 0] }],
    [{ l: [{ id: 1.5 }, { id: true }, { id: null }] }, { l: [3, h("i:1.5")] }],
  ];
  for (const [doc, want] of cases) assert.deepStrictEqual(C.fingerprints(doc), want, JSON.stringify(doc));
  assert.deepStrictEqual(C.fingerprints({ o: { a: 1, b: 2 } }), C.fingerprints({ o: { b: 9, a: 0 } }));
  assert.deepStrictEqual(C.chkDiff({ a: [1, 2], b: [1, 1], c: [0, 0] }, { a: [1, 2], b: [1, 3], d: [0, 0] }), ["b", "c", "d"]);
  assert.deepStrictEqual(C.chkDiff({ a: [1, 2] }, { a: [1, 2] }), []);
});

// UTF-8 check of the hash without restating it: "é" is two bytes, 0xc3 0xa9.
test("fingerprint hash reads UTF-8 bytes", () => {
  const step = (h, b) => Number((BigInt((h ^ b) >>> 0) * 16777619n) % 4294967296n);
  let want = 0x811c9dc5;
  for (const b of Buffer.from("é😀", "utf8")) want = step(want, b);
  assert.equal(C.fnv1a("é😀"), want);
});

// [name, old, new, expected operations]
const DIFFS = [
  ["member set, added, removed", { a: 1, b: 2 }, { a: 3, c: 4 }, [{ p: ["a"], v: 3 }, { p: ["c"], v: 4 }, { p: ["b"], d: true }]],
  ["counter raised with m", { seq: { recu: 4 } }, { seq: { recu: 6 } }, [{ p: ["seq", "recu"], v: 6, m: true }]],
  ["new counter object sent member by member", { a: 1 }, { a: 1, seq: { fp: 4, x: "t" } }, [{ p: ["seq", "fp"], v: 4, m: true }, { p: ["seq", "x"], v: "t" }]],
  ["new counter raised", { seq: {} }, { seq: { recu: 2 } }, [{ p: ["seq", "recu"], v: 2, m: true }]],
  ["text under seq without m", { seq: { x: "a" } }, { seq: { x: "b" } }, [{ p: ["seq", "x"], v: "b" }]],
  ["elements by id", { l: [{ id: 1, n: "a" }, { id: 2 }] }, { l: [{ id: 1, n: "b" }, { id: 3 }] },
    [{ p: ["l", { i: "1" }, "n"], v: "b" }, { p: ["l", { i: "3" }], v: { id: 3 } }, { p: ["l", { i: "2" }], d: true }]],
  ["journal by key", { journal: [J] }, { journal: [J, { t: "2", u: "U", a: "A", d: "" }] }, [{ p: ["journal", { j: "2|U|A|" }], v: { t: "2", u: "U", a: "A", d: "" } }]],
  ["other arrays whole", { l: [1, 2] }, { l: [2, 1] }, [{ p: ["l"], v: [2, 1] }]],
  ["repeated ids whole", { l: [{ id: 1 }] }, { l: [{ id: 1 }, { id: "1", n: 2 }] }, [{ p: ["l"], v: [{ id: 1 }, { id: "1", n: 2 }] }]],
  ["journal with a repeated line: the new line only", { journal: [J, J] }, { journal: [J, J, { t: "2", u: "U", a: "A", d: "" }] },
    [{ p: ["journal", { j: "2|U|A|" }], v: { t: "2", u: "U", a: "A", d: "" } }]],
  ["journal line doubled: nothing to send", { journal: [J] }, { journal: [J, J] }, []],
  ["journal with repeats: a removed line by key", { journal: [J, J, { t: "2" }] }, { journal: [J, J] }, [{ p: ["journal", { j: "2|<nil>|<nil>|<nil>" }], d: true }]],
  ["journal holding a non-object stays whole", { journal: [J, J] }, { journal: [J, J, 3] }, [{ p: ["journal"], v: [J, J, 3] }]],
  ["skipped names", { a: 1 }, JSON.parse('{"a":1,"__proto__":{"x":1},"constructor":2,"prototype":3}'), []],
  ["equal gives nothing", { a: [{ id: 1, x: [1, { y: 2 }] }] }, { a: [{ id: 1, x: [1, { y: 2 }] }] }, []],
];

test("differences", () => {
  for (const [name, a, b, want] of DIFFS) assert.deepStrictEqual(C.diff(a, b), want, name);
});

// A small deterministic generator of school-like documents and edits.
function rng(seed) {
  let s = seed >>> 0;
  return () => {
    s = (Math.imul(s ^ (s >>> 15), 0x2c1b3c6d) + 0x6d2b79f5) >>> 0;
    s ^= s >>> 12;
    return (s >>> 0) / 4294967296;
  };
}

function randomValue(r, depth) {
  const k = Math.floor(r() * (depth > 2 ? 5 : 8));
  switch (k) {
    case 0: return Math.floor(r() * 1000) / (r() < 0.3 ? 8 : 1);
    case 1: return ["Amina", "Koffi", "é€", "", "a|b"][Math.floor(r() * 5)];
    case 2: return r() < 0.5;
    case 3: return null;
    case 4: return [1, "x"].slice(0, Math.floor(r() * 3));
    case 5: {
      const o = {};
      for (let i = 0; i < 1 + r() * 3; i++) o["m" + Math.floor(r() * 6)] = randomValue(r, depth + 1);
      return o;
    }
    case 6: return randomList(r, depth + 1);
    default: return randomValue(r, depth + 1);
  }
}

let nextId = 1;
function randomList(r, depth) {
  const out = [];
  for (let i = 0; i < r() * 5; i++) {
    const id = r() < 0.5 ? nextId++ : "e" + nextId++;
    out.push({ id, nom: randomValue(r, depth + 2), n: Math.floor(r() * 20) });
  }
  return out;
}

function randomDoc(r) {
  const d = { seq: { recu: Math.floor(r() * 50) }, eleves: randomList(r, 0), journal: [] };
  for (let i = 0; i < r() * 4; i++) d.journal.push({ t: "t" + i, u: "U", a: "A" + Math.floor(r() * 3), d: "" + i });
  for (let i = 0; i < r() * 4; i++) d["x" + i] = randomValue(r, 0);
  return d;
}

// Edits as the application makes them: change fields, append and remove
// elements, add journal lines, raise counters, replace or drop members.
function edit(r, doc) {
  const d = C.clone(doc);
  for (let n = 0; n < 1 + r() * 6; n++) {
    const what = Math.floor(r() * 7);
    if (what === 0 && d.eleves.length) d.eleves[Math.floor(r() * d.eleves.length)].nom = randomValue(r, 1);
    else if (what === 1) d.eleves.push({ id: nextId++, nom: "nouveau", n: 0 });
    else if (what === 2 && d.eleves.length) d.eleves.splice(Math.floor(r() * d.eleves.length), 1);
    else if (what === 3) d.journal.push({ t: "t" + nextId++, u: "V", a: "A", d: "" });
    else if (what === 4) d.seq.recu += 1 + Math.floor(r() * 3);
    else if (what === 5) d["x" + Math.floor(r() * 5)] = randomValue(r, 0);
    else if (what === 6) delete d["x" + Math.floor(r() * 5)];
  }
  return d;
}

// Two posts, one of which wrote the same journal line twice (a double click):
// no exchange ever replaces the journal whole, so every post's lines stay.
test("journal lines of every post survive repeated keys", () => {
  const line = (t, u, a) => ({ t, u, a, d: "" });
  const server = { journal: [line("1", "A", "Élève")] };
  const baseA = C.clone(server), baseB = C.clone(server);
  const workA = C.clone(server), workB = C.clone(server);
  workA.journal.push(line("2", "A", "Réglages"), line("2", "A", "Réglages"));
  workB.journal.push(line("3", "B", "Paiement"));
  for (const [base, work] of [[baseA, workA], [baseB, workB]]) {
    const ops = C.diff(base, work);
    assert.ok(ops.every((o) => o.p.length > 1), JSON.stringify(ops));
    C.applyOps(server, JSON.parse(JSON.stringify(ops)));
    C.applyOps(base, ops);
  }
  assert.deepStrictEqual(server.journal.map((j) => j.t).sort(), ["1", "2", "3"]);
  // The line received again from another post merges with the one held.
  C.applyOps(workA, [{ p: ["journal", { j: C.jkey(line("3", "B", "Paiement")) }], v: line("3", "B", "Paiement") }]);
  C.applyOps(workA, [{ p: ["journal", { j: C.jkey(line("3", "B", "Paiement")) }], v: line("3", "B", "Paiement") }]);
  assert.equal(workA.journal.filter((j) => j.t === "3").length, 1);
  assert.deepStrictEqual(C.diff(server, workA), []);
});

test("a post's counters never lower the server's", () => {
  // The server raised "recu" (a reservation) before this post's first counter arrives.
  const server = { seq: { recu: 5 } };
  C.applyOps(server, C.diff({}, { seq: { fp: 1, recu: 2 } }));
  assert.deepStrictEqual(server, { seq: { recu: 5, fp: 1 } });
});

test("difference then apply gives the new document", () => {
  const r = rng(20261219);
  for (let i = 0; i < 400; i++) {
    const a = randomDoc(r);
    const b = edit(r, a);
    const ops = C.diff(a, b);
    const got = C.clone(a);
    C.applyOps(got, JSON.parse(JSON.stringify(ops)));
    assert.deepStrictEqual(got, b, "case " + i + ": " + JSON.stringify(ops));
    assert.deepStrictEqual(C.diff(b, b), []);
    assert.ok(C.equal(a, C.clone(a)));
  }
});

test("equality", () => {
  const cases = [
    [{ a: 1, b: [1, { c: 2 }] }, { b: [1, { c: 2 }], a: 1 }, true],
    [{ a: 1 }, { a: 1, b: undefined }, false],
    [[1, 2], [2, 1], false],
    [{}, [], false],
    [null, {}, false],
    [0, -0, true],
    ["1", 1, false],
  ];
  for (const [a, b, want] of cases) assert.equal(C.equal(a, b), want, JSON.stringify([a, b]));
});

// Shared vectors written for the server's tests: the same document and the
// same fingerprints on both sides.
const vectorsPath = path.join(root, "tests/vectors/ops.json");
test("shared vectors", { skip: !fs.existsSync(vectorsPath) && "tests/vectors/ops.json absent" }, () => {
  const cases = JSON.parse(fs.readFileSync(vectorsPath, "utf8"));
  const list = Array.isArray(cases) ? cases : cases.cases;
  assert.ok(Array.isArray(list) && list.length > 0);
  for (const c of list) {
    for (const ix of [undefined, C.newIndex()]) {
      const d = C.clone(c.doc);
      const n = C.applyOps(d, c.ops, ix);
      if ("expect" in c) assert.deepStrictEqual(d, c.expect, c.name);
      if (typeof c.count === "number") assert.equal(n, c.count, c.name + " (count)");
      if (c.chk !== undefined && c.chk !== null) assert.deepStrictEqual(C.fingerprints(d), c.chk, c.name + " (fingerprints)");
    }
  }
});
