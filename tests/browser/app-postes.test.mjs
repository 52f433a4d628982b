// Several posts editing the same school, on both pages: no journal line is
// ever lost (a doubled line included), a dialog never undoes another post's
// change, a restore keeps the journal written after the backup, a teacher
// without an assigned subject enters no grade, and grades typed while the
// server is away survive the browser being closed.
import { describe, it, before, after } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import fs from "node:fs";
import { createRequire } from "node:module";
import { startServer, launchBrowser, newPost, until, request, postSession, appSignIn, tempDir, chromiumPath, CHROMIUM_ARGS, ROOT, SCREENSHOTS, go, firstStart, signInHome, schoolDoc } from "./harness.mjs";

const require = createRequire(import.meta.url);
const ADMIN = { nom: "Mme Diallo", login: "direction", pass: "motdepasse-1" };
const MODELS = ["ancien", "nouveau"];

async function openPage(ctx, url, key) {
  const page = await ctx.newPage();
  page.on("pageerror", (e) => { page.errors = (page.errors || []).concat(e.message); });
  // Every operation sent to the server, to check what travels.
  page.sent = [];
  page.on("request", (r) => {
    if (!r.url().endsWith("/api/sync")) return;
    try { page.sent.push(...(JSON.parse(r.postData() || "{}").ops || [])); } catch (e) { /* not ours */ }
  });
  await page.goto(url);
  await page.waitForSelector("[data-t=net-cle], [data-t=premier-demarrage], [data-t=connexion]");
  if (await page.locator("[data-t=net-cle]").count()) {
    await page.fill("[data-t=net-cle]", key);
    await page.click("[data-t=net-cle-valider]");
    await page.waitForSelector("[data-t=premier-demarrage], [data-t=connexion]");
  }
  return page;
}

const setup = (page, school) => firstStart(page, school, ADMIN);
const signIn = signInHome;

const serverDoc = (srv, cookie, model) => schoolDoc(srv, cookie, ADMIN, model);
// One class with two subjects and two pupils, written as the application does.
async function seed(page) {
  await page.evaluate(async () => {
    const d = OvNet.doc;
    d.classes.push({ id: "c6", nom: "6e A", frais: 75000, ordre: 1 });
    d.subjects.push({ id: "mfr", classe: "c6", nom: "Français", coef: 2, max: 20, ordre: 1 }, { id: "mma", classe: "c6", nom: "Mathématiques", coef: 3, max: 20, ordre: 2 });
    d.students.push({ id: "e1", mat: "2025-0001", nom: "Ndiaye", prenom: "Awa", sexe: "F", classe: "c6", famille: "", tel: "" },
      { id: "e2", mat: "2025-0002", nom: "Sow", prenom: "Moussa", sexe: "M", classe: "c6", famille: "", tel: "" });
    await OvNet.save();
  });
}

