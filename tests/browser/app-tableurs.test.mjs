// Spreadsheets on the real server with two posts: 3,000 pupils imported
// from a CSV file on one post (preview, refused lines, numbers from the
// server), exported back to CSV and XLSX on the other and compared with the
// source file, the exported file imported again (every line already
// known), printed class lists. Speed figures are printed, never asserted.
import { describe, it, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { createRequire } from "node:module";
import { startServer, launchBrowser, newPost, until, request, postSession, serverState, ROOT, openPost, go, schoolDoc, screenshotTo, firstStart, signInHome } from "./harness.mjs";

const require = createRequire(import.meta.url);
const Papa = require(path.join(ROOT, "pages", "node_modules", "papaparse"));
const ExcelJS = require(path.join(ROOT, "pages", "node_modules", "exceljs"));

const ADMIN = { nom: "M. Sarr", login: "secretariat", pass: "motdepasse-2" };
const SHOTS = process.env.OV_SCREENSHOT_DIR || path.join(ROOT, "build", "screenshots");
const shot = (page, name) => screenshotTo(SHOTS, page, name);

const serverDoc = (srv, cookie, model) => schoolDoc(srv, cookie, ADMIN, model);
const CLASSES = ["6e A", "6e B", "5e A"];
const NOMS = ["Diallo", "Ndiaye", "Sow", "Fall", "Ba", "Diop", "Kane", "Cissé", "Traoré", "Gueye", "Sy", "Mbaye", "Faye", "Thiam", "Camara"];
const PRENOMS = ["Awa", "Moussa", "Aïssatou", "Ibrahima", "Fatou", "Cheikh", "Mariéme", "Oumar", "Khady", "Mamadou", "Ndèye", "Abdou"];
const N = 3000;

// The source file: N good lines, then lines the import must refuse.
function sourceRows() {
  const good = [];
  for (let i = 0; i < N; i++) {
    const k = Math.floor(i / 3), nom = NOMS[k % NOMS.length];   // three children a family
    const d = new Date(Date.UTC(2010, 0, 1) + (i * 37 % 2500) * 86400000);
    good.push({
      nom, prenom: PRENOMS[i % PRENOMS.length] + " " + (i + 1), sexe: i % 2 ? "M" : "F",
      naissance: d.toISOString().slice(0, 10),
      classe: CLASSES[i % CLASSES.length], famille: nom.toUpperCase() + " " + k,
      tel: i % 10 === 0 ? "+221 77 " + String(100000 + i) : String(700000 + i),
    });
  }
  const fr = (iso) => iso ? iso.slice(8, 10) + "/" + iso.slice(5, 7) + "/" + iso.slice(0, 4) : "";
  const lines = [["Nom", "Prénom", "Sexe", "Date de naissance", "Classe", "Famille", "Téléphone", "Remarque du tableur"]];
  for (const g of good) lines.push([g.nom, g.prenom, g.sexe, fr(g.naissance), g.classe, g.famille, g.tel, "=SOMME(A1:A2)"]);
  const bad = [
    [["Kane", "Inconnu", "M", "01/01/2012", "9e Z", "", "", ""], "classe inconnue : « 9e Z »"],
    [["Kane", "Sans sexe", "", "01/01/2012", "6e A", "", "", ""], "sexe manquant (F ou M)"],
    [["Kane", "Mauvaise date", "F", "31/02/2012", "6e A", "", "", ""], "date de naissance invalide : « 31/02/2012 » (JJ/MM/AAAA)"],
    [lines[1].slice(), "doublon de la ligne 2"],
    [["", "Sans nom", "F", "", "6e A", "", "", ""], "nom manquant"],
  ];
  const refused = bad.map(([row, reason], k) => { lines.push(row); return [N + 2 + k, reason]; });
  return { good, lines, refused };
}

const csvOf = (rows) => rows.map((r) => r.map((c) => /[;"\n]/.test(c) ? '"' + c.replace(/"/g, '""') + '"' : c).join(";")).join("\r\n") + "\r\n";
const unprotect = (s) => /^'[=+\-@]/.test(s) ? s.slice(1) : s;

// The comparable content of an exported pupil row.
function pupilOf(head, row) {
  const at = (name) => { const i = head.indexOf(name); assert.ok(i >= 0, "colonne " + name); return unprotect(String(row[i] ?? "")); };
  const d = at("Date de naissance");
  return { nom: at("Nom"), prenom: at("Prénom"), sexe: at("Sexe"), naissance: d ? d.slice(6, 10) + "-" + d.slice(3, 5) + "-" + d.slice(0, 2) : "",
    classe: at("Classe"), famille: at("Famille"), tel: at("Téléphone") };
}
const byName = (a, b) => (a.prenom < b.prenom ? -1 : a.prenom > b.prenom ? 1 : 0);

describe("tableurs : import de 3 000 élèves, export et listes de classe", () => {
  let srv, browser, cookie, A, B;
  const src = sourceRows();
  const figures = [];
  before(async () => {
    srv = await startServer();
    browser = await launchBrowser();
    cookie = await postSession(srv);
    A = await openPost(browser, srv.url("ancien"), srv.key);
    await firstStart(A, "Collège Les Baobabs", ADMIN);
    for (const c of CLASSES) {
      await go(A, "classes");
      await A.click("[data-t=nouvelle-classe]");
      await A.fill("[data-t=c-nom]", c);
      await A.fill("[data-t=c-frais]", "100000");
      await A.click("[data-t=dialogue-classe] [data-t=enregistrer]");
      await A.waitForSelector("[data-t=dialogue-classe]", { state: "detached" });
    }
    B = await openPost(browser, srv.url("ancien"), srv.key);
    await signInHome(B, ADMIN.login, ADMIN.pass);
  });
  after(async () => {
    if (figures.length) process.stdout.write("# mesures tableurs : " + figures.join(" ; ") + "\n");
    for (const p of [A, B]) if (p) assert.deepEqual(p.errors || [], []);
    if (browser) await browser.close();
    if (srv) await srv.close();
  });

  it("aperçu de l'import : lignes acceptées, lignes refusées avec leur raison", async () => {
    await go(A, "tableurs");
    const t0 = Date.now();
    await A.setInputFiles("[data-t=import-fichier]", { name: "eleves.csv", mimeType: "text/csv", buffer: Buffer.from(csvOf(src.lines), "utf8") });
    const resume = await (await A.waitForSelector("[data-t=import-resume]")).textContent();
    figures.push("lecture et contrôle de " + (N + 5) + " lignes CSV : " + (Date.now() - t0) + " ms");
    assert.match(resume, /eleves\.csv.*3000 élèves à inscrire, 5 lignes refusées, 1000 familles à créer/);
    const refused = await A.$$eval("[data-t=import-refus] tbody tr", (trs) => trs.map((tr) => [Number(tr.cells[0].textContent), tr.cells[1].textContent]));
    assert.deepEqual(refused, src.refused);
    assert.match(await A.textContent("[data-t=import-apercu-pages]"), /Page 1 \/ 60/);
    assert.equal(await A.locator("[data-t=import-apercu] tbody tr").count(), 50);
    // The formula column is neither a known column nor evaluated anywhere.
    assert.match(await A.textContent("[data-t=import-apercu-zone]"), /Colonnes ignorées : Remarque du tableur\./);
    await shot(A, "app-import-apercu");
    // Paging the preview of 3,000 lines: one whole redraw of the screen.
    const ms = await A.evaluate(() => {
      const st = window.OvApp.state.tableurs, t = performance.now();
      st.page = 30; window.OvApp.render();
      return performance.now() - t;
    });
    figures.push("page de l'aperçu (3000 lignes) : " + ms.toFixed(1) + " ms");
    assert.match(await A.textContent("[data-t=import-apercu-pages]"), /Page 30 \/ 60/);
    await A.evaluate(() => document.querySelector("[data-t=import-refus]").scrollIntoView({ block: "center" }));
    await shot(A, "app-import-refus");
  });

  it("l'import inscrit 3 000 élèves avec matricules et familles du serveur, vus sur l'autre poste", async () => {
    await go(B, "eleves");
    const t0 = Date.now();
    await A.click("[data-t=import-valider]");
    const db = await until(async () => { const d = await serverDoc(srv, cookie); return d.students && d.students.length === N ? d : null; }, "3000 élèves sur le serveur", 60000);
    figures.push("import de 3000 élèves jusqu'au serveur : " + (Date.now() - t0) + " ms");
    const mats = db.students.map((s) => s.mat);
    assert.equal(new Set(mats).size, N);
    assert.deepEqual(mats.slice().sort(), Array.from({ length: N }, (_, i) => "2025-" + String(i + 1).padStart(4, "0")));
    assert.equal(db.families.length, 1000);
    assert.equal(new Set(db.families.map((f) => f.code)).size, 1000);
    assert.ok(db.families.every((f) => /^FAM-[A-Z0-9]+-\d{5}$/.test(f.code)));
    const fam = new Map(db.families.map((f) => [f.id, f]));
    const cls = new Map(db.classes.map((c) => [c.id, c.nom]));
    const got = db.students.map((s) => ({ nom: s.nom, prenom: s.prenom, sexe: s.sexe, naissance: s.naissance, classe: cls.get(s.classe), famille: fam.get(s.famille).nom, tel: s.tel }));
    assert.deepEqual(got.sort(byName), src.good.slice().sort(byName));
    assert.ok(db.journal.some((j) => j.a === "Import d'élèves" && /^3000 élèves, 1000 familles créées, 5 lignes refusées — fichier eleves\.csv$/.test(j.d)));
    assert.equal(JSON.stringify(db).includes("SOMME"), false);

    // The other post redraws its pupil list by itself.
    await until(async () => /3000 éléments/.test(await B.textContent("[data-t=ecran-eleves] .pager")), "3000 élèves sur l'autre poste", 30000);
    const ms = await B.evaluate(() => {
      const st = window.OvApp.state.eleves, out = [];
      for (const q of ["diallo", "awa 1", "zzz", ""]) { const t = performance.now(); st.q = q; st.page = 1; window.OvApp.render(); out.push(performance.now() - t); }
      return out;
    });
    figures.push("liste des élèves filtrée (3000 élèves), par changement : " + ms.map((x) => x.toFixed(1)).join(" / ") + " ms");
    // The imported school is consistent.
    await go(B, "coherence");
    await B.waitForSelector("[data-t=coherence-ok]");
    figures.push("contrôle de cohérence : " + (await B.textContent("[data-t=coherence-duree]")));
    await go(B, "tickets");
    const tk = await B.evaluate(() => {
      const st = window.OvApp.state.tickets, out = [];
      for (const q of ["", "diallo", "awa 1"]) { const t = performance.now(); st.q = q; st.page = 1; window.OvApp.render(); out.push(performance.now() - t); }
      return out;
    });
    assert.match(await B.textContent("[data-t=ecran-tickets] .pager"), /Page 1 \/ \d+ · \d+ éléments/);
    figures.push("tickets (3000 élèves), par changement de filtre : " + tk.map((x) => x.toFixed(1)).join(" / ") + " ms");
  });

  it("export CSV et XLSX sur l'autre poste : le contenu du fichier source revient", async () => {
    await go(B, "tableurs");
    await until(() => B.evaluate((n) => window.OvApp.list("students").length === n, N), "3000 élèves sur l'autre poste");
    await B.selectOption("[data-t=export-liste]", "eleves");
    let t0 = Date.now();
    const [dcsv] = await Promise.all([B.waitForEvent("download"), B.click("[data-t=export-csv]")]);
    const csvText = fs.readFileSync(await dcsv.path(), "utf8");
    figures.push("export CSV de 3000 élèves : " + (Date.now() - t0) + " ms");
    assert.match(dcsv.suggestedFilename(), /^eleves-\d{8}\.csv$/);
    assert.equal(csvText.charCodeAt(0), 0xfeff);
    const csv = Papa.parse(csvText.slice(1), { delimiter: ";", skipEmptyLines: true }).data;
    assert.equal(csv.length, N + 1);
    // Telephone numbers beginning with "+" are protected from being read as formulas.
    assert.ok(csv.some((r) => /^'\+221 77 /.test(r[csv[0].indexOf("Téléphone")])));

    // The spreadsheet library starts on the first workbook written, not with the page.
    assert.equal(await B.evaluate(() => typeof window.ExcelJS), "undefined");
    t0 = Date.now();
    const [dx] = await Promise.all([B.waitForEvent("download"), B.click("[data-t=export-xlsx]")]);
    assert.equal(await B.evaluate(() => typeof window.ExcelJS.Workbook), "function");
    const wb = new ExcelJS.Workbook();
    await wb.xlsx.readFile(await dx.path());
    figures.push("export XLSX de 3000 élèves : " + (Date.now() - t0) + " ms");
    assert.match(dx.suggestedFilename(), /^eleves-\d{8}\.xlsx$/);
    const ws = wb.worksheets[0];
    const xrows = [];
    ws.eachRow((row) => xrows.push(row.values.slice(1).map((v) => (v == null ? "" : v))));
    assert.equal(xrows.length, N + 1);
    assert.deepEqual(xrows[0], csv[0]);
    assert.ok(xrows.every((r) => r.every((v) => typeof v === "string")));

    const want = src.good.slice().sort(byName);
    for (const [what, rows] of [["CSV", csv], ["XLSX", xrows]]) {
      const got = rows.slice(1).map((r) => pupilOf(rows[0], r)).sort(byName);
      assert.deepEqual(got, want, what);
    }
    // Same registration numbers in both files and on the server.
    const mi = csv[0].indexOf("Matricule");
    assert.deepEqual(csv.slice(1).map((r) => r[mi]).sort(), xrows.slice(1).map((r) => r[mi]).sort());

    // One class only.
    await B.selectOption("[data-t=export-classe]", { label: "6e B" });
    const [d6] = await Promise.all([B.waitForEvent("download"), B.click("[data-t=export-csv]")]);
    assert.match(d6.suggestedFilename(), /^eleves-6e-b-\d{8}\.csv$/);
    const one = Papa.parse(fs.readFileSync(await d6.path(), "utf8").slice(1), { delimiter: ";", skipEmptyLines: true }).data;
    assert.equal(one.length - 1, N / 3);
    assert.ok(one.slice(1).every((r) => r[one[0].indexOf("Classe")] === "6e B"));

    // The exported file imported again: every line is a pupil already known.
    await go(A, "tableurs");
    await A.setInputFiles("[data-t=import-fichier]", { name: "export.csv", mimeType: "text/csv", buffer: Buffer.from(csvText, "utf8") });
    assert.match(await (await A.waitForSelector("[data-t=import-resume]")).textContent(), /0 élève à inscrire, 3000 lignes refusées, 0 famille à créer/);
    assert.match(await A.textContent("[data-t=import-refus] tbody tr"), /^2élève déjà inscrit \(matricule 2025-\d{4}\)/);
    assert.equal(await A.locator("[data-t=import-valider]").count(), 0);
    await A.click("[data-t=import-annuler]");
    await A.waitForSelector("[data-t=import-resume]", { state: "detached" });
  });

  it("un classeur XLSX s'importe aussi, formules remplacées par leur résultat", async () => {
    const wb = new ExcelJS.Workbook();
    const ws = wb.addWorksheet("Inscriptions");
    ws.addRow(["Nom", "Prénom", "Sexe", "Date de naissance", "Classe", "Famille"]);
    ws.addRow(["Touré", "Binta", "F", new Date(Date.UTC(2013, 4, 6)), "5e A", "TOURÉ"]);
    ws.addRow([{ formula: "\"Ly\"", result: "Ly" }, "Alioune", "M", "06/05/2013", "5e A", { formula: "\"<b>LY</b>\"", result: "<img src=x onerror=alert(1)>" }]);
    ws.addRow(["Ly", "Sans classe", "M", "", "", ""]);
    const buffer = Buffer.from(await wb.xlsx.writeBuffer());
    await A.setInputFiles("[data-t=import-fichier]", { name: "inscriptions.xlsx", mimeType: "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", buffer });
    assert.match(await (await A.waitForSelector("[data-t=import-resume]")).textContent(), /3 élèves à inscrire, 0 ligne refusée, 2 familles à créer/);
    const rows = await A.$$eval("[data-t=import-apercu] tbody tr", (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));
    assert.deepEqual(rows, [
      ["2", "TOURÉ Binta", "F", "06/05/2013", "5e A", "TOURÉ (nouvelle)", ""],
      ["3", "LY Alioune", "M", "06/05/2013", "5e A", "<IMG SRC=X ONERROR=ALERT(1)> (nouvelle)", ""],
      ["4", "LY Sans classe", "M", "", "—", "—", ""],
    ]);
    assert.equal(await A.locator("[data-t=import-apercu] img").count(), 0);
    await A.click("[data-t=import-valider]");
    const db = await until(async () => { const d = await serverDoc(srv, cookie); return d.students.length === N + 3 ? d : null; }, "3 élèves de plus", 30000);
    assert.deepEqual(db.students.slice(-3).map((s) => [s.mat, s.nom, s.naissance]), [["2025-3001", "Touré", "2013-05-06"], ["2025-3002", "Ly", "2013-05-06"], ["2025-3003", "Ly", ""]]);
  });

  it("listes de classe imprimées, une classe ou toutes", async () => {
    await go(B, "tableurs");
    await until(async () => (await B.locator("[data-t=liste-imprimee]").count()) === 3, "trois listes");
    await B.selectOption("[data-t=liste-classe]", { label: "5e A" });
    await B.selectOption("[data-t=liste-colonnes]", "3");
    const list = B.locator("[data-t=liste-imprimee]");
    assert.equal(await list.count(), 1);
    await until(async () => (await list.locator("tbody tr").count()) === 1002, "les élèves du classeur sur l'autre poste");
    assert.match(await list.textContent(), /Collège Les BaobabsAnnée scolaire 2025-2026Liste de la classe 5e A1002 élèves \(501 filles, 501 garçons\)/);
    assert.equal(await list.locator("tbody tr").count(), 1002);
    assert.equal(await list.locator("thead th").count(), 8);
    const first = await list.locator("tbody tr >> nth=0").textContent();
    assert.match(first, /^1\d{4}-\d{4}[A-ZÉ]+ /);
    await B.evaluate(() => window.scrollTo(0, document.querySelector("[data-t=listes-classes]").offsetTop - 10));
    await shot(B, "app-listes-classes");
    await B.emulateMedia({ media: "print" });
    await B.evaluate(() => window.scrollTo(0, 0));
    await shot(B, "app-liste-classe-impression");
    await B.emulateMedia({ media: "screen" });
  });
});
