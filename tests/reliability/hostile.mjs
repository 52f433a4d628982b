// Slow and hostile clients against the real server:
//  - connections that send their headers a byte at a time (and connections
//    that never finish the TLS handshake) are closed by the server, while a
//    normal post keeps being answered;
//  - bodies larger than their limit are cut there: the reply comes before the
//    client has sent much more than the limit;
//  - malformed HTTP, bad cookies, bad JSON, deep nesting and huge numbers get
//    their error replies and change nothing;
//  - floods that need no account (bodies announced and never sent, thousands
//    of connections, unfinished headers, idle kept-alive connections,
//    connection tests to a cloud that never answers, readers that never read,
//    large batches one after the other): while each runs, a post's 100 KB
//    sync and the chooser page are answered, and the server's resident
//    memory stays under 300 MB.
// The process must stay up (same pid) and keep answering throughout.
//
// node tests/reliability/hostile.mjs [--slow=500] [--silent=50] [--flood=3000] [--json=out.json]
import fs from 'node:fs';
import net from 'node:net';
import tls from 'node:tls';
import {
  ServerProc, Post, request, sleep, parseJSON, percentiles, fmtMs,
} from '../load/lib/ovnet.mjs';

const args = Object.fromEntries(process.argv.slice(2).map((a) => {
  const m = /^--([^=]+)=(.*)$/.exec(a);
  return m ? [m[1], m[2]] : [a.replace(/^--/, ''), '1'];
}));
const SLOW = Number(args.slow ?? 500);
const SILENT = Number(args.silent ?? 50);
const FLOOD = Number(args.flood ?? 3000);  // connections of the largest floods
const RSS_MAX_MB = 300;
const GIVE_UP_MS = 40000;  // the server's header limit is 10 s; this only bounds the run

const failures = [];
const fail = (m) => { failures.push(m); console.error(`ÉCHEC : ${m}`); };
const report = {};

const srv = new ServerProc();
let post;

// Raw bytes over TLS; resolves with what came back until the server closed
// (or `waitMs` passed), and whether the server closed.
function rawTLS(port, bytes, { waitMs = 5000, localAddress = '127.0.0.30' } = {}) {
  return new Promise((resolve) => {
    const chunks = [];
    let closed = false;
    const s = tls.connect({ host: '127.0.0.1', port, localAddress, rejectUnauthorized: false });
    const t = setTimeout(() => { s.destroy(); resolve({ text: Buffer.concat(chunks).toString('utf8'), closed }); }, waitMs);
    s.on('secureConnect', () => s.write(bytes));
    s.on('data', (d) => chunks.push(d));
    s.on('error', () => {});
    s.on('close', () => { closed = true; clearTimeout(t); resolve({ text: Buffer.concat(chunks).toString('utf8'), closed }); });
  });
}

const statusOf = (text) => { const m = /^HTTP\/1\.[01] (\d{3})/.exec(text); return m ? Number(m[1]) : 0; };

async function alive(what) {
  const r = await post.call('GET', 'api/state');
  if (r.status !== 200) fail(`après ${what} : le serveur ne répond plus normalement (${r.status} ${r.error || ''})`);
  if (srv.exit) fail(`après ${what} : le serveur s'est arrêté ${JSON.stringify(srv.exit)}`);
}

// A normal post syncing in a loop; latencies in ms.
async function normalPosts(until, lat, bad) {
  let since = 0;
  let k = 0;
  while (Date.now() < until) {
    k++;
    const ops = k % 4 === 0 ? [{ p: ['charge', `k${k}`], v: k }] : undefined;
    const r = await post.call('POST', 'api/sync', { cid: 'poste-normal', since, user: 'Secrétariat', ops });
    if (r.status !== 200) bad.push(`${r.status} ${r.error || r.body.slice(0, 80)}`);
    else { lat.push(r.ms); since = parseJSON(r.body).rev; }
    await sleep(25);
  }
}

