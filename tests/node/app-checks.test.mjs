// Consistency checks of the document: each kind of fault found, each repair
// applied, nothing found in a sound document, the screen's roles.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createRequire } from "node:module";

const require = createRequire(import.meta.url);
const L = require("../../pages/src/app/00-logic.js");
const K = require("../../pages/src/app/05-checks.js");

function sound() {
  return {
    classes: [{ id: "c1", nom: "6e A" }],
    subjects: [{ id: "m1", classe: "c1", nom: "Maths" }],
    families: [{ id: "f1", code: "FAM-X-00001", nom: "NDIAYE" }],
    guardians: [{ id: "g1", famille: "f1", nom: "Moussa", code: "PAR-X-00001" }],
    students: [{ id: "s1", mat: "2025-0001", nom: "Ndiaye", prenom: "Awa", classe: "c1", famille: "f1" }],
    grades: [{ id: "n|s1|m1|1", eleve: "s1", matiere: "m1", periode: 1, note: 12 }],
    payments: [{ id: "p1", recu: 1, eleve: "s1", famille: "f1", montant: 100 }],
    users: [{ id: "u1", login: "parent", role: "Parent", famille: "f1", eleve: "s1" }],
  };
}
function faulty() {
  const d = sound();
  d.students.push(
    { id: "s2", mat: "2025-0001", nom: "Sow", prenom: "Binta", classe: "c9", famille: "f1" },     // unknown class, duplicate number
    { id: "s3", mat: "2025-0003", nom: "Ba", prenom: "Ali", classe: "", famille: "f9" },          // no class, unknown family
    { id: "s4", mat: "2025-0001", nom: "Fall", prenom: "Issa", classe: "c1", famille: "" });       // duplicate number
  d.subjects.push({ id: "m9", classe: "c9", nom: "Latin" });
  d.grades.push({ id: "n|s1|m9|1", eleve: "s1", matiere: "m9", periode: 1 }, { id: "n|sX|m1|1", eleve: "sX", matiere: "m1", periode: 1 },
    { id: "n|s1|mX|1", eleve: "s1", matiere: "mX", periode: 1 });
  d.payments.push({ id: "p2", recu: 2, eleve: "sX", famille: "f1", montant: 5 }, { id: "p3", recu: 3, eleve: "sY", montant: 7 });
  d.guardians.push({ id: "g9", famille: "f9", nom: "Inconnu", code: "PAR-X-00009" });
  d.users.push({ id: "u2", login: "ancien", role: "Parent", famille: "f9", eleve: "sZ" });
  d.families.push({ id: "f2", code: "FAM-X-00002", nom: "VIDE" });
  d.guardians.push({ id: "g2", famille: "f2", nom: "Tuteur vide", code: "PAR-X-00002" });
  return d;
}

test("a sound document has no finding; missing lists are no fault", () => {
  assert.deepEqual(K.check(sound()), []);
  assert.deepEqual(K.check({}), []);
  assert.deepEqual(K.check({ students: "x", grades: null }), []);
});

test("every kind of fault is found, with its count and text", () => {
  const f = K.check(faulty());
  assert.deepEqual(f.map((x) => [x.kind, x.count, x.needs, !!x.fix]), [
    ["eleve-classe", 1, "", true],
    ["eleve-sans-classe", 1, "", false],
    ["eleve-famille", 1, "", true],
    ["matricule-double", 2, "mat", true],
    ["matiere-classe", 1, "", true],
    ["notes-orphelines", 2, "", true],
    ["paiement-eleve", 2, "", true],
    ["tuteur-famille", 1, "", true],
    ["compte-lien", 1, "", true],
    ["famille-vide", 1, "", true],
  ]);
  const text = Object.fromEntries(f.map((x) => [x.kind, x.text]));
  assert.equal(text["eleve-classe"], "L'élève SOW Binta (2025-0001) est inscrit dans une classe qui n'existe plus.");
  assert.equal(text["matricule-double"], "Le matricule 2025-0001 est porté par 3 élèves : NDIAYE Awa, SOW Binta, FALL Issa.");
  assert.equal(text["paiement-eleve"], "2 paiements concernent un élève qui n'existe plus (reçus 000002, 000003) ; 1 peut être rattaché à la famille de l'élève.");
  assert.equal(text["famille-vide"], "1 famille n'a ni enfant inscrit ni paiement : VIDE (FAM-X-00002).");
  assert.equal(f.find((x) => x.kind === "eleve-sans-classe").open, "s3");
});

