// The user guide, in French, for the school's staff.
(function () {
  "use strict";
  var App = window.OvApp, U = App.ui, h = U.h;

  var BASE = [
    ["Principe", [
      "Orvane fonctionne dans le navigateur de chaque poste de l'école. Les données sont gardées par l'ordinateur serveur : tous les postes voient les mêmes élèves, notes et paiements, et les changements d'un poste apparaissent sur les autres en quelques secondes.",
      "Le badge en bas à gauche indique l'état du réseau. « ⚠ Serveur injoignable » signifie que vos modifications sont gardées sur ce poste et seront envoyées automatiquement dès le retour du serveur. Elles sont gardées dans le navigateur même s'il est fermé : quand vous vous reconnectez sur ce poste avec le même compte, elles sont envoyées au serveur.",
      "Chacun se connecte avec son identifiant et son mot de passe. Ce que vous voyez dépend de votre rôle : Administrateur, Direction, Secrétariat, Enseignant, Parent ou Élève.", "Les messages en vert confirment une opération réussie, ceux en rouge signalent une erreur ; trois messages au plus restent affichés. Sur un téléphone, le menu se replie : le bouton « ☰ Menu » en haut de l'écran l'ouvre et le referme."]],
    ["Premier démarrage", [
      "Au tout premier démarrage, le logiciel demande le nom de l'école, l'année scolaire, la monnaie (FCFA, € ou une autre, à taper) et crée le compte du premier administrateur.",
      "Ensuite : vérifiez les réglages (Administration › École), créez les classes avec leurs frais annuels, puis les matières de chaque classe avec leur coefficient (Élèves › Classes et matières). Le bouton « Copier les matières d'une autre classe » évite de tout retaper. Le champ « Ordre dans les listes » de chaque classe range les classes (1 pour la première : 6e, puis 5e…) dans tous les écrans."]],
    ["Utilisateurs et rôles", [
      "Administrateur : tout, y compris les comptes des utilisateurs. Direction : tout sauf les comptes. Secrétariat : élèves, familles, paiements et bulletins. Enseignant : saisie des notes et bulletins. Parent : bulletins et paiements de ses enfants. Élève : ses bulletins.",
      "Les mots de passe ne sont jamais enregistrés en clair : en cas d'oubli, un administrateur en définit un nouveau dans « Utilisateurs ». Il reste toujours au moins un administrateur actif."]],
    ["Comptes, mots de passe et droits", [
      "Les comptes et les droits sont vérifiés par le serveur de l'école, pas seulement par l'affichage : une modification qui sort des droits de votre profil est refusée en entier, le poste revient aux données du serveur et le message dit ce qui a été refusé. Les mots de passe sont gardés par le serveur, jamais dans les données de l'école ni dans les sauvegardes.",
      "Le premier administrateur se crée uniquement sur l'ordinateur serveur (adresse https://127.0.0.1:47840/ sur cet ordinateur). Sur un autre poste, le premier démarrage indique cette adresse.",
      "Les comptes des parents et des élèves ne se connectent pas sur les postes de l'école : ils utilisent le portail des familles.",
      "Une connexion prend fin après 30 minutes sans activité (Administration › École, « Déconnexion après inactivité »), quand le compte est désactivé ou supprimé, et quand son mot de passe change. Après 5 mots de passe erronés en 15 minutes, l'identifiant et le poste doivent patienter.",
      "Administration › Profils et droits : l'administrateur choisit, pour chaque profil, les parties des données qu'il peut modifier. Quoi qu'indique le tableau, seuls les administrateurs gèrent les comptes et les droits, un paiement ne se supprime jamais (il s'annule), et un enseignant ne saisit que les notes des matières qui lui sont attribuées.",
      "Données restaurées sur un autre ordinateur serveur : les mots de passe ne suivent pas. Sur l'ordinateur serveur, le bouton « Définir ce mot de passe (données restaurées) » du formulaire de connexion donne alors le mot de passe tapé à l'administrateur dont l'identifiant est tapé, tant qu'aucun compte de cette école n'a de mot de passe sur ce serveur ; les autres comptes reçoivent ensuite un nouveau mot de passe dans « Utilisateurs »."]],
    ["Élèves et familles", [
      "« Inscrire un élève » attribue un matricule unique (par exemple 2025-0042) fourni par le serveur : deux postes ne reçoivent jamais le même. Si le serveur ne répond pas, l'inscription est refusée et il suffit de réessayer un instant plus tard.",
      "Chaque élève peut être rattaché à une famille (numéro FAM-…), qui regroupe les frais et les paiements des frères et sœurs. Les tuteurs (numéro PAR-…) s'ajoutent dans la fiche de la famille.",
      "La recherche accepte plusieurs mots, sans accents ni majuscules : « dup jean » trouve « DUPONT Jean ».", "Plusieurs postes peuvent modifier la même fiche : seuls les champs que vous avez changés sont enregistrés. Si un autre poste a modifié la fiche pendant que vous l'aviez ouverte, le logiciel montre, champ par champ, la valeur à l'ouverture, la vôtre et celle de l'autre poste : choisissez celle à garder avant d'enregistrer. Rien n'est effacé sans que vous l'ayez vu."]],
    ["Saisie des notes", [
      "Choisissez la classe, la matière et le trimestre, puis tapez les notes : la touche Entrée passe à l'élève suivant. Une note avec une virgule est acceptée (12,5). Tapez « abs » pour une absence ; effacez la case pour retirer une note.",
      "Chaque note est enregistrée dès que vous quittez la case. « en attente » signifie que le serveur ne l'a pas encore reçue (la note est gardée sur ce poste pour votre compte, même si le navigateur est fermé, et part à votre prochaine connexion ; un autre compte connecté ensuite sur ce poste ne l'envoie pas) ; ✔ signifie que le serveur l'a enregistrée. Deux enseignants peuvent saisir en même temps dans des matières différentes.",
      "Un enseignant ne saisit que les notes des matières qui lui sont attribuées (Classes et matières › Modifier › Enseignant) ; tant qu'aucune matière ne lui est attribuée, il ne peut saisir aucune note.", "Plusieurs évaluations par matière et par trimestre : « Nouvelle évaluation » crée un devoir, une composition ou une interrogation avec son poids (une composition pèse 2 par défaut) ; choisissez ensuite l'évaluation dans la liste pour y saisir les notes. La « note du trimestre » pèse 1. La moyenne de la matière est la moyenne pondérée des évaluations ; une absence à une évaluation n'est pas comptée.", "La colonne « Appréciation de l'enseignant » reçoit le texte imprimé sur le bulletin ; le texte grisé n'est qu'une suggestion et n'est jamais imprimé."]],
    ["Bulletins", [
      "La moyenne de l'élève est la moyenne des notes ramenées sur 20, pondérées par les coefficients ; les matières sans note ou avec absence ne sont pas comptées, et le bulletin dit en quelle matière l'élève était absent. Le rang tient compte des ex æquo.", "Le conseil de classe (Notes et résultats › Conseil de classe) écrit son appréciation, les heures d'absence et la conduite de chaque élève pour le trimestre ; au 3e trimestre, il peut remplacer la décision calculée (admis, redouble, admis sous condition, exclu, réorienté).", "Un élève qui change de classe garde ses notes : celles de la matière du même nom dans son ancienne classe figurent sur ses bulletins tant que sa nouvelle classe n'en a pas.", "L'en-tête (une ligne par ligne imprimée, par exemple le ministère) et le logo des bulletins se règlent dans Administration › École.",
      "Le modèle « Nouveau bulletin » présente le trimestre en détail (moyenne de la classe, extrêmes, points) ; le modèle « Ancien bulletin » présente les trois trimestres côte à côte avec la moyenne annuelle. Au 3e trimestre, la moyenne annuelle et la décision n'apparaissent que si les trois trimestres sont complets (une note ou une absence dans chaque matière) ; sinon le bulletin le dit.",
      "Le bouton « Imprimer » imprime le bulletin affiché, ou ceux de toute la classe (un par page). Les moyennes sont écrites avec le même nombre de décimales partout (deux par défaut, réglable dans Administration › École › « Décimales des moyennes »)."]],
    ["Paiements", [
      "« Nouveau paiement » enregistre un versement pour un élève et lui donne un numéro de reçu unique fourni par le serveur ; le reçu s'affiche aussitôt pour être imprimé. Le reçu porte l'adresse et le téléphone de l'école, le montant en chiffres et en lettres, et ce qui reste à payer.", "Les montants se tapent avec ou sans séparateurs de milliers : « 25000 », « 25 000 », « 25.000 » et « 25,000 » donnent le même montant ; « 12500,50 » a des centimes. Quand le montant dépasse ce qui reste à payer, le logiciel le signale et demande de confirmer.",
      "« Paiement par famille » enregistre un versement pour toute une famille ; il reçoit en plus un numéro FA-….",
      "Un paiement n'est jamais effacé : la direction peut l'annuler en indiquant la raison ; il reste visible, barré, et n'est plus compté."]],
    ["Nouvelle année scolaire et archives", [
      "En fin d'année, Administration › Archives des années › « Nouvelle année scolaire… » (Administrateur : la clôture retire les paiements de l'année, ce que seul ce profil peut faire) clôt l'année. Le logiciel fait d'abord une sauvegarde de fermeture sur le serveur (fichier OV_fermeture_…) : si elle échoue, par exemple sans mot de passe de sauvegarde, rien n'est changé.", "L'année close est archivée : moyennes des trimestres, moyenne annuelle, décision de chaque élève, notes par matière et paiements. Les décisions sont appliquées : les admis passent dans la classe choisie pour leur classe (ou quittent l'école après la dernière), les exclus et réorientés quittent l'école, les autres restent dans leur classe. La nouvelle année commence sans notes, sans évaluations et sans paiements.", "« Archives des années » affiche et imprime chaque année close, par classe."]],
    ["Sauvegardes", [
      "Le serveur sauvegarde automatiquement les données chiffrées avec le mot de passe de sauvegarde (Administration › Sauvegarde automatique). Sans ce mot de passe, aucune sauvegarde automatique n'est faite ; notez-le en lieu sûr : sans lui, une sauvegarde ne peut pas être relue.",
      "Les sauvegardes peuvent être copiées dans un dossier synchronisé (Google Drive, OneDrive, Dropbox installés sur le serveur), sur un serveur WebDAV ou directement sur Google Drive. « Enregistrer et tester la connexion » vérifie que la copie fonctionne.",
      "Pour restaurer (administrateur seulement : une restauration remplace aussi les paiements), choisissez un fichier de la liste ou un fichier enregistré sur ce poste : le logiciel vérifie son empreinte avant de remplacer les données de tous les postes. Le journal des opérations n'est pas remis en arrière : les lignes écrites après la sauvegarde sont gardées, et une ligne « Restauration » est ajoutée.",
      "« Télécharger une sauvegarde » enregistre une copie sur ce poste (une clé USB par exemple), de préférence chiffrée par un mot de passe."]],
    ["Travail à distance", [
      "Un membre du personnel peut travailler depuis chez lui par le VPN de l'école avec un compte à distance, créé sur l'ordinateur serveur (Administration › Accès à distance). La clé d'accès et le code QR ne sont montrés qu'une fois.",
      "À distance, seul l'utilisateur du logiciel qui porte le même identifiant que le compte à distance peut se connecter."]],
    ["Journal", [
      "Chaque modification est inscrite au journal des opérations avec la date, l'utilisateur et le détail (Administration › Journal). Pour une fiche modifiée, le détail nomme chaque champ changé avec son ancienne et sa nouvelle valeur, par exemple « Téléphone : « 77 123 45 67 » → « 78 000 11 22 » ». Aucune ligne n'est perdue, même quand plusieurs postes écrivent en même temps."]]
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
