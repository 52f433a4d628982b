// Spreadsheet import and export rules: columns, cells, dates, checks of the
// imported pupil lines, safe texts of the export.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createRequire } from "node:module";

const require = createRequire(import.meta.url);
const S = require("../../pages/src/app/03-sheets.js");

const SCHOOL = {
  classes: [{ id: "c6", nom: "6e A" }, { id: "c5", nom: "5e Bleue" }],
  students: [{ id: "s1", mat: "2025-0001", nom: "Ndiaye", prenom: "Awa", naissance: "2014-03-02" }],
  families: [
    { id: "f1", code: "FAM-LSE-00001", nom: "NDIAYE" },
    { id: "f2", code: "FAM-LSE-00002", nom: "DIOP" },
    { id: "f3", code: "FAM-LSE-00003", nom: "DIOP" },
  ],
};
const HEAD = ["Nom", "Prénom", "Sexe", "Date de naissance", "Classe", "Famille", "Numéro de famille", "Téléphone"];

test("a pupil list exported in English reads back: every English column title is recognised", () => {
  const I = require("../../pages/src/app/06-i18n.js");
  for (const f of ["07-i18n-screens.js", "07-i18n-pupils.js"]) require("../../pages/src/app/" + f);
  const heads = S.PUPIL_COLUMNS.map((c) => c.head);
  const english = heads.map((h) => I.t(h, "en"));
  assert.notDeepEqual(english, heads);
  const want = Object.fromEntries(S.PUPIL_COLUMNS.map((c, i) => [c.key, i]));
  assert.deepEqual(S.mapHeader(english), { map: want, unknown: [] }, JSON.stringify(english));
});

test("header recognition ignores accents, case, blanks and marks", () => {
  const cases = [
    [["NOM", "prénoms", "Sexe"], { nom: 0, prenom: 1, sexe: 2 }, []],
    [[" Nom de famille ", "Prénom(s)", "Né(e) le", "Tél."], { nom: 0, prenom: 1, naissance: 2, tel: 3 }, []],
    [["Nom", "Nom", "Couleur"], { nom: 0 }, ["Couleur"]],
    [["N° matricule", "Classe", "", "Numéro de famille"], { mat: 0, classe: 1, famcode: 3 }, []],
  ];
  for (const [head, map, unknown] of cases) assert.deepEqual(S.mapHeader(head), { map, unknown }, JSON.stringify(head));
});

test("cell texts: formulas give their result, dates their day, rich text its words", () => {
  const cases = [
    [null, ""], [undefined, ""], [12, "12"], ["  x ", "  x "],
    [{ formula: "HYPERLINK(\"http://x\")", result: "Awa" }, "Awa"],
    [{ sharedFormula: "A1", result: 7 }, "7"],
    [{ formula: "1/0", result: { error: "#DIV/0!" } }, ""],
    [{ richText: [{ text: "Du" }, { text: "pont" }] }, "Dupont"],
    [{ text: "Lien", hyperlink: "http://x" }, "Lien"],
    [new Date(Date.UTC(2014, 2, 2)), "2014-03-02"],
    [new Date(NaN), ""],
  ];
  for (const [v, want] of cases) assert.equal(S.cellText(v), want, JSON.stringify(v));
});

test("dates of birth in the usual forms", () => {
  const cases = [
    ["02/03/2014", "2014-03-02"], ["2/3/2014", "2014-03-02"], ["02-03-2014", "2014-03-02"], ["02.03.2014", "2014-03-02"],
    ["2014-03-02", "2014-03-02"], ["2014-03-02T00:00:00.000Z", "2014-03-02"], ["41700", "2014-03-02"],
    ["", ""], ["  ", ""], ["31/02/2014", null], ["29/02/2016", "2016-02-29"], ["29/02/2015", null],
    ["12/13/2014", null], ["1/1/1850", null], ["demain", null], ["2014/03/02", null],
  ];
  for (const [s, want] of cases) assert.equal(S.parseDate(s), want, s);
});

test("sex from its usual spellings", () => {
  const cases = [["F", "F"], ["fille", "F"], ["Féminin", "F"], ["m", "M"], ["Garçon", "M"], ["G", "M"], ["masculin", "M"], ["", null], ["X", null]];
  for (const [s, want] of cases) assert.equal(S.parseSex(s), want, s);
});