async function slowClients() {
  // Baseline first, then the same load while the slow clients hang on.
  const base = [];
  const badBase = [];
  await normalPosts(Date.now() + 3000, base, badBase);
  const closedAt = [];
  const socks = [];
  const t0 = Date.now();
  const line = Buffer.from('GET /nouveau/api/state HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Lent: ' + 'a'.repeat(200) + '\r\n\r\n');
  let handshakes = 0;
  const opened = [];
  for (let i = 0; i < SLOW; i++) {
    opened.push(new Promise((resolve) => {
      const s = tls.connect({ host: '127.0.0.1', port: srv.port, localAddress: `127.0.1.${1 + (i % 200)}`, rejectUnauthorized: false });
      socks.push(s);
      let pos = 0;
      let timer = null;
      s.on('secureConnect', () => {
        handshakes++;
        resolve();
        timer = setInterval(() => {
          if (pos < line.length && !s.destroyed) s.write(line.subarray(pos, ++pos));
        }, 400);
      });
      s.on('error', () => {});
      s.on('close', () => { clearInterval(timer); closedAt.push({ ms: Date.now() - t0, sent: pos }); resolve(); });
    }));
    if (i % 50 === 49) await sleep(10);
  }
  // Connections that never start TLS at all.
  const silentClosed = [];
  const silent = [];
  for (let i = 0; i < SILENT; i++) {
    const s = net.connect({ host: '127.0.0.1', port: srv.port, localAddress: `127.0.2.${1 + i}` });
    silent.push(s);
    s.on('error', () => {});
    s.on('close', () => silentClosed.push(Date.now() - t0));
  }
  await Promise.all(opened);
  const under = [];
  const badUnder = [];
  await normalPosts(Date.now() + 8000, under, badUnder);
  while ((closedAt.length < SLOW || silentClosed.length < SILENT) && Date.now() - t0 < GIVE_UP_MS) await sleep(100);
  for (const s of [...socks, ...silent]) s.destroy();
  const early = closedAt.filter((c) => c.sent >= line.length).length;
  if (handshakes < SLOW) fail(`connexions lentes : ${handshakes}/${SLOW} poignées de main TLS seulement`);
  if (closedAt.filter((c) => c.ms < GIVE_UP_MS).length < SLOW) fail(`connexions lentes : ${SLOW - closedAt.length} encore ouvertes après ${GIVE_UP_MS / 1000} s`);
  if (early) fail(`connexions lentes : ${early} ont pu finir leurs en-têtes`);
  if (silentClosed.length < SILENT) fail(`connexions muettes : ${SILENT - silentClosed.length} encore ouvertes après ${GIVE_UP_MS / 1000} s`);
  if (badBase.length || badUnder.length) fail(`postes normaux : ${badBase.length + badUnder.length} réponses inattendues (${[...badBase, ...badUnder].slice(0, 3)})`);
  report.slow = {
    connections: SLOW, silent: SILENT,
    closedAfterSeconds: percentiles(closedAt.map((c) => c.ms / 1000), [0, 50, 100]),
    silentClosedAfterSeconds: percentiles(silentClosed.map((x) => x / 1000), [0, 50, 100]),
    syncBaselineMs: percentiles(base), syncUnderSlowMs: percentiles(under),
  };
  await alive('les connexions lentes');
}

// Streams a body far larger than the limit and measures what the server took.
function oversized(sub, limit, { declared, stop, head = '', ip = '127.0.0.31', chunked = false }) {
  return new Promise((resolve) => {
    const s = tls.connect({ host: '127.0.0.1', port: srv.port, localAddress: ip, rejectUnauthorized: false });
    const chunks = [];
    let replied = false;
    let writtenAtReply = -1;
    let done = false;
    const finish = () => {
      if (done) return;
      done = true;
      clearTimeout(t);
      s.destroy();
      resolve({ text: Buffer.concat(chunks).toString('utf8'), written: writtenAtReply >= 0 ? writtenAtReply : s.bytesWritten });
    };
    const t = setTimeout(finish, 60000);
    s.on('error', () => {});
    s.on('data', (d) => {
      chunks.push(d);
      if (!replied) { replied = true; writtenAtReply = s.bytesWritten; }
      setTimeout(finish, 300);
    });
    s.on('close', finish);
    s.on('secureConnect', async () => {
      const hdr = `POST /nouveau/${sub} HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: ${post.cookie}\r\nContent-Type: application/json\r\n`
        + (chunked ? 'Transfer-Encoding: chunked\r\n' : `Content-Length: ${declared}\r\n`) + '\r\n';
      s.write(hdr);
      const body = Buffer.from(head + 'A'.repeat((1 << 20) - head.length));
      let sent = 0;
      const piece = Buffer.alloc(1 << 20, 0x41);
      let first = true;
      while (!replied && !s.destroyed && sent < stop) {
        const b = first ? body : piece;
        first = false;
        const frame = chunked ? Buffer.concat([Buffer.from(`${b.length.toString(16)}\r\n`), b, Buffer.from('\r\n')]) : b;
        const ok = s.write(frame);
        sent += b.length;
        if (!ok) {
          await new Promise((r) => {
            const f = () => { s.off('drain', f); s.off('close', f); r(); };
            s.on('drain', f);
            s.on('close', f);
          });
        }
      }
    });
  });
}