for (const model of MODELS) {
  describe("plusieurs postes, page « " + model + " »", () => {
    let srv, browser, cookie, A, B;
    before(async () => {
      srv = await startServer();
      browser = await launchBrowser();
      cookie = await postSession(srv, model);
      A = await openPage(await newPost(browser), srv.url(model), srv.key);
      await setup(A, "Collège des Deux Postes");
      await seed(A);
      B = await openPage(await newPost(browser), srv.url(model), srv.key);
      await signIn(B, ADMIN.login, ADMIN.pass);
      await until(async () => B.evaluate(() => (OvNet.doc.students || []).length === 2), "élèves sur le poste B");
      // From here on the journal exists on the server: it must only ever travel line by line.
      A.sent = [];
      B.sent = [];
    });
    after(async () => {
      if (browser) await browser.close();
      if (srv) await srv.close();
    });

    it("le journal ne perd aucune ligne : ligne doublée, double clic, lignes des autres postes", async () => {
      // A journal that already holds the same line twice (left by an older page).
      await A.evaluate(async () => {
        const line = { t: "2025-10-01 08:00:00", u: "Mme Diallo", a: "Réglages de l'école", d: "annee" };
        OvNet.doc.journal.push(line, { ...line });
        await OvNet.save();
      });
      await until(async () => (await serverDoc(srv, cookie, model)).journal.filter((j) => j.t === "2025-10-01 08:00:00").length >= 1, "ligne doublée envoyée");
      // B writes a line while A double-clicks "Enregistrer" on the settings.
      await B.evaluate(() => { OvApp.journal("Paiement", "reçu 000042"); return OvApp.commit(); });
      await go(A, "ecole");
      await A.fill("[data-t=ecole-nom]", "Collège des Deux Postes — annexe");
      await A.dblclick("[data-t=form-ecole] [data-t=enregistrer]");
      await B.evaluate(() => { OvApp.journal("Élève", "inscription de test"); return OvApp.commit(); });
      const db = await until(async () => {
        const d = await serverDoc(srv, cookie, model);
        return d.school.nom === "Collège des Deux Postes — annexe" && d.journal.some((j) => j.a === "Élève") ? d : null;
      }, "réglages et lignes de B sur le serveur");
      const settings = db.journal.filter((j) => j.a === "Réglages de l'école" && j.t !== "2025-10-01 08:00:00");
      assert.equal(settings.length, 1, JSON.stringify(settings));
      assert.equal(settings[0].d, "Nom de l'école : « Collège des Deux Postes » → « Collège des Deux Postes — annexe »");
      assert.ok(db.journal.some((j) => j.a === "Paiement" && j.d === "reçu 000042"));
      // Both posts end with every line, and no exchange replaced the journal whole.
      for (const P of [A, B]) {
        await until(async () => P.evaluate(() => ["Paiement", "Élève", "Réglages de l'école"].every((a) => OvNet.doc.journal.some((j) => j.a === a))), "lignes sur chaque poste");
        assert.deepEqual(P.sent.filter((o) => o.p.length === 1 && o.p[0] === "journal"), []);
      }
      const keys = db.journal.map((j) => [j.t, j.u, j.a, j.d].join("|"));
      assert.equal(new Set(keys).size, keys.length);

      // A double click in a dialog and on a button that saves: saved once.
      await go(A, "familles");
      await A.click("[data-t=nouvelle-famille]");
      await A.fill("[data-t=f-nom]", "Kane");
      await A.dblclick("[data-t=dialogue-famille] [data-t=enregistrer]");
      await A.waitForSelector("[data-t=dialogue-famille]", { state: "detached" });
      await A.click("[data-t=liste-familles] button >> nth=0");
      await A.fill("[data-t=t-nom]", "Awa Kane");
      await A.dblclick("[data-t=ajouter-tuteur]");
      await A.waitForSelector("[data-t=liste-tuteurs] >> text=Awa Kane");
      await A.keyboard.press("Escape");
      await until(async () => A.evaluate(() => !OvNet.state.dirty && OvNet.doc.guardians.length > 0), "tuteur envoyé");
      const db2 = await until(async () => { const d = await serverDoc(srv, cookie, model); return d.guardians.length ? d : null; }, "famille et tuteur");
      assert.equal(db2.families.filter((f) => f.nom === "KANE").length, 1);
      assert.equal((await serverDoc(srv, cookie, model)).guardians.filter((g) => g.nom === "Awa Kane").length, 1);
    });

    it("les réglages de l'école n'écrasent pas ce qu'un autre poste vient d'y changer", async () => {
      await go(A, "ecole");
      await A.fill("[data-t=ecole-nom]", "Collège des Deux Postes");
      await B.evaluate(async () => { OvNet.doc.school.tel = "33 820 00 00"; await OvApp.commit("Réglages de l'école", "Téléphone : (vide) → « 33 820 00 00 »"); });
      await until(async () => A.evaluate(() => OvNet.doc.school.tel === "33 820 00 00"), "téléphone reçu par A");
      await A.click("[data-t=form-ecole] [data-t=enregistrer]");
      await A.waitForSelector("[data-t=dialogue-conflit] [data-t=conflit-tel]");
      assert.equal(await A.isChecked("[data-t=garder-autre-tel]"), true);
      await A.click("[data-t=dialogue-conflit] [data-t=enregistrer]");
      const db = await until(async () => { const d = await serverDoc(srv, cookie, model); return d.school.nom === "Collège des Deux Postes" ? d : null; }, "nom enregistré");
      assert.equal(db.school.tel, "33 820 00 00");
    });

    it("un dialogue n'envoie que les champs changés et montre ce qu'un autre poste a changé entre-temps", async () => {
      await go(B, "eleves");
      await B.click("[data-t=eleve-2025-0001]");
      await B.waitForSelector("[data-t=dialogue-eleve]");
      // A changes the first name while B's dialog is open.
      await go(A, "eleves");
      await A.click("[data-t=eleve-2025-0001]");
      await A.fill("[data-t=e-prenom]", "Aminata");
      await A.click("[data-t=dialogue-eleve] [data-t=enregistrer]");
      await A.waitForSelector("[data-t=dialogue-eleve]", { state: "detached" });
      await until(async () => (await serverDoc(srv, cookie, model)).students.find((s) => s.id === "e1").prenom === "Aminata", "prénom changé par A");
      // B changed only the phone: B is shown the first name the other post wrote.
      await B.fill("[data-t=e-tel]", "77 123 45 67");
      await B.click("[data-t=dialogue-eleve] [data-t=enregistrer]");
      await B.waitForSelector("[data-t=dialogue-conflit]");
      if (model === "ancien") await B.locator("[data-t=dialogue-conflit]").screenshot({ path: path.join(SCREENSHOTS, "app-conflit.png") });
      const row = await B.textContent("[data-t=conflit-prenom]");
      assert.match(row, /Prénom\(s\).*Awa.*Awa.*Aminata/);
      assert.equal(await B.isChecked("[data-t=garder-autre-prenom]"), true);
      await B.click("[data-t=dialogue-conflit] [data-t=enregistrer]");
      await B.waitForSelector("[data-t=dialogue-eleve]", { state: "detached" });
      const db = await until(async () => {
        const d = await serverDoc(srv, cookie, model);
        const s = d.students.find((x) => x.id === "e1");
        return s.tel === "77 123 45 67" ? d : null;
      }, "téléphone de B sur le serveur");
      assert.equal(db.students.find((x) => x.id === "e1").prenom, "Aminata");
      const line = db.journal.filter((j) => j.a === "Modification d'élève").map((j) => j.d);
      assert.ok(line.includes("NDIAYE Aminata (2025-0001) — Prénom(s) : « Awa » → « Aminata »"), JSON.stringify(line));
      assert.ok(line.includes("NDIAYE Aminata (2025-0001) — Téléphone : (vide) → « 77 123 45 67 »"), JSON.stringify(line));
      // Only the phone travelled from B.
      const sentB = B.sent.filter((o) => o.p[0] === "students");
      assert.deepEqual(sentB.map((o) => o.p.slice(2)), [["tel"]]);

      // Both change the same field: B chooses the other post's value.
      await B.click("[data-t=eleve-2025-0002]");
      await A.click("[data-t=eleve-2025-0002]");
      await A.fill("[data-t=e-tel]", "70 000 00 01");
      await A.click("[data-t=dialogue-eleve] [data-t=enregistrer]");
      await until(async () => (await serverDoc(srv, cookie, model)).students.find((s) => s.id === "e2").tel === "70 000 00 01", "téléphone de A");
      await B.fill("[data-t=e-tel]", "70 000 00 02");
      await B.click("[data-t=dialogue-eleve] [data-t=enregistrer]");
      await B.waitForSelector("[data-t=dialogue-conflit]");
      assert.equal(await B.isChecked("[data-t=garder-mien-tel]"), true);
      await B.check("[data-t=garder-autre-tel]");
      await B.click("[data-t=dialogue-conflit] [data-t=enregistrer]");
      await B.waitForSelector("[data-t=dialogue-eleve]", { state: "detached" });
      await B.waitForSelector("[data-t=message] >> text=Aucun changement.");
      assert.equal((await serverDoc(srv, cookie, model)).students.find((s) => s.id === "e2").tel, "70 000 00 01");
      assert.deepEqual(A.errors || [], []);
      assert.deepEqual(B.errors || [], []);
    });

    it("une restauration garde les lignes du journal écrites après la sauvegarde et ajoute la sienne", async () => {
      const backup = await A.evaluate(() => JSON.parse(JSON.stringify(OvNet.doc)));
      await B.evaluate(() => { OvApp.journal("Paiement", "reçu 000077 après la sauvegarde"); return OvApp.commit(); });
      await until(async () => A.evaluate(() => OvNet.doc.journal.some((j) => j.d === "reçu 000077 après la sauvegarde")), "ligne de B sur A");
      await A.evaluate((doc) => { doc.school.nom = "Nom de la sauvegarde"; OvApp.replaceDoc(doc, "OV_essai.ovb"); }, backup);
      const db = await until(async () => {
        const d = await serverDoc(srv, cookie, model);
        return d.school.nom === "Nom de la sauvegarde" && d.journal.some((j) => j.a === "Restauration") ? d : null;
      }, "document restauré");
      assert.ok(db.journal.some((j) => j.d === "reçu 000077 après la sauvegarde"));
      assert.ok(db.journal.some((j) => j.a === "Restauration" && j.d === "OV_essai.ovb"));
      assert.ok(backup.journal.every((l) => db.journal.some((j) => j.t === l.t && j.a === l.a && j.d === l.d)));
    });

    it("argent : monnaie choisie au départ, séparateurs de milliers, avertissement au-delà du dû, reçu en lettres", async () => {
      assert.equal((await serverDoc(srv, cookie, model)).school.devise, "FCFA");
      await A.evaluate(async () => { Object.assign(OvNet.doc.school, { adresse: "12 rue du Marché", ville: "Thiès", tel: "33 951 00 00" }); await OvNet.save(); });
      await go(A, "paiements");
      const pay = async (amount) => {
        await A.click("[data-t=nouveau-paiement]");
        await A.fill("[data-t=p-eleve]", "ndiaye");
        await A.click("[data-t=p-eleve-choix] li >> nth=0");
        await A.fill("[data-t=p-montant]", amount);
        await A.click("[data-t=dialogue-paiement] [data-t=enregistrer]");
      };
      // 999 999 against a fee of 75 000: asked first, and nothing is written when refused.
      await pay("999 999");
      await A.waitForSelector("[data-t=confirmation] >> text=dépasse ce qui reste à payer");
      await A.keyboard.press("Escape");
      await A.waitForSelector("[data-t=confirmation]", { state: "detached" });
      assert.equal(await A.locator("[data-t=dialogue-paiement]").count(), 1);
      await A.keyboard.press("Escape");
      assert.equal(((await serverDoc(srv, cookie, model)).payments || []).length, 0);
      for (const [typed, amount] of [["25.000", 25000], ["10 000", 10000], ["5,000", 5000]]) {
        await pay(typed);
        await A.waitForSelector("[data-t=dialogue-recu]");
        const words = await A.textContent("[data-t=recu-lettres]");
        assert.equal(words, { 25000: "vingt-cinq mille FCFA", 10000: "dix mille FCFA", 5000: "cinq mille FCFA" }[amount]);
        if (amount === 5000) {
          assert.match(await A.textContent("[data-t=recu-reste]"), /^35\u202f000 FCFA/);
          assert.match(await A.textContent("[data-t=recu]"), /12 rue du Marché, Thiès[\s\S]*Tél\. 33 951 00 00/);
          if (model === "ancien") await A.locator("[data-t=dialogue-recu]").screenshot({ path: path.join(SCREENSHOTS, "app-recu-lettres.png") });
        }
        await A.keyboard.press("Escape");
        await A.waitForSelector("[data-t=dialogue-recu]", { state: "detached" });
      }
      const db = await until(async () => { const d = await serverDoc(srv, cookie, model); return (d.payments || []).length === 3 ? d : null; }, "trois paiements");
      assert.deepEqual(db.payments.map((p) => p.montant).sort((a, b) => a - b), [5000, 10000, 25000]);
    });

    it("bulletin : évaluations pondérées, absence dite, appréciations écrites, vie scolaire, année complète, décision du conseil, changement de classe", async () => {
      const PNG = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==";
      await go(A, "ecole");
      await A.fill("[data-t=ecole-entete]", "République du Sénégal\nMinistère de l'Éducation nationale");
      await A.click("[data-t=form-ecole] [data-t=enregistrer]");
      await A.waitForSelector("[data-t=message] >> text=Réglages enregistrés.");
      await A.setInputFiles("[data-t=ecole-logo]", { name: "logo.png", mimeType: "image/png", buffer: Buffer.from(PNG.split(",")[1], "base64") });
      await A.waitForSelector("[data-t=ecole-logo-image]");
      await until(async () => (await serverDoc(srv, cookie, model)).school.logo === PNG, "logo sur le serveur");
      await go(A, "notes");
      await A.selectOption("[data-t=notes-matiere]", { label: "Mathématiques (coef. 3)" });
      await A.click("[data-t=nouvelle-evaluation]");
      await A.fill("[data-t=ev-nom]", "Composition 1");
      await A.selectOption("[data-t=ev-type]", "composition");
      assert.equal(await A.inputValue("[data-t=ev-poids]"), "2");
      await A.click("[data-t=dialogue-evaluation] [data-t=enregistrer]");
      await until(async () => /^Composition 1 — composition, poids 2$/.test(await A.locator("[data-t=notes-evaluation] option:checked").textContent()), "évaluation créée et choisie");
      const type = async (mat, v) => { await A.fill("[data-t=note-" + mat + "]", v); await A.press("[data-t=note-" + mat + "]", "Tab"); };
      await type("2025-0001", "16");
      await type("2025-0002", "8");
      await A.selectOption("[data-t=notes-evaluation]", "");
      await type("2025-0001", "10");
      await type("2025-0002", "11");
      // Suggested, not written: the placeholder only.
      assert.match(await A.getAttribute("[data-t=app-2025-0001]", "placeholder"), /^Suggestion : /);
      await A.fill("[data-t=app-2025-0001]", "Très bon trimestre");
      await A.press("[data-t=app-2025-0001]", "Tab");
      await A.selectOption("[data-t=notes-matiere]", { label: "Français (coef. 2)" });
      await type("2025-0001", "abs");
      await type("2025-0002", "12");
      await go(A, "conseil");
      await A.fill("[data-t=conseil-app-2025-0001]", "Élève sérieuse et appliquée");
      await A.press("[data-t=conseil-app-2025-0001]", "Tab");
      await A.fill("[data-t=conseil-abs-2025-0001]", "4");
      await A.press("[data-t=conseil-abs-2025-0001]", "Tab");
      await A.selectOption("[data-t=conseil-conduite-2025-0001]", "Bonne");
      await until(async () => ((await serverDoc(srv, cookie, model)).vie || []).some((v) => v.conduite === "Bonne"), "vie scolaire enregistrée");
      if (model === "ancien") await A.screenshot({ path: path.join(SCREENSHOTS, "app-conseil.png") });

      const card = async (periode, classe = "6e A") => {
        await go(A, "bulletins");
        await A.selectOption("[data-t=bulletin-classe]", { label: classe });
        await A.selectOption("[data-t=bulletin-eleve]", { label: "NDIAYE Aminata" });
        await A.selectOption("[data-t=bulletin-periode]", String(periode));
        return A.locator("[data-t=bulletin]");
      };
      let c = await card(1);
      // Maths: (10 × 1 + 16 × 2) / 3 = 14; French absent, left out and said so.
      assert.equal(await c.locator("[data-t=bulletin-moyenne]").textContent(), "14,00 / 20");
      assert.match(await c.locator("[data-t=bulletin-absent]").textContent(), /^Absente en Français : matière non comptée dans la moyenne du trimestre\.$/);
      assert.equal(await c.locator("[data-t=bulletin-vie]").textContent(), "Absences : 4 heures (saisies au conseil) · Conduite : Bonne");
      assert.equal(await c.locator("[data-t=bulletin-appreciation]").textContent(), "Élève sérieuse et appliquée");
      assert.match(await c.textContent(), /Très bon trimestre/);
      assert.match(await c.locator("[data-t=bulletin-entete]").textContent(), /République du Sénégal.*Ministère de l'Éducation nationale/);
      assert.equal(await c.locator("[data-t=bulletin-logo]").getAttribute("src"), PNG);
      // Third term without any grade: no annual average, no decision.
      c = await card(3);
      assert.match(await c.locator("[data-t=bulletin-decision]").textContent(), /ne sont pas complets/);
      assert.equal(await c.locator("text=Admise en classe supérieure").count(), 0);
      if (model === "ancien") {
        await A.evaluate(() => document.querySelectorAll("#ov-toasts .toast").forEach((t) => t.remove()));
        await c.screenshot({ path: path.join(SCREENSHOTS, "app-bulletin-incomplet.png") });
      }

      await A.evaluate(async () => {
        const d = OvNet.doc, y = d.school.annee;
        for (const p of [2, 3]) for (const [e, n] of [["e1", 13], ["e2", 7]]) for (const m of ["mfr", "mma"])
          d.grades.push({ id: "n|" + e + "|" + m + "|" + p, eleve: e, matiere: m, periode: p, note: n, annee: y });
        await OvNet.save();
      });
      c = await card(3);
      assert.equal(await c.locator("[data-t=bulletin-decision]").textContent(), "Admise en classe supérieure");
      // (14 + 13 + 13) / 3
      assert.equal(await c.locator("[data-t=bulletin-annuelle]").textContent(), "13,33");
      await go(A, "conseil");
      await A.selectOption("[data-t=conseil-periode]", "3");
      await A.selectOption("[data-t=conseil-decision-2025-0001]", "Admise sous condition");
      await until(async () => ((await serverDoc(srv, cookie, model)).decisions || []).some((x) => x.eleve === "e1"), "décision du conseil");
      c = await card(3);
      assert.equal(await c.locator("[data-t=bulletin-decision]").textContent(), "Admise sous condition");

      // She changes class: her grades follow her to the subject of the same name.
      await A.evaluate(async () => {
        const d = OvNet.doc;
        d.classes.push({ id: "c5", nom: "5e A", frais: 80000, ordre: 2 });
        d.subjects.push({ id: "m5", classe: "c5", nom: "Mathématiques", coef: 3, max: 20, ordre: 1 });
        d.students.find((s) => s.id === "e1").classe = "c5";
        await OvNet.save();
      });
      c = await card(1, "5e A");
      assert.equal(await c.locator("[data-t=bulletin-moyenne]").textContent(), "14,00 / 20");
      assert.deepEqual(A.errors || [], []);
    });

    it("nouvelle année scolaire : sauvegarde de fermeture d'abord, année archivée, décisions appliquées, notes et paiements remis à zéro", async () => {
      await go(A, "archives");
      await A.waitForSelector("[data-t=archives-vide]");
      const start = async () => {
        await A.click("[data-t=nouvelle-annee]");
        assert.equal(await A.inputValue("[data-t=na-annee]"), "2026-2027");
        if (model === "ancien") await A.locator("[data-t=dialogue-nouvelle-annee]").screenshot({ path: path.join(SCREENSHOTS, "app-nouvelle-annee.png") });
        await A.click("[data-t=dialogue-nouvelle-annee] [data-t=enregistrer]");
        await A.click("[data-t=confirmation] [data-t=confirmer]");
      };
      // No backup password on the server: no closing backup, so nothing changes.
      await start();
      await A.waitForSelector("[data-t=dialogue-nouvelle-annee] [data-t=dialogue-erreur] >> text=Sauvegarde de fermeture impossible");
      await A.keyboard.press("Escape");
      let db = await serverDoc(srv, cookie, model);
      assert.equal(db.school.annee, "2025-2026");
      assert.ok(db.grades.length > 0 && db.payments.length === 3);
      await go(A, "sauvegarde");
      await A.fill("[data-t=bk-pass]", "fermeture-2026");
      await A.fill("[data-t=bk-pass2]", "fermeture-2026");
      await A.click("[data-t=bk-enregistrer]");
      await A.waitForSelector("[data-t=message] >> text=Réglages enregistrés.");
      await go(A, "archives");
      await start();
      await A.waitForSelector("[data-t=archive]");
      db = await until(async () => { const d = await serverDoc(srv, cookie, model); return d.school.annee === "2026-2027" ? d : null; }, "nouvelle année sur le serveur");
      for (const k of ["grades", "payments", "evaluations", "appreciations", "vie", "decisions"]) assert.deepEqual(db[k], [], k);
      assert.equal(db.archives.length, 1);
      const arch = db.archives[0];
      assert.equal(arch.annee, "2025-2026");
      assert.equal(arch.total, 40000);
      assert.equal(arch.paiements.length, 3);
      const byId = Object.fromEntries(arch.eleves.map((e) => [e.id, e]));
      assert.deepEqual([byId.e1.classe, byId.e1.annuelle, byId.e1.decision], ["5e A", 13.33, "Admise sous condition"]);
      assert.equal(byId.e2.decision, "Redouble");
      // Promoted after the last class: she leaves; repeating: he stays.
      assert.deepEqual(db.students.filter((x) => x.id === "e1" || x.id === "e2").map((x) => [x.id, x.classe, x.sorti || ""]), [["e1", "", "2025-2026"], ["e2", "c6", ""]]);
      assert.ok(db.journal.some((j) => j.a === "Nouvelle année scolaire" && j.d.startsWith("2025-2026 → 2026-2027")));
      const files = (await request(srv.port, "/" + model + "/api/bk/status", { cookie })).json.files.map((f) => f.name);
      assert.ok(files.some((n) => /^OV_fermeture_\d{8}-\d{6}\.ovb$/.test(n)), JSON.stringify(files));
      assert.match(await A.textContent("[data-t=archives-total]"), /^40\u202f000 FCFA$/);
      assert.equal(await A.locator("[data-t=archives-eleves] tbody tr").count(), 2);
      if (model === "ancien") {
        await A.evaluate(() => document.querySelectorAll("#ov-toasts .toast").forEach((t) => t.remove()));
        await A.screenshot({ path: path.join(SCREENSHOTS, "app-archives.png") });
      }
      await go(A, "accueil");
      assert.match(await A.textContent("[data-t=stat-paiements]"), /^0 FCFA/);
      await until(async () => B.evaluate(() => OvNet.doc.school.annee === "2026-2027" && OvNet.doc.grades.length === 0), "nouvelle année sur le poste B");
      assert.deepEqual(A.errors || [], []);
    });

    it("un enseignant sans matière attribuée ne saisit aucune note ; avec une matière, celle-là seulement", async () => {
      await A.evaluate(async () => {
        OvNet.doc.users.push({ id: "uprof", login: "prof.ba", nom: "M. Ba", role: "Enseignant", ...(await OvCrypto.hashPassword("prof-pass-1")) });
        await OvNet.save();
      });
      const T = await openPage(await newPost(browser), srv.url(model), srv.key);
      await signIn(T, "prof.ba", "prof-pass-1");
      await go(T, "notes");
      await T.waitForSelector("[data-t=notes-aucune-matiere]");
      assert.equal(await T.locator("[data-t=table-notes]").count(), 0);
      await A.evaluate(async () => {
        const m = OvNet.doc.subjects.find((x) => x.id === "mma");
        m.profId = "uprof"; m.prof = "M. Ba";
        await OvNet.save();
      });
      await until(async () => T.evaluate(() => OvNet.doc.subjects.some((x) => x.profId === "uprof")), "matière attribuée sur le poste de l'enseignant");
      await go(T, "accueil");
      await go(T, "notes");
      assert.deepEqual(await T.locator("[data-t=notes-matiere] option").allTextContents(), ["Mathématiques (coef. 3)"]);
      assert.deepEqual(T.errors || [], []);
      await T.context().close();
    });

    it("la fiche d'un utilisateur n'envoie que ses champs changés", async () => {
      await go(B, "utilisateurs");
      await B.click("[data-t=modifier-prof\\.ba]");
      await go(A, "utilisateurs");
      await A.click("[data-t=modifier-prof\\.ba]");
      await A.selectOption("[data-t=u-role]", "Secrétariat");
      await A.click("[data-t=dialogue-utilisateur] [data-t=enregistrer]");
      await A.waitForSelector("[data-t=dialogue-utilisateur]", { state: "detached" });
      await until(async () => (await serverDoc(srv, cookie, model)).users.find((u) => u.login === "prof.ba").role === "Secrétariat", "rôle changé par A");
      await B.fill("[data-t=u-nom]", "M. Ousmane Ba");
      await B.click("[data-t=dialogue-utilisateur] [data-t=enregistrer]");
      await B.waitForSelector("[data-t=dialogue-conflit] [data-t=conflit-role]");
      await B.click("[data-t=dialogue-conflit] [data-t=enregistrer]");
      await B.waitForSelector("[data-t=dialogue-utilisateur]", { state: "detached" });
      const db = await until(async () => { const d = await serverDoc(srv, cookie, model); const u = d.users.find((x) => x.login === "prof.ba"); return u.nom === "M. Ousmane Ba" ? d : null; }, "nom changé par B");
      const u = db.users.find((x) => x.login === "prof.ba");
      assert.equal(u.role, "Secrétariat");
      assert.ok(!u.hash && !u.salt);  // passwords stay with the server, never in the document
      assert.ok(db.journal.some((j) => j.a === "Modification d'utilisateur" && j.d === "prof.ba — Nom affiché : « M. Ba » → « M. Ousmane Ba »"));
      assert.ok(db.journal.some((j) => j.a === "Modification d'utilisateur" && j.d === "prof.ba — Rôle : « Enseignant » → « Secrétariat »"));
      await B.click("[data-t=menu-accueil]");
    });

    it("supprimer après une resynchronisation supprime la bonne fiche", async () => {
      await A.evaluate(async () => { OvNet.doc.students.push({ id: "e3", mat: "2025-0003", nom: "Diop", prenom: "Fatou", sexe: "F", classe: "c6", famille: "" }); await OvNet.save(); });
      await go(A, "eleves");
      await A.click("[data-t=eleve-2025-0002]");
      // The working copy is rebuilt while the dialog is open (as after a 410 or a drift repair).
      await A.evaluate(() => { OvNet.doc.students = JSON.parse(JSON.stringify(OvNet.doc.students)); });
      await A.click("[data-t=dialogue-eleve] [data-t=supprimer]");
      await A.click("[data-t=confirmation] [data-t=confirmer]");
      await A.waitForSelector("[data-t=dialogue-eleve]", { state: "detached" });
      const db = await until(async () => { const d = await serverDoc(srv, cookie, model); return d.students.length === 2 ? d : null; }, "élève supprimé");
      assert.deepEqual(db.students.map((x) => x.id).sort(), ["e1", "e3"]);
    });
  });
}

// The keys of the edits kept in the page's browser storage.
const keptKeys = (P) => P.evaluate(() => new Promise((resolve) => {
  const rq = indexedDB.open("orvane-attente", 1);
  rq.onsuccess = () => { const k = rq.result.transaction("attente").objectStore("attente").getAllKeys(); k.onsuccess = () => resolve(k.result.map(String)); };
  rq.onerror = () => resolve(["erreur"]);
}));

// A browser profile kept on disk: closing it is closing the browser.
async function profile(dir) {
  const { chromium } = require(path.join(ROOT, "pages", "node_modules", "playwright-core"));
  return chromium.launchPersistentContext(dir, { executablePath: chromiumPath(), args: CHROMIUM_ARGS, headless: true,
    ignoreHTTPSErrors: true, locale: "fr-FR", viewport: { width: 1200, height: 800 } });
}

for (const model of MODELS) {
  describe("notes tapées serveur arrêté, navigateur fermé, page « " + model + " »", () => {
    let srv, dir, cookie, ctx;
    before(async () => {
      srv = await startServer();
      dir = tempDir("ov-profil-");
      cookie = await postSession(srv, model);
    });
    after(async () => {
      // A failed step leaves its browser open: closed here, or the file never ends.
      if (ctx) await ctx.close().catch(() => {});
      if (srv) await srv.close();
      if (dir) fs.rmSync(dir, { recursive: true, force: true });
    });

    it("les notes sont gardées dans le navigateur puis envoyées à la réouverture", async () => {
      ctx = await profile(dir);
      let P = await openPage(ctx, srv.url(model), srv.key);
      await setup(P, "École du Fleuve");
      await seed(P);
      await until(async () => ((await serverDoc(srv, cookie, model)).students || []).length === 2, "élèves sur le serveur");
      await go(P, "notes");
      await P.selectOption("[data-t=notes-matiere]", { label: "Mathématiques (coef. 3)" });
      await srv.stop();
      await P.fill("[data-t=note-2025-0001]", "14,5");
      await P.press("[data-t=note-2025-0001]", "Enter");
      await P.fill("[data-t=note-2025-0002]", "9");
      await P.press("[data-t=note-2025-0002]", "Enter");
      await P.waitForSelector("[data-t=net-badge][data-etat=hors-ligne]");
      assert.equal(await P.textContent("[data-t=table-notes] tbody tr:nth-child(1) .mark"), "en attente");
      assert.equal(await P.textContent("[data-t=table-notes] tbody tr:nth-child(2) .mark"), "en attente");
      if (model === "ancien") await P.screenshot({ path: path.join(SCREENSHOTS, "app-notes-en-attente.png") });
      await until(async () => (await P.evaluate(() => OvNet.state.kept)) > 0, "copie gardée dans le navigateur");
      P.removeAllListeners("dialog");
      P.on("dialog", (d) => d.accept());
      await ctx.close();

      await srv.start();
      ctx = await profile(dir);
      P = await openPage(ctx, srv.url(model), srv.key);
      // The copy outlived the browser; the page waits at its sign-in form
      // (as a user typing her password does) with the copy untouched.
      const keys = await keptKeys(P);
      assert.deepEqual(keys.map((k) => k.split("|").pop()), [ADMIN.login]);
      await signIn(P, ADMIN.login, ADMIN.pass);
      const db = await until(async () => {
        const d = await serverDoc(srv, cookie, model);
        return (d.grades || []).length === 2 ? d : null;
      }, "notes envoyées à la réouverture");
      assert.deepEqual(db.grades.map((g) => [g.eleve, g.matiere, g.note]).sort(), [["e1", "mma", 14.5], ["e2", "mma", 9]]);
      assert.ok(db.journal.filter((j) => j.a === "Saisie de note").length >= 2);
      await go(P, "notes");
      await P.selectOption("[data-t=notes-matiere]", { label: "Mathématiques (coef. 3)" });
      assert.equal(await P.inputValue("[data-t=note-2025-0001]"), "14,5");
      // Confirmed: the kept copy is gone.
      await until(async () => (await P.evaluate(() => OvNet.state.kept)) === 0, "copie effacée une fois confirmée");
      assert.deepEqual(P.errors || [], []);
      await ctx.close();
    });
  });
}

for (const model of MODELS) {
  describe("les notes en attente restent au compte qui les a tapées, page « " + model + " »", () => {
    let srv, browser, cookie;
    before(async () => {
      srv = await startServer();
      browser = await launchBrowser();
      cookie = await postSession(srv, model);
    });
    after(async () => {
      if (browser) await browser.close();
      if (srv) await srv.close();
    });

    it("un autre compte connecté sur le poste n'envoie pas les notes du premier, qui partent à sa reconnexion et ne défont rien ensuite", async () => {
      const P = await openPage(await newPost(browser), srv.url(model), srv.key);
      await setup(P, "École du Fleuve");
      await seed(P);
      await P.evaluate(async () => {
        OvNet.doc.users.push({ id: "usec", login: "secretariat", nom: "M. Sarr", role: "Secrétariat", ...(await OvCrypto.hashPassword("sec-pass-12")) });
        await OvNet.save();
      });
      await until(async () => ((await serverDoc(srv, cookie, model)).users || []).length === 2, "second compte sur le serveur");
      await go(P, "notes");
      await P.selectOption("[data-t=notes-matiere]", { label: "Mathématiques (coef. 3)" });
      // The server is away: the grade waits, kept for the account that typed it.
      await srv.stop();
      await P.fill("[data-t=note-2025-0001]", "12");
      await P.press("[data-t=note-2025-0001]", "Enter");
      await P.waitForSelector("[data-t=net-badge][data-etat=hors-ligne]");
      await until(async () => (await P.evaluate(() => OvNet.state.kept)) > 0, "copie gardée dans le navigateur");
      // The first account signs out while the server is away; the server
      // comes back and the secretary signs in on the same post: the grade is
      // neither sent under her name nor refused by her rights.
      await go(P, "accueil");
      await P.click("[data-t=deconnexion]");
      await srv.start();
      await signIn(P, "secretariat", "sec-pass-12");
      await until(async () => (await keptKeys(P)).length === 1 && (await P.evaluate(() => OvNet.state.dirty)) === false, "note mise de côté pour le premier compte");
      assert.deepEqual((await keptKeys(P)).map((k) => k.split("|").pop()), [ADMIN.login]);
      await P.evaluate(() => OvNet.save());
      const during = await serverDoc(srv, cookie, model);
      assert.ok(!(during.grades || []).some((g) => g.eleve === "e1" && g.note === 12));
      assert.ok(!(await P.evaluate(() => (OvNet.doc.grades || []).some((g) => g.eleve === "e1" && g.note === 12))));
      assert.equal(await P.evaluate(() => OvNet.state.refused || 0), 0);
      // The first account signs in again: its grade goes to the server then.
      await P.click("[data-t=deconnexion]");
      await signIn(P, ADMIN.login, ADMIN.pass);
      await until(async () => ((await serverDoc(srv, cookie, model)).grades || []).some((g) => g.eleve === "e1" && g.note === 12), "note envoyée");
      await until(async () => (await P.evaluate(() => OvNet.state.kept)) === 0, "copie effacée une fois confirmée");
      await until(async () => (await keptKeys(P)).length === 0, "plus rien de gardé");
      // Another post corrects the grade; the first account signs in again on the first post.
      const Q = await openPage(await newPost(browser), srv.url(model), srv.key);
      await signIn(Q, ADMIN.login, ADMIN.pass);
      await Q.evaluate(async () => { OvNet.doc.grades.find((g) => g.eleve === "e1").note = 16; await OvNet.save(); });
      await until(async () => (await serverDoc(srv, cookie, model)).grades.find((g) => g.eleve === "e1").note === 16, "note corrigée par l'autre poste");
      await P.click("[data-t=deconnexion]");
      await signIn(P, ADMIN.login, ADMIN.pass);
      await until(async () => (await P.evaluate(() => OvNet.doc.grades.find((g) => g.eleve === "e1").note)) === 16, "correction reçue par le premier poste");
      await P.evaluate(() => OvNet.save());
      assert.equal((await serverDoc(srv, cookie, model)).grades.find((g) => g.eleve === "e1").note, 16);
      assert.deepEqual(P.errors || [], []);
      assert.deepEqual(Q.errors || [], []);
    });
  });
}

// Speed of the pupil list at 3,000 pupils: written to the build folder for
// docs/performance.md, never asserted. Also the phone layout and the set-up
// form with its currency, as screenshots.
describe("3 000 élèves, téléphone et premier démarrage", () => {
  let srv, browser;
  before(async () => {
    srv = await startServer();
    browser = await launchBrowser();
  });
  after(async () => {
    if (browser) await browser.close();
    if (srv) await srv.close();
  });

  it("changement de page de la liste des élèves mesuré ; menu repliable sur un téléphone", async (t) => {
    const P = await openPage(await newPost(browser), srv.url("ancien"), srv.key);
    await P.selectOption("[data-t=devise]", "");
    await P.waitForSelector("[data-t=devise-autre]:visible");
    await P.screenshot({ path: path.join(SCREENSHOTS, "app-premier-demarrage.png"), fullPage: true });
    await P.selectOption("[data-t=devise]", "FCFA");
    await setup(P, "Groupe scolaire Les Trois Mille");
    await seed(P);
    await P.evaluate(async () => {
      const d = OvNet.doc;
      const noms = ["Diop", "Ndiaye", "Ba", "Fall", "Sarr", "Faye", "Gueye", "Mbaye", "Cissé", "Sène", "Kane", "Thiam", "Camara", "Diallo", "Sy", "Ka", "Niang", "Wade", "Touré", "Élimane"];
      for (let i = 0; i < 3000; i++)
        d.students.push({ id: "g" + i, mat: "2025-" + String(1000 + i), nom: noms[i % 20] + (i % 7 ? "" : "-" + noms[(i * 3) % 20]), prenom: "Prénom" + ((i * 7919) % 3000), sexe: i % 2 ? "M" : "F", classe: "c6", famille: "" });
      await OvNet.save();
    });
    await go(P, "eleves");
    await P.waitForSelector(".pager >> text=3002 éléments");
    const figures = await P.evaluate(() => {
      const times = [];
      for (let i = 0; i < 20; i++) {
        const t0 = performance.now();
        document.querySelector("[data-t=page-suivante]").click();
        times.push(performance.now() - t0);
      }
      // The same sort with a collator made per comparison, as the list did before.
      const list = OvNet.doc.students.slice();
      const t1 = performance.now();
      list.sort((a, b) => String(a.nom).localeCompare(String(b.nom), "fr", { sensitivity: "base", numeric: true }) ||
        String(a.prenom).localeCompare(String(b.prenom), "fr", { sensitivity: "base", numeric: true }));
      const perComparison = performance.now() - t1;
      times.sort((a, b) => a - b);
      return { median: times[10], max: times[19], perComparison };
    });
    assert.match(await P.textContent(".pager"), /Page 21 \/ 61/);
    const out = path.join(ROOT, "build", "perf");
    fs.mkdirSync(out, { recursive: true });
    fs.writeFileSync(path.join(out, "liste-eleves.json"), JSON.stringify({ eleves: 3002, ...figures, at: new Date().toISOString() }, null, 1) + "\n");
    t.diagnostic("changement de page, 3002 élèves : médiane " + figures.median.toFixed(1) + " ms, pire " + figures.max.toFixed(1) +
      " ms ; tri avec un collateur par comparaison : " + figures.perComparison.toFixed(1) + " ms");

    // A phone: the menu is folded behind its button.
    const ctx = await newPost(browser, { viewport: { width: 390, height: 780 } });
    const F = await openPage(ctx, srv.url("ancien"), srv.key);
    await signIn(F, ADMIN.login, ADMIN.pass);
    assert.equal(await F.isVisible("[data-t=menu]"), false);
    await F.screenshot({ path: path.join(SCREENSHOTS, "app-telephone.png") });
    await F.click("[data-t=menu-bouton]");
    assert.equal(await F.isVisible("[data-t=menu-eleves]"), true);
    await F.screenshot({ path: path.join(SCREENSHOTS, "app-telephone-menu.png") });
    await F.click("[data-t=menu-eleves]");
    await F.waitForSelector("[data-t=ecran-eleves]");
    assert.equal(await F.isVisible("[data-t=menu]"), false);
    assert.deepEqual(F.errors || [], []);
    assert.deepEqual(P.errors || [], []);
  });
});
