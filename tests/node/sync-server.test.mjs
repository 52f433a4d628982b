// The page's exchange rules (pages/src/net/sync.js) driven in Node against
// the real server binary: posts editing together, since/rev, the rebuild
// after a 410, unique numbers, a server that goes away and comes back, one
// exchange at a time. HTTPS on 127.0.0.1 only, trusting the certificate this
// server made in its own data folder and nothing else.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import https from "node:https";
import path from "node:path";
import { createRequire } from "node:module";
import { ROOT, Server, request as rawRequest } from "../browser/harness.mjs";

const require = createRequire(import.meta.url);
const S = require(path.join(ROOT, "pages/src/net/sync.js"));

const binary = process.env.OV_SERVER_BINARY || path.join(ROOT, "build", "orvane-server");
const skip = fs.existsSync(binary) ? false : "binaire du serveur absent (" + binary + ") : construisez-le d'abord";

const T = {
  key401: "clé refusée", resync: "resynchronisation", serverErr: "erreur serveur ", noReply: "injoignable",
  saveFailed: "envoi en attente", userEnded: "connexion terminée", refused: "refusé",
  reserveMsg: "numéro impossible", reserveErr: "numéro non attribué",
};

let srv;
before(async () => {
  if (skip) return;
  process.env.OV_SERVER_BINARY = binary;
  srv = await new Server().start();
});
after(async () => { if (srv) await srv.close(); });

// A fetch for one post: its own cookie jar, the server's own certificate as
// the only one trusted, a network failure as a rejection (as fetch does).
function postFetch() {
  const jar = {};
  const ca = fs.readFileSync(path.join(srv.dataDir, "certificat.pem"));
  const fetchFn = (url, opts) => new Promise((resolve, reject) => {
    const headers = { ...opts.headers };
    if (opts.body !== undefined) headers["Content-Length"] = Buffer.byteLength(opts.body);
    if (jar.ov_net) headers.Cookie = "ov_net=" + jar.ov_net;
    const req = https.request({ host: "127.0.0.1", port: srv.port, path: url, method: opts.method, headers, ca, agent: false, timeout: 30000 }, (res) => {
      for (const c of res.headers["set-cookie"] || []) {
        const m = /^ov_net=([^;]*)/.exec(c);
        if (m) jar.ov_net = m[1];
      }
      const chunks = [];
      res.on("data", (d) => chunks.push(d));
      res.on("end", () => {
        const text = Buffer.concat(chunks).toString("utf8");
        resolve({ status: res.statusCode, text: () => Promise.resolve(text) });
      });
      res.on("error", reject);
    });
    req.on("timeout", () => req.destroy(new Error("délai dépassé")));
    req.on("error", reject);
    if (opts.body !== undefined) req.write(opts.body);
    req.end();
  });
  return { fetchFn, jar };
}

// One post of "ancien": its transport, its exchange, what its hooks saw.
async function openPost(name, { signIn = true } = {}) {
  const { fetchFn, jar } = postFetch();
  const request = S.requester("/ancien/api/", fetchFn, T);
  const seen = { changed: 0, kept: 0, notices: [] };
  const p = S.create({
    request, texts: T, cid: "node-" + name, userName: () => name,
    changed: () => { seen.changed++; }, keep: () => { seen.kept++; }, notice: (t) => seen.notices.push(t),
  });
  if (signIn) {
    const r = await request("session", { cle: srv.key });
    assert.equal(r.status, 200, r.error);
    const s = await request("state");
    assert.equal(s.status, 200, s.error);
    p.load(s.data);
  }
  return { p, request, seen, jar };
}

async function serverDoc(post) {
  const r = await rawRequest(srv.port, "/ancien/api/state", { cookie: "ov_net=" + post.jar.ov_net });
  assert.equal(r.status, 200);
  return r.json;
}

test("two posts: edits sent, taken in by the other, the revision followed", { skip }, async () => {
  const a = await openPost("Ana"), b = await openPost("Bruno");
  const rev0 = a.p.state.rev;
  a.p.doc.eleves = [{ id: 1, nom: "Durand" }, { id: 2, nom: "Martin" }];
  a.p.doc.school = { nom: "Collège" };
  const saved = await a.p.save();
  assert.deepEqual(saved, { ok: true });
  assert.equal(a.p.state.dirty, false);
  assert.equal(a.p.state.offline, false);
  assert.ok(a.p.state.rev > rev0);
  assert.deepEqual(a.p.pending(), []);
  const onServer = await serverDoc(a);
  assert.equal(onServer.rev, a.p.state.rev);
  assert.deepEqual(onServer.db.eleves, a.p.doc.eleves);

  assert.deepEqual(await b.p.exchange(), { ok: true });
  assert.deepEqual(b.p.doc.eleves, a.p.doc.eleves);
  assert.deepEqual(b.p.doc.school, { nom: "Collège" });
  assert.equal(b.p.state.rev, a.p.state.rev);
  assert.equal(b.p.redrawDue(), true);
  b.p.redrawn();
  const names = b.p.state.peers.map((x) => x.u).sort();
  assert.ok(names.includes("Ana") && names.includes("Bruno"), JSON.stringify(b.p.state.peers));

  // Edits of both, crossing: each keeps the other's, the later one wins a
  // member both changed, and every copy ends equal to the server's.
  a.p.doc.eleves[0].nom = "Dupont";
  a.p.doc.salle = "A";
  b.p.doc.eleves.push({ id: 3, nom: "Petit" });
  b.p.doc.salle = "B";
  assert.deepEqual(await a.p.save(), { ok: true });
  assert.deepEqual(await b.p.save(), { ok: true });
  assert.deepEqual(await a.p.exchange(), { ok: true });
  const final = await serverDoc(a);
  for (const p of [a.p, b.p]) {
    assert.equal(p.state.rev, final.rev);
    assert.deepEqual(p.doc.eleves, [{ id: 1, nom: "Dupont" }, { id: 2, nom: "Martin" }, { id: 3, nom: "Petit" }]);
    assert.equal(p.doc.salle, "B");
    assert.deepEqual(p.doc, final.db);
    assert.deepEqual(p.base(), final.db);
  }
  // Nothing new: the revision stays, nothing to redraw.
  a.p.redrawn();
  assert.deepEqual(await a.p.exchange(), { ok: true });
  assert.equal(a.p.state.rev, final.rev);
  assert.equal(a.p.redrawDue(), false);
});

