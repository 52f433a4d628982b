// English of the screens and of the guide: the table's form, texts with
// figures, and the guide shown in the software in step with the written
// English guide.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { createRequire } from "node:module";
import { fileURLToPath } from "node:url";

const require = createRequire(import.meta.url);
const I = require("../../pages/src/app/06-i18n.js");
require("../../pages/src/app/07-i18n-screens.js");
require("../../pages/src/app/07-i18n-guide.js");
require("../../pages/src/app/07-i18n-pupils.js");
const C = require("../../pages/src/app/07-calendar.js");
const DOCS = path.join(path.dirname(fileURLToPath(import.meta.url)), "../../docs");

test("the table's form: trimmed texts, a real English, anchored patterns", () => {
  // Words spelt alike in both languages.
  const same = new Set(["Administration", "Total", "Date", "Parent", "Classes", "Transport", "Communication", "Mode", "Documents", "Absent", "Photo",
    "Document", "Destination", "Signature", "Minutes", "Points", "Coefficient", "Abs.", "Coef.", "Tickets", "Archives", "Absences", "classes", "Confirmation", "Publication", "Absence", "Action", "Cloud",
    "Convocations", "Messages", "Oral", "Convocation", "Message", "Allergies"]);
  for (const [fr, en] of Object.entries(I.table())) {
    assert.equal(fr, fr.trim(), "blancs autour : " + JSON.stringify(fr));
    assert.ok(typeof en === "string" && en.trim() === en && en, "anglais de " + JSON.stringify(fr));
    if (!same.has(fr)) assert.notEqual(en, fr, fr);
  }
  for (const [re, fn] of I.patterns()) {
    assert.ok(re instanceof RegExp && re.source.startsWith("^") && re.source.endsWith("$"), "motif ancré : " + re);
    assert.equal(typeof fn, "function");
  }
});

test("texts made of words and figures", () => {
  const cases = [
    ["1re sur 3", "1st of 3"], ["1er", "1st"], ["2e ex æquo sur 40", "2nd (tied) of 40"], ["11e sur 40", "11th of 40"], ["23e", "23rd"], ["12e sur 12", "12th of 12"],
    ["3e heure", "3rd period"], ["1re h", "1st p."],
    ["Née le 10/03/2013 à Koudougou", "Born on 10/03/2013 in Koudougou"], ["Né le 12/05/2013", "Born on 12/05/2013"],
    ["Classe : 6e A · effectif 1", "Class: 6e A · 1 pupil"], ["Matricule : 2025-0001", "Reg. no.: 2025-0001"],
    ["Bulletin trimestriel — 2e trimestre", "Term report card — 2nd term"], ["Bulletin de notes — 1er semestre", "Report card — 1st semester"],
    ["Absences : 4 · Conduite : Très bonne", "Absences: 4 · Conduct: Very good"],
    ["3 h d'absence (1 justifiée, 2 non justifiées) · 1 retard (10 min)", "3 h of absence (1 excused, 2 unexcused) · 1 late arrival (10 min)"],
    ["0 h d'absence · 2 retards", "0 h of absence · 2 late arrivals"],
    ["Devoir 1 — composition, poids 2", "Devoir 1 — exam, weight 2"],
    ["1er trimestre du 01/09/2025 au 19/12/2025 · conseil de classe le 17/12/2025 à 09:30", "1st term from 01/09/2025 to 19/12/2025 · class council on 17/12/2025 at 09:30"],
    ["2e semestre du 05/01/2026 au 27/06/2026", "2nd semester from 05/01/2026 to 27/06/2026"],
    ["Aide — Caisse du jour", "Help — Cash desk"],
    ["Publiés actuellement : 1 élève et 2 familles.", "Published now: 1 pupil and 2 families."],
    ["Cantine (liste affichée) : 1 ticket vendu, 0 restant.", "Canteen (list shown): 1 ticket sold, 0 left."],
    ["Absences : 1 heure (d'après les appels) · Conduite : Très bonne", "Absences: 1 hour (from the roll calls) · Conduct: Very good"],
    ["Absences : 3 heures (saisies au conseil) · Conduite : —", "Absences: 3 hours (typed at the council) · Conduct: —"],
    ["Nous vous prions de bien vouloir vous présenter à Collège Les Manguiers le 10/01/2026 à 08 h 00, Bureau, salle 2, au sujet de votre fille OUÉDRAOGO Aïcha (matricule 2025-0001).",
      "We kindly ask you to come to Collège Les Manguiers on 10/01/2026 at 08:00, Bureau, salle 2, about your daughter OUÉDRAOGO Aïcha (reg. no. 2025-0001)."],
    ["À l'attention de Ouédraogo Salif (Père)", "For the attention of Ouédraogo Salif (Father)"], ["À l'attention de Famille Zongo", "For the attention of the Zongo family"],
    ["Matricule 2025-0003 · garçon · né le 12/05/2013", "Reg. no. 2025-0003 · boy · born on 12/05/2013"], ["Tenue · Entretien (père)", "Held · Entretien (père)"],
    ["Poids du semestre par matière (la note du semestre saisie sans évaluation pèse 1) : SVT 2.", "Semester weights per subject (the semester grade entered without an assessment weighs 1): SVT 2."],
    ["Poids du trimestre par matière (la note du trimestre saisie sans évaluation pèse 1) : Mathématiques 4 · SVT 1.", "Term weights per subject (the term grade entered without an assessment weighs 1): Mathématiques 4 · SVT 1."],
  ];
  for (const [fr, en] of cases) assert.equal(I.t(fr, "en"), en, fr);
});

