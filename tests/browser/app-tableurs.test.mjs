// Spreadsheets on the real server with two posts: 3,000 pupils imported
// from a CSV file on one post (preview, refused lines, numbers from the
// server), exported back to CSV and XLSX on the other and compared with the
// source file, the exported file imported again (every line already
// known), printed class lists. Speed figures are printed, never asserted.
// Then every list the screens show, exported from a school holding one
// record of each: headers, rows with names resolved and amounts as
// numbers, what each role may export, and files equal to the screen.
import { describe, it, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { createRequire } from "node:module";
import { startServer, launchBrowser, newPost, until, request, postSession, serverState, ROOT, openPost, go, schoolDoc, screenshotTo, firstStart, signInHome, SCREENSHOTS } from "./harness.mjs";

const require = createRequire(import.meta.url);
const Papa = require(path.join(ROOT, "pages", "node_modules", "papaparse"));
const ExcelJS = require(path.join(ROOT, "pages", "node_modules", "exceljs"));

const ADMIN = { nom: "M. Sarr", login: "secretariat", pass: "motdepasse-2" };
const SHOTS = SCREENSHOTS;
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

// A school with one record of each list the screens show.
const DIR = { nom: "Mme Diallo", login: "direction", pass: "motdepasse-1" };
const SEC = { nom: "M. Sarr", login: "secretaire", pass: "secretaire-1" };
const PROF = { nom: "M. Sow", login: "prof.maths", pass: "prof-pass-1" };
async function everyList(page) {
  await page.evaluate(async ([sec, prof]) => {
    const d = OvNet.doc, L = OvLogic;
    for (const [id, u, role] of [["u-sec", sec, "Secrétariat"], ["u-prof", prof, "Enseignant"]]) {
      const pw = await OvCrypto.hashPassword(u.pass);
      d.users.push({ id, login: u.login, nom: u.nom, role, salt: pw.salt, hash: pw.hash, it: pw.it });
    }
    // The teacher reads English.
    d.users[d.users.length - 1].langue = "en";
    d.users.push({ id: "u-par", login: "parent.ouedraogo", nom: "Salif Ouédraogo", role: "Parent", famille: "f1", off: true });
    d.classes.push({ id: "c1", nom: "6e A", niveau: "6e", titulaire: "M. Kaboré", frais: 90000, ordre: 1 }, { id: "c2", nom: "5e B", frais: 95000, ordre: 2 });
    d.subjects.push({ id: "m1", classe: "c1", nom: "Mathématiques", coef: 4, max: 20, ordre: 1, profId: "u-prof", prof: prof.nom },
      { id: "m2", classe: "c1", nom: "Histoire-géographie", coef: 2, max: 10, ordre: 2 }, { id: "m3", classe: "c2", nom: "Français", coef: 3, max: 20, ordre: 1 });
    const f = await OvNet.reserve("fam");
    d.families.push({ id: "f1", code: "FAM-" + String(f).padStart(5, "0"), nom: "Ouédraogo", tel: "70 11 22 33", adresse: "Secteur 4", cree: "2025-09-02" });
    d.guardians.push({ id: "g1", code: "PAR-00001", famille: "f1", nom: "Ouédraogo Salif", lien: "Père", tel: "70 11 22 33" });
    for (const [id, nom, prenom, sexe, classe, famille] of [["e0", "Ouédraogo", "Aïcha", "F", "c1", "f1"], ["e1", "Zongo", "Paul", "M", "c2", ""]]) {
      const n = await OvNet.reserve("mat");
      d.students.push({ id, mat: "2025-" + String(n).padStart(4, "0"), nom, prenom, sexe, naissance: "2013-03-10", lieu: "Koudougou", classe, famille });
    }
    d.evaluations.push({ id: "v1", classe: "c1", matiere: "m1", periode: 1, nom: "Devoir 1", type: "devoir", poids: 2, date: "2025-10-06" });
    d.grades.push({ id: L.gradeId("e0", "m1", 1) + "|v1", eleve: "e0", matiere: "m1", periode: 1, ev: "v1", note: 14.5, par: prof.nom },
      { id: L.gradeId("e0", "m2", 1), eleve: "e0", matiere: "m2", periode: 1, note: 6 }, { id: L.gradeId("e1", "m3", 1), eleve: "e1", matiere: "m3", periode: 1, abs: true });
    d.appreciations.push({ id: "ap|e0|m1|1", eleve: "e0", matiere: "m1", periode: 1, texte: "Bon travail", par: prof.nom },
      { id: "ap|e0||1", eleve: "e0", matiere: "", periode: 1, texte: "Élève sérieuse", par: "Mme Diallo" });
    d.vie.push({ id: "v|e0|1", eleve: "e0", periode: 1, absences: 2, conduite: "Bonne" });
    d.decisions.push({ id: "d|e0", eleve: "e0", decision: "Admise en classe supérieure", par: "Mme Diallo" });
    d.promotions = [{ id: "pr|e1|2025-2026", eleve: "e1", decision: "redouble" }];
    d.archives.push({ annee: "2024-2025", ferme: "2025-07-20", par: "Mme Diallo", periodes: "trimestres", devise: "FCFA", total: 0, paiements: [],
      eleves: [{ mat: "2024-0007", nom: "Kaboré", prenom: "Awa", classe: "CM2", moyennes: [12, 13, 14.756], annuelle: 13.256, decision: "Admise en 6e" }] });
    const r = await OvNet.reserve("recu");
    d.payments.push({ id: "p1", recu: r, eleve: "e0", famille: "f1", fp: 1, montant: 25000, motif: "Scolarité", mode: "Espèces", date: "2025-10-01", ref: "", par: "Mme Diallo", t: "2025-10-01 09:00:00" });
    d.cashDays = [{ id: "caisse|2025-10-01", date: "2025-10-01", total: 25000, count: 1, byMode: { "Espèces": 25000 }, byCashier: { "Mme Diallo": 25000 }, par: "Mme Diallo", t: "2025-10-01 18:00:00" }];
    d.expenses = [{ id: "x1", date: "2025-10-02", libelle: "Craies", categorie: "Fournitures", fournisseur: "Librairie du Centre", piece: "F-12", mode: "Espèces", montant: 15000.5, par: "Mme Diallo" }];
    d.tickets = [{ id: "t1", eleve: "e0", type: "cantine", op: "vente", nombre: 10, date: "2025-10-01" }, { id: "t2", eleve: "e0", type: "cantine", op: "usage", nombre: 1, date: "2025-10-02" }];
    d.calendar = { type: "trimestres", periods: [{ n: 1, debut: "2025-09-01", fin: "2025-12-19" }, { n: 2, debut: "2026-01-05", fin: "2026-03-27" }, { n: 3, debut: "2026-04-06", fin: "2026-07-10" }],
      holidays: [{ id: "h1", nom: "Vacances de Noël", debut: "2025-12-20", fin: "2026-01-04" }], councils: [{ id: "k1", periode: 1, classe: "c1", date: "2025-12-17", heure: "15:00" }] };
    d.rollcalls.push({ id: "ap|c1|2025-10-06|1", classe: "c1", date: "2025-10-06", seance: 1, absents: 1, retards: 0, effectif: 1, par: "M. Sow" });
    d.attendance.push({ id: "a|e0|2025-10-06|1", eleve: "e0", classe: "c1", date: "2025-10-06", seance: 1, type: "A", justifie: true, motif: "Maladie", par: "M. Sow" },
      { id: "a|e1|2025-10-07|3", eleve: "e1", classe: "c2", date: "2025-10-07", seance: 3, type: "R", minutes: 10, par: "Mme Diallo" });
    d.diary.push({ id: "j1", classe: "c1", matiere: "m1", date: "2025-10-06", seance: 2, contenu: "Fractions", devoirs: "Ex. 3 p. 12", pour: "2025-10-08", par: prof.nom });
    d.certificates.push({ id: "ce1", num: "CS-2025-0001", type: "scolarite", eleve: "e0", classe: "c1", classeNom: "6e A", annee: "2025-2026", par: "Mme Diallo", t: "2025-10-03 10:00:00" });
    d.timetable = [{ id: "t|c1|1|1", classe: "c1", jour: 1, seance: 1, matiere: "m1", prof: "u-prof", salle: "B2" }];
    d.fees = [{ id: "fee|2025-2026|c1|scolarite", classe: "c1", annee: "2025-2026", type: "scolarite", montant: 90000,
      echeances: [{ date: "2025-10-01", montant: 45000 }, { date: "2026-01-05", montant: 45000 }] }];
    d.discounts = [{ id: "r1", cible: "famille", famille: "f1", type: "scolarite", genre: "pourcentage", valeur: 10, motif: "Fratrie" }];
    d.paymentTerms = [{ id: "pt|f1", famille: "f1", mode: "mensuel", debut: "2025-10", nombre: 9, jour: 5, note: "Accord du directeur" }];
    d.reminders = [{ id: "rl1", compte: "f:f1", famille: "f1", date: "2025-11-02", niveau: 1, montant: 20000, par: "Mme Diallo", t: "2025-11-02 10:00:00" },
      { id: "rl2", compte: "e:e1", eleve: "e1", date: "2025-12-01", niveau: 2, montant: 47500.5, par: "M. Sarr", t: "2025-12-01 10:00:00" }];
    d.staff = [{ id: "st1", matricule: "P-001", nom: "Kaboré", prenom: "Issa", sexe: "M", fonction: "Enseignant", contrat: "cdi", embauche: "2024-09-02", matieres: "Physique", tel: "70 00 00 01", compte: "u-prof" }];
    d.salaries = [{ id: "sal|st1", agent: "st1", base: 150000, tauxHoraire: 0, primes: [{ libelle: "Prime de transport", montant: 10000 }], retenues: [{ libelle: "Cotisation sociale", taux: 5 }] }];
    d.staffAttendance = [{ id: "pa1", agent: "st1", date: "2025-10-01", type: "A", jours: 0.5, justifie: false, motif: "", par: "M. Sarr" }];
    d.loans = [{ id: "l1", agent: "st1", type: "pret", montant: 60000, mensualite: 20000, debut: "2025-10", date: "2025-09-25", motif: "Frais médicaux" }];
    d.payslips = [{ id: "ps|st1|2025-10", agent: "st1", mois: "2025-10", valide: true, par: "Mme Diallo", agentNom: "Kaboré Issa", fonction: "Enseignant", contrat: "cdi",
      remboursements: [{ pret: "l1", montant: 20000 }],
      calc: { lines: [], brut: 160000, retenues: 8000, avances: 0, prets: 20000, net: 132000 } }];
    d.staffCertificates = [{ id: "at1", num: "AT-2025-0001-DIRECTION", type: "attestation", agent: "st1", nom: "Kaboré Issa", fonction: "Enseignant", par: "Mme Diallo", t: "2025-10-04 11:00:00" }];
    d.dossiers = [{ id: "u1", eleve: "e0", genre: "urgence", nom: "Ouédraogo Awa", lien: "Tante", tel: "70 44 55 66" },
      { id: "u2", eleve: "e0", genre: "piece", nom: "Acte de naissance", date: "2025-09-02", note: "copie" }];
    d.medical = [{ id: "med|e0", eleve: "e0", texte: "Asthme", allergies: "Arachide", traitement: "Ventoline", medecin: "Dr Traoré" }];
    d.convocations = [{ id: "cv1", eleve: "e0", classe: "c1", date: "2026-01-10", heure: "08:00", lieu: "Bureau", motif: "Résultats scolaires", objet: "Bilan",
      statut: "tenue", suivi: [{ id: "sv1", date: "2026-01-10", texte: "Entretien avec le père", par: "Mme Diallo" }] }];
    d.messages = [{ id: "ms1", cible: "classe", classe: "c1", eleves: ["e0"], objet: "Réunion", texte: "Réunion des parents", portail: false, imprime: 2, date: "2026-01-06", par: "Mme Diallo" }];
    d.journal.length = 0;
    await OvNet.save();
    OvApp.render();
  }, [SEC, PROF]);
}
const rowsOf = (page, names) => page.evaluate((names) => {
  const out = {};
  for (const x of OvApp.exportableLists()) if (!names || names.includes(x.name)) out[x.name] = OvApp.exportRows(x, "");
  return out;
}, names || null);

describe("tableurs : chaque liste des écrans s'exporte", () => {
  let srv, browser, A;
  before(async () => {
    srv = await startServer();
    browser = await launchBrowser();
    await postSession(srv);
    A = await openPost(browser, srv.url("ancien"), srv.key);
    await firstStart(A, "Collège Les Manguiers", DIR);
    await everyList(A);
  });
  after(async () => {
    if (A) assert.deepEqual(A.errors || [], []);
    if (browser) await browser.close();
    if (srv) await srv.close();
  });

  // What the administration exports from that school: headers, then rows
  // with names in place of ids, dates as on the screens, amounts and grades
  // as numbers.
  const M0 = "2025-0001", M1 = "2025-0002", A0 = "OUÉDRAOGO Aïcha", P1 = "ZONGO Paul", FAM = "Famille Ouédraogo (FAM-00001)";
  const EXPECTED = {
    eleves: [["Matricule", "Nom", "Prénom", "Sexe", "Date de naissance", "Lieu de naissance", "Classe", "Famille", "Numéro de famille", "Téléphone", "Observations"],
      [M0, "Ouédraogo", "Aïcha", "F", "10/03/2013", "Koudougou", "6e A", "Ouédraogo", "FAM-00001", "", ""], [M1, "Zongo", "Paul", "M", "10/03/2013", "Koudougou", "5e B", "", "", "", ""]],
    familles: [["Numéro de famille", "Famille", "Téléphone", "Adresse", "Courriel", "Enfants", "Tuteurs"], ["FAM-00001", "Ouédraogo", "70 11 22 33", "Secteur 4", "", 1, "Ouédraogo Salif (Père) 70 11 22 33"]],
    classes: [["Classe", "Frais annuels", "Élèves", "Matières"], ["6e A", 90000, 1, 2], ["5e B", 95000, 1, 1]],
    matieres: [["Classe", "Matière", "Coefficient", "Noté sur", "Enseignant"], ["6e A", "Mathématiques", 4, 20, "M. Sow"], ["6e A", "Histoire-géographie", 2, 10, ""], ["5e B", "Français", 3, 20, ""]],
    utilisateurs: [["Nom", "Identifiant", "Rôle", "Rattachement", "État"], ["M. Sarr", "secretaire", "Secrétariat", "", "actif"], ["M. Sow", "prof.maths", "Enseignant", "", "actif"],
      ["Mme Diallo", "direction", "Administrateur", "", "actif"], ["Salif Ouédraogo", "parent.ouedraogo", "Parent", FAM, "désactivé"]],
    dossiers: [["Matricule", "Élève", "Classe", "Genre", "Nom", "Lien", "Téléphone", "Remis le", "Remarque"],
      [M0, A0, "6e A", "Document remis", "Acte de naissance", "", "", "02/09/2025", "copie"], [M0, A0, "6e A", "Personne à prévenir", "Ouédraogo Awa", "Tante", "70 44 55 66", "", ""]],
    medical: [["Matricule", "Élève", "Classe", "Notes (santé, précautions)", "Allergies", "Traitement en cours", "Médecin traitant"], [M0, A0, "6e A", "Asthme", "Arachide", "Ventoline", "Dr Traoré"]],
    convocations: [["Date", "Heure", "Matricule", "Élève", "Classe", "Lieu", "Motif de la convocation", "Objet", "État", "Suivi"],
      ["10/01/2026", "08:00", M0, A0, "6e A", "Bureau", "Résultats scolaires", "Bilan", "Tenue", "10/01/2026 : Entretien avec le père"]],
    messages: [["Date", "Destinataires", "Objet", "Texte", "Diffusion", "Par"], ["06/01/2026", "Classe 6e A", "Réunion", "Réunion des parents", "imprimé", "Mme Diallo"]],
    appels: [["Date", "Séance", "Classe", "Effectif", "Absents", "Retards", "Fait par"], ["06/10/2025", "1re heure", "6e A", 1, 1, 0, "M. Sow"]],
    absences: [["Date", "Séance", "Matricule", "Élève", "Classe", "Type", "Minutes de retard", "Justifiée", "Motif", "Saisi par"],
      ["06/10/2025", "1re heure", M0, A0, "6e A", "Absence", "", "oui", "Maladie", "M. Sow"], ["07/10/2025", "3e heure", M1, P1, "5e B", "Retard", 10, "", "", "Mme Diallo"]],
    cahier: [["Date", "Séance", "Classe", "Matière", "Contenu de la séance", "Devoirs", "À rendre le", "Saisi par"], ["06/10/2025", "2e heure", "6e A", "Mathématiques", "Fractions", "Ex. 3 p. 12", "08/10/2025", "M. Sow"]],
    notes: [["Classe", "Période", "Matière", "Évaluation", "Matricule", "Élève", "Note", "Noté sur", "Saisi par"],
      ["6e A", "1er trimestre", "Mathématiques", "Devoir 1", M0, A0, 14.5, 20, "M. Sow"], ["6e A", "1er trimestre", "Histoire-géographie", "Note du trimestre", M0, A0, 6, 10, ""],
      ["5e B", "1er trimestre", "Français", "Note du trimestre", M1, P1, "abs", 20, ""]],
    appreciations: [["Classe", "Période", "Matière", "Matricule", "Élève", "Appréciation de l'enseignant", "Saisie par"], ["6e A", "1er trimestre", "Mathématiques", M0, A0, "Bon travail", "M. Sow"]],
    planning: [["Classe", "Période", "Date", "Matière", "Évaluation", "Type", "Poids", "Notes saisies", "Effectif", "État"], ["6e A", "1er trimestre", "06/10/2025", "Mathématiques", "Devoir 1", "Devoir", 2, 1, 1, "Notes saisies"]],
    // (14.5 × 4 + 12 × 2) / 6; the hour of absence comes from the roll call.
    conseil: [["Classe", "Période", "Matricule", "Élève", "Moyenne", "Appréciation du conseil", "Absences (heures)", "Conduite", "Décision"],
      ["6e A", "1er trimestre", M0, A0, 13.67, "Élève sérieuse", 1, "Bonne", ""], ["6e A", "2e trimestre", M0, A0, "", "", "", "", ""], ["6e A", "3e trimestre", M0, A0, "", "", "", "", "Admise en classe supérieure"],
      ["5e B", "1er trimestre", M1, P1, "", "", "", "", ""], ["5e B", "2e trimestre", M1, P1, "", "", "", "", ""], ["5e B", "3e trimestre", M1, P1, "", "", "", "", ""]],
    // The averages of the report card and the council (the evaluation's grade counts); one term graded: no annual average yet.
    promotion: [["Classe", "Matricule", "Élève", "1er trim.", "2e trim.", "3e trim.", "Moy. annuelle", "Rang", "Proposition", "Décision du conseil"],
      ["6e A", M0, A0, 13.67, "", "", "", "", "", "Admise en classe supérieure"], ["5e B", M1, P1, "", "", "", "", "", "", ""]],
    // The rankings as the proclamation screen shows them.
    resultats: [["Classe", "Période", "Rang", "Ex æquo", "Matricule", "Élève", "Moyenne", "Mention"],
      ["6e A", "1er trimestre", 1, "", M0, A0, 13.67, "Tableau d'honneur"], ["6e A", "2e trimestre", "", "", M0, A0, "", ""], ["6e A", "3e trimestre", "", "", M0, A0, "", ""],
      ["6e A", "Année", "", "", M0, A0, "", ""], ["5e B", "1er trimestre", "", "", M1, P1, "", ""], ["5e B", "2e trimestre", "", "", M1, P1, "", ""],
      ["5e B", "3e trimestre", "", "", M1, P1, "", ""], ["5e B", "Année", "", "", M1, P1, "", ""]],
    archives: [["Année", "Matricule", "Élève", "Classe", "Moy. ann.", "Décision"], ["2024-2025", "2024-0007", "KABORÉ Awa", "CM2", 13.26, "Admise en 6e"]],
    certificats: [["Numéro", "Document", "Matricule", "Élève", "Classe", "Délivré le", "Par"], ["CS-2025-0001", "Certificat de scolarité", M0, A0, "6e A", "03/10/2025", "Mme Diallo"]],
    emplois: [["Classe", "Jour", "Heure", "Matière", "Enseignant", "Salle"], ["6e A", "Lundi", "1re heure", "Mathématiques", "M. Sow", "B2"]],
    calendrier: [["Genre", "Nom", "Du", "Au", "Classe", "Heure", "Jours de classe"], ["Période", "1er trimestre", "01/09/2025", "19/12/2025", "", "", 80],
      ["Période", "2e trimestre", "05/01/2026", "27/03/2026", "", "", 60], ["Période", "3e trimestre", "06/04/2026", "10/07/2026", "", "", 70],
      ["Congé", "Vacances de Noël", "20/12/2025", "04/01/2026", "", "", ""], ["Conseil de classe", "1er trimestre", "17/12/2025", "", "6e A", "15:00", ""]],
    paiements: [["Reçu", "Numéro famille", "Date", "Élève", "Matricule", "Famille", "Motif", "Mode", "Montant", "Annulé"], ["000001", 1, "01/10/2025", A0, M0, "Ouédraogo (FAM-00001)", "Scolarité", "Espèces", 25000, ""]],
    caisse: [["Jour", "Paiements", "Total", "Par mode", "Par caissier", "Clôturée par", "Clôturée le"], ["01/10/2025", 1, 25000, "Espèces 25000", "Mme Diallo 25000", "Mme Diallo", "2025-10-01 18:00:00"]],
    depenses: [["Date", "Objet", "Catégorie", "Fournisseur", "N° de pièce", "Mode", "Montant", "Saisie par", "Annulée", "Raison"], ["02/10/2025", "Craies", "Fournitures", "Librairie du Centre", "F-12", "Espèces", 15000.5, "Mme Diallo", "", ""]],
    tickets: [["Matricule", "Nom et prénom", "Classe", "Ticket", "Vendus", "Utilisés", "Restants"], [M0, A0, "6e A", "Cantine", 10, 1, 9]],
    frais: [["Année", "Classe", "Type de frais", "Montant", "Échéances", "Payé par"], ["2025-2026", "6e A", "Scolarité", 90000, "01/10/2025 : 45000 ; 05/01/2026 : 45000", "tous les élèves"]],
    remises: [["Année", "Bénéficiaire", "Frais", "Genre", "Valeur", "Motif", "Retirée"], ["", FAM, "Scolarité", "Réduction en pourcentage", 10, "Fratrie", ""]],
    modalites: [["Numéro de famille", "Famille", "Modalités", "Tout dû le", "Première mensualité", "Mensualités", "Le jour", "Remarque"], ["FAM-00001", "Ouédraogo", "Mensualités égales", "", "2025-10", 9, 5, "Accord du directeur"]],
    // 90 000 less 10 % for the family, 25 000 paid; the class fee of 5e B unpaid.
    impayes: [["Famille ou élève", "Élèves", "Dû à cette date", "Payé", "En retard", "Relances", "Dernière relance"],
      [P1 + " (" + M1 + ")", P1 + " (5e B)", 95000, 0, 95000, 1, "01/12/2025"], [FAM, A0 + " (6e A)", 81000, 25000, 56000, 1, "02/11/2025"]],
    relances: [["Date", "Famille ou élève", "Niveau", "Montant en retard", "Par"], ["02/11/2025", FAM, 1, 20000, "Mme Diallo"], ["01/12/2025", P1, 2, 47500.5, "M. Sarr"]],
    // The family pays 81 000 in nine months from October; 5e B's fee is due at the start of the year;
    // 15 000,5 of expenses count as 15 001 in a currency without cents.
    "tableau-mois": [["Mois", "Attendu", "Encaissé", "Dépenses", "Solde"], ["août 2025", 0, 0, 0, 0], ["septembre 2025", 95000, 0, 0, 0], ["octobre 2025", 9000, 25000, 15001, 9999]]
      .concat(["novembre 2025", "décembre 2025", "janvier 2026", "février 2026", "mars 2026", "avril 2026", "mai 2026", "juin 2026"].map((m) => [m, 9000, 0, 0, 0]),
        [["juillet 2026", 0, 0, 0, 0], ["Année", 176000, 25000, 15001, 9999]]),
    "tableau-classes": [["Classe", "Attendu", "Encaissé", "En retard", "Taux (%)"], ["6e A", 81000, 25000, 56000, 30.9], ["5e B", 95000, 0, 95000, 0]],
    personnel: [["Matricule", "Nom et prénom", "Sexe", "Fonction", "Contrat", "Embauche", "Fin", "Téléphone", "Compte", "Matières enseignées"],
      ["P-001", "KABORÉ Issa", "M", "Enseignant", "CDI", "02/09/2024", "", "70 00 00 01", "prof.maths (Enseignant)", "Physique, Mathématiques (6e A)"]],
    pointage: [["Date", "Personne", "Fonction", "Type", "Jours d'absence", "Minutes de retard", "Justifiée", "Motif", "Saisi par"], ["01/10/2025", "KABORÉ Issa", "Enseignant", "Absence", 0.5, "", "non", "", "M. Sarr"]],
    salaires: [["Nom et prénom", "Fonction", "Contrat", "Salaire de base", "Taux horaire", "Primes", "Retenues"], ["KABORÉ Issa", "Enseignant", "CDI", 150000, 0, "Prime de transport 10000", "Cotisation sociale 5 %"]],
    "bulletins-paie": [["Mois", "Nom et prénom", "Fonction", "Brut", "Retenues", "Prêts et avances", "Net à payer", "Établi par"], ["octobre 2025", "Kaboré Issa", "Enseignant", 160000, 8000, 20000, 132000, "Mme Diallo"]],
    prets: [["Personne", "Fonction", "Nature", "Motif", "Accordé le", "Montant", "Retenue mensuelle", "Première retenue", "Remboursé", "Reste dû", "Annulé"],
      ["KABORÉ Issa", "Enseignant", "Prêt", "Frais médicaux", "25/09/2025", 60000, 20000, "octobre 2025", 20000, 40000, ""]],
    attestations: [["Numéro", "Document", "Personne", "Fonction", "Délivré le", "Par"], ["AT-2025-0001-DIRECTION", "Attestation de travail", "Kaboré Issa", "Enseignant", "04/10/2025", "Mme Diallo"]],
  };
  // Members of the document that hold settings, not lists of records.
  const SETTINGS = ["school", "seq", "seuils"];

  it("chaque liste du document montrée par un écran a son export, sous le droit d'un écran", async () => {
    const c = await A.evaluate((settings) => {
      const from = new Set(OvApp.sheetLists.flatMap((x) => x.from || []));
      const rights = new Set(Object.keys(OvApp.views).map((v) => OvApp.views[v].right || v));
      const members = [...new Set(OvApp.docParts.concat(OvApp.LISTS))];
      return { members, from: [...from], names: OvApp.sheetLists.map((x) => x.name),
        noRight: OvApp.sheetLists.filter((x) => !rights.has(x.right)).map((x) => x.name),
        listsAmongSettings: settings.filter((k) => Array.isArray(OvNet.doc[k])) };
    }, SETTINGS);
    assert.ok(c.members.length >= 40, "membres du document : " + c.members.length);
    assert.deepEqual(c.members.filter((m) => !SETTINGS.includes(m) && !c.from.includes(m)), [], "listes sans export");
    assert.deepEqual(c.from.filter((m) => !c.members.includes(m)), [], "exports d'un membre inconnu");
    assert.deepEqual(c.listsAmongSettings, []);
    assert.deepEqual(c.noRight, [], "droit d'aucun écran");
    assert.equal(new Set(c.names).size, c.names.length, "noms en double");
    assert.deepEqual(c.names.slice().sort(), Object.keys(EXPECTED).concat(["journal"]).sort());
  });

  it("chaque liste : ses titres, ses lignes, les noms à la place des numéros, les montants en nombres", async () => {
    const got = await rowsOf(A);
    const journal = got.journal;
    delete got.journal;
    for (const name of Object.keys(EXPECTED)) assert.deepEqual(got[name], EXPECTED[name], name);
    assert.deepEqual(Object.keys(got).sort(), Object.keys(EXPECTED).sort());
    // The log, latest first, as the document holds it.
    const log = await A.evaluate(() => OvNet.doc.journal.slice().reverse().map((j) => [j.t, j.u, j.a, j.d]));
    assert.ok(log.length > 0);
    assert.deepEqual(journal, [["Date et heure", "Utilisateur", "Action", "Détail"]].concat(log));
    // One class only, where the list goes by class.
    const one = await A.evaluate(() => {
      const out = {};
      for (const x of OvApp.sheetLists) if (x.byClass) out[x.name] = OvApp.exportRows(x, "c2").length - 1;
      return out;
    });
    assert.deepEqual(one, { eleves: 1, matieres: 1, dossiers: 0, medical: 0, convocations: 0, messages: 0, appels: 0, absences: 1, cahier: 0, notes: 1, appreciations: 0,
      planning: 0, conseil: 3, promotion: 1, resultats: 4, emplois: 0, tickets: 0, frais: 0, impayes: 1 });
    // Every title and column title has its English text.
    const missing = await A.evaluate(() => {
      const I = OvI18n, T = I.table(), out = new Set();
      for (const x of OvApp.sheetLists) for (const t of [x.title].concat(x.rows("")[0])) if (!Object.prototype.hasOwnProperty.call(T, t) && I.t(t, "en") === t) out.add(t);
      return [...out];
    });
    assert.deepEqual(missing, []);
  });

  it("chaque rôle n'exporte que les listes de ses écrans, un enseignant celles de ses matières", async () => {
    const cookie = await postSession(srv);
    await until(async () => ((await serverState(srv, cookie, DIR.login, DIR.pass)).json.db.users || []).some((u) => u.login === PROF.login), "comptes sur le serveur");
    const office = ["absences", "appels", "attestations", "cahier", "caisse", "calendrier", "certificats", "classes", "convocations", "depenses", "dossiers", "eleves", "emplois",
      "familles", "frais", "impayes", "matieres", "medical", "messages", "modalites", "paiements", "personnel", "planning", "pointage", "promotion", "relances", "remises", "resultats",
      "tableau-classes", "tableau-mois", "tickets"];
    const teacher = ["absences", "appels", "appreciations", "cahier", "calendrier", "convocations", "dossiers", "eleves", "emplois", "messages", "notes", "planning", "resultats"];
    for (const [who, want] of [[SEC, office], [PROF, teacher]]) {
      const B = await openPost(browser, srv.url("ancien"), srv.key);
      await signInHome(B, who.login, who.pass);
      await go(B, "tableurs");
      const offered = await B.$$eval("[data-t=export-liste] option", (os) => os.map((o) => o.value));
      assert.deepEqual(offered.slice().sort(), want, who.login);
      assert.deepEqual(await B.evaluate(() => OvApp.exportableLists().map((x) => x.name).sort()), want);
      if (who === PROF) {
        // His subject only; the roll calls and absences of his class only.
        // He reads English: the column titles are in English, the records as they were written.
        const r = await rowsOf(B, ["notes", "appreciations", "planning", "appels", "absences"]);
        assert.deepEqual(r.notes[0], ["Class", "Term", "Subject", "Assessment", "Reg. no.", "Pupil", "Grade", "Graded out of", "Entered by"]);
        const en = (rows) => B.evaluate((h) => h.map((x) => OvI18n.t(x, "en")), rows[0]);
        for (const [name, rows] of [["notes", EXPECTED.notes.slice(0, 2)], ["appreciations", EXPECTED.appreciations], ["planning", EXPECTED.planning],
          ["appels", EXPECTED.appels], ["absences", EXPECTED.absences.slice(0, 2)]]) {
          assert.deepEqual(r[name], [await en(rows)].concat(rows.slice(1)), name);
          assert.notDeepEqual(r[name][0], rows[0], name);
        }
      }
      assert.deepEqual(B.errors || [], []);
      await B.context().close();
    }
  });

  it("l'historique des relances en CSV et en XLSX, égal à ce que l'écran montre", async () => {
    await go(A, "relances");
    const screen = await A.$$eval("[data-t=liste-historique] tbody tr", (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));
    assert.equal(screen.length, 2);
    await go(A, "tableurs");
    await A.selectOption("[data-t=export-liste]", "relances");
    assert.equal(await A.locator("[data-t=export-classe]").isHidden(), true);
    const [dcsv] = await Promise.all([A.waitForEvent("download"), A.click("[data-t=export-csv]")]);
    assert.match(dcsv.suggestedFilename(), /^historique-des-relances-\d{8}\.csv$/);
    const csv = Papa.parse(fs.readFileSync(await dcsv.path(), "utf8").slice(1), { delimiter: ";", skipEmptyLines: true }).data;
    const [dx] = await Promise.all([A.waitForEvent("download"), A.click("[data-t=export-xlsx]")]);
    const wb = new ExcelJS.Workbook();
    await wb.xlsx.readFile(await dx.path());
    const xrows = [];
    wb.worksheets[0].eachRow((row) => xrows.push(row.values.slice(1).map((v) => (v == null ? "" : v))));
    assert.deepEqual(csv[0], EXPECTED.relances[0]);
    assert.deepEqual(xrows[0], EXPECTED.relances[0]);
    // Amounts are numbers in the workbook, with a decimal comma in the CSV file.
    assert.deepEqual(xrows.slice(1).map((r) => [typeof r[2], typeof r[3]]), [["number", "number"], ["number", "number"]]);
    assert.deepEqual(csv.slice(1).map((r) => r[3]), ["20000", "47500,5"]);
    const money = (v) => A.evaluate((v) => OvLogic.fmtMoney(v, OvApp.devise()), v);
    const shown = async (r, num) => [r[0], r[1], String(r[2]), await money(num(r[3])), r[4]];
    const fromCsv = await Promise.all(csv.slice(1).map((r) => shown(r, (s) => Number(s.replace(",", ".")))));
    const fromXlsx = await Promise.all(xrows.slice(1).map((r) => shown(r, Number)));
    const order = (l) => l.slice().sort((a, b) => (a[0] < b[0] ? -1 : 1));
    assert.deepEqual(order(fromCsv), order(screen));
    assert.deepEqual(order(fromXlsx), order(screen));
    // The export is written in the log.
    assert.ok((await A.evaluate(() => OvNet.doc.journal.map((j) => j.a + " : " + j.d))).some((l) => /^Export de liste : Historique des relances \(2 lignes, XLSX\)$/.test(l)));
  });
});
