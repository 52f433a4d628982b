// Disk full: the data folder lives on a small tmpfs that fills up while the
// server works. The server must keep answering, never confirm a change it
// could not write (a batch that does not fit in the journal gets 500
// "ENREGISTREMENT" with "enregistrement impossible : …"), log "ERREUR
// écriture" and stay dirty, leave the previous store file intact, answer
// backups with their French error, and write everything by itself once space
// is freed (nothing in memory lost, no temporary file left behind). With the
// space left at every level from a few kilobytes to more than one backup
// file, each backup is either one that reads back whole (decrypted, its
// fingerprint checked) and is then the last backup shown, or a refusal that
// leaves the last backup shown and the folder as they were.
// Needs to mount a tmpfs (root); skips with a message when that is refused.
//
// node tests/reliability/diskfull.mjs [--size-mib=16]
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { ServerProc, Post, mkTemp, sleep, parseJSON, readJSONFile } from '../load/lib/ovnet.mjs';

const args = Object.fromEntries(process.argv.slice(2).map((a) => {
  const m = /^--([^=]+)=(.*)$/.exec(a);
  return m ? [m[1], m[2]] : [a.replace(/^--/, ''), '1'];
}));
const SIZE_MIB = Number(args['size-mib'] || 16);
const PASS = 'disque-plein-essai';

const root = mkTemp('ovdisk-');
const mnt = path.join(root, 'petit');
fs.mkdirSync(mnt, { mode: 0o700 });
try {
  execFileSync('mount', ['-t', 'tmpfs', '-o', `size=${SIZE_MIB}m,mode=0700`, 'tmpfs', mnt], { stdio: 'pipe' });
} catch (e) {
  console.log(`disque plein : test sauté (montage d'un tmpfs refusé : ${String(e.stderr || e.message).trim()})`);
  fs.rmSync(root, { recursive: true, force: true });
  process.exit(0);
}

const failures = [];
const fail = (m) => { failures.push(m); console.error(`ÉCHEC : ${m}`); };
const dataDir = path.join(mnt, 'donnees');
const srv = new ServerProc({ dataDir, home: path.join(root, 'home') });
const filler = path.join(mnt, 'remplissage');
const logPath = path.join(dataDir, 'serveur.log');
const readLog = () => { try { return fs.readFileSync(logPath, 'utf8'); } catch { return ''; } };
const tmpFiles = (dir) => {
  const out = [];
  const walk = (d) => { for (const n of fs.readdirSync(d, { withFileTypes: true })) { if (n.isDirectory()) walk(path.join(d, n.name)); else if (n.name.endsWith('.tmp')) out.push(path.join(d, n.name)); } };
  walk(dir);
  return out;
};
const freeBytes = () => { const s = fs.statfsSync(mnt); return s.bavail * s.bsize; };

// Fills the file system, leaving about `leave` bytes free.
function fill(leave) {
  const fd = fs.openSync(filler, 'a');
  const chunk = Buffer.alloc(1 << 16, 0x78);
  try {
    for (;;) {
      const room = freeBytes() - leave;
      if (room <= 0) break;
      fs.writeSync(fd, chunk, 0, Math.min(chunk.length, room));
    }
  } catch (e) { if (e.code !== 'ENOSPC') throw e; }
  fs.closeSync(fd);
}

async function waitFor(what, pred, ms = 15000) {
  const end = Date.now() + ms;
  while (Date.now() < end) { if (await pred()) return true; await sleep(100); }
  fail(`${what} : pas au bout de ${ms / 1000} s`);
  return false;
}

// The document inside a backup file, checked as a browser checks it before a
// restore; null when the file does not open or its fingerprint is wrong.
function openBackup(file) {
  try {
    const env = JSON.parse(fs.readFileSync(file, 'utf8'));
    const key = crypto.pbkdf2Sync(Buffer.from(PASS, 'utf8'), Buffer.from(env.salt, 'base64'), env.it, 32, 'sha256');
    const all = Buffer.from(env.data, 'base64');
    const d = crypto.createDecipheriv('aes-256-gcm', key, Buffer.from(env.iv, 'base64'));
    d.setAuthTag(all.subarray(all.length - 16));
    const inner = JSON.parse(Buffer.concat([d.update(all.subarray(0, all.length - 16)), d.final()]).toString('utf8'));
    if (crypto.createHash('sha256').update(inner.data, 'utf8').digest('hex') !== inner.meta.sha256) return null;
    return JSON.parse(inner.data);
  } catch { return null; }
}

