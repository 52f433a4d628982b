// Pupils' daily life in real browsers against the real server, two posts:
// a teacher takes the roll call, the office justifies an absence while the
// roll call is corrected on the other post, totals per term reach the report
// card, the monthly sheet, the class diary; a 3,000-pupil school's lists.
// Screenshots go to build/screenshots (OV_SCREENSHOTS=docs/screenshots refreshes the documented ones).
import { describe, it, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { startServer, launchBrowser, newPost, until, request, postSession, serverState, ROOT, openPost, go, firstStart, signInHome, schoolDoc, screenshotTo, redrawTime, SCREENSHOTS } from "./harness.mjs";

const ADMIN = { nom: "Mme Diallo", login: "direction", pass: "motdepasse-1" };
const PROF = { nom: "M. Sow", login: "prof.maths", pass: "prof-pass-1" };
const SHOTS = SCREENSHOTS;

const shot = (page, name, fullPage = false) => screenshotTo(SHOTS, page, name, { fullPage, clearToasts: true });

const setup = (page, school) => firstStart(page, school, ADMIN);
const signIn = signInHome;

const serverDoc = (srv, cookie, model) => schoolDoc(srv, cookie, ADMIN, model);
// A class with its subjects, pupils numbered by the server and a teacher
// account for mathematics, written on the admin's post.
async function school(page, withTeacher) {
  await page.evaluate(async ([prof, withTeacher]) => {
    const d = OvNet.doc;
    d.classes.push({ id: "c1", nom: "6e A", titulaire: "M. Kaboré", frais: 90000 });
    d.subjects.push({ id: "m1", classe: "c1", nom: "Mathématiques", coef: 4, max: 20, ordre: 1 },
      { id: "m2", classe: "c1", nom: "Français", coef: 3, max: 20, ordre: 2 });
    const names = [["Ndiaye", "Awa", "F"], ["Martin", "Léo", "M"], ["Ouédraogo", "Aïcha", "F"], ["Sawadogo", "Ibrahim", "M"], ["Zongo", "Paul", "M"]];
    for (let i = 0; i < names.length; i++) {
      const n = await OvNet.reserve("mat");
      d.students.push({ id: "e" + i, mat: "2025-" + String(n).padStart(4, "0"), nom: names[i][0], prenom: names[i][1], sexe: names[i][2], classe: "c1", famille: "" });
    }
    if (withTeacher) {
      const pw = await OvCrypto.hashPassword(prof.pass);
      d.users.push({ id: "u-prof", login: prof.login, nom: prof.nom, role: "Enseignant", salt: pw.salt, hash: pw.hash, it: pw.it });
      d.subjects[0].profId = "u-prof";
      d.subjects[0].prof = prof.nom;
    }
    await OvNet.save();
    OvApp.render();
  }, [PROF, withTeacher]);
}

describe("vie scolaire : appel, absences, cahier de textes", () => {
  let srv, browser, cookie, A, B;
  before(async () => {
    srv = await startServer();
    browser = await launchBrowser();
    cookie = await postSession(srv);
    A = await openPost(browser, srv.url("ancien"), srv.key);
    await setup(A, "Collège Les Manguiers");
    await school(A, true);
    B = await openPost(browser, srv.url("ancien"), srv.key);
    await signIn(B, PROF.login, PROF.pass);
  });
  after(async () => {
    if (browser) await browser.close();
    if (srv) await srv.close();
  });

  it("l'enseignant fait l'appel ; la direction justifie pendant que l'appel est corrigé sur l'autre poste", async () => {
    const menu = await B.locator("[data-t=menu] a").evaluateAll((as) => as.map((a) => a.dataset.t));
    assert.ok(menu.includes("menu-presences") && menu.includes("menu-cahier"), menu.join(" "));
    await go(B, "presences");
    await B.fill("[data-t=appel-date]", "2026-01-12");
    await B.waitForSelector("[data-t=appel-etat] >> text=Appel non fait");
    assert.equal(await B.locator("[data-t=table-appel] tbody tr").count(), 5);
    await B.check("[data-t=appel-2025-0001-A]");
    await B.check("[data-t=appel-2025-0002-R]");
    await B.fill("[data-t=appel-2025-0002-minutes]", "300");
    await B.click("[data-t=appel-enregistrer]");
    await B.waitForSelector("[data-t=message] >> text=Minutes de retard invalides");
    await B.fill("[data-t=appel-2025-0002-minutes]", "10");
    await B.click("[data-t=appel-enregistrer]");
    await B.waitForSelector("[data-t=appel-etat] >> text=Appel fait par M. Sow");
    await shot(B, "app-presences-appel");
    let db = await until(async () => { const d = await serverDoc(srv, cookie); return d.attendance && d.attendance.length === 2 ? d : null; }, "appel sur le serveur");
    assert.deepEqual(db.attendance.map((r) => [r.id, r.type, r.minutes, r.justifie, r.par]).sort(), [
      ["a|e0|2026-01-12|1", "A", undefined, false, PROF.nom],
      ["a|e1|2026-01-12|1", "R", 10, false, PROF.nom],
    ]);
    assert.deepEqual(db.rollcalls.map((r) => [r.id, r.absents, r.retards, r.effectif]), [["ap|c1|2026-01-12|1", 1, 1, 5]]);
    assert.ok(db.journal.some((j) => j.a === "Appel" && j.d === "6e A — 12/01/2026, 1re heure : 1 absent(s), 1 retard(s)"));

    // The teacher does not justify; the office does, on the other post.
    await B.click("[data-t=presences-absences]");
    await B.selectOption("[data-t=absences-periode]", "0");
    await B.waitForSelector("[data-t=liste-absences] >> text=NDIAYE Awa");
    assert.equal(await B.locator("[data-t^=justifier-]").count(), 0);
    await go(A, "presences");
    await A.click("[data-t=presences-absences]");
    await A.selectOption("[data-t=absences-periode]", "0");
    await A.waitForSelector("[data-t=liste-absences] >> text=NDIAYE Awa", { timeout: 15000 });
    await A.check("[data-t=absences-non-justifiees]");
    assert.equal(await A.locator("[data-t=liste-absences] tbody tr").count(), 1);
    await A.click("[data-t=justifier-2025-0001-2026-01-12-1]");
    await A.check("[data-t=j-justifiee]");
    await A.click("[data-t=dialogue-justification] [data-t=enregistrer]");
    await A.waitForSelector("[data-t=dialogue-justification] [data-t=dialogue-erreur] >> text=Indiquez le motif");
    await A.fill("[data-t=j-motif]", "Maladie");
    // Meanwhile the teacher corrects the roll call: one more pupil absent.
    await B.click("[data-t=presences-appel]");
    await B.check("[data-t=appel-2025-0003-A]");
    await A.click("[data-t=dialogue-justification] [data-t=enregistrer]");
    await A.waitForSelector("[data-t=dialogue-justification]", { state: "detached" });
    await until(async () => (await serverDoc(srv, cookie)).attendance.some((r) => r.justifie), "justification sur le serveur");
    await B.click("[data-t=appel-enregistrer]");
    db = await until(async () => { const d = await serverDoc(srv, cookie); return d.attendance.length === 3 ? d : null; }, "appel corrigé");
    const awa = db.attendance.find((r) => r.eleve === "e0");
    assert.deepEqual([awa.type, awa.justifie, awa.motif, awa.justPar], ["A", true, "Maladie", ADMIN.nom]);
    assert.deepEqual(db.rollcalls[0].absents, 2);
    await until(() => A.evaluate(() => OvNet.doc.attendance.length === 3), "appel corrigé reçu sur l'autre poste");
    await A.uncheck("[data-t=absences-non-justifiees]");
    await A.waitForSelector("[data-t=liste-absences] >> text=OUÉDRAOGO Aïcha", { timeout: 15000 });
    assert.equal(await A.locator("[data-t=liste-absences] tbody tr").count(), 3);
    await shot(A, "app-presences-absences");
    assert.deepEqual(A.errors || [], []);
    assert.deepEqual(B.errors || [], []);
  });

  it("totaux par élève et par trimestre, sur le bulletin et sur la feuille mensuelle imprimable", async () => {
    await A.click("[data-t=presences-totaux]");
    await A.selectOption("[data-t=totaux-periode]", "2");
    const first = await A.locator("[data-t=liste-totaux] tbody tr").evaluateAll((trs) => trs.slice(0, 3).map((tr) => [...tr.cells].map((c) => c.textContent)));
    assert.deepEqual(first, [
      ["OUÉDRAOGO Aïcha (2025-0003)", "6e A", "1", "0", "1", "0", "0"],
      ["NDIAYE Awa (2025-0001)", "6e A", "1", "1", "0", "0", "0"],
      ["MARTIN Léo (2025-0002)", "6e A", "0", "0", "0", "1", "10"],
    ]);
    await A.selectOption("[data-t=totaux-periode]", "1");
    assert.match(await A.textContent("[data-t=liste-totaux] tbody tr"), /^.*\(2025-000\d\)6e A00000$/);
    await shot(A, "app-presences-totaux");

    // January belongs to the second term: the card of that term shows it.
    await go(A, "bulletins");
    await A.selectOption("[data-t=bulletin-periode]", "2");
    await A.selectOption("[data-t=bulletin-eleve]", { label: "NDIAYE Awa" });
    assert.equal(await A.textContent("[data-t=bulletin-absences]"), "Assiduité du trimestre : 1 h d'absence (1 justifiée, 0 non justifiée) · 0 retard");
    await A.selectOption("[data-t=bulletin-periode]", "1");
    assert.equal(await A.textContent("[data-t=bulletin-absences]"), "Assiduité du trimestre : Aucune absence ni aucun retard.");

    await go(A, "presences");
    await A.click("[data-t=presences-feuille]");
    await A.fill("[data-t=feuille-mois]", "2026-01");
    await A.waitForSelector("[data-t=feuille-mensuelle] >> text=Feuille de présence — 6e A — janvier 2026");
    const cells = await A.locator("[data-t=feuille-mensuelle] tbody tr").evaluateAll((trs) => trs.map((tr) => {
      const c = [...tr.cells].map((x) => x.textContent);
      return [c[1], c[2 + 11], c.slice(-3).join("/")];
    }));
    assert.deepEqual(cells, [
      ["MARTIN Léo", "R", "0/0/1"], ["NDIAYE Awa", "J", "0/1/0"], ["OUÉDRAOGO Aïcha", "A", "1/0/0"], ["SAWADOGO Ibrahim", "", "0/0/0"], ["ZONGO Paul", "", "0/0/0"],
    ]);
    assert.equal(await A.locator("[data-t=feuille-mensuelle] thead th").count(), 2 + 31 + 3);
    await shot(A, "app-presences-feuille", true);
    // On paper only the sheet is left, in landscape.
    await A.emulateMedia({ media: "print" });
    assert.equal(await A.locator("[data-t=feuille-imprimer]").isVisible(), false);
    assert.equal(await A.locator("[data-t=menu]").isVisible(), false);
    assert.equal(await A.locator("[data-t=feuille-mensuelle]").isVisible(), true);
    await A.emulateMedia({ media: "screen" });
  });

  it("cahier de textes : l'enseignant inscrit la séance et les devoirs de sa matière, la direction les lit", async () => {
    await go(B, "cahier");
    await B.fill("[data-t=cahier-semaine]", "2026-01-14");
    await B.waitForSelector("text=Semaine du 12/01/2026 au 18/01/2026.");
    await B.waitForSelector("text=Aucune séance inscrite pour ces critères.");
    await B.click("[data-t=nouvelle-seance]");
    assert.deepEqual(await B.locator("[data-t=d-matiere] option").allTextContents(), ["Mathématiques"]);
    await B.fill("[data-t=d-date]", "2026-01-12");
    await B.selectOption("[data-t=d-seance]", "1");
    await B.fill("[data-t=d-contenu]", "Les fractions : définition, fractions égales.");
    await B.fill("[data-t=d-pour]", "2026-01-14");
    await B.click("[data-t=dialogue-cahier] [data-t=enregistrer]");
    await B.waitForSelector("[data-t=dialogue-cahier] [data-t=dialogue-erreur] >> text=Indiquez les devoirs à faire pour le 14/01/2026.");
    await B.fill("[data-t=d-devoirs]", "Exercices 3 et 4 page 52.");
    await B.click("[data-t=dialogue-cahier] [data-t=enregistrer]");
    await B.waitForSelector("[data-t=dialogue-cahier]", { state: "detached" });
    await B.waitForSelector("[data-t=liste-cahier] >> text=Les fractions");
    const db = await until(async () => { const d = await serverDoc(srv, cookie); return d.diary && d.diary.length === 1 ? d : null; }, "séance sur le serveur");
    const e = db.diary[0];
    assert.deepEqual([e.classe, e.matiere, e.date, e.seance, e.devoirs, e.pour, e.par, e.parId], ["c1", "m1", "2026-01-12", 1, "Exercices 3 et 4 page 52.", "2026-01-14", PROF.nom, "u-prof"]);
    assert.ok(db.journal.some((j) => j.a === "Cahier de textes : séance" && j.d === "6e A — Mathématiques — 12/01/2026 (devoirs pour le 14/01/2026)"));
    await shot(B, "app-cahier");

    await go(A, "cahier");
    await A.fill("[data-t=cahier-semaine]", "2026-01-13");
    await A.waitForSelector("[data-t=liste-cahier] >> text=Les fractions", { timeout: 15000 });
    await A.selectOption("[data-t=cahier-mode]", "devoirs");
    await A.waitForSelector("[data-t=liste-cahier] >> text=à rendre le 14/01/2026");
    await A.click("[data-t=semaine-suivante]");
    await A.waitForSelector("text=Aucun devoir à rendre pour ces critères.");
    // A secretary reads the diary without writing in it.
    const ok = await A.evaluate(() => [OvLogic.can("Secrétariat", "cahier"), OvLogic.canEdit("Secrétariat", "cahier")]);
    assert.deepEqual(ok, [true, false]);
    assert.deepEqual(A.errors || [], []);
    assert.deepEqual(B.errors || [], []);
  });

  it("espace enseignant : cours du jour, classes et matières, accès direct à l'appel et au cahier", async () => {
    // The office puts a lesson of today in the timetable on the other post.
    await A.evaluate(async () => {
      const d = OvNet.doc, wd = ((new Date().getDay() + 6) % 7) + 1;
      if (!Array.isArray(d.timetable)) d.timetable = [];
      if (wd <= 6) d.timetable.push({ id: "t|c1|" + wd + "|3", classe: "c1", jour: wd, seance: 3, matiere: "m1", prof: "u-prof", salle: "B12" });
      await OvNet.save();
    });
    const sunday = new Date().getDay() === 0;
    await go(B, "espace");
    if (!sunday) await B.waitForSelector("[data-t=espace-jour] >> text=3e heure : Mathématiques en 6e A, salle B12", { timeout: 15000 });
    assert.deepEqual(await B.locator("[data-t=espace-classes] strong").allTextContents(), ["6e A — Mathématiques"]);
    assert.match(await B.textContent("[data-t=espace-classes]"), /5 élève\(s\) · coef\. 4/);
    await shot(B, "app-espace-enseignant");
    await B.click("[data-t=espace-appel]");
    await B.waitForSelector("[data-t=ecran-presences] [data-t=table-appel]");
    assert.equal(await B.inputValue("[data-t=appel-classe]"), "c1");
    await go(B, "espace");
    await B.click("[data-t=espace-cahier]");
    await B.waitForSelector("[data-t=ecran-cahier]");
    assert.equal(await B.inputValue("[data-t=cahier-matiere]"), "m1");
    await go(B, "espace");
    await B.click("[data-t=espace-notes]");
    await B.waitForSelector("[data-t=ecran-notes] [data-t=table-notes]");
    assert.equal(await B.inputValue("[data-t=notes-matiere]"), "m1");
    // The administrator has no teacher's space.
    assert.equal(await A.locator("[data-t=menu-espace]").count(), 0);
    assert.deepEqual(B.errors || [], []);
  });

  it("école de 3 000 élèves : les listes d'absences et de totaux se paginent et se filtrent", async () => {
    await A.evaluate(async () => {
      const d = OvNet.doc;
      for (let k = 0; k < 60; k++) d.classes.push({ id: "gc" + k, nom: "Classe " + k, frais: 0 });
      for (let i = 0; i < 3000; i++) {
        const id = "gen" + i, c = "gc" + (i % 60);
        d.students.push({ id, mat: "2025-" + String(1000 + i), nom: "Élève" + i, prenom: "Test", sexe: i % 2 ? "M" : "F", classe: c, famille: "" });
        for (let j = 0; j < 4; j++) {
          const date = "2026-0" + (1 + ((i + j) % 6)) + "-" + String(1 + ((i * 3 + j) % 27)).padStart(2, "0");
          d.attendance.push({ id: "a|" + id + "|" + date + "|" + (1 + j), eleve: id, classe: c, date, seance: 1 + j, type: j === 3 ? "R" : "A", justifie: j === 1 });
        }
      }
      await OvNet.save();
    });
    await go(A, "presences");
    await A.click("[data-t=presences-absences]");
    await A.selectOption("[data-t=absences-periode]", "0");
    await A.waitForSelector(".pager >> text=12003 éléments");
    assert.equal(await A.locator("[data-t=liste-absences] tbody tr").count(), 50);
    // Time of one redraw after a change of filter (not asserted: written in
    // the performance notes).
    const measure = (sel, value) => redrawTime(A, sel, value, { box: "[data-t=ecran-presences] table", up: "parent" });
    const times = {};
    times["absences, classe"] = await measure("[data-t=absences-classe]", "gc7");
    assert.match(await A.textContent(".pager"), /Page 1 \/ 4 · 200 éléments/);
    times["absences, non justifiées"] = await measure("[data-t=absences-non-justifiees]", true);
    times["absences, trimestre"] = await measure("[data-t=absences-periode]", "2");
    times["absences, classe (toutes)"] = await measure("[data-t=absences-classe]", "");
    times["absences, recherche (attente de saisie de 180 ms comprise)"] = await measure("[data-t=filtre-absences]", "eleve2999");
    // The generated pupil 2999: unjustified absences of the second term only.
    const want = [0, 1, 2, 3].filter((j) => j !== 3 && j !== 1 && 1 + ((2999 + j) % 6) <= 3).length;
    assert.equal(await A.locator("[data-t=liste-absences] tbody tr").count(), want);
    assert.ok(want > 0);
    await measure("[data-t=filtre-absences]", "");
    await A.click("[data-t=presences-totaux]");
    times["totaux, trimestre"] = await measure("[data-t=totaux-periode]", "0");
    assert.match(await A.textContent(".pager"), /Page 1 \/ 61 · 3005 éléments/);
    times["totaux, classe"] = await measure("[data-t=totaux-classe]", "gc3");
    assert.equal(await A.locator("[data-t=liste-totaux] tbody tr").count(), 50);
    await A.click("[data-t=presences-feuille]");
    const t0 = Date.now();
    await A.selectOption("[data-t=feuille-classe]", "gc5");
    await A.waitForSelector("[data-t=feuille-mensuelle] >> text=Classe 5");
    times["feuille mensuelle d'une classe (aller-retour du test compris)"] = Date.now() - t0;
    for (const [k, v] of Object.entries(times)) console.log("# mesure " + k + " : " + v.toFixed(1) + " ms");
    await A.evaluate(async () => {
      const d = OvNet.doc;
      d.students = d.students.filter((s) => !String(s.id).startsWith("gen"));
      d.attendance = d.attendance.filter((r) => !String(r.eleve).startsWith("gen"));
      d.classes = d.classes.filter((c) => !String(c.id).startsWith("gc"));
      await OvNet.save();
    });
    assert.deepEqual(A.errors || [], []);
  });

  it("le modèle « nouveau » a les mêmes écrans", async () => {
    const N = await openPost(browser, srv.url("nouveau"), srv.key);
    await setup(N, "École Nouvelle");
    await school(N, false);
    await go(N, "presences");
    await N.fill("[data-t=appel-date]", "2026-02-02");
    const mat = await N.evaluate(() => OvNet.doc.students.find((s) => s.id === "e1").mat);
    await N.check("[data-t=appel-" + mat + "-A]");
    await N.click("[data-t=appel-enregistrer]");
    await N.waitForSelector("[data-t=appel-etat] >> text=Appel fait par");
    const db = await until(async () => { const d = await serverDoc(srv, cookie, "nouveau"); return d.attendance && d.attendance.length ? d : null; }, "appel du modèle nouveau");
    assert.deepEqual(db.attendance.map((r) => [r.eleve, r.type]), [["e1", "A"]]);
    assert.equal((await serverDoc(srv, cookie, "ancien")).attendance.length, 3);
    await go(N, "bulletins");
    await N.selectOption("[data-t=bulletin-periode]", "2");
    await N.selectOption("[data-t=bulletin-eleve]", { label: "MARTIN Léo" });
    assert.equal(await N.textContent("[data-t=bulletin-absences]"), "Assiduité du trimestre : 1 h d'absence (0 justifiée, 1 non justifiée) · 0 retard");
    await go(N, "cahier");
    await N.waitForSelector("[data-t=nouvelle-seance]");
    assert.deepEqual(N.errors || [], []);
  });
});
