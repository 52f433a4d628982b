// Staff screens in real browsers against the real server, two posts: the
// office makes the records and notes an absence, the head office sets the
// salary elements, grants a loan and an advance, establishes and prints the
// pay slips and the pay journal; the office cannot reach the salaries, not
// even from the console; work certificates; a 3,000-person staff list.
// Screenshots go to build/screenshots (OV_SCREENSHOTS=docs/screenshots refreshes the documented ones).
import { describe, it, before, after } from "node:test";
import assert from "node:assert/strict";
import { startServer, launchBrowser, until, postSession, SCREENSHOTS, openPost, go, firstStart, signInHome, schoolDoc, screenshotTo, redrawTime } from "./harness.mjs";

const ADMIN = { nom: "Mme Diallo", login: "direction", pass: "motdepasse-1" };
const SEC = { nom: "M. Traoré", login: "secretariat", pass: "secret-pass-1" };
const PROF = { nom: "M. Sow", login: "prof.maths", pass: "prof-pass-1" };
const SHOTS = SCREENSHOTS;
const shot = (page, name, fullPage = false) => screenshotTo(SHOTS, page, name, { fullPage, clearToasts: true });

// Accounts of the office and of a teacher, a class whose mathematics the teacher gives.
async function school(page) {
  await page.evaluate(async ([sec, prof]) => {
    const d = OvNet.doc;
    d.school.directeur = "Mme Diallo"; d.school.ville = "Bobo-Dioulasso";
    d.classes.push({ id: "c1", nom: "6e A", frais: 90000 });
    d.subjects.push({ id: "m1", classe: "c1", nom: "Mathématiques", coef: 4, max: 20, ordre: 1, profId: "u-prof", prof: prof.nom });
    for (const [id, u, role] of [["u-sec", sec, "Secrétariat"], ["u-prof", prof, "Enseignant"]]) {
      const pw = await OvCrypto.hashPassword(u.pass);
      d.users.push({ id, login: u.login, nom: u.nom, role, salt: pw.salt, hash: pw.hash, it: pw.it });
    }
    await OvNet.save();
    OvApp.render();
  }, [SEC, PROF]);
}

