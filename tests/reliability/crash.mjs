// Crash safety: the real server runs under a write load from several posts
// (synchronisations on both stores, number reservations, backups, backup
// settings, new post sessions, remote accounts) and is killed with SIGKILL at
// random moments, 0 to 50 ms after an acknowledgement. After every kill:
//  - the store files, daily copies, sessions, backup settings, sent lists and
//    backup files all parse (none is ever left truncated);
//  - the revision on disk never goes backwards;
//  - every change acknowledged more than one second before the kill is in the
//    store file, and is served again after the restart (sessions still valid,
//    accounts listed, settings kept);
//  - every synchronisation and every reservation ever acknowledged is served
//    after the restart, however shortly before the kill it was answered, and
//    no number is handed out twice in the whole run;
//  - a post that kept polling across the restart ends with a document equal
//    to the server's.
//
// node tests/reliability/crash.mjs [--kills=50] [--budget=300] [--writers=4] [--seed=N] [--journal=0]
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import {
  ServerProc, Post, mkTemp, sleep, readJSONFile, parseJSON, freePort,
} from '../load/lib/ovnet.mjs';
import { applyOps, canonical } from '../load/lib/docmodel.mjs';

const args = Object.fromEntries(process.argv.slice(2).map((a) => {
  const m = /^--([^=]+)=(.*)$/.exec(a);
  return m ? [m[1], m[2]] : [a.replace(/^--/, ''), '1'];
}));
const KILLS = Number(args.kills || 50);
const BUDGET_MS = Number(args.budget || 300) * 1000;
const WRITERS = Number(args.writers || 4);
let seed = Number(args.seed || (Date.now() % 1e9));
const SEED0 = seed;
function rnd() { seed = (seed * 1103515245 + 12345) % 2147483648; return seed / 2147483648; }
const GRACE_MS = Number(args.grace ?? 1000);  // a change acknowledged this long before the kill must survive it
const PASS = 'motdepasse-essai';
// --journal=0 runs the server without its journal: the check that this run
// does see the changes a kill takes back (it must then fail).
const SERVER_ENV = args.journal === '0' ? { OV_JOURNAL: '0' } : {};

const root = mkTemp('ovcrash-');
const dataDir = path.join(root, 'donnees');
const home = path.join(root, 'home');
const failures = [];
const fail = (m) => { failures.push(m); console.error(`ÉCHEC : ${m}`); };

// What the server has acknowledged, with the time of the acknowledgement.
const acks = {
  writes: [],     // {store, cid, i, rev, t}
  reserves: [],   // {store, name, from, n, t}
  backups: [],    // {store, name, t}
  configs: [],    // {store, everyMin, tSent, t}
  sessions: [],   // {cookie, t}
  accounts: [],   // {login, t}
};

// Resolved by the next acknowledged synchronisation or reservation: the kill
// follows it by 0 to 50 ms.
let ackWaiters = [];
function acked() { const w = ackWaiters; ackWaiters = []; for (const f of w) f(); }
const nextAck = () => new Promise((r) => ackWaiters.push(r));
let killsAfterAck = 0;

let srv = null;
let running = false;
let port = await freePort();

async function startServer() {
  for (let attempt = 0; attempt < 3; attempt++) {
    srv = new ServerProc({ dataDir, home, port, env: SERVER_ENV });
    try { await srv.start(); return; } catch (e) {
      if (attempt === 2) throw e;
      port = await freePort();  // the old port may still be held for a moment
    }
  }
}

function okCall(r) { return r.status === 200; }

// A writer: one post sending small batches as fast as the server answers.
async function writer(w) {
  const store = w.store;
  while (running) {
    const i = w.next;
    const ops = [
      { p: ['w', w.cid, `n${i}`], v: i },
      { p: ['w', w.cid, 'max'], v: i, m: true },
      { p: ['eleves', { i: `${w.cid}-${i % 50}` }], v: { id: `${w.cid}-${i % 50}`, nom: `Élève ${i}`, note: i % 20 } },
    ];
    const r = await w.post.call('POST', 'api/sync', { cid: w.cid, since: w.since, user: `écrivain ${w.n}`, ops, chk: i % 16 === 0 });
    if (!running && r.status === 0) break;
    if (r.status === 200) {
      const b = parseJSON(r.body);
      if (!b || typeof b.rev !== 'number') { fail(`réponse de synchronisation illisible : ${r.body.slice(0, 200)}`); break; }
      acks.writes.push({ store, cid: w.cid, i, rev: b.rev, t: Date.now() });
      acked();
      w.since = b.rev;
      w.next++;
    } else if (r.status === 410) {
      const b = parseJSON(r.body);
      w.since = b && typeof b.rev === 'number' ? b.rev : 0;
    } else if (r.status === 401) {
      w.needLogin = true;
      await sleep(20);
      if (running && srv) await w.post.login(srv.key());
    } else if (r.status === 0) {
      await sleep(20);
    } else {
      fail(`synchronisation : statut inattendu ${r.status} ${r.body.slice(0, 200)}`);
      await sleep(50);
    }
  }
}

