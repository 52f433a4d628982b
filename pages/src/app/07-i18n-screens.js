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
    "Non justifiées": "Unexcused", "Minutes de retard": "Minutes late", "Le surveillant général": "The senior supervisor",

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
    "Directeur ou directrice": "Head teacher", "Ville": "Town", "Monnaie": "Currency", "Décimales des moyennes": "Decimals of averages", "2 (ex. 11,60)": "2 (e.g. 11.60)",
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
    "Profil": "Profile", "Familles": "Families", "Numéros": "Numbers", "Évaluations": "Assessments", "Appréciations": "Comments", "Vie scolaire": "School life",
    "Décisions du conseil": "Council's decisions", "Archives": "Archives", "Tickets": "Tickets", "Calendrier": "Calendar", "Appels": "Roll calls", "Seuils": "Thresholds",
    "Passages": "Promotions", "Certificats": "Certificates", "Notes": "Grades", "École": "School", "Cahier de textes": "Class diary", "Emplois du temps": "Timetables",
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

  var TERM = { "1er trimestre": "1st term", "2e trimestre": "2nd term", "3e trimestre": "3rd term", "1er semestre": "1st semester", "2e semestre": "2nd semester" };
  var term = function (x) { return TERM[x] || x; };
  var ord = function (n) { n = Number(n); var t = n % 100, u = n % 10; return n + (t > 10 && t < 14 ? "th" : u === 1 ? "st" : u === 2 ? "nd" : u === 3 ? "rd" : "th"); };
  var s = function (n) { return Number(n) === 1 ? "" : "s"; };
  var P = [
    [/^Aucune note saisie\. Tapez une note entre 0 et (.+), ou « abs » pour une absence ; Entrée passe à l'élève suivant\.$/, function (m) {
      return "No grade entered. Type a grade from 0 to " + m[1] + ", or “abs” for an absence; Enter moves to the next pupil."; }],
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
    [/^Absences : (.+) · Conduite : (.+)$/, function (m) { return "Absences: " + m[1] + " · Conduct: " + (E[m[2]] || m[2]); }],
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
    [/^(.+) du (\d\d\/\d\d\/\d{4}) au (\d\d\/\d\d\/\d{4})( · conseil de classe le (\S+)( à (.+))?)?$/, function (m) {
      return term(m[1]) + " from " + m[2] + " to " + m[3] + (m[4] ? " · class council on " + m[5] + (m[6] ? " at " + m[7] : "") : ""); }],
    [/^Le (\S+) n'est dans aucun (trimestre|semestre) du calendrier : pas d'appel ce jour-là\.$/, function (m) { return m[1] + " is in no " + (m[2] === "trimestre" ? "term" : "semester") + " of the calendar: no roll call that day."; }],
    [/^Le (\S+) est un jour de congé \((.+)\) : pas d'appel ce jour-là\.$/, function (m) { return m[1] + " is a holiday (" + m[2] + "): no roll call that day."; }],
    [/^Le (\S+) est un (samedi|dimanche) : pas d'appel ce jour-là\.$/, function (m) { return m[1] + " is a " + (m[2] === "samedi" ? "Saturday" : "Sunday") + ": no roll call that day."; }],
    [/^Le (\S+) est dans le (.+), pas dans le (.+?)( \(du (\S+) au (\S+)\))?\.$/, function (m) {
      return m[1] + " is in the " + term(m[2]) + ", not in the " + term(m[3]) + (m[4] ? " (" + m[5] + " to " + m[6] + ")" : "") + "."; }],
    [/^Le (\S+) n'est dans aucune période du calendrier : choisissez une date du (.+?)( \(du (\S+) au (\S+)\))?\.$/, function (m) {
      return m[1] + " is in no term of the calendar: choose a date in the " + term(m[2]) + (m[3] ? " (" + m[4] + " to " + m[5] + ")" : "") + "."; }]
  ];

  I.add(E, P);
})(typeof window !== "undefined" ? window : globalThis);
