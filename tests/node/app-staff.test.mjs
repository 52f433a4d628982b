// Staff rules: records, monthly attendance totals, pay with the deductions
// of loans and advances, repayment schedules, work certificates, rights.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import { createRequire } from "node:module";

const require = createRequire(import.meta.url);
const S = require("../../pages/src/app/03-staff.js");
const L = require("../../pages/src/app/02-more-rights.js");

test("who opens the staff screens: salaries and loans for the administration and the head office only", () => {
  const roles = ["Administrateur", "Direction", "Secrétariat", "Enseignant", "Parent", "Élève"];
  const want = {
    personnel: [1, 1, 1, 0, 0, 0], pointage: [1, 1, 1, 0, 0, 0], attestations: [1, 1, 1, 0, 0, 0],
    salaires: [1, 1, 0, 0, 0, 0], prets: [1, 1, 0, 0, 0, 0],
  };
  for (const [right, flags] of Object.entries(want))
    roles.forEach((r, i) => {
      assert.equal(L.can(r, right), !!flags[i], r + " " + right);
      assert.equal(L.canEdit(r, right), !!flags[i], r + " edits " + right);
    });
});

test("record checks", () => {
  const ok = { id: "s1", nom: "Kaboré", fonction: "Enseignant", contrat: "cdi", embauche: "2020-09-01" };
  const others = [{ id: "s2", compte: "u-prof" }];
  const cases = [
    [{ nom: " " }, "Indiquez le nom."], [{ fonction: "" }, "Indiquez la fonction."], [{ contrat: "x" }, "Choisissez le contrat."],
    [{ embauche: "2020-02-30" }, "Indiquez la date d'embauche."], [{ fin: "2019-06-30" }, "La fin du contrat précède l'embauche."],
    [{ fin: "2021/06/30" }, "Date de fin de contrat invalide."], [{ email: "a@b" }, "Adresse électronique invalide."],
    [{ compte: "u-prof" }, "Ce compte est déjà lié à une autre fiche."], [{ compte: "u-autre", email: "k@ecole.bf", fin: "2026-06-30" }, ""],
  ];
  for (const [change, want] of cases) {
    const a = Object.assign({}, ok, change);
    assert.equal(S.checkAgent(a, others), want, JSON.stringify(change));
  }
  // Its own link is not someone else's.
  assert.equal(S.checkAgent(Object.assign({}, ok, { id: "s2", compte: "u-prof" }), others), "");
});

test("in the school during a month, and the list's filter", () => {
  const a = { embauche: "2025-10-15", fin: "2026-02-10" };
  const cases = [["2025-09", false], ["2025-10", true], ["2026-02", true], ["2026-03", false]];
  for (const [m, want] of cases) assert.equal(S.activeIn(a, m), want, m);
  assert.equal(S.activeIn({ embauche: "" }, "2026-01"), false);
  const list = [
    { id: 1, nom: "Zongo", prenom: "Paul", fonction: "Gardien", contrat: "cdi", embauche: "2019-01-01" },
    { id: 2, nom: "Éla", prenom: "Marie", fonction: "Enseignant", contrat: "vacataire", embauche: "2024-01-01" },
    { id: 3, nom: "Diallo", prenom: "Awa", fonction: "Enseignant", contrat: "cdi", embauche: "2015-01-01", fin: "2025-06-30" },
  ];
  const coll = new Intl.Collator("fr", { sensitivity: "base" });
  const ids = (f) => S.filter(list, Object.assign({ today: "2026-01-10" }, f), coll).map((a) => a.id);
  assert.deepEqual(ids({}), [2, 1]);
  assert.deepEqual(ids({ partis: true }), [3, 2, 1]);
  assert.deepEqual(ids({ fonction: "Enseignant", partis: true }), [3, 2]);
  assert.deepEqual(ids({ contrat: "vacataire" }), [2]);
  assert.deepEqual(ids({ q: "ela mar" }), [2]);
});

