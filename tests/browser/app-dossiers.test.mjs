// Pupils' files, parents' convocations and messages, and the planning of
// the evaluations in real browsers against the real server, with several
// posts: the office writes a file while the direction reads it, a teacher
// never sees the medical notes and the server refuses her writing them; a
// convocation with its letter and follow-up; a class message marked for the
// portal; a teacher plans an evaluation whose grades reach the report card;
// the council's decision and the hours of absence each kept in one place;
// one login on two posts gets two document numbers; a 3,000-pupil school.
import { describe, it, before, after } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { startServer, launchBrowser, until, postSession, openPost, go, firstStart, signInHome, schoolDoc, screenshotTo, saveDialog, SCREENSHOTS, redrawTime } from "./harness.mjs";

const ADMIN = { nom: "Mme Diallo", login: "direction", pass: "motdepasse-1" };
const SECR = { nom: "Mme Koné", login: "secretariat", pass: "secretariat-1" };
const PROF = { nom: "M. Sow", login: "prof.maths", pass: "prof-pass-1" };
const SHOTS = SCREENSHOTS;
const shot = (page, name, fullPage = true) => screenshotTo(SHOTS, page, name, { fullPage, clearToasts: true });
const serverDoc = (srv, cookie, model) => schoolDoc(srv, cookie, ADMIN, model);

// One class with two subjects (mathematics is the teacher's), three pupils
// numbered by the server, a family with a guardian, a closed year, the
// secretary's and the teacher's accounts.
async function school(page) {
  await page.evaluate(async ([secr, prof]) => {
    const d = OvNet.doc;
    d.school.ville = "Thiès";
    d.school.directeur = "M. Diop";
    d.school.tel = "33 951 00 00";
    d.classes.push({ id: "c1", nom: "5e A", frais: 0 }, { id: "c2", nom: "6e A", frais: 0 });
    d.families.push({ id: "f1", code: "FAM-1", nom: "NDIAYE", tel: "77 000 00 01" });
    d.guardians.push({ id: "g1", code: "PAR-1", famille: "f1", nom: "Moussa Ndiaye", lien: "Père", tel: "77 000 00 01" });
    const names = [["Ndiaye", "Awa", "F", "f1"], ["Martin", "Léo", "M", ""], ["Zongo", "Paul", "M", ""]];
    for (let i = 0; i < names.length; i++) {
      const n = await OvNet.reserve("mat");
      d.students.push({ id: "e" + i, mat: "2025-" + String(n).padStart(4, "0"), nom: names[i][0], prenom: names[i][1], sexe: names[i][2], classe: "c1", famille: names[i][3] });
    }
    d.archives.push({ id: "a|2024-2025", annee: "2024-2025", ferme: "2025-07-10", par: "Mme Diallo", eleves: [{ id: "e0", mat: "2025-0001", nom: "Ndiaye", prenom: "Awa", classe: "6e A", annuelle: 13.25, decision: "Admise en classe supérieure" }], paiements: [], total: 0 });
    for (const [u, role, id] of [[secr, "Secrétariat", "u-secr"], [prof, "Enseignant", "u-prof"]]) {
      const pw = await OvCrypto.hashPassword(u.pass);
      d.users.push({ id, login: u.login, nom: u.nom, role, salt: pw.salt, hash: pw.hash, it: pw.it });
    }
    d.subjects.push({ id: "m1", classe: "c1", nom: "Mathématiques", coef: 4, max: 20, ordre: 1, profId: "u-prof", prof: prof.nom },
      { id: "m2", classe: "c1", nom: "Français", coef: 3, max: 20, ordre: 2 });
    await OvNet.save();
    OvApp.render();
  }, [SECR, PROF]);
}