// A post that only reads: it keeps its own copy of the "nouveau" document
// from the changes it receives, across the kills.
const poller = { since: 0, doc: null, resyncs: 0, compared: 0 };
async function pollOnce(p) {
  if (poller.doc === null) {
    const r = await p.call('GET', 'api/state');
    if (r.status !== 200) return false;
    const b = parseJSON(r.body);
    if (!b || typeof b.rev !== 'number') return false;
    poller.doc = b.db || {};
    poller.since = b.rev;
    return true;
  }
  const r = await p.call('POST', 'api/sync', { cid: p.cid, since: poller.since, user: 'lecteur' });
  if (r.status === 410) { poller.doc = null; poller.resyncs++; return pollOnce(p); }
  if (r.status !== 200) return false;
  const b = parseJSON(r.body);
  for (const e of b.changes) applyOps(poller.doc, e.ops);
  poller.since = b.rev;
  return true;
}
async function pollLoop(p) {
  while (running) {
    await pollOnce(p);
    await sleep(30 + Math.floor(rnd() * 120));
  }
}

// Everything else a school does while posts are writing.
async function misc(m) {
  let k = 0;
  while (running) {
    k++;
    const store = k % 2 ? 'nouveau' : 'ancien';
    const p = store === 'nouveau' ? m.postN : m.postA;
    const what = k % 5;
    if (what === 0) {
      const name = ['recu', 'mat', 'fam', 'par'][k % 4];
      const n = 1 + (k % 7);
      const r = await p.call('POST', 'api/reserve', { name, n });
      if (r.status === 200) {
        const b = parseJSON(r.body);
        acks.reserves.push({ store, name, from: b.from, n: b.n, t: Date.now() });
        acked();
      } else if (r.status !== 0) fail(`réservation : ${r.status} ${r.body.slice(0, 200)}`);
    } else if (what === 1) {
      const r = await p.call('POST', 'api/bk/run', '');
      if (r.status === 200) {
        acks.backups.push({ store, name: parseJSON(r.body).name, t: Date.now() });
      } else if (r.status !== 0 && !(r.status === 500 && /aucune donnée/.test(r.body))) {
        fail(`sauvegarde : ${r.status} ${r.body.slice(0, 200)}`);
      }
    } else if (what === 2) {
      const everyMin = 10 + Math.floor(rnd() * 1000);
      // Recorded when sent: an attempt cut by the kill may still have landed.
      const c = { store, everyMin, tSent: Date.now(), t: Infinity };
      acks.configs.push(c);
      const r = await p.call('POST', 'api/bk/config', { everyMin, pass: PASS });
      if (r.status === 200) c.t = Date.now();
      else if (r.status !== 0) fail(`réglages de sauvegarde : ${r.status} ${r.body.slice(0, 200)}`);
    } else if (what === 3) {
      const q = new Post(srv.port, { localAddress: '127.0.0.4' });
      if (await q.login(srv.key())) acks.sessions.push({ cookie: q.cookie, t: Date.now() });
      q.close();
    } else {
      const login = `compte${m.cycle}x${k}`;
      const r = await m.postN.call('POST', 'api/remote/admin/create', { login, nom: `Compte ${k}` });
      if (r.status === 200) acks.accounts.push({ login, t: Date.now() });
      else if (r.status !== 0) fail(`création de compte : ${r.status} ${r.body.slice(0, 200)}`);
    }
    await sleep(20 + Math.floor(rnd() * 60));
  }
}

function b64(s) { return Buffer.from(s, 'base64'); }