test("monthly attendance totals", () => {
  const recs = [
    { agent: "a", date: "2026-01-05", type: "A", jours: 1, justifie: true },
    { agent: "a", date: "2026-01-06", type: "A", jours: 0.5 },
    { agent: "a", date: "2026-01-07", type: "R", minutes: 15 },
    { agent: "a", date: "2026-01-08", type: "R", minutes: 10 },
    { agent: "a", date: "2026-02-02", type: "A", jours: 1 },
    { agent: "b", date: "2026-01-31", type: "A", jours: 1 },
    null, { agent: "b", date: "2026-01-30", type: "X" },
  ];
  const t = S.monthTotals(recs, "2026-01");
  assert.deepEqual(t.get("a"), { jours: 1.5, justifies: 1, nonJustifies: 0.5, absences: 2, retards: 2, minutes: 25 });
  assert.deepEqual(t.get("b"), { jours: 1, justifies: 0, nonJustifies: 1, absences: 1, retards: 0, minutes: 0 });
  assert.deepEqual(S.monthTotals(recs, "2026-02").get("a").nonJustifies, 1);
  assert.equal(S.monthTotals(recs, "2026-03").size, 0);
  const checks = [
    [{ agent: "a", date: "2026-01-05", type: "A", jours: 1 }, ""], [{ agent: "a", date: "2026-01-05", type: "A", jours: 2 }, "Durée d'absence : une journée ou une demi-journée."],
    [{ agent: "a", date: "2026-01-05", type: "R", minutes: 0 }, "Minutes de retard : nombre entier de 1 à 480."], [{ agent: "a", date: "2026-13-05", type: "R", minutes: 5 }, "Indiquez la date."],
    [{ date: "2026-01-05", type: "A", jours: 1 }, "Choisissez la personne."], [{ agent: "a", date: "2026-01-05" }, "Choisissez absence ou retard."],
  ];
  for (const [r, want] of checks) assert.equal(S.checkAbsence(r), want, JSON.stringify(r));
});

test("typed amounts, hours and rates", () => {
  const cases = [[S.parseAmount, "", 0], [S.parseAmount, "150 000", 150000], [S.parseAmount, "12,5", 12.5], [S.parseAmount, "-5", null], [S.parseAmount, "abc", null],
    [S.parseHours, "12,5", 12.5], [S.parseHours, "", 0], [S.parseHours, "401", null], [S.parseHours, "1.234", null],
    [S.parseRate, "5,5 %", 5.5], [S.parseRate, "0", null], [S.parseRate, "101", null]];
  for (const [f, text, want] of cases) assert.equal(f(text), want, text);
  assert.equal(S.instalment(100000, 3), 33333.34);
  assert.equal(S.instalment(90000, 3), 30000);
  assert.equal(S.instalment(5000, 0), 0);
});

test("bonuses and deductions typed one a line", () => {
  const cases = [
    ["Prime de transport : 10 000\n\n Cotisation : 5,5 % ", true, [{ libelle: "Prime de transport", montant: 10000 }, { libelle: "Cotisation", taux: 5.5 }], ""],
    ["Prime : 5 %", false, [], "Ligne 1 : un montant est attendu, pas un taux."],
    ["A : 1\nsans montant", true, [], "Ligne 2 : écrivez « libellé : montant »."],
    ["A : -3", true, [], "Ligne 1 : montant invalide."], ["A : 150 %", true, [], "Ligne 1 : taux invalide (de 0,01 à 100 %)."], ["", true, [], ""],
  ];
  for (const [text, rates, items, error] of cases) assert.deepEqual(S.parseLines(text, rates), { items, error }, text);
  const back = S.linesText([{ libelle: "Prime", montant: 12500.5 }, { libelle: "Cotisation", taux: 5.5 }]);
  assert.equal(back, "Prime : 12\u202f500,50\nCotisation : 5,5 %");
  assert.deepEqual(S.parseLines(back, true).items, [{ libelle: "Prime", montant: 12500.5 }, { libelle: "Cotisation", taux: 5.5 }]);
});

const sal = { base: 150000, tauxHoraire: 2000, primes: [{ libelle: "Prime de transport", montant: 10000 }],
  retenues: [{ libelle: "Cotisation sociale", taux: 5 }, { libelle: "Mutuelle", montant: 2000 }] };

