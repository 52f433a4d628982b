// A school day compressed: many simulated posts exchange and edit both
// shared documents at a high rate while numbers are reserved and backups run
// (explicit, posted by a browser and automatic). The posts run in a few
// worker threads so that the client side never becomes the bottleneck.
// Every post checks the stream of changes it receives; the main thread builds
// one reference replica per store from all streams in revision order, and a
// few witness posts keep their own full copy as a browser does, so that:
//  - every reply is the expected one (no error, no gap in the revisions, every
//    post receives exactly the same entry for a given revision);
//  - the fingerprints the server sends always equal those of the replica at
//    that revision;
//  - numbers handed out never overlap;
//  - at the end every post is at the server's revision, the replica and the
//    witness copies equal the server's document, which equals the store file
//    written at Ctrl+C, and the newest backup opens with the password.
// Latency percentiles and resident memory are reported.
//
// node tests/load/schoolday.mjs [--posts=100] [--seconds=180] [--interval=100]
//      [--workers=4] [--json=out.json] [--series] [--preload=store-file.json]
//      [--backups=0]  (no explicit backup calls: the automatic one still runs)
// --preload starts "nouveau" from a given store file (a large school).
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { Worker, isMainThread, parentPort, workerData } from 'node:worker_threads';
import { fileURLToPath } from 'node:url';
import {
  ServerProc, Post, sleep, parseJSON, percentiles, fmtMs, readJSONFile,
} from './lib/ovnet.mjs';
import { applyOps, fingerprints, fingerprintOf, canonical } from './lib/docmodel.mjs';

const PASS = 'mot-de-passe-école';

function rng(seed) {
  let s = seed % 2147483648;
  const rnd = () => { s = (s * 1103515245 + 12345) % 2147483648; return s / 2147483648; };
  return { rnd, pick: (xs) => xs[Math.floor(rnd() * xs.length)], int: (a, b) => a + Math.floor(rnd() * (b - a + 1)) };
}

