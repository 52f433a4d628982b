// Every screen in English for a user who chose it: a school with some of
// everything, an administrator who reads English, each screen of the menu
// (and the dialogs its main buttons open) read text node by text node. A
// text left in French fails the test; what the school typed (names,
// classes, subjects…), numbers, dates and amounts are not texts to
// translate.
import { describe, it, before, after } from "node:test";
import assert from "node:assert/strict";
import { startServer, launchBrowser, postSession, openPost, go, firstStart, signInHome, screenshot, until, serverState } from "./harness.mjs";

const ADMIN = { nom: "Mme Diallo", login: "direction", pass: "motdepasse-1" };
const PROF = { nom: "M. Sow", login: "prof.maths", pass: "prof-pass-1" };

// Texts that are the same in both languages, or not the application's.
const NEUTRAL = new Set([
  "Orvane", "FCFA", "€", "PDF", "CSV", "XLSX", "OK", "Email", "Total", "Date", "Documents", "Administration", "Transport", "Communication",
  "Direction", "Parent", "Classes", "Sexe / Sex", "Langue / Language", "Français", "English", "WebDAV", "Google Drive", "TOTP", "QR",
]);

// Screens and the buttons whose dialogs are read too, and the tabs or
// views read after a click.
const DIALOGS = {
  accueil: ["aide"], eleves: ["nouvel-eleve", "eleve-2025-0001"], familles: ["nouvelle-famille", "famille-FAM-00001"], classes: ["nouvelle-classe"],
  utilisateurs: ["nouvel-utilisateur"], paiements: ["nouveau-paiement", "recu-1"], depenses: ["nouvelle-depense"], notes: ["nouvelle-evaluation"],
  cahier: ["nouvelle-seance"], emplois: ["case-1-1"], certificats: ["cert-etablir"], tickets: ["tk-vendre-2025-0001"], archives: ["nouvelle-annee"],
  sauvegarde: ["bk-telecharger"], personnel: ["nouvel-agent", "modifier-agent-st1"], pointage: ["nouvelle-absence-personnel", "modifier-pointage-pa1"],
  salaires: ["voir-bulletin-st1"], attestations: ["at-voir-AT-2026-0001-DIRECTION"], prets: ["nouveau-pret", "echeancier-l1"], frais: ["frais-scolarite", "frais-cantine", "nouvelle-remise"], relances: ["relances-imprimer"],
  dossiers: ["dossier-2025-0001"], planning: ["pe-nouvelle", "pe-modifier"],
  convocations: ["nouvelle-convocation", "convocation-2025-0001-2026-01-10", "lettre-2025-0001-2026-01-10"],
};
const SHOTS = { "recu-1": "app-anglais-recu", "cert-etablir": "app-anglais-certificat" };
const VIEWS = { presences: ["presences-absences", "presences-totaux", "presences-feuille"], pointage: ["pointage-totaux"], salaires: ["salaires-elements", "salaires-journal"], convocations: ["onglet-messages"] };

