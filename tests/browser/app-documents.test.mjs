// Certificates and attestations in real browsers against the real server,
// two posts: both issue at the same moment and get different numbers, the
// leaving certificate asks for its date and reason, the register reprints;
// school cards with their photo and QR code.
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
async function school(page, secr) {
  await page.evaluate(async (secr) => {
    const d = OvNet.doc;
    d.classes.push({ id: "c1", nom: "6e A" }, { id: "c2", nom: "6e B" });
    const pupils = [["Ndiaye", "Awa", "F", "2013-04-05", "Thiès"], ["Martin", "Léo", "M", "", ""]];
    for (let i = 0; i < pupils.length; i++) {
      const n = await OvNet.reserve("mat");
      d.students.push({ id: "e" + i, mat: "2025-" + String(n).padStart(4, "0"), nom: pupils[i][0], prenom: pupils[i][1], sexe: pupils[i][2], naissance: pupils[i][3], lieu: pupils[i][4], classe: "c1", famille: "" });
    }
    d.school.directeur = "M. Diop";
    d.school.ville = "Thiès";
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


const shot = (page, name, fullPage = true) => screenshotTo(SHOTS, page, name, { fullPage, clearToasts: true });

async function issue(page, type, eleve) {
  await page.selectOption("[data-t=cert-type]", type);
  await page.selectOption("[data-t=cert-eleve]", { label: eleve });
  await page.click("[data-t=cert-etablir]");
}

describe("certificats et attestations", () => {
  let srv, browser, cookie, A, B;
  before(async () => {
    srv = await startServer();
    browser = await launchBrowser();
    cookie = await postSession(srv);
    A = await openPost(browser, srv.url("ancien"), srv.key);
    await setup(A, "Collège Les Manguiers");
    await school(A, SECR);
    B = await openPost(browser, srv.url("ancien"), srv.key);
    await signInHome(B, SECR.login, SECR.pass);
  });
  after(async () => {
    if (browser) await browser.close();
    if (srv) await srv.close();
  });

  it("deux postes établissent en même temps : numéros différents, journal et registre", async () => {
    await go(A, "certificats");
    await go(B, "certificats");
    await Promise.all([issue(A, "scolarite", "NDIAYE Awa (2025-0001)"), issue(B, "scolarite", "NDIAYE Awa (2025-0001)")]);
    const nums = [];
    for (const p of [A, B]) {
      await p.waitForSelector("[data-t=dialogue-certificat]");
      nums.push((await p.textContent("[data-t=certificat-numero]")).replace("N° ", ""));
    }
    // Ranks in the server's order of the two records: one each, whichever came first.
    assert.deepEqual([...nums].sort(), ["CS-2025-0001", "CS-2025-0002"]);
    const secrNum = nums[1];
    assert.match(await A.textContent("[data-t=certificat]"), /certifie que l'élève NDIAYE Awa, née le 05\/04\/2013 à Thiès, matricule 2025-0001, suit régulièrement les cours en classe de 6e A au titre de l'année scolaire 2025-2026\./);
    await shot(A, "app-certificat", false);
    // Printing leaves the document alone on the page.
    await A.evaluate(() => document.body.classList.add("print-dialog"));
    await A.emulateMedia({ media: "print" });
    assert.equal(await A.locator("[data-t=certificat]").isVisible(), true);
    assert.equal(await A.locator("[data-t=menu]").isVisible(), false);
    await A.emulateMedia({ media: "screen" });
    await A.evaluate(() => document.body.classList.remove("print-dialog"));
    for (const p of [A, B]) await p.click("[data-t=dialogue-certificat] button >> text=Fermer");
    await issue(A, "scolarite", "MARTIN Léo (2025-0002)");
    await A.waitForSelector("[data-t=certificat-numero] >> text=N° CS-2025-0003");
    await A.click("[data-t=dialogue-certificat] button >> text=Fermer");
    const db = await until(async () => { const d = await serverDoc(srv, cookie); return d.certificates && d.certificates.length === 3 ? d : null; }, "trois documents");
    assert.deepEqual(db.certificates.map((c) => c.num).sort(), ["CS-2025-0001", "CS-2025-0002", "CS-2025-0003"]);
    assert.equal(db.certificates.find((c) => c.num === secrNum).par, SECR.nom);
    assert.ok(!Object.keys(db.seq || {}).some((k) => k.startsWith("cert_")));
    assert.ok(db.journal.some((j) => j.a === "Document délivré" && j.d === "Certificat de scolarité " + secrNum + " — NDIAYE Awa (2025-0001)" && j.u === SECR.nom));
    await B.waitForSelector("[data-t=liste-certificats] >> text=CS-2025-0003", { timeout: 15000 });
    assert.equal(await B.locator("[data-t=liste-certificats] tbody tr").count(), 3);
    await B.fill("[data-t=filtre-certificats]", "martin");
    await until(async () => (await B.locator("[data-t=liste-certificats] tbody tr").count()) === 1, "filtre du registre");
    await B.click("[data-t=cert-voir-CS-2025-0003]");
    await B.waitForSelector("[data-t=certificat] >> text=MARTIN Léo");
    await B.click("[data-t=dialogue-certificat] button >> text=Fermer");
    assert.deepEqual(A.errors || [], []);
    assert.deepEqual(B.errors || [], []);
  });

  it("certificat de radiation : date et motif du départ demandés", async () => {
    await A.selectOption("[data-t=cert-type]", "radiation");
    await A.fill("[data-t=cert-depart]", "2026-03-02");
    await A.selectOption("[data-t=cert-eleve]", { label: "NDIAYE Awa (2025-0001)" });
    await A.click("[data-t=cert-etablir]");
    await A.waitForSelector("[data-t=message] >> text=Indiquez le motif du départ.");
    await A.fill("[data-t=cert-motif]", "Déménagement de la famille");
    // A redraw (another post's change coming in) keeps what was typed.
    await A.evaluate(() => OvApp.render());
    assert.equal(await A.inputValue("[data-t=cert-depart]"), "2026-03-02");
    assert.equal(await A.inputValue("[data-t=cert-motif]"), "Déménagement de la famille");
    await A.click("[data-t=cert-etablir]");
    await A.waitForSelector("[data-t=certificat-numero] >> text=N° CR-2025-0004");
    assert.match(await A.textContent("[data-t=certificat]"), /a quitté l'établissement le 02\/03\/2026\.Motif : Déménagement de la famille\.Elle est libre/);
    await A.click("[data-t=dialogue-certificat] button >> text=Fermer");
    await shot(A, "app-certificats");
    const db = await until(async () => { const d = await serverDoc(srv, cookie); return d.certificates.length === 4 ? d : null; }, "radiation");
    const r = db.certificates.find((c) => c.type === "radiation");
    assert.deepEqual([r.depart, r.motif, r.classeNom, r.annee], ["2026-03-02", "Déménagement de la famille", "6e A", "2025-2026"]);
  });

  it("cartes scolaires : photo réduite gardée dans la fiche, code QR du matricule, feuilles de huit", async () => {
    await go(A, "cartes");
    assert.equal(await A.locator("[data-t=cartes] .scard").count(), 2);
    await A.setInputFiles("[data-t=photo-fichier-2025-0001]", path.join(ROOT, "docs", "screenshots", "net-cle.png"));
    await A.waitForSelector("[data-t=photo-2025-0001]");
    const db = await until(async () => { const d = await serverDoc(srv, cookie); const s = d.students.find((x) => x.id === "e0"); return s && s.photo ? s : null; }, "photo sur le serveur");
    assert.match(db.photo, /^data:image\/jpeg;base64,/);
    assert.ok(db.photo.length < 12000, "photo de " + db.photo.length + " caractères");
    const size = await A.evaluate(() => new Promise((r) => { const i = new Image(); i.onload = () => r([i.width, i.height]); i.src = document.querySelector("[data-t=photo-2025-0001]").src; }));
    assert.deepEqual(size, [96, 120]);
    // The other post shows it; its QR code is the registration number's.
    await go(B, "cartes");
    await B.waitForSelector("[data-t=photo-2025-0001]", { timeout: 15000 });
    const qr = await B.evaluate(() => {
      const cv = document.querySelector("[data-t=carte-2025-0002] canvas.qr-card"), text = cv.dataset.qr;
      const q = qrcode(0, "M"); q.addData(text); q.make();
      const n = q.getModuleCount(), cell = +cv.dataset.cell, quiet = +cv.dataset.quiet, g = cv.getContext("2d");
      let same = 0;
      for (let r = 0; r < n; r++) for (let c = 0; c < n; c++) {
        const dark = g.getImageData((c + quiet) * cell, (r + quiet) * cell, 1, 1).data[0] < 128;
        if (dark === q.isDark(r, c)) same++;
      }
      return [text, n, same === n * n];
    });
    assert.deepEqual(qr, ["2025-0002", 21, true]);
    await B.fill("[data-t=filtre-cartes]", "ndiaye");
    await until(async () => (await B.locator("[data-t=cartes] .scard").count()) === 1, "filtre des cartes");
    await B.fill("[data-t=filtre-cartes]", "");
    await until(async () => (await B.locator("[data-t=cartes] .scard").count()) === 2, "toutes les cartes");
    await shot(B, "app-cartes");
    await B.emulateMedia({ media: "print" });
    assert.equal(await B.locator("[data-t=photo-2025-0001-choisir]").isVisible(), false);
    assert.equal(await B.locator("[data-t=cartes]").isVisible(), true);
    await B.emulateMedia({ media: "screen" });
    assert.ok((await serverDoc(srv, cookie)).journal.some((j) => j.a === "Photo d'élève" && j.d === "NDIAYE Awa (2025-0001)"));
    assert.deepEqual(A.errors || [], []);
    assert.deepEqual(B.errors || [], []);
  });

  it("feuilles d'examen et plan de salle alternant les classes", async () => {
    await A.evaluate(async () => {
      const d = OvNet.doc;
      for (const [i, nom] of [[2, "Sow"], [3, "Diop"], [4, "Ba"]]) d.students.push({ id: "e" + i, mat: "X-" + i, nom, prenom: "Élève", sexe: "M", classe: "c2", famille: "" });
      d.grades.push({ id: "n|e1|m1|2", eleve: "e1", matiere: "m1", periode: 2, note: 13.5 }, { id: "n|e0|m1|2", eleve: "e0", matiere: "m1", periode: 2, abs: true });
      await OvNet.save();
    });
    await go(B, "examens");
    await B.selectOption("[data-t=examen-type]", "notes");
    await B.selectOption("[data-t=examen-periode]", "2");
    await B.check("[data-t=examen-avec-notes]");
    await until(() => B.evaluate(() => OvNet.doc.grades.length === 2), "notes reçues");
    await go(B, "accueil");
    await go(B, "examens");
    await B.selectOption("[data-t=examen-matiere]", { label: "Mathématiques" });
    const rows = await B.locator("[data-t=feuille-examen] tbody tr").evaluateAll((trs) => trs.map((tr) => [...tr.cells].slice(1, 4).map((c) => c.textContent)));
    assert.deepEqual(rows, [["2025-0002", "MARTIN Léo", "13,5"], ["2025-0001", "NDIAYE Awa", "Abs."]]);
    assert.match(await B.textContent("[data-t=feuille-examen] h2"), /Feuille de notes/);
    await B.selectOption("[data-t=examen-type]", "emargement");
    assert.match(await B.textContent("[data-t=feuille-examen]"), /Feuille d'émargement.*6e A — Mathématiques — épreuve du/);
    await shot(B, "app-examen");

    await go(A, "placement");
    await A.check("[data-t='plan-classe-6e B']");
    await A.fill("[data-t=plan-rangees]", "2");
    await A.press("[data-t=plan-rangees]", "Tab");
    await A.fill("[data-t=plan-places]", "2");
    await A.press("[data-t=plan-places]", "Tab");
    await A.waitForSelector("[data-t=plan-sans-place] >> text=1 élève(s) sans place");
    await A.fill("[data-t=plan-places]", "3");
    await A.press("[data-t=plan-places]", "Tab");
    await A.waitForSelector("[data-t=plan] >> text=5 élève(s) placé(s)");
    const seats = await A.locator("[data-t=plan] td").evaluateAll((tds) => tds.map((td) => (td.querySelector("strong") || {}).textContent || ""));
    assert.deepEqual(seats, ["MARTIN Léo", "BA Élève", "NDIAYE Awa", "DIOP Élève", "SOW Élève", ""]);
    await A.fill("[data-t=plan-rangees]", "0");
    await A.press("[data-t=plan-rangees]", "Tab");
    await A.waitForSelector("[data-t=plan-erreur]");
    await A.fill("[data-t=plan-rangees]", "2");
    await A.press("[data-t=plan-rangees]", "Tab");
    await A.waitForSelector("[data-t=plan]");
    await shot(A, "app-plan-salle");
    assert.deepEqual(A.errors || [], []);
    assert.deepEqual(B.errors || [], []);
  });

  it("le modèle « nouveau » a le même écran", async () => {
    const N = await openPost(browser, srv.url("nouveau"), srv.key);
    await setup(N, "École Nouvelle");
    await school(N, null);
    await go(N, "certificats");
    await issue(N, "inscription", "MARTIN Léo (" + (await N.evaluate(() => OvNet.doc.students[1].mat)) + ")");
    await N.waitForSelector("[data-t=certificat-numero] >> text=N° AI-2025-0001");
    await N.click("[data-t=dialogue-certificat] button >> text=Fermer");
    await go(N, "cartes");
    assert.equal(await N.locator("[data-t=cartes] canvas.qr-card").count(), 2);
    assert.deepEqual(N.errors || [], []);
  });
});