describe("dossiers des élèves, convocations et messages, planning des évaluations", () => {
  let srv, browser, cookie, A, B, T;
  before(async () => {
    srv = await startServer();
    browser = await launchBrowser();
    cookie = await postSession(srv);
    A = await openPost(browser, srv.url("ancien"), srv.key);
    await firstStart(A, "Collège Les Manguiers", ADMIN);
    await school(A);
    B = await openPost(browser, srv.url("ancien"), srv.key);
    await signInHome(B, SECR.login, SECR.pass);
    T = await openPost(browser, srv.url("ancien"), srv.key);
    await signInHome(T, PROF.login, PROF.pass);
  });
  after(async () => {
    if (browser) await browser.close();
    if (srv) await srv.close();
  });

  it("dossier : le secrétariat l'écrit, la direction le lit sur l'autre poste, l'enseignant ne voit pas les notes médicales", async () => {
    await go(B, "dossiers");
    await go(A, "dossiers");
    assert.equal(await B.locator("[data-t=liste-dossiers] tbody tr").count(), 3);
    await B.click("[data-t=dossier-2025-0001]");
    await B.waitForSelector("[data-t=dialogue-dossier]");
    // The history: the closed year from the archives, then the current one.
    const hist = await B.locator("[data-t=dossier-parcours] tbody tr").allTextContents();
    assert.deepEqual(hist, ["2024-20256e A13,25Admise en classe supérieure", "2025-2026 (en cours)5e A—" + "—"]);
    await B.fill("[data-t=dm-notes]", "Asthme : ventoline dans le cartable.");
    await B.fill("[data-t=dm-allergies]", "Arachide");
    await B.click("[data-t=dm-enregistrer]");
    await B.waitForSelector("[data-t=message] >> text=Notes médicales enregistrées.");
    await B.fill("[data-t=du-nom]", "Fatou Ndiaye");
    await B.selectOption("[data-t=du-lien]", "Tante");
    await B.fill("[data-t=du-tel]", "77 12");
    await B.click("[data-t=du-ajouter]");
    await B.waitForSelector("[data-t=message] >> text=Numéro de téléphone invalide");
    await B.fill("[data-t=du-tel]", "+221 77 123 45 67");
    await B.click("[data-t=du-ajouter]");
    await B.waitForSelector("[data-t=liste-urgence] >> text=Fatou Ndiaye");
    await B.fill("[data-t=dp-nom]", "Carnet de vaccination");
    await B.fill("[data-t=dp-date]", "2025-09-15");
    await B.fill("[data-t=dp-note]", "copie");
    await B.click("[data-t=dp-ajouter]");
    await B.waitForSelector("[data-t=liste-pieces] >> text=Carnet de vaccination");
    await B.evaluate(() => { document.activeElement.blur(); for (const el of [document.querySelector(".backdrop"), document.querySelector("[data-t=dialogue-dossier]")]) el.scrollTop = 0; });
    await shot(B, "app-dossier", false);
    await B.click("[data-t=dialogue-dossier] button >> text=Fermer");

    const db = await until(async () => { const d = await serverDoc(srv, cookie); return d.dossiers && d.dossiers.length === 2 && d.medical && d.medical.length ? d : null; }, "dossier sur le serveur");
    assert.deepEqual(db.medical.map((m) => [m.id, m.texte, m.allergies, m.par]), [["med|e0", "Asthme : ventoline dans le cartable.", "Arachide", SECR.nom]]);
    assert.deepEqual(db.dossiers.map((x) => [x.eleve, x.genre, x.nom, x.tel || x.date]).sort(), [["e0", "piece", "Carnet de vaccination", "2025-09-15"], ["e0", "urgence", "Fatou Ndiaye", "+221 77 123 45 67"]]);
    // The journal says who changed the medical notes, never what they say.
    const line = db.journal.find((j) => j.a === "Notes médicales");
    assert.ok(line && line.u === SECR.nom, JSON.stringify(line));
    assert.ok(!db.journal.some((j) => /Asthme|Arachide/.test(j.d)));

    // The other post's list follows; the direction reads the notes.
    const awaRow = A.locator("[data-t=liste-dossiers] tbody tr", { hasText: "NDIAYE" });
    await until(async () => (await awaRow.locator("td").allTextContents()).slice(3, 6).join("|") === "1|1|⚕ à lire", "dossier reçu sur l'autre poste");
    await A.click("[data-t=dossier-2025-0001]");
    assert.equal(await A.inputValue("[data-t=dm-allergies]"), "Arachide");
    // Printing leaves the file alone on the page, medical notes written out.
    await A.evaluate(() => document.body.classList.add("print-dialog"));
    await A.emulateMedia({ media: "print" });
    assert.equal(await A.locator("[data-t=menu]").isVisible(), false);
    assert.match(await A.locator("[data-t=dossier-medical] .printonly").innerText(), /Allergies : Arachide/);
    await A.emulateMedia({ media: "screen" });
    await A.evaluate(() => document.body.classList.remove("print-dialog"));
    await A.click("[data-t=dialogue-dossier] button >> text=Fermer");

    // The teacher reads the file without the medical notes and changes nothing.
    await until(() => T.evaluate(() => (OvNet.doc.dossiers || []).length === 2 && (OvNet.doc.medical || []).length === 1), "dossier reçu par l'enseignant");
    await go(T, "dossiers");
    assert.equal(await T.locator("[data-t=liste-dossiers] thead th").allTextContents().then((h) => h.includes("Santé")), false);
    await T.click("[data-t=dossier-2025-0001]");
    await T.waitForSelector("[data-t=dossier-urgence] >> text=Fatou Ndiaye");
    assert.equal(await T.locator("[data-t=dossier-medical]").count(), 0);
    assert.equal(await T.locator("[data-t=du-ajouter], [data-t=dp-ajouter]").count(), 0);
    assert.ok(!(await T.textContent("[data-t=dialogue-dossier]")).includes("Arachide"));
    await T.click("[data-t=dialogue-dossier] button >> text=Fermer");
    // Written by hand, the server refuses it and the post keeps the server's notes.
    const r = await T.evaluate(async () => {
      OvNet.doc.medical[0].texte = "changé";
      return OvNet.save();
    });
    assert.equal(r.refused, true);
    assert.match(r.error, /notes médicales/);
    assert.equal((await serverDoc(srv, cookie)).medical[0].texte, "Asthme : ventoline dans le cartable.");
    assert.deepEqual([A.errors || [], B.errors || [], T.errors || []], [[], [], []]);
  });

  it("convocation : lettre imprimée, suivi et état changés sur l'autre poste, reprise dans le dossier", async () => {
    await go(B, "convocations");
    await B.waitForSelector("[data-t=ecran-convocations] >> text=Aucune convocation pour l'instant.");
    await B.click("[data-t=nouvelle-convocation]");
    await B.selectOption("[data-t=cv-eleve]", { label: "NDIAYE Awa (2025-0001)" });
    await B.fill("[data-t=cv-date]", "2026-02-20");
    await B.fill("[data-t=cv-heure]", "10:30");
    await B.click("[data-t=dialogue-convocation] [data-t=enregistrer]");
    await B.waitForSelector("[data-t=dialogue-convocation] [data-t=dialogue-erreur] >> text=Indiquez le motif");
    await B.fill("[data-t=cv-motif]", "Comportement");
    await B.fill("[data-t=cv-lieu]", "bureau du censeur");
    await B.fill("[data-t=cv-objet]", "bavardages répétés");
    await B.click("[data-t=dialogue-convocation] [data-t=enregistrer]");
    await B.waitForSelector("[data-t=dialogue-lettre]");
    const letter = await B.textContent("[data-t=lettre]");
    assert.match(letter, /À l'attention de Moussa Ndiaye \(Père\)/);
    assert.match(letter, /le 20\/02\/2026 à 10 h 30, bureau du censeur, au sujet de votre fille NDIAYE Awa \(matricule 2025-0001\)\./);
    assert.match(letter, /Motif : Comportement — bavardages répétés\./);
    await shot(B, "app-convocation-lettre", false);
    await B.evaluate(() => document.body.classList.add("print-dialog"));
    await B.emulateMedia({ media: "print" });
    assert.equal(await B.locator("[data-t=lettre]").isVisible(), true);
    assert.equal(await B.locator("[data-t=liste-convocations]").isVisible(), false);
    await B.emulateMedia({ media: "screen" });
    await B.evaluate(() => document.body.classList.remove("print-dialog"));
    await B.click("[data-t=dialogue-lettre] button >> text=Fermer");

    await until(() => A.evaluate(() => (OvNet.doc.convocations || []).length === 1), "convocation reçue sur l'autre poste");
    await go(A, "convocations");
    await A.click("[data-t=convocation-2025-0001-2026-02-20]");
    await A.fill("[data-t=cv-suivi-texte]", "Le père s'engage à suivre les devoirs.");
    await A.click("[data-t=cv-suivi-ajouter]");
    await A.waitForSelector("[data-t=cv-suivis] >> text=Le père s'engage");
    await A.selectOption("[data-t=cv-etat]", "tenue");
    await saveDialog(A, "dialogue-convocation");
    await until(async () => (await B.locator("[data-t=liste-convocations] tbody tr").textContent()).includes("Tenue"), "état reçu sur l'autre poste");
    const db = await until(async () => { const d = await serverDoc(srv, cookie); return d.convocations && d.convocations[0] && d.convocations[0].statut === "tenue" ? d : null; }, "convocation tenue");
    const c = db.convocations[0];
    assert.deepEqual([c.eleve, c.date, c.heure, c.motif, c.lieu, c.par, c.suivi.length, c.suivi[0].par], ["e0", "2026-02-20", "10:30", "Comportement", "bureau du censeur", SECR.nom, 1, ADMIN.nom]);
    await B.fill("[data-t=filtre-convocations]", "martin");
    await B.waitForSelector("[data-t=ecran-convocations] >> text=Aucune convocation pour ces critères.");
    await B.fill("[data-t=filtre-convocations]", "");
    await B.waitForSelector("[data-t=liste-convocations] tbody tr");
    await B.selectOption("[data-t=convocations-etat]", "tenue");
    assert.equal(await B.locator("[data-t=liste-convocations] tbody tr").count(), 1);
    await B.selectOption("[data-t=convocations-etat]", "");
    await shot(B, "app-convocations");
    // The teacher reads the convocations without convening.
    await go(T, "convocations");
    assert.equal(await T.locator("[data-t=nouvelle-convocation]").count(), 0);
    await until(async () => (await T.locator("[data-t=liste-convocations] tbody tr").count()) === 1, "convocation lue par l'enseignant");
  });

  it("message à une classe : une lettre par élève, marqué pour le portail, gardé dans le dossier ; rien n'est envoyé au dehors", async () => {
    await go(B, "convocations");
    await B.click("[data-t=onglet-messages]");
    await B.waitForSelector("[data-t=msg-portee] >> text=n'est pas activé");
    assert.equal(await B.isDisabled("[data-t=msg-portail]"), true);
    // The direction opens the portal to the class (settings of the portal screen).
    await A.evaluate(async () => { OvNet.doc.portal = { actif: true, adresse: "https://portail.example.invalid", portee: "classes", classes: ["c1"], exclus: ["e2"] }; await OvNet.save(); });
    await until(async () => !(await B.isDisabled("[data-t=msg-portail]")), "portail activé reçu");
    await B.selectOption("[data-t=msg-cible]", "classe");
    await B.waitForSelector("[data-t=msg-portee] >> text=2 élève(s) sur 3 publié(s) par le portail.");
    await B.click("[data-t=msg-enregistrer]");
    await B.waitForSelector("[data-t=message] >> text=Indiquez l'objet du message.");
    await B.fill("[data-t=msg-objet]", "Sortie au musée");
    await B.fill("[data-t=msg-texte]", "La classe visitera le musée le 12 mars.\nPrévoir un goûter.");
    await B.check("[data-t=msg-portail]");
    await B.click("[data-t=msg-enregistrer]");
    await B.waitForSelector("[data-t=dialogue-message]");
    assert.equal(await B.locator("[data-t=message-imprime] .page").count(), 3);
    assert.match(await B.locator("[data-t=message-imprime] .page >> nth=0").textContent(), /Aux parents de MARTIN Léo.*Sortie au musée.*Prévoir un goûter/);
    await B.click("[data-t=dialogue-message] [data-t=imprimer]");
    await B.click("[data-t=dialogue-message] button >> text=Fermer");
    const db = await until(async () => { const d = await serverDoc(srv, cookie); return d.messages && d.messages[0] && d.messages[0].imprime === 1 ? d : null; }, "message imprimé");
    const m = db.messages[0];
    assert.deepEqual([m.cible, m.classe, m.eleves.sort(), m.objet, m.portail, m.par], ["classe", "c1", ["e0", "e1", "e2"], "Sortie au musée", true, SECR.nom]);
    await B.waitForSelector("[data-t=liste-messages] >> text=portail, imprimé");
    await shot(B, "app-messages");
    // Kept in each pupil's file, beside the convocation.
    await until(() => A.evaluate(() => (OvNet.doc.messages || []).length === 1 && OvNet.doc.messages[0].imprime === 1), "message reçu sur l'autre poste");
    await go(A, "dossiers");
    await A.click("[data-t=dossier-2025-0001]");
    const rows = await A.locator("[data-t=dossier-suivi] tbody tr").allTextContents();
    assert.equal(rows.length, 2);
    assert.match(rows.join("|"), /Convocation.*Comportement.*Tenue.*Le père s'engage/);
    assert.match(rows.join("|"), /Message à la classe.*Sortie au musée.*portail des familles, imprimé/);
    await A.click("[data-t=dialogue-dossier] button >> text=Fermer");
    assert.deepEqual([A.errors || [], B.errors || []], [[], []]);
  });

  it("planning : l'enseignant planifie dans sa matière, la direction le voit, les notes saisies comptent au bulletin avec leur poids", async () => {
    await go(T, "planning");
    await T.waitForSelector("[data-t=pe-vide]");
    assert.deepEqual(await T.locator("[data-t=pe-matiere] option").allTextContents(), ["Toutes les matières", "Mathématiques"]);
    await T.click("[data-t=pe-nouvelle]");
    assert.deepEqual(await T.locator("[data-t=pe-matiere-choix] option").allTextContents(), ["Mathématiques"]);
    await T.fill("[data-t=pe-nom]", "Composition 1");
    await T.selectOption("[data-t=pe-type]", "composition");
    assert.equal(await T.inputValue("[data-t=pe-poids]"), "2");
    await T.fill("[data-t=pe-date]", "2025-11-20");
    await T.fill("[data-t=pe-poids]", "0");
    await T.click("[data-t=dialogue-planning] [data-t=enregistrer]");
    await T.waitForSelector("[data-t=dialogue-planning] [data-t=dialogue-erreur] >> text=Poids invalide");
    await T.fill("[data-t=pe-poids]", "3");
    await saveDialog(T, "dialogue-planning");
    await T.waitForSelector("[data-t=pe-liste] >> text=Composition 1");
    assert.equal(await T.textContent("[data-t=pe-etat]"), "Prévue");
    // The direction plans French the same day on the other post: both see the warning.
    await go(A, "planning");
    await A.waitForSelector("[data-t=pe-liste] >> text=Composition 1");
    await A.click("[data-t=pe-nouvelle]");
    await A.selectOption("[data-t=pe-matiere-choix]", { label: "Français" });
    await A.fill("[data-t=pe-nom]", "Dictée");
    await A.fill("[data-t=pe-date]", "2025-11-20");
    await saveDialog(A, "dialogue-planning");
    await A.waitForSelector("[data-t=pe-meme-jour] >> text=20/11/2025");
    // The teacher sees only her subject's evaluations.
    await T.click("h1.title");
    await until(async () => (await T.locator("[data-t=pe-liste] tbody tr").count()) === 1, "planning de l'enseignant");
    const ev = await until(async () => { const d = await serverDoc(srv, cookie); return d.evaluations && d.evaluations.length === 2 ? d.evaluations.find((e) => e.matiere === "m1") : null; }, "évaluations planifiées");
    assert.deepEqual([ev.classe, ev.periode, ev.nom, ev.type, ev.poids, ev.date, ev.annee], ["c1", 1, "Composition 1", "composition", 3, "2025-11-20", "2025-2026"]);

    // Its grades are entered from the planning, on the evaluation.
    await T.click("[data-t=pe-saisir]");
    await T.waitForSelector("[data-t=ecran-notes]");
    assert.match(await T.locator("[data-t=notes-evaluation] option:checked").textContent(), /^Composition 1 — composition, poids 3$/);
    for (const [mat, n] of [["2025-0001", "16"], ["2025-0002", "8"]]) {
      await T.fill("[data-t=note-" + mat + "]", n);
      await T.press("[data-t=note-" + mat + "]", "Enter");
    }
    await T.selectOption("[data-t=notes-evaluation]", "");
    await T.fill("[data-t=note-2025-0001]", "12");
    await T.press("[data-t=note-2025-0001]", "Enter");
    await until(async () => { const d = await serverDoc(srv, cookie); return (d.grades || []).length === 3; }, "notes sur le serveur");
    await go(T, "planning");
    assert.equal(await T.textContent("[data-t=pe-liste] tbody tr >> nth=0 >> [data-t=pe-etat]"), "Saisie en cours");
    assert.match(await T.textContent("[data-t=pe-liste] tbody tr"), /2 \/ 3/);
    await go(A, "planning");
    await until(async () => /2 \/ 3/.test(await A.textContent("[data-t=pe-liste] tbody tr")), "avancement de la saisie sur l'autre poste");
    await shot(A, "app-planning");
    // Mathematics on the card: (16 x 3 + 12 x 1) / 4 = 15.
    await go(A, "bulletins");
    await A.selectOption("[data-t=bulletin-eleve]", { label: "NDIAYE Awa" });
    await until(async () => { await A.click("h1.title"); return /Mathématiques.*15/.test(await A.textContent("[data-t=bulletin] tbody tr >> nth=0")); }, "moyenne pondérée sur le bulletin");
    assert.deepEqual([A.errors || [], T.errors || []], [[], []]);
  });

  it("une seule place : la décision du passage est celle du conseil et du bulletin ; les heures d'absence suivent les appels quand ils sont faits", async () => {
    // Grades for the three terms so that the year is complete.
    await A.evaluate(async () => {
      const d = OvNet.doc;
      for (const p of [1, 2, 3]) for (const m of ["m1", "m2"]) for (const e of ["e0", "e1", "e2"]) {
        const id = "n|" + e + "|" + m + "|" + p;
        if (!d.grades.some((g) => g.id === id)) d.grades.push({ id, eleve: e, matiere: m, periode: p, note: e === "e2" ? 6 : 13, annee: "2025-2026" });
      }
      // The roll was called once in the first term: Léo missed one hour.
      d.rollcalls = [{ id: "ap|c1|2025-10-06|1", classe: "c1", date: "2025-10-06", seance: 1, par: "M. Sow", absents: 1, retards: 0, effectif: 3 }];
      d.attendance = [{ id: "a|e1|2025-10-06|1", eleve: "e1", classe: "c1", date: "2025-10-06", seance: 1, type: "A", justifie: false }];
      d.vie = [{ id: "v|e1|1", eleve: "e1", periode: 1, absences: 9 }];
      await OvNet.save();
    });
    await go(A, "promotion");
    await A.selectOption("[data-t=decision-2025-0003]", "redoublement");
    await until(async () => ((await serverDoc(srv, cookie)).decisions || []).some((d) => d.id === "d|e2"), "décision enregistrée");
    const d = (await serverDoc(srv, cookie)).decisions.find((x) => x.id === "d|e2");
    assert.deepEqual([d.eleve, d.decision, d.cle, d.annee, d.par], ["e2", "Redouble", "redoublement", "2025-2026", ADMIN.nom]);
    // The council's screen shows it, and the card prints it on the other post.
    await go(A, "conseil");
    await A.selectOption("[data-t=conseil-periode]", "3");
    assert.equal(await A.inputValue("[data-t=conseil-decision-2025-0003]"), "Redouble");
    await go(A, "promotion");
    await go(B, "bulletins");
    await B.selectOption("[data-t=bulletin-periode]", "3");
    await B.selectOption("[data-t=bulletin-eleve]", { label: "ZONGO Paul" });
    await until(async () => (await B.textContent("[data-t=bulletin-decision]")) === "Redouble", "décision sur le bulletin de l'autre poste");
    // An older document's decision (promotions) is read until one is written.
    await A.evaluate(async () => { OvNet.doc.promotions = [{ id: "pr|e1|2025-2026", eleve: "e1", annee: "2025-2026", decision: "passage" }]; await OvNet.save(); OvApp.render(); });
    await until(async () => (await A.inputValue("[data-t=decision-2025-0002]")) === "passage", "ancienne décision lue");
    await A.selectOption("[data-t=decision-2025-0002]", "condition");
    const db = await until(async () => { const x = await serverDoc(srv, cookie); return (x.promotions || []).length === 0 && x.decisions.some((y) => y.id === "d|e1") ? x : null; }, "décision déplacée");
    assert.equal(db.decisions.find((y) => y.id === "d|e1").decision, "Admis sous condition");

    // Hours of absence: the roll calls of the first term win over the 9 typed hours.
    await B.selectOption("[data-t=bulletin-periode]", "1");
    await B.selectOption("[data-t=bulletin-eleve]", { label: "MARTIN Léo" });
    await until(async () => /^Absences : 1 heure \(d'après les appels\)/.test(await B.textContent("[data-t=bulletin-vie]")), "heures des appels sur le bulletin");
    await go(A, "conseil");
    await A.selectOption("[data-t=conseil-periode]", "1");
    assert.deepEqual([await A.inputValue("[data-t=conseil-abs-2025-0002]"), await A.isDisabled("[data-t=conseil-abs-2025-0002]")], ["1", true]);
    // Second term: no roll call, the council types the hours.
    await A.selectOption("[data-t=conseil-periode]", "2");
    assert.equal(await A.isDisabled("[data-t=conseil-abs-2025-0002]"), false);
    await A.fill("[data-t=conseil-abs-2025-0002]", "5");
    await A.press("[data-t=conseil-abs-2025-0002]", "Tab");
    await until(async () => ((await serverDoc(srv, cookie)).vie || []).some((v) => v.id === "v|e1|2" && v.absences === 5), "heures du conseil");
    await B.selectOption("[data-t=bulletin-periode]", "2");
    await until(async () => /^Absences : 5 heures \(saisies au conseil\)/.test(await B.textContent("[data-t=bulletin-vie]")), "heures du conseil sur le bulletin");
    assert.deepEqual([A.errors || [], B.errors || []], [[], []]);
  });

  it("un même compte sur deux postes établit deux certificats en même temps : deux numéros", async () => {
    const B2 = await openPost(browser, srv.url("ancien"), srv.key);
    await signInHome(B2, SECR.login, SECR.pass);
    for (const p of [B, B2]) {
      await go(p, "certificats");
      await p.selectOption("[data-t=cert-eleve]", { label: "NDIAYE Awa (2025-0001)" });
    }
    await Promise.all([B.click("[data-t=cert-etablir]"), B2.click("[data-t=cert-etablir]")]);
    const nums = [];
    for (const p of [B, B2]) {
      await p.waitForSelector("[data-t=dialogue-certificat]");
      nums.push((await p.textContent("[data-t=certificat-numero]")).replace("N° ", ""));
      await p.click("[data-t=dialogue-certificat] button >> text=Fermer");
    }
    assert.deepEqual([...nums].sort(), ["CS-2025-0001", "CS-2025-0002"]);
    const db = await until(async () => { const x = await serverDoc(srv, cookie); return (x.certificates || []).filter((c) => c.num).length === 2 ? x : null; }, "deux certificats numérotés");
    assert.deepEqual(db.certificates.map((c) => c.num).sort(), nums.slice().sort());
    assert.ok(db.certificates.every((c) => c.par === SECR.nom));
    await B.waitForSelector("[data-t=liste-certificats] >> text=" + nums[1]);
    assert.equal(await B.locator("[data-t=liste-certificats] >> text=numéro en double").count(), 0);
    // A document whose record the server never confirmed has no number and
    // is made again from the register, with the next rank.
    await B.evaluate(async (nom) => {
      OvNet.doc.certificates.push({ id: "sans-numero", type: "inscription", eleve: "e1", classe: "c1", classeNom: "5e A", annee: "2025-2026", par: nom, t: "2026-01-05T08:00:00" });
      await OvNet.save();
      OvApp.render();
    }, SECR.nom);
    await B.waitForSelector("[data-t=liste-certificats] >> text=sans numéro");
    await B.click("[data-t=cert-refaire]");
    await B.waitForSelector("[data-t=certificat-numero] >> text=N° AI-2025-0004");
    await B.click("[data-t=dialogue-certificat] button >> text=Fermer");
    const again = await until(async () => { const x = await serverDoc(srv, cookie); return x.certificates.some((c) => c.num === "AI-2025-0004") ? x : null; }, "document refait");
    const old = again.certificates.find((c) => c.id === "sans-numero"), made = again.certificates.find((c) => c.num === "AI-2025-0004");
    assert.deepEqual([old.num, old.remplacePar, made.type, made.eleve], [undefined, made.id, "inscription", "e1"]);
    await B.waitForSelector("[data-t=liste-certificats] >> text=sans numéro (remplacé)");
    assert.equal(await B.locator("[data-t=cert-refaire]").count(), 0);
    assert.deepEqual(B2.errors || [], []);
    await B2.context().close();
  });

  it("école de 3 000 élèves : la liste des dossiers et celle des convocations se paginent et se filtrent", async () => {
    await A.evaluate(async () => {
      const d = OvNet.doc;
      for (let k = 0; k < 60; k++) d.classes.push({ id: "gc" + k, nom: "Classe " + k, frais: 0 });
      for (let i = 0; i < 3000; i++) {
        const id = "gen" + i, c = "gc" + (i % 60);
        d.students.push({ id, mat: "2025-" + String(1000 + i), nom: "Élève" + i, prenom: "Test", sexe: i % 2 ? "M" : "F", classe: c, famille: "" });
        d.dossiers.push({ id: "u" + i, eleve: id, genre: "urgence", nom: "Parent " + i, lien: "Mère", tel: "770000000" });
        d.convocations.push({ id: "cv" + i, eleve: id, classe: c, date: "2026-0" + (1 + (i % 6)) + "-10", heure: "08:00", motif: i % 3 ? "Résultats scolaires" : "Absences répétées", statut: i % 4 ? "prevue" : "tenue", suivi: [] });
      }
      await OvNet.save();
    });
    const measure = (screen, sel, value) => redrawTime(A, sel, value, { box: "[data-t=ecran-" + screen + "] table", up: "parent" });
    const times = {};
    await go(A, "dossiers");
    await A.waitForSelector(".pager >> text=3003 éléments");
    assert.equal(await A.locator("[data-t=liste-dossiers] tbody tr").count(), 50);
    times["dossiers, classe"] = await measure("dossiers", "[data-t=dossiers-classe]", "gc7");
    assert.match(await A.textContent(".pager"), /^50 éléments$/);
    times["dossiers, classe (toutes)"] = await measure("dossiers", "[data-t=dossiers-classe]", "");
    times["dossiers, recherche (attente de saisie de 180 ms comprise)"] = await measure("dossiers", "[data-t=filtre-dossiers]", "élève2999");
    // A redraw brought by the network may have replaced the field meanwhile: type again then.
    const one = async () => (await A.locator("[data-t=liste-dossiers] tbody tr").count()) === 1;
    await until(async () => {
      if (await one()) return true;
      await A.fill("[data-t=filtre-dossiers]", "élève2999");
      await A.waitForTimeout(400);
      return one();
    }, "recherche d'un élève");
    assert.match(await A.textContent("[data-t=liste-dossiers] tbody tr"), /2025-3999.*ÉLÈVE2999/);
    await go(A, "convocations");
    await A.click("[data-t=onglet-convocations]");
    await A.waitForSelector(".pager >> text=3001 éléments");
    times["convocations, état"] = await measure("convocations", "[data-t=convocations-etat]", "tenue");
    assert.match(await A.textContent(".pager"), /· 751 éléments/);
    times["convocations, classe"] = await measure("convocations", "[data-t=convocations-classe]", "gc4");
    times["convocations, recherche (attente de saisie de 180 ms comprise)"] = await measure("convocations", "[data-t=filtre-convocations]", "absences");
    for (const [k, v] of Object.entries(times)) console.log("# mesure " + k + " : " + v.toFixed(1) + " ms");
    await A.evaluate(async () => {
      const d = OvNet.doc;
      d.students = d.students.filter((s) => !String(s.id).startsWith("gen"));
      d.dossiers = d.dossiers.filter((r) => !String(r.eleve).startsWith("gen"));
      d.convocations = d.convocations.filter((r) => !String(r.eleve).startsWith("gen"));
      d.classes = d.classes.filter((c) => !String(c.id).startsWith("gc"));
      await OvNet.save();
    });
    assert.deepEqual(A.errors || [], []);
  });

  it("le modèle « nouveau » a les mêmes écrans", async () => {
    const N = await openPost(browser, srv.url("nouveau"), srv.key);
    await firstStart(N, "École Nouvelle", ADMIN);
    await go(N, "dossiers");
    await N.waitForSelector("[data-t=dossiers-vide]");
    await go(N, "convocations");
    await N.waitForSelector("[data-t=convocations-vide]");
    await school(N);
    await go(N, "dossiers");
    const mat = await N.evaluate(() => OvNet.doc.students[1].mat);
    await N.click("[data-t=dossier-" + mat + "]");
    await N.fill("[data-t=du-nom]", "Anne Martin");
    await N.fill("[data-t=du-tel]", "77 555 44 33");
    await N.click("[data-t=du-ajouter]");
    await N.waitForSelector("[data-t=liste-urgence] >> text=Anne Martin");
    await N.click("[data-t=dialogue-dossier] button >> text=Fermer");
    await go(N, "planning");
    await N.waitForSelector("[data-t=pe-vide]");
    // In English for a user who chose it.
    await N.selectOption("[data-t=langue]", "en");
    await N.waitForSelector("[data-t=pe-vide] >> text=No assessment planned for this term.");
    assert.equal(await N.textContent("h1.title"), "Assessment planning?");
    await go(N, "dossiers");
    assert.deepEqual(await N.locator("[data-t=liste-dossiers] thead th").allTextContents(), ["Reg. no.", "Pupil", "Class", "Emergency contacts", "Documents handed in", "Health", ""]);
    await N.click("[data-t=dossier-" + mat + "]");
    await N.waitForSelector("[data-t=dialogue-dossier] >> text=Medical notes (confidential)");
    assert.match(await N.textContent("[data-t=dialogue-dossier] h2 >> nth=0"), /^File — MARTIN Léo/);
    await N.click("[data-t=dialogue-dossier] button >> text=Close");
    await go(N, "convocations");
    await N.waitForSelector("[data-t=onglet-messages] >> text=Messages to families");
    await N.selectOption("[data-t=langue]", "fr");
    const db = await until(async () => { const d = await serverDoc(srv, cookie, "nouveau"); return (d.dossiers || []).length === 1 ? d : null; }, "dossier du modèle nouveau");
    assert.equal(db.dossiers[0].nom, "Anne Martin");
    assert.equal(((await serverDoc(srv, cookie)).dossiers || []).some((x) => x.nom === "Anne Martin"), false);
    assert.deepEqual(N.errors || [], []);
  });
});