async function school(page) {
  await page.evaluate(async (prof) => {
    const d = OvNet.doc;
    // A teacher of mathematics who reads English.
    const pw = await OvCrypto.hashPassword(prof.pass);
    d.users.push({ id: "u-prof", login: prof.login, nom: prof.nom, role: "Enseignant", salt: pw.salt, hash: pw.hash, it: pw.it, langue: "en" });
    d.classes.push({ id: "c1", nom: "6e A", titulaire: "M. Kaboré", frais: 90000, ordre: 1 }, { id: "c2", nom: "5e B", frais: 95000, ordre: 2 });
    d.subjects.push({ id: "m1", classe: "c1", nom: "Mathématiques", coef: 4, max: 20, ordre: 1, profId: "u-prof", prof: prof.nom }, { id: "m2", classe: "c1", nom: "Histoire-géographie", coef: 2, max: 20, ordre: 2 });
    const f = await OvNet.reserve("fam");
    d.families.push({ id: "f1", code: "FAM-" + String(f).padStart(5, "0"), nom: "Ouédraogo", tel: "70 11 22 33", adresse: "Secteur 4", cree: "2025-09-02" });
    d.guardians.push({ id: "g1", code: "PAR-00001", famille: "f1", nom: "Ouédraogo Salif", lien: "Père", tel: "70 11 22 33" });
    const names = [["Ouédraogo", "Aïcha", "F", "f1"], ["Zongo", "Paul", "M", ""], ["Sawadogo", "Ibrahim", "M", ""]];
    for (let i = 0; i < names.length; i++) {
      const n = await OvNet.reserve("mat");
      d.students.push({ id: "e" + i, mat: "2025-" + String(n).padStart(4, "0"), nom: names[i][0], prenom: names[i][1], sexe: names[i][2],
        naissance: "2013-0" + (i + 3) + "-1" + i, lieu: "Koudougou", classe: "c1", famille: names[i][3] });
    }
    d.evaluations.push({ id: "v1", classe: "c1", matiere: "m1", periode: 1, nom: "Devoir 1", type: "devoir", poids: 1 });
    d.grades.push({ id: "n1", eleve: "e0", matiere: "m1", periode: 1, note: 14.5 }, { id: "n2", eleve: "e1", matiere: "m1", periode: 1, note: 9 },
      { id: "n3", eleve: "e0", matiere: "m2", periode: 1, note: 12 }, { id: "n4", eleve: "e2", matiere: "m1", periode: 1, abs: true });
    const r = await OvNet.reserve("recu");
    d.payments.push({ id: "p1", recu: r, eleve: "e0", montant: 25000, motif: "Scolarité", mode: "Espèces", date: OvLogic.isoDate(), ref: "", par: "Mme Diallo", t: OvLogic.localStamp() });
    d.timetable = d.timetable || [];
    // A teacher on staff with his pay, an absence this month and a loan; fees of the class with a past instalment, a discount.
    const month = OvLogic.isoDate().slice(0, 7);
    d.staff = [{ id: "st1", nom: "Kaboré", prenom: "Issa", sexe: "M", fonction: "Enseignant", contrat: "cdi", embauche: "2024-09-02", matieres: "Mathématiques", tel: "70 00 00 01" }];
    d.salaries = [{ id: "sal|st1", agent: "st1", base: 150000, tauxHoraire: 0, primes: [{ libelle: "Prime de transport", montant: 10000 }], retenues: [{ libelle: "Cotisation sociale", taux: 5 }] }];
    d.staffAttendance = [{ id: "pa1", agent: "st1", date: month + "-01", type: "A", jours: 1, justifie: false, motif: "" }];
    d.loans = [{ id: "l1", agent: "st1", type: "pret", montant: 60000, mensualite: 20000, debut: month, date: month + "-01", motif: "Frais médicaux" }];
    d.payslips = [{ id: "ps|st1|" + month, agent: "st1", mois: month, valide: true, par: "Mme Diallo", t: OvLogic.localStamp(), agentNom: "Kaboré Issa", fonction: "Enseignant", contrat: "cdi",
      calc: { lines: [{ libelle: "Salaire de base", base: "", montant: 150000 }, { libelle: "Cotisation sociale", base: "5 % de 160 000", montant: -8000 }],
        brut: 150000, retenues: 8000, avances: 0, prets: 0, net: 142000, remboursements: [] } }];
    d.staffCertificates = [{ id: "at1", num: "AT-2026-0001-DIRECTION", type: "attestation", agent: "st1", nom: "Kaboré Issa", sexe: "M", matricule: "",
      fonction: "Enseignant", contrat: "cdi", embauche: "2024-09-02", par: "Mme Diallo", t: OvLogic.localStamp() }];
    d.fees = [{ id: "fee|2025-2026|c1|scolarite", classe: "c1", annee: "2025-2026", type: "scolarite", montant: 90000,
      echeances: [{ date: "2025-10-01", montant: 45000 }, { date: "2026-01-05", montant: 45000 }] }];
    d.discounts = [{ id: "r1", cible: "famille", famille: "f1", type: "scolarite", genre: "pourcentage", valeur: 10, motif: "Fratrie" }];
    // A pupil's file, a convocation held with its follow-up, a message printed and one for the portal.
    d.dossiers = [{ id: "u1", eleve: "e0", genre: "urgence", nom: "Ouédraogo Awa", lien: "Tante", tel: "70 44 55 66" },
      { id: "u2", eleve: "e0", genre: "piece", nom: "Acte de naissance", date: "2025-09-02", note: "copie" }];
    d.medical = [{ id: "med|e0", eleve: "e0", texte: "Asthme", allergies: "Arachide", traitement: "", medecin: "Dr Traoré" }];
    d.convocations = [{ id: "cv1", eleve: "e0", classe: "c1", date: "2026-01-10", heure: "08:00", lieu: "Bureau", motif: "Résultats scolaires", objet: "Bilan",
      statut: "tenue", suivi: [{ id: "sv1", date: "2026-01-10", texte: "Entretien avec le père", par: "Mme Diallo" }] }];
    d.messages = [{ id: "ms1", cible: "famille", eleve: "e0", classe: "c1", famille: "f1", objet: "Sortie", texte: "Sortie au musée", portail: true, imprime: 1, date: "2026-01-05", par: "Mme Diallo" },
      { id: "ms2", cible: "classe", classe: "c1", eleves: ["e0", "e1", "e2"], objet: "Réunion", texte: "Réunion des parents", portail: false, imprime: 2, date: "2026-01-06", par: "Mme Diallo" }];
    d.evaluations[0].date = "2025-10-06";
    await OvNet.save();
    OvApp.render();
  }, PROF);
}