async function bodies() {
  const MiB = 1 << 20;
  const slack = 64 * MiB;  // socket buffers on both sides of the loopback
  const cases = [
    { sub: 'api/session', limit: 4096, head: '{"cle":"', want: [401, 'CLE'] },
    { sub: 'api/reserve', limit: 4096, head: '{"name":"recu","n":1,"x":"', want: [400, 'REQUETE'] },
    { sub: 'api/bk/config', limit: 65536, head: '{"everyMin":5,"dir":"', want: [400, 'requête invalide'] },
    { sub: 'api/remote/admin/create', limit: 8192, head: '{"login":"abc","nom":"', want: [400, 'BAD'] },
    { sub: 'api/sync', limit: 80 * MiB, head: '{"cid":"x","since":0,"user":"', want: [400, 'REQUETE'] },
    { sub: 'api/reserve', limit: 4096, head: '{"name":"recu","n":1,"x":"', want: [400, 'REQUETE'], chunked: true },
  ];
  report.bodies = [];
  for (const c of cases) {
    const declared = c.limit * 4 + 1024 * MiB;
    const stop = c.limit + 2 * slack;
    const r = await oversized(c.sub, c.limit, { declared, stop, head: c.head, chunked: c.chunked });
    const st = statusOf(r.text);
    const body = r.text.split('\r\n\r\n').slice(1).join('\r\n\r\n');
    report.bodies.push({ path: c.sub, chunked: !!c.chunked, limit: c.limit, status: st, sentMiB: +(r.written / MiB).toFixed(1) });
    if (st !== c.want[0] || !body.includes(c.want[1])) fail(`corps trop long sur ${c.sub}${c.chunked ? ' (chunked)' : ''} : réponse ${st} ${body.slice(0, 120)}`);
    if (r.written > c.limit + slack) fail(`corps trop long sur ${c.sub} : ${(r.written / MiB).toFixed(1)} Mio envoyés avant la réponse (limite ${c.limit} octets)`);
  }
  await alive('les corps trop longs');
}

async function malformed() {
  const big = 'x'.repeat(1 << 20);
  const cases = [
    ['ordure', 'GARBAGE\r\n\r\n'],
    ['version inconnue', 'GET / HTTP/9.9\r\nHost: a\r\n\r\n'],
    ['longueur négative', 'POST /nouveau/api/sync HTTP/1.1\r\nHost: a\r\nContent-Length: -1\r\n\r\n'],
    ['longueur non numérique', 'POST /nouveau/api/sync HTTP/1.1\r\nHost: a\r\nContent-Length: abc\r\n\r\n'],
    ['longueur énorme', 'POST /nouveau/api/sync HTTP/1.1\r\nHost: a\r\nContent-Length: 99999999999999999999999\r\n\r\n{}'],
    ['deux longueurs', 'POST /nouveau/api/sync HTTP/1.1\r\nHost: a\r\nContent-Length: 2\r\nContent-Length: 5\r\n\r\n{}'],
    ['morceau invalide', 'POST /nouveau/api/sync HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n{}\r\n0\r\n\r\n'],
    ['morceau énorme', 'POST /nouveau/api/sync HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffffff\r\n{}\r\n'],
    ['en-tête sans deux-points', 'GET /nouveau/ HTTP/1.1\r\nHost a\r\nFoo\r\n\r\n'],
    ['en-tête de 1 Mio', `GET /nouveau/api/state HTTP/1.1\r\nHost: a\r\nX-Long: ${big}\r\n\r\n`],
    ['chemin de 1 Mio', `GET /nouveau/${big} HTTP/1.1\r\nHost: a\r\n\r\n`],
    ['200 000 en-têtes', `GET /nouveau/api/state HTTP/1.1\r\nHost: a\r\n${'X-A: b\r\n'.repeat(200000)}\r\n`],
    ['octet nul', 'GET /nouveau/\0api/state HTTP/1.1\r\nHost: a\r\n\r\n'],
    ['chemin sans barre', 'GET nouveau HTTP/1.1\r\nHost: a\r\n\r\n'],
    ['préface HTTP/2', 'PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n'],
    ['lignes vides', '\r\n\r\n\r\n\r\n'],
    ['pourcent invalide', 'GET /nouveau/%zz%00%ff HTTP/1.1\r\nHost: a\r\n\r\n'],
    ['remontée de dossier', 'GET /nouveau/../../../../etc/passwd HTTP/1.1\r\nHost: a\r\n\r\n'],
    ['remontée encodée', 'GET /nouveau/%2e%2e/%2e%2e/%2e%2e/etc/passwd HTTP/1.1\r\nHost: a\r\n\r\n'],
    ['méthode bizarre', 'BREW /nouveau/api/sync HTTP/1.1\r\nHost: a\r\nContent-Length: 0\r\n\r\n'],
    ['demande absolue', 'GET https://127.0.0.1/etc/passwd HTTP/1.1\r\nHost: a\r\n\r\n'],
  ];
  report.malformed = [];
  for (const [name, bytes] of cases) {
    // Requests to the api carry the session, so that their bodies are read.
    const withCookie = bytes.replace(/^([A-Z]+ \/nouveau\/api\/[^\r]*\r\nHost: a\r\n)/, `$1Cookie: ${post.cookie}\r\n`);
    const r = await rawTLS(srv.port, Buffer.from(withCookie, 'latin1'));
    const st = statusOf(r.text);
    report.malformed.push({ case: name, status: st || (r.closed ? 'fermée' : 'rien') });
    if (st >= 500) fail(`HTTP mal formé (${name}) : statut ${st}`);
    if (st === 200) fail(`HTTP mal formé (${name}) : accepté (200)`);
    if (/root:.*:0:0:/.test(r.text)) fail(`HTTP mal formé (${name}) : fichier système servi`);
    if (!st && !r.closed) fail(`HTTP mal formé (${name}) : ni réponse ni fermeture en 5 s`);
  }
  await alive('le HTTP mal formé');
}

