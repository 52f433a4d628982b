// The school application in real browsers against the real server: first
// start, two posts sharing students, concurrent receipt numbers, grades and
// report cards, backups restored with their password, and the remote sign-in
// restriction. Screenshots of the main screens go to the screenshot folder
// (build/screenshots/, or OV_SCREENSHOTS).
import { describe, it, before, after } from "node:test";
import assert from "node:assert/strict";
import crypto from "node:crypto";
import fs from "node:fs";
import { startServer, launchBrowser, newPost, until, screenshot, request, postSession, appSignIn, relay, totp, SCREENSHOTS, go, saveDialog, openOvenc, firstStart } from "./harness.mjs";

const ADMIN = { nom: "Mme Diallo", login: "direction", pass: "motdepasse-1" };
const SCHOOL = "Lycée Saint-Exupéry";

async function openPost(browser, url, key) {
  const ctx = await newPost(browser);
  const page = await ctx.newPage();
  page.on("pageerror", (e) => { page.errors = (page.errors || []).concat(e.message); });
  await page.goto(url);
  if (key) {
    await page.fill("[data-t=net-cle]", key);
    await page.click("[data-t=net-cle-valider]");
  }
  await page.waitForSelector("[data-t=premier-demarrage], [data-t=connexion]");
  return { ctx, page };
}

const setup = (page) => firstStart(page, SCHOOL, ADMIN);

async function signIn(page, login, pass) {
  await page.fill("[data-t=login]", login);
  await page.fill("[data-t=pass]", pass);
  await page.click("[data-t=se-connecter]");
}

const dialogSave = saveDialog;
async function addClass(page, nom, frais, subjects) {
  await go(page, "classes");
  await page.click("[data-t=nouvelle-classe]");
  await page.fill("[data-t=c-nom]", nom);
  await page.fill("[data-t=c-frais]", frais);
  await dialogSave(page, "dialogue-classe");
  await page.click("[data-t='matieres-" + nom + "']");
  for (const [m, coef] of subjects) {
    await page.click("[data-t=nouvelle-matiere]");
    await page.fill("[data-t=m-nom]", m);
    await page.fill("[data-t=m-coef]", coef);
    await dialogSave(page, "dialogue-matiere");
  }
}

async function addStudent(page, nom, prenom, classe) {
  await go(page, "eleves");
  await page.click("[data-t=nouvel-eleve]");
  await page.fill("[data-t=e-nom]", nom);
  await page.fill("[data-t=e-prenom]", prenom);
  await page.selectOption("[data-t=e-classe]", { label: classe });
  await dialogSave(page, "dialogue-eleve");
}

// The server's copy of a store's document.
async function serverDoc(srv, cookie, model = "ancien") {
  const r = await request(srv.port, "/" + model + "/api/state", { cookie });
  assert.equal(r.status, 200);
  return r.json.db || {};
}