// Text nodes of the shell, the screen and its dialogs that are still in
// French: no translation was applied and none exists.
async function untranslated(page) {
  return page.evaluate((neutral) => {
    const I = window.OvI18n, outs = window.__ovOuts, values = new Set(Object.values(I.table()));
    const data = [];
    // The log's lines are records of what was done, kept as written.
    const walk = (v) => {
      if (typeof v === "string") { if (v.trim().length >= 2) data.push(v.trim(), v.trim().toUpperCase()); }
      else if (Array.isArray(v)) v.forEach((x) => walk(x));
      else if (v && typeof v === "object") for (const key of Object.keys(v)) walk(v[key]);
    };
    walk(OvNet.doc);
    (OvNet.doc.students || []).forEach((s) => data.push(OvLogic.studentName(s)));
    data.sort((a, b) => b.length - a.length);
    const bad = new Set();
    const zones = document.querySelectorAll("nav.menu, header.top .who, h1.title, main.content, .backdrop, #ov-toasts");
    for (const z of zones) {
      const w = document.createTreeWalker(z, NodeFilter.SHOW_TEXT, { acceptNode: (n) => {
        for (let e = n.parentElement; e && e !== z.parentElement; e = e.parentElement) {
          if (/^(SCRIPT|STYLE|TEXTAREA)$/.test(e.tagName) || e.hasAttribute("data-ov-brut")) return NodeFilter.FILTER_REJECT;
        }
        return NodeFilter.FILTER_ACCEPT;
      } });
      for (let n = w.nextNode(); n; n = w.nextNode()) {
        const t = n.data.trim();
        if (!t || neutral.includes(t) || /^\/[\w./-]+$/.test(t) || outs.has(t) || values.has(t) || I.t(t, "en") !== t) continue;
        let rest = t;
        for (const x of data) if (rest.includes(x)) rest = rest.split(x).join(" ");
        rest = rest.replace(/\b(coef|FCFA|min)\b/g, " ");
        if (!/\p{L}{2,}/u.test(rest)) continue;
        bad.add(t);
      }
    }
    return [...bad];
  }, [...NEUTRAL]);
}