// Opens an encrypted backup file with the password; the envelope text or an error.
function decryptBackup(text) {
  const e = parseJSON(text);
  if (!e || e.ovenc !== 1 || e.alg !== 'AES-256-GCM' || e.kdf !== 'PBKDF2-SHA256') return { error: 'enveloppe chiffrée invalide' };
  try {
    const key = crypto.pbkdf2Sync(Buffer.from(PASS, 'utf8'), b64(e.salt), e.it, 32, 'sha256');
    const all = b64(e.data);
    const d = crypto.createDecipheriv('aes-256-gcm', key, b64(e.iv));
    d.setAuthTag(all.subarray(all.length - 16));
    const plain = Buffer.concat([d.update(all.subarray(0, all.length - 16)), d.final()]).toString('utf8');
    return { plain };
  } catch (err) { return { error: `déchiffrement impossible : ${err.message}` }; }
}

const lastRev = { nouveau: 0, ancien: 0 };
// Time between two rewrites of a store file while posts are writing: the
// flush ticker's real period.
const flushGaps = [];
function watchFlushes() {
  const last = {};
  const t = setInterval(() => {
    for (const store of ['nouveau', 'ancien']) {
      let m = 0;
      try { m = fs.statSync(path.join(dataDir, `${store}.json`)).mtimeMs; } catch { continue; }
      if (last[store] && m !== last[store].m) { flushGaps.push(Date.now() - last[store].seen); }
      if (!last[store] || m !== last[store].m) last[store] = { m, seen: Date.now() };
    }
  }, 20);
  return () => clearInterval(t);
}
let filesChecked = 0;
let tmpLeft = 0;

// Checks the data folder as the killed process left it.
function checkDisk(tKill, cycle) {
  for (const store of ['nouveau', 'ancien']) {
    const f = readJSONFile(path.join(dataDir, `${store}.json`));
    const mustHave = acks.writes.filter((a) => a.store === store && a.durable);
    if (!f.ok) {
      if (f.missing && mustHave.length === 0) continue;
      fail(`cycle ${cycle} : ${store}.json : ${f.error}`);
      continue;
    }
    filesChecked++;
    const { doc, rev } = f.value;
    if (!Number.isInteger(rev) || typeof doc !== 'object' || doc === null) { fail(`cycle ${cycle} : ${store}.json sans doc/rev`); continue; }
    if (Object.keys(f.value).join(',') !== 'doc,rev') fail(`cycle ${cycle} : ${store}.json : membres ${Object.keys(f.value)}`);
    if (rev < lastRev[store]) fail(`cycle ${cycle} : révision de ${store} revenue en arrière : ${rev} < ${lastRev[store]}`);
    lastRev[store] = rev;
    let missing = 0;
    let maxAck = 0;
    for (const a of mustHave) {
      if (!doc.w || !doc.w[a.cid] || doc.w[a.cid][`n${a.i}`] !== a.i) missing++;
    }
    for (const a of acks.writes) if (a.store === store && a.durable && a.rev > maxAck && a.cycle === cycle) maxAck = a.rev;
    if (missing) fail(`cycle ${cycle} : ${store} : ${missing} modification(s) confirmée(s) plus d'une seconde avant l'arrêt absentes du fichier`);
    if (rev < maxAck) fail(`cycle ${cycle} : ${store} : révision ${rev} sur disque < révision confirmée ${maxAck}`);
    const seq = doc.seq || {};
    for (const r of acks.reserves) {
      if (r.store === store && r.durable && !(typeof seq[r.name] === 'number' && seq[r.name] >= r.from + r.n)) {
        fail(`cycle ${cycle} : ${store} : réservation ${r.name} ${r.from}+${r.n} absente (seq=${seq[r.name]})`);
        break;
      }
    }
  }
  // Daily copies.
  const daily = path.join(dataDir, 'sauvegardes');
  if (fs.existsSync(daily)) {
    for (const n of fs.readdirSync(daily)) {
      if (n.endsWith('.tmp')) { tmpLeft++; continue; }
      const f = readJSONFile(path.join(daily, n));
      filesChecked++;
      if (!f.ok) fail(`cycle ${cycle} : copie du jour ${n} : ${f.error}`);
    }
  }
  // Sessions.
  const s = readJSONFile(path.join(dataDir, 'sessions.json'));
  filesChecked++;
  if (!s.ok) fail(`cycle ${cycle} : sessions.json : ${s.error}`);
  else if (typeof s.value.fp !== 'string' || typeof s.value.s !== 'object' || s.value.s === null) fail(`cycle ${cycle} : sessions.json sans fp/s`);
  // Backup settings, sent lists and backup files of both stores.
  for (const store of ['nouveau', 'ancien']) {
    for (const n of ['sauvegarde_auto.json', 'sauvegarde_envoyees.json']) {
      const f = readJSONFile(path.join(dataDir, `config_${store}`, n));
      if (f.missing) continue;
      filesChecked++;
      if (!f.ok) fail(`cycle ${cycle} : config_${store}/${n} : ${f.error}`);
    }
    const bdir = path.join(dataDir, `sauvegardes_auto_${store}`);
    if (!fs.existsSync(bdir)) continue;
    const names = fs.readdirSync(bdir).sort();
    for (const n of names) {
      if (!(n.startsWith('OV_') && n.endsWith('.ovb'))) { if (n.endsWith('.tmp')) tmpLeft++; continue; }
      const text = fs.readFileSync(path.join(bdir, n), 'utf8');
      filesChecked++;
      const e = parseJSON(text);
      if (!e || e.ovenc !== 1 || typeof e.data !== 'string' || typeof e.iv !== 'string' || typeof e.salt !== 'string') {
        fail(`cycle ${cycle} : fichier de sauvegarde tronqué ou illisible : ${store}/${n} (${text.length} octets)`);
      }
    }
    // The newest file opens with the password and carries the document it claims.
    const newest = names.filter((n) => n.endsWith('.ovb')).pop();
    if (newest && cycle % 5 === 0) {
      const d = decryptBackup(fs.readFileSync(path.join(bdir, newest), 'utf8'));
      if (d.error) fail(`cycle ${cycle} : ${store}/${newest} : ${d.error}`);
      else {
        const env = parseJSON(d.plain);
        const sha = env && crypto.createHash('sha256').update(Buffer.from(env.data, 'utf8')).digest('hex');
        if (!env || env.ovbk !== 1 || !env.meta || env.meta.sha256 !== sha) fail(`cycle ${cycle} : ${store}/${newest} : enveloppe de sauvegarde incohérente`);
      }
    }
    // Acknowledged backup files stay on disk (rotation keeps the 30 newest).
    const acked = acks.backups.filter((b) => b.store === store && b.durable).slice(-10);
    const keep = new Set(names);
    for (const b of acked) {
      if (!keep.has(b.name) && names.length < 30) fail(`cycle ${cycle} : sauvegarde confirmée ${store}/${b.name} absente`);
    }
  }
  for (const n of fs.readdirSync(dataDir)) if (n.endsWith('.tmp')) tmpLeft++;
}