let since = 0;
let refused = 0;
async function write(post, n, big, full = false) {
  const ops = [];
  for (let i = 0; i < n; i++) ops.push({ p: ['eleves', { i: `${big}-${i}` }], v: { id: `${big}-${i}`, nom: `Élève ${i}`, remarque: 'é'.repeat(200) } });
  const r = await post.call('POST', 'api/sync', { cid: 'poste-disque', since, user: 'Secrétariat', ops });
  const b = parseJSON(r.body);
  if (full && r.status === 500 && b && b.error === 'ENREGISTREMENT' && /^enregistrement impossible : .*plus de place sur le disque/.test(b.message)) {
    refused++;  // not confirmed: the post keeps the batch pending
    return;
  }
  if (r.status !== 200) { fail(`synchronisation${full ? ' pendant le disque plein' : ''} : ${r.status} ${r.body.slice(0, 200)}`); return; }
  since = b.rev;
}

try {
  await srv.start();
  const post = new Post(srv.port);
  if (!await post.login(srv.key())) throw new Error('ouverture de session impossible');
  let r = await post.call('POST', 'api/bk/config', { pass: PASS, everyMin: 30 });
  if (r.status !== 200) throw new Error(`réglages de sauvegarde : ${r.status}`);
  await write(post, 200, 'a');
  const storeFile = path.join(dataDir, 'nouveau.json');
  await waitFor('premier enregistrement', () => readJSONFile(storeFile).value?.rev === since);
  r = await post.call('POST', 'api/bk/run', '');
  if (r.status !== 200) fail(`sauvegarde avant le disque plein : ${r.status} ${r.body}`);
  const before = fs.readFileSync(storeFile);
  const revBefore = since;

  // The disk fills up; a few kilobytes stay free for the log.
  fill(64 * 1024);
  const logAtFull = readLog().length;
  for (let k = 0; k < 5; k++) await write(post, 300, `b${k}`, true);
  if (refused === 0) fail('aucune synchronisation refusée alors que le disque est plein');
  console.log(`synchronisations refusées sur disque plein : ${refused} sur 5`);
  await waitFor('"ERREUR écriture" dans le journal', () => readLog().slice(logAtFull).includes('ERREUR écriture'));
  // The refused batches stay in memory and are written once space is back;
  // meanwhile the whole document is not shown (it holds what is not stored).
  const revFull = revBefore + 5;
  const stFull = await post.call('GET', 'api/state');
  if (stFull.status !== 500 || parseJSON(stFull.body)?.error !== 'ENREGISTREMENT') fail(`api/state sur disque plein : ${stFull.status} ${stFull.body.slice(0, 120)}`);
  if (!fs.readFileSync(storeFile).equals(before)) fail('le fichier du document a changé pendant que le disque était plein');
  const stillOld = readJSONFile(storeFile);
  if (!stillOld.ok || stillOld.value.rev !== revBefore) fail(`fichier du document illisible ou changé : ${stillOld.error || stillOld.value.rev}`);
  r = await post.call('POST', 'api/bk/run', '');
  const b = parseJSON(r.body);
  if (r.status !== 500 || !b || b.ok !== false || !/^(écriture impossible|dossier de sauvegarde inaccessible) : /.test(b.error)) fail(`sauvegarde sur disque plein : ${r.status} ${r.body.slice(0, 200)}`);
  console.log(`réponse de la sauvegarde sur disque plein : ${r.status} ${b && b.error}`);
  r = await post.call('POST', 'api/bk/save', { data: JSON.stringify({ ovbk: 1, data: 'x'.repeat(200000) }), label: 'manuel' });
  if (r.status !== 500 || parseJSON(r.body)?.ok !== false) fail(`sauvegarde du navigateur sur disque plein : ${r.status} ${r.body.slice(0, 200)}`);
  // A new session is given only if it could be written (the small sessions
  // file still fits in the space left).
  const q = new Post(srv.port, { localAddress: '127.0.0.7' });
  if (!await q.login(srv.key())) {
    const lr = await q.call('POST', 'api/session', { cle: srv.key() });
    if (!(lr.status === 500 && /enregistrement impossible/.test(lr.body))) fail(`ouverture de session sur disque plein : ${lr.status} ${lr.body.slice(0, 200)}`);
  }
  // A plain poll is answered, at the revision that is on disk.
  r = await post.call('POST', 'api/sync', { cid: 'poste-disque', since, user: '' });
  if (r.status !== 200 || parseJSON(r.body)?.rev !== revBefore) fail(`le serveur ne répond plus : ${r.status} ${r.body.slice(0, 120)}`);
  // Dirty stays dirty: the error comes back at every tick.
  const n1 = (readLog().match(/ERREUR écriture/g) || []).length;
  await sleep(1600);
  const n2 = (readLog().match(/ERREUR écriture/g) || []).length;
  if (n2 <= n1) fail('l\'écriture du document n\'est plus retentée');


  // Space comes back: everything is written by itself.
  fs.rmSync(filler);
  await waitFor('reprise de l\'écriture', () => readJSONFile(storeFile).value?.rev === revFull);
  const after = readJSONFile(storeFile);
  const state = parseJSON((await post.call('GET', 'api/state')).body);
  if (!state || state.rev !== revFull) fail(`document en mémoire : rév. ${state && state.rev}, attendu ${revFull}`);
  if (!after.ok || JSON.stringify(after.value.doc) !== JSON.stringify(state.db)) fail('document sur disque différent du document servi après la reprise');
  r = await post.call('POST', 'api/bk/run', '');
  if (r.status !== 200) fail(`sauvegarde après la reprise : ${r.status} ${r.body.slice(0, 200)}`);
  await sleep(1200);
  const left = tmpFiles(dataDir);
  if (left.length) fail(`fichiers temporaires laissés sur le disque : ${left.map((f) => `${path.relative(dataDir, f)} (${fs.statSync(f).size} octets)`).join(', ')}`);
  // Space for some backups and not others, from 8 KiB to more than a whole
  // file: never an unverified file shown as the last backup. (Done once the
  // document is stored again, so that it is served whole and its size known.)
  const bkDir = path.join(dataDir, 'sauvegardes_auto_nouveau');
  const bkStatus = async () => parseJSON((await post.call('GET', 'api/bk/status')).body);
  const names = () => fs.readdirSync(bkDir).sort();
  const docSize = (await post.call('GET', 'api/state')).body.length;
  let made = 0, bkRefused = 0;
  for (let leave = 8 * 1024; leave < docSize * 3.5; leave += Math.max(8 * 1024, Math.floor(docSize / 8))) {
    fs.rmSync(filler, { force: true });
    fill(leave);
    const before = await bkStatus();
    const listed = names();
    r = await post.call('POST', 'api/bk/run', '');
    const b = parseJSON(r.body);
    const after = await bkStatus();
    if (r.status === 200 && b && b.ok) {
      made++;
      const doc = openBackup(path.join(bkDir, b.name));
      if (!doc || !Array.isArray(doc.eleves) && typeof doc.eleves !== 'object') fail(`sauvegarde ${b.name} (${leave} octets libres) illisible ou altérée`);
      if (!after.files.some((f) => f.name === b.name)) fail(`sauvegarde ${b.name} absente de la liste`);
      if (!after.lastLocal) fail('dernière sauvegarde non montrée après une sauvegarde réussie');
    } else {
      bkRefused++;
      if (r.status !== 500 || !b || b.ok !== false || !/^(écriture impossible|dossier de sauvegarde inaccessible|sauvegarde illisible après écriture) : /.test(b.error)) fail(`sauvegarde refusée sans son message (${leave} octets libres) : ${r.status} ${r.body.slice(0, 200)}`);
      if (after.lastLocal !== before.lastLocal) fail(`dernière sauvegarde changée par une sauvegarde refusée : ${before.lastLocal} → ${after.lastLocal}`);
      if (JSON.stringify(names()) !== JSON.stringify(listed)) fail(`dossier des sauvegardes changé par une sauvegarde refusée : ${names().filter((n) => !listed.includes(n)).join(', ')}`);
    }
    // The file shown as the last backup, the newest of the folder by time, opens.
    const newest = after.files.filter((f) => /^OV_auto_\d{8}-\d{6}\.ovb$/.test(f.name)).map((f) => f.name).sort().pop();
    if (newest && !openBackup(path.join(bkDir, newest))) fail(`fichier ${newest} listé mais illisible`);
    const left = tmpFiles(bkDir);
    if (left.length) fail(`fichiers temporaires laissés dans le dossier des sauvegardes : ${left.join(', ')}`);
  }
  console.log(`sauvegardes selon la place libre : ${made} faites et relues, ${bkRefused} refusées sans trace`);
  if (!made || !bkRefused) fail(`balayage de la place libre sans les deux issues : ${made} faites, ${bkRefused} refusées`);
  fs.rmSync(filler, { force: true });
  // A restart serves the same document.
  const code = await srv.kill('SIGINT');
  if (!code || code.code !== 0) fail(`arrêt par Ctrl+C : ${JSON.stringify(code)}`);
  await srv.start();
  const p2 = new Post(srv.port);
  p2.cookie = post.cookie;
  const again = parseJSON((await p2.call('GET', 'api/state')).body);
  if (!again || again.rev !== revFull || JSON.stringify(again.db) !== JSON.stringify(state.db)) fail('document perdu au redémarrage');
  p2.close();
  post.close();
  q.close();
} catch (e) {
  fail(String(e && e.stack || e));
} finally {
  await srv.kill('SIGKILL');  // the mount stays busy while the process lives
  srv.cleanup();
  try { execFileSync('umount', [mnt], { stdio: 'pipe' }); } catch {
    try { execFileSync('umount', ['-l', mnt], { stdio: 'pipe' }); } catch (e) { console.error(`démontage impossible : ${e.message}`); }
  }
  try { fs.rmSync(root, { recursive: true, force: true }); } catch (e) { console.error(`nettoyage : ${e.message}`); }
}
console.log(failures.length ? `disque plein : ${failures.length} échec(s)` : 'disque plein : tout est conforme');
process.exit(failures.length ? 1 : 0);
