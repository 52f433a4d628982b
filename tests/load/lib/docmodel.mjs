// An independent model of the shared document, used by the simulated posts
// to keep an exact copy of the server's document: path-addressed operations
// (set, delete, raise to the maximum), identities of array elements, journal
// keys and the per-collection fingerprints [count, FNV-1a hash].

const isObj = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const has = (o, k) => Object.prototype.hasOwnProperty.call(o, k);

// Shortest round-trip decimal text in plain notation (no exponent).
export function numText(n) {
  let s = String(n);
  const m = /^(-?)(\d)(?:\.(\d+))?e([+-]\d+)$/.exec(s);
  if (!m) return s;
  const [, sign, d0, frac = '', es] = m;
  const e = Number(es);
  const digits = d0 + frac;
  if (e >= 0) {
    const intLen = 1 + e;
    if (digits.length <= intLen) return sign + digits + '0'.repeat(intLen - digits.length);
    return `${sign}${digits.slice(0, intLen)}.${digits.slice(intLen)}`;
  }
  return `${sign}0.${'0'.repeat(-e - 1)}${digits}`;
}

export function idStr(v) {
  if (v === undefined || v === null) return '<nil>';
  if (typeof v === 'number') return Number.isInteger(v) && Math.abs(v) < 1e21 ? String(v) : numText(v);
  if (typeof v === 'string') return v;
  if (typeof v === 'boolean') return v ? 'true' : 'false';
  return `<json>${JSON.stringify(v)}`;  // never produced by the load
}

export function jkey(v) {
  if (!isObj(v)) return '';
  return ['t', 'u', 'a', 'd'].map((k) => idStr(has(v, k) ? v[k] : undefined)).join('|');
}

function parseSegs(p) {
  if (!Array.isArray(p) || p.length === 0 || p.length > 14) return null;
  const segs = [];
  for (const e of p) {
    if (typeof e === 'string') segs.push({ kind: 'k', key: e });
    else if (isObj(e) && has(e, 'i')) segs.push({ kind: 'i', key: idStr(e.i) });
    else if (isObj(e) && typeof e.j === 'string') segs.push({ kind: 'j', key: e.j });
    else return null;
  }
  return segs;
}

function findIdx(arr, kind, key) {
  for (let i = 0; i < arr.length; i++) {
    const e = arr[i];
    if (!isObj(e)) continue;
    if (kind === 'i' ? (has(e, 'id') && idStr(e.id) === key) : jkey(e) === key) return i;
  }
  return -1;
}

function mutate(node, segs, at, leaf, create) {
  const s = segs[at];
  const last = at === segs.length - 1;
  if (s.kind === 'k') {
    let obj = node;
    if (!isObj(obj)) { if (!create) return node; obj = {}; }
    const exists = has(obj, s.key);
    if (last) {
      const r = leaf(exists ? obj[s.key] : undefined, exists);
      if (r.remove) delete obj[s.key];
      else obj[s.key] = r.value;
    } else {
      if (!exists && !create) return obj;
      obj[s.key] = mutate(exists ? obj[s.key] : null, segs, at + 1, leaf, create);
    }
    return obj;
  }
  let arr = node;
  if (!Array.isArray(arr)) { if (!create) return node; arr = []; }
  const idx = findIdx(arr, s.kind, s.key);
  if (last) {
    const r = leaf(idx >= 0 ? arr[idx] : undefined, idx >= 0);
    if (r.remove) { if (idx >= 0) arr.splice(idx, 1); }
    else if (idx >= 0) arr[idx] = r.value;
    else arr.push(r.value);
  } else if (idx >= 0) {
    arr[idx] = mutate(arr[idx], segs, at + 1, leaf, create);
  }
  return arr;
}

// Applies a batch (array of {p, v, d, m}) to `doc` in place.
export function applyOps(doc, ops) {
  let n = 0;
  for (const op of ops) {
    const segs = parseSegs(op.p);
    if (!segs || segs[0].kind !== 'k') continue;
    const del = op.d === true;
    let leaf;
    if (del) {
      leaf = () => ({ remove: true });
    } else {
      if (op.v === undefined) continue;
      const v = structuredClone(op.v);
      if (op.m === true) {
        leaf = (cur, ex) => ({ value: (ex && typeof cur === 'number' && typeof v === 'number' && cur > v) ? cur : v });
      } else {
        leaf = () => ({ value: v });
      }
    }
    mutate(doc, segs, 0, leaf, !del);
    n++;
  }
  return n;
}

function fnv1a(text) {
  let h = 0x811c9dc5;
  for (const b of Buffer.from(text, 'utf8')) {
    h ^= b;
    h = Math.imul(h, 16777619) >>> 0;
  }
  return h >>> 0;
}

// Fingerprint [count, hash] of one top-level member, or null when it has none.
export function fingerprintOf(k, v) {
  if (Array.isArray(v)) {
    let h = 0;
    for (const e of v) {
      if (!isObj(e)) continue;
      if (k === 'journal') h ^= fnv1a(jkey(e));
      else if (has(e, 'id') && (typeof e.id === 'string' || typeof e.id === 'number')) h ^= fnv1a(`i:${idStr(e.id)}`);
    }
    return [v.length, h >>> 0];
  }
  if (isObj(v)) {
    let h = 0;
    for (const m of Object.keys(v)) h ^= fnv1a(m);
    return [Object.keys(v).length, h >>> 0];
  }
  return null;
}

// Fingerprint map of a document: {member: [count, hash]}.
export function fingerprints(doc) {
  const out = {};
  if (!isObj(doc)) return out;
  for (const [k, v] of Object.entries(doc)) {
    const f = fingerprintOf(k, v);
    if (f) out[k] = f;
  }
  return out;
}

// A canonical text of a value: members in ascending order at every level
// (UTF-16 order, which is the byte order for every key outside the
// supplementary planes).
export function canonical(v) {
  if (Array.isArray(v)) return `[${v.map(canonical).join(',')}]`;
  if (isObj(v)) {
    return `{${Object.keys(v).sort().map((k) => `${JSON.stringify(k)}:${canonical(v[k])}`).join(',')}}`;
  }
  return JSON.stringify(v);
}

export function sameFingerprints(a, b) {
  return canonical(a) === canonical(b);
}