test("formula-like texts are protected in CSV and come back unchanged", () => {
  const cases = [
    ["=HYPERLINK(\"http://x\")", "'=HYPERLINK(\"http://x\")"], ["+221 77 000 00 00", "'+221 77 000 00 00"],
    ["-5", "'-5"], ["@SUM(A1)", "'@SUM(A1)"], ["\tx", "'\tx"], ["Dupont", "Dupont"], ["", ""], [null, ""], [42, "42"],
  ];
  for (const [v, want] of cases) {
    assert.equal(S.safeCell(v), want, String(v));
    if (typeof v === "string" && v.trim() === v) assert.equal(S.unprotect(S.safeCell(v)), v, v);
  }
  assert.equal(S.unprotect("'ordinaire"), "'ordinaire");
  assert.equal(S.unprotect("\uFEFFNom"), "Nom");
});

test("a file that cannot be used says why", () => {
  const cases = [
    [[], /vide/],
    [[[""], ["", ""]], /vide/],
    [[["Prénom", "Classe"], ["Awa", "6e A"]], /introuvables.*: Nom\./],
    [[["Élève", "Classe"]], /Nom, Prénom/],
  ];
  for (const [rows, re] of cases) assert.match(S.checkPupils(rows, SCHOOL).error, re);
  const long = [HEAD].concat(Array.from({ length: S.MAX_LINES + 1 }, (_, i) => ["N" + i, "P", "F"]));
  assert.match(S.checkPupils(long, SCHOOL).error, /trop long/);
});

test("each refused line is reported with its number and reason", () => {
  const rows = [
    HEAD,
    ["Sow", "Binta", "F", "05/09/2013", "6e A", "SOW", "", "77 111"],          // 2 accepted, new family
    ["", "Moussa", "M", "", "6e A", "", "", ""],                               // 3
    ["Fall", "", "M", "", "", "", "", ""],                                     // 4
    ["Fall", "Ali", "?", "", "", "", "", ""],                                  // 5
    ["Fall", "Ali", "", "", "", "", "", ""],                                   // 6
    ["Fall", "Ali", "M", "31/02/2013", "", "", "", ""],                        // 7
    ["Fall", "Ali", "M", "", "4e Z", "", "", ""],                              // 8
    ["NDIAYE", "awa", "F", "02/03/2014", "", "", "", ""],                      // 9 already a pupil
    ["sow", "BINTA", "Fille", "2013-09-05", "6E a", "", "", ""],               // 10 duplicate of 2
    ["Diop", "Fatou", "F", "", "5e bleue", "Diop", "", ""],                    // 11 two DIOP families
    ["Diop", "Fatou", "F", "", "5e bleue", "", "FAM-LSE-00009", ""],           // 12 unknown code
    ["Diop", "Fatou", "F", "", "5e bleue", "", "fam-lse-00003", ""],           // 13 accepted, existing family
    ["", "", "", "", "", "", "", ""],                                          // 14 blank: skipped
    ["Ba", "Oumar", "g", "41700", "", "ndiaye", "", "=1+1"],                   // 15 accepted, family by name
    ["Sow", "Ibrahima", "M", "", "", "Sow", "", ""],                           // 16 accepted, same new family as 2
    ["Ka", "Issa", "M", "", "", "", "", "", "", "", ""],                       // 17 accepted, no family
  ];
  const r = S.checkPupils(rows, SCHOOL);
  assert.deepEqual(r.refused.map((x) => [x.line, x.reason]), [
    [3, "nom manquant"],
    [4, "prénom manquant"],
    [5, "sexe non reconnu : « ? » (F ou M)"],
    [6, "sexe manquant (F ou M)"],
    [7, "date de naissance invalide : « 31/02/2013 » (JJ/MM/AAAA)"],
    [8, "classe inconnue : « 4e Z »"],
    [9, "élève déjà inscrit (même nom, prénom et date de naissance)"],
    [10, "doublon de la ligne 2"],
    [11, "plusieurs familles s'appellent « Diop » : indiquez le numéro de famille"],
    [12, "numéro de famille inconnu : « FAM-LSE-00009 »"],
  ]);
  assert.deepEqual(r.refused[0].cells, ["", "Moussa", "M", "", "6e A", "", "", ""]);
  assert.deepEqual(r.accepted.map((a) => [a.line, a.nom, a.prenom, a.sexe, a.naissance, a.classe, a.famille, a.newFamily, a.famNom, a.tel]), [
    [2, "Sow", "Binta", "F", "2013-09-05", "c6", "", "sow", "SOW", "77 111"],
    [13, "Diop", "Fatou", "F", "", "c5", "f3", "", "DIOP", ""],
    [15, "Ba", "Oumar", "M", "2014-03-02", "", "f1", "", "NDIAYE", "=1+1"],
    [16, "Sow", "Ibrahima", "M", "", "", "", "sow", "SOW", ""],
    [17, "Ka", "Issa", "M", "", "", "", "", "", ""],
  ]);
  assert.deepEqual(r.families, [{ key: "sow", nom: "SOW", tel: "77 111" }]);
});

