// The language chosen per user, on the real server with two posts: a user
// who picks English sees the shell, the menu and the translated screens in
// English on both posts; another user stays in French.
import { describe, it, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { startServer, launchBrowser, newPost, until, request, postSession, serverState, ROOT, openPost, go, firstStart, SCREENSHOTS } from "./harness.mjs";

const ADMIN = { nom: "Mme Diallo", login: "direction", pass: "motdepasse-1" };
const OTHER = { nom: "M. Sarr", login: "secretariat", pass: "motdepasse-3" };
const SHOTS = SCREENSHOTS;

async function signIn(page, u) {
  await page.fill("[data-t=login]", u.login);
  await page.fill("[data-t=pass]", u.pass);
  await page.click("[data-t=se-connecter]");
  await page.waitForSelector("[data-t=utilisateur]");   // the screen of the address, or the home screen
}
const menu = (p) => p.$$eval("[data-t=menu] .gtitle", (g) => g.map((x) => x.textContent));

describe("langue choisie par utilisateur : deux postes", () => {
  let srv, browser, cookie, A, B;
  before(async () => {
    srv = await startServer();
    browser = await launchBrowser();
    cookie = await postSession(srv);
    A = await openPost(browser, srv.url("ancien"), srv.key);
    await firstStart(A, "Lycée Saint-Exupéry", ADMIN);
    await go(A, "utilisateurs");
    await A.click("[data-t=nouvel-utilisateur]");
    await A.fill("[data-t=u-nom]", OTHER.nom);
    await A.fill("[data-t=u-login]", OTHER.login);
    await A.selectOption("[data-t=u-role]", "Secrétariat");
    await A.fill("[data-t=u-pass]", OTHER.pass);
    await A.fill("[data-t=u-pass2]", OTHER.pass);
    await A.click("[data-t=dialogue-utilisateur] [data-t=enregistrer]");
    await A.waitForSelector("[data-t=dialogue-utilisateur]", { state: "detached" });
    B = await openPost(browser, srv.url("ancien"), srv.key);
    // The second account is on the server (the post signs in through it).
    await until(async () => ((await serverState(srv, cookie, ADMIN.login, ADMIN.pass)).json.db.users || []).some((u) => u.login === OTHER.login), "second compte sur le serveur");
    await signIn(B, ADMIN);
  });
  after(async () => {
    for (const p of [A, B]) if (p) assert.deepEqual(p.errors || [], []);
    if (browser) await browser.close();
    if (srv) await srv.close();
  });

  it("français par défaut, anglais pour l'utilisateur qui le choisit, sur ses deux postes", async () => {
    assert.deepEqual(await menu(A), ["Général", "Élèves", "Personnel", "Notes et résultats", "Documents", "Finances", "Administration"]);
    assert.equal(await A.inputValue("[data-t=langue]"), "fr");
    await go(A, "caisse");
    await A.selectOption("[data-t=langue]", "en");
    await A.waitForSelector("h1.title >> text=Cash desk");
    assert.deepEqual(await menu(A), ["General", "Pupils", "Staff", "Grades and results", "Documents", "Finance", "Administration"]);
    assert.equal(await A.textContent("[data-t=menu-caisse]"), "Cash desk");
    assert.equal(await A.textContent("[data-t=deconnexion]"), "Sign out");
    assert.equal(await A.textContent("[data-t=utilisateur]"), "Mme Diallo — Administrator");
    assert.equal(await A.textContent("[data-t=cloturer-caisse]"), "Close the day");
    assert.equal(await A.textContent("[data-t=caisse-etat]"), "Day open.");
    const db = await until(async () => {
      const r = await serverState(srv, cookie, ADMIN.login, ADMIN.pass);
      const u = (r.json.db.users || []).find((x) => x.login === ADMIN.login);
      return u && u.langue === "en" ? r.json.db : null;
    }, "langue sur le serveur");
    assert.equal(db.users.find((x) => x.login === OTHER.login).langue, undefined);
    // The same user on the other post: English there too.
    await until(async () => (await menu(B)).includes("Pupils"), "anglais sur B", 15000);
    // Lists drawn later are translated too.
    await go(B, "depenses");
    assert.equal(await B.getAttribute("[data-t=filtre-categorie] option >> nth=0", "value"), "");
    assert.equal(await B.textContent("[data-t=filtre-categorie] option >> nth=0"), "All categories");
    await B.selectOption("[data-t=filtre-mois]", "2025-09");
    assert.match(await B.textContent("[data-t=ecran-depenses]"), /No expense for these criteria\./);
    fs.mkdirSync(SHOTS, { recursive: true });
    await A.screenshot({ path: path.join(SHOTS, "app-langue-anglais.png") });
    // Another user on B stays in French.
    await B.click("[data-t=deconnexion]");
    await signIn(B, OTHER);
    assert.deepEqual(await menu(B), ["Général", "Élèves", "Personnel", "Notes et résultats", "Documents", "Finances", "Administration"]);
    // Back to French.
    await A.selectOption("[data-t=langue]", "fr");
    await A.waitForSelector("h1.title >> text=Caisse du jour");
    assert.equal(await A.textContent("[data-t=deconnexion]"), "Se déconnecter");
  });
});
