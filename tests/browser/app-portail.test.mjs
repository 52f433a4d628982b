// Families' portal settings on the real server with two posts: saved on
// one post (an http address refused first), seen on the other; the key is
// kept only as a fingerprint and never reaches the server in the clear.
import { describe, it, before, after } from "node:test";
import assert from "node:assert/strict";
import crypto from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import { startServer, launchBrowser, newPost, until, request, postSession, serverState, ROOT, openPost, go, saveDialog, firstStart, signInHome, SCREENSHOTS } from "./harness.mjs";

const ADMIN = { nom: "Mme Diallo", login: "direction", pass: "motdepasse-1" };
const KEY = "cle-portail-tres-secrete-2026";
const SHOTS = SCREENSHOTS;

const save = saveDialog;
describe("portail des familles : deux postes", () => {
  let srv, browser, cookie, A, B;
  before(async () => {
    srv = await startServer();
    browser = await launchBrowser();
    cookie = await postSession(srv);
    A = await openPost(browser, srv.url("ancien"), srv.key);
    await firstStart(A, "Lycée Saint-Exupéry", ADMIN);
    for (const c of ["6e A", "6e B"]) {
      await go(A, "classes");
      await A.click("[data-t=nouvelle-classe]");
      await A.fill("[data-t=c-nom]", c);
      await A.fill("[data-t=c-frais]", "1000");
      await save(A, "dialogue-classe");
    }
    for (const [nom, c] of [["Ndiaye", "6e A"], ["Sow", "6e B"]]) {
      await go(A, "eleves");
      await A.click("[data-t=nouvel-eleve]");
      await A.fill("[data-t=e-nom]", nom);
      await A.fill("[data-t=e-prenom]", "Awa");
      await A.selectOption("[data-t=e-classe]", { label: c });
      await save(A, "dialogue-eleve");
    }
    B = await openPost(browser, srv.url("ancien"), srv.key);
    await signInHome(B, ADMIN.login, ADMIN.pass);
  });
  after(async () => {
    for (const p of [A, B]) if (p) assert.deepEqual(p.errors || [], []);
    if (browser) await browser.close();
    if (srv) await srv.close();
  });

  it("réglages enregistrés sur un poste, vus sur l'autre, clé gardée en empreinte seulement", async () => {
    // A first catches up with the server: the sign-ins of B and of this test
    // write journal lines whose arrival redraws A's screen (and its error line).
    await serverState(srv, cookie, ADMIN.login, ADMIN.pass);
    const rev = (await serverState(srv, cookie, ADMIN.login, ADMIN.pass)).json.rev;
    await until(async () => (await A.evaluate(() => OvNet.state.rev)) >= rev, "A à jour");
    await go(A, "portail");
    assert.equal(await A.textContent("[data-t=portail-compte]"), "Publiés actuellement : 0 élève et 0 famille.");
    await A.check("[data-t=portail-actif]");
    await A.fill("[data-t=portail-adresse]", "http://portail.example");
    await A.fill("[data-t=portail-cle]", KEY);
    await A.selectOption("[data-t=portail-portee]", "classes");
    await A.check("[data-t='portail-classe-6e A']");
    await A.click("[data-t=portail] [data-t=enregistrer]");
    assert.match(await A.textContent("[data-t=portail-erreur]"), /https:\/\//);
    // Typed and not saved: another post's change does not redraw the form under the user's hands.
    await A.evaluate(() => document.activeElement && document.activeElement.blur());
    assert.equal(await A.evaluate(() => OvApp.busy()), true);
    await A.fill("[data-t=portail-adresse]", "https://portail.example/familles");
    await A.click("[data-t=portail] [data-t=enregistrer]");
    await until(async () => (await A.textContent("[data-t=portail-compte]")) === "Publiés actuellement : 1 élève et 1 famille.", "réglages sur A");

    const fp = crypto.createHash("sha256").update(KEY).digest("hex").slice(0, 16);
    const db = await until(async () => {
      const r = await serverState(srv, cookie, ADMIN.login, ADMIN.pass);
      return r.json.db.portal ? r.json.db : null;
    }, "réglages sur le serveur");
    assert.deepEqual({ ...db.portal, cleDate: "" }, { actif: true, adresse: "https://portail.example/familles", cleEmpreinte: fp, cleDate: "",
      portee: "classes", classes: [db.classes.find((c) => c.nom === "6e A").id], exclus: [] });
    assert.ok(!JSON.stringify(db).includes(KEY));

    await go(B, "portail");
    await until(async () => (await B.inputValue("[data-t=portail-adresse]")) === "https://portail.example/familles", "réglages sur B", 15000);
    assert.equal(await B.inputValue("[data-t=portail-cle]"), "");
    assert.match(await B.textContent("[data-t=portail]"), new RegExp("empreinte " + fp));
    assert.ok(await B.isChecked("[data-t='portail-classe-6e A']"));
    assert.ok(!(await B.isChecked("[data-t='portail-classe-6e B']")));
    fs.mkdirSync(SHOTS, { recursive: true });
    await B.screenshot({ path: path.join(SHOTS, "app-portail.png") });
    // Saved again without typing the key: the fingerprint stays.
    await B.selectOption("[data-t=portail-portee]", "tous");
    await B.click("[data-t=portail] [data-t=enregistrer]");
    await until(async () => (await B.textContent("[data-t=portail-compte]")) === "Publiés actuellement : 2 élèves et 2 familles.", "tous publiés");
    const r2 = await until(async () => { const r = await serverState(srv, cookie, ADMIN.login, ADMIN.pass); return r.json.db.portal.portee === "tous" ? r.json.db : null; }, "portée sur le serveur");
    assert.equal(r2.portal.cleEmpreinte, fp);
  });
});