// Checks what the restarted server serves against what was acknowledged.
async function checkServed(tKill, cycle, postN, postA) {
  for (const [store, p] of [['nouveau', postN], ['ancien', postA]]) {
    const r = await p.call('GET', 'api/state');
    if (r.status !== 200) { fail(`cycle ${cycle} : api/state ${store} : ${r.status}`); continue; }
    const b = parseJSON(r.body);
    // The store file, plus the journal replayed over it.
    if (b.rev < lastRev[store]) fail(`cycle ${cycle} : ${store} servi à la révision ${b.rev}, fichier à ${lastRev[store]}`);
    const topAck = acks.writes.filter((a) => a.store === store).reduce((m, a) => Math.max(m, a.rev), 0);
    if (b.rev < topAck) fail(`cycle ${cycle} : ${store} servi à la révision ${b.rev} < révision confirmée ${topAck}`);
    // Every acknowledged change, however shortly before the kill.
    const doc = b.db || {};
    const lost = acks.writes.filter((a) => a.store === store && !(doc.w && doc.w[a.cid] && doc.w[a.cid][`n${a.i}`] === a.i));
    if (lost.length) {
      const l = lost[lost.length - 1];
      fail(`cycle ${cycle} : ${store} : ${lost.length} modification(s) confirmée(s) perdue(s), dont rev ${l.rev} confirmée ${tKill - l.t} ms avant l'arrêt`);
    }
    const seq = doc.seq || {};
    const gone = acks.reserves.filter((x) => x.store === store && !(typeof seq[x.name] === 'number' && seq[x.name] >= x.from + x.n));
    if (gone.length) fail(`cycle ${cycle} : ${store} : ${gone.length} réservation(s) confirmée(s) perdue(s), dont ${gone[0].name} ${gone[0].from}+${gone[0].n}`);
    if (store === 'nouveau') {
      // The post that kept polling catches up and holds the same document.
      const pp = postN.reader;
      let ok = false;
      for (let k = 0; k < 3 && !ok; k++) ok = await pollOnce(pp);
      if (!ok) fail(`cycle ${cycle} : le poste lecteur ne se resynchronise pas`);
      else if (poller.since !== b.rev || canonical(poller.doc) !== canonical(doc)) {
        fail(`cycle ${cycle} : le poste lecteur (rev ${poller.since}) diffère du serveur (rev ${b.rev})`);
      } else poller.compared++;
    }
    // The last acknowledged settings older than the grace period, or a later attempt.
    const cfg = acks.configs.filter((c) => c.store === store);
    const settled = cfg.filter((c) => c.durable).pop();
    if (settled) {
      const st = parseJSON((await p.call('GET', 'api/bk/status')).body) || {};
      const allowed = new Set([settled.everyMin, ...cfg.filter((c) => c.tSent >= settled.tSent).map((c) => c.everyMin)]);
      if (!allowed.has(st.everyMin)) fail(`cycle ${cycle} : ${store} : intervalle de sauvegarde ${st.everyMin}, attendu ${settled.everyMin}`);
      if (st.hasPass !== true) fail(`cycle ${cycle} : ${store} : mot de passe de sauvegarde perdu`);
    }
  }
  // Sessions opened before the grace period still open the api.
  for (const s of acks.sessions.filter((x) => x.durable).slice(-3)) {
    const q = new Post(srv.port, { localAddress: '127.0.0.5' });
    q.cookie = s.cookie;
    const r = await q.call('GET', 'api/state');
    q.close();
    if (r.status !== 200) fail(`cycle ${cycle} : session confirmée perdue après l'arrêt (statut ${r.status})`);
  }
  // Remote accounts created before the grace period are listed.
  const wanted = acks.accounts.filter((a) => a.durable);
  if (wanted.length) {
    const r = await postN.call('GET', 'api/remote/admin/list');
    const b = parseJSON(r.body);
    if (r.status !== 200 || !b || !Array.isArray(b.accounts)) fail(`cycle ${cycle} : liste des comptes : ${r.status}`);
    else {
      const have = new Set(b.accounts.map((a) => a.login));
      const lost = wanted.filter((a) => !have.has(a.login));
      if (lost.length) fail(`cycle ${cycle} : ${lost.length} compte(s) distant(s) confirmé(s) perdu(s), dont ${lost[0].login}`);
    }
  }
  // Numbers handed out before the kill are never handed out again.
  for (const store of ['nouveau', 'ancien']) {
    const p = store === 'nouveau' ? postN : postA;
    const r = await p.call('POST', 'api/reserve', { name: 'recu', n: 1 });
    const b = parseJSON(r.body);
    const prev = acks.reserves.filter((x) => x.store === store && x.name === 'recu' && x.durable);
    const top = prev.reduce((m, x) => Math.max(m, x.from + x.n), 0);
    if (r.status !== 200 || !b) fail(`cycle ${cycle} : réservation après redémarrage : ${r.status}`);
    else {
      acks.reserves.push({ store, name: 'recu', from: b.from, n: b.n, t: Date.now() });
      if (b.from < top) fail(`cycle ${cycle} : ${store} : numéro ${b.from} redonné (déjà remis jusqu'à ${top - 1})`);
    }
  }
  checkNumbersOnce(cycle);
}