async function cookies() {
  const ip = '127.0.0.40';
  const cases = [
    ['vide', 'ov_net='],
    ['19 octets', `ov_net=${'a'.repeat(19)}`],
    ['101 octets', `ov_net=${'a'.repeat(101)}`],
    ['jeton inventé', `ov_net=${'b'.repeat(43)}`],
    ['caractères de contrôle', 'ov_net=\x01\x02\x7f' + 'c'.repeat(40)],
    ['cent cookies', Array.from({ length: 100 }, (_, i) => `c${i}=${'d'.repeat(30)}`).join('; ')],
    ['cookie de 60 Kio', `ov_net=${'e'.repeat(60000)}`],
    ['sans signe égal', 'ov_net'],
  ];
  report.cookies = [];
  for (const [name, cookie] of cases) {
    const raw = await rawTLS(srv.port, Buffer.from(`GET /nouveau/api/state HTTP/1.1\r\nHost: a\r\nCookie: ${cookie}\r\nConnection: close\r\n\r\n`, 'latin1'), { localAddress: ip });
    const st = statusOf(raw.text);
    const b = parseJSON(raw.text.split('\r\n\r\n').slice(1).join('').trim());
    report.cookies.push({ case: name, status: st, code: b && b.error });
    // Refused as "CLE", or by the HTTP layer as a bad request (oversized header).
    const ok = (st === 401 && b && b.error === 'CLE') || (st >= 400 && st < 500 && st !== 401);
    if (!ok) fail(`cookie ${name} : ${st} ${raw.text.slice(0, 160)}`);
  }
  await alive('les mauvais cookies');
}