test("a post ahead of the server rebuilds from its document once and sends its edits again", { skip }, async () => {
  const a = await openPost("Chloé");
  const before = await serverDoc(a);
  a.p.state.rev = before.rev + 1000;  // as after a server restored from an older copy
  a.p.doc.renvoye = { ok: true };
  assert.deepEqual(await a.p.save(), { ok: true });
  const after = await serverDoc(a);
  assert.ok(after.rev > before.rev && after.rev <= before.rev + 1, after.rev + " / " + before.rev);
  assert.equal(a.p.state.rev, after.rev);
  assert.deepEqual(after.db.renvoye, { ok: true });
  assert.deepEqual(a.p.doc, after.db);
  assert.equal(a.p.state.dirty, false);
  assert.equal(a.p.redrawDue(), true);
});

test("unique numbers: counters move on from one post to the next and reach the copies", { skip }, async () => {
  const a = await openPost("Denis"), b = await openPost("Emma");
  const n1 = await a.p.reserve("recu");
  const n2 = await b.p.reserve("recu");
  const n3 = await a.p.reserve("recu");
  assert.equal(typeof n1, "number");
  assert.deepEqual([n2, n3], [n1 + 1, n1 + 2]);
  // The counter holds the next number to give.
  assert.deepEqual(await b.p.exchange(), { ok: true });
  assert.equal(b.p.doc.seq.recu, n3 + 1);
  // A counter sent lower than the server's stays the server's.
  b.p.doc.seq.recu = n1;
  assert.deepEqual(await b.p.save(), { ok: true });
  assert.equal(b.p.doc.seq.recu, n3 + 1);
  assert.equal((await serverDoc(b)).db.seq.recu, n3 + 1);
  // A counter the server does not keep: no number, a notice.
  await assert.rejects(b.p.reserve("facture"), { message: T.reserveErr });
  assert.deepEqual(b.seen.notices, [T.reserveMsg]);
});

test("one exchange at a time: calls meanwhile share the next one", { skip }, async () => {
  const a = await openPost("Fanny");
  a.p.doc.file = 1;
  const first = a.p.save();
  assert.equal(a.p.running(), true);
  a.p.doc.file = 2;
  const second = a.p.save(), third = a.p.exchange(), fourth = a.p.exchange();
  assert.equal(third, fourth);
  assert.notEqual(first, third);
  assert.deepEqual(await first, { ok: true });
  assert.deepEqual(await second, { ok: true });
  assert.deepEqual(await third, { ok: true });
  assert.equal(a.p.running(), false);
  // The change saved while the first ran went with the next one.
  assert.equal((await serverDoc(a)).db.file, 2);
});

test("without a session: refused, offline, nothing sent", { skip }, async () => {
  const c = await openPost("Gaël", { signIn: false });
  const r = await c.request("state");
  assert.equal(r.status, 401);
  assert.equal(r.error, T.key401);
  c.p.doc.intrus = true;
  assert.deepEqual(await c.p.save(), { ok: false, error: T.saveFailed });
  assert.equal(c.p.state.offline, true);
  assert.ok(c.seen.changed > 0);
  const a = await openPost("Hugo");
  assert.equal(a.p.doc.intrus, undefined);
});

// Last: it stops the server and starts it again.
test("the server away: edits wait, no number is given, all goes once it is back", { skip }, async () => {
  const a = await openPost("Inès");
  await srv.stop();
  a.p.doc.pendant = "panne";
  assert.deepEqual(await a.p.save(), { ok: false, error: T.saveFailed });
  assert.equal(a.p.state.offline, true);
  assert.equal(a.p.state.dirty, true);
  assert.deepEqual(a.p.pending(), [{ p: ["pendant"], v: "panne" }]);
  await assert.rejects(a.p.reserve("recu"), { message: T.reserveErr });
  assert.deepEqual(a.seen.notices, [T.reserveMsg]);

  // The same data folder (the post session is kept), on a port of its own
  // again: the old one may have been taken meanwhile.
  srv.port = 0;
  await srv.start();
  assert.deepEqual(await a.p.exchange(), { ok: true });
  assert.equal(a.p.state.offline, false);
  assert.equal(a.p.state.dirty, false);
  const doc = await serverDoc(a);
  assert.equal(doc.db.pendant, "panne");
  assert.equal(a.p.state.rev, doc.rev);
});