// ---------------------------------------------------------------- posts ----
async function workerMain() {
  const { port, key, posts: defs, interval, seed, start } = workerData;
  const { rnd, pick, int } = rng(seed);
  const failures = [];
  const fail = (m) => { if (failures.length < 50) failures.push(m); };
  const lat = {};
  const note = (kind, ms) => { (lat[kind] ||= []).push(ms); };
  const counts = { syncs: 0, opsSent: 0, changes: 0, resync: 0, reserves: 0 };
  const reserved = [];
  const seen = { nouveau: new Map(), ancien: new Map() };  // rev -> entry text
  let outbox = [];
  let running = false;
  const PRENOMS = ['Aïcha', 'Bastien', 'Chloé', 'Dylan', 'Élodie', 'Farid', 'Gaëlle', 'Hugo', 'Inès', 'Jules', 'Léa', 'Noé'];

  const flush = () => { if (outbox.length) { parentPort.postMessage({ type: 'stream', items: outbox }); outbox = []; } };
  const flusher = setInterval(flush, 50);

  // The server hands the operations on as their sender wrote them, so the
  // texts of one entry compare equal.
  function record(store, rev, cid, ops) {
    const text = JSON.stringify([cid, ops]);
    const m = seen[store];
    const had = m.get(rev);
    if (had !== undefined) {
      if (had !== text) fail(`${store} : deux entrées différentes pour la rév. ${rev}`);
      return;
    }
    m.set(rev, text);
    m.delete(rev - 5000);
    outbox.push({ kind: 'entry', store, rev, cid, ops });
  }

  function makeOps(p) {
    const r = rnd();
    const k = r < 0.45 ? 0 : r < 0.9 ? int(1, 3) : int(10, 40);
    const ops = [];
    for (let j = 0; j < k; j++) {
      const t = rnd();
      const id = int(1, 3000);
      if (t < 0.30) ops.push({ p: ['students', { i: id }], v: { id, nom: `${pick(PRENOMS)} ${id}`, classe: `C${id % 40}`, par: p.user } });
      else if (t < 0.45) ops.push({ p: ['students', { i: String(id) }, 'nom'], v: `${pick(PRENOMS)} modifié par ${p.user}` });
      else if (t < 0.67) ops.push({ p: ['grades', `C${id % 40}`, `s${id % 400}`, `t${int(1, 3)}`], v: Math.round(rnd() * 2000) / 100 });
      else if (t < 0.74) ops.push({ p: ['students', { i: id }], d: true });
      else if (t < 0.80) {
        // Journal entries and payments come from bounded sets, so that the
        // document reaches a steady size and memory can be watched over a
        // long run.
        const k = int(0, 499);
        const e = { t: new Date(1760000000000 + k * 60000).toISOString(), u: `Poste ${1 + (k % 10)}`, a: ['note', 'paiement', 'inscription'][k % 3], d: `élève ${k}` };
        ops.push(rnd() < 0.6 ? { p: ['journal', { j: `${e.t}|${e.u}|${e.a}|${e.d}` }], v: e } : { p: ['journal', { j: `${e.t}|${e.u}|${e.a}|${e.d}` }], d: true });
      } else if (t < 0.87) ops.push({ p: ['classes', { i: `C${id % 40}` }], v: { id: `C${id % 40}`, nom: `Classe ${id % 40}`, prof: p.user } });
      else if (t < 0.93) ops.push({ p: ['stats', 'maxNote'], v: int(0, 100000), m: true });
      // "staff", not "users": users would make the school one with accounts,
      // whose api answers only signed-in posts.
      else if (t < 0.97) ops.push({ p: ['staff', { i: `u${id % 60}` }], v: { id: `u${id % 60}`, nom: p.user, role: pick(['secrétariat', 'direction', 'enseignant']) } });
      else ops.push({ p: ['school', 'nom'], v: `École <Les Tilleuls> & ${p.user}` });
    }
    return ops;
  }

  // Checks a sync reply against the post's known revision; records its
  // entries; keeps the witness posts' own copies.
  function take(p, sent, b) {
    if (!b || !Array.isArray(b.changes) || typeof b.rev !== 'number' || !Array.isArray(b.peers)) {
      fail(`${p.cid} : réponse illisible`);
      return false;
    }
    let at = p.since;
    for (const e of b.changes) {
      if (e.cid === p.cid) { fail(`${p.cid} : ses propres opérations lui reviennent (rév. ${e.rev})`); return false; }
      if (e.rev !== at + 1) { fail(`${p.cid} : trou dans les changements : ${at} puis ${e.rev}`); return false; }
      if (!Array.isArray(e.ops)) { fail(`${p.cid} : entrée ${e.rev} sans opérations`); return false; }
      record(p.store, e.rev, e.cid, e.ops);
      if (p.doc) applyOps(p.doc, e.ops);
      counts.changes++;
      at = e.rev;
    }
    if (sent.length) {
      if (b.rev !== at + 1) { fail(`${p.cid} : révision ${b.rev} après ses opérations, attendu ${at + 1}`); return false; }
      record(p.store, b.rev, p.cid, sent);
      if (p.doc) applyOps(p.doc, sent);
      at = b.rev;
    } else if (b.rev !== at) {
      fail(`${p.cid} : révision ${b.rev} sans changement reçu au-delà de ${at}`);
      return false;
    }
    p.since = b.rev;
    if (!b.peers.some((x) => x.me === true && x.u === p.user)) fail(`${p.cid} : absent de la liste des postes`);
    if (b.chk) {
      const chk = canonical(b.chk);
      if (p.doc && canonical(fingerprints(p.doc)) !== chk) fail(`${p.cid} : empreintes de sa copie différentes à la rév. ${b.rev}`);
      outbox.push({ kind: 'chk', store: p.store, rev: b.rev, chk, cid: p.cid });
    }
    return true;
  }

  async function resync(p) {
    counts.resync++;
    const r = await p.post.call('GET', 'api/state');
    const b = parseJSON(r.body);
    if (r.status !== 200 || !b) { fail(`${p.cid} : api/state ${r.status}`); return; }
    if (p.doc) p.doc = b.db || {};
    p.since = b.rev;
  }

  async function syncOnce(p, ops, chk) {
    const r = await p.post.call('POST', 'api/sync', { cid: p.cid, since: p.since, user: p.user, ops: ops.length ? ops : undefined, chk });
    counts.syncs++;
    note(chk ? 'sync avec empreintes' : ops.length ? 'sync avec opérations' : 'sync sans opération', r.ms);
    if (r.status === 200) {
      counts.opsSent += ops.length;
      if (!take(p, ops, parseJSON(r.body))) await resync(p);
    } else if (r.status === 410) {
      await resync(p);
    } else {
      fail(`${p.cid} : sync ${r.status} ${r.error || r.body.slice(0, 120)}`);
    }
  }

  async function postLoop(p) {
    let tick = int(0, 39);
    await sleep(rnd() * interval);
    while (running) {
      tick++;
      const ops = makeOps(p);
      if (tick % 40 === 7) {
        const name = pick(['recu', 'mat', 'fam', 'par']);
        const n = int(1, 5);
        const r = await p.post.call('POST', 'api/reserve', { name, n });
        note('reserve', r.ms);
        counts.reserves++;
        const b = parseJSON(r.body);
        if (r.status !== 200 || !b || b.n !== n || !(b.from >= 1)) fail(`${p.cid} : réservation ${r.status} ${r.body.slice(0, 100)}`);
        else {
          reserved.push({ store: p.store, name, from: b.from, n });
          if (name === 'recu') {
            const slot = `P${b.from % 500}`;
            ops.push({ p: ['payments', { i: slot }], v: { id: slot, recu: b.from, montant: int(1000, 90000), par: p.user } });
          }
        }
      }
      await syncOnce(p, ops, tick % 8 === 0);
      await sleep(interval * (0.5 + rnd()));
    }
  }

  const posts = [];
  for (const d of defs) {
    const post = new Post(port, { store: d.store, localAddress: d.ip, cid: d.cid });
    if (!await post.login(key)) fail(`${d.user} : ouverture de session impossible`);
    const st = start[d.store];
    posts.push({ ...d, post, since: st.rev, doc: d.witness ? JSON.parse(st.text) : null });
  }
  let loops = [];
  parentPort.on('message', async (m) => {
    if (m === 'go') {
      running = true;
      loops = posts.map((p) => postLoop(p));
    } else if (m === 'stop') {
      running = false;
      await Promise.all(loops);
      flush();
      parentPort.postMessage({ type: 'stopped' });
    } else if (m === 'final') {
      // Everyone has stopped writing: two rounds bring every post up to date.
      for (let round = 0; round < 2; round++) for (const p of posts) await syncOnce(p, [], true);
      flush();
      clearInterval(flusher);
      parentPort.postMessage({
        type: 'done', lat, counts, reserved, failures,
        posts: posts.map((p) => ({ cid: p.cid, store: p.store, since: p.since, doc: p.doc ? canonical(p.doc) : null })),
      });
      for (const p of posts) p.post.close();
    }
  });
  parentPort.postMessage({ type: 'ready' });
}