test("pay of a month: base, hours, bonuses, deductions, absences, loans and advances", () => {
  const loans = [
    { id: "p1", agent: "a", type: "pret", montant: 60000, mensualite: 25000, debut: "2026-01", t: "2025-12-20 10:00:00" },
    { id: "v1", agent: "a", type: "avance", montant: 20000, mensualite: 20000, debut: "2026-02", t: "2026-02-03 09:00:00" },
    { id: "p2", agent: "a", type: "pret", montant: 10000, mensualite: 5000, debut: "2026-04", t: "2026-01-01 09:00:00" },
    { id: "x", agent: "a", type: "pret", montant: 10000, mensualite: 5000, debut: "2026-01", annule: true },
  ];
  const jan = S.compute({ sal, vars: { heures: 4, primes: [{ libelle: "Prime d'examen", montant: 5000 }] }, absence: { nonJustifies: 1 }, loans, rep: new Map(), mois: "2026-01" });
  // gross 150000 + 8000 + 10000 + 5000 = 173000; 5 % of it 8650; a day is 5000.
  assert.deepEqual(jan.lines.map((l) => [l.libelle, l.montant]), [
    ["Salaire de base", 150000], ["Heures effectuées", 8000], ["Prime de transport", 10000], ["Prime d'examen", 5000],
    ["Absences non justifiées", -5000], ["Cotisation sociale", -8650], ["Mutuelle", -2000], ["Remboursement de prêt", -25000],
  ]);
  assert.deepEqual([jan.brut, jan.retenues, jan.prets, jan.avances, jan.net], [173000, 15650, 25000, 0, 132350]);
  assert.deepEqual(jan.remboursements, [{ pret: "p1", montant: 25000 }]);
  assert.equal(jan.lines[7].base, "reste 35\u202f000");

  // February: January's slip established; the advance is taken at once.
  const slips = [{ valide: true, mois: "2026-01", remboursements: jan.remboursements }];
  const feb = S.compute({ sal, vars: {}, loans, rep: S.repayments(slips), mois: "2026-02" });
  assert.deepEqual(feb.remboursements, [{ pret: "p1", montant: 25000 }, { pret: "v1", montant: 20000 }]);
  assert.deepEqual([feb.brut, feb.prets, feb.avances, feb.net], [160000, 25000, 20000, 160000 - 8000 - 2000 - 45000]);
  // A slip not established takes nothing off the loans yet: March owes the advance still.
  assert.deepEqual(S.compute({ sal, loans, rep: S.repayments(slips.concat([{ valide: false, mois: "2026-02", remboursements: feb.remboursements }])), mois: "2026-03" }).remboursements,
    [{ pret: "p1", montant: 25000 }, { pret: "v1", montant: 20000 }]);
  // March after February: only what is left of the loan.
  const mar = S.compute({ sal, loans, rep: S.repayments(slips.concat([{ valide: true, mois: "2026-02", remboursements: feb.remboursements }])), mois: "2026-03" });
  assert.deepEqual(mar.remboursements, [{ pret: "p1", montant: 10000 }]);
});

test("loans never take the pay below zero; what is not taken stays due", () => {
  const small = { base: 30000 };
  const loans = [{ id: "p1", type: "pret", montant: 50000, mensualite: 20000, debut: "2026-01", t: "1" },
    { id: "p2", type: "pret", montant: 50000, mensualite: 20000, debut: "2026-01", t: "2" }];
  const r = S.compute({ sal: small, absence: { nonJustifies: 3 }, loans, rep: new Map(), mois: "2026-01" });
  // 30000 less 3 days (3000) leaves 27000: 20000 for the first loan, 7000 for the second.
  assert.deepEqual(r.remboursements, [{ pret: "p1", montant: 20000 }, { pret: "p2", montant: 7000 }]);
  assert.equal(r.net, 0);
  // Deductions beyond the gross: nothing for the loans, the net shows the gap.
  const neg = S.compute({ sal: { base: 1000, retenues: [{ libelle: "Cotisation", montant: 3000 }] }, loans, rep: new Map(), mois: "2026-01" });
  assert.deepEqual([neg.remboursements, neg.net], [[], -2000]);
  // A month of absences costs at most the whole base.
  const away = S.compute({ sal: { base: 90000, primes: [{ libelle: "Prime", montant: 1000 }] }, absence: { nonJustifies: 31 }, rep: new Map(), mois: "2026-01" });
  assert.deepEqual([away.lines[2].montant, away.net], [-90000, 1000]);
  // Hired or gone during the month: the days in post out of thirty; a day of absence is still a thirtieth of the whole base.
  const cases = [
    [{ embauche: "2026-01-01" }, "2026-01", 1, 30], [{ embauche: "2026-01-17" }, "2026-01", 15 / 30, 15], [{ embauche: "2025-01-01", fin: "2026-02-10" }, "2026-02", 10 / 30, 10],
    [{ embauche: "2026-02-01", fin: "2026-02-28" }, "2026-02", 1, 30], [{ embauche: "2026-02-02", fin: "2026-02-28" }, "2026-02", 27 / 30, 27],
    [{ embauche: "2026-03-01" }, "2026-02", 0, 0], [{ embauche: "2025-09-01", fin: "2026-01-31" }, "2026-01", 1, 30],
  ];
  for (const [a, m, part, jours] of cases) assert.deepEqual(S.prorata(a, m), { part, jours }, JSON.stringify([a, m]));
  const half = S.compute({ sal: { base: 90000 }, agent: { embauche: "2026-01-17" }, absence: { nonJustifies: 1 }, rep: new Map(), mois: "2026-01" });
  assert.deepEqual(half.lines.map((l) => [l.libelle, l.base, l.montant]), [["Salaire de base", "15 j / 30 de 90\u202f000", 45000], ["Absences non justifiées", "1 j × 3\u202f000", -3000]]);
  // Nothing at all: an empty slip.
  assert.deepEqual(S.compute({ mois: "2026-01" }), { lines: [], brut: 0, retenues: 0, avances: 0, prets: 0, remboursements: [], net: 0 });
});

