// Rules of the certificates and attestations: numbers, checks, texts and
// the register.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createRequire } from "node:module";

const require = createRequire(import.meta.url);
const L = require("../../pages/src/app/00-logic.js");
const D = require("../../pages/src/app/06-certificates.js");

test("rights of the certificates and the school cards", () => {
  for (const right of ["certificats", "cartes"])
    for (const [role, can] of [["Administrateur", true], ["Direction", true], ["Secrétariat", true], ["Enseignant", false], ["Parent", false], ["Élève", false]]) {
      assert.equal(L.can(role, right), can, role + " " + right);
      assert.equal(L.canEdit(role, right), can, role + " " + right);
    }
});

test("numbers per user", () => {
  const cases = [
    [{}, "u1", 1], [{ cert_u1: 7 }, "u1", 7], [{ cert_u1: 7 }, "u2", 1], [{ cert_u1: "x" }, "u1", 1], [{ cert_u1: 0 }, "u1", 1], [undefined, "u1", 1],
  ];
  for (const [seq, u, want] of cases) assert.equal(D.nextNumber(seq, u), want, JSON.stringify(seq));
  assert.equal(D.counterKey("u1"), "cert_u1");
  assert.equal(D.fmtNumber("scolarite", "2025-2026", 7, "secretariat"), "CS-2025-0007-SECRETARIAT");
  assert.equal(D.fmtNumber("inscription", "2025-2026", 12, "a.b"), "AI-2025-0012-A.B");
  assert.equal(D.fmtNumber("radiation", "2025-2026", 1, "x"), "CR-2025-0001-X");
});

test("checks of a request", () => {
  const cases = [
    [{ type: "scolarite", eleve: "e1" }, ""],
    [{ type: "", eleve: "e1" }, "Choisissez le document à établir."],
    [{ type: "scolarite", eleve: "" }, "Choisissez l'élève."],
    [{ type: "radiation", eleve: "e1", depart: "", motif: "Déménagement" }, "Indiquez la date de départ de l'élève."],
    [{ type: "radiation", eleve: "e1", depart: "2026-03-02", motif: " " }, "Indiquez le motif du départ."],
    [{ type: "radiation", eleve: "e1", depart: "2026-03-02", motif: "Déménagement" }, ""],
  ];
  for (const [r, want] of cases) assert.equal(D.check(r), want, JSON.stringify(r));
});

test("texts of the documents", () => {
  const school = { nom: "Collège Les Manguiers", directeur: "M. Diop" };
  const awa = { nom: "Ndiaye", prenom: "Awa", sexe: "F", naissance: "2013-04-05", lieu: "Thiès", mat: "2025-0001" };
  const leo = { nom: "Martin", prenom: "Léo", sexe: "M", mat: "2025-0002" };
  const t1 = D.text({ type: "scolarite", annee: "2025-2026" }, school, awa, "6e A");
  assert.equal(t1[0], "Je soussigné(e), M. Diop, chef d'établissement de Collège Les Manguiers, certifie que l'élève NDIAYE Awa, née le 05/04/2013 à Thiès, matricule 2025-0001, suit régulièrement les cours en classe de 6e A au titre de l'année scolaire 2025-2026.");
  const t2 = D.text({ type: "inscription", annee: "2025-2026" }, school, leo, "5e B");
  assert.match(t2[0], /atteste que l'élève MARTIN Léo, matricule 2025-0002, est inscrit dans notre établissement en classe de 5e B pour l'année scolaire 2025-2026\.$/);
  assert.equal(t2[1], "La présente attestation est délivrée à l'intéressé pour servir et valoir ce que de droit.");
  const t3 = D.text({ type: "radiation", annee: "2025-2026", depart: "2026-03-02", motif: "Déménagement de la famille" }, school, awa, "6e A");
  assert.match(t3[0], /inscrite en classe de 6e A pour l'année scolaire 2025-2026, a quitté l'établissement le 02\/03\/2026\.$/);
  assert.deepEqual(t3.slice(1, 3), ["Motif : Déménagement de la famille.", "Elle est libre de tout engagement envers l'établissement à cette date."]);
});

test("register: filter, order and numbers given twice", () => {
  const items = [
    { rec: { id: 1, num: "CS-2025-0001-A", type: "scolarite", t: "2026-01-10 10:00:00", par: "Mme Koné" }, s: { nom: "Ndiaye", prenom: "Awa", mat: "2025-0001" } },
    { rec: { id: 2, num: "AI-2025-0002-A", type: "inscription", t: "2026-01-12 09:00:00" }, s: { nom: "Martin", prenom: "Léo", mat: "2025-0002" } },
    { rec: { id: 3, num: "CS-2025-0001-B", type: "scolarite", t: "2026-01-11 08:00:00" }, s: null },
  ];
  const ids = (f) => D.register(items, f).map((x) => x.rec.id);
  for (const [f, want] of [[{}, [2, 3, 1]], [{ type: "scolarite" }, [3, 1]], [{ q: "ndiaye" }, [1]], [{ q: "0001-b" }, [3]], [{ q: "kone" }, [1]], [{ q: "zzz" }, []]])
    assert.deepEqual(ids(f), want, JSON.stringify(f));
  assert.deepEqual([...D.duplicates([{ id: 1, num: "X" }, { id: 2, num: "Y" }, { id: 3, num: "X" }, { id: 1, num: "X" }, null])], ["X"]);
  assert.equal(D.duplicates([{ id: 1, num: "X" }, { id: 1, num: "X" }]).size, 0);
});
