// Cost of one encrypted backup through the real server (api/bk/save: the key
// derivation, AES-256-GCM, Base64, the durable write of the file and its
// check), for
// envelopes of growing size, against OpenSSL's own command line on the same
// machine: `openssl kdf` for the same PBKDF2-HMAC-SHA256 of 210,000
// iterations, and `openssl speed -evp aes-256-gcm` for the cipher.
// Beside it, the check that follows every backup (the file read back from
// the disk, decrypted with the key just derived, the document's fingerprint
// compared), measured in-process by bench/backup_verify on snapshots of
// generated school documents, against the backup's own work on the same
// snapshots (key derivation, encryption, durable write).
// Prints Markdown tables.
//
// With --peak=N, one more api/bk/save of an N MiB body, and the server's
// resident memory at its highest during it against the idle server (VmHWM
// and VmRSS of /proc).
//
// node bench/load/backup_cost.mjs [--rounds=5] [--sizes=0,1,4,16] [--verify-bin=build-bench/bench/backup_verify] [--peak=511]
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { ServerProc, Post, parseJSON, repoRoot } from '../../tests/load/lib/ovnet.mjs';

const args = Object.fromEntries(process.argv.slice(2).map((a) => {
  const m = /^--([^=]+)=(.*)$/.exec(a);
  return m ? [m[1], m[2]] : [a.replace(/^--/, ''), '1'];
}));
const ROUNDS = Number(args.rounds || 5);
const SIZES = (args.sizes || '0,1,4,16').split(',').map(Number);
const VERIFY_BIN = args['verify-bin'] || path.join(repoRoot, 'build-bench', 'bench', 'backup_verify');
const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[s.length >> 1]; };

function opensslKdfMs() {
  const ts = [];
  for (let i = 0; i < ROUNDS; i++) {
    const t = process.hrtime.bigint();
    execFileSync('openssl', ['kdf', '-keylen', '32', '-kdfopt', 'digest:SHA256', '-kdfopt', 'pass:mot-de-passe-banc',
      '-kdfopt', 'hexsalt:00112233445566778899aabbccddeeff', '-kdfopt', 'iter:210000', 'PBKDF2'], { stdio: 'pipe' });
    ts.push(Number(process.hrtime.bigint() - t) / 1e6);
  }
  // The process start itself, measured with one iteration.
  const t = process.hrtime.bigint();
  execFileSync('openssl', ['kdf', '-keylen', '32', '-kdfopt', 'digest:SHA256', '-kdfopt', 'pass:x',
    '-kdfopt', 'hexsalt:00', '-kdfopt', 'iter:1', 'PBKDF2'], { stdio: 'pipe' });
  const start = Number(process.hrtime.bigint() - t) / 1e6;
  return Math.max(0, median(ts) - start);
}

function opensslGcmMiBs() {
  const out = execFileSync('openssl', ['speed', '-seconds', '2', '-bytes', '16384', '-evp', 'aes-256-gcm'], { stdio: ['ignore', 'pipe', 'pipe'] }).toString();
  const line = out.split('\n').find((l) => /^aes-256-gcm/i.test(l.trim()) || /^AES-256-GCM/.test(l.trim()));
  const m = line && /([\d.]+)k\s*$/.exec(line.trim());
  return m ? Number(m[1]) * 1000 / (1 << 20) : NaN;
}