// ----------------------------------------------------------------- main ----
// The reference replica of one store: every entry, applied once in revision order.
class Replica {
  constructor(store, fail) {
    this.store = store;
    this.fail = fail;
    this.entries = new Map();  // rev -> {cid, ops, text}
    this.doc = {};
    this.rev = 0;
    this.fp = {};              // current fingerprint of each top-level member
    this.fpAt = new Map([[0, '{}']]);  // rev -> canonical fingerprint map
    this.waiting = [];         // [rev, canonical chk, cid] not yet reachable
    this.compared = 0;
  }
  reset(doc, rev) {
    this.doc = doc;
    this.rev = rev;
    this.fp = fingerprints(doc);
    this.fpAt = new Map([[rev, canonical(this.fp)]]);
  }
  record(rev, cid, ops) {
    const text = JSON.stringify([cid, ops]);
    const had = this.entries.get(rev);
    if (had) {
      if (had.text !== text) this.fail(`${this.store} : deux entrées différentes pour la rév. ${rev}`);
      return;
    }
    if (rev <= this.rev) return;
    this.entries.set(rev, { cid, ops, text });
  }
  advance() {
    for (;;) {
      const e = this.entries.get(this.rev + 1);
      if (!e) break;
      applyOps(this.doc, e.ops);
      this.rev++;
      const touched = new Set(e.ops.map((o) => (Array.isArray(o.p) && typeof o.p[0] === 'string' ? o.p[0] : null)));
      for (const k of touched) {
        if (k === null) continue;
        const f = Object.prototype.hasOwnProperty.call(this.doc, k) ? fingerprintOf(k, this.doc[k]) : null;
        if (f) this.fp[k] = f; else delete this.fp[k];
      }
      this.fpAt.set(this.rev, canonical(this.fp));
      this.fpAt.delete(this.rev - 20000);
      this.entries.delete(this.rev - 5000);
    }
    this.waiting = this.waiting.filter(([rev, chk, cid]) => {
      if (rev > this.rev) return true;
      this.compared++;
      const want = this.fpAt.get(rev);
      if (want !== chk) this.fail(`${cid} : empreintes différentes à la rév. ${rev} : ${chk.slice(0, 160)} / ${String(want).slice(0, 160)}`);
      return false;
    });
  }
}

