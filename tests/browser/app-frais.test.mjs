// Fees, reminders and the finance dashboard on the real server with two
// posts: the direction sets a class's tuition in three instalments and a
// family discount on one post; the secretary sees the family overdue on
// the other, prints its reminder letter, and the reminder shows in the
// history on both; a payment dated on a cash day closed meanwhile is
// refused; lists of 3,000 pupils page and filter; the dashboard draws its
// charts.
import { describe, it, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import { startServer, launchBrowser, until, postSession, openPost, go, saveDialog, schoolDoc, screenshot, signInHome, SCREENSHOTS } from "./harness.mjs";

const ADMIN = { nom: "Mme Diallo", login: "direction", pass: "motdepasse-1" };
const SEC = { nom: "M. Sarr", login: "secretariat", pass: "motdepasse-3" };
const nb = (s) => String(s).replace(/[\u202f\u00a0]/g, " ").trim();
const pad = (n) => String(n).padStart(2, "0");
const iso = (d) => d.getFullYear() + "-" + pad(d.getMonth() + 1) + "-" + pad(d.getDate());
const NOW = new Date();
const TODAY = iso(NOW);
const YEAR = NOW.getMonth() >= 7 ? NOW.getFullYear() + "-" + (NOW.getFullYear() + 1) : NOW.getFullYear() - 1 + "-" + NOW.getFullYear();
// Instalments on the 1st of the month three months ago, this month, and
// in three months: two are due today, the third is not.
const first = new Date(NOW.getFullYear(), NOW.getMonth() - 3, 1);
const FIRST = iso(first);
const YESTERDAY = iso(new Date(NOW.getFullYear(), NOW.getMonth(), NOW.getDate() - 1));
const START = iso(new Date(NOW.getFullYear(), NOW.getMonth() - 4, 1));

describe("frais, relances et tableau de bord : deux postes", () => {
  let srv, browser, cookie, A, B;
  const serverDoc = () => schoolDoc(srv, cookie, ADMIN, "nouveau");
  before(async () => {
    srv = await startServer();
    browser = await launchBrowser();
    cookie = await postSession(srv, "nouveau");
    A = await openPost(browser, srv.url("nouveau"), srv.key);
    await A.fill("[data-t=ecole-nom]", "Collège Les Manguiers");
    await A.fill("[data-t=annee]", YEAR);
    await A.fill("[data-t=admin-nom]", ADMIN.nom);
    await A.fill("[data-t=admin-login]", ADMIN.login);
    await A.fill("[data-t=admin-pass]", ADMIN.pass);
    await A.fill("[data-t=admin-pass2]", ADMIN.pass);
    await A.click("[data-t=creer-admin]");
    await A.waitForSelector("[data-t=ecran-accueil]");
    // The school: 30 classes of 100 pupils in 1,500 families with the
    // class's annual fee, and the Diop family (6e A and 5e A), a pupil
    // without family; the first term began four months ago.
    await A.evaluate(async ({ START, TODAY }) => {
      const App = window.OvApp, cl = App.listW("classes"), st = App.listW("students"), fa = App.listW("families");
      cl.push({ id: "c6a", nom: "6e A", frais: 90000, ordre: 1 }, { id: "c5a", nom: "5e A", frais: 100000, ordre: 2 });
      for (let c = 0; c < 30; c++) cl.push({ id: "k" + c, nom: "Classe " + String(c).padStart(2, "0"), frais: 50000, ordre: 10 + c });
      for (let f = 0; f < 1500; f++) fa.push({ id: "f" + f, nom: "Famille" + String(f).padStart(4, "0"), code: "FAM-CLM-" + String(f).padStart(5, "0") });
      for (let i = 0; i < 3000; i++) st.push({ id: "s" + i, nom: "Eleve" + String(i).padStart(4, "0"), prenom: "P", mat: "M-" + i, classe: "k" + (i % 30), famille: "f" + Math.floor(i / 2) });
      fa.push({ id: "fd", nom: "Diop", code: "FAM-CLM-09999" });
      st.push({ id: "awa", nom: "Diop", prenom: "Awa", mat: "M-AWA", classe: "c6a", famille: "fd" },
        { id: "mou", nom: "Diop", prenom: "Moussa", mat: "M-MOU", classe: "c5a", famille: "fd" },
        { id: "ali", nom: "Ba", prenom: "Ali", mat: "M-ALI", classe: "c5a" });
      App.listW("payments").push({ id: "p0", recu: 0, famille: "fd", montant: 50000, motif: "Scolarité", mode: "Espèces", date: START, par: "Mme Diallo" });
      App.doc().calendar = { type: "trimestres", periods: [{ n: 1, debut: START, fin: TODAY }, { n: 2, debut: "2099-01-01", fin: "2099-02-01" }, { n: 3, debut: "2099-03-01", fin: "2099-04-01" }], holidays: [], councils: [] };
      await App.commit("Préparation", "3 000 élèves");
    }, { START, TODAY });
    await go(A, "utilisateurs");
    await A.click("[data-t=nouvel-utilisateur]");
    await A.fill("[data-t=u-nom]", SEC.nom);
    await A.fill("[data-t=u-login]", SEC.login);
    await A.selectOption("[data-t=u-role]", "Secrétariat");
    await A.fill("[data-t=u-pass]", SEC.pass);
    await A.fill("[data-t=u-pass2]", SEC.pass);
    await saveDialog(A, "dialogue-utilisateur");
    await until(async () => ((await serverDoc()).users || []).some((u) => u.login === SEC.login), "compte du secrétariat sur le serveur");
    B = await openPost(browser, srv.url("nouveau"), srv.key);
    await signInHome(B, SEC.login, SEC.pass);
  });
  after(async () => {
    for (const p of [A, B]) if (p) assert.deepEqual(p.errors || [], []);
    if (browser) await browser.close();
    if (srv) await srv.close();
  });

  it("échéancier fixé sur un poste, impayé relancé et imprimé sur l'autre", async () => {
    await go(A, "frais");
    await A.selectOption("[data-t=frais-classe]", { label: "5e A" });
    // Without a fee element the class's annual fee is the tuition.
    assert.equal(nb(await A.textContent("[data-t=frais-montant-scolarite]")), "100 000 FCFA");
    await A.click("[data-t=frais-scolarite]");
    await A.fill("[data-t=fr-parts]", "3");
    await A.fill("[data-t=fr-premiere]", FIRST);
    await A.selectOption("[data-t=fr-ecart]", "3");
    await A.click("[data-t=fr-repartir]");
    assert.deepEqual(await A.$$eval("[data-t^=fr-echeance-]", (l) => l.map((x) => x.value)), ["33334", "33333", "33333"]);
    // A schedule that does not add up to the fee is refused.
    await A.fill("[data-t=fr-echeance-3]", "33000");
    await A.click("[data-t=dialogue-frais] [data-t=enregistrer]");
    assert.match(nb(await A.textContent("[data-t=dialogue-frais] [data-t=dialogue-erreur]")), /^Les échéances font 99 667 au lieu de 100 000/);
    await A.fill("[data-t=fr-echeance-3]", "33333");
    fs.mkdirSync(SCREENSHOTS, { recursive: true });
    await A.locator("[data-t=dialogue-frais]").screenshot({ path: SCREENSHOTS + "/app-frais-echeances.png" });
    await saveDialog(A, "dialogue-frais");
    // A family discount: 10 % of the tuition for the Diop family.
    await A.click("[data-t=nouvelle-remise]");
    await A.fill("[data-t=r-famille]", "diop");
    await A.click("[data-t=r-famille-choix] li >> nth=0");
    await A.selectOption("[data-t=r-type]", "scolarite");
    await A.fill("[data-t=r-valeur]", "10");
    await A.click("[data-t=dialogue-remise] [data-t=enregistrer]");
    assert.match(await A.textContent("[data-t=dialogue-remise] [data-t=dialogue-erreur]"), /motif/);
    await A.fill("[data-t=r-motif]", "Fratrie");
    await saveDialog(A, "dialogue-remise");
    await A.fill("[data-t=situation-famille]", "diop");
    await A.click("[data-t=situation-famille-choix] li >> nth=0");
    // Awa 90 000 − 10 %, Moussa 100 000 − 10 % in three instalments of 30 000; 50 000 paid.
    assert.equal(nb(await A.textContent("[data-t=situation-resume]")),
      "Frais 190 000 FCFA − remises 19 000 FCFA = dû 171 000 FCFA · payé 50 000 FCFA · reste 121 000 FCFA · en retard aujourd'hui : 91 000 FCFA");
    await screenshot(A, "app-frais");

    const db = await until(async () => { const d = await serverDoc(); return (d.fees || []).length && (d.discounts || []).length ? d : null; }, "frais sur le serveur");
    assert.deepEqual(db.fees.map((f) => [f.id, f.montant, f.echeances.map((e) => e.montant)]), [["fee|" + YEAR + "|c5a|scolarite", 100000, [33334, 33333, 33333]]]);
    assert.deepEqual(db.discounts.map((d) => [d.cible, d.famille, d.type, d.genre, d.valeur, d.motif]), [["famille", "fd", "scolarite", "pourcentage", 10, "Fratrie"]]);

    // The secretary's post: the family is overdue in 5e A, with the new schedule.
    await go(B, "relances");
    await B.selectOption("[data-t=relances-classe]", { label: "5e A" });
    await until(async () => (await B.locator("[data-t=retard-f_fd]").count()) === 1 && nb(await B.textContent("[data-t=retard-f_fd]")) === "91 000 FCFA", "retard de la famille Diop sur B", 15000);
    assert.equal(nb(await B.textContent("[data-t=retard-e_ali]")), "66 667 FCFA");
    assert.equal(nb(await B.textContent("[data-t=nb-relances-f_fd]")), "aucune");
    await screenshot(B, "app-relances");
    await B.click("[data-t=lettre-f_fd]");
    await B.waitForSelector("[data-t=dialogue-relance] [data-t=lettre-relance]");
    assert.equal(nb(await B.textContent("[data-t=lettre-total]")), "91 000 FCFA");
    const letterRows = await B.$$eval("[data-t=lettre-relance] tbody tr", (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent.replace(/[\u202f\u00a0]/g, " "))));
    // what is left of the first-term fee, then the two instalments due
    assert.deepEqual(letterRows.map((r) => r.slice(1)), [["81 000 FCFA", "50 000 FCFA", "31 000 FCFA"], ["30 000 FCFA", "0 FCFA", "30 000 FCFA"],
      ["30 000 FCFA", "0 FCFA", "30 000 FCFA"], ["", "", "91 000 FCFA"]]);
    await screenshot(B, "app-relance-lettre");
    await B.click("[data-t=dialogue-relance] [data-t=imprimer]");
    await B.waitForSelector("[data-t=dialogue-relance]", { state: "detached" });
    assert.match(nb(await B.textContent("[data-t=nb-relances-f_fd]")), /^1 \(dernière le \d\d\/\d\d\/\d{4}\)$/);
    await go(A, "relances");
    await until(async () => (await A.locator("[data-t=liste-historique] tbody tr").count()) === 1, "relance vue dans l'historique sur A", 15000);
    assert.match(nb(await A.textContent("[data-t=liste-historique] tbody tr")), /Famille Diop \(FAM-CLM-09999\)1.*91 000 FCFA.*M\. Sarr/);
    const d2 = await until(async () => { const d = await serverDoc(); return (d.reminders || []).length ? d : null; }, "relance sur le serveur");
    assert.deepEqual(d2.reminders.map((r) => [r.compte, r.famille, r.montant, r.niveau, r.par]), [["f:fd", "fd", 91000, 1, SEC.nom]]);
  });

  it("la liste des impayés de 3 000 élèves se pagine et se filtre", async () => {
    await go(B, "relances");
    await B.selectOption("[data-t=relances-classe]", "");
    // 1,500 families of two at 100 000 each, the Diop family, Ali Ba
    await until(async () => /Page 1 \/ 31 · 1502 éléments/.test(nb(await B.textContent(".pager"))), "1 502 comptes en retard");
    assert.equal(nb(await B.textContent("[data-t=relances-total]")), nb((1500 * 100000 + 91000 + 66667).toLocaleString("fr-FR")) + " FCFA");
    assert.equal(await B.locator("[data-t=liste-relances] tbody tr").count(), 50);
    await B.click("[data-t=page-suivante]");
    assert.match(nb(await B.textContent(".pager")), /Page 2 \/ 31/);
    // figures, not asserted: drawing the list of every class, one filter
    const ms = await B.evaluate(() => { const t0 = performance.now(); window.OvApp.render(); return performance.now() - t0; });
    console.log("# mesure relances, 3 002 élèves, toutes les classes : " + ms.toFixed(1) + " ms");
    const t1 = Date.now();
    await B.fill("[data-t=filtre-relances]", "famille0042");
    await until(async () => (await B.locator("[data-t=liste-relances] tbody tr").count()) === 1, "filtre");
    console.log("# mesure relances, filtre (avec l'attente de la frappe) : " + (Date.now() - t1) + " ms");
    assert.match(nb(await B.textContent("[data-t=liste-relances] tbody tr")), /^Famille Famille0042 \(FAM-CLM-00042\).*Eleve0084.*\(Classe 24\).*Eleve0085.*\(Classe 25\)/i);
    await B.fill("[data-t=filtre-relances]", "");
  });

  it("un paiement daté d'une journée clôturée est refusé ; une autre date est acceptée", async () => {
    await go(A, "caisse");
    await A.click("[data-t=cloturer-caisse]");
    await A.click("[data-t=confirmation] [data-t=confirmer]");
    await until(async () => /^Journée clôturée par Mme Diallo/.test(await A.textContent("[data-t=caisse-etat]")), "clôture sur A");
    await until(async () => ((await serverDoc()).cashDays || []).length === 1, "clôture sur le serveur");
    const pay = async (date) => {
      await go(B, "paiements");
      await B.click("[data-t=nouveau-paiement]");
      await B.fill("[data-t=p-eleve]", "diop moussa");
      await B.click("[data-t=p-eleve-choix] li >> nth=0");
      await B.fill("[data-t=p-montant]", "1000");
      await B.fill("[data-t=p-date]", date);
      await B.click("[data-t=dialogue-paiement] [data-t=enregistrer]");
    };
    await pay(TODAY);
    await until(async () => /clôturée/.test(await B.textContent("[data-t=dialogue-paiement] [data-t=dialogue-erreur]")), "refus du paiement");
    const msg = nb(await B.textContent("[data-t=dialogue-paiement] [data-t=dialogue-erreur]"));
    assert.match(msg, /^La caisse du \d\d\/\d\d\/\d{4} est clôturée \(par Mme Diallo\) : aucun paiement ne peut plus y être enregistré\./);
    assert.match(msg, /demandez à la direction ou à l'administrateur de rouvrir cette journée dans « Caisse du jour »/);
    await screenshot(B, "app-paiement-journee-close");
    await B.click("[data-t=dialogue-paiement] button >> text=Annuler");
    assert.equal((await serverDoc()).payments.length, 1);
    await pay(YESTERDAY);
    await B.waitForSelector("[data-t=dialogue-recu]");
    await B.click("[data-t=dialogue-recu] button >> text=Fermer");
    const db = await until(async () => { const d = await serverDoc(); return d.payments.length === 2 ? d : null; }, "paiement de la veille");
    assert.equal(db.payments[1].date, YESTERDAY);
    await go(B, "relances");
    await B.fill("[data-t=filtre-relances]", "diop");
    await until(async () => (await B.locator("[data-t=retard-f_fd]").count()) === 1 && nb(await B.textContent("[data-t=retard-f_fd]")) === "90 000 FCFA", "retard après paiement");
    assert.equal(nb(await A.textContent("[data-t=caisse-etat]")).startsWith("Journée clôturée"), true);
    assert.equal(await A.locator("[data-t=caisse-ecart]").count(), 0);
  });

  it("tableau de bord : attendu, encaissé, impayés, dépenses et solde, avec graphiques", async () => {
    await go(A, "tableau");
    // the secretary's payment of yesterday reaches this post
    await until(async () => { await go(A, "tableau"); return nb(await A.textContent("[data-t=tb-encaisse]")) === "51 000 FCFA"; }, "paiement de B vu sur A");
    // 3,000 pupils at 50 000, Diop 171 000, Ali 100 000 (tuition only)
    assert.equal(nb(await A.textContent("[data-t=tb-attendu]")), nb((3000 * 50000 + 171000 + 100000).toLocaleString("fr-FR")) + " FCFA");
    assert.equal(nb(await A.textContent("[data-t=tb-encaisse]")), "51 000 FCFA");
    assert.equal(nb(await A.textContent("[data-t=tb-retard]")), nb((1500 * 100000 + 90000 + 66667).toLocaleString("fr-FR")) + " FCFA");
    assert.equal(nb(await A.textContent("[data-t=tb-solde]")), "51 000 FCFA");
    const drawn = await A.evaluate(() => ["graphe-mois", "graphe-classes"].map((t) => {
      const ch = window.Chart.getChart(document.querySelector("[data-t=" + t + "]"));
      return ch ? ch.data.datasets.map((d) => d.label) : null;
    }));
    assert.deepEqual(drawn, [["Attendu", "Encaissé", "Dépenses"], ["Attendu", "Encaissé", "En retard"]]);
    const rows = await A.$$eval("[data-t=tableau-classes] tbody tr", (trs) => trs.slice(0, 2).map((tr) => [...tr.cells].map((c) => c.textContent.replace(/[\u202f\u00a0]/g, " "))));
    assert.deepEqual(rows.map((r) => [r[0], r[1]]), [["6e A", "81 000 FCFA"], ["5e A", "190 000 FCFA"]]);
    await screenshot(A, "app-tableau-finances");
    const ms = await A.evaluate(() => { const t0 = performance.now(); window.OvApp.render(); return performance.now() - t0; });
    console.log("# mesure tableau de bord, 3 002 élèves (graphiques compris) : " + ms.toFixed(1) + " ms");
  });

  it("en anglais, les écrans des frais sont traduits", async () => {
    await B.selectOption("[data-t=langue]", "en");
    await go(B, "relances");
    await until(async () => /Reminder history/.test(await B.textContent("[data-t=relances-historique] h2")), "écran traduit");
    assert.match(await B.textContent("[data-t=relances-imprimer]"), /^Print the letters \(\d+\)$/);
    await go(B, "frais");
    assert.equal(await B.textContent("[data-t=remises] h2"), "Discounts and exemptions");
    await go(B, "tableau");
    assert.equal(await B.textContent("[data-t=menu-tableau]"), "Finance dashboard");
    await B.selectOption("[data-t=langue]", "fr");
    await until(async () => (await B.textContent("[data-t=menu-tableau]")) === "Tableau de bord financier", "retour au français");
  });
});
