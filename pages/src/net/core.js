// Pure functions shared by the network module and its tests: the document
// operations (same results as the server), the difference between two copies
// of the document, the consistency fingerprints, deep equality and deep copy.
// No DOM, no network: also loadable in Node.
var OvCore = (function () {
  "use strict";

  var hasOwn = Object.prototype.hasOwnProperty;
  var MAX_SEGS = 14;
  function skipped(k) {
    return k === "__proto__" || k === "constructor" || k === "prototype";
  }

  function isObj(v) {
    return v !== null && typeof v === "object" && !Array.isArray(v);
  }

  // Sets an own member, "__proto__" included (never the prototype).
  function put(obj, k, v) {
    if (k === "__proto__") Object.defineProperty(obj, k, { value: v, writable: true, enumerable: true, configurable: true });
    else obj[k] = v;
  }

  function clone(v) {
    if (Array.isArray(v)) {
      var a = new Array(v.length);
      for (var i = 0; i < v.length; i++) a[i] = clone(v[i]);
      return a;
    }
    if (isObj(v)) {
      var o = {};
      var ks = Object.keys(v);
      for (var j = 0; j < ks.length; j++) put(o, ks[j], clone(v[ks[j]]));
      return o;
    }
    return v;
  }

  function equal(a, b) {
    if (a === b) return true;
    if (typeof a === "number" && typeof b === "number") return a === b;
    if (Array.isArray(a)) {
      if (!Array.isArray(b) || a.length !== b.length) return false;
      for (var i = 0; i < a.length; i++) if (!equal(a[i], b[i])) return false;
      return true;
    }
    if (isObj(a)) {
      if (!isObj(b)) return false;
      var ka = Object.keys(a), kb = Object.keys(b);
      if (ka.length !== kb.length) return false;
      for (var j = 0; j < ka.length; j++) {
        if (!hasOwn.call(b, ka[j]) || !equal(a[ka[j]], b[ka[j]])) return false;
      }
      return true;
    }
    return false;
  }

  // Shortest decimal text that reads back to the same double, positional.
  function numText(x) {
    if (x === 0) return Object.is(x, -0) ? "-0" : "0";
    var s = String(x);
    var e = s.indexOf("e");
    if (e < 0) return s;
    var neg = s.charAt(0) === "-";
    var mant = s.slice(neg ? 1 : 0, e);
    var exp = parseInt(s.slice(e + 1), 10);
    var dot = mant.indexOf(".");
    var digits = dot < 0 ? mant : mant.slice(0, dot) + mant.slice(dot + 1);
    var point = (dot < 0 ? mant.length : dot) + exp; // digits before the decimal point
    var out;
    if (point <= 0) out = "0." + "0".repeat(-point) + digits;
    else if (point >= digits.length) out = digits + "0".repeat(point - digits.length);
    else out = digits.slice(0, point) + "." + digits.slice(point);
    return (neg ? "-" : "") + out;
  }

  // Identifier text of a value (how array elements are recognised).
  function idStr(v) {
    if (v === null || v === undefined) return "<nil>";
    if (typeof v === "number") return numText(v);
    if (typeof v === "string") return v;
    if (v === true) return "true";
    if (v === false) return "false";
    // Objects and arrays: a mark no text of the other kinds starts with,
    // then the compact encoding with members in ascending order.
    return "\u00ff" + canonical(v);
  }

  function canonical(v) {
    if (Array.isArray(v)) return "[" + v.map(canonical).join(",") + "]";
    if (isObj(v)) {
      return "{" + Object.keys(v).sort().map(function (k) { return JSON.stringify(k) + ":" + canonical(v[k]); }).join(",") + "}";
    }
    return v === undefined ? "null" : JSON.stringify(v);
  }

  // Journal key: t|u|a|d of an entry, "" for anything that is not an object.
  function jkey(v) {
    if (!isObj(v)) return "";
    return [idStr(hasOwn.call(v, "t") ? v.t : undefined), idStr(hasOwn.call(v, "u") ? v.u : undefined),
      idStr(hasOwn.call(v, "a") ? v.a : undefined), idStr(hasOwn.call(v, "d") ? v.d : undefined)].join("|");
  }

  // The segments of a path, or null when the path is invalid.
  function parseSegs(p) {
    if (!Array.isArray(p) || p.length === 0 || p.length > MAX_SEGS) return null;
    var segs = [];
    for (var i = 0; i < p.length; i++) {
      var e = p[i];
      if (typeof e === "string") segs.push({ k: "k", key: e });
      else if (isObj(e) && hasOwn.call(e, "i")) segs.push({ k: "i", key: idStr(e.i) });
      else if (isObj(e) && typeof e.j === "string" && hasOwn.call(e, "j")) segs.push({ k: "j", key: e.j });
      else return null;
    }
    return segs;
  }

  // The key of an element for a segment kind, or null when it has none.
  function elKey(el, kind) {
    if (!isObj(el)) return null;
    if (kind === "i") return hasOwn.call(el, "id") ? idStr(el.id) : null;
    return jkey(el);
  }

  // A look-up index for one batch (newIndex()): for each array met and each
  // segment kind, every key with the index of its first element and how many
  // elements carry it. Built on the first look-up in an array, then kept equal
  // to a first-match scan through the batch's own appends, replacements and
  // deletions. Only valid while nothing else changes the arrays, so it lives
  // for one batch.
  function newIndex() {
    return new WeakMap();
  }

  function tableOf(ix, arr, kind) {
    var e = ix.get(arr);
    if (!e) { e = { i: null, j: null }; ix.set(arr, e); }
    if (!e[kind]) {
      var m = new Map();
      for (var n = 0; n < arr.length; n++) {
        var k = elKey(arr[n], kind);
        if (k === null) continue;
        var r = m.get(k);
        if (r) r.c++;
        else m.set(k, { n: n, c: 1 });
      }
      e[kind] = m;
    }
    return e[kind];
  }

  function scanFrom(arr, from, kind, key) {
    for (var n = from; n < arr.length; n++) if (elKey(arr[n], kind) === key) return n;
    return -1;
  }

  // The keys of arr[n] in the tables built so far, to hand to `changed` or
  // `erased` once arr[n] has changed or gone.
  function keysAt(ix, arr, n) {
    var e = ix && ix.get(arr);
    if (!e) return null;
    return { i: e.i ? elKey(arr[n], "i") : null, j: e.j ? elKey(arr[n], "j") : null };
  }

  function addKey(t, k, n) {
    var r = t.get(k);
    if (!r) t.set(k, { n: n, c: 1 });
    else { r.c++; if (r.n > n) r.n = n; }
  }

  // arr[n], whose keys were `before`, now holds something else.
  function changed(ix, arr, n, before) {
    var e = before && ix.get(arr);
    if (!e) return;
    for (var q = 0; q < 2; q++) {
      var kind = q ? "j" : "i", t = e[kind];
      if (!t) continue;
      var old = before[kind], now = elKey(arr[n], kind);
      if (old === now) continue;
      if (old !== null) {
        var r = t.get(old);
        if (--r.c === 0) t.delete(old);
        else if (r.n === n) r.n = scanFrom(arr, n + 1, kind, old);
      }
      if (now !== null) addKey(t, now, n);
    }
  }

  // A new last element.
  function appended(ix, arr) {
    var e = ix && ix.get(arr);
    if (!e) return;
    var n = arr.length - 1;
    for (var q = 0; q < 2; q++) {
      var kind = q ? "j" : "i", t = e[kind];
      if (!t) continue;
      var k = elKey(arr[n], kind);
      if (k !== null) addKey(t, k, n);
    }
  }

  // arr[n], whose keys were `before`, has been removed; later ones moved down.
  function erased(ix, arr, n, before) {
    var e = before && ix.get(arr);
    if (!e) return;
    for (var q = 0; q < 2; q++) {
      var kind = q ? "j" : "i", t = e[kind];
      if (!t) continue;
      var old = before[kind], again = null;
      if (old !== null) {
        var r = t.get(old);
        if (--r.c === 0) t.delete(old);
        else if (r.n === n) again = r;
      }
      for (var rec of t.values()) if (rec.n > n) rec.n--;
      if (again) again.n = scanFrom(arr, n, kind, old);
    }
  }

  function findIdx(arr, kind, key, ix) {
    if (ix) {
      var r = tableOf(ix, arr, kind).get(key);
      return r ? r.n : -1;
    }
    for (var i = 0; i < arr.length; i++) {
      var el = arr[i];
      if (!isObj(el)) continue;
      if (kind === "i") {
        if (hasOwn.call(el, "id") && idStr(el.id) === key) return i;
      } else if (jkey(el) === key) return i;
    }
    return -1;
  }

  // Leaf actions: return {del: true} for removal or {v: value}.
  function leafDelete() { return { del: true }; }
  function leafSet(v) { return function () { return { v: v }; }; }
  function leafMax(v) {
    return function (cur, exists) {
      if (exists && typeof cur === "number" && typeof v === "number" && cur > v) return { v: cur };
      return { v: v };
    };
  }

  // Returns the node that stands in `node`'s place once segs[at..] is applied.
  // `ix` (optional) is the batch's look-up index.
  function mutate(node, segs, at, leaf, create, ix) {
    var s = segs[at];
    var last = at === segs.length - 1;
    if (s.k === "k") {
      var obj;
      if (isObj(node)) obj = node;
      else if (!create) return node;
      else obj = {};
      var exists = hasOwn.call(obj, s.key);
      var cur = exists ? obj[s.key] : undefined;
      if (last) {
        var r = leaf(cur, exists);
        if (r.del) { if (exists) delete obj[s.key]; }
        else put(obj, s.key, r.v);
        return obj;
      }
      if (!exists && !create) return obj;
      put(obj, s.key, mutate(exists ? cur : null, segs, at + 1, leaf, create, ix));
      return obj;
    }
    var arr;
    if (Array.isArray(node)) arr = node;
    else if (!create) return node;
    else arr = [];
    var idx = findIdx(arr, s.k, s.key, ix);
    var before;
    if (last) {
      var q = leaf(idx >= 0 ? arr[idx] : undefined, idx >= 0);
      if (q.del) {
        if (idx >= 0) {
          before = keysAt(ix, arr, idx);
          arr.splice(idx, 1);
          erased(ix, arr, idx, before);
        }
      } else if (idx >= 0) {
        before = keysAt(ix, arr, idx);
        arr[idx] = q.v;
        changed(ix, arr, idx, before);
      } else {
        // Appended as given: its "id" is not compared with the key.
        arr.push(q.v);
        appended(ix, arr);
      }
      return arr;
    }
    if (idx >= 0) {
      before = keysAt(ix, arr, idx);
      arr[idx] = mutate(arr[idx], segs, at + 1, leaf, create, ix);
      changed(ix, arr, idx, before);
    }
    return arr;
  }

  // Applies a batch to the document (an object) in place; returns the count
  // of operations applied. Every operation places its own copy of its value.
  // Element look-ups go through a batch index, so a batch costs no scan of
  // an array per operation. `ix` (optional, newIndex()) lets several calls
  // share one: pass the same one only while nothing but applyOps changes the
  // documents.
  function applyOps(doc, ops, ix) {
    if (!Array.isArray(ops)) return 0;
    if (!ix) ix = newIndex();
    var n = 0;
    for (var i = 0; i < ops.length; i++) {
      var op = ops[i];
      if (!isObj(op)) continue;
      var segs = parseSegs(op.p);
      if (!segs || segs[0].k !== "k") continue;
      var del = op.d === true;
      var leaf;
      if (del) leaf = leafDelete;
      else {
        if (!hasOwn.call(op, "v") || op.v === undefined) continue;
        var v = clone(op.v);
        leaf = op.m === true ? leafMax(v) : leafSet(v);
      }
      mutate(doc, segs, 0, leaf, !del, ix);
      n++;
    }
    return n;
  }

  // The value at a path of operation segments (undefined when absent).
  function valueAt(doc, p, ix) {
    var segs = parseSegs(p);
    if (!segs) return undefined;
    var node = doc;
    for (var i = 0; i < segs.length; i++) {
      var s = segs[i];
      if (s.k === "k") {
        if (!isObj(node) || !hasOwn.call(node, s.key)) return undefined;
        node = node[s.key];
      } else {
        if (!Array.isArray(node)) return undefined;
        var idx = findIdx(node, s.k, s.key, ix);
        if (idx < 0) return undefined;
        node = node[idx];
      }
    }
    return node;
  }

  // Key of each element for identity comparison, or null when the array
  // cannot be compared that way. Repeated ids make a by-identity comparison
  // lose elements, so such arrays are replaced whole; a journal with repeated
  // keys is compared key by key instead (walkJournalByKey).
  function keysOf(arr, journal) {
    var keys = new Array(arr.length);
    var seen = Object.create(null);
    for (var i = 0; i < arr.length; i++) {
      var el = arr[i];
      if (!isObj(el)) return null;
      var k;
      if (journal) k = jkey(el);
      else {
        if (!hasOwn.call(el, "id") || (typeof el.id !== "string" && typeof el.id !== "number")) return null;
        k = idStr(el.id);
      }
      if (seen[k]) return null;
      seen[k] = true;
      keys[i] = k;
    }
    return keys;
  }

  // Operations that turn `a` into `b` (both documents, or values at `path`).
  function diff(a, b, path, out) {
    out = out || [];
    walk(a, b, path ? path.slice() : [], out);
    return out;
  }

  // `path` is a stack shared by the whole walk: copied only into operations.
  function walk(a, b, path, out) {
    // Counters are sent one by one, never as a whole object: a new "seq"
    // object set whole would wipe the counters other posts raised meanwhile.
    if (path[0] === "seq" && isObj(b) && !isObj(a)) a = {};
    if (isObj(a) && isObj(b)) walkObj(a, b, path, out);
    else if (Array.isArray(a) && Array.isArray(b)) walkArr(a, b, path, out);
    else if (!equal(a, b)) {
      var op = { p: path.slice(), v: clone(b) };
      // Counters only grow: a number under "seq" is raised, never lowered.
      if (path[0] === "seq" && typeof b === "number") op.m = true;
      out.push(op);
    }
  }

  function walkObj(a, b, path, out) {
    var kb = Object.keys(b);
    for (var i = 0; i < kb.length; i++) {
      var k = kb[i];
      var bv = b[k];
      if (hasOwn.call(a, k)) {
        var av = a[k];
        if (av === bv && (av === null || typeof av !== "object")) continue;
        if (skipped(k)) continue;
        path.push(k);
        walk(av, bv, path, out);
        path.pop();
      } else {
        if (skipped(k)) continue;
        path.push(k);
        if (path[0] === "seq") walk(undefined, bv, path, out);
        else out.push({ p: path.slice(), v: clone(bv) });
        path.pop();
      }
    }
    var ka = Object.keys(a);
    if (ka.length === kb.length && kb.length < 64) {
      // Same count and every member of b found in a: nothing removed.
      var all = true;
      for (var q = 0; q < kb.length && all; q++) if (!hasOwn.call(a, kb[q])) all = false;
      if (all) return;
    }
    for (var j = 0; j < ka.length; j++) {
      if (hasOwn.call(b, ka[j]) || skipped(ka[j])) continue;
      path.push(ka[j]);
      out.push({ p: path.slice(), d: true });
      path.pop();
    }
  }

  // Journal lines whose keys repeat: two lines with the same key carry the
  // same time, user, action and detail, so they are one line. Each key is
  // compared once (its first line on each side): a line is added, changed or
  // removed by its key, never by replacing the whole journal.
  function walkJournalByKey(a, b, path, out) {
    var first = function (arr) {
      var m = new Map();
      for (var i = 0; i < arr.length; i++) {
        var k = jkey(arr[i]);
        if (!m.has(k)) m.set(k, arr[i]);
      }
      return m;
    };
    var ma = first(a), mb = first(b);
    mb.forEach(function (el, key) {
      path.push({ j: key });
      var old = ma.get(key);
      if (!ma.has(key)) out.push({ p: path.slice(), v: clone(el) });
      else if (!equal(old, el)) walk(old, el, path, out);
      path.pop();
    });
    ma.forEach(function (el, key) {
      if (mb.has(key)) return;
      path.push({ j: key });
      out.push({ p: path.slice(), d: true });
      path.pop();
    });
  }

  function allObjects(arr) {
    for (var i = 0; i < arr.length; i++) if (!isObj(arr[i])) return false;
    return true;
  }

  function walkArr(a, b, path, out) {
    var journal = path.length === 1 && path[0] === "journal";
    var oldKeys = keysOf(a, journal), newKeys = oldKeys && keysOf(b, journal);
    if ((!oldKeys || !newKeys) && journal && allObjects(a) && allObjects(b)) {
      walkJournalByKey(a, b, path, out);
      return;
    }
    if (!oldKeys || !newKeys) {
      if (!equal(a, b)) out.push({ p: path.slice(), v: clone(b) });
      return;
    }
    var seg = journal ? function (key) { return { j: key }; } : function (key) { return { i: key }; };
    // Elements in the same place with the same key (the usual case) are
    // compared in place; only the rest needs the look-up tables. Keys are
    // unique on each side, so a key of one rest is never in the other's prefix.
    var n = Math.min(a.length, b.length), p0 = 0;
    for (; p0 < n && oldKeys[p0] === newKeys[p0]; p0++) {
      if (!equal(a[p0], b[p0])) {
        path.push(seg(newKeys[p0]));
        walk(a[p0], b[p0], path, out);
        path.pop();
      }
    }
    if (p0 === a.length && p0 === b.length) return;
    var byKey = new Map();
    for (var x = p0; x < a.length; x++) byKey.set(oldKeys[x], a[x]);
    var inNew = new Set();
    for (var y = p0; y < b.length; y++) {
      var key = newKeys[y];
      inNew.add(key);
      var old = byKey.get(key);
      path.push(seg(key));
      if (old === undefined) out.push({ p: path.slice(), v: clone(b[y]) });
      else if (!equal(old, b[y])) walk(old, b[y], path, out);
      path.pop();
    }
    for (var z = p0; z < a.length; z++) {
      if (inNew.has(oldKeys[z])) continue;
      path.push(seg(oldKeys[z]));
      out.push({ p: path.slice(), d: true });
      path.pop();
    }
  }

  // 32-bit FNV-1a over the UTF-8 bytes of a text.
  function fnv1a(s) {
    var h = 0x811c9dc5;
    for (var i = 0; i < s.length; i++) {
      var c = s.charCodeAt(i);
      if (c >= 0xd800 && c <= 0xdbff && i + 1 < s.length) {
        var d = s.charCodeAt(i + 1);
        if (d >= 0xdc00 && d <= 0xdfff) {
          c = 0x10000 + ((c - 0xd800) << 10) + (d - 0xdc00);
          i++;
        } else c = 0xfffd;
      } else if (c >= 0xd800 && c <= 0xdfff) c = 0xfffd;
      var bytes;
      if (c < 0x80) bytes = [c];
      else if (c < 0x800) bytes = [0xc0 | (c >> 6), 0x80 | (c & 63)];
      else if (c < 0x10000) bytes = [0xe0 | (c >> 12), 0x80 | ((c >> 6) & 63), 0x80 | (c & 63)];
      else bytes = [0xf0 | (c >> 18), 0x80 | ((c >> 12) & 63), 0x80 | ((c >> 6) & 63), 0x80 | (c & 63)];
      for (var b = 0; b < bytes.length; b++) {
        h ^= bytes[b];
        h = Math.imul(h, 16777619) >>> 0;
      }
    }
    return h >>> 0;
  }

  // Fingerprints of the top-level collections: {name: [count, hash]}.
  function fingerprints(doc) {
    var out = {};
    if (!isObj(doc)) return out;
    var ks = Object.keys(doc);
    for (var i = 0; i < ks.length; i++) {
      var k = ks[i], v = doc[k], h = 0;
      if (Array.isArray(v)) {
        for (var j = 0; j < v.length; j++) {
          var el = v[j];
          if (!isObj(el)) continue;
          if (k === "journal") h ^= fnv1a(jkey(el));
          else if (hasOwn.call(el, "id") && (typeof el.id === "string" || typeof el.id === "number"))
            h ^= fnv1a("i:" + idStr(el.id));
        }
        put(out, k, [v.length, h >>> 0]);
      } else if (isObj(v)) {
        var names = Object.keys(v);
        for (var n = 0; n < names.length; n++) h ^= fnv1a(names[n]);
        put(out, k, [names.length, h >>> 0]);
      }
    }
    return out;
  }

  // Names of the members whose fingerprints differ (missing on one side counts).
  function chkDiff(mine, theirs) {
    var names = [];
    var seen = Object.create(null);
    function cmp(k) {
      if (seen[k]) return;
      seen[k] = true;
      var a = hasOwn.call(mine, k) ? mine[k] : null;
      var b = hasOwn.call(theirs, k) ? theirs[k] : null;
      if (!Array.isArray(a) || !Array.isArray(b) || a.length !== 2 || b.length !== 2 ||
          Number(a[0]) !== Number(b[0]) || Number(a[1]) !== Number(b[1])) names.push(k);
    }
    Object.keys(mine || {}).forEach(cmp);
    Object.keys(theirs || {}).forEach(cmp);
    return names.sort();
  }

  return {
    isObj: isObj, clone: clone, equal: equal, numText: numText, idStr: idStr, jkey: jkey,
    parseSegs: parseSegs, findIdx: findIdx, mutate: mutate, applyOps: applyOps, valueAt: valueAt, newIndex: newIndex,
    diff: diff, fnv1a: fnv1a, fingerprints: fingerprints, chkDiff: chkDiff, MAX_SEGS: MAX_SEGS
  };
})();
if (typeof window !== "undefined") window.OvCore = OvCore;
if (typeof module !== "undefined") module.exports = OvCore;
