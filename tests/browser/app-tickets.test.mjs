// Canteen tickets on the real server with two posts: sold on one post,
// used on the other, the tickets left seen on both, a printable sheet of
// the tickets left.
import { describe, it, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { startServer, launchBrowser, newPost, until, request, postSession, serverState, ROOT, openPost, go, saveDialog, firstStart, signInHome, SCREENSHOTS } from "./harness.mjs";

const ADMIN = { nom: "Mme Diallo", login: "direction", pass: "motdepasse-1" };
const SHOTS = SCREENSHOTS;

const save = saveDialog;
describe("tickets de cantine : deux postes", () => {
  let srv, browser, cookie, A, B;
  before(async () => {
    srv = await startServer();
    browser = await launchBrowser();
    cookie = await postSession(srv);
    A = await openPost(browser, srv.url("ancien"), srv.key);
    await firstStart(A, "Lycée Saint-Exupéry", ADMIN);
    await go(A, "classes");
    await A.click("[data-t=nouvelle-classe]");
    await A.fill("[data-t=c-nom]", "6e A");
    await A.fill("[data-t=c-frais]", "1000");
    await save(A, "dialogue-classe");
    await go(A, "eleves");
    await A.click("[data-t=nouvel-eleve]");
    await A.fill("[data-t=e-nom]", "Ndiaye");
    await A.fill("[data-t=e-prenom]", "Awa");
    await A.selectOption("[data-t=e-classe]", { label: "6e A" });
    await save(A, "dialogue-eleve");
    B = await openPost(browser, srv.url("ancien"), srv.key);
    await signInHome(B, ADMIN.login, ADMIN.pass);
  });
  after(async () => {
    for (const p of [A, B]) if (p) assert.deepEqual(p.errors || [], []);
    if (browser) await browser.close();
    if (srv) await srv.close();
  });

  it("vendus sur un poste, utilisés sur l'autre, restants imprimés", async () => {
    await go(A, "tickets");
    assert.equal(await A.textContent("[data-t=tk-reste-2025-0001]"), "0");
    assert.ok(await A.isDisabled("[data-t=tk-utiliser-2025-0001]"));
    await A.click("[data-t=tk-vendre-2025-0001]");
    await A.fill("[data-t=tk-nombre]", "0");
    await A.click("[data-t=dialogue-tickets] [data-t=enregistrer]");
    assert.match(await A.textContent("[data-t=dialogue-tickets] [data-t=dialogue-erreur]"), /Nombre invalide/);
    await A.fill("[data-t=tk-nombre]", "10");
    await save(A, "dialogue-tickets");
    assert.equal(await A.textContent("[data-t=tk-reste-2025-0001]"), "10");

    await go(B, "tickets");
    await until(async () => (await B.textContent("[data-t=tk-reste-2025-0001]")) === "10", "tickets vendus sur B", 15000);
    await B.click("[data-t=tk-utiliser-2025-0001]");
    await until(async () => (await B.textContent("[data-t=tk-reste-2025-0001]")) === "9", "ticket utilisé sur B");
    await until(async () => (await A.textContent("[data-t=tk-reste-2025-0001]")) === "9", "ticket utilisé vu sur A", 15000);
    assert.equal(await A.textContent("[data-t=tk-resume]"), "Cantine (liste affichée) : 10 tickets vendus, 9 restants.");
    // Transport tickets are counted apart.
    await A.selectOption("[data-t=tk-type]", "transport");
    assert.equal(await A.textContent("[data-t=tk-reste-2025-0001]"), "0");
    await A.selectOption("[data-t=tk-type]", "cantine");

    await A.click("[data-t=tk-imprimer-2025-0001]");
    const sheet = A.locator("[data-t=tk-planche] .ticket");
    assert.equal(await sheet.count(), 9);
    assert.match(await sheet.nth(8).textContent(), /Cantine — ticket 9 \/ 9NDIAYE Awa — 2025-0001/);
    fs.mkdirSync(SHOTS, { recursive: true });
    await A.screenshot({ path: path.join(SHOTS, "app-tickets.png") });
    await A.click("[data-t=dialogue-planche] button >> text=Fermer");

    const r = await serverState(srv, cookie, ADMIN.login, ADMIN.pass);
    assert.deepEqual(r.json.db.tickets.map((t) => [t.type, t.op, t.nombre, t.par]).sort(), [["cantine", "usage", 1, ADMIN.nom], ["cantine", "vente", 10, ADMIN.nom]]);
  });
});