test("repayment schedule", () => {
  const loan = { id: "p1", montant: 100000, mensualite: 30000, debut: "2025-11" };
  const rows = (rep) => S.schedule(loan, rep).map((l) => [l.mois, l.montant, l.reste, l.fait]);
  assert.deepEqual(rows(new Map()), [["2025-11", 30000, 70000, false], ["2025-12", 30000, 40000, false], ["2026-01", 30000, 10000, false], ["2026-02", 10000, 0, false]]);
  // November taken in full, December only in part (small pay), January not established.
  const rep = S.repayments([{ valide: true, mois: "2025-11", remboursements: [{ pret: "p1", montant: 30000 }] },
    { valide: true, mois: "2025-12", remboursements: [{ pret: "p1", montant: 12000 }, { pret: "p9", montant: 1 }] }]);
  assert.deepEqual(rows(rep), [["2025-11", 30000, 70000, true], ["2025-12", 12000, 58000, true], ["2026-01", 30000, 28000, false], ["2026-02", 28000, 0, false]]);
  assert.equal(S.repaidBefore(loan, rep, "2025-12"), 30000);
  assert.equal(S.repaidBefore(loan, rep), 42000);
  // A month skipped (a slip established without deduction) stays out of the schedule.
  const skip = S.repayments([{ valide: true, mois: "2026-01", remboursements: [{ pret: "p1", montant: 30000 }] }]);
  assert.deepEqual(rows(skip).map((r) => r[0]), ["2026-01", "2026-02", "2026-03", "2026-04"]);
  assert.equal(S.addMonths("2025-12", 1), "2026-01");
  assert.equal(S.addMonths("2026-01", -1), "2025-12");
  const checks = [[{ agent: "a", montant: 100, mensualite: 100, debut: "2026-01" }, ""], [{ agent: "a", montant: 100, mensualite: 101, debut: "2026-01" }, "La retenue mensuelle dépasse le montant."],
    [{ agent: "a", montant: 0, mensualite: 1, debut: "2026-01" }, "Indiquez le montant."], [{ agent: "a", montant: 100, mensualite: 10, debut: "2026-13" }, "Indiquez le mois de la première retenue."]];
  for (const [p, want] of checks) assert.equal(S.checkLoan(p), want, JSON.stringify(p));
});

test("pay journal totals", () => {
  const t = S.journalTotals([{ brut: 100.5, retenues: 10, avances: 5, prets: 2, net: 83.5 }, { brut: 50, retenues: 0, avances: 0, prets: 0, net: 50 }]);
  assert.deepEqual(t, { brut: 150.5, retenues: 10, remboursements: 7, net: 133.5, count: 2 });
});

