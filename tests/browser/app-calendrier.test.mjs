// The school calendar on the real server with two posts: terms, a holiday
// and a class council set on one post (a wrong date refused first), seen on
// the other, kept in the document.
import { describe, it, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { startServer, launchBrowser, newPost, until, request, postSession, serverState, ROOT, openPost, go, firstStart, signInHome, saveDialog, SCREENSHOTS } from "./harness.mjs";

const ADMIN = { nom: "Mme Diallo", login: "direction", pass: "motdepasse-1" };
const SHOTS = SCREENSHOTS;

describe("calendrier de l'année : deux postes", () => {
  let srv, browser, cookie, A, B;
  before(async () => {
    srv = await startServer();
    browser = await launchBrowser();
    cookie = await postSession(srv);
    A = await openPost(browser, srv.url("ancien"), srv.key);
    await firstStart(A, "Lycée Saint-Exupéry", ADMIN);
    B = await openPost(browser, srv.url("ancien"), srv.key);
    await signInHome(B, ADMIN.login, ADMIN.pass);
  });
  after(async () => {
    for (const p of [A, B]) if (p) assert.deepEqual(p.errors || [], []);
    if (browser) await browser.close();
    if (srv) await srv.close();
  });

  it("périodes, congé et conseil saisis sur un poste, vus sur l'autre", async () => {
    await go(A, "calendrier");
    assert.equal(await A.inputValue("[data-t=cal-debut-1]"), "2025-09-01");
    await A.fill("[data-t=cal-fin-1]", "2025-12-19");
    await A.fill("[data-t=cal-debut-2]", "2025-12-10");
    await A.click("[data-t=cal-enregistrer]");
    assert.equal(await A.textContent("[data-t=cal-erreurs]"), "2e trimestre : commence avant la fin du 1er trimestre.");
    await A.fill("[data-t=cal-debut-2]", "2026-01-05");
    await A.click("[data-t=cal-ajouter-conge]");
    await A.fill("[data-t=conge-nom-1]", "Toussaint");
    await A.fill("[data-t=conge-debut-1]", "2025-10-27");
    await A.fill("[data-t=conge-fin-1]", "2025-10-31");
    await A.click("[data-t=cal-ajouter-conseil]");
    await A.fill("[data-t=conseil-date-1]", "2025-12-15");
    await A.fill("[data-t=conseil-heure-1]", "15:30");
    assert.equal(await A.locator("[data-t=cal-brouillon]").count(), 1);
    await A.click("[data-t=cal-enregistrer]");
    await A.waitForSelector("[data-t=cal-brouillon]", { state: "detached" });
    assert.equal(await A.textContent("[data-t=cal-periodes] tbody tr >> nth=0"), "1er trimestre75");

    await go(B, "calendrier");
    await until(async () => (await B.inputValue("[data-t=cal-fin-1]")) === "2025-12-19", "calendrier sur B", 15000);
    assert.equal(await B.inputValue("[data-t=conge-nom-1]"), "Toussaint");
    assert.equal(await B.inputValue("[data-t=conseil-date-1]"), "2025-12-15");
    fs.mkdirSync(SHOTS, { recursive: true });
    await B.screenshot({ path: path.join(SHOTS, "app-calendrier.png") });

    const r = await serverState(srv, cookie, ADMIN.login, ADMIN.pass);
    const cal = r.json.db.calendar;
    assert.deepEqual(cal.periods, [{ n: 1, debut: "2025-09-01", fin: "2025-12-19" }, { n: 2, debut: "2026-01-05", fin: "2026-03-31" }, { n: 3, debut: "2026-04-01", fin: "2026-07-15" }]);
    assert.deepEqual(cal.holidays.map((x) => [x.nom, x.debut, x.fin]), [["Toussaint", "2025-10-27", "2025-10-31"]]);
    assert.deepEqual(cal.councils.map((x) => [x.periode, x.classe, x.date, x.heure]), [[1, "", "2025-12-15", "15:30"]]);
    assert.equal(cal.type, "trimestres");
    assert.ok(r.json.db.journal.some((j) => j.a === "Calendrier" && /^2025-2026 : 1er trimestre 01\/09\/2025–19\/12\/2025/.test(j.d)));
  });

  it("le calendrier sert à l'appel, aux évaluations et aux bulletins", async () => {
    await A.evaluate(async () => {
      const d = OvNet.doc;
      d.classes.push({ id: "c1", nom: "6e A", frais: 0 });
      d.subjects.push({ id: "m1", classe: "c1", nom: "Mathématiques", coef: 2, max: 20, ordre: 1 });
      const n = await OvNet.reserve("mat");
      d.students.push({ id: "e1", mat: "2025-" + String(n).padStart(4, "0"), nom: "Sarr", prenom: "Awa", sexe: "F", classe: "c1", famille: "" });
      await OvNet.save();
      OvApp.render();
    });
    // Roll call: none on a holiday, a weekend or outside the terms; a school day has its sheet.
    await go(A, "presences");
    for (const [day, want] of [["2025-10-28", /jour de congé \(Toussaint\)/], ["2025-11-29", /samedi/], ["2025-12-23", /aucun trimestre/]]) {
      await A.fill("[data-t=appel-date]", day);
      assert.match(await (await A.waitForSelector("[data-t=appel-pas-de-classe]")).textContent(), want, day);
      assert.equal(await A.locator("[data-t=appel-enregistrer]").count(), 0);
    }
    await A.fill("[data-t=appel-date]", "2025-10-24");
    await A.waitForSelector("[data-t=table-appel]");
    assert.equal(await A.locator("[data-t=appel-pas-de-classe]").count(), 0);

    // An evaluation of the first term dated in the second is refused; dated in the first, kept.
    await go(A, "notes");
    await A.click("[data-t=nouvelle-evaluation]");
    await A.fill("[data-t=ev-date]", "2026-01-12");
    await A.click("[data-t=dialogue-evaluation] [data-t=enregistrer]");
    assert.equal(await A.textContent("[data-t=dialogue-evaluation] [data-t=dialogue-erreur]"),
      "Le 12/01/2026 est dans le 2e trimestre, pas dans le 1er trimestre (du 01/09/2025 au 19/12/2025).");
    await A.fill("[data-t=ev-date]", "2025-11-14");
    await saveDialog(A, "dialogue-evaluation");
    const db = await until(async () => { const d = (await serverState(srv, cookie, ADMIN.login, ADMIN.pass)).json.db; return d.evaluations.length ? d : null; }, "évaluation sur le serveur");
    assert.deepEqual(db.evaluations.map((e) => [e.periode, e.date]), [[1, "2025-11-14"]]);

    // The report card carries the term's dates and its council.
    await go(B, "bulletins");
    assert.equal(await (await B.waitForSelector("[data-t=bulletin-calendrier]")).textContent(),
      "1er trimestre du 01/09/2025 au 19/12/2025 · conseil de classe le 15/12/2025 à 15:30");
  });
});