async function badJSON() {
  const deep = (n) => '['.repeat(n) + ']'.repeat(n);
  const sync = [
    ['vide', '', 'REQUETE'],
    ['tronqué', '{"cid":"a","since":0', 'REQUETE'],
    ['tableau', '[]', 'REQUETE'],
    ['null', 'null', 'REQUETE'],
    ['since texte', '{"cid":"a","since":"x"}', 'REQUETE'],
    ['since fractionnaire', '{"cid":"a","since":1.5}', 'REQUETE'],
    ['since 1e400', '{"cid":"a","since":1e400}', 'REQUETE'],
    ['since au-delà de 64 bits', '{"cid":"a","since":92233720368547758080}', 'REQUETE'],
    ['cid vide', '{"cid":"","since":0}', 'REQUETE'],
    ['cid de 65 octets', `{"cid":"${'c'.repeat(65)}","since":0}`, 'REQUETE'],
    ['cid nombre', '{"cid":5,"since":0}', 'REQUETE'],
    ['UTF-8 invalide', Buffer.concat([Buffer.from('{"cid":"'), Buffer.from([0xc3, 0x28, 0xff]), Buffer.from('","since":0}')]), 'REQUETE'],
    ['ops objet', '{"cid":"a","since":0,"ops":{}}', 'OPS'],
    ['ops nombre', '{"cid":"a","since":0,"ops":5}', 'OPS'],
    ['op chemin texte', '{"cid":"a","since":0,"ops":[{"p":"x","v":1}]}', 'OPS'],
    ['op d texte', '{"cid":"a","since":0,"ops":[{"p":["x"],"d":"oui"}]}', 'OPS'],
    ['op non objet', '{"cid":"a","since":0,"ops":[1]}', 'OPS'],
    ['imbrication 100 000 dans v', `{"cid":"a","since":0,"ops":[{"p":["x"],"v":${deep(100000)}}]}`, null],
    ['imbrication 1 000 000', deep(1000000), 'REQUETE'],
    ['objets imbriqués', '{"a":'.repeat(200000) + '1' + '}'.repeat(200000), 'REQUETE'],
    // A number beyond a double skips its own operation only: the batch is
    // accepted (one revision), the document unchanged.
    ['v 1e400', '{"cid":"a","since":0,"ops":[{"p":["x1e400"],"v":1e400}]}', 'ACCEPTE'],
  ];
  const before = parseJSON((await post.call('GET', 'api/state')).body);
  report.badJSON = [];
  for (const [name, body, code] of sync) {
    const r = await post.call('POST', 'api/sync', body);
    const b = parseJSON(r.body);
    report.badJSON.push({ case: `sync ${name}`, status: r.status, code: b && b.error });
    // Deep values inside an operation: refused as a request or as a batch,
    // never accepted.
    const ok = code === 'ACCEPTE' ? (r.status === 200 && b && Array.isArray(b.changes))
      : code ? (r.status === 400 && b && b.error === code) : (r.status === 400 && b && (b.error === 'REQUETE' || b.error === 'OPS'));
    if (!ok) fail(`sync ${name} : ${r.status} ${r.body.slice(0, 100)}`);
  }
  const reserve = [
    ['n 0', { name: 'recu', n: 0 }], ['n 101', { name: 'recu', n: 101 }], ['n 1.5', { name: 'recu', n: 1.5 }],
    ['n 1e400', '{"name":"recu","n":1e400}'], ['n texte', { name: 'recu', n: '5' }], ['nom inconnu', { name: 'x', n: 1 }],
    ['nom nul', { name: null, n: 1 }], ['tronqué', '{"name":"recu"'], ['n énorme', '{"name":"recu","n":18446744073709551617}'],
  ];
  for (const [name, body] of reserve) {
    const r = await post.call('POST', 'api/reserve', body);
    const b = parseJSON(r.body);
    report.badJSON.push({ case: `reserve ${name}`, status: r.status, code: b && b.error });
    if (!(r.status === 400 && b && b.error === 'REQUETE')) fail(`reserve ${name} : ${r.status} ${r.body.slice(0, 100)}`);
  }
  for (const [name, body] of [['tronqué', '{"cle":'], ['tableau', '[1,2]'], ['imbrication', deep(100000)]]) {
    const r = await request(srv.port, 'POST', '/nouveau/api/session', { body, localAddress: '127.0.0.41' });
    const b = parseJSON(r.body);
    report.badJSON.push({ case: `session ${name}`, status: r.status, code: b && b.error });
    if (!(r.status === 401 && b && b.error === 'CLE')) fail(`session ${name} : ${r.status} ${r.body.slice(0, 100)}`);
  }
  for (const [name, body] of [['everyMin texte', { everyMin: 'x' }], ['everyMin fraction', { everyMin: 1.5 }], ['tronqué', '{"pass":'], ['imbrication', `{"cloud":${'{"a":'.repeat(100000)}1${'}'.repeat(100000)}}`]]) {
    const r = await post.call('POST', 'api/bk/config', body);
    const b = parseJSON(r.body);
    report.badJSON.push({ case: `bk/config ${name}`, status: r.status, code: b && b.error });
    if (!(r.status === 400 && b && b.ok === false)) fail(`bk/config ${name} : ${r.status} ${r.body.slice(0, 100)}`);
  }
  const after = parseJSON((await post.call('GET', 'api/state')).body);
  const accepted = sync.filter(([, , code]) => code === 'ACCEPTE').length;
  if (!before || !after || before.rev + accepted !== after.rev) fail(`les requêtes refusées ont changé le document (rév. ${before && before.rev} → ${after && after.rev})`);
  if (after && after.db && 'x1e400' in after.db) fail('l\'opération au nombre hors limites a été appliquée');
  await alive('le JSON invalide');
}

// --- floods ---------------------------------------------------------------

function rssMB(pid) {
  try {
    const m = /VmRSS:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
    return m ? Number(m[1]) / 1024 : NaN;
  } catch { return NaN; }
}

// Opens one TLS connection and writes `bytes` once it is up; resolves when
// the handshake is done (or failed). The socket is kept in `into`.
function holdTLS(into, bytes, localAddress, { pause = false } = {}) {
  return new Promise((resolve) => {
    const s = tls.connect({ host: '127.0.0.1', port: srv.port, localAddress, rejectUnauthorized: false });
    into.push(s);
    s.on('secureConnect', () => { if (bytes) s.write(bytes); if (pause) s.pause(); resolve(true); });
    s.on('error', () => resolve(false));
    s.on('close', () => resolve(false));
  });
}