// The newest backup made by the server itself (browser-made envelopes posted
// with an unknown label are stored as "auto" too), opened with the password.
function decryptNewest(dir) {
  const names = fs.existsSync(dir) ? fs.readdirSync(dir).filter((n) => n.startsWith('OV_auto') && n.endsWith('.ovb')).sort() : [];
  for (const name of names.reverse()) {
    const e = parseJSON(fs.readFileSync(path.join(dir, name), 'utf8'));
    try {
      const key = crypto.pbkdf2Sync(Buffer.from(PASS, 'utf8'), Buffer.from(e.salt, 'base64'), e.it, 32, 'sha256');
      const all = Buffer.from(e.data, 'base64');
      const d = crypto.createDecipheriv('aes-256-gcm', key, Buffer.from(e.iv, 'base64'));
      d.setAuthTag(all.subarray(all.length - 16));
      const env = JSON.parse(Buffer.concat([d.update(all.subarray(0, all.length - 16)), d.final()]).toString('utf8'));
      if (env.meta && env.meta.ver === 'serveur') return { env, name };
    } catch (err) { return { error: `${name} : ${err.message || err}` }; }
  }
  return { error: 'aucune sauvegarde du serveur' };
}

async function main() {
  const args = Object.fromEntries(process.argv.slice(2).map((a) => {
    const m = /^--([^=]+)=(.*)$/.exec(a);
    return m ? [m[1], m[2]] : [a.replace(/^--/, ''), '1'];
  }));
  const POSTS = Number(args.posts || 100);
  const SECONDS = Number(args.seconds || 180);
  const INTERVAL = Number(args.interval || 100);
  const WORKERS = Math.max(1, Math.min(Number(args.workers || 4), POSTS));
  const SEED = Number(args.seed || 12345);
  const { pick } = rng(SEED);

  const failures = [];
  const fail = (m) => { failures.push(m); if (failures.length <= 30) console.error(`ÉCHEC : ${m}`); };
  const lat = {};
  const note = (kind, ms) => { (lat[kind] ||= []).push(ms); };
  const counts = { syncs: 0, opsSent: 0, changes: 0, resync: 0, reserves: 0, backups: 0, saves: 0, status: 0, chkCompared: 0 };
  const replicas = { nouveau: new Replica('nouveau', fail), ancien: new Replica('ancien', fail) };
  // --journal=0: the server without its journal (the cost of durability, bench/load/durability.sh).
  const srv = new ServerProc({ ...(args.stderr ? { stderrFile: args.stderr } : {}), env: args.journal === '0' ? { OV_JOURNAL: '0' } : {} });
  const rss = [];
  const workers = [];
  let running = false;
  let report = {};

  // The backup screens of the day: explicit backups, browser-made backups, status.
  async function backupLoop(bposts) {
    let k = 0;
    while (running) {
      k++;
      const p = bposts[k % 2];
      if (k % 3 === 0) {
        const r = await p.call('POST', 'api/bk/run', '');
        note('bk/run', r.ms);
        counts.backups++;
        if (r.status !== 200 || !parseJSON(r.body)?.ok) fail(`bk/run ${p.store} : ${r.status} ${r.body.slice(0, 120)}`);
      } else if (k % 3 === 1) {
        const data = JSON.stringify({ students: [], note: 'sauvegarde du navigateur' });
        const env = JSON.stringify({ ovbk: 1, meta: { id: `BK-NAV-${k}`, ver: 'navigateur', size: data.length }, data });
        // Mostly labels that are stored as "auto": files of the labels
        // "manuel" and "fermeture" sort after every "auto" file, so once the
        // folder holds 30 of them the rotation would remove every new
        // automatic backup right after writing it.
        const label = k < 6 ? pick(['manuel', 'fermeture']) : pick(['MANUEL', '', 'autre']);
        const r = await p.call('POST', 'api/bk/save', { data: env, label });
        note('bk/save', r.ms);
        counts.saves++;
        if (r.status !== 200 || !parseJSON(r.body)?.ok) fail(`bk/save ${p.store} : ${r.status} ${r.body.slice(0, 120)}`);
      } else {
        const r = await p.call('GET', 'api/bk/status');
        note('bk/status', r.ms);
        counts.status++;
        const b = parseJSON(r.body);
        if (r.status !== 200 || !b || b.ok !== true || b.hasPass !== true || !Array.isArray(b.files)) fail(`bk/status ${p.store} : ${r.status} ${r.body.slice(0, 120)}`);
      }
      await sleep(700);
    }
  }

  const waitAll = (type) => Promise.all(workers.map((w) => new Promise((resolve) => {
    const f = (m) => { if (m.type === type) { w.off('message', f); resolve(m); } };
    w.on('message', f);
  })));

  const bposts = [];
  try {
    if (args.preload) {
      fs.mkdirSync(srv.dataDir, { recursive: true, mode: 0o700 });
      fs.copyFileSync(args.preload, path.join(srv.dataDir, 'nouveau.json'));
    }
    await srv.start();
    const key = srv.key();
    const start = {};
    for (const store of ['nouveau', 'ancien']) {
      const p = new Post(srv.port, { store, localAddress: '127.0.2.250' });
      if (!await p.login(key)) throw new Error('ouverture de session impossible');
      const r = await p.call('POST', 'api/bk/config', { pass: PASS, everyMin: 1, keepLocal: 30, enabled: true });
      if (r.status !== 200) throw new Error(`réglages de sauvegarde ${store} : ${r.status} ${r.body}`);
      bposts.push(p);
      const st = parseJSON((await p.call('GET', 'api/state')).body);
      start[store] = { rev: st.rev, text: JSON.stringify(st.db || {}) };
      replicas[store].reset(st.db || {}, st.rev);
      // The school's name first, so that a backup always has something to save.
      const ops = [{ p: ['school', 'nom'], v: `École ${store}` }];
      const r2 = await p.call('POST', 'api/sync', { cid: `banc-${store}`, since: st.rev, user: 'Direction', ops });
      if (r2.status !== 200) throw new Error(`première écriture ${store} : ${r2.status} ${r2.body}`);
      replicas[store].record(parseJSON(r2.body).rev, `banc-${store}`, ops);
    }
    const defs = Array.from({ length: POSTS }, (_, i) => ({
      i, store: i % 5 === 4 ? 'ancien' : 'nouveau', cid: crypto.randomUUID(), user: `Poste ${i + 1}`,
      ip: `127.0.${3 + Math.floor(i / 250)}.${1 + (i % 250)}`,
      // Posts 1 to 4 and post 5 (on "ancien") keep a full copy of their own.
      witness: i < 5,
    }));
    const me = fileURLToPath(import.meta.url);
    for (let w = 0; w < WORKERS; w++) {
      const worker = new Worker(me, { workerData: { port: srv.port, key, start, interval: INTERVAL, seed: SEED + w * 7919, posts: defs.filter((d) => d.i % WORKERS === w) } });
      worker.on('message', (m) => {
        if (m.type !== 'stream') return;
        for (const it of m.items) {
          const rep = replicas[it.store];
          if (it.kind === 'entry') rep.record(it.rev, it.cid, it.ops);
          else rep.waiting.push([it.rev, it.chk, it.cid]);
        }
        for (const rep of Object.values(replicas)) rep.advance();
      });
      worker.on('error', (e) => fail(`processus léger : ${e.stack || e}`));
      workers.push(worker);
    }
    await waitAll('ready');
    running = true;
    const t0 = Date.now();
    const cpu0 = srv.cpuSeconds();
    const sampler = setInterval(() => rss.push([Math.round((Date.now() - t0) / 1000), srv.rssKiB()]), 1000);
    for (const w of workers) w.postMessage('go');
    const bk = args.backups === '0' ? Promise.resolve() : backupLoop(bposts);
    await sleep(SECONDS * 1000);
    const stopped = waitAll('stopped');
    for (const w of workers) w.postMessage('stop');
    running = false;
    await Promise.all([stopped, bk]);
    clearInterval(sampler);
    const elapsed = (Date.now() - t0) / 1000;
    const cpuUsed = srv.cpuSeconds() - cpu0;
    const done = waitAll('done');
    for (const w of workers) w.postMessage('final');
    const results = await done;

    const postsEnd = [];
    const reserved = [];
    // An hour's run gathers millions of latencies: appended one by one, since
    // spreading them as arguments would overflow the call stack.
    const append = (to, from) => { for (const x of from) to.push(x); };
    for (const r of results) {
      for (const [k, v] of Object.entries(r.lat)) append(lat[k] ||= [], v);
      for (const [k, v] of Object.entries(r.counts)) counts[k] += v;
      append(reserved, r.reserved);
      append(postsEnd, r.posts);
      for (const f of r.failures) fail(f);
    }
    const finals = {};
    for (const store of ['nouveau', 'ancien']) {
      const r = await bposts[store === 'nouveau' ? 0 : 1].call('GET', 'api/state');
      const b = parseJSON(r.body);
      if (r.status !== 200 || !b) { fail(`api/state ${store} : ${r.status}`); continue; }
      finals[store] = { rev: b.rev, text: canonical(b.db || {}) };
      const rep = replicas[store];
      rep.advance();
      counts.chkCompared += rep.compared;
      if (rep.rev !== b.rev || canonical(rep.doc) !== finals[store].text) fail(`${store} : réplique à la rév. ${rep.rev} différente du document du serveur (rév. ${b.rev})`);
      if (rep.waiting.length) fail(`${store} : ${rep.waiting.length} empreintes jamais comparées`);
      const late = postsEnd.filter((q) => q.store === store && q.since !== b.rev).length;
      const differ = postsEnd.filter((q) => q.store === store && q.doc !== null && q.doc !== finals[store].text).length;
      if (late) fail(`${store} : ${late} poste(s) pas à la révision ${b.rev} du serveur`);
      if (differ) fail(`${store} : ${differ} copie(s) de témoin différente(s) du document du serveur`);
      const seq = (b.db && b.db.seq) || {};
      const byName = {};
      for (const x of reserved.filter((y) => y.store === store)) (byName[x.name] ||= []).push(x);
      for (const [name, xs] of Object.entries(byName)) {
        xs.sort((a, c) => a.from - c.from);
        for (let i = 1; i < xs.length; i++) if (xs[i].from < xs[i - 1].from + xs[i - 1].n) fail(`${store} : numéros ${name} remis deux fois (${xs[i].from})`);
        const top = xs[xs.length - 1].from + xs[xs.length - 1].n;
        if (!(seq[name] >= top)) fail(`${store} : compteur ${name} = ${seq[name]}, au moins ${top} attendu`);
      }
    }
    const rssEnd = srv.rssKiB();
    const stop = await srv.kill('SIGINT');
    if (!stop || stop.code !== 0) fail(`arrêt par Ctrl+C : ${JSON.stringify(stop)}`);
    // Syncs of the journal files, logged by the server at Ctrl+C.
    let journalSyncs = 0;
    try {
      for (const m of fs.readFileSync(path.join(srv.dataDir, 'serveur.log'), 'utf8').matchAll(/journal : (\d+) synchronisations du disque/g)) journalSyncs += Number(m[1]);
    } catch { /* no log: no figure */ }
    for (const store of ['nouveau', 'ancien']) {
      const f = readJSONFile(path.join(srv.dataDir, `${store}.json`));
      if (!f.ok) fail(`${store}.json : ${f.error}`);
      else if (finals[store] && (f.value.rev !== finals[store].rev || canonical(f.value.doc) !== finals[store].text)) fail(`${store}.json différent du document servi`);
    }
    const last = decryptNewest(path.join(srv.dataDir, 'sauvegardes_auto_nouveau'));
    if (last.error) {
      // Without explicit backups a short run may end before the first automatic one.
      if (!(args.backups === '0' && last.error === 'aucune sauvegarde du serveur')) fail(`sauvegarde la plus récente : ${last.error}`);
    }
    else {
      const sha = crypto.createHash('sha256').update(Buffer.from(last.env.data, 'utf8')).digest('hex');
      if (last.env.ovbk !== 1 || last.env.meta.sha256 !== sha || !parseJSON(last.env.data)) fail('sauvegarde la plus récente incohérente');
    }
    const bdir = path.join(srv.dataDir, 'sauvegardes_auto_nouveau');
    const all = (fs.existsSync(bdir) ? fs.readdirSync(bdir) : []).filter((n) => n.startsWith('OV_') && n.endsWith('.ovb'));
    if (all.length > 30) fail(`${all.length} fichiers de sauvegarde gardés, 30 au plus`);
    if (/ERROR: (Address|Thread|Undefined)Sanitizer|WARNING: ThreadSanitizer|runtime error:/.test(srv.err)) fail('le sanitizer a signalé une erreur (voir sa sortie)');

    const quarter = (q) => {
      const xs = rss.filter(([t]) => t >= (q * elapsed) / 4 && t < ((q + 1) * elapsed) / 4).map(([, v]) => v);
      return xs.length ? Math.round(xs.reduce((a, b) => a + b, 0) / xs.length) : 0;
    };
    report = {
      posts: POSTS, workers: WORKERS, seconds: Math.round(elapsed), intervalMs: INTERVAL, seed: SEED,
      requestsPerSecond: Math.round((counts.syncs + counts.reserves + counts.backups + counts.saves + counts.status) / elapsed),
      serverCpuSeconds: +cpuUsed.toFixed(2),
      // Processor time of the server per request during the day (backups included).
      serverCpuMsPerRequest: +((cpuUsed * 1000) / (counts.syncs + counts.reserves + counts.backups + counts.saves + counts.status)).toFixed(3),
      journalSyncsPerSecond: Math.round(journalSyncs / elapsed),
      counts, finalRev: { nouveau: finals.nouveau?.rev, ancien: finals.ancien?.rev },
      docBytes: { nouveau: finals.nouveau?.text.length, ancien: finals.ancien?.text.length },
      latencyMs: Object.fromEntries(Object.entries(lat).map(([k, v]) => [k, percentiles(v)])),
      rssKiB: { quarters: [0, 1, 2, 3].map(quarter), max: Math.max(...rss.map(([, v]) => v)), end: rssEnd },
      rssSeries: args.series ? rss : undefined,
      failures: failures.length,
    };
    const [, q1, , q3] = report.rssKiB.quarters;
    if (q1 && q3 > q1 * 1.5 + 20480) console.error(`AVERTISSEMENT : la mémoire résidente croît (${q1} → ${q3} Kio)`);
  } catch (e) {
    fail(String(e && e.stack || e));
  } finally {
    running = false;
    for (const p of bposts) p.close();
    for (const w of workers) w.terminate();
    srv.cleanup();
  }

  if (args.json) fs.writeFileSync(args.json, JSON.stringify(report, null, 1));
  console.log(`journée d'école : ${POSTS} postes, ${report.seconds} s, ${report.requestsPerSecond} requêtes/s, ${counts.syncs} synchronisations, ${counts.opsSent} opérations, ${counts.chkCompared} empreintes comparées, ${counts.resync} resynchronisations`);
  for (const [k, v] of Object.entries(report.latencyMs || {})) {
    console.log(`  ${k.padEnd(24)} n=${String(v.n).padStart(7)}  p50 ${fmtMs(v.p50)}  p90 ${fmtMs(v.p90)}  p99 ${fmtMs(v.p99)}  max ${fmtMs(v.max)} ms`);
  }
  if (report.serverCpuSeconds !== undefined) console.log(`  processeur du serveur : ${report.serverCpuSeconds} s, ${report.serverCpuMsPerRequest} ms par requête`);
  if (report.rssKiB) console.log(`  mémoire résidente (Kio) par quart : ${report.rssKiB.quarters.join(' / ')}, max ${report.rssKiB.max}`);
  console.log(failures.length ? `${failures.length} échec(s)` : 'toutes les copies sont égales au document du serveur');
  process.exit(failures.length ? 1 : 0);
}

if (isMainThread) await main();
else await workerMain();
