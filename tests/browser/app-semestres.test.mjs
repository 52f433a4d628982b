// A school whose year is in two semesters, on the real server, for both
// report-card models: grades entered for each semester, the 2nd semester's
// card with the annual average over the two, results offering the two
// semesters only, and a 3rd-term grade entered before the switch kept but
// not counted.
import { describe, it, before, after } from "node:test";
import assert from "node:assert/strict";
import { startServer, launchBrowser, postSession, serverState, openPost, go, firstStart, until } from "./harness.mjs";

const ADMIN = { nom: "Mme Diallo", login: "direction", pass: "motdepasse-1" };

for (const model of ["nouveau", "ancien"]) {
  describe("année en semestres : " + model, () => {
    let srv, browser, cookie, A;
    before(async () => {
      srv = await startServer();
      browser = await launchBrowser();
      cookie = await postSession(srv, model);
      A = await openPost(browser, srv.url(model), srv.key);
      await firstStart(A, "Collège Les Baobabs", ADMIN);
    });
    after(async () => {
      if (A) assert.deepEqual(A.errors || [], []);
      if (browser) await browser.close();
      if (srv) await srv.close();
    });

    it("notes des deux semestres, bulletin du 2e semestre et résultats", async () => {
      await A.evaluate(async () => {
        const d = OvNet.doc;
        d.classes.push({ id: "c1", nom: "6e A", frais: 0 });
        d.subjects.push({ id: "mma", classe: "c1", nom: "Mathématiques", coef: 2, max: 20, ordre: 1 }, { id: "mfr", classe: "c1", nom: "Français", coef: 1, max: 20, ordre: 2 });
        const n = await OvNet.reserve("mat");
        d.students.push({ id: "e1", mat: "2025-" + String(n).padStart(4, "0"), nom: "Sarr", prenom: "Awa", sexe: "F", classe: "c1", famille: "" });
        // Entered in the 3rd term while the year still had three.
        d.grades.push({ id: "n|e1|mma|3", eleve: "e1", matiere: "mma", periode: 3, note: 4, annee: d.school.annee });
        await OvNet.save();
        OvApp.render();
      });

      await go(A, "calendrier");
      await A.selectOption("[data-t=cal-type]", "semestres");
      assert.match(await A.textContent("[data-t=cal-notes-non-comptees]"), /^1 note du 3e trimestre reste enregistrée mais ne compte pas en semestres/);
      await A.fill("[data-t=cal-fin-1]", "2026-01-31");
      await A.fill("[data-t=cal-debut-2]", "2026-02-01");
      await A.fill("[data-t=cal-fin-2]", "2026-07-10");
      await A.click("[data-t=cal-enregistrer]");
      await A.waitForSelector("[data-t=cal-brouillon]", { state: "detached" });
      assert.deepEqual(await A.locator("[data-t=cal-periodes] tbody td:first-child").allTextContents(), ["1er semestre", "2e semestre"]);

      // Maths coef 2, French coef 1: (2 × 12 + 9) / 3 = 11, then (2 × 14 + 11) / 3 = 13.
      await go(A, "notes");
      assert.deepEqual(await A.locator("[data-t=notes-periode] option").allTextContents(), ["1er semestre", "2e semestre"]);
      for (const [p, marks] of [["1", { mma: "12", mfr: "9" }], ["2", { mma: "14", mfr: "11" }]]) {
        await A.selectOption("[data-t=notes-periode]", p);
        for (const m of ["mma", "mfr"]) {
          await A.selectOption("[data-t=notes-matiere]", m);
          await A.fill("[data-t=note-2025-0001]", marks[m]);
          await A.press("[data-t=note-2025-0001]", "Tab");
        }
      }
      const db = await until(async () => {
        const d = (await serverState(srv, cookie, ADMIN.login, ADMIN.pass, model)).json.db;
        return d.grades.filter((g) => g.note != null).length === 5 ? d : null;
      }, "notes sur le serveur");
      assert.deepEqual(db.grades.map((g) => [g.matiere, g.periode, g.note]).sort(),
        [["mfr", 1, 9], ["mfr", 2, 11], ["mma", 1, 12], ["mma", 2, 14], ["mma", 3, 4]]);
      assert.equal(db.calendar.type, "semestres");

      await go(A, "bulletins");
      assert.deepEqual(await A.locator("[data-t=bulletin-periode] option").allTextContents(), ["1er semestre", "2e semestre"]);
      await A.selectOption("[data-t=bulletin-periode]", "2");
      const c = A.locator("[data-t=bulletin]");
      assert.match(await c.locator(".btitle").textContent(), /— 2e semestre$/);
      assert.equal(await c.locator("[data-t=bulletin-moyenne]").textContent(), "13,00 / 20");
      // (11 + 13) / 2; the kept 3rd-term grade is not in it.
      assert.equal(await c.locator("[data-t=bulletin-annuelle]").textContent(), "12,00");
      assert.equal(await c.locator("[data-t=bulletin-decision]").textContent(), "Admise en classe supérieure");
      if (model === "ancien") assert.deepEqual(await c.locator("thead th").allTextContents(), ["Matières", "Coef.", "1er sem.", "2e sem.", "Moy. ann.", "Observations"]);
      assert.doesNotMatch(await c.textContent(), /trimestre|trim\./);
      // The same card for a reader of English.
      await A.evaluate(() => { OvApp.me().langue = "en"; OvApp.render(); });
      await until(async () => /2nd semester$/.test(await c.locator(".btitle").textContent()), "bulletin en anglais", 10000);
      assert.equal(await c.locator(".btitle").textContent(), (model === "ancien" ? "Semester report card" : "Report card") + " — 2nd semester");
      if (model === "ancien") assert.deepEqual((await c.locator("thead th").allTextContents()).slice(2, 4), ["1st sem.", "2nd sem."]);
      await A.evaluate(() => { delete OvApp.me().langue; OvApp.render(); });

      await go(A, "resultats");
      assert.deepEqual(await A.locator("[data-t=resultats-periode] option").allTextContents(), ["1er semestre", "2e semestre", "Année (moyenne annuelle)"]);
      await go(A, "statistiques");
      assert.deepEqual(await A.locator("[data-t=stats-periode] option").allTextContents(), ["1er semestre", "2e semestre"]);

      await go(A, "conseil");
      assert.deepEqual(await A.locator("[data-t=conseil-periode] option").allTextContents(), ["1er semestre", "2e semestre"]);
      await A.selectOption("[data-t=conseil-periode]", "2");
      await A.waitForSelector("[data-t=conseil-decision-2025-0001]");
      assert.match(await A.textContent("[data-t=table-conseil]"), /Moyenne annuelle.*12,00/s);

      await go(A, "releves");
      const t = A.locator("[data-t=releve]");
      assert.deepEqual((await t.locator("thead th").allTextContents()).slice(2), ["1er sem.", "2e sem.", "Moyenne annuelle"]);
      assert.match(await t.locator("[data-t=releve-annuelle]").textContent(), /^12(,00)? \/ 20$/);

      // The year closes with its two semesters in the archive.
      await go(A, "sauvegarde");
      await A.fill("[data-t=bk-pass]", "fermeture-2026");
      await A.fill("[data-t=bk-pass2]", "fermeture-2026");
      await A.click("[data-t=bk-enregistrer]");
      await A.waitForSelector("[data-t=message] >> text=Réglages enregistrés.");
      await go(A, "archives");
      await A.click("[data-t=nouvelle-annee]");
      await A.click("[data-t=dialogue-nouvelle-annee] [data-t=enregistrer]");
      await A.click("[data-t=confirmation] [data-t=confirmer]");
      const arch = await A.waitForSelector("[data-t=archive]");
      assert.deepEqual(await A.locator("[data-t=archive] thead th").allTextContents(), ["Matricule", "Élève", "Classe", "1er sem.", "2e sem.", "Moy. ann.", "Décision"]);
      assert.match(await arch.textContent(), /Admise en classe supérieure/);
      const kept = await until(async () => {
        const d = (await serverState(srv, cookie, ADMIN.login, ADMIN.pass, model)).json.db;
        return d.archives && d.archives.length ? d.archives[0] : null;
      }, "archive sur le serveur");
      assert.equal(kept.periodes, "semestres");
      assert.deepEqual([kept.eleves[0].moyennes, kept.eleves[0].annuelle], [[11, 13], 12]);
    });
  });
}