describe("école en réseau : deux postes", () => {
  let srv, browser, cookie, A, B;
  before(async () => {
    srv = await startServer();
    browser = await launchBrowser();
    cookie = await postSession(srv);
  });
  after(async () => {
    if (browser) await browser.close();
    if (srv) await srv.close();
  });

  it("premier démarrage : création de l'école et de l'administrateur, mot de passe jamais en clair", async () => {
    A = (await openPost(browser, srv.url("ancien"), srv.key)).page;
    assert.equal(await A.locator("[data-t=connexion]").count(), 0);
    await setup(A);
    await appSignIn(srv, cookie, ADMIN.login, ADMIN.pass);
    const db = await until(async () => { const d = await serverDoc(srv, cookie); return d.users && d.users.length ? d : null; }, "administrateur sur le serveur");
    assert.equal(db.school.nom, SCHOOL);
    assert.equal(db.school.annee, "2025-2026");
    assert.ok(db.school.sid);
    assert.equal(db.dbv, 1);
    assert.deepEqual(db.users.map((u) => [u.login, u.role, u.nom]), [[ADMIN.login, "Administrateur", ADMIN.nom]]);
    // The server keeps the password: no hash, salt or iteration count in the document.
    assert.ok(db.users[0].id);
    assert.deepEqual([db.users[0].hash, db.users[0].salt, db.users[0].it], [undefined, undefined, undefined]);
    assert.ok(!JSON.stringify(db).includes(ADMIN.pass));
    assert.ok(db.journal.some((j) => j.a === "Création de l'école" && j.u === ADMIN.nom && /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/.test(j.t)));

    // A second post finds the school: sign-in, not set-up.
    B = (await openPost(browser, srv.url("ancien"), srv.key)).page;
    assert.equal(await B.locator("[data-t=premier-demarrage]").count(), 0);
    await signIn(B, ADMIN.login, "pas le bon");
    await until(async () => (await B.textContent("[data-t=connexion] [data-t=erreur]")) === "Identifiant ou mot de passe incorrect.", "refus du mot de passe");
    await signIn(B, " Direction ", ADMIN.pass);
    await B.waitForSelector("[data-t=ecran-accueil]");
  });

  it("un élève inscrit sur un poste apparaît sur l'autre, avec matricule et famille numérotés par le serveur", async () => {
    await addClass(A, "6e A", "150000", [["Mathématiques", "4"], ["Français", "2"]]);
    await go(B, "eleves");
    await addStudent(A, "Ndiaye", "Awa", "6e A");
    await A.waitForSelector("[data-t=liste-eleves] >> text=2025-0001");
    // B redraws by itself once the change arrives.
    await B.waitForSelector("[data-t=liste-eleves] >> text=NDIAYE", { timeout: 15000 });
    assert.match(await B.textContent("[data-t=liste-eleves] tbody tr"), /2025-0001NDIAYE AwaF.*6e ANDIAYE \(FAM-LSE-00001\)/);
    await addStudent(B, "Martin", "Léo", "6e A");
    await A.waitForSelector("[data-t=liste-eleves] >> text=MARTIN", { timeout: 15000 });
    const db = await until(async () => { const d = await serverDoc(srv, cookie); return d.students && d.students.length === 2 ? d : null; }, "deux élèves");
    assert.deepEqual(db.students.map((s) => s.mat).sort(), ["2025-0001", "2025-0002"]);
    assert.deepEqual(db.families.map((f) => f.code).sort(), ["FAM-LSE-00001", "FAM-LSE-00002"]);
    assert.ok(db.students.every((s) => s.id && db.families.some((f) => f.id === s.famille)));

    // A guardian gets its own number in the family's file.
    await go(A, "familles");
    await A.click("[data-t=famille-FAM-LSE-00001]");
    await A.fill("[data-t=t-nom]", "Moussa Ndiaye");
    await A.selectOption("[data-t=t-lien]", "Père");
    await A.click("[data-t=ajouter-tuteur]");
    await A.waitForSelector("[data-t=liste-tuteurs] >> text=PAR-LSE-00001");
    await A.click("[data-t=dialogue-famille] button >> text=Annuler");
    const g = await until(async () => { const d = await serverDoc(srv, cookie); return d.guardians && d.guardians.length ? d.guardians : null; }, "tuteur");
    assert.deepEqual(g.map((x) => [x.code, x.nom, x.lien, x.famille]), [["PAR-LSE-00001", "Moussa Ndiaye", "Père", db.families.find((f) => f.code === "FAM-LSE-00001").id]]);
  });

  it("deux postes qui encaissent en même temps reçoivent des numéros de reçu différents", async () => {
    for (const p of [A, B]) {
      await go(p, "paiements");
      await p.click("[data-t=nouveau-paiement]");
      await p.fill("[data-t=p-eleve]", "ndiaye awa");
      await p.click("[data-t=p-eleve-choix] li >> text=NDIAYE Awa");
      await p.fill("[data-t=p-montant]", p === A ? "25000" : "12500,50");
    }
    await Promise.all([A, B].map((p) => p.click("[data-t=dialogue-paiement] [data-t=enregistrer]")));
    const nums = [];
    for (const p of [A, B]) {
      const title = await (await p.waitForSelector("[data-t=recu] h2")).textContent();
      nums.push(Number(/N° (\d{6})/.exec(title)[1]));
      await p.click("[data-t=dialogue-recu] button >> text=Fermer");
    }
    assert.notEqual(nums[0], nums[1]);
    const db = await until(async () => { const d = await serverDoc(srv, cookie); return d.payments && d.payments.length === 2 ? d : null; }, "deux paiements");
    assert.deepEqual(db.payments.map((p) => p.recu).sort(), nums.slice().sort());
    assert.deepEqual(db.payments.map((p) => p.montant).sort(), [12500.5, 25000]);

    // A family payment is numbered from the page's own counter.
    await A.click("[data-t=paiement-famille]");
    await A.fill("[data-t=p-famille]", "ndiaye");
    await A.click("[data-t=p-famille-choix] li >> nth=0");
    await A.fill("[data-t=p-montant]", "1000");
    await A.click("[data-t=dialogue-paiement] [data-t=enregistrer]");
    assert.match(await (await A.waitForSelector("[data-t=recu]")).textContent(), /Paiement de famille FA-0001/);
    await A.click("[data-t=dialogue-recu] button >> text=Fermer");
    await B.waitForSelector("[data-t=liste-paiements] >> text=FA-0001", { timeout: 15000 });
    const db2 = await until(async () => { const d = await serverDoc(srv, cookie); return d.payments.length === 3 ? d : null; }, "paiement de famille");
    assert.equal(db2.seq.fp, 2);
    assert.ok(db2.seq.recu >= 4);
  });

  it("notes saisies, moyenne pondérée et rang sur le bulletin", async () => {
    await go(A, "notes");
    await A.selectOption("[data-t=notes-matiere]", { label: "Mathématiques (coef. 4)" });
    await A.fill("[data-t=note-2025-0001]", "15,5");
    await A.press("[data-t=note-2025-0001]", "Enter");
    await A.fill("[data-t=note-2025-0002]", "21");
    await A.press("[data-t=note-2025-0002]", "Enter");
    await until(async () => (await A.getAttribute("[data-t=note-2025-0002]", "class")).includes("bad"), "note refusée");
    await A.fill("[data-t=note-2025-0002]", "9");
    await A.press("[data-t=note-2025-0002]", "Tab");
    await A.selectOption("[data-t=notes-matiere]", { label: "Français (coef. 2)" });
    await A.fill("[data-t=note-2025-0001]", "12");
    await A.press("[data-t=note-2025-0001]", "Enter");
    await A.fill("[data-t=note-2025-0002]", "abs");
    await A.press("[data-t=note-2025-0002]", "Tab");
    await go(A, "bulletins");
    // NDIAYE: (15.5 x 4 + 12 x 2) / 6; MARTIN: 9 (French absent, left out)
    const cards = A.locator("[data-t=bulletin]");
    await until(async () => (await cards.count()) === 2, "deux bulletins");
    const texts = await cards.evaluateAll((els) => els.map((e) => [
      e.querySelector("[data-t=bulletin-nom]").textContent, e.querySelector("[data-t=bulletin-moyenne]").textContent, e.querySelector("[data-t=bulletin-rang]").textContent]));
    assert.deepEqual(texts, [["MARTIN Léo", "9,00 / 20", "2e sur 2"], ["NDIAYE Awa", "14,33 / 20", "1re sur 2"]]);
    const db = await until(async () => { const d = await serverDoc(srv, cookie); return d.grades && d.grades.length === 4 ? d : null; }, "quatre notes");
    assert.equal(db.grades.filter((g) => g.abs).length, 1);
    assert.ok(db.journal.some((j) => j.a === "Saisie de note" && j.d.includes("NDIAYE Awa — → 15,5")));
  });

  it("un compte parent ne se connecte pas sur un poste de l'école (portail des familles)", async () => {
    await go(A, "utilisateurs");
    await A.click("[data-t=nouvel-utilisateur]");
    await A.fill("[data-t=u-nom]", "M. Ndiaye");
    await A.fill("[data-t=u-login]", "parent.ndiaye");
    await A.selectOption("[data-t=u-role]", "Parent");
    await A.selectOption("[data-t=u-famille]", { label: "NDIAYE (FAM-LSE-00001)" });
    await A.fill("[data-t=u-pass]", "parent-pass-1");
    await A.fill("[data-t=u-pass2]", "parent-pass-1");
    await dialogSave(A, "dialogue-utilisateur");
    await until(async () => (await serverDoc(srv, cookie)).journal.some((j) => j.a === "Mot de passe changé" && j.d === "parent.ndiaye"), "mot de passe gardé par le serveur");
    const P = (await openPost(browser, srv.url("ancien"), srv.key)).page;
    await signIn(P, "parent.ndiaye", "parent-pass-1");
    await until(async () => /portail des familles/.test(await P.textContent("[data-t=connexion] [data-t=erreur]")), "refus du compte parent");
    // The post never received the school's document.
    assert.equal(await P.evaluate(() => Object.keys(OvNet.doc).length), 0);
    assert.equal(await P.locator("[data-t=menu]").count(), 0);
    assert.deepEqual(P.errors || [], []);
    await P.context().close();
  });

  it("un enseignant à qui une matière est attribuée ne saisit que celle-ci", async () => {
    await go(A, "utilisateurs");
    await A.click("[data-t=nouvel-utilisateur]");
    await A.fill("[data-t=u-nom]", "Mme Fall");
    await A.fill("[data-t=u-login]", "prof.fr");
    await A.selectOption("[data-t=u-role]", "Enseignant");
    await A.fill("[data-t=u-pass]", "prof-pass-1");
    await A.fill("[data-t=u-pass2]", "prof-pass-1");
    await dialogSave(A, "dialogue-utilisateur");
    await go(A, "classes");
    await A.click("[data-t='matieres-6e A']");
    await A.click("[data-t=liste-matieres] tr:has-text('Français') button");
    await A.selectOption("[data-t=m-prof]", { label: "Mme Fall" });
    await dialogSave(A, "dialogue-matiere");
    await A.waitForSelector("[data-t=liste-matieres] >> text=Mme Fall");
    const T = (await openPost(browser, srv.url("ancien"), srv.key)).page;
    await signIn(T, "prof.fr", "prof-pass-1");
    await T.waitForSelector("[data-t=ecran-accueil]");
    assert.equal(await T.locator("[data-t=menu-paiements]").count(), 0);
    await go(T, "notes");
    assert.deepEqual(await T.locator("[data-t=notes-matiere] option").allTextContents(), ["Français (coef. 2)"]);
    assert.equal(await T.inputValue("[data-t=note-2025-0001]"), "12");
    assert.deepEqual(T.errors || [], []);
    await T.context().close();
  });

  it("sauvegarde sur le serveur puis restauration avec le mot de passe ; sauvegarde téléchargée relue", async () => {
    const pass = "sauvegarde-2026";
    await go(A, "sauvegarde");
    await A.fill("[data-t=bk-pass]", pass);
    await A.fill("[data-t=bk-pass2]", pass);
    await A.click("[data-t=bk-enregistrer]");
    await A.waitForSelector("[data-t=message] >> text=Réglages enregistrés.");
    await A.click("[data-t=bk-maintenant]");
    const name = (await (await A.waitForSelector("[data-t=bk-liste] tbody tr code")).textContent()).trim();
    assert.match(name, /^OV_auto_\d{8}-\d{6}\.ovb$/);

    // Change the document, then bring the backup back.
    await go(A, "ecole");
    await A.fill("[data-t=ecole-nom]", "Nom provisoire");
    // The sign-out delay is a school setting (30 minutes until chosen).
    assert.equal(await A.inputValue("[data-t=ecole-inactivite]"), "30");
    await A.selectOption("[data-t=ecole-inactivite]", "120");
    await A.click("[data-t=form-ecole] [data-t=enregistrer]");
    await until(async () => (await serverDoc(srv, cookie)).school.nom === "Nom provisoire", "nom changé");
    const settings = await serverDoc(srv, cookie);
    assert.equal(settings.school.inactivite, 120);
    assert.ok(settings.journal.some((j) => j.a === "Réglages de l'école" && /Déconnexion après inactivité \(minutes\) : « 30 » → « 120 »/.test(j.d)), JSON.stringify(settings.journal.slice(-2)));
    await go(A, "sauvegarde");
    await A.click("[data-t=bk-restaurer] >> nth=0");
    await A.fill("[data-t=mot-de-passe-sauvegarde]", "mauvais mot");
    await A.click("[data-t=dialogue-mot-de-passe] [data-t=valider]");
    await A.waitForSelector("[data-t=message] >> text=Mot de passe incorrect ou fichier endommagé.");
    assert.equal((await serverDoc(srv, cookie)).school.nom, "Nom provisoire");
    await A.click("[data-t=bk-restaurer] >> nth=0");
    await A.fill("[data-t=mot-de-passe-sauvegarde]", pass);
    await A.click("[data-t=dialogue-mot-de-passe] [data-t=valider]");
    await A.click("[data-t=confirmation] [data-t=confirmer]");
    const db = await until(async () => { const d = await serverDoc(srv, cookie); return d.school.nom === SCHOOL ? d : null; }, "document restauré");
    assert.equal(db.students.length, 2);
    assert.equal(db.payments.length, 3);
    assert.ok(db.journal.some((j) => j.a === "Restauration" && j.d === name));
    await B.waitForSelector("header.top >> text=" + SCHOOL, { timeout: 15000 });

    // The post's own encrypted download: standard format, fingerprint, restorable.
    await A.click("[data-t=bk-telecharger]");
    await A.fill("[data-t=dl-pass]", pass);
    await A.fill("[data-t=dl-pass2]", pass);
    const [dl] = await Promise.all([A.waitForEvent("download"), A.click("[data-t=dl-ok]")]);
    assert.match(dl.suggestedFilename(), /^OV_manuel_\d{8}-\d{6}\.ovb$/);
    const file = await dl.path();
    const env = JSON.parse(openOvenc(fs.readFileSync(file, "utf8"), pass));
    assert.equal(env.ovbk, 1);
    assert.equal(env.meta.sha256, crypto.createHash("sha256").update(env.data, "utf8").digest("hex"));
    assert.deepEqual(env.meta.counts, { classes: 1, payments: 3, students: 2, users: 3 });
    assert.equal(JSON.parse(env.data).school.nom, SCHOOL);

    await go(A, "ecole");
    await A.fill("[data-t=ecole-nom]", "Encore un autre nom");
    await A.click("[data-t=form-ecole] [data-t=enregistrer]");
    await until(async () => (await serverDoc(srv, cookie)).school.nom === "Encore un autre nom", "nom changé");
    await go(A, "sauvegarde");
    await A.setInputFiles("[data-t=bk-fichier-local]", file);
    await A.fill("[data-t=mot-de-passe-sauvegarde]", pass);
    await A.click("[data-t=dialogue-mot-de-passe] [data-t=valider]");
    await A.click("[data-t=confirmation] [data-t=confirmer]");
    await until(async () => (await serverDoc(srv, cookie)).school.nom === SCHOOL, "restauration du fichier téléchargé");
  });

  it("grandes listes : les élèves s'affichent par pages et le filtre trouve un élève parmi des milliers", async () => {
    await go(B, "eleves");
    await A.evaluate(async () => {
      const d = OvNet.doc, cls = d.classes[0], subs = d.subjects.filter((m) => m.classe === cls.id);
      for (let i = 0; i < 3000; i++) {
        const id = "gen" + i;
        d.students.push({ id, mat: "2025-" + String(1000 + i), nom: "Élève" + i, prenom: "Test", sexe: i % 2 ? "M" : "F", classe: cls.id, famille: "" });
        for (const m of subs) d.grades.push({ id: "n|" + id + "|" + m.id + "|1", eleve: id, matiere: m.id, periode: 1, note: (i * 7) % 21 });
      }
      await OvNet.save();
    });
    await go(A, "eleves");
    assert.equal(await A.locator("[data-t=liste-eleves] tbody tr").count(), 50);
    assert.match(await A.textContent(".pager"), /Page 1 \/ 61 · 3002 éléments/);
    await A.fill("[data-t=filtre-eleves]", "eleve2999");
    await until(async () => (await A.locator("[data-t=liste-eleves] tbody tr").count()) === 1, "filtre");
    assert.match(await A.textContent("[data-t=liste-eleves] tbody"), /2025-3999/);
    await A.fill("[data-t=filtre-eleves]", "");
    await B.waitForSelector(".pager >> text=3002 éléments", { timeout: 20000 });
  });

  it("captures d'écran des écrans principaux", async () => {
    await A.evaluate(async () => {
      const d = OvNet.doc;
      d.students = d.students.filter((s) => !String(s.id).startsWith("gen"));
      d.grades = d.grades.filter((g) => !String(g.eleve).startsWith("gen"));
      await OvNet.save();
    });
    await A.evaluate(() => { OvApp.state = {}; });
    for (const [view, shot] of [["accueil", "app-accueil"], ["eleves", "app-eleves"], ["notes", "app-notes"], ["bulletins", "app-bulletin-ancien"],
      ["paiements", "app-paiements"], ["sauvegarde", "app-sauvegarde"], ["guide", "app-guide"]]) {
      await go(A, view);
      if (view === "sauvegarde") await A.waitForSelector("[data-t=bk-liste]");
      if (view === "bulletins") await A.selectOption("[data-t=bulletin-eleve]", { label: "NDIAYE Awa" });
      await A.evaluate(() => document.querySelectorAll("#ov-toasts .toast").forEach((t) => t.remove()));
      if (view === "sauvegarde" || view === "guide") await A.screenshot({ path: SCREENSHOTS + "/" + shot + ".png", fullPage: true });
      else await screenshot(A, shot);
    }
    await go(A, "paiements");
    await A.click("[data-t=recu-1]");
    await A.waitForSelector("[data-t=dialogue-recu]");
    await screenshot(A, "app-recu");
    await A.keyboard.press("Escape");

    // The other model lays its report card out differently.
    const N = (await openPost(browser, srv.url("nouveau"), srv.key)).page;
    await setup(N);
    await N.evaluate(async () => {
      const d = OvNet.doc, cls = { id: "c1", nom: "CM2 B", titulaire: "M. Kaboré", frais: 90000 };
      d.classes.push(cls);
      const subs = [["Mathématiques", 4], ["Français", 4], ["Sciences", 2], ["Histoire-géographie", 2], ["Anglais", 1], ["Éducation physique", 1]]
        .map(([nom, coef], i) => ({ id: "m" + i, classe: "c1", nom, coef, max: 20, ordre: i }));
      d.subjects.push(...subs);
      const names = [["Ouédraogo", "Aïcha", "F"], ["Sawadogo", "Ibrahim", "M"], ["Kaboré", "Fatou", "F"], ["Zongo", "Paul", "M"], ["Traoré", "Mariam", "F"]];
      for (let i = 0; i < names.length; i++) {
        const n = await OvNet.reserve("mat");
        const s = { id: "e" + i, mat: d.school.annee.slice(0, 4) + "-" + String(n).padStart(4, "0"), nom: names[i][0], prenom: names[i][1], sexe: names[i][2], naissance: "2014-0" + (i + 1) + "-1" + i, classe: "c1", famille: "" };
        d.students.push(s);
        subs.forEach((m, j) => d.grades.push({ id: "n|" + s.id + "|" + m.id + "|1", eleve: s.id, matiere: m.id, periode: 1, note: 8 + ((i * 5 + j * 3) % 12) + (j % 2 ? 0.5 : 0) }));
      }
      await OvNet.save();
    });
    await go(N, "bulletins");
    await N.selectOption("[data-t=bulletin-eleve]", { label: "OUÉDRAOGO Aïcha" });
    await N.screenshot({ path: SCREENSHOTS + "/app-bulletin-nouveau.png", fullPage: true });
    assert.deepEqual(N.errors || [], []);
    assert.deepEqual(A.errors || [], []);
    assert.deepEqual(B.errors || [], []);
  });
});

