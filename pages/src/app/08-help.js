// Contextual help: the sections of the user guide that explain each
// screen. No DOM here; also loadable in Node.
(function (root) {
  "use strict";
  var H = {};
  H.TOPICS = {
    accueil: ["Principe"], guide: ["Principe"], espace: ["Espace enseignant"],
    ecole: ["Premier démarrage"], utilisateurs: ["Utilisateurs et rôles"], journal: ["Journal"],
    sauvegarde: ["Sauvegardes"], distant: ["Travail à distance"],
    classes: ["Premier démarrage"], eleves: ["Élèves et familles"], familles: ["Élèves et familles"],
    presences: ["Présences"], cahier: ["Cahier de textes"],
    notes: ["Saisie des notes"], bulletins: ["Bulletins", "Présences"], resultats: ["Proclamation et classements"],
    statistiques: ["Statistiques"], promotion: ["Passage et décisions", "Proclamation et classements"],
    certificats: ["Certificats et attestations"], cartes: ["Cartes scolaires"], emplois: ["Emplois du temps"],
    examens: ["Feuilles d'examen et plans de salle"], placement: ["Feuilles d'examen et plans de salle"],
    releves: ["Relevés annuels"], paiements: ["Paiements"],
    dossiers: ["Dossiers des élèves"], convocations: ["Convocations et messages"], planning: ["Planning des évaluations", "Saisie des notes"],
    tableurs: ["Import et export (tableurs)"], conseil: ["Bulletins", "Passage et décisions"],
    personnel: ["Personnel et enseignants"], pointage: ["Présences du personnel"], salaires: ["Salaires et bulletins de paie"],
    prets: ["Prêts et avances"], attestations: ["Attestations de travail"],
    caisse: ["Caisse du jour"], depenses: ["Dépenses"], tickets: ["Tickets de cantine et de transport"],
    frais: ["Frais et échéanciers"], relances: ["Relances des impayés"], tableau: ["Tableau de bord financier"],
    calendrier: ["Calendrier de l'année"], droits: ["Comptes, mots de passe et droits", "Utilisateurs et rôles"],
    coherence: ["Contrôle de cohérence"], portail: ["Portail des familles"], archives: ["Nouvelle année scolaire et archives"]
  };
  // The guide's sections ([title, paragraphs]) for a screen, in the order
  // of the topics; the whole first section when the screen has none.
  H.sectionsFor = function (view, sections) {
    var want = H.TOPICS[view] || [];
    var out = [];
    want.forEach(function (t) { sections.forEach(function (s) { if (s[0] === t) out.push(s); }); });
    return out.length ? out : sections.slice(0, 1);
  };
  root.OvHelp = H;
  if (typeof module !== "undefined") module.exports = H;
})(typeof window !== "undefined" ? window : globalThis);