// Opens n connections, `batch` at a time.
async function holdMany(n, into, make, batch = 100) {
  let up = 0;
  for (let i = 0; i < n; i += batch) {
    const rs = await Promise.all(Array.from({ length: Math.min(batch, n - i) }, (_, j) => make(i + j)));
    up += rs.filter(Boolean).length;
  }
  return up;
}

const addr = (i, base = 10) => `127.${base + Math.floor(i / 60000)}.${Math.floor(i / 250) % 240 + 1}.${i % 250 + 1}`;

// While a flood runs: a post's 100 KB syncs and the chooser page on new
// connections, with their latencies, and the peak resident memory.
async function underFlood(name, pid) {
  const big = 'x'.repeat(100 * 1024);
  const sync = [];
  const chooser = [];
  const bad = [];
  let peak = rssMB(pid);
  const sampler = setInterval(() => { peak = Math.max(peak, rssMB(pid)); }, 100);
  let since = (parseJSON((await post.call('POST', 'api/sync', { cid: 'poste-crue', since: 1e9 })).body) || {}).rev || 0;
  for (let k = 0; k < 10; k++) {
    const r = await post.call('POST', 'api/sync', { cid: 'poste-crue', since, user: 'Secrétariat', ops: [{ p: ['crue', `k${k % 3}`], v: big }] });
    if (r.status !== 200) bad.push(`sync ${r.status} ${r.error || r.body.slice(0, 60)}`);
    else { sync.push(r.ms); since = parseJSON(r.body).rev; }
    const c = await request(srv.port, 'GET', '/', { localAddress: '127.0.0.50', timeoutMs: 20000 });
    if (c.status !== 200) bad.push(`page d'accueil ${c.status} ${c.error || ''}`);
    else chooser.push(c.ms);
    peak = Math.max(peak, rssMB(pid));
    await sleep(50);
  }
  clearInterval(sampler);
  const out = { flood: name, syncMs: percentiles(sync, [50, 99]), chooserMs: percentiles(chooser, [50, 99]), peakRssMB: +peak.toFixed(0) };
  if (bad.length) fail(`crue ${name} : ${bad.length} réponses manquantes (${bad.slice(0, 3)})`);
  if (peak > RSS_MAX_MB) fail(`crue ${name} : mémoire résidente ${peak.toFixed(0)} Mo (plus de ${RSS_MAX_MB} Mo)`);
  console.log(`crue ${name} : sync 100 Ko p99 ${fmtMs(out.syncMs.p99)} ms, accueil p99 ${fmtMs(out.chooserMs.p99)} ms, mémoire ${out.peakRssMB} Mo`);
  return out;
}

function closeAll(socks) {
  for (const s of socks) s.destroy();
  socks.length = 0;
}

// A WebDAV address that accepts connections and never answers.
function mute() {
  const held = [];
  const server = net.createServer((c) => { held.push(c); c.on('error', () => {}); });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({
    port: server.address().port,
    close: () => { for (const c of held) c.destroy(); server.close(); },
  })));
}

