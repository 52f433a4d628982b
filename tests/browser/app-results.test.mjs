// Results in real browsers against the real server, two posts: the
// proclamation of a term with ranks and honours, the statistics with their
// charts, the promotion proposals under settable thresholds and the
// council's decisions taken on both posts at once; a 3,000-pupil school.
// Screenshots go to build/screenshots (OV_SCREENSHOTS=docs/screenshots refreshes the documented ones).
import { describe, it, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { startServer, launchBrowser, newPost, until, request, postSession, serverState, ROOT, openPost, go, firstStart, schoolDoc, screenshotTo, signInHome, redrawTime, SCREENSHOTS } from "./harness.mjs";

const ADMIN = { nom: "Mme Diallo", login: "direction", pass: "motdepasse-1" };
const DIR = { nom: "M. Traoré", login: "censeur", pass: "censeur-pass-1" };
const SHOTS = SCREENSHOTS;
// Term 1 grades (mathematics coef. 2, French coef. 1); each later term one
// point lower. The last pupil has none.
const PUPILS = [["Ndiaye", "Awa", "F", [17, 15]], ["Martin", "Léo", "M", [14, 14]], ["Ouédraogo", "Aïcha", "F", [12, 15]],
  ["Sawadogo", "Ibrahim", "M", [12, 15]], ["Zongo", "Paul", "M", [8, 9]], ["Kaboré", "Fatou", "F", null]];

const shot = (page, name, fullPage = false) => screenshotTo(SHOTS, page, name, { fullPage, clearToasts: true });

const setup = (page, school) => firstStart(page, school, ADMIN);
const serverDoc = (srv, cookie, model) => schoolDoc(srv, cookie, ADMIN, model);

async function school(page) {
  await page.evaluate(async ([pupils, dir]) => {
    const d = OvNet.doc;
    d.classes.push({ id: "c1", nom: "3e B", titulaire: "M. Kaboré", frais: 90000 });
    d.subjects.push({ id: "m1", classe: "c1", nom: "Mathématiques", coef: 2, max: 20, ordre: 1 },
      { id: "m2", classe: "c1", nom: "Français", coef: 1, max: 20, ordre: 2 });
    for (let i = 0; i < pupils.length; i++) {
      const [nom, prenom, sexe, notes] = pupils[i];
      const n = await OvNet.reserve("mat");
      d.students.push({ id: "e" + i, mat: "2025-" + String(n).padStart(4, "0"), nom, prenom, sexe, classe: "c1", famille: "" });
      if (notes) for (let p = 1; p <= 3; p++) ["m1", "m2"].forEach((m, j) =>
        d.grades.push({ id: "n|e" + i + "|" + m + "|" + p, eleve: "e" + i, matiere: m, periode: p, note: notes[j] - (p - 1) }));
    }
    if (dir) {
      const pw = await OvCrypto.hashPassword(dir.pass);
      d.users.push({ id: "u-dir", login: dir.login, nom: dir.nom, role: "Direction", salt: pw.salt, hash: pw.hash, it: pw.it });
    }
    await OvNet.save();
    OvApp.render();
  }, [PUPILS, dir]);
}
let dir = DIR;

const cellsOf = (page, sel) => page.locator(sel).evaluateAll((trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));

describe("résultats : proclamation, statistiques, passage", () => {
  let srv, browser, cookie, A, B;
  before(async () => {
    srv = await startServer();
    browser = await launchBrowser();
    cookie = await postSession(srv);
    A = await openPost(browser, srv.url("ancien"), srv.key);
    await setup(A, "Lycée du Plateau");
    await school(A);
    B = await openPost(browser, srv.url("ancien"), srv.key);
    await signInHome(B, DIR.login, DIR.pass);
  });
  after(async () => {
    if (browser) await browser.close();
    if (srv) await srv.close();
  });

  it("proclamation d'un trimestre : rangs avec ex æquo, mentions, version imprimée", async () => {
    await go(A, "resultats");
    assert.deepEqual(await cellsOf(A, "[data-t=liste-classement] tbody tr"), [
      ["1re", "NDIAYE Awa", "2025-0001", "16,33", "Félicitations"],
      ["2e", "MARTIN Léo", "2025-0002", "14", "Encouragements"],
      ["3e ex æquo", "OUÉDRAOGO Aïcha", "2025-0003", "13", "Tableau d'honneur"],
      ["3e ex æquo", "SAWADOGO Ibrahim", "2025-0004", "13", "Tableau d'honneur"],
      ["5e", "ZONGO Paul", "2025-0005", "8,33", ""],
      ["—", "KABORÉ Fatou", "2025-0006", "—", ""],
    ]);
    assert.match(await A.textContent("[data-t=proclamation]"), /Effectif : 6 · Félicitations : 1 · Encouragements : 1 · Tableau d'honneur : 2/);
    await shot(A, "app-proclamation");
    // The year: the mean of the three terms.
    await A.selectOption("[data-t=resultats-periode]", "an");
    assert.deepEqual((await cellsOf(A, "[data-t=liste-classement] tbody tr")).slice(0, 2).map((r) => r.slice(1, 5)),
      [["NDIAYE Awa", "2025-0001", "15,33", "Encouragements"], ["MARTIN Léo", "2025-0002", "13", "Tableau d'honneur"]]);
    await A.emulateMedia({ media: "print" });
    assert.equal(await A.locator("[data-t=resultats-imprimer]").isVisible(), false);
    assert.equal(await A.locator("[data-t=proclamation]").isVisible(), true);
    await A.emulateMedia({ media: "screen" });
  });

  it("statistiques par matière, répartition et comparaison des trimestres, avec graphiques", async () => {
    await go(A, "statistiques");
    assert.deepEqual(await cellsOf(A, "[data-t=stats-Mathématiques]"), [["Mathématiques", "5", "12,6", "2,94", "8", "12", "17", "80 %"]]);
    assert.deepEqual(await cellsOf(A, "[data-t=stats-generale]"), [["Moyenne générale", "5", "12,93", "2,6", "8,33", "13", "16,33", "80 %"]]);
    assert.equal(await A.textContent("[data-t=repartition]"),
      "0–2 : 0 · 2–4 : 0 · 4–6 : 0 · 6–8 : 0 · 8–10 : 1 · 10–12 : 0 · 12–14 : 2 · 14–16 : 1 · 16–18 : 1 · 18–20 : 0");
    assert.deepEqual(await cellsOf(A, "[data-t=comparaison-generale]"), [["Moyenne générale", "12,93", "11,93", "10,93"]]);
    // Both charts are drawn by the packed library, from the same figures.
    const data = await A.evaluate(() => ["graphe-repartition", "graphe-trimestres"].map((t) => {
      const ch = Chart.getChart(document.querySelector("[data-t=" + t + "]"));
      return ch ? ch.data.datasets.map((d) => d.data) : null;
    }));
    assert.deepEqual(data[0], [[0, 0, 0, 0, 1, 0, 2, 1, 1, 0]]);
    assert.deepEqual(data[1], [[12.6, 13.6], [11.6, 12.6], [10.6, 11.6]]);
    await A.selectOption("[data-t=stats-matiere]", { label: "Français" });
    assert.equal(await A.textContent("[data-t=repartition]"),
      "0–2 : 0 · 2–4 : 0 · 4–6 : 0 · 6–8 : 0 · 8–10 : 1 · 10–12 : 0 · 12–14 : 0 · 14–16 : 4 · 16–18 : 0 · 18–20 : 0");
    await A.selectOption("[data-t=stats-matiere]", "");
    await shot(A, "app-statistiques", true);
    assert.deepEqual(A.errors || [], []);
  });

  it("passage : seuils réglés, propositions, décisions du conseil prises sur les deux postes", async () => {
    await go(A, "promotion");
    await go(B, "promotion");
    const props = async (p) => (await cellsOf(p, "[data-t=liste-passage] tbody tr")).map((r) => [r[0], r[4], r[6]]);
    assert.deepEqual(await props(A), [
      ["KABORÉ Fatou", "—", "—"], ["MARTIN Léo", "13", "Passage en classe supérieure"], ["NDIAYE Awa", "15,33", "Passage en classe supérieure"],
      ["OUÉDRAOGO Aïcha", "12", "Passage en classe supérieure"], ["SAWADOGO Ibrahim", "12", "Passage en classe supérieure"], ["ZONGO Paul", "7,33", "Redoublement"],
    ]);
    await A.click("[data-t=seuils] summary");
    // A redraw (another post's change, the minute's status) leaves the section open...
    await A.evaluate(() => OvApp.render());
    assert.equal(await A.evaluate(() => document.querySelector("[data-t=seuils]").open), true);
    await A.fill("[data-t=seuil-rachat]", "11");
    // ...and thresholds typed and not saved hold the redraws back, focus or not.
    await A.evaluate(() => document.activeElement.blur());
    assert.equal(await A.evaluate(() => OvApp.busy()), true);
    await A.click("[data-t=seuils-enregistrer]");
    await A.waitForSelector("[data-t=message] >> text=Le seuil de passage doit être au moins égal");
    await A.fill("[data-t=seuil-rachat]", "7");
    await A.click("[data-t=seuils-enregistrer]");
    await A.waitForSelector("[data-t=message] >> text=Seuils enregistrés.");
    await until(async () => (await props(B)).some((r) => r[0] === "ZONGO Paul" && r[2] === "Examen par le conseil"), "seuils reçus sur l'autre poste");
    assert.deepEqual((await serverDoc(srv, cookie)).seuils, { fel: 16, enc: 14, th: 12, admis: 10, rachat: 7 });

    // The two posts decide for two pupils at the same time.
    await Promise.all([A.selectOption("[data-t=decision-2025-0001]", "passage"), B.selectOption("[data-t=decision-2025-0005]", "redoublement")]);
    // Written where the class council writes its decisions, read back by the report card.
    const db = await until(async () => { const d = await serverDoc(srv, cookie); return d.decisions && d.decisions.length === 2 ? d : null; }, "deux décisions");
    assert.deepEqual(db.decisions.map((d) => [d.id, d.decision, d.cle, d.moyenne, d.par]).sort(), [
      ["d|e0", "Admise en classe supérieure", "passage", 15.33, ADMIN.nom], ["d|e4", "Redouble", "redoublement", 7.33, DIR.nom]]);
    assert.deepEqual(db.promotions || [], []);
    await A.click("h1.title");
    await B.click("h1.title");
    await until(async () => (await A.inputValue("[data-t=decision-2025-0005]")) === "redoublement", "décision de l'autre poste");
    await until(async () => (await B.inputValue("[data-t=decision-2025-0001]")) === "passage", "décision de l'autre poste (2)");
    assert.match(await A.textContent("[data-t=promotion-comptes]"), /4 passage\(s\), 1 à examiner par le conseil, 0 redoublement\(s\), 1 sans moyenne · décisions prises : 2 sur 6\./);
    assert.ok(db.journal.some((j) => j.a === "Décision du conseil" && j.d === "3e B — NDIAYE Awa : Admise en classe supérieure"));
    await A.selectOption("[data-t=promotion-proposition]", "conseil");
    assert.deepEqual((await props(A)).map((r) => r[0]), ["ZONGO Paul"]);
    await A.selectOption("[data-t=promotion-proposition]", "");
    await shot(A, "app-passage", true);
    // On paper the decision is written, not offered.
    await A.emulateMedia({ media: "print" });
    assert.equal(await A.locator("[data-t=decision-2025-0001]").isVisible(), false);
    assert.equal(await A.locator("[data-t=liste-passage] tbody tr >> nth=2 >> .printonly").textContent(), "Admise en classe supérieure");
    await A.emulateMedia({ media: "screen" });
    // A secretary reads the list without deciding.
    assert.deepEqual(await A.evaluate(() => [OvLogic.can("Secrétariat", "promotion"), OvLogic.canEdit("Secrétariat", "promotion")]), [true, false]);
    assert.deepEqual(A.errors || [], []);
    assert.deepEqual(B.errors || [], []);
  });

  it("relevé annuel : trois trimestres, moyenne annuelle, rang et décision du conseil", async () => {
    await go(B, "releves");
    await B.selectOption("[data-t=releve-eleve]", { label: "NDIAYE Awa" });
    const rows = await cellsOf(B, "[data-t=releve] tbody tr");
    assert.deepEqual(rows, [
      ["Mathématiques", "2", "17", "16", "15", "16"], ["Français", "1", "15", "14", "13", "14"],
      ["Moyenne générale", "16,33", "15,33", "14,33", "15,33"],
    ]);
    assert.equal(await B.textContent("[data-t=releve-decision]"), "Admise en classe supérieure");
    assert.match(await B.textContent("[data-t=releve]"), /Moyenne annuelle : 15,33 \/ 20 — Rang : 1re sur 6/);
    await shot(B, "app-releve", true);
    await B.selectOption("[data-t=releve-eleve]", "");
    assert.equal(await B.locator("[data-t=releve]").count(), 6);
    assert.equal(await B.locator("[data-t=releve-decision] >> text=en attente").count(), 4);
    assert.deepEqual(B.errors || [], []);
  });

  it("notes d'évaluations : proclamation, passage, relevé et listes exportées donnent la moyenne du bulletin", async () => {
    // Léo sits a composition (weight 2) in mathematics in term 1: 8 beside his term grade of 14,
    // so his mathematics mark is 10 and his term average (10 × 2 + 14) / 3.
    await A.evaluate(async () => {
      const d = OvNet.doc;
      (d.evaluations = d.evaluations || []).push({ id: "ev-compo", classe: "c1", matiere: "m1", periode: 1, nom: "Composition 1", type: "composition", poids: 2 });
      d.grades.push({ id: "n|e1|m1|1|ev-compo", eleve: "e1", matiere: "m1", periode: 1, ev: "ev-compo", note: 8 });
      await OvNet.save();
      OvApp.render();
    });
    const leo = async (sel) => (await cellsOf(A, sel)).find((r) => r.includes("MARTIN Léo"));
    await go(A, "bulletins");
    await A.selectOption("[data-t=bulletin-eleve]", { label: "MARTIN Léo" });
    await A.selectOption("[data-t=bulletin-periode]", "1");
    const card = (await A.textContent("[data-t=bulletin-moyenne]")).replace(" / 20", "");
    assert.equal(card, "11,33");
    await A.selectOption("[data-t=bulletin-periode]", "3");
    const cardYear = await A.textContent("[data-t=bulletin-annuelle]");
    assert.equal(cardYear, "12,11");
    await go(A, "resultats");
    await A.selectOption("[data-t=resultats-periode]", "1");
    assert.deepEqual(await leo("[data-t=liste-classement] tbody tr"), ["4e", "MARTIN Léo", "2025-0002", card, ""]);
    await A.selectOption("[data-t=resultats-periode]", "an");
    assert.deepEqual(await leo("[data-t=liste-classement] tbody tr"), ["2e", "MARTIN Léo", "2025-0002", cardYear, "Tableau d'honneur"]);
    await go(A, "promotion");
    const row = await leo("[data-t=liste-passage] tbody tr");
    assert.deepEqual(row.slice(0, 6), ["MARTIN Léo", card, "13", "12", cardYear, "2e"]);
    await go(A, "releves");
    await A.selectOption("[data-t=releve-eleve]", { label: "MARTIN Léo" });
    assert.equal(await A.textContent("[data-t=releve-annuelle]"), cardYear + " / 20");
    assert.deepEqual((await cellsOf(A, "[data-t=releve] tbody tr"))[0], ["Mathématiques", "2", "10", "13", "12", "11,67"]);
    // The lists of the Tableurs screen: the same figures, as numbers.
    const sheets = await A.evaluate(() => Object.fromEntries(["resultats", "promotion", "conseil"].map((n) =>
      [n, OvApp.sheetLists.find((x) => x.name === n).rows("c1").filter((r) => r.includes("MARTIN Léo"))])));
    assert.deepEqual(sheets.resultats.map((r) => [r[1], r[2], r[6]]), [["1er trimestre", 4, 11.33], ["2e trimestre", 2, 13], ["3e trimestre", 2, 12], ["Année", 2, 12.11]]);
    assert.deepEqual(sheets.promotion.map((r) => r.slice(3, 8)), [[11.33, 13, 12, 12.11, 2]]);
    assert.deepEqual(sheets.conseil.map((r) => r[4]), [11.33, 13, 12]);
    await A.evaluate(async () => {
      const d = OvNet.doc;
      d.grades = d.grades.filter((g) => g.id !== "n|e1|m1|1|ev-compo");
      d.evaluations = d.evaluations.filter((e) => e.id !== "ev-compo");
      await OvNet.save();
    });
    assert.deepEqual(A.errors || [], []);
  });

  it("la direction ne restaure pas et ne clôt pas l'année : ce qui remplace les paiements est à l'administrateur", async () => {
    await go(B, "archives");
    await B.waitForSelector("[data-t=annee-admin]");
    assert.equal(await B.locator("[data-t=nouvelle-annee]").count(), 0);
    await go(B, "sauvegarde");
    await B.waitForSelector("[data-t=bk-local]");
    assert.equal(await B.locator("[data-t=bk-restaurer-fichier], [data-t=bk-restaurer]").count(), 0);
    await go(A, "archives");
    await A.waitForSelector("[data-t=nouvelle-annee]");
    await go(A, "sauvegarde");
    await A.waitForSelector("[data-t=bk-restaurer-fichier]");
  });

  it("école de 3 000 élèves : changer de classe ou de filtre reste rapide ; coût de la bibliothèque de graphiques", async () => {
    await A.evaluate(async () => {
      const d = OvNet.doc;
      for (let k = 0; k < 60; k++) {
        d.classes.push({ id: "gc" + k, nom: "Classe " + k, frais: 0 });
        d.subjects.push({ id: "gm" + k + "a", classe: "gc" + k, nom: "Mathématiques", coef: 2, max: 20 }, { id: "gm" + k + "b", classe: "gc" + k, nom: "Français", coef: 1, max: 20 });
      }
      for (let i = 0; i < 3000; i++) {
        const id = "gen" + i, k = i % 60;
        d.students.push({ id, mat: "2025-" + String(1000 + i), nom: "Élève" + i, prenom: "Test", sexe: i % 2 ? "M" : "F", classe: "gc" + k, famille: "" });
        for (let p = 1; p <= 3; p++) for (const m of ["a", "b"])
          d.grades.push({ id: "n|" + id + "|gm" + k + m + "|" + p, eleve: id, matiere: "gm" + k + m, periode: p, note: (i * 13 + p * 5 + (m === "a" ? 0 : 7)) % 21 });
      }
      await OvNet.save();
    });
    const measure = (sel, value) => redrawTime(A, sel, value, { box: "#app", subtree: true });
    const times = {};
    await go(A, "resultats");
    times["proclamation, changement de classe (50 élèves)"] = await measure("[data-t=resultats-classe]", "gc1");
    times["proclamation, année"] = await measure("[data-t=resultats-periode]", "an");
    assert.equal(await A.locator("[data-t=liste-classement] tbody tr").count(), 50);
    await go(A, "statistiques");
    times["statistiques, changement de classe (graphiques compris)"] = await measure("[data-t=stats-classe]", "gc2");
    await go(A, "promotion");
    times["passage, changement de classe"] = await measure("[data-t=promotion-classe]", "gc3");
    times["passage, filtre de proposition"] = await measure("[data-t=promotion-proposition]", "passage");
    // The pupils of class 3 whose annual average reaches the pass mark (10).
    let want = 0;
    for (let i = 3; i < 3000; i += 60) {
      let sum = 0;
      for (let p = 1; p <= 3; p++) sum += (2 * ((i * 13 + p * 5) % 21) + ((i * 13 + p * 5 + 7) % 21)) / 3;
      if (Math.round(sum / 3 * 100) / 100 >= 10) want++;
    }
    assert.ok(want > 0 && want < 50);
    assert.equal(await A.locator("[data-t=liste-passage] tbody tr").count(), want);
    // The library alone: its code evaluated once more in the page.
    const src = fs.readFileSync(path.join(ROOT, "pages", "node_modules", "chart.js", "dist", "chart.umd.min.js"), "utf8");
    times["évaluation de Chart.js"] = await A.evaluate((s) => { const t0 = performance.now(); (0, eval)(s); return performance.now() - t0; }, src);
    for (const [k, v] of Object.entries(times)) console.log("# mesure " + k + " : " + v.toFixed(1) + " ms");
    await A.evaluate(async () => {
      const d = OvNet.doc;
      d.students = d.students.filter((s) => !String(s.id).startsWith("gen"));
      d.grades = d.grades.filter((g) => !String(g.eleve).startsWith("gen"));
      d.subjects = d.subjects.filter((m) => !String(m.id).startsWith("gm"));
      d.classes = d.classes.filter((c) => !String(c.id).startsWith("gc"));
      await OvNet.save();
    });
    assert.deepEqual(A.errors || [], []);
  });

  it("le modèle « nouveau » a les mêmes écrans", async () => {
    const N = await openPost(browser, srv.url("nouveau"), srv.key);
    await setup(N, "École Nouvelle");
    dir = null;
    await school(N);
    await go(N, "resultats");
    assert.equal(await N.textContent("[data-t=liste-classement] tbody tr"), "1reNDIAYE Awa" + (await N.evaluate(() => OvNet.doc.students[0].mat)) + "16,33Félicitations");
    await go(N, "statistiques");
    assert.ok(await N.evaluate(() => !!Chart.getChart(document.querySelector("[data-t=graphe-repartition]"))));
    await go(N, "releves");
    assert.equal(await N.locator("[data-t=releve].nouveau").count(), 6);
    await go(N, "promotion");
    await N.selectOption("[data-t=decision-" + (await N.evaluate(() => OvNet.doc.students[4].mat)) + "]", "redoublement");
    const db = await until(async () => { const d = await serverDoc(srv, cookie, "nouveau"); return d.decisions && d.decisions.length ? d : null; }, "décision du modèle nouveau");
    assert.deepEqual(db.decisions.map((d) => d.id), ["d|e4"]);
    assert.equal((await serverDoc(srv, cookie)).decisions.length, 2);
    assert.deepEqual(N.errors || [], []);
  });
});