test("receipts' amounts in words, in English", () => {
  const L = require("../../pages/src/app/00-logic.js");
  const cases = [
    [25000, "FCFA", "twenty-five thousand FCFA"], [1, "FCFA", "one FCFA"], [71, "FCFA", "seventy-one FCFA"], [80, "FCFA", "eighty FCFA"],
    [91, "FCFA", "ninety-one FCFA"], [99, "FCFA", "ninety-nine FCFA"], [280, "FCFA", "two hundred and eighty FCFA"], [2000000, "FCFA", "two million FCFA"],
    [1234567.5, "FCFA", "one million two hundred and thirty-four thousand five hundred and sixty-seven FCFA and fifty cents"],
    [1.01, "€", "one euro and one cent"], [2, "€", "two euros"], [300000, "", "three hundred thousand"], [1999, "GNF", "one thousand nine hundred and ninety-nine GNF"],
  ];
  for (const [v, dv, want] of cases) assert.equal(I.t(L.amountWords(v, dv), "en"), want, v + " " + dv);
  for (const v of [0, 7, 16, 17, 70, 77, 81, 100, 101, 180, 200, 201, 1000, 1080, 21000, 80000, 99999, 1000000, 3200000, 1000000000]) assert.equal(I.frenchWordsValue(L.numberWords(v)), v, String(v));
  // Words that are not an amount stay as they are.
  for (const text of ["et", "de", "deux élèves de plus"]) assert.equal(I.t(text, "en"), text);
});

test("the calendar's messages in English", () => {
  const cal = { type: "trimestres", periods: [{ debut: "2025-09-01", fin: "2025-12-19" }, { debut: "2026-01-05", fin: "2026-03-27" }, { debut: "2026-04-13", fin: "2026-07-10" }],
    holidays: [{ nom: "Toussaint", debut: "2025-10-27", fin: "2025-10-31" }], councils: [] };
  const cases = [
    [C.noSchool(cal, "2025-10-28"), "28/10/2025 is a holiday (Toussaint): no roll call that day."],
    [C.noSchool(cal, "2025-11-02"), "02/11/2025 is a Sunday: no roll call that day."],
    [C.noSchool(cal, "2025-12-24"), "24/12/2025 is in no term of the calendar: no roll call that day."],
    [C.evaluationFault(cal, 1, "2026-01-12"), "12/01/2026 is in the 2nd term, not in the 1st term (01/09/2025 to 19/12/2025)."],
    [C.evaluationFault(cal, 3, "2026-04-01"), "01/04/2026 is in no term of the calendar: choose a date in the 3rd term (13/04/2026 to 10/07/2026)."],
    [C.evaluationFault(cal, 1, ""), "Give the assessment's date."],
  ];
  for (const [fr, en] of cases) assert.equal(I.t(fr, "en"), en, fr);
});

test("the written guide in both languages, and the guide of the software in step with it", () => {
  const paras = (f) => fs.readFileSync(path.join(DOCS, f), "utf8").split("\n\n").map((p) => p.trim()).filter(Boolean);
  const fr = paras("user-guide.md"), en = paras("user-guide.en.md");
  assert.equal(en.length, fr.length, "autant de paragraphes");
  let shown = 0;
  fr.forEach((p, i) => {
    assert.equal(en[i].startsWith("#"), p.startsWith("#"), "titre face à titre : " + p.slice(0, 40));
    assert.equal((en[i].match(/\*\*/g) || []).length, (p.match(/\*\*/g) || []).length, "gras : " + p.slice(0, 40));
    const key = p.replace(/^## /, "").replace(/\*\*/g, ""), want = en[i].replace(/^## /, "").replace(/\*\*/g, "");
    if (Object.prototype.hasOwnProperty.call(I.table(), key) && !p.startsWith("## ")) { assert.equal(I.t(key, "en"), want, key.slice(0, 60)); shown++; }
  });
  assert.ok(shown >= 80, "paragraphes du guide traduits : " + shown);
});
