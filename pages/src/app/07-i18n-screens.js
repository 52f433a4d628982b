// English of the screens' own texts, one section a screen: labels,
// buttons, headings, messages, empty states, printed documents, dialogs.
// Texts made of words and figures come as patterns at the end.
(function (root) {
  "use strict";
  var I = root.OvI18n || (typeof require !== "undefined" ? require("./06-i18n.js") : null);

  var E = {
    // ---- home
    "élèves inscrits": "pupils enrolled", "classes": "classes", "familles": "families", "encaissés cette année": "received this year",
    "Réseau de l'école": "School network", "Sauvegardes": "Backups", "Ouvrir la sauvegarde automatique": "Open the automatic backup",
    "⚠ Les sauvegardes automatiques ne sont pas en service : aucun mot de passe de sauvegarde n'est défini.": "⚠ Automatic backups are not running: no backup password is set.",
    "Données partagées avec le serveur de l'école — aucun autre poste connecté.": "Data shared with the school's server — no other computer connected.",
    "Dernières opérations": "Latest operations", "Utilisateur": "User", "Opération": "Operation", "Détail": "Detail",
    "Aucune opération.": "No operation.", "Aucun cours prévu aujourd'hui dans l'emploi du temps.": "No lesson planned today in the timetable.",

    // ---- pupils and families
    "Inscrire un élève": "Enrol a pupil", "Inscription d'un élève": "Enrolment of a pupil", "Fiche de l'élève": "Pupil's file", "Prénom(s)": "First name(s)",
    "Fille": "Girl", "Garçon": "Boy", "— sans classe —": "— no class —", "— aucune —": "— none —", "— aucun —": "— none —",
    "➕ Nouvelle famille (au nom de l'élève)": "➕ New family (in the pupil's name)", "Inscrire": "Enrol", "Aucun élève.": "No pupil.",
    "Aucun résultat.": "No result.", "Rechercher…": "Search…", "Nouvelle famille": "New family", "Numéro": "Number", "Enfants": "Children",
    "Tuteurs": "Guardians", "Ouvrir": "Open", "Nom de la famille": "Family name", "Adresse": "Address", "Courriel": "Email",
    "Aucun enfant inscrit.": "No child enrolled.", "Ajouter un tuteur": "Add a guardian", "Lien": "Relationship", "Père": "Father", "Mère": "Mother",
    "Tuteur": "Guardian", "Tutrice": "Guardian", "Oncle": "Uncle", "Tante": "Aunt", "Grand-parent": "Grandparent", "Frère": "Brother", "Sœur": "Sister",
    "Aucun changement.": "No change.",

    // ---- classes and subjects
    "Nouvelle classe": "New class", "Niveau": "Level", "Titulaire": "Form teacher", "Frais annuels": "Annual fees", "Effectif": "Pupils",
    "Matières": "Subjects", "Ordre dans les listes": "Order in the lists", "Les classes sont rangées par ce numéro (1, 2, 3…), puis par nom.": "Classes are sorted by this number (1, 2, 3…), then by name.",
    "Aucune classe pour l'instant.": "No class yet.", "Aucune classe.": "No class.", "Nouvelle matière": "New subject", "Coefficient": "Coefficient",
    "Copier les matières d'une autre classe": "Copy the subjects of another class", "Aucune autre classe n'a de matières.": "No other class has subjects.",
    "Enseignant de la matière": "Teacher of the subject", "Note sur": "Graded out of", "Cette classe n'a pas de matières.": "This class has no subjects.",

    // ---- attendance
    "Appel": "Roll call", "Absences et retards": "Absences and lateness", "Totaux par élève": "Totals per pupil", "Feuille mensuelle": "Monthly sheet",
    "Séance": "Period", "Présence": "Attendance", "Présent": "Present", "Absent": "Absent", "Retard": "Late", "Tous présents": "All present",
    "Enregistrer l'appel": "Save the roll call", "Élève": "Pupil",
    "Appel non fait pour cette séance : tous les élèves sont présents par défaut, cochez les absents et les retards.": "No roll call yet for this period: every pupil is present by default, tick the absent and the late ones.",
    "Aucune classe ne vous est attribuée.": "No class is assigned to you.", "Créez d'abord les classes et inscrivez les élèves.": "Create the classes and enrol the pupils first.",
    "Toute l'année": "The whole year", "Tous les types": "All kinds", "Absences": "Absences", "Retards": "Late arrivals", "Non justifiées seulement": "Unexcused only",
    "Aucune absence ni aucun retard pour ces critères.": "No absence or lateness for these criteria.", "Justifier": "Excuse", "justifiée": "excused",
    "non justifiée": "unexcused", "Motif": "Reason", "Type": "Kind", "Minutes": "Minutes", "Heures d'absence": "Hours of absence", "Justifiées": "Excused",
    "Non justifiées": "Unexcused", "dont justifiées": "of which excused", "non justifiées": "unexcused", "Minutes de retard": "Minutes late", "Le surveillant général": "The senior supervisor",

    // ---- class diary
    "Matière": "Subject", "Toutes les matières": "All subjects", "Affichage": "Show", "Séances de la semaine": "Lessons of the week",
    "Devoirs à rendre cette semaine": "Homework due this week", "Semaine du": "Week of", "Nouvelle séance": "New lesson", "Contenu de la séance": "Content of the lesson",
    "Devoirs": "Homework", "Saisi par": "Entered by", "Aucune séance inscrite pour ces critères.": "No lesson recorded for these criteria.",
    "Aucun devoir à rendre pour ces critères.": "No homework due for these criteria.", "Pour le": "Due on",

    // ---- spreadsheets
    "Fichier CSV ou Excel (.xlsx), une ligne par élève, la première ligne portant les titres des colonnes : Matricule, Nom, Prénom, Sexe, Date de naissance, Lieu de naissance, Classe, Famille, Numéro de famille, Téléphone, Observations. Nom, prénom et sexe sont obligatoires ; la classe doit exister ; une famille nouvelle est créée pour chaque nom de famille inconnu. Les matricules sont attribués par le serveur.":
      "A CSV or Excel (.xlsx) file, one line a pupil, the first line holding the column titles: Matricule, Nom, Prénom, Sexe, Date de naissance, Lieu de naissance, Classe, Famille, Numéro de famille, Téléphone, Observations. Surname, first name and sex are required; the class must exist; a new family is made for each unknown family name. Registration numbers are given by the server.",
    "Le fichier CSV utilise le point-virgule et s'ouvre directement dans un tableur en français. Un texte qui commence par =, +, - ou @ y est précédé d'une apostrophe pour que le tableur ne le prenne pas pour une formule.":
      "The CSV file uses semicolons and opens directly in a spreadsheet set to French. A text beginning with =, +, - or @ gets an apostrophe in front so that the spreadsheet does not take it for a formula.",

    // ---- grade entry
    "Période": "Term", "1er trimestre": "1st term", "2e trimestre": "2nd term", "3e trimestre": "3rd term", "1er semestre": "1st semester", "2e semestre": "2nd semester",
    "Évaluation": "Assessment", "Note du trimestre (poids 1)": "Term grade (weight 1)", "Nouvelle évaluation": "New assessment", "Note": "Grade",
    "Moyenne / 20": "Average / 20", "Appréciation de l'enseignant": "Teacher's comment", "Devoir": "Homework test", "Composition": "Exam",
    "Interrogation": "Quiz", "Poids dans la moyenne du trimestre": "Weight in the term's average", "La note du trimestre sans évaluation pèse 1.": "The term grade without an assessment weighs 1.",
    "Créer": "Create", "en attente": "pending", "Aucune matière ne vous est attribuée : la direction attribue les matières aux enseignants (Élèves › Classes et matières).":
      "No subject is assigned to you: the head office assigns subjects to teachers (Pupils › Classes and subjects).",
    "Indiquez le nom de l'évaluation.": "Give the assessment's name.", "Poids invalide : un nombre positif (1, 2, 0,5…).": "Invalid weight: a positive number (1, 2, 0.5…).",
    "Indiquez la date de l'évaluation.": "Give the assessment's date.",

    // ---- report cards
    "Toute la classe": "The whole class", "Élève :": "Pupil:", "Coef.": "Coef.", "1er trim.": "1st term", "2e trim.": "2nd term", "3e trim.": "3rd term",
    "Moy. ann.": "Year avg.", "Matières": "Subjects", "Moyenne générale": "Overall average", "Rang": "Rank", "Moyenne de la classe": "Class average",
    "Moyenne du trimestre :": "Term average:", "— Rang :": "— Rank:", "Appréciation du conseil de classe :": "Class council's comment:",
    "Assiduité du trimestre :": "Attendance in the term:", "Aucune absence ni aucun retard.": "No absence and no lateness.", "Le titulaire": "The form teacher",
    "Le directeur": "The head teacher", "Les parents": "The parents", "Abs.": "Abs.", "Sur 20": "Out of 20", "Points": "Points", "Moy. classe": "Class avg.",
    "Extrêmes": "Range", "Appréciation": "Comment", "Moyenne de l'élève": "Pupil's average", "Moyenne annuelle": "Year average", "Moyenne annuelle :": "Year average:",
    "— Décision :": "— Decision:", "Le professeur principal": "The form teacher", "Le chef d'établissement": "The head of school", "Signature des parents": "Parents' signature",
    "Moyenne annuelle et décision : les trois trimestres ne sont pas complets.": "Year average and decision: the three terms are not complete.",
    "les trois trimestres ne sont pas complets": "the three terms are not complete", "Observations": "Remarks",

    // ---- class council
    "Moyenne": "Average", "Appréciation du conseil": "Council's comment", "Absences (heures)": "Absences (hours)", "Conduite": "Conduct",
    "Très bonne": "Very good", "Bonne": "Good", "Assez bonne": "Fairly good", "Passable": "Fair", "Mauvaise": "Poor",
    "Les suggestions ne sont pas imprimées : seul le texte écrit figure sur le bulletin. La décision « calculée » suit la moyenne annuelle ; le conseil peut la remplacer.":
      "Suggestions are not printed: only the written text is on the report card. The “computed” decision follows the year average; the council may replace it.",
    "Décision": "Decision", "calculée": "computed",

    // ---- rankings, statistics, promotion, transcripts
    "Année (moyenne annuelle)": "Year (year average)", "Imprimer la proclamation": "Print the proclamation", "Mention": "Distinction",
    "Mentions : félicitations à partir de 16, encouragements à partir de 14, tableau d'honneur à partir de 12 (réglables dans « Passage et décisions »).":
      "Distinctions: congratulations from 16, encouragement from 14, honour roll from 12 (set in “Promotion and decisions”).",
    "Félicitations": "Congratulations", "Encouragements": "Encouragement", "Tableau d'honneur": "Honour roll",
    "Répartition de": "Distribution of", "Notés": "Graded", "Écart type": "Standard deviation", "Plus basse": "Lowest", "Médiane": "Median", "Plus haute": "Highest",
    "Réussite (≥ 10)": "Pass rate (≥ 10)", "Comparaison des trimestres": "Comparison of the terms", "Réussite": "Pass rate", "moyenne générale": "overall average",
    "Toutes les propositions": "All proposals", "Passage en classe supérieure": "Moving up", "Examen par le conseil": "Review by the council", "Redoublement": "Repeating the year",
    "Imprimer la liste": "Print the list", "Seuils des mentions et du passage (moyennes sur 20)": "Thresholds of distinctions and promotion (averages out of 20)",
    "Félicitations (≥)": "Congratulations (≥)", "Encouragements (≥)": "Encouragement (≥)", "Tableau d'honneur (≥)": "Honour roll (≥)", "Passage (≥)": "Moving up (≥)",
    "Examen par le conseil (≥)": "Review by the council (≥)", "Enregistrer les seuils": "Save the thresholds", "Moy. annuelle": "Year avg.", "Proposition": "Proposal",
    "Décision du conseil": "Council's decision", "— en attente —": "— pending —", "Admise en classe supérieure": "Moves up (girl)", "Admis en classe supérieure": "Moves up",
    "Redouble": "Repeats the year", "Réorientée": "Redirected (girl)", "Réorienté": "Redirected", "Exclue": "Expelled (girl)", "Exclu": "Expelled",
    "Admis": "Passed", "Admise": "Passed", "Admis sous condition": "Passed on condition", "Admise sous condition": "Passed on condition", "Sans moyenne": "No average",
    "Relevé de notes annuel": "Annual transcript", "Décision du conseil de classe :": "Class council's decision:",

    // ---- certificates, cards, timetables, exam sheets, seating plans
    "Établir un document": "Issue a document", "Document": "Document", "Certificat de scolarité": "Certificate of attendance", "Attestation d'inscription": "Certificate of enrolment",
    "Certificat de radiation": "Certificate of leaving", "Date de départ": "Leaving date", "Motif du départ": "Reason for leaving", "Établir et imprimer": "Issue and print",
    "Registre des documents délivrés": "Register of the documents issued", "Tous les documents": "All documents", "Délivré le": "Issued on", "Par": "By",
    "Aucun document délivré pour ces critères.": "No document issued for these criteria.",
    "Imprimer les cartes": "Print the cards", "Huit cartes par feuille A4, au format carte bancaire. Le code QR porte le matricule de l'élève.":
      "Eight cards a sheet of A4, the size of a bank card. The QR code holds the pupil's registration number.", "Photo": "Photo", "Ajouter une photo": "Add a photo",
    "Changer la photo": "Change the photo", "Retirer la photo": "Remove the photo",
    "Par classe": "By class", "Par enseignant": "By teacher", "Lundi": "Monday", "Mardi": "Tuesday", "Mercredi": "Wednesday", "Jeudi": "Thursday", "Vendredi": "Friday",
    "Samedi": "Saturday", "Dimanche": "Sunday", "Cliquez sur une case pour y placer un cours ou la libérer.": "Click a slot to put a lesson in it or free it.",
    "Aucun enseignant n'a de compte (Administration › Utilisateurs).": "No teacher has an account (Administration › Users).", "Enseignant(e)": "Teacher",
    "Feuille": "Sheet", "Feuille d'émargement": "Attendance sign-in sheet", "Feuille de notes": "Grade sheet", "Date de l'épreuve": "Date of the exam", "Signature": "Signature",
    "Observation": "Remark", "Le surveillant": "The invigilator", "L'enseignant": "The teacher",
    "Salle": "Room", "Rangées": "Rows", "Places par rangée": "Seats per row", "Tableau": "Board", "Ordre": "Order", "Alphabétique": "Alphabetical", "Mélangé": "Shuffled",

    // ---- payments, tickets
    "Tous les motifs": "All reasons", "Inscription": "Enrolment", "Scolarité": "Tuition", "Tenue": "Uniform", "Nouveau paiement": "New payment",
    "Paiement par famille": "Payment by family", "Total encaissé (liste affichée) :": "Total received (list shown):", "Référence": "Reference",
    "Enregistrer et imprimer le reçu": "Save and print the receipt", "annulé": "cancelled", "Annuler le paiement": "Cancel the payment", "Reste à payer": "Left to pay",
    "Reste à payer :": "Left to pay:", "Reçu de paiement": "Payment receipt", "Montant en lettres :": "Amount in words:",
    "Le paiement des tickets s'enregistre dans « Paiements » (motif Cantine ou Transport) ; ici se comptent les tickets vendus et utilisés.":
      "The payment for tickets is recorded in “Payments” (reason Canteen or Transport); here the tickets sold and used are counted.",
    "Vendus": "Sold", "Utilisés": "Used", "Restants": "Left", "Vendre": "Sell", "Utiliser 1": "Use 1", "Tous": "All",

    // ---- school settings
    "Nom de l'école": "School name", "Code court (numéros de famille)": "Short code (family numbers)", "Année scolaire": "School year",
    "Directeur ou directrice": "Head teacher", "Ville": "Town", "Monnaie": "Currency", "Décimales des moyennes": "Decimals of averages", "Déconnexion après inactivité": "Sign-out after inactivity", "Déconnexion après inactivité (minutes)": "Sign-out after inactivity (minutes)",
    "Un compte connecté sans activité pendant ce temps doit se reconnecter.": "An account signed in and idle for this long must sign in again.", "2 (ex. 11,60)": "2 (e.g. 11.60)",
    "1 (ex. 11,6)": "1 (e.g. 11.6)", "0 (ex. 12)": "0 (e.g. 12)", "3 (ex. 11,600)": "3 (e.g. 11.600)", "Moyennes des bulletins et des relevés": "Averages of report cards and transcripts",
    "En-tête des bulletins (une ligne par ligne imprimée)": "Report card heading (one line a printed line)", "Logo des bulletins": "Report card logo",
    "Aucun logo.": "No logo.", "Choisir une image…": "Choose a picture…", "Retirer le logo": "Remove the logo", "Autre…": "Other…",

    // ---- calendar
    "Découpage": "Division", "Trimestres (3)": "Terms (3)", "Semestres (2)": "Semesters (2)", "Enregistrer le calendrier": "Save the calendar", "Début": "Start", "Fin": "End",
    "Jours de classe": "School days", "Congés et jours fériés": "Holidays and public holidays", "Aucun congé saisi.": "No holiday entered.", "Ajouter un congé": "Add a holiday",
    "Conseils de classe": "Class councils", "Aucun conseil de classe saisi.": "No class council entered.", "Ajouter un conseil de classe": "Add a class council",
    "Heure": "Time", "Retirer": "Remove", "Abandonner les changements": "Discard the changes", "Changements non enregistrés.": "Unsaved changes.",
    "Vacances de Noël…": "Christmas holidays…", "Calendrier enregistré.": "Calendar saved.",

    // ---- users and rights
    "Nouvel utilisateur": "New user", "Identifiant": "Login", "Rôle": "Role", "Rattachement": "Linked to", "État": "State", "actif": "active", "désactivé": "disabled",
    "Nom affiché": "Name shown", "Famille rattachée": "Linked family", "Élève rattaché": "Linked pupil", "Mot de passe": "Password", "Confirmation": "Confirmation",
    "Cochez ce que chaque profil peut modifier. L'administrateur peut tout modifier ; les comptes des utilisateurs et ce tableau lui sont réservés. Le serveur vérifie chaque modification : un paiement ne se supprime jamais (il s'annule), un enseignant ne saisit que les notes des matières qui lui sont attribuées, chacun écrit au journal sous son propre nom.":
      "Tick what each profile may change. The administrator may change everything; user accounts and this table are his alone. The server checks every change: a payment is never deleted (it is cancelled), a teacher enters only the grades of the subjects assigned to him, everyone writes to the log under his own name.",
    "Profil": "Profile", "Partie des données": "Part of the data", "Familles": "Families", "Numéros": "Numbers", "Évaluations": "Assessments", "Appréciations": "Comments", "Vie scolaire": "School life",
    "Décisions du conseil": "Council's decisions", "Archives": "Archives", "Tickets": "Tickets", "Calendrier": "Calendar", "Appels": "Roll calls", "Seuils": "Thresholds",
    "Passages": "Promotions", "Certificats": "Certificates", "Notes": "Grades", "École": "School", "Cahier de textes": "Class diary", "Emplois du temps": "Timetables",
    "Frais de scolarité": "School fees", "Remises": "Discounts", "Modalités de paiement": "Payment terms", "Absences du personnel": "Staff absences",
    "Enregistrer les droits": "Save the rights",

    // ---- log, consistency checks, portal
    "Rechercher dans le journal…": "Search the log…",
    "Le contrôle vérifie que chaque élève, note, matière, paiement, tuteur et compte renvoie à des fiches qui existent, et que les matricules sont uniques. Il se relance à chaque modification reçue d'un autre poste.":
      "The check verifies that every pupil, grade, subject, payment, guardian and account points to records that exist, and that registration numbers are unique. It runs again at every change received from another computer.",
    "Le portail des familles est un site extérieur à l'école. Le logiciel en garde ici les réglages ; le serveur de l'école ne l'appelle jamais. La clé n'est pas enregistrée : seule son empreinte est gardée, pour reconnaître la clé quand elle est tapée de nouveau.":
      "The families' portal is a site outside the school. The software keeps its settings here; the school's server never calls it. The key is not stored: only its fingerprint is kept, to recognise the key when it is typed again.",
    "Publier vers le portail": "Publish to the portal", "Adresse du portail": "Portal address", "https:// obligatoire": "https:// required", "Clé du portail": "Portal key",
    "Aucune clé enregistrée": "No key stored", "Publication": "Publication", "Rien n'est publié": "Nothing is published", "Les élèves des classes cochées": "The pupils of the ticked classes",
    "Tous les élèves": "All pupils",

    // ---- backups
    "Sauvegardes automatiques :": "Automatic backups:", "activées": "on", "désactivées": "off", "— aucun mot de passe de sauvegarde : rien n'est sauvegardé": "— no backup password: nothing is backed up",
    "Dossier sur le serveur :": "Folder on the server:", "Dernière sauvegarde vérifiée sur le serveur : aucune depuis le démarrage du serveur": "Last backup checked on the server: none since the server started",
    "Fichiers en attente d'envoi vers le cloud : 0": "Files waiting to be sent to the cloud: 0", "Dernier envoi réussi : aucun": "Last successful upload: none",
    "Sauvegarder maintenant": "Back up now", "Réglages": "Settings", "Faire des sauvegardes automatiques (seulement quand les données ont changé)": "Make automatic backups (only when the data changed)",
    "Fréquence": "Frequency", "toutes les 5 minutes": "every 5 minutes", "toutes les 15 minutes": "every 15 minutes", "toutes les 30 minutes": "every 30 minutes",
    "toutes les heures": "every hour", "toutes les 3 heures": "every 3 hours", "une fois par jour": "once a day", "Nombre de sauvegardes gardées sur le serveur": "Number of backups kept on the server",
    "de 3 à 365": "from 3 to 365", "Dossier des sauvegardes sur le serveur (vide : dossier par défaut)": "Backup folder on the server (empty: default folder)",
    "Mot de passe de sauvegarde": "Backup password", "Obligatoire pour les sauvegardes automatiques (8 caractères au moins).": "Required for automatic backups (8 characters at least).",
    "Copie dans le cloud": "Copy in the cloud", "Destination": "Destination", "Aucun (sauvegardes sur le serveur seulement)": "None (backups on the server only)",
    "Dossier synchronisé (Google Drive, OneDrive, Dropbox)": "Synchronised folder (Google Drive, OneDrive, Dropbox)", "Serveur WebDAV": "WebDAV server",
    "Google Drive (connexion directe)": "Google Drive (direct connection)", "Dossier synchronisé sur l'ordinateur serveur": "Synchronised folder on the server computer",
    "Détecter mon Google Drive": "Find my Google Drive", "Adresse WebDAV": "WebDAV address", "Mot de passe WebDAV": "WebDAV password",
    "Identifiant client Google (client ID)": "Google client ID", "Secret client Google": "Google client secret", "Aucun compte Google connecté.": "No Google account connected.",
    "Connecter à Google": "Connect to Google", "Déconnecter": "Disconnect", "Enregistrer et tester la connexion": "Save and test the connection", "Sauvegardes sur le serveur": "Backups on the server",
    "Aucun fichier de sauvegarde pour l'instant.": "No backup file yet.", "Sauvegarde sur ce poste": "Backup on this computer",
    "Téléchargez une copie complète des données (sur une clé USB par exemple) ou restaurez une copie enregistrée.": "Download a full copy of the data (on a USB stick for instance) or restore a saved copy.",
    "Télécharger une sauvegarde": "Download a backup", "Restaurer depuis un fichier": "Restore from a file", "Restaurer": "Restore", "Fichier": "File", "Taille": "Size",
    "Aucun dossier Google Drive, OneDrive ou Dropbox n'a été trouvé sur l'ordinateur serveur.": "No Google Drive, OneDrive or Dropbox folder was found on the server computer.",
    "Utilisateur WebDAV": "WebDAV user",

    // ---- remote access, archives
    "Chaque membre du personnel peut recevoir un compte à distance portant son identifiant. À distance, il ne peut se connecter au logiciel qu'avec ce même identifiant.":
      "Each member of staff may get a remote account bearing his login. Remotely, he can sign in to the software with that same login only.",
    "Compte à distance": "Remote account", "Dernière connexion": "Last sign-in", "aucun": "none", "aucune": "none", "Créer le compte": "Create the account", "Derniers événements": "Latest events",
    "Aucun événement depuis le démarrage du serveur.": "No event since the server started.", "Renouveler la clé": "Renew the key", "Désactiver": "Disable", "Réactiver": "Enable",
    "Nouvelle année scolaire…": "New school year…", "Aucune année archivée pour l'instant.": "No year archived yet."
  };

  // ---- messages, errors and dialogs of the screens
  var M = {
    // shell, dialogs, changes made on another computer
    "Valider": "OK", "Tapez le mot de passe.": "Type the password.", "Votre compte n'est plus actif : reconnectez-vous.": "Your account is no longer active: sign in again.",
    "Enregistrement en attente.": "Saving pending.", "Autre (à taper)": "Other (to type)", "Déconnexion": "Sign out",
    "Cette fiche a été supprimée sur un autre poste.": "This file was deleted on another computer.",
    "Cette fiche a été supprimée sur un autre poste : vos changements ne sont pas enregistrés.": "This file was deleted on another computer: your changes are not saved.",
    "Compte": "Account", "(vide)": "(empty)", "Champ": "Field", "À l'ouverture": "When opened", "Votre valeur": "Your value", "Autre poste": "Other computer",
    "Cette fiche a été modifiée sur un autre poste pendant que vous la modifiiez. Choisissez, pour chaque champ, la valeur à garder :":
      "This file was changed on another computer while you were changing it. Choose, for each field, the value to keep:",
    "Modifiée sur un autre poste": "Changed on another computer", "Enregistrer ces valeurs": "Save these values",
    // home, school, users, classes
    "Voir le bulletin": "View the report card", "Aucun élève n'est rattaché à votre compte : adressez-vous au secrétariat.": "No pupil is linked to your account: ask the office.",
    "⚠ Le serveur de l'école ne répond pas : vos modifications sont gardées et seront envoyées à son retour.": "⚠ The school's server does not answer: your changes are kept and will be sent when it is back.",
    "Données partagées avec le serveur de l'école": "Data shared with the school's server", "État des sauvegardes en cours de lecture…": "Reading the state of the backups…",
    "Pour commencer": "To begin", "Vérifiez les réglages de l'école (Administration › École).": "Check the school's settings (Administration › School).",
    "Créez les classes et leurs matières avec leurs coefficients (Élèves › Classes).": "Create the classes and their subjects with their coefficients (Pupils › Classes).",
    "Inscrivez les élèves et leurs familles, puis saisissez les notes.": "Enrol the pupils and their families, then enter the grades.",
    "Code court": "Short code", "En-tête des bulletins": "Report card heading", "Logo de l'école": "School logo",
    "Logo trop lourd : 200 Ko au plus (réduisez l'image).": "Logo too large: 200 KB at most (make the picture smaller).",
    "Ce fichier n'est pas une image PNG, JPEG, GIF ou WebP.": "This file is not a PNG, JPEG, GIF or WebP picture.", "Logo enregistré.": "Logo saved.",
    "Logo des bulletins retiré": "Report card logo removed", "Le nom de l'école est obligatoire.": "The school's name is required.", "Réglages enregistrés.": "Settings saved.",
    "Nouveau mot de passe (vide : inchangé)": "New password (empty: unchanged)", "Vous ne pouvez pas supprimer votre propre compte.": "You cannot delete your own account.",
    "Il doit rester au moins un administrateur.": "At least one administrator must remain.", "Supprimer l'utilisateur": "Delete the user",
    "Indiquez le nom affiché.": "Give the name shown.", "Choisissez la famille du parent.": "Choose the parent's family.", "Choisissez l'élève.": "Choose the pupil.",
    "Il doit rester au moins un administrateur actif.": "At least one active administrator must remain.", "Vous ne pouvez pas désactiver votre propre compte.": "You cannot disable your own account.",
    "Compte désactivé": "Account disabled", "Rechercher (utilisateur, opération, détail, date)": "Search (user, operation, detail, date)", "Noté sur": "Graded out of",
    "Ajouter une matière": "Add a subject", "Cette classe a des élèves : changez-les de classe d'abord.": "This class has pupils: move them to another class first.",
    "Supprimer la classe": "Delete the class", "Indiquez le nom de la classe.": "Give the class's name.", "Une classe porte déjà ce nom.": "A class already bears this name.",
    "Frais invalides : tapez un montant (ex. 150000).": "Invalid fees: type an amount (e.g. 150000).",
    "Ordre invalide : tapez un nombre (1 pour la première classe de la liste).": "Invalid order: type a number (1 for the first class of the list).",
    "Ordre sur le bulletin": "Order on the report card", "Un enseignant ne saisit que les notes de ses matières.": "A teacher enters only the grades of his subjects.",
    "Supprimer la matière": "Delete the subject", "Indiquez le nom de la matière.": "Give the subject's name.", "Coefficient invalide (nombre positif, ex. 2 ou 1,5).": "Invalid coefficient (a positive number, e.g. 2 or 1.5).",
    "Copier les matières": "Copy the subjects", "Depuis la classe": "From the class", "Copier": "Copy", "Droits enregistrés.": "Rights saved.", "Enseignant": "Teacher",
    // pupils, families
    "Rechercher un élève (nom, prénom, matricule)": "Search for a pupil (surname, first name, reg. no.)", "Cet élève a des paiements enregistrés : il ne peut pas être supprimé.": "This pupil has payments recorded: he cannot be deleted.",
    "Supprimer l'élève": "Delete the pupil", "Le nom et le prénom sont obligatoires.": "Surname and first name are required.",
    "Le serveur de l'école n'a pas pu attribuer de numéro de famille : choisissez « aucune » ou réessayez.": "The school's server could not hand out a family number: choose “none” or try again.",
    "Inscription impossible pour l'instant : le serveur de l'école n'a pas pu attribuer de matricule.": "Enrolment impossible for now: the school's server could not hand out a registration number.",
    "Rechercher une famille (nom, numéro, téléphone)": "Search for a family (name, number, telephone)", "Retirer le tuteur": "Remove the guardian", "Nom du tuteur": "Guardian's name",
    "Ajouter le tuteur": "Add the guardian", "Indiquez le nom du tuteur.": "Give the guardian's name.", "Cette famille a des enfants inscrits : elle ne peut pas être supprimée.": "This family has children enrolled: it cannot be deleted.",
    "Supprimer la famille": "Delete the family", "Indiquez le nom de la famille.": "Give the family's name.",
    "Le serveur de l'école n'a pas pu attribuer de numéro de famille. Réessayez dans un instant.": "The school's server could not hand out a family number. Try again in a moment.",
    // attendance, diary, teacher
    "Maladie": "Illness", "Rendez-vous médical": "Medical appointment", "Raison familiale": "Family reason", "Convocation administrative": "Official summons",
    "Minutes de retard invalides (nombre entier de 1 à 240, ou vide).": "Invalid minutes late (a whole number from 1 to 240, or empty).", "Justification": "Excuse", "Absence": "Absence",
    "Absences non justifiées seulement": "Unexcused absences only", "Absence justifiée": "Excused absence", "Indiquez le motif de l'absence justifiée.": "Give the reason of the excused absence.",
    "Une absence compte une heure (une séance). Les totaux du trimestre figurent aussi sur le bulletin.": "An absence counts one hour (one period). The term's totals are also on the report card.",
    "Rechercher dans le cahier": "Search the diary", "Chapitre, notions vues, exercices faits en classe": "Chapter, notions seen, exercises done in class",
    "Travail à faire à la maison": "Work to do at home", "Nouvelle séance au cahier de textes": "New lesson in the class diary", "À rendre le": "Due on", "Supprimer la séance": "Delete the lesson",
    "Vous ne pouvez écrire que dans le cahier de vos matières.": "You can write only in the diary of your subjects.",
    "Aucune matière ne vous est encore attribuée : la direction les attribue dans Élèves › Classes et matières.": "No subject is assigned to you yet: the head office assigns them in Pupils › Classes and subjects.",
    "Aujourd'hui": "Today", "Mon emploi du temps de la semaine": "My timetable of the week", "Saisir les notes": "Enter the grades", "Faire l'appel": "Take the roll call",
    // grades, year, results
    "Créez d'abord les classes et leurs matières.": "Create the classes and their subjects first.", "Cette classe n'a pas encore de matières (Élèves › Classes et matières).": "This class has no subjects yet (Pupils › Classes and subjects).",
    "Cette matière ne vous est pas attribuée.": "This subject is not assigned to you.", "Appréciation du conseil de classe": "Class council's comment", "(effacée)": "(cleared)",
    "Trimestres incomplets": "Incomplete terms", "Absente": "Absent",
    "Nouvelle année scolaire": "New school year", "Classe des élèves admis": "Class of the pupils who passed", "Les admis passent en": "Those who passed move to",
    "Les élèves qui redoublent ou dont l'année n'est pas complète restent dans leur classe ; les élèves exclus ou réorientés quittent l'école.": "Pupils who repeat or whose year is not complete stay in their class; expelled or redirected pupils leave the school.",
    "Clore l'année et commencer la nouvelle": "Close the year and begin the new one", "La nouvelle année doit être différente de l'année en cours.": "The new year must differ from the current year.",
    "Clore l'année": "Close the year", "Sauvegarde de fermeture": "Closing backup", "Cette classe n'a pas encore d'élèves ou de matières.": "This class has no pupils or subjects yet.",
    "Répartition des moyennes": "Distribution of averages", "Moyennes par trimestre": "Averages per term", "Rechercher un élève": "Search for a pupil", "Passage": "Moving up", "Seuils enregistrés.": "Thresholds saved.",
    // payments, certificates, expenses, cards, tickets, exams
    "Tapez quelques lettres…": "Type a few letters…", "Rechercher (élève, famille, reçu, numéro FA-)": "Search (pupil, family, receipt, FA- number)", "Élève sans famille rattachée.": "Pupil without a linked family.",
    "N° de chèque, de transaction…": "Cheque no., transaction no.…", "Choisissez la famille dans la liste.": "Choose the family in the list.", "Choisissez l'élève dans la liste.": "Choose the pupil in the list.",
    "Montant invalide : tapez un montant positif (ex. 25 000, 25.000 ou 12500,50).": "Invalid amount: type a positive amount (e.g. 25 000, 25.000 or 12500,50).",
    "Indiquez la date du paiement.": "Give the payment's date.", "Montant supérieur au reste à payer": "Amount above what is left to pay", "Enregistrer quand même": "Save anyway",
    "Paiement non enregistré : le serveur de l'école n'a pas pu attribuer de numéro de reçu. Réessayez dans un instant.": "Payment not saved: the school's server could not hand out a receipt number. Try again in a moment.",
    "Le reçu reste dans la liste, marqué annulé ; son montant n'est plus compté.": "The receipt stays in the list, marked cancelled; its amount is no longer counted.",
    "Indiquez la raison de l'annulation.": "Give the reason for the cancellation.", "Ce paiement n'existe plus sur le serveur.": "This payment no longer exists on the server.",
    "Ce reçu a déjà été annulé sur un autre poste.": "This receipt was already cancelled on another computer.", "En lettres": "In words", "Reçu par": "Received by",
    "Signature et cachet de l'école": "School's signature and stamp", "Signature du payeur": "Payer's signature", "Rechercher (numéro, élève, matricule)": "Search (number, pupil, reg. no.)",
    "Réimprimer": "Print again", "(signature et cachet)": "(signature and stamp)", "Clôturer": "Close", "Rouvrir": "Reopen", "Annulée": "Cancelled", "Annulé": "Cancelled",
    "Rechercher (objet, fournisseur, pièce)": "Search (item, supplier, receipt)", "Aucune dépense": "No expense", "N° de facture ou de reçu": "Invoice or receipt no.",
    "La dépense reste dans la liste, marquée annulée ; son montant n'est plus compté.": "The expense stays in the list, marked cancelled; its amount is no longer counted.",
    "Dépense": "Expense", "Ce fichier n'est pas une image lisible.": "This file is not a readable picture.", "Nombre de tickets vendus": "Number of tickets sold",
    "Tickets à imprimer": "Tickets to print", "Avec les notes déjà saisies": "With the grades already entered", "Salle 1": "Room 1",
    "Nombre de rangées ou de places invalide (1 à 30).": "Invalid number of rows or seats (1 to 30).",
    // backups, remote access
    "Serveur injoignable": "Server unreachable", "Indisponible.": "Unavailable.", "Lecture de l'état des sauvegardes…": "Reading the state of the backups…", "Réessayer": "Try again",
    "Sauvegarde en cours…": "Backing up…", "Sauvegarde sur le serveur": "Backup on the server", "Ce dossier se change uniquement depuis l'ordinateur serveur.": "This folder is changed only from the server computer.",
    "Nombre de sauvegardes gardées : un nombre entier entre 3 et 365.": "Number of backups kept: a whole number from 3 to 365.",
    "Le mot de passe de sauvegarde doit contenir au moins 8 caractères.": "The backup password must have at least 8 characters.",
    "Les deux mots de passe de sauvegarde ne sont pas identiques.": "The two backup passwords differ.", "Enregistrement…": "Saving…", "Réglages de sauvegarde": "Backup settings",
    "Recherche…": "Searching…", "✔ Compte Google connecté": "✔ Google account connected", "Renseignez l'identifiant client et le secret client Google.": "Fill in the Google client ID and client secret.",
    "Déconnecter Google Drive": "Disconnect Google Drive", "Déconnecter le compte Google": "Disconnect the Google account", "Nouveau mot de passe de sauvegarde": "New backup password",
    "Un mot de passe est défini. Sans lui, les sauvegardes ne peuvent pas être relues : notez-le en lieu sûr.": "A password is set. Without it, backups cannot be read back: write it down in a safe place.",
    "Test de la connexion…": "Testing the connection…", "Connexion au cloud réussie.": "Connection to the cloud succeeded.", "En attente de votre accord…": "Waiting for your consent…",
    "Compte Google connecté.": "Google account connected.", "Cloud": "Cloud", "Sauvegarde chiffrée": "Encrypted backup", "Restaurer cette sauvegarde ?": "Restore this backup?",
    "Sauvegarde de sécurité impossible": "Safety backup impossible", "Restaurer sans sauvegarde": "Restore without a backup", "Données restaurées.": "Data restored.",
    "Télécharger": "Download", "Le mot de passe doit contenir au moins 8 caractères.": "The password must have at least 8 characters.",
    "Les deux mots de passe ne sont pas identiques.": "The two passwords differ.",
    "La gestion des accès à distance se fait uniquement depuis l'ordinateur serveur de l'école.": "Remote access is managed only from the school's server computer.",
    "Un compte à distance permet à un membre du personnel de travailler depuis chez lui par le VPN de l'école, avec une clé d'accès et un code à 6 chiffres qui change toutes les 30 secondes.":
      "A remote account lets a member of staff work from home through the school's VPN, with an access key and a 6-digit code that changes every 30 seconds.",
    "Lecture des comptes…": "Reading the accounts…", "Refusé.": "Refused.", "Supprimer le compte à distance": "Delete the remote account", "Renouveler les clés": "Renew the keys",
    "Renouveler": "Renew", "Désactiver le compte à distance": "Disable the remote account", "Code QR à scanner avec l'application d'authentification": "QR code to scan with the authenticator app",
    "Notez ces informations maintenant : elles ne seront plus jamais affichées.": "Write this down now: it will never be shown again.", "Clé d'accès": "Access key",
    "Secret du code (saisie manuelle)": "Code secret (typed by hand)", "Code QR indisponible : saisissez le secret à la main.": "QR code unavailable: type the secret by hand.",
    "Scannez ce code avec l'application d'authentification du téléphone (codes à 6 chiffres, toutes les 30 secondes).": "Scan this code with the phone's authenticator app (6-digit codes, every 30 seconds).",
    "J'ai noté ces informations": "I wrote this down",
    // help, spreadsheets, checks, portal
    "Tout le guide : Général › Guide d'utilisation.": "The whole guide: General › User guide.", "Lecture des classeurs indisponible sur cette page.": "Reading workbooks is unavailable on this page.",
    "Ce fichier n'est pas un classeur Excel (.xlsx) lisible.": "This file is not a readable Excel workbook (.xlsx).", "Le classeur ne contient aucune feuille.": "The workbook has no sheet.",
    "Format non lu : enregistrez le fichier en .xlsx ou en .csv depuis votre tableur.": "Format not read: save the file as .xlsx or .csv from your spreadsheet.",
    "Lecture des fichiers CSV indisponible sur cette page.": "Reading CSV files is unavailable on this page.", "Écriture des classeurs indisponible sur cette page.": "Writing workbooks is unavailable on this page.",
    "Numéro famille": "Family no.", "Date et heure": "Date and time", "Action": "Action", "Attribution des matricules…": "Handing out registration numbers…",
    "Les élèves ou les classes ont changé depuis l'aperçu : vérifiez le nouvel aperçu puis relancez l'inscription.": "Pupils or classes changed since the preview: check the new preview then enrol again.",
    "Le serveur de l'école n'a pas pu attribuer les numéros : aucun élève n'a été inscrit. Réessayez dans un instant.": "The school's server could not hand out the numbers: no pupil was enrolled. Try again in a moment.",
    "Un texte qui commence par =, +, - ou @ y est précédé d'une apostrophe pour que le tableur ne le prenne pas pour une formule.": "A text beginning with =, +, - or @ gets an apostrophe in front so that the spreadsheet does not take it for a formula.",
    "Réparer": "Repair", "Le serveur de l'école n'a pas pu attribuer de matricule : rien n'a été changé. Réessayez dans un instant.": "The school's server could not hand out a registration number: nothing was changed. Try again in a moment.",
    "Réparation réservée à l'administrateur.": "Repair for the administrator only.",
    "La clé n'est pas enregistrée : seule son empreinte est gardée, pour reconnaître la clé quand elle est tapée de nouveau.": "The key is not stored: only its fingerprint is kept, to recognise the key when it is typed again.",
    "Indiquez la clé du portail.": "Give the portal's key.", "Cochez au moins une classe, ou choisissez une autre publication.": "Tick at least one class, or choose another publication.",
    "Réglages du portail enregistrés.": "Portal settings saved.",
    // printed documents: receipts, certificates, tickets, year closing
    "— libre —": "— free —", "— quittent l'école —": "— leave the school —", "8 caractères au moins": "8 characters at least",
    "Chiffrer avec un mot de passe (recommandé : le fichier contient des données personnelles)": "Encrypt with a password (recommended: the file holds personal data)",
    "Le présent certificat est délivré pour servir et valoir ce que de droit.": "This certificate is issued for whatever purpose it may serve.",
    "Changement d'établissement": "Change of school", "Déménagement de la famille": "The family moved", "Fin de scolarité": "End of schooling",
    "Indiquez la date de départ de l'élève.": "Give the pupil's leaving date.", "Indiquez le motif du départ.": "Give the reason for leaving.", "Choisissez le document à établir.": "Choose the document to issue."
  };
  for (var k in M) if (Object.prototype.hasOwnProperty.call(M, k)) E[k] = M[k];

  // An amount in French words, as receipts print it, in English words.
  var FR_N = { "zéro": 0, "un": 1, "deux": 2, "trois": 3, "quatre": 4, "cinq": 5, "six": 6, "sept": 7, "huit": 8, "neuf": 9, "dix": 10, "onze": 11, "douze": 12,
    "treize": 13, "quatorze": 14, "quinze": 15, "seize": 16, "vingt": 20, "vingts": 20, "trente": 30, "quarante": 40, "cinquante": 50, "soixante": 60 };
  var FR_WORD = "(?:zéro|un|deux|trois|quatre|cinq|six|sept|huit|neuf|dix|onze|douze|treize|quatorze|quinze|seize|vingts?|trente|quarante|cinquante|soixante|cents?|mille|millions?|milliards?|et)";
  var FR_NUM = FR_WORD + "(?:[- ]" + FR_WORD + ")*";
  I.frenchWordsValue = function (text) {
    var toks = String(text).split(/[- ]/), total = 0, cur = 0;
    for (var i = 0; i < toks.length; i++) {
      var t = toks[i];
      if (t === "et") continue;
      if (t === "vingt" || t === "vingts") { cur = cur % 10 === 4 && cur % 100 !== 14 && i > 0 && toks[i - 1] === "quatre" ? cur - 4 + 80 : cur + 20; continue; }
      if (Object.prototype.hasOwnProperty.call(FR_N, t)) { cur += FR_N[t]; continue; }
      if (t === "cent" || t === "cents") { var hi = cur % 100; cur = cur - hi + (hi || 1) * 100; continue; }
      var scale = t === "mille" ? 1e3 : /^millions?$/.test(t) ? 1e6 : /^milliards?$/.test(t) ? 1e9 : 0;
      if (!scale) return null;
      total += (cur || 1) * scale; cur = 0;
    }
    return total + cur;
  };
  var EN_U = ["zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten", "eleven", "twelve", "thirteen", "fourteen", "fifteen",
    "sixteen", "seventeen", "eighteen", "nineteen"], EN_T = ["", "", "twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety"];
  function en1000(n) {
    var c = Math.floor(n / 100), r = n % 100, out = c ? EN_U[c] + " hundred" : "";
    if (r) out += (out ? " and " : "") + (r < 20 ? EN_U[r] : EN_T[Math.floor(r / 10)] + (r % 10 ? "-" + EN_U[r % 10] : ""));
    return out;
  }
  I.englishWords = function (n) {
    n = Math.floor(Math.abs(Number(n) || 0));
    if (!n) return "zero";
    var parts = [], sc = [[1e9, "billion"], [1e6, "million"], [1e3, "thousand"]];
    for (var i = 0; i < sc.length; i++) { var q = Math.floor(n / sc[i][0]); if (q) { parts.push(en1000(q) + " " + sc[i][1]); n -= q * sc[i][0]; } }
    if (n) parts.push(en1000(n));
    return parts.join(" ");
  };
  var AMOUNT = new RegExp("^(" + FR_NUM + ")(?: de)?(?: (\\S+))?(?: et (" + FR_NUM + ") centimes?)?$");
  function amount(m) {
    if (/^(et|de)$/.test(m[1])) return m[0];
    var v = I.frenchWordsValue(m[1]), c = m[3] ? I.frenchWordsValue(m[3]) : 0;
    if (v == null || c == null) return m[0];
    var cur = m[2] === "euro" || m[2] === "euros" ? (v === 1 ? "euro" : "euros") : m[2] || "";
    return I.englishWords(v) + (cur ? " " + cur : "") + (c ? " and " + I.englishWords(c) + " cent" + (c === 1 ? "" : "s") : "");
  }

  // Certificates: who signs, the pupil, the sentence of each kind.
  function who(x) {
    var m = /^(?:(.+), )?chef d'établissement (?:de (.+))?$/.exec(x.trim());
    return m ? (m[1] ? m[1] + ", " : "") + "head of " + (m[2] || "the school") : x;
  }
  function pupil(x) {
    var m = /^l'élève (.+?)(?:, (née?) le (\S+)(?: à (.+?))?)?, matricule (.+)$/.exec(x);
    return m ? "the pupil " + m[1] + (m[2] ? ", born on " + m[3] + (m[4] ? " in " + m[4] : "") : "") + ", registration number " + m[5] : x;
  }
  var DOCS = { "Certificat de scolarité": "Certificate of attendance", "Attestation d'inscription": "Certificate of enrolment", "Certificat de radiation": "Certificate of leaving" };

  var TERM = { "1er trimestre": "1st term", "2e trimestre": "2nd term", "3e trimestre": "3rd term", "1er semestre": "1st semester", "2e semestre": "2nd semester" };
  var term = function (x) { return TERM[x] || x; };
  var ord = function (n) { n = Number(n); var t = n % 100, u = n % 10; return n + (t > 10 && t < 14 ? "th" : u === 1 ? "st" : u === 2 ? "nd" : u === 3 ? "rd" : "th"); };
  var s = function (n) { return Number(n) === 1 ? "" : "s"; };
  var P = [
    [/^Aucune note saisie\. Tapez une note entre 0 et (.+), ou « abs » pour une absence ; Entrée passe à l'élève suivant\.$/, function (m) {
      return "No grade entered. Type a grade from 0 to " + m[1] + ", or “abs” for an absence; Enter moves to the next pupil."; }],
    [/^Supprimer le compte « (.+) » \?$/, function (m) { return "Delete the account “" + m[1] + "”?"; }],
    [/^Supprimer la classe « (.+) » et ses matières \?$/, function (m) { return "Delete the class “" + m[1] + "” and its subjects?"; }],
    [/^Supprimer « (.+) »( et toutes ses notes)? \?$/, function (m) { return "Delete “" + m[1] + "”" + (m[2] ? " and all its grades" : "") + "?"; }],
    [/^Supprimer la famille « (.+) » et ses tuteurs \?$/, function (m) { return "Delete the family “" + m[1] + "” and its guardians?"; }],
    [/^Élève inscrit : matricule (.+)\.$/, function (m) { return "Pupil enrolled: registration number " + m[1] + "."; }],
    [/^Tuteur ajouté : (.+)\.$/, function (m) { return "Guardian added: " + m[1] + "."; }],
    [/^Appel enregistré : (\d+) absent\(s\), (\d+) retard\(s\)\.$/, function (m) { return "Roll call saved: " + m[1] + " absent, " + m[2] + " late."; }],
    [/^✔ Appel fait par (.+) le (\S+) à (\S+) : (\d+) absent\(s\), (\d+) retard\(s\)\. Vous pouvez le corriger\.$/, function (m) {
      return "✔ Roll call taken by " + m[1] + " on " + m[2] + " at " + m[3] + ": " + m[4] + " absent, " + m[5] + " late. You may correct it."; }],
    [/^Année (.+) commencée\. L'année (.+) est dans les archives\.$/, function (m) { return "Year " + m[1] + " begun. The year " + m[2] + " is in the archives."; }],
    [/^Caisse du (.+) clôturée\.$/, function (m) { return "Cash desk of " + m[1] + " closed."; }],
    [/^Sauvegarde créée : (.*)$/, function (m) { return "Backup made: " + m[1]; }],
    [/^Lecture impossible : (.*)$/, function (m) { return "Cannot read: " + (m[1] === "fichier vide" ? "empty file" : m[1]); }],
    [/^Tapez le mot de passe de sauvegarde de « (.+) »\.$/, function (m) { return "Type the backup password of “" + m[1] + "”."; }],
    [/^Sauvegarde de sécurité faite avant la restauration : (.*)$/, function (m) { return "Safety backup made before the restore: " + m[1]; }],
    [/^Supprimer le compte à distance « (.+) » \? Ses connexions en cours sont coupées\.$/, function (m) { return "Delete the remote account “" + m[1] + "”? Its open sessions are cut."; }],
    [/^Renouveler la clé d'accès et le code de « (.+) » \? Les anciennes ne fonctionneront plus\.$/, function (m) { return "Renew the access key and code of “" + m[1] + "”? The old ones will stop working."; }],
    [/^Désactiver « (.+) » \? Ses connexions en cours sont coupées\.$/, function (m) { return "Disable “" + m[1] + "”? Its open sessions are cut."; }],
    [/^Compte à distance « (.*) »$/, function (m) { return "Remote account “" + m[1] + "”"; }],
    [/^Lecture de « (.+) »…$/, function (m) { return "Reading “" + m[1] + "”…"; }],
    [/^Export impossible : (.*)$/, function (m) { return "Export impossible: " + I.t(m[1], "en"); }],
    [/^Réparé : (.*)\.$/, function (m) { return "Repaired: " + m[1] + "."; }],
    [/^Connexion à distance avec le compte « (.*) »\.$/, function (m) { return "Remote sign-in with the account “" + m[1] + "”."; }],
    [/^Feuille de présence — (.+) — (.+)$/, function (m) { return "Attendance sheet — " + m[1] + " — " + I.t(m[2], "en"); }],
    [/^A : heures d'absence non justifiées · J : heures d'absence justifiées · R : retards\. Effectif : (\d+)\.$/, function (m) {
      return "A: hours of unexcused absence · J: hours of excused absence · R: late arrivals. Pupils: " + m[1] + "."; }],
    [/^plus faible (.+) · plus forte (.+)$/, function (m) { return "lowest " + m[1] + " · highest " + m[2]; }],
    [AMOUNT, amount],
    [/^(Certificat de scolarité|Attestation d'inscription|Certificat de radiation) (\S+)$/, function (m) { return DOCS[m[1]] + " " + m[2]; }],
    [/^Je soussigné\(e\), (.+), certifie que (l'élève .+), suit régulièrement les cours en classe de (.+) au titre de l'année scolaire (.*)\.$/, function (m) {
      return "I, the undersigned, " + who(m[1]) + ", certify that " + pupil(m[2]) + ", regularly attends classes in " + m[3] + " for the school year " + m[4] + "."; }],
    [/^Je soussigné\(e\), (.+), atteste que (l'élève .+), est inscrite? dans notre établissement en classe de (.+) pour l'année scolaire (.*)\.$/, function (m) {
      return "I, the undersigned, " + who(m[1]) + ", attest that " + pupil(m[2]) + ", is enrolled in our school in " + m[3] + " for the school year " + m[4] + "."; }],
    [/^Je soussigné\(e\), (.+), certifie que (l'élève .+), inscrite? en classe de (.+) pour l'année scolaire (.*), a quitté l'établissement le (\S+)\.$/, function (m) {
      return "I, the undersigned, " + who(m[1]) + ", certify that " + pupil(m[2]) + ", enrolled in " + m[3] + " for the school year " + m[4] + ", left the school on " + m[5] + "."; }],
    [/^La présente attestation est délivrée à l'intéressée? pour servir et valoir ce que de droit\.$/, function () { return "This attestation is issued to the person concerned for whatever purpose it may serve."; }],
    [/^Motif : (.*)\.$/, function (m) { return "Reason: " + I.t(m[1], "en") + "."; }],
    [/^(Il|Elle) est libre de tout engagement envers l'établissement à cette date\.$/, function (m) { return (m[1] === "Il" ? "He" : "She") + " is free of any commitment to the school from that date."; }],
    [/^Fait à (.*), le (\S+)$/, function (m) { return "Done at " + m[1] + ", on " + m[2]; }],
    [/^Famille (.+) — (\S+)$/, function (m) { return "Family " + m[1] + " — " + m[2]; }],
    [/^Frais dus : (.+) · payé : (.+) · reste :$/, function (m) { return "Fees due: " + m[1] + " · paid: " + m[2] + " · left:"; }],
    [/^(.+) — (Lundi|Mardi|Mercredi|Jeudi|Vendredi|Samedi), (\d+)(?:re|e) heure$/, function (m) { return m[1] + " — " + E[m[2]] + ", " + ord(m[3]) + " period"; }],
    [/^Année (\d{4}-\d{4})$/, function (m) { return "Year " + m[1]; }],
    [/^Reçu de paiement N° (.+)$/, function (m) { return "Payment receipt no. " + m[1]; }],
    [/^(.+) — matricule (.+)$/, function (m) { return m[1] + " — reg. no. " + m[2]; }],
    [/^(.+) \(frais (.+), payé (.+)\)$/, function (m) { return m[1] + " (fees " + m[2] + ", paid " + m[3] + ")"; }],
    [/^Tickets de (cantine|transport) — (.+)$/, function (m) { return (m[1] === "cantine" ? "Canteen" : "Transport") + " tickets — " + m[2]; }],
    [/^L'année (.+) va être close : une sauvegarde de fermeture est faite sur le serveur, les notes, résultats et paiements sont archivés \(Administration › Archives des années\), les décisions de fin d'année sont appliquées, puis la nouvelle année commence sans notes ni paiements\.$/, function (m) {
      return "The year " + (m[1] === "en cours" ? "in progress" : m[1]) + " is about to be closed: a closing backup is made on the server, grades, results and payments are archived (Administration › Archives of past years), the end-of-year decisions are applied, then the new year begins without grades or payments."; }],
    [/^N° (\S+)$/, function (m) { return "No. " + m[1]; }],
    [/^Aide — (.+)$/, function (m) { return "Help — " + I.t(m[1], "en"); }],
    [/^Bonjour (.+)\. Année scolaire (.+)\.$/, function (m) { return "Hello " + m[1] + ". School year " + m[2] + "."; }],
    [/^(\d+)(?:re|er|e) heure$/, function (m) { return ord(m[1]) + " period"; }],
    [/^(\d+)(?:re|er|e) h$/, function (m) { return ord(m[1]) + " p."; }],
    [/^(\d+)(?:re|er|e)( ex æquo)?( sur (\d+))?$/, function (m) { return ord(m[1]) + (m[2] ? " (tied)" : "") + (m[3] ? " of " + m[4] : ""); }],
    [/^Semaine du (.+) au (.+)\.$/, function (m) { return "Week of " + m[1] + " to " + m[2] + "."; }],
    [/^(\d+) élèves? \((\d+) filles?, (\d+) garçons?\) · imprimée le (.+)$/, function (m) { return m[1] + " pupil" + s(m[1]) + " (" + m[2] + " girl" + s(m[2]) + ", " + m[3] + " boy" + s(m[3]) + ") · printed on " + m[4]; }],
    [/^(.+) \(coef\. (.+)\)$/, function (m) { return m[1] + " (coef. " + m[2] + ")"; }],
    [/^(.+) — (devoir|composition|interrogation), poids (.+)$/, function (m) { return m[1] + " — " + E[m[2].charAt(0).toUpperCase() + m[2].slice(1)].toLowerCase() + ", weight " + m[3]; }],
    [/^Nouvelle évaluation — (.+) — ([^—]+)$/, function (m) { return "New assessment — " + m[1] + " — " + term(m[2]); }],
    [/^Bulletin trimestriel — (.+)$/, function (m) { return "Term report card — " + term(m[1]); }],
    [/^Bulletin de notes — (.+)$/, function (m) { return "Report card — " + term(m[1]); }],
    [/^Matricule : (.+)$/, function (m) { return "Reg. no.: " + m[1]; }],
    [/^Classe : (.+) · effectif (\d+)$/, function (m) { return "Class: " + m[1] + " · " + m[2] + " pupil" + s(m[2]); }],
    [/^Née? le ([^ ]+)( à (.+))?$/, function (m) { return "Born on " + m[1] + (m[2] ? " in " + m[3] : ""); }],
    [/^Absences : (.+) · Conduite : (.+)$/, function (m) { return "Absences: " + I.t(m[1], "en") + " · Conduct: " + (E[m[2]] || m[2]); }],
    [/^Absente? en (.+) : matières? non comptées? dans la moyenne du trimestre\.$/, function (m) { return "Absent in " + m[1] + ": not counted in the term's average."; }],
    [/^(\d+) h d'absence(?: \((\d+) justifiées?, (\d+) non justifiées?\))? · (\d+) retards?( \((\d+) min\))?$/, function (m) {
      return m[1] + " h of absence" + (m[2] != null ? " (" + m[2] + " excused, " + m[3] + " unexcused)" : "") + " · " + m[4] + " late arrival" + s(m[4]) + (m[5] ? " (" + m[6] + " min)" : ""); }],
    [/^Proclamation des résultats — (.+) — (.+)$/, function (m) { return "Proclamation of results — " + m[1] + " — " + (m[2] === "année scolaire" ? "school year" : term(m[2])); }],
    [/^Effectif : (\d+) · Félicitations : (\d+) · Encouragements : (\d+) · Tableau d'honneur : (\d+)$/, function (m) {
      return "Pupils: " + m[1] + " · Congratulations: " + m[2] + " · Encouragement: " + m[3] + " · Honour roll: " + m[4]; }],
    [/^Par matière — (.+)$/, function (m) { return "By subject — " + term(m[1]); }],
    [/^Répartition — (.+) — (.+)$/, function (m) { return "Distribution — " + (m[1] === "moyenne générale" ? "overall average" : m[1]) + " — " + term(m[2]); }],
    [/^Propositions : (\d+) passage\(s\), (\d+) à examiner par le conseil, (\d+) redoublement\(s\), (\d+) sans moyenne · décisions prises : (\d+) sur (\d+)\.$/, function (m) {
      return "Proposals: " + m[1] + " moving up, " + m[2] + " for the council to review, " + m[3] + " repeating, " + m[4] + " without average · decisions taken: " + m[5] + " of " + m[6] + "."; }],
    [/^Décisions de fin d'année — (.+)$/, function (m) { return "End-of-year decisions — " + m[1]; }],
    [/^Emploi du temps — (.+)$/, function (m) { return "Timetable — " + m[1]; }],
    [/^(.+) — épreuve du (.+)$/, function (m) { return m[1] + " — exam of " + m[2]; }],
    [/^Effectif : (\d+) · présents : (_+) · absents : (_+)$/, function (m) { return "Pupils: " + m[1] + " · present: " + m[2] + " · absent: " + m[3]; }],
    [/^Plan de salle — (.+)$/, function (m) { return "Seating plan — " + m[1]; }],
    [/^(.+) · (\d+) élève\(s\) placé\(s\)$/, function (m) { return m[1] + " · " + m[2] + " pupil" + s(m[2]) + " seated"; }],
    [/^Reçus N° (.+) à (.+) · (\d+) paiements?$/, function (m) { return "Receipts no. " + m[1] + " to " + m[2] + " · " + m[3] + " payment" + s(m[3]); }],
    [/^Aucune dépense sur l'année (.+)\.$/, function (m) { return "No expense in the year " + m[1] + "."; }],
    [/^(Cantine|Transport) \(liste affichée\) : (\d+) tickets? vendus?, (\d+) restants?\.$/, function (m) {
      return (m[1] === "Cantine" ? "Canteen" : "Transport") + " (list shown): " + m[2] + " ticket" + s(m[2]) + " sold, " + m[3] + " left."; }],
    [/^Identifiant de l'école : (.+) · version des données : (.+)$/, function (m) { return "School identifier: " + m[1] + " · data version: " + m[2]; }],
    [/^Périodes — année (.+)$/, function (m) { return "Terms — year " + m[1]; }],
    [/^Par défaut : (.+)$/, function (m) { return "Default: " + m[1]; }],
    [/^(\d+) élèves?, (\d+) notes?, (\d+) paiements? contrôlés? en (.+) ms$/, function (m) { return m[1] + " pupil" + s(m[1]) + ", " + m[2] + " grade" + s(m[2]) + ", " + m[3] + " payment" + s(m[3]) + " checked in " + m[4] + " ms"; }],
    [/^Publiés actuellement : (\d+) élèves? et (\d+) familles?\.$/, function (m) { return "Published now: " + m[1] + " pupil" + s(m[1]) + " and " + m[2] + " famil" + (Number(m[2]) === 1 ? "y" : "ies") + "."; }],
    [/^Année en cours : (.+)$/, function (m) { return "Current year: " + m[1]; }],
    [/^Carte scolaire (.+)$/, function (m) { return "School card " + m[1]; }],
    [/^(Montant|Frais annuels) \((.+)\)$/, function (m) { return (m[1] === "Montant" ? "Amount" : "Annual fees") + " (" + m[2] + ")"; }],
    [/^Fichiers en attente d'envoi vers le cloud : (\d+)$/, function (m) { return "Files waiting to be sent to the cloud: " + m[1]; }],
    [/^(\d+(?:er|e) (?:trimestre|semestre)) du (\d\d\/\d\d\/\d{4}) au (\d\d\/\d\d\/\d{4})( · conseil de classe le (\S+)( à (.+))?)?$/, function (m) {
      return term(m[1]) + " from " + m[2] + " to " + m[3] + (m[4] ? " · class council on " + m[5] + (m[6] ? " at " + m[7] : "") : ""); }],
    [/^Le (\S+) n'est dans aucun (trimestre|semestre) du calendrier : pas d'appel ce jour-là\.$/, function (m) { return m[1] + " is in no " + (m[2] === "trimestre" ? "term" : "semester") + " of the calendar: no roll call that day."; }],
    [/^Le (\S+) est un jour de congé \((.+)\) : pas d'appel ce jour-là\.$/, function (m) { return m[1] + " is a holiday (" + m[2] + "): no roll call that day."; }],
    [/^Le (\S+) est un (samedi|dimanche) : pas d'appel ce jour-là\.$/, function (m) { return m[1] + " is a " + (m[2] === "samedi" ? "Saturday" : "Sunday") + ": no roll call that day."; }],
    [/^Le (\S+) est dans le (.+), pas dans le (.+?)( \(du (\S+) au (\S+)\))?\.$/, function (m) {
      return m[1] + " is in the " + term(m[2]) + ", not in the " + term(m[3]) + (m[4] ? " (" + m[5] + " to " + m[6] + ")" : "") + "."; }],
    [/^Le (\S+) n'est dans aucune période du calendrier : choisissez une date du (.+?)( \(du (\S+) au (\S+)\))?\.$/, function (m) {
      return m[1] + " is in no term of the calendar: choose a date in the " + term(m[2]) + (m[3] ? " (" + m[4] + " to " + m[5] + ")" : "") + "."; }]
,
    [/^Bonjour (.+)\.$/, function (m) { return "Hello " + m[1] + "."; }],
    [/^Emploi du temps de (.+)$/, function (m) { return "Timetable of " + m[1]; }],
    [/^(\d+) heure\(s\) de cours par semaine\.$/, function (m) { return m[1] + " hour" + s(m[1]) + " of lessons a week."; }],
    [/^Aujourd'hui — (lundi|mardi|mercredi|jeudi|vendredi|samedi|dimanche) (\S+)$/, function (m) {
      return "Today — " + E[m[1].charAt(0).toUpperCase() + m[1].slice(1)] + " " + m[2]; }],
    [/^(\d+) élève\(s\) · coef\. (.+) · (\d+) devoir\(s\) à rendre cette semaine$/, function (m) {
      return m[1] + " pupil" + s(m[1]) + " · coef. " + m[2] + " · " + m[3] + " homework" + (Number(m[3]) === 1 ? "" : "s") + " due this week"; }]
  ];

  I.add(E, P);
})(typeof window !== "undefined" ? window : globalThis);
