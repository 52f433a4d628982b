// Cash desk and expenses on the real server with two posts: payments taken
// by two cashiers, the day's report by cashier and means of payment, the
// day closed on one post and seen closed on the other, a later payment
// refused, a later cancellation shown as a gap, expenses entered by the direction and read by the
// secretary with their monthly totals.
import { describe, it, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { startServer, launchBrowser, newPost, until, request, postSession, appSignIn, ROOT, openPost, go, saveDialog, schoolDoc, screenshotTo, signInHome, SCREENSHOTS } from "./harness.mjs";

const ADMIN = { nom: "Mme Diallo", login: "direction", pass: "motdepasse-1" };
const CASHIER = { nom: "M. Sarr", login: "caisse", pass: "motdepasse-3" };
const SHOTS = SCREENSHOTS;
const shot = (page, name) => screenshotTo(SHOTS, page, name);
const nb = (s) => s.replace(/[\u202f\u00a0]/g, " ");

const save = saveDialog;
const serverDoc = (srv, cookie) => schoolDoc(srv, cookie, ADMIN);
async function pay(page, who, amount, mode) {
  await go(page, "paiements");
  await page.click("[data-t=nouveau-paiement]");
  await page.fill("[data-t=p-eleve]", who);
  await page.click("[data-t=p-eleve-choix] li >> nth=0");
  await page.fill("[data-t=p-montant]", amount);
  await page.selectOption("[data-t=p-mode]", mode);
  await page.click("[data-t=dialogue-paiement] [data-t=enregistrer]");
  await page.waitForSelector("[data-t=dialogue-recu]");
  await page.click("[data-t=dialogue-recu] button >> text=Fermer");
}

describe("caisse et dépenses : deux postes", () => {
  let srv, browser, cookie, A, B;
  before(async () => {
    srv = await startServer();
    browser = await launchBrowser();
    cookie = await postSession(srv);
    A = await openPost(browser, srv.url("ancien"), srv.key);
    await A.fill("[data-t=ecole-nom]", "Lycée Saint-Exupéry");
    await A.fill("[data-t=annee]", "2025-2026");
    await A.fill("[data-t=admin-nom]", ADMIN.nom);
    await A.fill("[data-t=admin-login]", ADMIN.login);
    await A.fill("[data-t=admin-pass]", ADMIN.pass);
    await A.fill("[data-t=admin-pass2]", ADMIN.pass);
    await A.selectOption("[data-t=devise]", "€");  // the school's currency is chosen at set-up
    await A.click("[data-t=creer-admin]");
    await A.waitForSelector("[data-t=ecran-accueil]");
    await go(A, "classes");
    await A.click("[data-t=nouvelle-classe]");
    await A.fill("[data-t=c-nom]", "6e A");
    await A.fill("[data-t=c-frais]", "150000");
    await save(A, "dialogue-classe");
    for (const [nom, prenom] of [["Ndiaye", "Awa"], ["Martin", "Léo"]]) {
      await go(A, "eleves");
      await A.click("[data-t=nouvel-eleve]");
      await A.fill("[data-t=e-nom]", nom);
      await A.fill("[data-t=e-prenom]", prenom);
      await A.selectOption("[data-t=e-classe]", { label: "6e A" });
      await save(A, "dialogue-eleve");
    }
    await go(A, "utilisateurs");
    await A.click("[data-t=nouvel-utilisateur]");
    await A.fill("[data-t=u-nom]", CASHIER.nom);
    await A.fill("[data-t=u-login]", CASHIER.login);
    await A.selectOption("[data-t=u-role]", "Secrétariat");
    await A.fill("[data-t=u-pass]", CASHIER.pass);
    await A.fill("[data-t=u-pass2]", CASHIER.pass);
    await save(A, "dialogue-utilisateur");
    B = await openPost(browser, srv.url("ancien"), srv.key);
    await until(async () => (await B.locator("[data-t=connexion]").count()) === 1, "connexion");
    // The account is on the server (the post signs in through it).
    await until(async () => ((await serverDoc(srv, cookie)).users || []).some((u) => u.login === CASHIER.login), "compte du caissier sur le serveur");
    await signInHome(B, CASHIER.login, CASHIER.pass);
  });
  after(async () => {
    for (const p of [A, B]) if (p) assert.deepEqual(p.errors || [], []);
    if (browser) await browser.close();
    if (srv) await srv.close();
  });

  it("rapport du jour par caissier et mode, clôturé sur un poste et vu clôturé sur l'autre", async () => {
    await pay(A, "ndiaye awa", "25000", "Espèces");
    await pay(B, "martin leo", "12500,50", "Chèque");
    await pay(B, "ndiaye awa", "3000", "Espèces");
    await go(A, "caisse");
    await until(async () => nb(await A.textContent("[data-t=caisse-total]")) === "40 500,50 €", "total du jour sur le poste A");
    const grid = await A.$$eval("[data-t=caisse-grille] tr", (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent.replace(/[\u202f\u00a0]/g, " "))));
    assert.deepEqual(grid, [
      ["Caissier", "Espèces", "Chèque", "Total", "Paiements"],
      ["M. Sarr", "3 000 €", "12 500,50 €", "15 500,50 €", "2"],
      ["Mme Diallo", "25 000 €", "0 €", "25 000 €", "1"],
      ["Total", "28 000 €", "12 500,50 €", "40 500,50 €", "3"],
    ]);
    assert.equal(await A.textContent("[data-t=caisse-etat]"), "Journée ouverte.");
    assert.equal(await A.locator("[data-t=caisse-paiements] tbody tr").count(), 3);
    await shot(A, "app-caisse");

    // The secretary (post B) watches the same day while the direction closes it.
    await go(B, "caisse");
    await until(async () => nb(await B.textContent("[data-t=caisse-total]")) === "40 500,50 €", "total du jour sur le poste B");
    await A.click("[data-t=cloturer-caisse]");
    await A.click("[data-t=confirmation] [data-t=confirmer]");
    await until(async () => /^Journée clôturée par Mme Diallo le \d\d\/\d\d\/\d{4} à \d\d:\d\d : 3 paiements, total 40 500,50 €\.$/.test(nb(await A.textContent("[data-t=caisse-etat]"))), "clôture sur A");
    await until(async () => /^Journée clôturée par Mme Diallo/.test(await B.textContent("[data-t=caisse-etat]")), "clôture vue sur B", 15000);
    assert.equal(await B.locator("[data-t=cloturer-caisse]").count(), 0);
    // Reopening is for the direction, not the secretary.
    assert.equal(await B.locator("[data-t=rouvrir-caisse]").count(), 0);
    assert.equal(await A.locator("[data-t=rouvrir-caisse]").count(), 1);
    const db = await until(async () => { const d = await serverDoc(srv, cookie); return d.cashDays && d.cashDays.length ? d : null; }, "clôture sur le serveur");
    const today = db.payments[0].date;
    assert.deepEqual({ ...db.cashDays[0], t: "" }, { id: "caisse|" + today, date: today, total: 40500.5, count: 3,
      byMode: { "Chèque": 12500.5, "Espèces": 28000 }, byCashier: { "M. Sarr": 15500.5, "Mme Diallo": 25000 },
      first: Math.min(...db.payments.map((p) => p.recu)), last: Math.max(...db.payments.map((p) => p.recu)), par: ADMIN.nom, t: "" });
    assert.ok(db.journal.some((j) => j.a === "Clôture de caisse" && j.u === ADMIN.nom));

    // No payment can be dated on the closed day any more...
    await go(B, "paiements");
    await B.click("[data-t=nouveau-paiement]");
    await B.fill("[data-t=p-eleve]", "martin leo");
    await B.click("[data-t=p-eleve-choix] li >> nth=0");
    await B.fill("[data-t=p-montant]", "1000");
    await B.click("[data-t=dialogue-paiement] [data-t=enregistrer]");
    await until(async () => /est clôturée \(par Mme Diallo\)/.test(await B.textContent("[data-t=dialogue-paiement] [data-t=dialogue-erreur]")), "paiement refusé sur B");
    await B.click("[data-t=dialogue-paiement] button >> text=Annuler");
    assert.equal((await serverDoc(srv, cookie)).payments.length, 3);
    // ...but a cancellation after the closing shows as a gap on both posts.
    await go(A, "paiements");
    await A.click("[data-t=liste-paiements] tbody tr >> nth=0 >> button:has-text('Annuler')");
    await A.fill("[data-t=p-raison]", "Erreur de saisie");
    await A.click("button:has-text('Annuler le paiement')");
    await go(B, "caisse");
    await until(async () => (await B.locator("[data-t=caisse-ecart]").count()) === 1, "écart vu sur B", 15000);
    assert.match(nb(await B.textContent("[data-t=caisse-ecart]")), /^Depuis la clôture : -1 paiement, écart de .3000 sur le total\.$/);
    await go(A, "caisse");
    await until(async () => (await A.locator("[data-t=caisse-ecart]").count()) === 1, "écart vu sur A", 15000);
    assert.match(nb(await A.textContent("[data-t=caisse-periode]")), /clôturée par Mme Diallo \(écart\)/);
    assert.equal(nb(await A.textContent("[data-t=periode-total]")), "37 500,50 €");
    await shot(B, "app-caisse-cloturee");
  });

  it("un paiement que le serveur refuse (journée clôturée entre-temps sur un autre poste) n'a pas de reçu", async () => {
    const day = "2030-01-07";
    const before = (await serverDoc(srv, cookie)).payments.length;
    await go(B, "paiements");
    await B.click("[data-t=nouveau-paiement]");
    await B.fill("[data-t=p-eleve]", "martin leo");
    await B.click("[data-t=p-eleve-choix] li >> nth=0");
    await B.fill("[data-t=p-montant]", "999999");
    await B.fill("[data-t=p-date]", day);
    await B.click("[data-t=dialogue-paiement] [data-t=enregistrer]");
    // B is asked about the amount above what is due; meanwhile A closes that day.
    await B.waitForSelector("[data-t=confirmation]");
    await A.evaluate(async (d) => {
      const App = window.OvApp;
      App.listW("cashDays").push({ id: "caisse|" + d, date: d, total: 0, count: 0, byMode: {}, byCashier: {}, par: App.userName(), t: "" });
      await App.commit("Clôture de caisse", d);
    }, day);
    await until(async () => ((await serverDoc(srv, cookie)).cashDays || []).some((c) => c.date === day), "clôture du jour sur le serveur");
    await B.click("[data-t=confirmation] [data-t=confirmer]");
    await until(async () => /caisse du 07\/01\/2030 est clôturée/.test((await B.textContent("[data-t=net-notice-texte]").catch(() => "")) || ""), "refus montré sur B");
    await until(async () => (await B.locator("[data-t=dialogue-paiement]").count()) === 0, "fenêtre du paiement fermée");
    await B.waitForTimeout(300);
    assert.equal(await B.locator("[data-t=dialogue-recu]").count(), 0);
    const db = await serverDoc(srv, cookie);
    assert.equal(db.payments.length, before);
    assert.ok(!(await B.evaluate((d) => window.OvApp.list("payments").some((p) => p.date === d), day)));
  });

  it("dépenses saisies par la direction, lues par le secrétariat, totaux mensuels", async () => {
    await go(B, "depenses");
    assert.equal(await B.locator("[data-t=nouvelle-depense]").count(), 0);
    await go(A, "depenses");
    for (const [date, lib, cat, four, mt] of [["2025-09-03", "Craies et cahiers", "Fournitures", "Librairie du Port", "15000"],
      ["2025-09-20", "Loyer de septembre", "Loyer", "SCI Baobab", "250000"], ["2025-10-02", "Ramettes", "Fournitures", "Librairie du Port", "8000,50"]]) {
      await A.click("[data-t=nouvelle-depense]");
      await A.fill("[data-t=d-date]", date);
      await A.fill("[data-t=d-libelle]", lib);
      await A.selectOption("[data-t=d-categorie]", cat);
      await A.fill("[data-t=d-fournisseur]", four);
      await A.fill("[data-t=d-piece]", "F-" + date);
      await A.fill("[data-t=d-montant]", mt);
      await save(A, "dialogue-depense");
    }
    // A wrong amount is refused in the dialog.
    await A.click("[data-t=nouvelle-depense]");
    await A.fill("[data-t=d-libelle]", "Essai");
    await A.selectOption("[data-t=d-categorie]", "Autre");
    await A.fill("[data-t=d-montant]", "-3");
    await A.click("[data-t=dialogue-depense] [data-t=enregistrer]");
    assert.match(await A.textContent("[data-t=dialogue-depense] [data-t=dialogue-erreur]"), /Montant invalide/);
    await A.click("[data-t=dialogue-depense] button >> text=Annuler");

    await until(async () => nb(await B.textContent("[data-t=depenses-annee]")) === "273 000,50 €", "dépenses vues sur B", 15000);
    const months = await B.$$eval("[data-t=table-depenses-mois] tbody tr", (trs) => trs.map((tr) => [...tr.cells].slice(0, 4).map((c) => c.textContent.replace(/[\u202f\u00a0]/g, " "))));
    assert.deepEqual(months.slice(1, 3), [["septembre 2025", "15 000 €", "250 000 €", "265 000 €"], ["octobre 2025", "8 000,50 €", "", "8 000,50 €"]]);
    assert.deepEqual(months[12], ["Année", "23 000,50 €", "250 000 €", "273 000,50 €"]);
    await B.selectOption("[data-t=filtre-categorie]", "Fournitures");
    assert.equal(await B.locator("[data-t=liste-depenses] tbody tr").count(), 2);
    assert.equal(nb(await B.textContent("[data-t=total-depenses]")), "23 000,50 €");
    await B.fill("[data-t=filtre-depenses]", "ramet");
    await until(async () => (await B.locator("[data-t=liste-depenses] tbody tr").count()) === 1, "filtre");
    await B.fill("[data-t=filtre-depenses]", "");
    await B.selectOption("[data-t=filtre-categorie]", "");
    // A post redraws by itself only when nobody is typing in a field.
    await B.click("h1.title");
    await until(async () => (await B.locator("[data-t=liste-depenses] tbody tr").count()) === 3, "liste entière");
    await shot(B, "app-depenses");

    // Cancelling keeps the expense, barred and no longer counted.
    const id = (await serverDoc(srv, cookie)).expenses.find((e) => e.libelle === "Ramettes").id;
    await A.click("[data-t=depense-" + id + "]");
    await A.click("[data-t=annuler-depense]");
    await A.fill("[data-t=d-raison]", "Facture en double");
    await A.click("[data-t=confirmer]");
    await A.waitForSelector("[data-t=dialogue-depense]", { state: "detached" });
    await until(async () => nb(await B.textContent("[data-t=depenses-annee]")) === "265 000 €", "annulation vue sur B", 15000);
    const db = await serverDoc(srv, cookie);
    assert.deepEqual(db.expenses.map((e) => [e.date, e.libelle, e.categorie, e.fournisseur, e.piece, e.mode, e.montant, e.par, !!e.annule]).sort(), [
      ["2025-09-03", "Craies et cahiers", "Fournitures", "Librairie du Port", "F-2025-09-03", "Espèces", 15000, ADMIN.nom, false],
      ["2025-09-20", "Loyer de septembre", "Loyer", "SCI Baobab", "F-2025-09-20", "Espèces", 250000, ADMIN.nom, false],
      ["2025-10-02", "Ramettes", "Fournitures", "Librairie du Port", "F-2025-10-02", "Espèces", 8000.5, ADMIN.nom, true],
    ]);
    assert.equal(db.expenses.find((e) => e.annule).raison, "Facture en double");
  });

  it("3 000 dépenses et 3 000 paiements d'un jour : les écrans restent paginés (mesures imprimées)", async () => {
    const ms = await A.evaluate(async () => {
      const App = window.OvApp, ex = App.listW("expenses"), pays = App.listW("payments");
      const cats = ["Fournitures", "Loyer", "Entretien et réparations", "Transport"];
      for (let i = 0; i < 3000; i++) {
        ex.push({ id: "x" + i, date: "2025-" + String(8 + (i % 5)).padStart(2, "0") + "-" + String(1 + (i % 28)).padStart(2, "0"), libelle: "Achat " + i,
          categorie: cats[i % 4], fournisseur: "Fournisseur " + (i % 40), piece: "P-" + i, mode: "Espèces", montant: 100 + i, par: "test", t: "" });
        pays.push({ id: "y" + i, recu: 1000 + i, date: "2025-11-03", montant: 500 + (i % 7), mode: i % 3 ? "Espèces" : "Chèque", motif: "Cantine", par: "Caissier " + (i % 4) });
      }
      await App.commit("Mesure", "");
      const time = (f) => { const t = performance.now(); f(); return performance.now() - t; };
      const out = {};
      App.go("depenses");
      out.depenses = [["", "", ""], ["achat 12", "", ""], ["", "2025-09", ""], ["", "", "Loyer"]].map(([q, mois, cat]) => time(() => {
        Object.assign(App.state.depenses, { q, mois, cat, page: 1 }); App.render();
      }));
      App.go("caisse");
      out.caisse = [time(() => { App.state.caisse.date = "2025-11-03"; App.render(); }), time(() => { App.state.caisse.page = 30; App.render(); })];
      out.pages = document.querySelectorAll("[data-t=caisse-paiements] tbody tr").length;
      out.total = document.querySelector("[data-t=caisse-total]").textContent;
      return out;
    });
    assert.equal(ms.pages, 50);
    assert.equal(ms.total.replace(/[\u202f\u00a0]/g, " "), "1 508 994 €");
    process.stdout.write("# mesures caisse : dépenses (3000) par changement de filtre " + ms.depenses.map((x) => x.toFixed(1)).join(" / ") +
      " ms ; rapport d'un jour de 3000 paiements " + ms.caisse.map((x) => x.toFixed(1)).join(" / ") + " ms\n");
  });
});