test("pupils of removed classes make one finding whatever their number", () => {
  const d = sound();
  for (let i = 0; i < 7; i++) d.students.push({ id: "x" + i, mat: "2025-01" + i, nom: "Nom" + i, prenom: "P", classe: "c-partie" });
  const f = K.check(d);
  assert.deepEqual(f.map((x) => [x.kind, x.count, x.action]), [["eleve-classe", 7, "Les mettre « sans classe »"]]);
  assert.equal(f[0].text, "7 élèves sont inscrits dans une classe qui n'existe plus : NOM0 P, NOM1 P, NOM2 P, NOM3 P, NOM4 P….");
  assert.equal(f[0].fix(d), "7 élèves mis sans classe");
  assert.deepEqual(K.check(d).map((x) => [x.kind, x.count]), [["eleve-sans-classe", 7]]);
});

test("each repair removes its finding and only its finding", () => {
  const kinds = K.check(faulty()).filter((x) => x.fix).map((x) => x.kind);
  for (const kind of kinds) {
    const d = faulty();
    const before = K.check(d).map((x) => x.kind);
    const f = K.check(d).find((x) => x.kind === kind);
    const journal = f.fix(d, f.needs === "mat" ? ["2025-0101", "2025-0102"] : undefined);
    assert.equal(typeof journal, "string");
    const left = K.check(d);
    if (kind === "paiement-eleve") {
      // The payment without any known family stays, to be checked by hand.
      assert.deepEqual(left.map((x) => x.kind), before, kind);
      assert.deepEqual([left.find((x) => x.kind === kind).count, left.find((x) => x.kind === kind).fix], [1, null]);
    } else assert.deepEqual(left.map((x) => x.kind), before.filter((k) => k !== kind), kind);
  }
});

test("what the repairs change", () => {
  const d = faulty();
  for (const f of K.check(d)) if (f.fix) f.fix(d, ["2025-0101", "2025-0102"]);
  assert.deepEqual(d.students.map((s) => [s.id, s.mat, s.classe, s.famille]), [
    ["s1", "2025-0001", "c1", "f1"], ["s2", "2025-0101", "", "f1"], ["s3", "2025-0003", "", ""], ["s4", "2025-0102", "c1", ""]]);
  assert.deepEqual(d.subjects.map((m) => m.id), ["m1"]);
  assert.deepEqual(d.grades.map((g) => g.id), ["n|s1|m1|1"]);
  // Payments are never removed: the one with a known family moves to it.
  assert.deepEqual(d.payments.map((p) => [p.id, p.eleve, p.famille, p.eleveSupprime]), [["p1", "s1", "f1", undefined], ["p2", undefined, "f1", "sX"], ["p3", "sY", undefined, undefined]]);
  assert.deepEqual(d.guardians.map((g) => g.id), ["g1"]);
  assert.deepEqual(d.families.map((f) => f.id), ["f1"]);
  assert.deepEqual(d.users.map((u) => [u.login, u.famille, u.eleve]), [["parent", "f1", "s1"], ["ancien", "", ""]]);
  // What is left: the pupil without a class (a choice), the payment without any family (checked by hand).
  assert.deepEqual(K.check(d).map((x) => [x.kind, !!x.fix]), [["eleve-sans-classe", false], ["paiement-eleve", false]]);
});

test("the checks screen is for the administration and the direction", () => {
  for (const [role, can] of [["Administrateur", true], ["Direction", true], ["Secrétariat", false], ["Enseignant", false], ["Parent", false], ["Élève", false]]) {
    assert.equal(L.can(role, "coherence"), can, role);
    assert.equal(L.canEdit(role, "coherence"), can, role);
  }
});

test("a repair that changes accounts or recorded payments is marked for the administrator alone", () => {
  // The server lets only the administrator change "users" and change a
  // payment already recorded: a repair that does either must say so.
  for (const f of K.check(faulty())) {
    if (!f.fix) continue;
    const before = faulty(), d = faulty();
    const mine = K.check(d).find((x) => x.key === f.key);
    mine.fix(d, f.needs === "mat" ? ["2025-9001", "2025-9002"] : undefined);
    const touched = Object.keys(d).filter((k) => JSON.stringify(d[k]) !== JSON.stringify(before[k]));
    const changesPayment = touched.includes("payments") && before.payments.some((p) => {
      const q = d.payments.find((x) => x.id === p.id);
      return q && JSON.stringify(q) !== JSON.stringify(p);
    });
    const adminOnly = touched.includes("users") || changesPayment;
    assert.equal(!!f.admin, adminOnly, f.kind + " touches " + touched.join(", "));
  }
});
