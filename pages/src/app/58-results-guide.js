// The user guide's sections on the results (the same text as
// docs/user-guide.md).
(function () {
  "use strict";
  var App = window.OvApp;
  App.guideMore = App.guideMore || [];
  App.guideMore.push(
    ["Proclamation et classements", [
      "Notes et résultats › Proclamation et classements : choisissez la classe et le trimestre, ou « Année » pour la moyenne annuelle (celle du bulletin : une fois tous les trimestres complets). Les moyennes sont celles du bulletin, notes des évaluations comprises avec leur poids. Les élèves sont classés par moyenne, les ex æquo partagent le même rang ; ceux qui n'ont pas de moyenne viennent en fin de liste, sans rang.",
      "Les mentions sont données d'après la moyenne : félicitations à partir de 16, encouragements à partir de 14, tableau d'honneur à partir de 12. Ces seuils se règlent dans « Passage et décisions ». « Imprimer la proclamation » imprime la liste avec les cases de signature."]],
    ["Statistiques", [
      "Notes et résultats › Statistiques : pour une classe et un trimestre, chaque matière avec le nombre d'élèves notés, la moyenne, l'écart type, la note la plus basse, la médiane, la plus haute et le taux de réussite (moyenne au moins égale au seuil de passage).",
      "Le graphique de répartition compte les élèves par tranche de 2 points, pour la moyenne générale ou pour une matière (« Répartition de ») ; le graphique de comparaison montre la moyenne de chaque matière aux trois trimestres."]],
    ["Passage et décisions", [
      "Notes et résultats › Passage et décisions : pour chaque élève, les moyennes des trois trimestres, la moyenne annuelle, le rang et la proposition : passage à partir du seuil de passage (10), examen par le conseil à partir du seuil du conseil (9), redoublement en dessous.",
      "La direction règle les seuils (« Seuils des mentions et du passage ») et enregistre la décision du conseil de classe pour chaque élève dans la dernière colonne ; deux postes peuvent saisir des décisions en même temps. Le secrétariat consulte la liste sans la modifier. « Imprimer la liste » imprime les décisions prises."]]);
})();
