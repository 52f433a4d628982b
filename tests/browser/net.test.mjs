// The pages' network module against the real server, in chromium: the packed
// page, the key form, two posts editing together, conflicts, the server going
// away and coming back, drift repair, number reservation and remote sign-in.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import {
  startServer, launchBrowser, newPost, request, postSession, relay, totp, until, screenshot, serverBinary,
} from "./harness.mjs";

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { if (browser) await browser.close(); });

const T = {
  short: "Tapez la clé complète affichée sur la fenêtre du serveur (au moins 8 caractères).",
  refused: "Clé refusée. Vérifiez la clé affichée sur la fenêtre du serveur (après 10 essais, patientez une minute).",
  online: "● Réseau : connecté",
  offline: "⚠ Serveur injoignable — modifications en attente",
  saveFailed: "le serveur de l'école ne répond pas — vos modifications restent en attente et seront envoyées dès son retour",
  reserveMsg: "Serveur de l'école injoignable : impossible d'attribuer un numéro unique. Réessayez dans un instant.",
  reserveErr: "numéro non attribué (serveur injoignable)",
  remoteMissing: "Renseignez l'identifiant, la clé d'accès et le code à 6 chiffres.",
  remoteRefused: "Identifiant, clé ou code refusé. Le code change toutes les 30 secondes : attendez le suivant si vous venez de l'utiliser.",
  remoteNoServer: "Serveur injoignable. Vérifiez que Tailscale est connecté.",
};

const badge = (page) => page.textContent('[data-t="net-badge"]').catch(() => null);
const message = (page) => page.textContent('[data-t="net-message"]');
const netDoc = (page, expr) => page.evaluate(new Function("return (function (doc) { return " + expr + "; })(OvNet.doc);"));
// Sets members of the working copy and saves; resolves the save's result.
const edit = (page, changes) => page.evaluate((ch) => {
  for (const [k, v] of Object.entries(ch)) OvNet.doc[k] = v;
  return OvNet.save();
}, changes);
const serverDoc = async (srv, cookie, model = "ancien") => (await request(srv.port, "/" + model + "/api/state", { cookie })).json;

// A post already known to the server (session cookie of the server computer).
async function signedPost(srv, cookie) {
  const ctx = await newPost(browser);
  const [name, value] = cookie.split("=");
  await ctx.addCookies([{ name, value, domain: "127.0.0.1", path: "/", secure: true, httpOnly: true, sameSite: "Strict" }]);
  const page = await ctx.newPage();
  await page.goto(srv.url("ancien"));
  await until(async () => ((await badge(page)) || "").startsWith(T.online), "badge connecté");
  return { ctx, page };
}