test("a registration number already in the school or twice in the file is refused", () => {
  const rows = [["Matricule", "Nom", "Prénom", "Sexe"], ["2025-0001", "Autre", "Nom", "F"], ["2025-0099", "Neuf", "Élève", "M"], ["", "Sans", "Numéro", "M"], ["2025-0099", "Autre", "Élève", "F"]];
  const r = S.checkPupils(rows, SCHOOL);
  assert.deepEqual(r.refused.map((x) => x.reason), ["élève déjà inscrit (matricule 2025-0001)", "matricule 2025-0099 déjà à la ligne 3"]);
  assert.deepEqual(r.accepted.map((a) => a.line), [3, 4]);
});

test("the header may follow blank lines; line numbers stay those of the file", () => {
  const r = S.checkPupils([[], ["", ""], HEAD, ["Sy", "Aïda", "F"]], SCHOOL);
  assert.deepEqual(r.accepted.map((a) => a.line), [4]);
});

test("exported pupil rows read back as the same pupils", () => {
  const students = [
    { id: "a", mat: "2025-0003", nom: "Sow", prenom: "Binta", sexe: "F", naissance: "2013-09-05", classe: "c6", famille: "f1", tel: "+221 1" },
    { id: "b", mat: "2025-0002", nom: "Ba", prenom: "Oumar", sexe: "M", naissance: "", classe: "", famille: "" },
  ];
  const rows = S.pupilRows(students, SCHOOL.classes, SCHOOL.families);
  assert.deepEqual(rows[0], S.PUPIL_COLUMNS.map((c) => c.head));
  assert.deepEqual(rows.slice(1), [
    ["2025-0002", "Ba", "Oumar", "M", "", "", "", "", "", "", ""],
    ["2025-0003", "Sow", "Binta", "F", "05/09/2013", "", "6e A", "NDIAYE", "FAM-LSE-00001", "+221 1", ""],
  ]);
  // Into an empty school with the same classes and families, every line is accepted as it was.
  const back = S.checkPupils(rows.map((r) => r.map(S.safeCell)), { classes: SCHOOL.classes, families: SCHOOL.families, students: [] });
  assert.deepEqual(back.refused, []);
  assert.deepEqual(back.accepted.map((a) => [a.nom, a.prenom, a.sexe, a.naissance, a.classe, a.famille, a.tel]),
    [["Ba", "Oumar", "M", "", "", "", ""], ["Sow", "Binta", "F", "2013-09-05", "c6", "f1", "+221 1"]]);
});

test("pupils sort as in the pupil list", () => {
  const L = require("../../pages/src/app/00-logic.js");
  const names = ["Élodie", "eloise", "Zoé", "Ndiaye", "N'Diaye", "ndiaye", "Ba", "Bâ", "Abdou 10", "Abdou 9", ""];
  const list = [];
  names.forEach((n, i) => names.slice(0, 4).forEach((p, j) => list.push({ id: i + "-" + j, nom: n, prenom: p, mat: "2025-" + String(99 - i * 4 - j).padStart(4, "0") })));
  assert.deepEqual(S.sortPupils(list).map((s) => s.id), L.sortStudents(list).map((s) => s.id));
  assert.equal(S.sortPupils([{ nom: "Abdou 10" }, { nom: "Abdou 9" }])[0].nom, "Abdou 9");
});

test("numbers are reserved in batches the server accepts", () => {
  const cases = [[0, []], [1, [1]], [100, [100]], [101, [100, 1]], [3000, Array(30).fill(100)], [250, [100, 100, 50]]];
  for (const [n, want] of cases) assert.deepEqual(S.batches(n, 100), want, String(n));
});

test("export file names", () => {
  const d = new Date(2026, 11, 19);
  assert.equal(S.fileName("Élèves 6e A", "csv", d), "eleves-6e-a-20261219.csv");
  assert.equal(S.fileName("///", "xlsx", d), "liste-20261219.xlsx");
});
