// The user guide, in French, for the school's staff.
(function () {
  "use strict";
  var App = window.OvApp, U = App.ui, h = U.h;

  var BASE = [
    ["Principe", [
      "Orvane fonctionne dans le navigateur de chaque poste de l'école. Les données sont gardées par l'ordinateur serveur : tous les postes voient les mêmes élèves, notes et paiements, et les changements d'un poste apparaissent sur les autres en quelques secondes.",
      "Le badge en bas à gauche indique l'état du réseau. « ⚠ Serveur injoignable » signifie que vos modifications sont gardées sur ce poste et seront envoyées automatiquement dès le retour du serveur : ne fermez pas la page en attendant.",
      "Chacun se connecte avec son identifiant et son mot de passe. Ce que vous voyez dépend de votre rôle : Administrateur, Direction, Secrétariat, Enseignant, Parent ou Élève."]],
    ["Premier démarrage", [
      "Au tout premier démarrage, le logiciel demande le nom de l'école, l'année scolaire et crée le compte du premier administrateur.",
      "Ensuite : vérifiez les réglages (Administration › École), créez les classes avec leurs frais annuels, puis les matières de chaque classe avec leur coefficient (Élèves › Classes et matières). Le bouton « Copier les matières d'une autre classe » évite de tout retaper."]],
    ["Utilisateurs et rôles", [
      "Administrateur : tout, y compris les comptes des utilisateurs. Direction : tout sauf les comptes. Secrétariat : élèves, familles, paiements et bulletins. Enseignant : saisie des notes et bulletins. Parent : bulletins et paiements de ses enfants. Élève : ses bulletins.",
      "Les mots de passe ne sont jamais enregistrés en clair : en cas d'oubli, un administrateur en définit un nouveau dans « Utilisateurs ». Il reste toujours au moins un administrateur actif."]],
    ["Élèves et familles", [
      "« Inscrire un élève » attribue un matricule unique (par exemple 2025-0042) fourni par le serveur : deux postes ne reçoivent jamais le même. Si le serveur ne répond pas, l'inscription est refusée et il suffit de réessayer un instant plus tard.",
      "Chaque élève peut être rattaché à une famille (numéro FAM-…), qui regroupe les frais et les paiements des frères et sœurs. Les tuteurs (numéro PAR-…) s'ajoutent dans la fiche de la famille.",
      "La recherche accepte plusieurs mots, sans accents ni majuscules : « dup jean » trouve « DUPONT Jean »."]],
    ["Saisie des notes", [
      "Choisissez la classe, la matière et le trimestre, puis tapez les notes : la touche Entrée passe à l'élève suivant. Une note avec une virgule est acceptée (12,5). Tapez « abs » pour une absence ; effacez la case pour retirer une note.",
      "Chaque note est enregistrée dès que vous quittez la case (✔). Deux enseignants peuvent saisir en même temps dans des matières différentes.",
      "Quand une matière est attribuée à un enseignant (Classes et matières › Modifier › Enseignant), cet enseignant ne voit que ses matières dans la saisie des notes."]],
    ["Bulletins", [
      "La moyenne de l'élève est la moyenne des notes ramenées sur 20, pondérées par les coefficients ; les matières sans note ou avec absence ne sont pas comptées (le bulletin le signale). Le rang tient compte des ex æquo.",
      "Le modèle « Nouveau bulletin » présente le trimestre en détail (moyenne de la classe, extrêmes, points) ; le modèle « Ancien bulletin » présente les trois trimestres côte à côte avec la moyenne annuelle. Au 3e trimestre, la moyenne annuelle et la décision apparaissent.",
      "Le bouton « Imprimer » imprime le bulletin affiché, ou ceux de toute la classe (un par page)."]],
    ["Paiements", [
      "« Nouveau paiement » enregistre un versement pour un élève et lui donne un numéro de reçu unique fourni par le serveur ; le reçu s'affiche aussitôt pour être imprimé.",
      "« Paiement par famille » enregistre un versement pour toute une famille ; il reçoit en plus un numéro FA-….",
      "Un paiement n'est jamais effacé : la direction peut l'annuler en indiquant la raison ; il reste visible, barré, et n'est plus compté."]],
    ["Sauvegardes", [
      "Le serveur sauvegarde automatiquement les données chiffrées avec le mot de passe de sauvegarde (Administration › Sauvegarde automatique). Sans ce mot de passe, aucune sauvegarde automatique n'est faite ; notez-le en lieu sûr : sans lui, une sauvegarde ne peut pas être relue.",
      "Les sauvegardes peuvent être copiées dans un dossier synchronisé (Google Drive, OneDrive, Dropbox installés sur le serveur), sur un serveur WebDAV ou directement sur Google Drive. « Enregistrer et tester la connexion » vérifie que la copie fonctionne.",
      "Pour restaurer, choisissez un fichier de la liste ou un fichier enregistré sur ce poste : le logiciel vérifie son empreinte avant de remplacer les données de tous les postes.",
      "« Télécharger une sauvegarde » enregistre une copie sur ce poste (une clé USB par exemple), de préférence chiffrée par un mot de passe."]],
    ["Travail à distance", [
      "Un membre du personnel peut travailler depuis chez lui par le VPN de l'école avec un compte à distance, créé sur l'ordinateur serveur (Administration › Accès à distance). La clé d'accès et le code QR ne sont montrés qu'une fois.",
      "À distance, seul l'utilisateur du logiciel qui porte le même identifiant que le compte à distance peut se connecter."]],
    ["Journal", [
      "Chaque modification est inscrite au journal des opérations avec la date, l'utilisateur et le détail (Administration › Journal)."]]
  ];

  App.guideSections = function () { return BASE.concat(App.guideMore || []); };
  App.register("guide", { title: "Guide d'utilisation", render: function (main) {
    var SECTIONS = App.guideSections();
    main.appendChild(h("nav.toc.card", h("strong", "Sommaire"), h("ol", SECTIONS.map(function (s, i) {
      return h("li", h("a", { href: "#", onclick: function (e) { e.preventDefault(); document.getElementById("guide-" + i).scrollIntoView(); } }, s[0]));
    }))));
    SECTIONS.forEach(function (s, i) {
      main.appendChild(h("section.card.guide", { id: "guide-" + i }, h("h2", s[0]), s[1].map(function (p) { return h("p", p); })));
    });
  } });
})();