async function floods() {
  const pid = srv.pid();
  report.floods = [];
  const socks = [];
  report.floods.push({ ...await underFlood('aucune', pid), rssIdleMB: +rssMB(pid).toFixed(0) });

  // Idle kept-alive connections after one request each: the memory each takes.
  await sleep(3000);  // the allocator gives back what the baseline freed
  const before = rssMB(pid);
  const IDLE = Math.min(FLOOD, 2000);
  const idleUp = await holdMany(IDLE, socks, (i) => new Promise((resolve) => {
    const s = tls.connect({ host: '127.0.0.1', port: srv.port, localAddress: addr(i, 50), rejectUnauthorized: false });
    socks.push(s);
    let done = false;
    const end = (ok) => { if (!done) { done = true; resolve(ok); } };
    s.on('secureConnect', () => s.write('GET / HTTP/1.1\r\nHost: a\r\n\r\n'));
    s.on('data', () => end(true));
    s.on('error', () => end(false));
    s.on('close', () => end(false));
  }));
  await sleep(3000);  // idle for a second, the connections give back their buffers
  const withIdle = rssMB(pid);
  const perConnKiB = ((withIdle - before) * 1024) / Math.max(1, idleUp);
  report.floods.push({ ...await underFlood(`${idleUp} connexions inactives gardées`, pid), idleConnections: idleUp, rssBeforeMB: +before.toFixed(1), rssWithMB: +withIdle.toFixed(1), perConnectionKiB: +perConnKiB.toFixed(1) });
  console.log(`connexions inactives : ${idleUp}, ${perConnKiB.toFixed(1)} Kio chacune`);
  closeAll(socks);
  await sleep(500);

  // Small unauthenticated bodies announced and never sent.
  for (let i = 0; i < 16; i++) {
    const sub = i % 2 ? 'api/session' : 'api/remote/login';
    await holdTLS(socks, `POST /nouveau/${sub} HTTP/1.1\r\nHost: a\r\nContent-Type: application/json\r\nContent-Length: 70000\r\n\r\n`, addr(i, 20));
  }
  report.floods.push(await underFlood('16 corps de connexion annoncés, jamais envoyés', pid));
  closeAll(socks);

  // Many connections announcing 64 KiB of body and sending none, half of
  // them from a refused origin (a proxy header).
  const up = await holdMany(FLOOD, socks, (i) => holdTLS(socks,
    `POST /nouveau/api/sync HTTP/1.1\r\nHost: a\r\n${i % 2 ? 'X-Forwarded-For: 203.0.113.9\r\n' : ''}Content-Length: 65536\r\n\r\n`, addr(i, 30)));
  report.floods.push({ ...await underFlood(`${FLOOD} corps de 64 Kio annoncés (${up} connexions ouvertes)`, pid), opened: up });
  closeAll(socks);
  await sleep(500);

  // Unfinished headers of 100 KB each (beyond the 64 KiB bound).
  const hdr = `GET /nouveau/api/state HTTP/1.1\r\nHost: a\r\nX-Long: ${'h'.repeat(100 * 1024)}`;
  await holdMany(800, socks, (i) => holdTLS(socks, hdr, addr(i, 40)));
  report.floods.push(await underFlood('800 en-têtes de 100 Ko inachevés', pid));
  closeAll(socks);
  await sleep(500);

  // Connection tests to a cloud that never answers, 40 at once, while
  // another post asks api/origin.
  const dav = await mute();
  const cfg = await post.call('POST', 'api/bk/config', { cloud: { type: 'webdav', url: `http://127.0.0.1:${dav.port}/dav/` } });
  if (cfg.status !== 200) fail(`configuration WebDAV : ${cfg.status} ${cfg.body.slice(0, 100)}`);
  const tests = Array.from({ length: 40 }, () => post.call('POST', 'api/bk/test', {}, { agent: false, timeoutMs: 5000 }));
  await sleep(300);
  const origin = [];
  for (let k = 0; k < 10; k++) {
    const r = await request(srv.port, 'GET', '/ancien/api/origin', { localAddress: '127.0.0.51', timeoutMs: 20000 });
    if (r.status !== 200) fail(`api/origin pendant les tests de connexion : ${r.status} ${r.error || ''}`);
    else origin.push(r.ms);
  }
  const tr = await Promise.all(tests);
  const busy = tr.filter((r) => r.status === 409).length;
  report.floods.push({ ...await underFlood('40 tests de connexion vers un cloud muet', pid), originMs: percentiles(origin, [50, 99]), refusedAsBusy: busy });
  if (busy < 30) fail(`tests de connexion simultanés : ${busy}/40 refusés comme déjà en cours`);
  await post.call('POST', 'api/bk/config', { cloud: { type: '' } });
  dav.close();

  // Readers of a large api/state that never read.
  const value = 'v'.repeat(20 * 1024 * 1024);
  let rev = (parseJSON((await post.call('POST', 'api/sync', { cid: 'poste-crue', since: 1e9 })).body) || {}).rev || 0;
  const put = await post.call('POST', 'api/sync', { cid: 'poste-crue', since: rev, ops: [{ p: ['gros'], v: value }] }, { timeoutMs: 60000 });
  if (put.status !== 200) fail(`document de 20 Mo : ${put.status}`);
  await holdMany(20, socks, (i) => holdTLS(socks, `GET /nouveau/api/state HTTP/1.1\r\nHost: a\r\nCookie: ${post.cookie}\r\n\r\n`, addr(i, 60), { pause: true }));
  await sleep(1000);
  report.floods.push(await underFlood('20 lecteurs d\'un état de 20 Mo qui ne lisent pas', pid));
  closeAll(socks);

  // Large batches one after the other: the operation log keeps its byte bound.
  rev = (parseJSON((await post.call('POST', 'api/sync', { cid: 'poste-crue', since: 1e9 })).body) || {}).rev || 0;
  let peak = rssMB(pid);
  for (let k = 0; k < 10; k++) {
    const r = await post.call('POST', 'api/sync', { cid: 'poste-crue', since: rev, ops: [{ p: ['gros'], v: value.slice(k) }] }, { timeoutMs: 60000 });
    if (r.status === 200) rev = parseJSON(r.body).rev;
    peak = Math.max(peak, rssMB(pid));
  }
  report.floods.push({ ...await underFlood('10 lots de 20 Mo', pid), batchesPeakRssMB: +peak.toFixed(0) });
  if (peak > RSS_MAX_MB) fail(`10 lots de 20 Mo : mémoire résidente ${peak.toFixed(0)} Mo`);
  await post.call('POST', 'api/sync', { cid: 'poste-crue', since: rev, ops: [{ p: ['gros'], d: true }] });
  await alive('les crues');
}