const srv = new ServerProc();
try {
  await srv.start();
  const p = new Post(srv.port);
  if (!await p.login(srv.key())) throw new Error('ouverture de session impossible');
  const c = await p.call('POST', 'api/bk/config', { pass: 'mot-de-passe-banc', keepLocal: 3 });
  if (c.status !== 200) throw new Error(`réglages : ${c.status}`);
  const rows = [];
  for (const mib of SIZES) {
    // With the fingerprint of its data, as every backup envelope carries it:
    // the check after the write then reads and hashes the whole document.
    const inner = 'é'.repeat(Math.max(1, (mib << 20) / 2));
    const data = JSON.stringify({ ovbk: 1, meta: { id: 'BK-BANC', sha256: createHash('sha256').update(inner, 'utf8').digest('hex') }, data: inner });
    const body = JSON.stringify({ data, label: 'manuel' });
    const ts = [];
    for (let i = 0; i < ROUNDS; i++) {
      const r = await p.call('POST', 'api/bk/save', body);
      if (r.status !== 200 || !parseJSON(r.body)?.ok) throw new Error(`bk/save : ${r.status} ${r.body.slice(0, 200)}`);
      ts.push(r.ms);
    }
    rows.push({ mib, ms: median(ts) });
  }
  const kdf = opensslKdfMs();
  const gcm = opensslGcmMiBs();
  const base = rows.find((r) => r.mib === 0) || rows[0];
  console.log(`| enveloppe | api/bk/save (médiane de ${ROUNDS}) | au-delà de l'enveloppe vide |`);
  console.log('|---|---|---|');
  for (const r of rows) {
    const extra = r.mib > 0 ? `${((r.ms - base.ms) / r.mib).toFixed(1)} ms/Mio` : '-';
    console.log(`| ${r.mib} Mio | ${r.ms.toFixed(1)} ms | ${extra} |`);
  }
  console.log('');
  console.log(`Ancres OpenSSL : PBKDF2-SHA256 210 000 itérations ${kdf.toFixed(1)} ms (openssl kdf, démarrage du processus retiré) ; AES-256-GCM ${gcm.toFixed(0)} Mio/s (openssl speed, blocs de 16 Kio), soit ${(1000 / gcm).toFixed(2)} ms/Mio.`);
  console.log(`Rapport enveloppe vide / PBKDF2 OpenSSL : ${(base.ms / kdf).toFixed(2)} (l'enveloppe vide comprend aussi TLS, HTTP et l'écriture durable).`);
  if (args.peak) {
    // A body of N MiB: "data" is escaped JSON text, as the pages send it.
    const total = Number(args.peak) << 20;
    const head = Buffer.from('{"data":"'), tail = Buffer.from('","label":"manuel"}');
    const unit = Buffer.from('{\\"nom\\":\\"Aminata Traoré\\",\\"note\\":12.5},');
    const body = Buffer.alloc(total);
    head.copy(body, 0);
    let at = head.length;
    const end = total - tail.length;
    while (end - at >= unit.length) at += unit.copy(body, at);
    body.fill('x', at, end);  // whole units only: no escape or character cut in two
    tail.copy(body, end);
    const status = () => {
      const t = fs.readFileSync(`/proc/${srv.proc.pid}/status`, 'utf8');
      const kb = (k) => Number(new RegExp(`^${k}:\\s+(\\d+)`, 'm').exec(t)[1]) * 1024;
      return { rss: kb('VmRSS'), hwm: kb('VmHWM') };
    };
    const idle = status();
    const r = await p.call('POST', 'api/bk/save', body, { timeoutMs: 600000 });
    if (r.status !== 200 || !parseJSON(r.body)?.ok) throw new Error(`bk/save : ${r.status} ${r.body.slice(0, 200)}`);
    const after = status();
    const peak = after.hwm - idle.rss;
    console.log('');
    console.log(`Corps de ${args.peak} Mio : ${r.ms.toFixed(0)} ms (${(r.ms / Number(args.peak)).toFixed(1)} ms/Mio) ; mémoire résidente au repos ${(idle.rss / 2 ** 20).toFixed(0)} Mio (pic avant ${(idle.hwm / 2 ** 20).toFixed(0)} Mio), au plus haut ${(after.hwm / 2 ** 20).toFixed(0)} Mio : ${(peak / 2 ** 20).toFixed(0)} Mio au-dessus du repos, ${(peak / total).toFixed(2)} fois le corps.`);
  }
  p.close();

  // The check after each backup, beside the backup's own work.
  if (fs.existsSync(VERIFY_BIN)) {
    const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'ovverif-'));
    try {
      const out = JSON.parse(execFileSync(VERIFY_BIN, [`--sizes=${SIZES.join(',')}`, `--rounds=${ROUNDS}`, `--dir=${scratch}`]).toString());
      const v0 = out.sizes.find((r) => r.mib === 0) || out.sizes[0];
      console.log('');
      console.log(`| instantané | sauvegarde (dérivation, chiffrement, écriture durable) | vérification (relecture du disque, déchiffrement, empreinte) | vérification / sauvegarde |`);
      console.log('|---|---|---|---|');
      for (const r of out.sizes) {
        const per = r.mib > 0 ? ` ; par Mio au-delà de l'instantané vide : ${((r.writeMs - v0.writeMs) / r.mib).toFixed(1)} ms et ${((r.verifyMs - v0.verifyMs) / r.mib).toFixed(1)} ms` : '';
        console.log(`| ${r.mib} Mio (${(r.envelope / (1 << 20)).toFixed(1)} Mio d'enveloppe) | ${r.writeMs.toFixed(1)} ms | ${r.verifyMs.toFixed(1)} ms | ${(r.verifyMs / r.writeMs).toFixed(2)}${per} |`);
      }
      const big = out.sizes.filter((r) => r.mib > 0).sort((a, b) => b.mib - a.mib)[0];
      const srvBig = rows.find((r) => big && r.mib === big.mib);
      if (big && srvBig) {
        const verifyPerMiB = (big.verifyMs - v0.verifyMs) / big.mib;
        const savePerMiB = (srvBig.ms - base.ms) / big.mib;
        console.log('');
        console.log(`Vérification : ${verifyPerMiB.toFixed(1)} ms/Mio ; api/bk/save (vérification comprise) : ${savePerMiB.toFixed(1)} ms/Mio, soit ${(verifyPerMiB / Math.max(0.001, savePerMiB - verifyPerMiB)).toFixed(2)} × le coût par Mio de la sauvegarde sans elle (objectif : 0,3 au plus).`);
      }
    } finally {
      fs.rmSync(scratch, { recursive: true, force: true });
    }
  } else {
    console.log(`\n(${VERIFY_BIN} absent : construisez la cible backup_verify, -DOV_BENCH=ON, pour le coût de la vérification)`);
  }
} finally {
  srv.cleanup();
}
