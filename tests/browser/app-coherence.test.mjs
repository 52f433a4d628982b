// Consistency checks on the real server with two posts: faults brought in
// by one post (as an older page or a restored file would), found on the
// other, each repaired there with the repair it offers, the first post
// seeing the document sound again.
import { describe, it, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { startServer, launchBrowser, newPost, until, request, postSession, serverState, ROOT, openPost, go, schoolDoc, screenshotTo, firstStart, signInHome, SCREENSHOTS } from "./harness.mjs";

const ADMIN = { nom: "Mme Diallo", login: "direction", pass: "motdepasse-1" };
const SHOTS = SCREENSHOTS;
const shot = (page, name) => screenshotTo(SHOTS, page, name);
const serverDoc = (srv, cookie, model) => schoolDoc(srv, cookie, ADMIN, model);

describe("contrôle de cohérence : deux postes", () => {
  let srv, browser, cookie, A, B;
  before(async () => {
    srv = await startServer();
    browser = await launchBrowser();
    cookie = await postSession(srv);
    A = await openPost(browser, srv.url("ancien"), srv.key);
    await firstStart(A, "Lycée Saint-Exupéry", ADMIN);
    B = await openPost(browser, srv.url("ancien"), srv.key);
    await signInHome(B, ADMIN.login, ADMIN.pass);
  });
  after(async () => {
    for (const p of [A, B]) if (p) assert.deepEqual(p.errors || [], []);
    if (browser) await browser.close();
    if (srv) await srv.close();
  });

  it("anomalies trouvées et réparées sur un poste, document sain sur l'autre", async () => {
    await go(A, "coherence");
    assert.equal(await A.textContent("[data-t=coherence-ok]"), "Aucune anomalie : le document est cohérent.");
    await A.evaluate(async () => {
      const App = window.OvApp;
      App.listW("classes").push({ id: "c1", nom: "6e A", frais: 1000 });
      App.listW("subjects").push({ id: "m1", classe: "c1", nom: "Maths", coef: 2 });
      App.listW("families").push({ id: "f1", code: "FAM-LSE-00001", nom: "NDIAYE" });
      App.listW("students").push(
        { id: "s1", mat: "2025-0001", nom: "Ndiaye", prenom: "Awa", sexe: "F", classe: "c1", famille: "f1" },
        { id: "s2", mat: "2025-0001", nom: "Sow", prenom: "Binta", sexe: "F", classe: "c-partie", famille: "f1" });
      App.listW("grades").push({ id: "n|s-parti|m1|1", eleve: "s-parti", matiere: "m1", periode: 1, note: 8 });
      App.listW("guardians").push({ id: "g1", famille: "f-partie", nom: "Tuteur sans famille", code: "PAR-LSE-00009" });
      await App.commit();
      App.render();
    });
    await until(async () => (await A.locator("[data-t=coherence-liste] > li").count()) === 4, "quatre anomalies sur A");
    await go(B, "coherence");
    await until(async () => (await B.locator("[data-t=coherence-liste] > li").count()) === 4, "quatre anomalies sur B", 15000);
    assert.deepEqual(await B.$$eval("[data-t=coherence-liste] > li", (ls) => ls.map((l) => l.getAttribute("data-t"))),
      ["constat-eleve-classe", "constat-matricule-double", "constat-notes-orphelines", "constat-tuteur-famille"]);
    assert.equal(await B.textContent("[data-t=constat-matricule-double] p"), "Le matricule 2025-0001 est porté par 2 élèves : NDIAYE Awa, SOW Binta.");
    await shot(B, "app-coherence");

    for (const kind of ["matricule-double", "eleve-classe", "notes-orphelines", "tuteur-famille"]) {
      await B.click("[data-t=reparer-" + kind + "]");
      await B.click("[data-t=confirmation] [data-t=confirmer]");
      await B.waitForSelector("[data-t=constat-" + kind + "]", { state: "detached" });
    }
    // The pupil now without a class is the one finding left: a choice, its file opens.
    await B.waitForSelector("[data-t=constat-eleve-sans-classe]");
    await B.click("[data-t=reparer-eleve-sans-classe]");
    await B.selectOption("[data-t=dialogue-eleve] [data-t=e-classe]", { label: "6e A" });
    await B.click("[data-t=dialogue-eleve] [data-t=enregistrer]");
    await B.waitForSelector("[data-t=coherence-ok]");
    await until(async () => (await A.locator("[data-t=coherence-ok]").count()) === 1, "document sain sur A", 15000);

    const db = await until(async () => { const d = await serverDoc(srv, cookie); return d.guardians && d.guardians.length === 0 ? d : null; }, "réparations sur le serveur");
    const sow = db.students.find((s) => s.id === "s2");
    assert.equal(db.students.find((s) => s.id === "s1").mat, "2025-0001");
    assert.match(sow.mat, /^2025-\d{4}$/);
    assert.notEqual(sow.mat, "2025-0001");
    assert.equal(sow.classe, "c1");
    assert.deepEqual(db.grades, []);
    const rep = db.journal.filter((j) => j.a === "Réparation du document").map((j) => j.d);
    assert.deepEqual(rep, ["matricule 2025-0001 en double : SOW Binta → " + sow.mat, "SOW Binta mis sans classe", "1 note(s) orpheline(s) supprimée(s)", "1 tuteur(s) supprimé(s)"]);
  });
});