test("the packed page is served as built and reports its failures", async (t) => {
  const srv = await startServer();
  t.after(() => srv.close());
  const served = await request(srv.port, "/ancien/");
  const built = path.join(path.dirname(serverBinary()), "generated", "pages", "boot", "ancien.html");
  if (fs.existsSync(built)) assert.equal(served.body, fs.readFileSync(built, "utf8"), "served byte for byte");
  assert.match(served.body, /^<!doctype html>\n<html lang="fr">/);
  assert.match(served.body, /<p style="font:16px sans-serif;padding:24px">Chargement…<\/p>/);

  // [case, how the page is broken, text shown]
  const cases = [
    ["sans décompression", (ctx) => ctx.addInitScript(() => { delete window.DecompressionStream; }),
      "Ce navigateur est trop ancien. Ouvrez le logiciel avec Chrome ou Edge à jour."],
    // A browser whose DecompressionStream knows only "gzip" and "deflate", and
    // which has no replaceChildren either.
    ["sans deflate-raw ni replaceChildren", (ctx) => ctx.addInitScript(() => {
      const Real = window.DecompressionStream;
      window.DecompressionStream = function (format) {
        if (format !== "gzip" && format !== "deflate") throw new TypeError("format non pris en charge");
        return new Real(format);
      };
      delete Element.prototype.replaceChildren;
      delete Document.prototype.replaceChildren;
      delete DocumentFragment.prototype.replaceChildren;
    }), "Ce navigateur est trop ancien. Ouvrez le logiciel avec Chrome ou Edge à jour."],
    ["sans Blob.stream", (ctx) => ctx.addInitScript(() => { delete Blob.prototype.stream; }),
      "Ce navigateur est trop ancien. Ouvrez le logiciel avec Chrome ou Edge à jour."],
    ["données abîmées", (ctx) => ctx.route(/\/ancien\/$/, (route) => route.fulfill({
      status: 200, contentType: "text/html; charset=utf-8",
      // Valid base64, but not a DEFLATE stream any more.
      body: served.body.replace(/var D="([A-Za-z0-9+/]{8})/, 'var D="////////'),
    })), "Impossible de démarrer le logiciel (décompression)."],
    ["base64 illisible", (ctx) => ctx.route(/\/ancien\/$/, (route) => route.fulfill({
      status: 200, contentType: "text/html; charset=utf-8", body: served.body.replace('var D="', 'var D="*'),
    })), "Impossible de démarrer le logiciel."],
  ];
  for (const [name, breakIt, text] of cases) {
    const ctx = await newPost(browser);
    await breakIt(ctx);
    const page = await ctx.newPage();
    await page.goto(srv.url("ancien"));
    const p = page.locator("body > p");
    await until(async () => (await p.textContent()) === text, name + " : " + text);
    assert.equal(await p.getAttribute("style"), "font:16px sans-serif;padding:24px", name);
    await ctx.close();
  }

  // Unbroken, both pages inflate and open on the network-key form.
  for (const model of ["nouveau", "ancien"]) {
    const ctx = await newPost(browser);
    const page = await ctx.newPage();
    await page.goto(srv.url(model));
    await page.waitForSelector('[data-t="net-form-cle"]');
    assert.equal(await page.evaluate(() => window.OV_MODEL), model);
    await ctx.close();
  }
});

test("network-key form, then the old stored key", async (t) => {
  const srv = await startServer();
  t.after(() => srv.close());
  const ctx = await newPost(browser);
  const page = await ctx.newPage();
  await page.goto(srv.url("ancien"));
  await page.waitForSelector('[data-t="net-form-cle"]');
  assert.equal(await page.textContent('[data-t="net-ecran"] h2'), "Réseau de l'école");

  let sessionCalls = 0;
  page.on("request", (r) => { if (r.url().endsWith("/api/session")) sessionCalls++; });
  // [typed, sent to the server, expected message]. Two refusals in a row show
  // the same text, so a sent key is awaited by its answer, not by the text.
  // The near miss differs from the key in its last character whatever it is.
  const nearMiss = srv.key.slice(0, -1) + (srv.key.endsWith("Z") ? "Y" : "Z");
  for (const [typed, sent, text] of [["  ab12  ", false, T.short], ["AAAAA-BBBBB", true, T.refused], [nearMiss, true, T.refused]]) {
    const answered = sent ? page.waitForResponse((r) => r.url().endsWith("/api/session")) : null;
    await page.fill('[data-t="net-cle"]', typed);
    await page.click('[data-t="net-cle-valider"]');
    if (answered) assert.equal((await answered).status(), 401, typed);
    await until(async () => (await message(page)) === text, typed + " → " + text);
  }
  assert.equal(sessionCalls, 2, "a short key is not sent");
  await screenshot(page, "net-cle");

  // Typed in lower case with blanks around it: accepted.
  await page.fill('[data-t="net-cle"]', "  " + srv.key.toLowerCase() + " ");
  await page.click('[data-t="net-cle-valider"]');
  await until(async () => (await badge(page)) === T.online, "badge connecté");
  assert.equal(await page.locator('[data-t="net-ecran"]').count(), 0, "form closed");
  assert.equal(await page.evaluate(() => JSON.stringify(localStorage)), "{}", "the key is not kept by the page");
  await screenshot(page, "net-badge");
  await ctx.close();

  // An older page left its key in local storage: it opens a session once and is removed.
  for (const [stored, left, formShown] of [[srv.key, null, false], ["FAUSSE-CLE", null, true]]) {
    const c2 = await newPost(browser);
    const p2 = await c2.newPage();
    await p2.goto(srv.url("ancien"));
    await p2.waitForSelector('[data-t="net-form-cle"]');
    await p2.evaluate((k) => localStorage.setItem("ov_netkey", k), stored);
    await p2.reload();
    if (formShown) await p2.waitForSelector('[data-t="net-form-cle"]');
    else await until(async () => (await badge(p2)) === T.online, "session by the stored key");
    assert.equal(await p2.evaluate(() => localStorage.getItem("ov_netkey")), left, stored);
    await c2.close();
  }
});

test("two posts edit together; the same field ends on the server's word", async (t) => {
  const srv = await startServer();
  t.after(() => srv.close());
  const cookie = await postSession(srv);
  const A = await signedPost(srv, cookie);
  const B = await signedPost(srv, cookie);
  t.after(() => A.ctx.close());
  t.after(() => B.ctx.close());

  // An edit on A reaches B, whose screen is redrawn once nothing has the focus.
  await B.page.evaluate(() => document.activeElement && document.activeElement.blur && document.activeElement.blur());
  const redraws = await B.page.evaluate(() => OvNet.state.redraws);
  assert.deepEqual(await edit(A.page, { classes: [{ id: 1, nom: "6e A" }], reglages: { ecole: "Lycée Senghor" } }), { ok: true });
  await until(async () => (await netDoc(B.page, "doc.classes && doc.classes[0].nom")) === "6e A", "B sees A's edit");
  assert.equal(await netDoc(B.page, "doc.reglages.ecole"), "Lycée Senghor");
  await until(() => B.page.evaluate((n) => OvNet.state.redraws > n, redraws), "B redrawn");

  // Both posts are listed on each badge: "· 2 (name of the other)". A third,
  // named peer (a post syncing from another program) shows its name.
  await request(srv.port, "/ancien/api/sync", { cookie, body: { cid: "secretariat", since: 0, user: "Secrétariat", ops: [], chk: false } });
  await until(async () => /^● Réseau : connecté · 3 \((sans nom, Secrétariat|Secrétariat, sans nom)\)$/.test(await badge(A.page)), "badge of A lists the others");
  await until(async () => / · 3 \(/.test(await badge(B.page)), "badge of B lists the others");
  await screenshot(A.page, "net-badge-postes");

  // The same field changed on both while B cannot reach the server.
  await B.page.route("**/api/sync", (r) => r.abort());
  assert.deepEqual(await edit(A.page, { reglages: { ecole: "École A" } }), { ok: true });
  assert.deepEqual(await edit(B.page, { reglages: { ecole: "École B" }, notes: [{ id: "n1", v: 12 }] }), { ok: false, error: T.saveFailed });
  await until(async () => (await badge(B.page)) === T.offline, "B offline");
  assert.equal(await netDoc(B.page, "doc.reglages.ecole"), "École B", "B keeps its own value");
  assert.equal(await netDoc(A.page, "doc.reglages.ecole"), "École A", "A keeps its own value");

  await B.page.unroute("**/api/sync");
  await until(async () => (await serverDoc(srv, cookie)).db.reglages.ecole === "École B", "B's value sent");
  await until(async () => (await netDoc(A.page, "doc.reglages.ecole")) === "École B", "A takes the server's word");
  await until(async () => (await badge(B.page)) === T.online || / · 2 /.test(await badge(B.page)), "B back online");
  const s = (await serverDoc(srv, cookie)).db;
  assert.deepEqual(s.notes, [{ id: "n1", v: 12 }]);
  for (const P of [A, B]) {
    await until(async () => (await netDoc(P.page, "JSON.stringify(doc.notes)")) === JSON.stringify(s.notes), "notes everywhere");
    assert.deepEqual(await netDoc(P.page, "[doc.classes, doc.reglages]"), [s.classes, s.reglages]);
  }
});

test("a cut emoji in a pending edit reaches the server and the exchange goes on", async (t) => {
  const srv = await startServer();
  t.after(() => srv.close());
  const cookie = await postSession(srv);
  const A = await signedPost(srv, cookie);
  t.after(() => A.ctx.close());
  const statuses = [];
  A.page.on("response", (r) => { if (r.url().endsWith("/api/sync")) statuses.push(r.status()); });
  // A text cut inside an emoji: JSON.stringify writes the lone half as "\ud83d".
  const cut = await A.page.evaluate(() => "Très bien 😀".slice(0, -1));
  assert.equal(cut.length, 11);
  assert.deepEqual(await edit(A.page, { appreciation: cut }), { ok: true });
  assert.equal((await serverDoc(srv, cookie)).db.appreciation, "Très bien \ufffd");
  // The next edits go through as well: the post is not stuck on that batch.
  assert.deepEqual(await edit(A.page, { classes: [{ id: 1, nom: "6e B" }] }), { ok: true });
  assert.deepEqual((await serverDoc(srv, cookie)).db.classes, [{ id: 1, nom: "6e B" }]);
  assert.ok(!statuses.includes(400), `statuses ${statuses}`);
  assert.equal(await A.page.evaluate(() => OvNet.state.dirty), false);
});

test("the server goes away and comes back: nothing is lost", async (t) => {
  const srv = await startServer();
  t.after(() => srv.close());
  let cookie = await postSession(srv);
  const A = await signedPost(srv, cookie);
  const B = await signedPost(srv, cookie);
  t.after(() => A.ctx.close());
  t.after(() => B.ctx.close());
  let resyncs = 0;
  A.page.on("response", (r) => { if (r.url().endsWith("/api/sync") && r.status() === 410) resyncs++; });

  // A loses the server; B goes on, so A falls behind.
  await A.page.route("**/api/sync", (r) => r.abort());
  assert.deepEqual(await edit(A.page, { eleves: [{ id: "e1", nom: "Awa" }] }), { ok: false, error: T.saveFailed });
  await until(async () => (await badge(A.page)) === T.offline, "A offline");
  await screenshot(A.page, "net-badge-horsligne");
  assert.deepEqual(await edit(B.page, { matieres: [{ id: 3, nom: "Maths" }] }), { ok: true });

  // Leaving the page while edits wait asks for confirmation.
  await A.page.click("body");
  const dialog = new Promise((resolve) => A.page.once("dialog", (d) => { resolve(d.type()); d.dismiss(); }));
  await A.page.close({ runBeforeUnload: true });
  assert.equal(await dialog, "beforeunload");
  assert.equal(A.page.isClosed(), false, "the page stays when the user cancels");

  // The server restarts (its operation log is gone); A then edits again offline.
  await srv.restart();
  cookie = await postSession(srv); // same data folder: the earlier session is still valid, a new one is fine too
  assert.deepEqual(await edit(A.page, { absences: { e1: 2 } }), { ok: false, error: T.saveFailed });
  await A.page.unroute("**/api/sync");

  await until(async () => {
    const s = (await serverDoc(srv, cookie)).db;
    return s && s.eleves && s.absences && s.matieres;
  }, "A's edits reach the server after the restart");
  assert.ok(resyncs >= 1, "A was told to resynchronise");
  const s = (await serverDoc(srv, cookie)).db;
  assert.deepEqual([s.eleves, s.absences, s.matieres], [[{ id: "e1", nom: "Awa" }], { e1: 2 }, [{ id: 3, nom: "Maths" }]]);
  await until(async () => !(await badge(A.page)).startsWith("⚠"), "A back online");
  assert.deepEqual(await netDoc(A.page, "doc.matieres"), s.matieres, "A got B's edit");
  await until(async () => (await netDoc(B.page, "JSON.stringify(doc.eleves)")) === JSON.stringify(s.eleves), "B got A's edits");
  assert.equal(await A.page.evaluate(() => OvNet.state.dirty), false);
});

test("the unreachable page and its retry button", async (t) => {
  const srv = await startServer();
  t.after(() => srv.close());
  const ctx = await newPost(browser);
  t.after(() => ctx.close());
  await ctx.route("**/api/state", (r) => r.abort());
  const page = await ctx.newPage();
  await page.goto(srv.url("ancien"));
  await page.waitForSelector('[data-t="net-reessayer"]');
  assert.equal(await page.textContent('[data-t="net-ecran"] h2'), "Serveur injoignable");
  assert.match(await page.textContent('[data-t="net-injoignable"]'), new RegExp("https://127\\.0\\.0\\.1:" + srv.port + "/ancien/"));
  await screenshot(page, "net-injoignable");
  await ctx.unroute("**/api/state");
  await page.click('[data-t="net-reessayer"]');
  await page.waitForSelector('[data-t="net-form-cle"]');
});

test("reserved numbers, drift repair", async (t) => {
  const srv = await startServer();
  t.after(() => srv.close());
  const cookie = await postSession(srv);

  // The first fingerprints this post gets are tampered with: it must repair
  // from the server's document and say so in the journal.
  const ctx = await newPost(browser);
  t.after(() => ctx.close());
  await request(srv.port, "/ancien/api/sync", { cookie, body: { cid: "srv-side", since: 0, ops: [{ p: ["classes"], v: [{ id: 1 }, { id: 2 }] }] } });
  let tampered = 0;
  await ctx.route("**/api/sync", async (route) => {
    const res = await route.fetch();
    const body = await res.json();
    if (body.chk && !tampered) {
      tampered++;
      body.chk.classes = [3, 0];
    }
    await route.fulfill({ response: res, json: body });
  });
  const [name, value] = cookie.split("=");
  await ctx.addCookies([{ name, value, domain: "127.0.0.1", path: "/", secure: true, httpOnly: true, sameSite: "Strict" }]);
  const page = await ctx.newPage();
  await page.goto(srv.url("ancien"));
  await until(() => page.evaluate(() => window.OvNet && OvNet.state.repairs === 1), "one repair");
  assert.equal(tampered, 1);
  await until(() => page.evaluate(() => (OvNet.doc.journal || []).some((e) => e.a === "Resynchronisation automatique" && e.d === "Écart détecté et réparé : classes")),
    "journal line of the repair");
  assert.deepEqual(await netDoc(page, "doc.classes"), [{ id: 1 }, { id: 2 }]);

  // Numbers: "recu" comes from the server in order; "fp" is refused.
  const got = await page.evaluate(async () => [await OvNet.reserve("recu"), await OvNet.reserve("recu"), await OvNet.reserve("mat")]);
  assert.deepEqual(got, [1, 2, 1]);
  const refused = await page.evaluate(() => OvNet.reserve("fp").then(() => "accepté", (e) => e.message));
  assert.equal(refused, T.reserveErr);
  assert.equal(await page.textContent('[data-t="net-notice-texte"]'), T.reserveMsg);
  // The server's counters reach the working copy; a counter lowered on the
  // post is raised back to the server's.
  await until(async () => (await netDoc(page, "doc.seq && doc.seq.recu")) === 3, "reserved counter in the working copy");
  assert.deepEqual(await page.evaluate(() => { OvNet.doc.seq.recu = 1; return OvNet.save(); }), { ok: true });
  assert.equal(await netDoc(page, "doc.seq.recu"), 3);
  assert.equal((await serverDoc(srv, cookie)).db.seq.recu, 3);
});

test("the general call maps failures for the backup and administration screens", async (t) => {
  const srv = await startServer();
  t.after(() => srv.close());
  const cookie = await postSession(srv);
  const P = await signedPost(srv, cookie);
  t.after(() => P.ctx.close());
  const call = (sub, body) => P.page.evaluate(([s, b]) => OvNet.call(s, b).then((r) => ({ ok: r.ok, status: r.status, error: r.error })), [sub, body]);

  const real = await P.page.evaluate(() => OvNet.call("bk/status").then((r) => [r.ok, r.status, typeof r.data]));
  assert.deepEqual(real, [true, 200, "object"]);
  // [reply given to the page, expected {ok, status, error}]
  const cases = [
    [(r) => r.abort(), { ok: false, status: 0, error: "Serveur injoignable" }],
    [(r) => r.fulfill({ status: 401, json: { error: "CLE" } }), { ok: false, status: 401, error: "Clé refusée" }],
    [(r) => r.fulfill({ status: 410, json: { error: "RESYNC", rev: 4 } }), { ok: false, status: 410, error: "Resynchronisation" }],
    [(r) => r.fulfill({ status: 400, json: { ok: false, error: "Mot de passe trop court." } }), { ok: false, status: 400, error: "Mot de passe trop court." }],
    [(r) => r.fulfill({ status: 502, body: "passerelle" }), { ok: false, status: 502, error: "Erreur serveur 502" }],
    [(r) => r.fulfill({ status: 200, json: { ok: true } }), { ok: true, status: 200, error: "" }],
  ];
  for (const [reply, want] of cases) {
    await P.page.route("**/api/bk/config", reply);
    assert.deepEqual(await call("bk/config", { enabled: true }), want, JSON.stringify(want));
    await P.page.unroute("**/api/bk/config");
  }
  const seen = [];
  P.page.on("request", (r) => { if (r.url().includes("/api/remote/admin/")) seen.push([r.method(), r.headers()["content-type"] || "", r.headers()["x-cle"] || ""]); });
  assert.equal((await call("remote/admin/list")).status, 200);
  assert.equal((await call("remote/admin/create", { login: "x", nom: "" })).status, 400);
  assert.deepEqual(seen, [["GET", "", ""], ["POST", "application/json", ""]]);
});

test("remote sign-in through the VPN range", async (t) => {
  // 127.0.0.2 stands for a VPN address; the relay makes the browser come from it.
  const srv = await startServer({ env: { REMOTE_CIDRS: "127.0.0.2/32" } });
  t.after(() => srv.close());
  const cookie = await postSession(srv);
  const made = await request(srv.port, "/ancien/api/remote/admin/create", { cookie, body: { login: "Prof.Maths", nom: "M. Diallo" } });
  assert.equal(made.status, 200, made.body);
  const { cle, totp: secret } = made.json;
  const vpn = await relay(srv.port, { from: "127.0.0.2", listenHost: "127.0.0.3" });
  t.after(() => vpn.close());

  const ctx = await newPost(browser);
  t.after(() => ctx.close());
  const page = await ctx.newPage();
  await page.goto(srv.url("ancien", vpn.host, vpn.port));
  await page.waitForSelector('[data-t="net-form-distant"]');
  assert.equal(await page.textContent('[data-t="net-ecran"] h2'), "Accès à distance");
  const fill = async (compte, key, code) => {
    await page.fill('[data-t="net-compte"]', compte);
    await page.fill('[data-t="net-cle-acces"]', key);
    await page.fill('[data-t="net-code"]', code);
    await page.click('[data-t="net-connexion"]');
  };
  const wrong = String((Number(totp(secret)) + 500000) % 1000000).padStart(6, "0");
  // [compte, key, code, route on remote/login, expected message]
  const cases = [
    ["prof.maths", "", "123456", null, T.remoteMissing],
    ["prof.maths", cle, "12345", null, T.remoteMissing],
    ["prof.maths", cle, wrong, null, T.remoteRefused],
    ["prof.maths", cle, "123 456", (r) => r.abort(), T.remoteNoServer],
    ["prof.maths", cle, "123456", (r) => r.fulfill({ status: 403, json: { error: "REFUS" } }), "Connexion refusée."],
  ];
  for (const [compte, key, code, routeFn, text] of cases) {
    if (routeFn) await page.route("**/api/remote/login", routeFn);
    await page.evaluate(() => { document.querySelector('[data-t="net-message"]').textContent = ""; });
    await fill(compte, key, code);
    await until(async () => (await message(page)) === text, code + " → " + text);
    if (routeFn) await page.unroute("**/api/remote/login");
  }
  await screenshot(page, "net-distant");

  await fill("  PROF.maths ", " " + cle.toLowerCase() + " ", totp(secret).replace(/^(...)/, "$1 "));
  await until(async () => (await badge(page)) === "● À distance : connecté (prof.maths)", "remote badge");
  assert.deepEqual(await page.evaluate(() => [OvNet.info.origin, OvNet.info.compte, OvNet.info.server,
    OvNet.remoteUserError(" Prof.Maths "), OvNet.remoteUserError("autre")]),
    ["distant", "prof.maths", false, "", "À distance, seul le compte « prof.maths » peut se connecter."]);
  assert.deepEqual(await edit(page, { distant: { ok: true } }), { ok: true });
  await until(async () => ((await serverDoc(srv, cookie)).db || {}).distant, "remote edit reaches the server");
});