describe("accès à distance", () => {
  let srv, browser, cookie, hop;
  before(async () => {
    srv = await startServer({ env: { REMOTE_CIDRS: "127.0.0.2/32" } });
    browser = await launchBrowser();
    cookie = await postSession(srv);
    hop = await relay(srv.port, { from: "127.0.0.2", listenHost: "127.0.0.3" });
  });
  after(async () => {
    if (hop) await hop.close();
    if (browser) await browser.close();
    if (srv) await srv.close();
  });

  it("compte à distance créé sur le serveur ; à distance, seul ce compte se connecte au logiciel", async () => {
    const L = (await openPost(browser, srv.url("ancien"), srv.key)).page;
    await setup(L);
    await appSignIn(srv, cookie, ADMIN.login, ADMIN.pass);
    await go(L, "utilisateurs");
    await L.click("[data-t=nouvel-utilisateur]");
    await L.fill("[data-t=u-nom]", "M. Sow");
    await L.fill("[data-t=u-login]", "Prof.Maths");
    await L.selectOption("[data-t=u-role]", "Enseignant");
    await L.fill("[data-t=u-pass]", "profmaths-1");
    await L.fill("[data-t=u-pass2]", "profmaths-1");
    await dialogSave(L, "dialogue-utilisateur");
    await go(L, "distant");
    await L.click("[data-t=distant-creer-prof\\.maths]");
    await L.waitForSelector("[data-t=distant-secrets] [data-t=distant-qr]");
    const cle = await L.textContent("[data-t=secret-cle]");
    const secret = await L.textContent("[data-t=secret-totp]");
    assert.match(cle, /^[A-Z2-9]{4}-[A-Z2-9]{4}-[A-Z2-9]{4}$/);
    assert.match(await L.textContent("[data-t=secret-uri]"), /^otpauth:\/\/totp\/Ecole:prof\.maths\?secret=/);
    await L.click("[data-t=secrets-fermer]");
    await L.waitForSelector("[data-t=distant-liste] >> text=actif");
    await L.waitForSelector("[data-t=distant-evenements] >> text=créé");
    await screenshot(L, "app-distant");
    // The secrets are not kept by the page.
    assert.ok(!JSON.stringify(await serverDoc(srv, cookie)).includes(cle));

    const R = await (await newPost(browser)).newPage();
    await R.goto("https://" + hop.host + ":" + hop.port + "/ancien/");
    await R.fill("[data-t=net-compte]", "prof.maths");
    await R.fill("[data-t=net-cle-acces]", cle);
    await R.fill("[data-t=net-code]", totp(secret));
    await R.click("[data-t=net-connexion]");
    await R.waitForSelector("[data-t=connexion]");
    assert.equal(await R.inputValue("[data-t=login]"), "prof.maths");
    await signIn(R, ADMIN.login, ADMIN.pass);
    await until(async () => (await R.textContent("[data-t=connexion] [data-t=erreur]")) === "À distance, seul le compte « prof.maths » peut se connecter.", "refus à distance");
    await signIn(R, " PROF.maths ", "profmaths-1");
    await R.waitForSelector("[data-t=ecran-accueil]");
    assert.equal(await R.textContent("[data-t=utilisateur]"), "M. Sow — Enseignant");
    assert.equal(await R.locator("[data-t=menu-distant]").count(), 0);

    // Disable, enable, renew (new secrets shown once more), remove.
    await go(L, "distant");
    await L.click("[data-t=distant-desactiver-prof\\.maths]");
    await L.click("[data-t=confirmation] [data-t=confirmer]");
    await L.waitForSelector("[data-t=distant-liste] >> text=désactivé");
    await L.click("[data-t=distant-reactiver-prof\\.maths]");
    await L.waitForSelector("[data-t=distant-desactiver-prof\\.maths]");
    await L.click("[data-t=distant-renouveler-prof\\.maths]");
    await L.click("[data-t=confirmation] [data-t=confirmer]");
    const cle2 = await (await L.waitForSelector("[data-t=distant-secrets] [data-t=secret-cle]")).textContent();
    assert.notEqual(cle2, cle);
    await L.click("[data-t=secrets-fermer]");
    await L.click("[data-t=distant-supprimer-prof\\.maths]");
    await L.click("[data-t=confirmation] [data-t=confirmer]");
    await L.waitForSelector("[data-t=distant-creer-prof\\.maths]");
    // The list of events is drawn again once the server has answered the removal.
    let events = [];
    await until(async () => {
      events = await L.locator("[data-t=distant-evenements] li").allTextContents();
      return /compte à distance supprimé : "prof.maths"$/.test(events[0] || "");
    }, "événement de suppression");
    assert.match(events[0], /compte à distance supprimé : "prof.maths"$/);
    assert.ok(events.some((e) => /désactivé/.test(e)) && events.some((e) => /réactivé/.test(e)) && events.some((e) => /clés renouvelées/.test(e)));

    // Every loopback address is the server computer: a post elsewhere on the
    // school network is imitated by its network info.
    await L.evaluate(() => { OvNet.info.server = false; });
    await go(L, "accueil");
    await go(L, "distant");
    // The address names the port this page was opened on, not the default one.
    await L.waitForSelector("[data-t=distant-serveur-seulement] >> text=https://127.0.0.1:" + srv.port + "/nouveau/");
    assert.equal(await L.locator("[data-t=distant-liste]").count(), 0);

    // Without the server no registration number can be handed out: the
    // enrolment is refused and nothing is added.
    await srv.stop();
    await go(L, "eleves");
    await L.click("[data-t=nouvel-eleve]");
    await L.fill("[data-t=e-nom]", "Hors");
    await L.fill("[data-t=e-prenom]", "Ligne");
    await L.click("[data-t=dialogue-eleve] [data-t=enregistrer]");
    await L.waitForSelector("[data-t=dialogue-erreur] >> text=Inscription impossible pour l'instant : le serveur de l'école n'a pas pu attribuer de matricule.");
    assert.equal(await L.evaluate(() => OvNet.doc.students.length), 0);
  });
});
