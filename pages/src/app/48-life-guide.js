// The user guide's sections on attendance and the class diary (the same
// text as docs/user-guide.md).
(function () {
  "use strict";
  var App = window.OvApp;
  App.guideMore = App.guideMore || [];
  App.guideMore.push(
    ["Présences", [
      "Élèves › Présences › Appel : choisissez la classe, la date et la séance (1re à 8e heure). Tous les élèves sont présents par défaut : cochez « Absent » ou « Retard » (avec les minutes si vous les connaissez), puis « Enregistrer l'appel ». Un appel déjà fait peut être corrigé : la justification déjà donnée à une absence est gardée.",
      "Un enseignant à qui des matières sont attribuées ne fait l'appel que dans ses classes. Seuls l'administration, la direction et le secrétariat justifient les absences.",
      "« Absences et retards » liste les absences et les retards, filtrés par élève, classe, type et trimestre ; « Absences non justifiées seulement » ne garde que celles qui restent à justifier. « Justifier » enregistre le motif (maladie, raison familiale…).",
      "« Totaux par élève » compte, pour le trimestre ou l'année, les heures d'absence (une séance vaut une heure), justifiées ou non, et les retards ; les élèves les plus absents viennent en tête. Les totaux du trimestre figurent sur le bulletin (« Assiduité du trimestre »).",
      "« Feuille mensuelle » présente une classe jour par jour sur un mois : A pour les heures d'absence non justifiées, J pour les justifiées, R pour les retards. « Imprimer » la sort en paysage, avec les cases de signature.",
      "Les trimestres vont de septembre à décembre, de janvier à mars et d'avril à août.",
      "Les heures d'absence du bulletin suivent une seule règle : dès que l'appel a été fait au moins une fois dans la classe pendant le trimestre, ce sont les appels qui comptent (« d'après les appels ») et la case du conseil de classe les affiche sans pouvoir les changer ; sinon, ce sont les heures tapées au conseil de classe (« saisies au conseil »)."]],
    ["Cahier de textes", [
      "Élèves › Cahier de textes : pour chaque classe, le contenu des séances et les devoirs donnés, semaine par semaine (‹ et › changent de semaine). « Devoirs à rendre cette semaine » classe les devoirs par date de remise ; « Toute l'année » montre tout le cahier de la classe.",
      "« Nouvelle séance » : classe, matière, date, séance, contenu, devoirs et date de remise. Un enseignant n'écrit que dans ses matières et peut modifier ou supprimer ses séances ; la direction peut tout corriger ; le secrétariat consulte le cahier sans le modifier."]]);
})();