for (const model of ["ancien", "nouveau"]) describe("anglais : chaque écran traduit, modèle " + model, () => {
  let srv, browser, A;
  before(async () => {
    srv = await startServer();
    browser = await launchBrowser();
    await postSession(srv, model);
    A = await openPost(browser, srv.url(model), srv.key);
    await firstStart(A, "Collège Les Manguiers", ADMIN);
    await school(A);
    // Every English text the page put in place is recorded.
    await A.evaluate(() => {
      const I = window.OvI18n, t = I.t;
      window.__ovOuts = new Set();
      I.t = (text, lang) => { const r = t(text, lang); if (r !== text && r != null) window.__ovOuts.add(String(r).trim()); return r; };
    });
    await A.selectOption("[data-t=langue]", "en");
    await A.waitForSelector("[data-t=menu] >> text=Pupils");
  });
  after(async () => {
    if (A) assert.deepEqual(A.errors || [], []);
    if (browser) await browser.close();
    if (srv) await srv.close();
  });

  it("aucun texte français sur les écrans d'un utilisateur anglophone", async () => {
    const screens = await A.$$eval("[data-t=menu] a[data-t^=menu-]", (as) => as.map((a) => a.getAttribute("data-t").slice(5)));
    assert.ok(screens.length >= 30, "menu complet : " + screens.length);
    const left = {};
    for (const v of screens) {
      await go(A, v);
      // A saving action and its message.
      if (v === "presences") {
        await A.click("[data-t=appel-enregistrer]");
        assert.equal(await (await A.waitForSelector("[data-t=message]")).textContent(), "Roll call saved: 0 absent, 0 late.");
      }
      const found = new Set(await untranslated(A));
      for (const b of DIALOGS[v] || []) {
        await A.click("[data-t=" + b + "]");
        await A.waitForSelector(".backdrop");
        (await untranslated(A)).forEach((x) => found.add(x));
        if (model === "nouveau" && SHOTS[b]) await screenshot(A, SHOTS[b]);
        await A.keyboard.press("Escape");
        await A.waitForSelector(".backdrop", { state: "detached" });
      }
      for (const b of VIEWS[v] || []) {
        await A.click("[data-t=" + b + "]");
        await A.waitForSelector("[data-t=" + b + "].on");
        (await untranslated(A)).forEach((x) => found.add(x));
      }
      if (found.size) left[v] = [...found];
    }
    if (process.env.OV_I18N_DUMP) (await import("node:fs")).writeFileSync(process.env.OV_I18N_DUMP + "." + model, JSON.stringify(left, null, 1));
    assert.deepEqual(left, {});
    // A word read in the sense of its screen: a convocation held, the uniform of the fees.
    await go(A, "convocations");
    await A.click("[data-t=onglet-convocations]");
    assert.equal(await A.locator("[data-t=liste-convocations] td >> nth=5").textContent(), "Held");
    assert.equal(await A.evaluate(() => OvI18n.t("Tenue", "en")), "Uniform");
    await go(A, "bulletins");
    await screenshot(A, "app-anglais-bulletin-" + model);
  });

  it("l'espace d'un enseignant anglophone", async () => {
    const B = await openPost(browser, srv.url(model), srv.key);
    const cookie = await postSession(srv, model);
    await until(async () => ((await serverState(srv, cookie, ADMIN.login, ADMIN.pass, model)).json.db.users || []).some((u) => u.login === PROF.login), "compte de l'enseignant sur le serveur");
    await B.fill("[data-t=login]", PROF.login);
    await B.fill("[data-t=pass]", PROF.pass);
    await B.click("[data-t=se-connecter]");
    await B.waitForSelector("[data-t=menu] >> text=Teacher's space");
    await B.evaluate(() => {
      const I = window.OvI18n, t = I.t;
      window.__ovOuts = new Set();
      I.t = (text, lang) => { const r = t(text, lang); if (r !== text && r != null) window.__ovOuts.add(String(r).trim()); return r; };
    });
    const left = {};
    for (const v of ["espace", "notes", "presences", "cahier", "emplois", "examens"]) {
      await go(B, v);
      const found = await untranslated(B);
      if (found.length) left[v] = found;
    }
    assert.deepEqual(left, {});
    assert.deepEqual(B.errors || [], []);
    await B.context().close();
  });

  it("mesure : bulletins d'une classe de 40 en anglais et en français (chiffres affichés, jamais vérifiés)", async () => {
    await go(A, "bulletins");
    const ms = await A.evaluate(async () => {
      const d = OvNet.doc;
      for (let i = 3; i < 40; i++) {
        d.students.push({ id: "e" + i, mat: "2025-9" + String(i).padStart(3, "0"), nom: "Élève" + i, prenom: "Test", sexe: i % 2 ? "M" : "F", classe: "c1", famille: "" });
        d.grades.push({ id: "n1-" + i, eleve: "e" + i, matiere: "m1", periode: 1, note: i % 20 }, { id: "n2-" + i, eleve: "e" + i, matiere: "m2", periode: 1, note: (i * 7) % 20 });
      }
      const me = OvApp.me(), out = {};
      for (const lang of ["fr", "en", "fr", "en"]) {
        if (lang === "en") me.langue = "en"; else delete me.langue;
        const t0 = performance.now();
        OvApp.render();
        await new Promise((r) => setTimeout(r, 0));   // the observer's pass too
        out[lang] = performance.now() - t0;
      }
      me.langue = "en";
      OvApp.render();
      return out;
    });
    assert.equal(await A.locator("[data-t=bulletin]").count(), 40);
    process.stdout.write("# mesures anglais (" + model + ") : 40 bulletins en français " + ms.fr.toFixed(0) + " ms, en anglais " + ms.en.toFixed(0) + " ms\n");
  });
});