test("work certificates: which one, number and text", () => {
  const cases = [
    ["attestation", { embauche: "2020-09-01" }, ""], ["attestation", { embauche: "2020-09-01", fin: "2026-06-30" }, ""],
    ["attestation", { embauche: "2020-09-01", fin: "2025-06-30" }, "Cette personne a quitté l'établissement : délivrez un certificat de travail."],
    ["certificat", { embauche: "2020-09-01" }, "Le certificat de travail se délivre à la fin du contrat : indiquez d'abord la date de fin sur la fiche."],
    ["certificat", { embauche: "2020-09-01", fin: "2025-06-30" }, ""], ["certificat", null, "Choisissez la personne."], ["x", {}, "Choisissez le document."],
  ];
  for (const [k, a, want] of cases) assert.equal(S.checkCert(k, a, "2026-01-10"), want, k + JSON.stringify(a));
  assert.equal(S.nextNumber({}, "u1"), 1);
  assert.equal(S.nextNumber({ attest_u1: 7 }, "u1"), 7);
  assert.equal(S.fmtNumber("certificat", "2026-01-10", 7, "secretariat"), "CT-2026-0007-SECRETARIAT");
  const school = { nom: "Collège Les Manguiers", directeur: "Mme Diallo" };
  const att = S.certText({ type: "attestation", sexe: "F", nom: "OUÉDRAOGO Aïcha", fonction: "Comptable", contrat: "cdd", embauche: "2021-10-01" }, school);
  assert.equal(att[0], "Je soussigné(e), Mme Diallo, chef d'établissement de Collège Les Manguiers, atteste que Mme OUÉDRAOGO Aïcha est employée dans notre établissement depuis le 01/10/2021 en qualité de comptable (CDD).");
  const ct = S.certText({ type: "certificat", sexe: "M", nom: "ZONGO Paul", matricule: "P-12", fonction: "Gardien", embauche: "2019-01-02", fin: "2025-12-31" }, school);
  assert.match(ct[0], /certifie que M\. ZONGO Paul, matricule P-12 a été employé dans notre établissement du 02\/01\/2019 au 31\/12\/2025 en qualité de gardien\./);
  assert.equal(ct[1], "Il nous quitte libre de tout engagement.");
});

test("work certificates: numbered by their rank in the calendar year in the server's order", () => {
  // Records as a post knows them once the server confirmed its own: old
  // numbers with the login count in the ranks, unnumbered ones too.
  const known = [
    { t: "2026-01-05 09:00:00", num: "AT-2026-0001-DIRECTION" }, { t: "2025-12-31 23:59:59", num: "AT-2025-0007-SECRETARIAT" },
    null, { t: "2026-02-01 10:00:00", num: "CT-2026-0002-SECRETARIAT" }, { t: "2026-02-03 08:00:00" }, { t: "" },
  ];
  const cases = [
    [known, "2026", 3], [known, "2025", 1], [known, "2024", 0], [[], "2026", 0], [undefined, "2026", 0],
  ];
  for (const [recs, year, want] of cases) assert.equal(S.certRank(recs, year), want, year + " " + JSON.stringify(recs));
  assert.equal(S.certYear({ t: "2026-03-04 12:00:00" }), "2026");
  assert.equal(S.certYear(null), "");
  for (const [kind, year, n, want] of [["attestation", "2026", 4, "AT-2026-0004"], ["certificat", "2026", 12345, "CT-2026-12345"], ["x", "2026", 1, "DOC-2026-0001"]])
    assert.equal(S.fmtCertRank(kind, year, n), want);
  // One login on two posts: each numbers when its own record is confirmed,
  // knowing the records the server applied before it, so the ranks differ
  // and never meet a number of the earlier form.
  const server = known.slice();
  const confirm = (rec) => { server.push(rec); return S.fmtCertRank("attestation", "2026", S.certRank(server.slice(), "2026")); };
  const a = confirm({ id: "a", t: "2026-03-01 10:00:00", par: "M. Traoré" }), b = confirm({ id: "b", t: "2026-03-01 10:00:00", par: "M. Traoré" });
  assert.deepEqual([a, b], ["AT-2026-0004", "AT-2026-0005"]);
  assert.ok(!known.some((r) => r && (r.num === a || r.num === b)));
  // The same rule numbers the pupils' documents by school year.
  assert.equal(L.rankInYear([{ y: "a" }, { y: "b" }, { y: "a" }], "a", (r) => r.y), 2);
  assert.equal(L.fmtDocNumber("CS", "2025-2026", 7), "CS-2025-0007");
});

test("every staff screen has its section in the user guide", () => {
  const doc = fs.readFileSync(new URL("../../docs/user-guide.md", import.meta.url), "utf8");
  const ui = fs.readFileSync(new URL("../../pages/src/app/68-staff.js", import.meta.url), "utf8");
  const help = require("../../pages/src/app/08-help.js");
  for (const v of ["personnel", "pointage", "salaires", "prets", "attestations"]) {
    assert.equal((help.TOPICS[v] || []).length, 1, v);
    const t = help.TOPICS[v][0];
    assert.ok(doc.includes("\n## " + t + "\n"), t + " dans docs/user-guide.md");
    assert.ok(ui.includes('["' + t + '", ['), t + " dans le guide affiché");
  }
});