describe("personnel : fiches, présences, salaires, prêts, attestations", () => {
  let srv, browser, cookie, A, B;
  const serverDoc = (model) => schoolDoc(srv, cookie, ADMIN, model);
  before(async () => {
    srv = await startServer();
    browser = await launchBrowser();
    cookie = await postSession(srv);
    A = await openPost(browser, srv.url("ancien"), srv.key);
    await firstStart(A, "Collège Les Manguiers", ADMIN);
    await school(A);
    B = await openPost(browser, srv.url("ancien"), srv.key);
    await signInHome(B, SEC.login, SEC.pass);
  });
  after(async () => {
    if (browser) await browser.close();
    if (srv) await srv.close();
  });

  it("le secrétariat crée les fiches, liées au compte quand il existe ; la direction les voit", async () => {
    const menu = await B.locator("[data-t=menu] a").evaluateAll((as) => as.map((a) => a.dataset.t));
    assert.ok(menu.includes("menu-personnel") && menu.includes("menu-pointage") && menu.includes("menu-attestations"), menu.join(" "));
    assert.ok(!menu.includes("menu-salaires") && !menu.includes("menu-prets"), menu.join(" "));
    await go(B, "personnel");
    await B.waitForSelector("text=Aucune fiche du personnel");
    // The screen's help: its sections of the guide.
    await B.click("[data-t=aide]");
    await B.waitForSelector("[data-t=dialogue-aide] >> text=Personnel › Personnel et enseignants");
    await B.keyboard.press("Escape");
    await B.click("[data-t=nouvel-agent]");
    await B.selectOption("[data-t=a-compte]", { label: "M. Sow (prof.maths, Enseignant)" });
    assert.equal(await B.inputValue("[data-t=a-nom]"), "Sow");
    assert.equal(await B.inputValue("[data-t=a-fonction]"), "Enseignant");
    await B.fill("[data-t=a-prenom]", "Moussa");
    await B.click("[data-t=dialogue-agent] [data-t=enregistrer]");
    await B.waitForSelector("[data-t=dialogue-agent] [data-t=dialogue-erreur] >> text=Indiquez la date d'embauche.");
    await B.fill("[data-t=a-embauche]", "2019-09-02");
    await B.fill("[data-t=a-matricule]", "P-001");
    await B.fill("[data-t=a-tel]", "70 11 22 33");
    await B.click("[data-t=dialogue-agent] [data-t=enregistrer]");
    await B.waitForSelector("[data-t=dialogue-agent]", { state: "detached" });
    await B.click("[data-t=nouvel-agent]");
    await B.fill("[data-t=a-nom]", "Ouédraogo");
    await B.fill("[data-t=a-prenom]", "Aïcha");
    await B.selectOption("[data-t=a-sexe]", "F");
    await B.fill("[data-t=a-fonction]", "Comptable");
    await B.selectOption("[data-t=a-contrat]", "cdd");
    await B.fill("[data-t=a-embauche]", "2021-10-01");
    await B.click("[data-t=dialogue-agent] [data-t=enregistrer]");
    await B.waitForSelector("[data-t=dialogue-agent]", { state: "detached" });
    const rows = await B.locator("[data-t=liste-personnel] tbody tr").evaluateAll((trs) => trs.map((tr) => [...tr.cells].slice(0, 7).map((c) => c.textContent)));
    assert.deepEqual(rows, [
      ["OUÉDRAOGO Aïcha", "Comptable", "CDD", "01/10/2021", "", "aucun", ""],
      ["SOW MoussaP-001", "Enseignant", "CDI", "02/09/2019", "70 11 22 33", "prof.maths (Enseignant)", "Mathématiques (6e A)"],
    ]);
    await shot(B, "app-personnel");
    const db = await until(async () => { const d = await serverDoc(); return d.staff && d.staff.length === 2 ? d : null; }, "fiches sur le serveur");
    const sow = db.staff.find((a) => a.nom === "Sow");
    assert.deepEqual([sow.compte, sow.fonction, sow.contrat, sow.embauche, sow.par], ["u-prof", "Enseignant", "cdi", "2019-09-02", SEC.nom]);
    assert.ok(db.journal.some((j) => j.a === "Fiche du personnel créée" && j.d === "SOW Moussa — Enseignant" && j.u === SEC.nom));
    // The account is linked once only.
    await B.click("[data-t=nouvel-agent]");
    assert.equal(await B.locator("[data-t=a-compte] option", { hasText: "prof.maths" }).count(), 0);
    await B.keyboard.press("Escape");

    await go(A, "personnel");
    await A.waitForSelector("[data-t=liste-personnel] >> text=OUÉDRAOGO Aïcha", { timeout: 15000 });
    await A.fill("[data-t=filtre-personnel]", "compta");
    await until(async () => (await A.locator("[data-t=liste-personnel] tbody tr").count()) === 1, "filtre");
    await A.fill("[data-t=filtre-personnel]", "");
    assert.deepEqual(A.errors || [], []);
    assert.deepEqual(B.errors || [], []);
  });

  it("absences du personnel et totaux du mois", async () => {
    await go(B, "pointage");
    await B.fill("[data-t=pointage-mois]", "2026-01");
    await B.waitForSelector("text=Aucune absence ni aucun retard du personnel ce mois-ci.");
    const note = async (who, date, type, extra) => {
      await B.click("[data-t=nouvelle-absence-personnel]");
      await B.selectOption("[data-t=pa-agent]", { label: who });
      await B.fill("[data-t=pa-date]", date);
      await B.selectOption("[data-t=pa-type]", type);
      await extra();
      await B.click("[data-t=dialogue-absence-personnel] [data-t=enregistrer]");
    };
    await note("SOW Moussa — Enseignant", "2026-01-12", "A", async () => {});
    await B.waitForSelector("[data-t=dialogue-absence-personnel]", { state: "detached" });
    await note("SOW Moussa — Enseignant", "2026-01-13", "A", async () => { await B.selectOption("[data-t=pa-jours]", "0.5"); await B.check("[data-t=pa-justifiee]"); });
    await B.waitForSelector("[data-t=dialogue-absence-personnel] [data-t=dialogue-erreur] >> text=Indiquez le motif");
    await B.fill("[data-t=pa-motif]", "Maladie");
    await B.click("[data-t=dialogue-absence-personnel] [data-t=enregistrer]");
    await B.waitForSelector("[data-t=dialogue-absence-personnel]", { state: "detached" });
    await note("OUÉDRAOGO Aïcha — Comptable", "2026-01-14", "R", async () => { await B.fill("[data-t=pa-minutes]", "25"); });
    await B.waitForSelector("[data-t=dialogue-absence-personnel]", { state: "detached" });
    // The same person twice the same day: the record is changed, not doubled.
    await note("SOW Moussa — Enseignant", "2026-01-12", "R", async () => { await B.fill("[data-t=pa-minutes]", "5"); });
    await B.waitForSelector("[data-t=dialogue-absence-personnel] [data-t=dialogue-erreur] >> text=déjà inscrit ce jour-là");
    await B.keyboard.press("Escape");
    assert.equal(await B.locator("[data-t=liste-pointage] tbody tr").count(), 3);
    // A record corrected: the person and the day stay, the minutes change.
    await B.locator("[data-t=liste-pointage] tr", { hasText: "OUÉDRAOGO" }).locator("[data-t^=modifier-pointage-]").click();
    assert.equal(await B.locator("[data-t=pa-agent]").isDisabled(), true);
    await B.fill("[data-t=pa-minutes]", "30");
    await B.click("[data-t=dialogue-absence-personnel] [data-t=enregistrer]");
    await B.waitForSelector("[data-t=dialogue-absence-personnel]", { state: "detached" });
    await B.waitForSelector("[data-t=liste-pointage] >> text=Retard (30 min)");
    assert.equal(await B.locator("[data-t=liste-pointage] tbody tr").count(), 3);
    await shot(B, "app-pointage");
    await B.click("[data-t=pointage-totaux]");
    const tot = await B.locator("[data-t=liste-pointage-totaux] tbody tr").evaluateAll((trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));
    assert.deepEqual(tot, [["OUÉDRAOGO Aïcha", "Comptable", "0", "0", "0", "1", "30"], ["SOW Moussa", "Enseignant", "1,5", "0,5", "1", "0", "0"]]);
    await shot(B, "app-pointage-totaux", true);
    await B.emulateMedia({ media: "print" });
    assert.equal(await B.locator("[data-t=pointage-imprimer]").isVisible(), false);
    assert.equal(await B.locator("[data-t=pointage-releve]").isVisible(), true);
    await B.emulateMedia({ media: "screen" });
    const db = await until(async () => { const d = await serverDoc(); return d.staffAttendance && d.staffAttendance.length === 3 ? d : null; }, "absences sur le serveur");
    const sow = db.staff.find((a) => a.nom === "Sow");
    assert.deepEqual(db.staffAttendance.filter((r) => r.agent === sow.id).map((r) => [r.id, r.type, r.jours, r.justifie, r.motif]).sort(),
      [["pa|" + sow.id + "|2026-01-12", "A", 1, false, ""], ["pa|" + sow.id + "|2026-01-13", "A", 0.5, true, "Maladie"]]);
  });

  it("la direction fixe les salaires, accorde un prêt et une avance, établit et imprime les bulletins ; le secrétariat n'y a pas accès", async () => {
    await go(A, "salaires");
    await A.fill("[data-t=salaires-mois]", "2026-01");
    await A.click("[data-t=salaires-elements]");
    const sowId = await A.evaluate(() => OvNet.doc.staff.find((a) => a.nom === "Sow").id);
    const aichaId = await A.evaluate(() => OvNet.doc.staff.find((a) => a.nom === "Ouédraogo").id);
    await A.click("[data-t=salaire-" + sowId + "]");
    await A.fill("[data-t=sa-base]", "150 000");
    await A.fill("[data-t=sa-taux]", "2000");
    await A.fill("[data-t=sa-primes]", "Prime de transport : 10 000");
    await A.fill("[data-t=sa-retenues]", "Cotisation sociale : 5 %\nMutuelle 2000");
    await A.click("[data-t=dialogue-salaire] [data-t=enregistrer]");
    await A.waitForSelector("[data-t=dialogue-salaire] [data-t=dialogue-erreur] >> text=Retenues — Ligne 2 : écrivez « libellé : montant ».");
    await A.fill("[data-t=sa-retenues]", "Cotisation sociale : 5 %\nMutuelle : 2000");
    await A.click("[data-t=dialogue-salaire] [data-t=enregistrer]");
    await A.waitForSelector("[data-t=dialogue-salaire]", { state: "detached" });
    await A.click("[data-t=salaire-" + aichaId + "]");
    await A.fill("[data-t=sa-base]", "120000");
    await A.click("[data-t=dialogue-salaire] [data-t=enregistrer]");
    await A.waitForSelector("[data-t=dialogue-salaire]", { state: "detached" });
    await shot(A, "app-salaires-elements");

    await go(A, "prets");
    await A.waitForSelector("text=Aucun prêt ni aucune avance pour ces critères.");
    const grant = async (who, type, amount, months, first) => {
      await A.click("[data-t=nouveau-pret]");
      await A.selectOption("[data-t=pr-agent]", { label: who });
      await A.selectOption("[data-t=pr-type]", type);
      await A.fill("[data-t=pr-montant]", amount);
      await A.fill("[data-t=pr-nombre]", months);
      await A.fill("[data-t=pr-debut]", first);
      await A.fill("[data-t=pr-motif]", type === "pret" ? "Frais médicaux" : "");
      await A.click("[data-t=dialogue-pret] [data-t=enregistrer]");
      await A.waitForSelector("[data-t=dialogue-pret]", { state: "detached" });
    };
    await grant("SOW Moussa — Enseignant", "pret", "60 000", "3", "2026-01");
    assert.equal(await A.locator("[data-t=liste-prets] tbody tr").count(), 1);
    await grant("OUÉDRAOGO Aïcha — Comptable", "avance", "20000", "1", "2026-01");
    const loans = await A.locator("[data-t=liste-prets] tbody tr").evaluateAll((trs) => trs.map((tr) => [...tr.cells].slice(0, 8).map((c) => c.textContent)));
    assert.deepEqual(loans.map((r) => [r[0], r[2], r[3], r[5]]).sort(), [
      ["OUÉDRAOGO Aïcha — Comptable", "20\u202f000 FCFA", "20\u202f000 FCFAdès janvier 2026", "20\u202f000 FCFA"],
      ["SOW Moussa — Enseignant", "60\u202f000 FCFA", "20\u202f000 FCFAdès janvier 2026", "60\u202f000 FCFA"],
    ]);
    await shot(A, "app-prets");

    // Meanwhile the office, on its post, sees no salary and cannot write one.
    const res = await B.evaluate(async (id) => {
      OvNet.doc.salaries.push({ id: "sal|" + id, agent: id, base: 999999 });
      return OvNet.save();
    }, sowId);
    assert.equal(res.ok, false);
    assert.equal(res.error, "Modification refusée : le profil « Secrétariat » ne peut pas modifier les éléments de salaire.");
    await until(() => B.evaluate(() => OvNet.doc.salaries.length === 2 && !OvNet.doc.salaries.some((s) => s.base === 999999)), "poste du secrétariat revenu au serveur");
    await B.evaluate(() => OvApp.go("salaires"));
    await B.waitForSelector("[data-t=ecran-accueil]");
    assert.equal(await B.locator("[data-t=ecran-salaires]").count(), 0);

    await go(A, "salaires");
    await A.click("[data-t=salaires-bulletins]");
    await A.click("[data-t=mois-" + sowId + "]");
    await A.fill("[data-t=pm-heures]", "4");
    await A.fill("[data-t=pm-primes]", "Prime d'examen : 5000");
    await A.click("[data-t=dialogue-paie-mois] [data-t=enregistrer]");
    await A.waitForSelector("[data-t=dialogue-paie-mois]", { state: "detached" });
    await A.click("[data-t=etablir-" + sowId + "]");
    await A.waitForSelector("[data-t=dialogue-bulletin-paie]");
    const lines = await A.locator("[data-t=bulletin-paie] table.lines tbody tr").evaluateAll((trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));
    // 150 000 + 4 h × 2 000 + 10 000 + 5 000 = 173 000; a day unjustified 5 000; 5 % 8 650; mutual 2 000; the loan 20 000.
    assert.deepEqual(lines, [
      ["Salaire de base", "", "150\u202f000 FCFA", ""], ["Heures effectuées", "4 h × 2\u202f000", "8\u202f000 FCFA", ""],
      ["Prime de transport", "", "10\u202f000 FCFA", ""], ["Prime d'examen", "", "5\u202f000 FCFA", ""],
      ["Absences non justifiées", "1 j × 5\u202f000", "", "5\u202f000 FCFA"], ["Cotisation sociale", "5 % de 173\u202f000", "", "8\u202f650 FCFA"],
      ["Mutuelle", "", "", "2\u202f000 FCFA"], ["Remboursement de prêt (Frais médicaux)", "reste 40\u202f000", "", "20\u202f000 FCFA"],
      ["Totaux", "173\u202f000 FCFA", "35\u202f650 FCFA"], ["Net à payer", "137\u202f350 FCFA"],
    ]);
    assert.equal(await A.textContent("[data-t=bulletin-paie-lettres]"), "Arrêté le présent bulletin à la somme nette de cent trente-sept mille trois cent cinquante FCFA.");
    await A.evaluate(() => { document.querySelector(".backdrop").scrollTop = 0; document.querySelector("form.dlg").scrollTop = 0; });
    await shot(A, "app-bulletin-paie");
    // On paper only the slip is left.
    await A.emulateMedia({ media: "print" });
    await A.evaluate(() => document.body.classList.add("print-dialog"));
    assert.equal(await A.locator("[data-t=menu]").isVisible(), false);
    assert.equal(await A.locator("[data-t=bulletin-paie]").isVisible(), true);
    await A.evaluate(() => document.body.classList.remove("print-dialog"));
    await A.emulateMedia({ media: "screen" });
    await A.keyboard.press("Escape");
    await A.click("[data-t=etablir-" + aichaId + "]");
    await A.waitForSelector("[data-t=dialogue-bulletin-paie] >> text=Remboursement d'avance");
    assert.equal(await A.textContent("[data-t=bulletin-paie-net]"), "100\u202f000 FCFA");
    await A.keyboard.press("Escape");
    await A.waitForSelector("[data-t=rouvrir-bulletin-" + aichaId + "]");
    await shot(A, "app-salaires-bulletins");
    // The month's slips printed in one go, one a page.
    await A.click("[data-t=bulletins-imprimer]");
    await A.waitForSelector("[data-t=dialogue-bulletins-paie] >> text=2 bulletin(s) de paie — janvier 2026");
    assert.deepEqual(await A.locator("[data-t=dialogue-bulletins-paie] [data-t=bulletin-paie-net]").allTextContents(), ["100\u202f000 FCFA", "137\u202f350 FCFA"]);
    await A.keyboard.press("Escape");

    const db = await until(async () => { const d = await serverDoc(); return d.payslips && d.payslips.filter((p) => p.valide).length === 2 ? d : null; }, "bulletins sur le serveur");
    const slip = db.payslips.find((p) => p.agent === sowId);
    assert.deepEqual([slip.id, slip.calc.brut, slip.calc.net, slip.remboursements.length, slip.heures, slip.par], ["ps|" + sowId + "|2026-01", 173000, 137350, 1, 4, ADMIN.nom]);
    assert.ok(db.journal.some((j) => j.a === "Bulletin de paie établi" && j.d === "SOW Moussa — janvier 2026 : net 137\u202f350 FCFA"));

    // The pay journal of the month, with its totals.
    await A.click("[data-t=salaires-journal]");
    assert.equal(await A.textContent("[data-t=journal-total]"), "Total (2 personnes)293\u202f000 FCFA15\u202f650 FCFA40\u202f000 FCFA237\u202f350 FCFA");
    await shot(A, "app-journal-paie", true);
    // Reopened, a slip gives back what it took off the advance; established again, it takes it again.
    await A.click("[data-t=salaires-bulletins]");
    await A.click("[data-t=rouvrir-bulletin-" + aichaId + "]");
    await A.click("[data-t=confirmation] [data-t=confirmer]");
    await A.waitForSelector("[data-t=etablir-" + aichaId + "]");
    let back = await until(async () => { const d = await serverDoc(); const p = d.payslips.find((x) => x.agent === aichaId); return p && !p.valide ? p : null; }, "bulletin rouvert");
    assert.deepEqual([back.calc, back.remboursements], [undefined, undefined]);
    await go(A, "prets");
    assert.equal(await A.locator("[data-t=liste-prets] tbody tr").count(), 2);
    await go(A, "salaires");
    await A.click("[data-t=etablir-" + aichaId + "]");
    await A.waitForSelector("[data-t=bulletin-paie-net] >> text=100\u202f000 FCFA");
    await A.keyboard.press("Escape");
    // The advance is paid back, the loan carries on in February.
    await go(A, "prets");
    assert.equal(await A.locator("[data-t=liste-prets] tbody tr").count(), 1);
    const loanId = db.loans.find((p) => p.agent === sowId).id;
    await A.click("[data-t=echeancier-" + loanId + "]");
    const sched = await A.locator("[data-t=echeancier] tbody tr").evaluateAll((trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));
    assert.deepEqual(sched, [["janvier 2026", "20\u202f000 FCFA", "40\u202f000 FCFA", "retenu"], ["février 2026", "20\u202f000 FCFA", "20\u202f000 FCFA", "prévu"], ["mars 2026", "20\u202f000 FCFA", "0 FCFA", "prévu"]]);
    await shot(A, "app-echeancier");
    await A.keyboard.press("Escape");
    assert.deepEqual(A.errors || [], []);
  });

  it("attestations de travail numérotées, au registre, réimprimées", async () => {
    if (await B.locator("[data-t=net-notice-fermer]").isVisible()) await B.click("[data-t=net-notice-fermer]");
    await go(B, "attestations");
    await B.selectOption("[data-t=at-type]", "certificat");
    await B.selectOption("[data-t=at-agent]", { label: "OUÉDRAOGO Aïcha — Comptable" });
    await B.click("[data-t=at-etablir]");
    await B.waitForSelector("[data-t=message] >> text=Le certificat de travail se délivre à la fin du contrat");
    await B.selectOption("[data-t=at-type]", "attestation");
    await B.click("[data-t=at-etablir]");
    await B.waitForSelector("[data-t=dialogue-attestation]");
    const year = new Date().getFullYear();
    assert.equal(await B.textContent("[data-t=attestation-numero]"), "N° AT-" + year + "-0001");
    assert.match(await B.textContent("[data-t=attestation]"), /atteste que Mme OUÉDRAOGO Aïcha est employée dans notre établissement depuis le 01\/10\/2021 en qualité de comptable \(CDD\)\./);
    await shot(B, "app-attestation");
    await B.keyboard.press("Escape");
    await B.waitForSelector("[data-t=liste-attestations] >> text=AT-" + year + "-0001");
    await B.click("[data-t=at-voir-AT-" + year + "-0001]");
    await B.waitForSelector("[data-t=dialogue-attestation] >> text=Mme Diallo, chef d'établissement de Collège Les Manguiers");
    await B.keyboard.press("Escape");
    const db = await until(async () => { const d = await serverDoc(); return d.staffCertificates && d.staffCertificates.length ? d : null; }, "attestation sur le serveur");
    // Numbered in the server's order, the per-user counter is left alone.
    assert.ok(!Object.keys(db.seq || {}).some((k) => k.startsWith("attest_")));
    assert.equal(db.staffCertificates[0].num, "AT-" + year + "-0001");
    assert.ok(db.journal.some((j) => j.a === "Attestation délivrée" && j.d === "Attestation de travail AT-" + year + "-0001 — OUÉDRAOGO Aïcha" && j.u === SEC.nom));
    await shot(B, "app-attestations");
    assert.deepEqual(B.errors || [], []);
  });

  it("un même compte sur deux postes établit en même temps : deux numéros différents, l'ancien numéro gardé", async () => {
    const year = new Date().getFullYear();
    // A document numbered by an earlier version, with the login.
    await A.evaluate(async (year) => {
      const d = OvNet.doc, a = d.staff.find((x) => OvStaff.name(x) === "OUÉDRAOGO Aïcha");
      d.staffCertificates.push({ id: "old1", num: "AT-" + year + "-0007-DIRECTION", type: "attestation", agent: a.id, nom: "OUÉDRAOGO Aïcha", sexe: "F",
        matricule: "", fonction: a.fonction, contrat: a.contrat, embauche: a.embauche, fin: "", par: "Mme Diallo", t: year + "-01-02 08:00:00" });
      await OvNet.save();
    }, year);
    const C = await openPost(browser, srv.url("ancien"), srv.key);
    await signInHome(C, SEC.login, SEC.pass);
    for (const p of [B, C]) {
      if (await p.locator("[data-t=net-notice-fermer]").isVisible()) await p.click("[data-t=net-notice-fermer]");
      await go(p, "attestations");
      await p.waitForSelector("[data-t=liste-attestations] >> text=AT-" + year + "-0007-DIRECTION");
      await p.selectOption("[data-t=at-type]", "attestation");
      await p.selectOption("[data-t=at-agent]", { label: "OUÉDRAOGO Aïcha — Comptable" });
    }
    await Promise.all([B.click("[data-t=at-etablir]"), C.click("[data-t=at-etablir]")]);
    const nums = [];
    for (const p of [B, C]) {
      await p.waitForSelector("[data-t=dialogue-attestation]");
      nums.push((await p.textContent("[data-t=attestation-numero]")).replace("N° ", ""));
    }
    // One rank each in the server's order, after the two documents already made.
    assert.deepEqual([...nums].sort(), ["AT-" + year + "-0003", "AT-" + year + "-0004"]);
    const db = await until(async () => { const d = await serverDoc(); return d.staffCertificates.length === 4 && d.staffCertificates.every((c) => c.num) ? d : null; }, "deux attestations numérotées");
    assert.deepEqual(db.staffCertificates.map((c) => c.num).sort(), ["AT-" + year + "-0001", "AT-" + year + "-0003", "AT-" + year + "-0004", "AT-" + year + "-0007-DIRECTION"]);
    for (const n of nums) assert.ok(db.journal.some((j) => j.a === "Attestation délivrée" && j.d === "Attestation de travail " + n + " — OUÉDRAOGO Aïcha" && j.u === SEC.nom), n);
    for (const p of [B, C]) await p.keyboard.press("Escape");
    await C.waitForSelector("[data-t=liste-attestations] >> text=AT-" + year + "-0004");
    // A document whose record the server never confirmed has no number and
    // is made again from the register, with the next rank.
    await B.evaluate(async ([year, nom]) => {
      const d = OvNet.doc, a = d.staff.find((x) => OvStaff.name(x) === "OUÉDRAOGO Aïcha");
      d.staffCertificates.push({ id: "sans-numero", type: "attestation", agent: a.id, nom: "OUÉDRAOGO Aïcha", sexe: "F", matricule: "", fonction: a.fonction,
        contrat: a.contrat, embauche: a.embauche, fin: "", par: nom, t: year + "-01-05 08:00:00" });
      await OvNet.save();
      OvApp.render();
    }, [year, SEC.nom]);
    await B.waitForSelector("[data-t=liste-attestations] >> text=sans numéro");
    await B.click("[data-t=at-refaire]");
    await B.waitForSelector("[data-t=attestation-numero] >> text=N° AT-" + year + "-0006");
    await B.keyboard.press("Escape");
    const again = await until(async () => { const d = await serverDoc(); return d.staffCertificates.some((c) => c.num === "AT-" + year + "-0006") ? d : null; }, "attestation refaite");
    const left = again.staffCertificates.find((c) => c.id === "sans-numero"), made = again.staffCertificates.find((c) => c.num === "AT-" + year + "-0006");
    assert.deepEqual([left.num, left.remplacePar, made.type, made.agent], [undefined, made.id, "attestation", left.agent]);
    await B.waitForSelector("[data-t=liste-attestations] >> text=sans numéro (remplacé)");
    assert.equal(await B.locator("[data-t=at-refaire]").count(), 0);
    assert.deepEqual(C.errors || [], []);
    await C.context().close();
    assert.deepEqual(B.errors || [], []);
  });

  it("3 000 fiches : la liste du personnel et le journal de paie se paginent et se filtrent", async () => {
    await A.evaluate(async () => {
      const d = OvNet.doc, fn = ["Enseignant", "Surveillant", "Secrétaire", "Gardien"];
      for (let i = 0; i < 3000; i++) {
        d.staff.push({ id: "g" + i, nom: "Agent" + i, prenom: "Test", fonction: fn[i % 4], contrat: i % 3 ? "cdi" : "vacataire", embauche: "2020-01-01" });
        d.salaries.push({ id: "sal|g" + i, agent: "g" + i, base: 100000 + i, tauxHoraire: 0, primes: [], retenues: [{ libelle: "Cotisation", taux: 5 }] });
      }
      await OvNet.save();
    });
    await go(A, "personnel");
    await A.waitForSelector(".pager >> text=3002 éléments");
    const measure = (sel, value) => redrawTime(A, sel, value, { box: "main.content table.list, main.content table.bt", up: "div", focus: true });
    const times = {};
    times["personnel, fonction"] = await measure("[data-t=personnel-fonction]", "Gardien");
    assert.match(await A.textContent(".pager"), /Page 1 \/ 15 · 750 éléments/);
    times["personnel, contrat"] = await measure("[data-t=personnel-contrat]", "vacataire");
    assert.match(await A.textContent(".pager"), /250 éléments/);
    times["personnel, recherche (attente de saisie de 180 ms comprise)"] = await measure("[data-t=filtre-personnel]", "agent2991");
    assert.equal(await A.locator("[data-t=liste-personnel] tbody tr").count(), 1);
    await measure("[data-t=personnel-fonction]", "");
    await measure("[data-t=personnel-contrat]", "");
    await measure("[data-t=filtre-personnel]", "");
    await go(A, "salaires");
    // A tab is drawn at once, in the click's own task.
    const tab = (t) => A.evaluate((t) => { const t0 = performance.now(); document.querySelector("[data-t=" + t + "]").click(); return performance.now() - t0; }, t);
    times["bulletins de paie, onglet (3 002 bulletins calculés, 50 affichés)"] = await tab("salaires-bulletins");
    times["journal de paie, onglet (3 002 bulletins calculés, 200 affichés)"] = await tab("salaires-journal");
    await A.waitForSelector("[data-t=journal-total] >> text=Total (3002 personnes)");
    times["journal de paie, recherche (3 002 bulletins calculés)"] = await measure("[data-t=filtre-salaires]", "agent1");
    assert.match(await A.textContent("[data-t=journal-total]"), /^Total \(1111 personnes\)/);
    // The screen shows 200 lines a page; the printed journal has them all.
    assert.equal(await A.locator("[data-t=journal-paie] tbody tr").count(), 201);
    const printed = await A.evaluate(() => {
      let n = -1;
      const keep = window.print;
      window.print = () => { n = document.querySelectorAll("[data-t=journal-paie] tbody tr").length; };
      document.querySelector("[data-t=journal-imprimer]").click();
      window.print = keep;
      return [n, document.querySelectorAll("[data-t=journal-paie] tbody tr").length];
    });
    assert.deepEqual(printed, [1112, 201]);
    for (const [k, v] of Object.entries(times)) console.log("# mesure " + k + " : " + v.toFixed(1) + " ms");
    await A.evaluate(async () => {
      const d = OvNet.doc;
      d.staff = d.staff.filter((a) => !String(a.id).startsWith("g"));
      d.salaries = d.salaries.filter((s) => !String(s.agent).startsWith("g"));
      await OvNet.save();
    });
    assert.deepEqual(A.errors || [], []);
  });

  it("le modèle « nouveau » a les mêmes écrans, avec son propre document", async () => {
    const N = await openPost(browser, srv.url("nouveau"), srv.key);
    await firstStart(N, "École Nouvelle", ADMIN);
    await go(N, "personnel");
    await N.click("[data-t=nouvel-agent]");
    await N.fill("[data-t=a-nom]", "Kaboré");
    await N.fill("[data-t=a-fonction]", "Gardien");
    await N.fill("[data-t=a-embauche]", "2024-03-01");
    await N.click("[data-t=dialogue-agent] [data-t=enregistrer]");
    await N.waitForSelector("[data-t=dialogue-agent]", { state: "detached" });
    await go(N, "salaires");
    await N.click("[data-t=salaires-elements]");
    await N.click("[data-t=liste-elements] [data-t^=salaire-]");
    await N.fill("[data-t=sa-base]", "80000");
    await N.click("[data-t=dialogue-salaire] [data-t=enregistrer]");
    await N.waitForSelector("[data-t=dialogue-salaire]", { state: "detached" });
    await N.click("[data-t=salaires-bulletins]");
    await N.click("[data-t=liste-bulletins] [data-t^=etablir-]");
    await N.waitForSelector("[data-t=bulletin-paie-net] >> text=80\u202f000 FCFA");
    await N.keyboard.press("Escape");
    const db = await until(async () => { const d = await serverDoc("nouveau"); return d.payslips && d.payslips.length ? d : null; }, "bulletin du modèle nouveau");
    assert.deepEqual(db.staff.map((a) => a.nom), ["Kaboré"]);
    assert.equal((await serverDoc("ancien")).staff.length, 2);
    assert.deepEqual(N.errors || [], []);
  });
});
