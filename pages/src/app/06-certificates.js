// Rules of the certificates and attestations: kinds, numbers, checks and
// texts. No DOM here; also loadable in Node.
(function (root) {
  "use strict";
  var L = root.OvLogic;
  if ((!L || !L.addRights) && typeof require === "function") L = require("./02-more-rights.js");
  var D = {};

  L.addRights({
    certificats: { roles: ["Administrateur", "Direction", "Secrétariat"], readOnly: [] },
    cartes: { roles: ["Administrateur", "Direction", "Secrétariat"], readOnly: [] }
  });

  D.KINDS = {
    scolarite: { prefix: "CS", title: "Certificat de scolarité" },
    inscription: { prefix: "AI", title: "Attestation d'inscription" },
    radiation: { prefix: "CR", title: "Certificat de radiation" }
  };
  // Numbers of an earlier version came from a counter of the document kept
  // per user ("seq" member "cert_" + user id) and carried the user's login;
  // one user on two posts could get the same number.
  D.counterKey = function (userId) { return "cert_" + userId; };
  D.nextNumber = function (seq, userId) {
    var v = seq && typeof seq[D.counterKey(userId)] === "number" ? Math.floor(seq[D.counterKey(userId)]) : 0;
    return v >= 1 ? v : 1;
  };
  D.fmtNumber = function (kind, annee, n, login) {
    var k = D.KINDS[kind];
    return (k ? k.prefix : "DOC") + "-" + String(annee || "").slice(0, 4) + "-" + L.pad(n, 4) + "-" + String(login || "").toUpperCase();
  };
  // Numbers of documents follow the server's order of the batches that
  // record them: a document is recorded without a number first; once the
  // server has confirmed that batch, this post knows every document recorded
  // before it and none after it, so its rank in the year is the count of the
  // year's documents it then knows. Two posts, even under one login, cannot
  // get the same rank. Documents numbered by an earlier version (with the
  // login) count in the ranks and keep their numbers.
  D.rankOf = function (records, annee) {
    return (records || []).filter(function (r) { return r && String(r.annee || "") === String(annee || ""); }).length;
  };
  D.fmtRank = function (kind, annee, n) {
    var k = D.KINDS[kind];
    return (k ? k.prefix : "DOC") + "-" + String(annee || "").slice(0, 4) + "-" + L.pad(n, 4);
  };
  D.REASONS = ["Changement d'établissement", "Déménagement de la famille", "Fin de scolarité", "Décision du conseil", "Autre"];
  // Errors of a request, "" when the document can be made.
  D.check = function (r) {
    if (!D.KINDS[r.type]) return "Choisissez le document à établir.";
    if (!r.eleve) return "Choisissez l'élève.";
    if (r.type === "radiation") {
      if (!/^\d{4}-\d{2}-\d{2}$/.test(String(r.depart || ""))) return "Indiquez la date de départ de l'élève.";
      if (!String(r.motif || "").trim()) return "Indiquez le motif du départ.";
    }
    return "";
  };
  // The body of the document: a list of paragraphs.
  D.text = function (r, school, s, className) {
    var fem = s && s.sexe === "F", name = L.studentName(s);
    var born = s && s.naissance ? (fem ? "née" : "né") + " le " + L.frDate(s.naissance) + (s.lieu ? " à " + s.lieu : "") : "";
    var who = (school.directeur ? school.directeur + ", " : "") + "chef d'établissement " + (school.nom ? "de " + school.nom : "");
    var pupil = (fem ? "l'élève " : "l'élève ") + name + (born ? ", " + born : "") + ", matricule " + ((s && s.mat) || "—");
    if (r.type === "inscription")
      return ["Je soussigné(e), " + who + ", atteste que " + pupil + ", est " + (fem ? "inscrite" : "inscrit") + " dans notre établissement en classe de " +
        (className || "—") + " pour l'année scolaire " + (r.annee || "") + ".",
        "La présente attestation est délivrée à l'intéressé" + (fem ? "e" : "") + " pour servir et valoir ce que de droit."];
    if (r.type === "radiation")
      return ["Je soussigné(e), " + who + ", certifie que " + pupil + ", " + (fem ? "inscrite" : "inscrit") + " en classe de " + (className || "—") +
        " pour l'année scolaire " + (r.annee || "") + ", a quitté l'établissement le " + L.frDate(r.depart) + ".",
        "Motif : " + r.motif + ".", (fem ? "Elle" : "Il") + " est libre de tout engagement envers l'établissement à cette date.",
        "Le présent certificat est délivré pour servir et valoir ce que de droit."];
    return ["Je soussigné(e), " + who + ", certifie que " + pupil + ", suit régulièrement les cours en classe de " + (className || "—") +
      " au titre de l'année scolaire " + (r.annee || "") + ".",
      "Le présent certificat est délivré pour servir et valoir ce que de droit."];
  };
  // The register: filter {q, type} over [{rec, s}], newest first.
  D.register = function (items, f) {
    return items.filter(function (x) {
      if (f.type && x.rec.type !== f.type) return false;
      return L.matches(f.q || "", [x.rec.num, x.s ? x.s.nom : "", x.s ? x.s.prenom : "", x.s ? x.s.mat : "", x.rec.par]);
    }).sort(function (a, b) { return a.rec.t < b.rec.t ? 1 : a.rec.t > b.rec.t ? -1 : 0; });
  };
  // Numbers given twice (only possible with documents restored or merged).
  D.duplicates = function (recs) {
    var seen = new Map(), out = new Set();
    (recs || []).forEach(function (r) { if (!r) return; if (seen.has(r.num) && seen.get(r.num) !== r.id) out.add(r.num); seen.set(r.num, r.id); });
    return out;
  };

  root.OvCertificates = D;
  if (typeof module !== "undefined") module.exports = D;
})(typeof window !== "undefined" ? window : globalThis);
