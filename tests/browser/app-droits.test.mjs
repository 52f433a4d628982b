// Accounts and rights held by the server, seen from the pages: the server's
// sign-in form, two posts with different roles, the console tampering of a
// teacher refused, rolled back on her page and shown, and a sign-in ended by
// the administrator.
import { describe, it, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { startServer, launchBrowser, newPost, until, request, postSession, appSignIn, tempDir, screenshot } from "./harness.mjs";

const ADMIN = { nom: "Mme Diallo", login: "direction", pass: "motdepasse-1" };
const PROF = { nom: "Mme Diarra", login: "i.diarra", pass: "motdepasse-prof" };

async function openPost(browser, srv) {
  const ctx = await newPost(browser);
  const page = await ctx.newPage();
  page.on("pageerror", (e) => { page.errors = (page.errors || []).concat(e.message); });
  await page.goto(srv.url("ancien"));
  await page.fill("[data-t=net-cle]", srv.key);
  await page.click("[data-t=net-cle-valider]");
  return page;
}

async function signIn(page, login, pass) {
  await page.fill("[data-t=connexion] [data-t=login]", login);
  await page.fill("[data-t=connexion] [data-t=pass]", pass);
  await page.click("[data-t=connexion] [data-t=se-connecter]");
}

describe("comptes et droits tenus par le serveur", () => {
  let srv, browser, cookie, A, T;
  before(async () => {
    srv = await startServer();
    browser = await launchBrowser();
    cookie = await postSession(srv);
  });
  after(async () => {
    if (browser) await browser.close();
    if (srv) await srv.close();
  });
  const serverDoc = async () => {
    const r = await request(srv.port, "/ancien/api/state", { cookie });
    assert.equal(r.status, 200, r.body);
    return r.json.db;
  };

  it("premier administrateur, puis un enseignant sur un autre poste : chacun ses menus", async () => {
    A = await openPost(browser, srv);
    await A.fill("[data-t=ecole-nom]", "Collège des Palmiers");
    await A.fill("[data-t=admin-nom]", ADMIN.nom);
    await A.fill("[data-t=admin-login]", ADMIN.login);
    await A.fill("[data-t=admin-pass]", ADMIN.pass);
    await A.fill("[data-t=admin-pass2]", ADMIN.pass);
    await A.click("[data-t=creer-admin]");
    await A.waitForSelector("[data-t=ecran-accueil]");
    await appSignIn(srv, cookie, ADMIN.login, ADMIN.pass);

    // A receipt of 25 000 and a teacher, made by the administrator.
    await A.evaluate(async () => {
      OvNet.doc.payments.push({ id: "p1", recu: 1, montant: 25000, motif: "Scolarité" });
      await OvNet.save();
    });
    await A.click("[data-t=menu-utilisateurs]");
    await A.click("[data-t=nouvel-utilisateur]");
    await A.fill("[data-t=u-nom]", PROF.nom);
    await A.fill("[data-t=u-login]", PROF.login);
    await A.selectOption("[data-t=u-role]", "Enseignant");
    await A.fill("[data-t=u-pass]", PROF.pass);
    await A.fill("[data-t=u-pass2]", PROF.pass);
    await A.click("[data-t=dialogue-utilisateur] [data-t=enregistrer]");
    await until(async () => (await serverDoc()).journal.some((j) => j.a === "Mot de passe changé" && j.d === PROF.login), "mot de passe de l'enseignante");
    const db = await serverDoc();
    assert.ok(!JSON.stringify(db).includes("\"hash\""));

    // A new post: the server's sign-in form before any data reaches it.
    T = await openPost(browser, srv);
    await T.waitForSelector("[data-t=net-ecran][data-ecran=utilisateur] [data-t=connexion]");
    assert.equal(await T.evaluate(() => Object.keys(OvNet.doc).length), 0);
    await signIn(T, PROF.login, "pas-le-bon");
    await until(async () => (await T.textContent("[data-t=connexion] [data-t=erreur]")) === "Identifiant ou mot de passe incorrect.", "refus");
    await signIn(T, PROF.login, PROF.pass);
    await T.waitForSelector("[data-t=ecran-accueil]");
    assert.equal(await T.textContent("[data-t=utilisateur]"), "Mme Diarra — Enseignant");
    const menus = async (p) => p.locator("[data-t=menu] a").evaluateAll((as) => as.map((a) => a.dataset.t));
    assert.deepEqual(await menus(T), ["menu-accueil", "menu-guide", "menu-espace", "menu-eleves", "menu-dossiers", "menu-convocations", "menu-presences", "menu-cahier", "menu-tableurs",
      "menu-notes", "menu-planning", "menu-bulletins", "menu-resultats", "menu-statistiques", "menu-releves", "menu-emplois", "menu-examens", "menu-calendrier"]);
    assert.ok((await menus(A)).includes("menu-utilisateurs") && (await menus(A)).includes("menu-paiements"));
    const j = (await serverDoc()).journal;
    assert.ok(j.some((e) => e.a === "Connexion refusée" && e.d === PROF.login + " depuis 127.0.0.1"));
    assert.ok(j.some((e) => e.a === "Connexion" && e.u === PROF.nom));
  });

  it("la modification faite à la console est refusée, annulée sur le poste et expliquée", async () => {
    const rev0 = (await request(srv.port, "/ancien/api/state", { cookie })).json.rev;
    const res = await T.evaluate(async () => {
      OvNet.doc.payments.find((x) => x.recu === 1).montant = 1;
      OvNet.doc.users.find((u) => u.login === "i.diarra").role = "Administrateur";
      return OvNet.save();
    });
    assert.equal(res.ok, false);
    assert.match(res.error, /^Modification refusée : le profil « Enseignant » ne peut pas modifier les paiements\.$/);
    await T.waitForSelector("[data-t=net-notice-texte] >> text=Modification refusée");
    // The page rebuilt from the server: the edits are gone, nothing waits.
    assert.equal(await T.evaluate(() => OvNet.doc.payments[0].montant), 25000);
    assert.equal(await T.evaluate(() => OvNet.doc.users.find((u) => u.login === "i.diarra").role), "Enseignant");
    assert.equal(await T.evaluate(() => OvNet.state.dirty), false);
    const db = await serverDoc();
    assert.equal(db.payments[0].montant, 25000);
    assert.equal(db.users.find((u) => u.login === PROF.login).role, "Enseignant");
    assert.ok(db.journal.some((e) => e.a === "Modification refusée" && e.u === PROF.nom));
    assert.equal((await request(srv.port, "/ancien/api/state", { cookie })).json.rev, rev0 + 1);  // only that journal line
    // Her next ordinary edit still goes through.
    await T.evaluate(async () => {
      OvNet.doc.journal.push({ t: "2026-01-05 08:00:00", u: "Mme Diarra", a: "Note", d: "essai" });
      await OvNet.save();
    });
    await until(async () => (await serverDoc()).journal.some((e) => e.d === "essai"), "ligne de journal acceptée");
    assert.deepEqual(T.errors || [], []);
  });

  it("profils et droits : l'administrateur retire le journal aux enseignants, le serveur applique le tableau", async () => {
    await A.click("[data-t=menu-droits]");
    await A.waitForSelector("[data-t=ecran-droits]");
    assert.equal(await A.isChecked("[data-t=droit-Enseignant-journal]"), true);
    assert.equal(await A.isChecked("[data-t=droit-Enseignant-payments]"), false);
    await screenshot(A, "app-droits");
    await A.uncheck("[data-t=droit-Enseignant-journal]");
    await A.click("[data-t=droits-enregistrer]");
    await until(async () => { const d = await serverDoc(); return d.droits && !d.droits["Enseignant"].includes("journal"); }, "tableau enregistré");
    const db = await serverDoc();
    assert.deepEqual(db.droits["Enseignant"], ["grades", "evaluations", "appreciations", "rollcalls", "attendance", "diary"]);
    assert.ok(db.journal.some((e) => e.a === "Profils et droits modifiés" && e.u === ADMIN.nom));
    assert.equal(await T.locator("[data-t=menu-droits]").count(), 0);
    const res = await T.evaluate(async () => {
      OvNet.doc.journal.push({ t: "2026-01-05 09:00:00", u: "Mme Diarra", a: "Note", d: "refusée" });
      return OvNet.save();
    });
    assert.equal(res.error, "Modification refusée : le profil « Enseignant » ne peut pas modifier le journal.");
    assert.equal(await T.evaluate(() => OvNet.doc.journal.some((e) => e.d === "refusée")), false);
  });

  it("compte désactivé par l'administrateur : le poste revient au formulaire de connexion", async () => {
    await A.click("[data-t=menu-utilisateurs]");
    await A.click("[data-t=modifier-" + PROF.login.replace(".", "\\.") + "]");
    await A.check("[data-t=dialogue-utilisateur] input[type=checkbox]");
    await A.click("[data-t=dialogue-utilisateur] [data-t=enregistrer]");
    await T.waitForSelector("[data-t=connexion]", { timeout: 20000 });
    await signIn(T, PROF.login, PROF.pass);
    await until(async () => (await T.textContent("[data-t=connexion] [data-t=erreur]")) === "Identifiant ou mot de passe incorrect.", "compte désactivé refusé");
    assert.deepEqual(A.errors || [], []);
  });
});

describe("école restaurée sur un autre ordinateur serveur", () => {
  let srv, browser, data;
  before(async () => {
    // The document of a school with accounts, without the server's password file.
    data = tempDir("ov-data-");
    fs.writeFileSync(path.join(data, "ancien.json"), JSON.stringify({ rev: 40, doc: {
      school: { nom: "Collège restauré" }, journal: [],
      users: [{ id: "u1", login: "direction", nom: "Mme Diallo", role: "Administrateur" },
        { id: "u2", login: "prof", nom: "M. Ba", role: "Enseignant" }] } }), { mode: 0o600 });
    srv = await startServer({ dataDir: data });
    browser = await launchBrowser();
  });
  after(async () => {
    if (browser) await browser.close();
    if (srv) await srv.close();
    if (data) fs.rmSync(data, { recursive: true, force: true });
  });

  it("sur l'ordinateur serveur, l'administrateur reçoit un nouveau mot de passe ; une seule fois", async () => {
    const P = await openPost(browser, srv);
    await P.waitForSelector("[data-t=net-ecran][data-ecran=utilisateur] [data-t=redefinir]");
    await signIn(P, "direction", "nouveau-mot-1");
    await until(async () => (await P.textContent("[data-t=connexion] [data-t=erreur]")) === "Identifiant ou mot de passe incorrect.", "pas encore de mot de passe");
    await P.fill("[data-t=connexion] [data-t=login]", "prof");
    await P.fill("[data-t=connexion] [data-t=pass]", "nouveau-mot-1");
    await P.click("[data-t=redefinir]");
    await until(async () => /Aucun administrateur actif/.test(await P.textContent("[data-t=connexion] [data-t=erreur]")), "un enseignant n'est pas redéfini");
    await P.fill("[data-t=connexion] [data-t=login]", "direction");
    await P.fill("[data-t=connexion] [data-t=pass]", "nouveau-mot-1");
    await P.click("[data-t=redefinir]");
    await P.waitForSelector("[data-t=ecran-accueil]");
    assert.equal(await P.textContent("[data-t=utilisateur]"), "Mme Diallo — Administrateur");
    // A second time is refused: the school has a password on this server now.
    const c = await postSession(srv);
    const r = await request(srv.port, "/ancien/api/app/setup", { cookie: c, body: { login: "direction", nom: "", password: "encore-un-autre" } });
    assert.equal(r.status, 409);
    await appSignIn(srv, c, "direction", "nouveau-mot-1");
    assert.deepEqual(P.errors || [], []);
  });
});
