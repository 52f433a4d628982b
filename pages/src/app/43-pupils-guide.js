// The user guide's sections on the pupils' files, the convocations and
// messages, and the planning of the evaluations (the same text as
// docs/user-guide.md).
(function () {
  "use strict";
  var App = window.OvApp;
  App.guideMore = App.guideMore || [];
  App.guideMore.push(
    ["Dossiers des élèves", [
      "Élèves › Dossiers des élèves : la liste des élèves (recherche par nom, prénom ou matricule, filtre par classe, 50 par page) avec, pour chacun, le nombre de personnes à prévenir et de documents remis. « Ouvrir » affiche le dossier : identité, photo, famille et tuteurs, notes médicales, personnes à prévenir en cas d'urgence, documents remis, parcours et suivi des convocations et messages. « Imprimer le dossier » l'imprime.",
      "Les notes médicales (santé, allergies, traitement, médecin traitant) sont confidentielles : seuls l'administration, la direction et le secrétariat les lisent et les modifient ; les enseignants consultent le reste du dossier sans le modifier et ne voient pas ces notes. Le journal indique qui a mis à jour les notes médicales, jamais ce qu'elles disent.",
      "Le parcours reprend les années closes (Administration › Archives des années) où l'élève figure, avec sa classe, sa moyenne annuelle et la décision du conseil, puis l'année en cours."]],
    ["Convocations et messages", [
      "Élèves › Convocations et messages › Convocations : « Nouvelle convocation » choisit la classe et l'élève, la date, l'heure, le lieu, le motif et l'objet ; la lettre de convocation adressée au tuteur s'affiche aussitôt pour être imprimée (« Lettre » la réimprime). L'état (prévue, tenue, famille absente, reportée, annulée) et le suivi (ce qui a été dit ou décidé, daté) se notent dans la convocation.",
      "Messages aux familles : un message va à la famille d'un élève ou à toute une classe. « Enregistrer et imprimer » le garde dans le dossier de chaque élève concerné et imprime une lettre par élève. Quand le portail des familles est activé (Administration › Portail des familles), « Publier sur le portail » le marque pour le portail, qui le reprend pour les élèves qu'il publie ; le serveur de l'école n'envoie lui-même aucun message au dehors.",
      "Le secrétariat et la direction convoquent et écrivent ; les enseignants consultent."]],
    ["Planning des évaluations", [
      "Notes et résultats › Planning des évaluations : pour une classe et un trimestre, les évaluations prévues avec leur date, leur matière, leur type (devoir, composition, interrogation, oral, travaux pratiques) et leur poids, et l'avancement de la saisie des notes (prévue, saisie en cours, notes saisies). « Planifier une évaluation » en ajoute une ; « Modifier » change sa date, son nom, son type ou son poids.",
      "Ce sont les évaluations de la saisie des notes : « Saisir les notes » ouvre la saisie sur l'évaluation, et ses notes comptent pour son poids dans la moyenne du trimestre reportée sur le bulletin. Une évaluation dont des notes sont saisies ne change plus de trimestre et ne se supprime pas. Deux évaluations de la classe le même jour sont signalées.",
      "Un enseignant planifie les évaluations de ses matières ; le secrétariat consulte le planning."]]);
})();