// No number is handed out twice in the whole run, kills included.
function checkNumbersOnce(cycle) {
  const groups = {};
  for (const x of acks.reserves) (groups[`${x.store}/${x.name}`] ||= []).push(x);
  for (const [k, list] of Object.entries(groups)) {
    const sorted = [...list].sort((a, b) => a.from - b.from);
    for (let i = 1; i < sorted.length; i++) {
      const a = sorted[i - 1];
      const b = sorted[i];
      if (b.from < a.from + a.n) {
        fail(`cycle ${cycle} : ${k} : numéro ${b.from} remis deux fois (${a.from}+${a.n} puis ${b.from}+${b.n})`);
        return;
      }
    }
  }
}

const t0 = Date.now();
let kills = 0;
const writers = [];
try {
  await startServer();
  const postN = new Post(srv.port, { store: 'nouveau' });
  const postA = new Post(srv.port, { store: 'ancien' });
  postN.reader = new Post(srv.port, { store: 'nouveau', localAddress: '127.0.0.30', cid: 'lecteur' });
  if (!await postN.login(srv.key())) throw new Error('ouverture de session impossible');
  postA.cookie = postN.cookie;
  postN.reader.cookie = postN.cookie;
  for (const p of [postN, postA]) {
    const r = await p.call('POST', 'api/bk/config', { pass: PASS, everyMin: 30, keepLocal: 30 });
    if (r.status !== 200) throw new Error(`réglages de sauvegarde : ${r.status} ${r.body}`);
  }
  for (let n = 0; n < WRITERS; n++) {
    const store = n % 2 ? 'ancien' : 'nouveau';
    const post = new Post(srv.port, { store, localAddress: `127.0.0.${10 + n}`, cid: `ecrivain${n}` });
    post.cookie = postN.cookie;
    writers.push({ n, store, post, cid: post.cid, since: 0, next: 1 });
  }
  for (let cycle = 1; cycle <= KILLS && Date.now() - t0 < BUDGET_MS; cycle++) {
    for (const x of [postN, postA, postN.reader, ...writers.map((w) => w.post)]) { x.port = srv.port; x.agent.destroy(); x.agent = new Post(srv.port).agent; }
    running = true;
    const tasks = [...writers.map((w) => writer(w)), misc({ postN, postA, cycle }), pollLoop(postN.reader)];
    const runMs = 300 + Math.floor(rnd() * 2200);
    const unwatch = watchFlushes();
    await sleep(runMs);
    // Killed 0 to 50 ms after an acknowledgement (bounded wait: one always comes).
    const gotAck = await Promise.race([nextAck().then(() => true), sleep(2000).then(() => false)]);
    if (gotAck) { killsAfterAck++; await sleep(Math.floor(rnd() * 51)); }
    unwatch();
    const tKill = Date.now();
    await srv.kill('SIGKILL');
    kills++;
    running = false;
    await Promise.all(tasks);
    // What was acknowledged long enough before the kill must survive it;
    // the rest may or may not have reached the disk.
    for (const list of Object.values(acks)) {
      for (const a of list) if (a.cycle === undefined) { a.cycle = cycle; a.durable = a.t < tKill - GRACE_MS; }
    }
    checkDisk(tKill, cycle);
    await startServer();
    for (const x of [postN, postA, postN.reader, ...writers.map((w) => w.post)]) { x.port = srv.port; x.agent.destroy(); x.agent = new Post(srv.port).agent; }
    await checkServed(tKill, cycle, postN, postA);
    if (cycle % 10 === 0) console.log(`  ${cycle} arrêts brutaux, ${acks.writes.length} écritures confirmées, ${filesChecked} fichiers vérifiés`);
    if (failures.length > 20) break;
  }
  const r = await srv.kill('SIGINT');
  if (!r || r.code !== 0) fail(`arrêt par Ctrl+C : ${JSON.stringify(r)}`);
} catch (e) {
  fail(String(e && e.stack || e));
} finally {
  if (srv) srv.cleanup();
  for (const w of writers) w.post.close();
}
if (killsAfterAck < kills) fail(`seulement ${killsAfterAck} arrêts sur ${kills} juste après une confirmation`);

const secs = ((Date.now() - t0) / 1000).toFixed(1);
const summary = {
  kills, killsAfterAck, seconds: Number(secs), seed: SEED0,
  pollerCompared: poller.compared, pollerResyncs: poller.resyncs,
  writesAcked: acks.writes.length, reservations: acks.reserves.length, backups: acks.backups.length,
  configSaves: acks.configs.filter((c) => c.t !== Infinity).length, sessions: acks.sessions.length, accounts: acks.accounts.length,
  filesChecked, tmpLeft, failures: failures.length,
  flushGapMs: (() => { const g = [...flushGaps].sort((a, b) => a - b); return g.length ? { p50: g[g.length >> 1], p99: g[Math.floor(g.length * 0.99)], max: g[g.length - 1], n: g.length } : null; })(),
};
console.log(JSON.stringify(summary));
if (args.json) fs.writeFileSync(args.json, JSON.stringify(summary, null, 1));
if (!process.env.OV_KEEP) fs.rmSync(root, { recursive: true, force: true });
if (kills < KILLS && failures.length === 0) {
  console.error(`ÉCHEC : seulement ${kills} arrêts sur ${KILLS} dans le temps imparti`);
  process.exit(1);
}
process.exit(failures.length ? 1 : 0);
