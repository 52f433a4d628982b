// Translation of the application's texts: French is the application's own
// language, English the other one a user may choose. A text is translated
// when the table holds it whole, or when one of the patterns matches it
// (texts made of words and figures). No DOM here; also loadable in Node.
(function (root) {
  "use strict";
  var I = {};
  I.LANGS = [["fr", "Français"], ["en", "English"]];

  var EN = {
    // shell and menu
    "Général": "General", "Élèves": "Pupils", "Notes et résultats": "Grades and results", "Finances": "Finance", "Administration": "Administration",
    "Accueil": "Home", "Guide d'utilisation": "User guide", "Familles et tuteurs": "Families and guardians", "Classes et matières": "Classes and subjects",
    "Import et export (tableurs)": "Import and export (spreadsheets)", "Saisie des notes": "Grade entry", "Bulletins": "Report cards",
    "Paiements": "Payments", "Caisse du jour": "Cash desk", "Dépenses": "Expenses", "École": "School", "Utilisateurs": "Users",
    "Journal des opérations": "Activity log", "Contrôle de cohérence": "Consistency checks", "Sauvegarde automatique": "Automatic backup",
    "Accès à distance": "Remote access", "Se déconnecter": "Sign out", "Ancien bulletin": "Former report card", "Nouveau bulletin": "New report card",
    "Langue": "Language", "Calendrier de l'année": "School calendar", "Portail des familles": "Families' portal", "Tickets de cantine et de transport": "Canteen and transport tickets", "Frais et échéanciers": "Fees and schedules", "Relances des impayés": "Reminders of unpaid fees", "Tableau de bord financier": "Finance dashboard", "Total encaissé :": "Total received:", "Total des dépenses (liste affichée) :": "Total of the expenses (list shown):",
    "Profils et droits": "Profiles and rights", "Présences": "Attendance", "Cahier de textes": "Class diary",
    "Espace enseignant": "Teacher's space", "Conseil de classe": "Class council", "Archives des années": "Archives of past years",
    "Proclamation et classements": "Proclamation and rankings", "Statistiques": "Statistics", "Passage et décisions": "Promotion and decisions",
    "Relevés annuels": "Annual transcripts", "Certificats et attestations": "Certificates and attestations", "Cartes scolaires": "School cards",
    "Emplois du temps": "Timetables", "Feuilles d'examen": "Exam sheets", "Plans de salle": "Seating plans", "Documents": "Documents",
    "Personnel": "Staff", "Personnel et enseignants": "Staff and teachers", "Présences du personnel": "Staff attendance", "Salaires": "Salaries",
    "Prêts et avances": "Loans and advances", "Attestations de travail": "Work certificates",
    "Dossiers des élèves": "Pupils' files", "Convocations et messages": "Convocations and messages", "Planning des évaluations": "Assessment planning",
    "Administrateur": "Administrator", "Direction": "Head office", "Secrétariat": "Office", "Enseignant": "Teacher", "Parent": "Parent", "Élève": "Pupil",
    // common words
    "Imprimer": "Print", "Enregistrer": "Save", "Annuler": "Cancel", "Fermer": "Close", "Confirmer": "Confirm", "Retour": "Back", "Voir": "View",
    "Modifier": "Edit", "Supprimer": "Delete", "‹ Précédent": "‹ Previous", "Suivant ›": "Next ›", "Total": "Total", "Date": "Date",
    "Classe": "Class", "Toutes les classes": "All classes", "Nom": "Surname", "Prénom": "First name", "Sexe": "Sex", "Matricule": "Reg. no.",
    "Date de naissance": "Date of birth", "Lieu de naissance": "Place of birth", "Famille": "Family", "Numéro de famille": "Family no.",
    "Téléphone": "Telephone", "Observations": "Notes", "Nom et prénom": "Name", "Naissance": "Born", "Ligne": "Line", "Raison": "Reason",
    "Contenu": "Content", "Montant": "Amount", "Mode": "Means", "Motif": "Reason for payment", "Reçu": "Receipt", "Caissier": "Cashier",
    "Espèces": "Cash", "Chèque": "Cheque", "Virement": "Transfer", "Paiement mobile": "Mobile payment", "Carte": "Card",
    // spreadsheets
    "Importer des élèves (et leurs familles)": "Import pupils (and their families)", "Choisir un fichier…": "Choose a file…",
    "Aucun fichier choisi.": "No file chosen.", "Aperçu des élèves à inscrire": "Preview of the pupils to enrol", "Lignes refusées": "Refused lines",
    "Abandonner": "Discard", "Télécharger les lignes refusées": "Download the refused lines", "Exporter une liste": "Export a list",
    "Liste": "List", "Fichier CSV": "CSV file", "Classeur Excel (.xlsx)": "Excel workbook (.xlsx)", "Journal": "Log", "Classes": "Classes",
    "Listes de classe imprimées": "Printed class lists", "Colonnes": "Columns", "sans colonne vide": "no blank column",
    "3 colonnes vides": "3 blank columns", "5 colonnes vides": "5 blank columns", "8 colonnes vides": "8 blank columns",
    "Aucun élève dans cette classe.": "No pupil in this class.", "Aucune classe : créez d'abord les classes.": "No class: create the classes first.",
    "N°": "No.",
    // cash desk and expenses
    "Journée": "Day", "Clôturer la journée": "Close the day", "Rouvrir la journée": "Reopen the day", "Journée ouverte.": "Day open.",
    "Paiements de la journée": "Payments of the day", "Élève ou famille": "Pupil or family",
    "Aucun paiement enregistré ce jour-là.": "No payment recorded that day.", "Le caissier": "The cashier", "La direction": "The head office",
    "Totaux de la période": "Totals of the period", "Du": "From", "Au": "To", "Jour": "Day", "Clôture": "Closing", "ouverte": "open",
    "Aucun paiement sur cette période.": "No payment in this period.",
    "Nouvelle dépense": "New expense", "Tous les mois": "All months", "Toutes les catégories": "All categories", "Objet": "Item",
    "Catégorie": "Category", "Fournisseur": "Supplier", "N° de pièce": "Receipt no.", "Mode de paiement": "Means of payment",
    "Annuler la dépense": "Cancel the expense", "Mois": "Month", "Année": "Year", "Aucune dépense enregistrée.": "No expense recorded.",
    "Aucune dépense pour ces critères.": "No expense for these criteria.", "— choisir —": "— choose —",
    "Fournitures": "Supplies", "Entretien et réparations": "Upkeep and repairs", "Eau et électricité": "Water and electricity", "Loyer": "Rent",
    "Salaires et indemnités": "Salaries and allowances", "Transport": "Transport", "Cantine": "Canteen", "Communication": "Communication",
    "Examens": "Exams", "Impôts et taxes": "Taxes", "Autre": "Other",
    // consistency checks
    "Relancer le contrôle": "Check again", "Aucune anomalie : le document est cohérent.": "Nothing found: the document is consistent.",
    "Le mettre « sans classe »": "Set it “without class”", "Les mettre « sans classe »": "Set them “without class”", "Ouvrir la fiche": "Open the file",
    "Les détacher de cette famille": "Detach them from that family", "Supprimer ces matières et leurs notes": "Delete these subjects and their grades",
    "Supprimer ces notes": "Delete these grades", "Rattacher à la famille": "Move to the family", "Supprimer ces tuteurs": "Delete these guardians",
    "Retirer ces liens": "Remove these links", "Supprimer ces familles et leurs tuteurs": "Delete these families and their guardians",
    "Aucune réparation automatique : à vérifier à la main.": "No automatic repair: check by hand."
  };
  var MONTHS_FR = ["janvier", "février", "mars", "avril", "mai", "juin", "juillet", "août", "septembre", "octobre", "novembre", "décembre"];
  var MONTHS_EN = ["January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November", "December"];
  var s = function (n) { return Number(n) === 1 ? "" : "s"; };
  // Texts made of words and figures: [pattern, English form].
  var PATTERNS = [
    [/^Page (\d+) \/ (\d+) · (\d+) éléments$/, function (m) { return "Page " + m[1] + " / " + m[2] + " · " + m[3] + " items"; }],
    [/^· (Ancien|Nouveau) bulletin( · .+)?$/, function (m) { return "· " + (m[1] === "Ancien" ? "Former" : "New") + " report card" + (m[2] || ""); }],
    [/^\((\d+) paiements?\)(.*)$/, function (m) { return "(" + m[1] + " payment" + s(m[1]) + ")" + m[2]; }],
    [/^(\d+) éléments?$/, function (m) { return m[1] + " item" + s(m[1]); }],
    [/^Rapport de caisse du (.+)$/, function (m) { return "Cash report of " + m[1]; }],
    [/^Année scolaire ([^·]+)$/, function (m) { return "School year " + m[1]; }],
    [/^Liste de la classe (.+)$/, function (m) { return "Class list " + m[1]; }],
    [/^Totaux mensuels — année (.+)$/, function (m) { return "Monthly totals — year " + m[1]; }],
    [/^Inscrire (\d+) élèves?$/, function (m) { return "Enrol " + m[1] + " pupil" + s(m[1]); }],
    [/^Journée clôturée par (.+) le (.+) à (.+) : (\d+) paiements?, total (.+)\.$/, function (m) {
      return "Day closed by " + m[1] + " on " + m[2] + " at " + m[3] + ": " + m[4] + " payment" + s(m[4]) + ", total " + m[5] + "."; }],
    [/^clôturée par (.+?)( \(écart\))?$/, function (m) { return "closed by " + m[1] + (m[2] ? " (gap)" : ""); }],
    [new RegExp("^(" + MONTHS_FR.join("|") + ") (\\d{4})$"), function (m) { return MONTHS_EN[MONTHS_FR.indexOf(m[1])] + " " + m[2]; }],
    [/^(.+) — (Administrateur|Direction|Secrétariat|Enseignant|Parent|Élève)$/, function (m) { return m[1] + " — " + EN[m[2]]; }]
  ];

  // A screen's own texts come with the screen's file: exact texts, and
  // patterns as [RegExp, function (match) -> English].
  I.add = function (entries, patterns) {
    for (var k in entries) if (Object.prototype.hasOwnProperty.call(entries, k)) EN[k] = entries[k];
    if (patterns) for (var i = 0; i < patterns.length; i++) PATTERNS.push(patterns[i]);
  };

  I.table = function () { return EN; };
  I.patterns = function () { return PATTERNS; };
  I.norm = function (l) { return l === "en" ? "en" : "fr"; };

  // The text in language `lang`; the French text itself when no
  // translation is known. Blanks around the text are kept.
  I.t = function (text, lang) {
    if (I.norm(lang) === "fr" || text == null) return text;
    var str = String(text), m = /^(\s*)([\s\S]*?)(\s*)$/.exec(str), core = m[2];
    if (!core) return str;
    if (Object.prototype.hasOwnProperty.call(EN, core)) return m[1] + EN[core] + m[3];
    for (var i = 0; i < PATTERNS.length; i++) {
      var r = PATTERNS[i][0].exec(core);
      if (r) return m[1] + PATTERNS[i][1](r) + m[3];
    }
    return str;
  };

  root.OvI18n = I;
  if (typeof module !== "undefined") module.exports = I;
})(typeof window !== "undefined" ? window : globalThis);
