// Timetables in real browsers against the real server, two posts: a
// teacher already busy is refused, two posts booking the same teacher at
// once both see the conflict, the teacher's own week; the help of a screen.
// Screenshots go to build/screenshots (OV_SCREENSHOTS=docs/screenshots refreshes the documented ones).
import { describe, it, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { startServer, launchBrowser, newPost, until, request, postSession, serverState, ROOT, openPost, go, firstStart, schoolDoc, screenshotTo, signInHome, SCREENSHOTS } from "./harness.mjs";

const ADMIN = { nom: "Mme Diallo", login: "direction", pass: "motdepasse-1" };
const SECR = { nom: "Mme Koné", login: "secretariat", pass: "secretariat-1" };
const SHOTS = SCREENSHOTS;

const setup = (page, school) => firstStart(page, school, ADMIN);
const serverDoc = (srv, cookie, model) => schoolDoc(srv, cookie, ADMIN, model);

// Two classes, their subjects, two teachers and a secretary.
async function school(page) {
  await page.evaluate(async (secr) => {
    const d = OvNet.doc;
    d.classes.push({ id: "c1", nom: "6e A" }, { id: "c2", nom: "6e B" });
    d.users.push({ id: "p1", login: "prof.maths", nom: "M. Sow", role: "Enseignant" }, { id: "p2", login: "prof.fr", nom: "Mme Fall", role: "Enseignant" });
    d.subjects.push({ id: "m1", classe: "c1", nom: "Mathématiques", coef: 4, profId: "p1", prof: "M. Sow" },
      { id: "m2", classe: "c1", nom: "Français", coef: 3, profId: "p2", prof: "Mme Fall" },
      { id: "m3", classe: "c2", nom: "Mathématiques", coef: 4, profId: "p1", prof: "M. Sow" },
      { id: "m4", classe: "c2", nom: "Français", coef: 3, profId: "p2", prof: "Mme Fall" });
    if (secr) {
      const pw = await OvCrypto.hashPassword(secr.pass);
      d.users.push({ id: "u-secr", login: secr.login, nom: secr.nom, role: "Secrétariat", salt: pw.salt, hash: pw.hash, it: pw.it });
    }
    await OvNet.save();
    OvApp.render();
  }, secr);
}
let secr = SECR;

async function place(page, jour, seance, matiere, salle) {
  await page.click("[data-t=case-" + jour + "-" + seance + "]");
  await page.selectOption("[data-t=s-matiere]", { label: matiere });
  await page.fill("[data-t=s-salle]", salle);
  await page.click("[data-t=dialogue-creneau] [data-t=enregistrer]");
}

describe("emplois du temps", () => {
  let srv, browser, cookie, A, B;
  before(async () => {
    srv = await startServer();
    browser = await launchBrowser();
    cookie = await postSession(srv);
    A = await openPost(browser, srv.url("ancien"), srv.key);
    await setup(A, "Collège Les Manguiers");
    await school(A);
    B = await openPost(browser, srv.url("ancien"), srv.key);
    await signInHome(B, SECR.login, SECR.pass);
  });
  after(async () => {
    if (browser) await browser.close();
    if (srv) await srv.close();
  });

  it("un enseignant ou une salle déjà pris est refusé ; deux postes en même temps : le conflit est signalé", async () => {
    await go(A, "emplois");
    await place(A, 1, 1, "Mathématiques", "B12");
    await A.waitForSelector("[data-t=dialogue-creneau]", { state: "detached" });
    await A.waitForSelector("[data-t=case-1-1] >> text=M. Sow · salle B12");
    await go(B, "emplois");
    await B.selectOption("[data-t=emplois-classe]", { label: "6e B" });
    await until(() => B.evaluate(() => (OvNet.doc.timetable || []).length === 1), "créneau reçu");
    await place(B, 1, 1, "Mathématiques", "B14");
    await B.waitForSelector("[data-t=dialogue-creneau] [data-t=dialogue-erreur] >> text=M. Sow a déjà cours en 6e A le lundi, 1re heure.");
    await B.selectOption("[data-t=s-matiere]", { label: "Français" });
    await B.fill("[data-t=s-salle]", " b12");
    await B.click("[data-t=dialogue-creneau] [data-t=enregistrer]");
    await B.waitForSelector("[data-t=dialogue-creneau] [data-t=dialogue-erreur] >> text=La salle « b12 » est déjà prise en 6e A le lundi, 1re heure.");
    await B.fill("[data-t=s-salle]", "B14");
    await B.click("[data-t=dialogue-creneau] [data-t=enregistrer]");
    await B.waitForSelector("[data-t=case-1-1] >> text=Mme Fall · salle B14");

    // Both posts book M. Sow for Tuesday's 2nd hour at the same moment.
    for (const p of [A, B]) {
      await p.click("[data-t=case-2-2]");
      await p.selectOption("[data-t=s-matiere]", { label: "Mathématiques" });
      await p.fill("[data-t=s-salle]", p === A ? "B12" : "B14");
    }
    await Promise.all([A, B].map((p) => p.click("[data-t=dialogue-creneau] [data-t=enregistrer]")));
    const db = await until(async () => { const d = await serverDoc(srv, cookie); return d.timetable && d.timetable.length === 4 ? d : null; }, "quatre créneaux");
    assert.deepEqual(db.timetable.map((s) => [s.id, s.matiere, s.prof, s.salle]).sort(), [
      ["t|c1|1|1", "m1", "p1", "B12"], ["t|c1|2|2", "m1", "p1", "B12"], ["t|c2|1|1", "m4", "p2", "B14"], ["t|c2|2|2", "m3", "p1", "B14"]]);
    for (const p of [A, B]) {
      await p.waitForSelector("[data-t=emplois-conflits] >> text=M. Sow est prévu le mardi, 2e heure, en 6e A et 6e B.", { timeout: 15000 });
      assert.equal(await p.getAttribute("[data-t=case-2-2]", "class"), "clash editable");
      assert.equal(await p.getAttribute("[data-t=case-1-1]", "class"), "editable");
    }
    await shot(A, "app-emplois-conflit");
    // Freeing one of them ends the conflict on both posts.
    await B.click("[data-t=case-2-2]");
    await B.selectOption("[data-t=s-matiere]", "");
    await B.click("[data-t=dialogue-creneau] [data-t=enregistrer]");
    await A.waitForSelector("[data-t=emplois-conflits]", { state: "detached", timeout: 15000 });
    assert.match(await A.textContent("[data-t=emplois-heures]"), /^Français : 0 h · Mathématiques : 2 h$/);
    assert.ok((await serverDoc(srv, cookie)).journal.some((j) => j.a === "Emploi du temps" && j.d === "6e B — mardi, 2e heure : libéré"));
  });

  it("l'emploi du temps d'un enseignant, imprimable ; l'enseignant le consulte sans le modifier", async () => {
    await A.selectOption("[data-t=emplois-vue]", "prof");
    await A.selectOption("[data-t=emplois-prof]", { label: "M. Sow" });
    assert.equal(await A.textContent("[data-t=case-1-1]"), "Mathématiques6e A · salle B12");
    assert.equal(await A.textContent("[data-t=case-2-2]"), "Mathématiques6e A · salle B12");
    assert.equal(await A.textContent("[data-t=emplois-heures]"), "2 heure(s) de cours par semaine.");
    await shot(A, "app-emplois");
    await A.emulateMedia({ media: "print" });
    assert.equal(await A.locator("[data-t=emplois-imprimer]").isVisible(), false);
    assert.equal(await A.locator("[data-t=emplois-grille]").isVisible(), true);
    await A.emulateMedia({ media: "screen" });
    assert.deepEqual(await A.evaluate(() => [OvLogic.can("Enseignant", "emplois"), OvLogic.canEdit("Enseignant", "emplois")]), [true, false]);
    assert.deepEqual(A.errors || [], []);
    assert.deepEqual(B.errors || [], []);
  });

  it("aide contextuelle : le bouton « ? » de chaque écran montre ses sections du guide", async () => {
    for (const [view, title, first] of [["emplois", "Aide — Emplois du temps", "Emplois du temps"], ["eleves", "Aide — Élèves", "Élèves et familles"],
      ["bulletins", "Aide — Bulletins", "Bulletins"]]) {
      await go(B, view);
      await B.click("[data-t=aide]");
      await B.waitForSelector("[data-t=dialogue-aide]");
      assert.equal(await B.textContent("[data-t=dialogue-aide] h2"), title);
      assert.equal(await B.textContent("[data-t=dialogue-aide] h3 >> nth=0"), first);
      if (view === "bulletins") assert.deepEqual(await B.locator("[data-t=dialogue-aide] h3").allTextContents(), ["Bulletins", "Présences"]);
      if (view === "emplois") await shot(B, "app-aide");
      await B.click("[data-t=dialogue-aide] button >> text=Fermer");
      await B.waitForSelector("[data-t=dialogue-aide]", { state: "detached" });
    }
    assert.deepEqual(B.errors || [], []);
  });

  it("le modèle « nouveau » a le même écran", async () => {
    const N = await openPost(browser, srv.url("nouveau"), srv.key);
    await setup(N, "École Nouvelle");
    secr = null;
    await school(N);
    await go(N, "emplois");
    await place(N, 3, 4, "Français", "A1");
    await N.waitForSelector("[data-t=case-3-4] >> text=Mme Fall · salle A1");
    const db = await until(async () => { const d = await serverDoc(srv, cookie, "nouveau"); return d.timetable && d.timetable.length ? d : null; }, "créneau du modèle nouveau");
    assert.deepEqual(db.timetable.map((s) => s.id), ["t|c1|3|4"]);
    assert.equal((await serverDoc(srv, cookie)).timetable.length, 3);
    assert.deepEqual(N.errors || [], []);
  });
});

const shot = (page, name) => screenshotTo(SHOTS, page, name, { fullPage: true, clearToasts: true });
