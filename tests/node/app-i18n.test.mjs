// Translation table: exact texts, texts with figures, French untouched, and
// every screen title, menu group and role translated.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { createRequire } from "node:module";
import { fileURLToPath } from "node:url";

const require = createRequire(import.meta.url);
const I = require("../../pages/src/app/06-i18n.js");
const L = require("../../pages/src/app/00-logic.js");
const APP = path.join(path.dirname(fileURLToPath(import.meta.url)), "../../pages/src/app");

test("texts in English, French as it is", () => {
  const cases = [
    ["Caisse du jour", "en", "Cash desk"], ["Caisse du jour", "fr", "Caisse du jour"], ["Caisse du jour", undefined, "Caisse du jour"],
    ["Caisse du jour", "de", "Caisse du jour"], ["  Imprimer ", "en", "  Print "], [" Page 2 / 60 · 3000 éléments ", "en", " Page 2 / 60 · 3000 items "],
    ["1 élément", "en", "1 item"], ["0 élément", "en", "0 items"], ["(0 paiement)", "en", "(0 payments)"],
    ["(3 paiements) — Espèces 10 €", "en", "(3 payments) — Espèces 10 €"], [" · Ancien bulletin · 2025-2026", "en", " · Former report card · 2025-2026"],
    ["Total encaissé : ", "en", "Total received: "], ["5 éléments", "en", "5 items"], ["Rapport de caisse du 19/12/2026", "en", "Cash report of 19/12/2026"],
    ["Inscrire 1 élève", "en", "Enrol 1 pupil"], ["Inscrire 3000 élèves", "en", "Enrol 3000 pupils"],
    ["Journée clôturée par Mme Diallo le 19/12/2026 à 11:17 : 3 paiements, total 40 500,50 €.", "en", "Day closed by Mme Diallo on 19/12/2026 at 11:17: 3 payments, total 40 500,50 €."],
    ["clôturée par M. Sarr (écart)", "en", "closed by M. Sarr (gap)"], ["clôturée par M. Sarr", "en", "closed by M. Sarr"],
    ["février 2026", "en", "February 2026"], ["août 2025", "en", "August 2025"],
    ["Mme Diallo — Administrateur", "en", "Mme Diallo — Administrator"],
    ["NDIAYE Awa", "en", "NDIAYE Awa"], ["", "en", ""], ["   ", "en", "   "], [null, "en", null],
  ];
  for (const [text, lang, want] of cases) assert.equal(I.t(text, lang), want, JSON.stringify([text, lang]));
});

test("the table has no empty or untranslated entry", () => {
  const same = ["Administration", "Total", "Date", "Parent", "Classes", "Transport", "Communication", "Mode", "Documents"];
  for (const [fr, en] of Object.entries(I.table())) {
    assert.ok(typeof en === "string" && en.trim(), fr);
    if (!same.includes(fr)) assert.notEqual(en, fr, fr);
  }
});

test("every screen title, menu group and role has its English", () => {
  const src = fs.readdirSync(APP).filter((f) => f.endsWith(".js")).map((f) => fs.readFileSync(path.join(APP, f), "utf8")).join("\n");
  const titles = [...src.matchAll(/App\.register\("[a-z]+", \{ title: "([^"]+)"/g)].map((m) => m[1]);
  assert.ok(titles.length >= 17, "titres trouvés : " + titles.length);
  const groups = [...src.matchAll(/\["([^"]+)", \[("[a-z]+"(, )?)+\]\]/g)].map((m) => m[1]);
  assert.ok(groups.length >= 5, "groupes trouvés : " + groups.length);
  for (const t of titles.concat(groups, L.ROLES)) assert.ok(Object.prototype.hasOwnProperty.call(I.table(), t), "sans anglais : " + t);
});
