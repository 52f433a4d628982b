// Isolation of the stores: while one post sends large batches to "nouveau"
// in a loop (each holds the store's lock while it is applied), the chooser
// page, api/origin and an idle api/sync of "ancien" are timed, against the
// same requests without the batches. Prints a Markdown table (p50 / p99 in
// ms, and the ratio of the p99 under batches to the p99 alone).
//
// node bench/load/isolation.mjs [--mib=60] [--seconds=15]
import {
  ServerProc, Post, request, sleep, parseJSON, percentiles, fmtMs,
} from '../../tests/load/lib/ovnet.mjs';
import https from 'node:https';

const args = Object.fromEntries(process.argv.slice(2).map((a) => {
  const m = /^--([^=]+)=(.*)$/.exec(a);
  return m ? [m[1], m[2]] : [a.replace(/^--/, ''), '1'];
}));
const MIB = Number(args.mib || 60);
const SECONDS = Number(args.seconds || 15);

const srv = new ServerProc();
await srv.start();
const writer = new Post(srv.port, { store: 'nouveau', localAddress: '127.0.0.60' });
const reader = new Post(srv.port, { store: 'ancien', localAddress: '127.0.0.61' });
if (!await writer.login(srv.key()) || !await reader.login(srv.key())) throw new Error('session impossible');
const agent = new https.Agent({ keepAlive: true, maxSockets: 1, rejectUnauthorized: false });

// One round of the three timed requests every 20 ms for `ms`.
async function probe(ms) {
  const t = { chooser: [], origin: [], sync: [] };
  let since = 0;
  const until = Date.now() + ms;
  while (Date.now() < until) {
    const c = await request(srv.port, 'GET', '/', { agent, localAddress: '127.0.0.62' });
    if (c.status === 200) t.chooser.push(c.ms);
    const o = await request(srv.port, 'GET', '/ancien/api/origin', { agent, localAddress: '127.0.0.62' });
    if (o.status === 200) t.origin.push(o.ms);
    const s = await reader.call('POST', 'api/sync', { cid: 'poste-lecteur', since });
    if (s.status === 200) { t.sync.push(s.ms); since = parseJSON(s.body).rev; }
    await sleep(20);
  }
  return t;
}

const alone = await probe(SECONDS * 1000);
let stop = false;
let batches = 0;
const value = 'x'.repeat(MIB << 20);
const loop = (async () => {
  let since = 0;
  for (let k = 0; !stop; k++) {
    const r = await writer.call('POST', 'api/sync', { cid: 'poste-lots', since, ops: [{ p: ['lot'], v: value.slice(k % 7) }] }, { timeoutMs: 120000 });
    if (r.status === 200) { since = parseJSON(r.body).rev; batches++; }
  }
})();
await sleep(2000);  // the first batch under way
const under = await probe(SECONDS * 1000);
stop = true;
await loop;
agent.destroy();
writer.close();
reader.close();
await srv.kill('SIGINT');
srv.cleanup();

console.log(`lots de ${MIB} Mio envoyés à "nouveau" pendant la mesure : ${batches}`);
console.log('| requête | seule p50 / p99 (ms) | pendant les lots p50 / p99 (ms) | p99 pendant / seule |');
console.log('|---|---|---|---|');
for (const [name, key] of [['page de choix', 'chooser'], ['api/origin', 'origin'], ['api/sync au repos de "ancien"', 'sync']]) {
  const a = percentiles(alone[key], [50, 99]);
  const b = percentiles(under[key], [50, 99]);
  console.log(`| ${name} | ${fmtMs(a.p50)} / ${fmtMs(a.p99)} | ${fmtMs(b.p50)} / ${fmtMs(b.p99)} | ${(b.p99 / a.p99).toFixed(2)} |`);
}