// A server started with a low file limit, flooded with more connections than
// it may open: accepting waits instead of spinning on the error (the
// processor it uses is reported), and once the flood is gone a new
// connection is served again.
async function fileLimit() {
  const wrapper = `${srv.home}/limite.sh`;
  fs.writeFileSync(wrapper, '#!/bin/sh\nulimit -n 256\nexec "$OV_REAL_BINARY" "$@"\n', { mode: 0o700 });
  const small = new ServerProc({ bin: wrapper, env: { OV_REAL_BINARY: srv.bin } });
  const socks = [];
  try {
    await small.start();
    for (let i = 0; i < 600; i++) {
      const c = net.connect({ host: '127.0.0.1', port: small.port, localAddress: addr(i, 70) });
      c.on('error', () => {});
      socks.push(c);
    }
    await sleep(1500);
    const cpu0 = small.cpuSeconds();
    await sleep(3000);
    const cores = (small.cpuSeconds() - cpu0) / 3;
    closeAll(socks);
    let served = null;
    const t0 = Date.now();
    while (!served && Date.now() - t0 < 30000) {
      const r = await request(small.port, 'GET', '/', { localAddress: '127.0.0.52', timeoutMs: 5000 });
      if (r.status === 200) served = Date.now() - t0;
      else await sleep(200);
    }
    report.fileLimit = { connections: 600, limit: 256, coresAtLimit: +cores.toFixed(2), servedAfterMs: served };
    console.log(`limite de fichiers : ${cores.toFixed(2)} processeur pendant la crue de 600 connexions, accueil servi ${served === null ? 'jamais' : `après ${served} ms`}`);
    if (served === null) fail('limite de fichiers : le serveur ne répond plus après la crue');
    if (cores > 0.5) fail(`limite de fichiers : ${cores.toFixed(2)} processeur utilisé à la limite (il tourne à vide)`);
    if (small.exit) fail(`limite de fichiers : le serveur s'est arrêté ${JSON.stringify(small.exit)}`);
  } finally {
    closeAll(socks);
    await small.kill('SIGINT');
    small.cleanup();
  }
}

try {
  await srv.start();
  const pid = srv.pid();
  post = new Post(srv.port);
  if (!await post.login(srv.key())) throw new Error('ouverture de session impossible');
  await badJSON();
  await cookies();
  await malformed();
  await bodies();
  if (SLOW > 0) await slowClients();
  if (FLOOD > 0) await floods();
  if (FLOOD > 0) await fileLimit();
  if (srv.pid() !== pid || srv.exit) fail('le serveur a redémarré ou s\'est arrêté');
  const r = await srv.kill('SIGINT');
  if (!r || r.code !== 0) fail(`arrêt par Ctrl+C : ${JSON.stringify(r)}`);
  if (/ERROR: (Address|Thread|Undefined)Sanitizer|runtime error:/.test(srv.err)) fail(`le sanitizer a signalé une erreur : ${srv.err.slice(0, 500)}`);
} catch (e) {
  fail(String(e && e.stack || e));
} finally {
  if (post) post.close();
  srv.cleanup();
}

report.failures = failures.length;
if (args.json) fs.writeFileSync(args.json, JSON.stringify(report, null, 1));
if (report.slow) {
  const s = report.slow;
  console.log(`connexions lentes fermées après (s) : min ${fmtMs(s.closedAfterSeconds.p0)} médiane ${fmtMs(s.closedAfterSeconds.p50)} max ${fmtMs(s.closedAfterSeconds.max)}`);
  console.log(`synchronisation normale (ms) : seule p50 ${fmtMs(s.syncBaselineMs.p50)} p99 ${fmtMs(s.syncBaselineMs.p99)} ; pendant l'attaque p50 ${fmtMs(s.syncUnderSlowMs.p50)} p99 ${fmtMs(s.syncUnderSlowMs.p99)}`);
}
console.log(JSON.stringify({ bodies: report.bodies }));
console.log(failures.length ? `${failures.length} échec(s)` : 'clients hostiles : tout est conforme');
process.exit(failures.length ? 1 : 0);
