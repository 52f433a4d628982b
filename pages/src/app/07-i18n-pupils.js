// English of the guide's sections on the pupils' files, the convocations
// and messages and the planning of the assessments (the same text as
// docs/user-guide.en.md), of the report card's absence hours and of the
// register's documents left without a number. No DOM here; also loadable
// in Node.
(function (root) {
  "use strict";
  var I = root.OvI18n || (typeof require !== "undefined" ? require("./06-i18n.js") : null);
  var s = function (n) { return Number(n) === 1 ? "" : "s"; };
  I.add({
    // rights' parts and printed headings
    "Notes médicales": "Medical notes", "Convocations": "Convocations", "Messages": "Messages",
    "Convocations des parents": "Parents' convocations", "Oral": "Oral",
    // convocations and messages: a convocation "Tenue" is held, a message's "Objet" its subject
    "convocations|Tenue": "Held", "convocations|Objet": "Subject",
    "Convocation": "Convocation", "Message": "Message", "Suite": "Outcome", "imprimé": "printed", "portail": "portal",
    "portail des familles": "families' portal", "portail, imprimé": "portal, printed", "portail des familles, imprimé": "families' portal, printed",
    // pupil's file
    "⚕ à lire": "⚕ to read", "Allergies": "Allergies", "Traitement": "Treatment", "Médecin": "Doctor", "Voisin": "Neighbour",
    // convocation letter
    "Madame, Monsieur,": "Dear Sir or Madam,", "Aux parents de l'élève": "To the pupil's parents",
    "En cas d'empêchement, merci de prévenir le secrétariat afin de convenir d'un autre rendez-vous.":
      "Should you be unable to come, please tell the office so that another meeting can be arranged.",
    "Veuillez agréer, Madame, Monsieur, l'expression de nos salutations distinguées.": "Yours faithfully.",
    // planning of the assessments, in a year of terms or of semesters
    "Semestre": "Semester", "Choisissez le trimestre.": "Choose the term.", "Choisissez le semestre.": "Choose the semester.",
    "Aucune évaluation planifiée pour ce semestre.": "No assessment planned for this semester.",
    "Poids dans la moyenne du semestre": "Weight in the semester's average", "La note du semestre sans évaluation pèse 1.": "The semester grade without an assessment weighs 1.",
    "Des notes sont saisies : l'évaluation ne change plus de trimestre et ne se supprime pas.": "Grades are entered: the assessment no longer changes term and cannot be deleted.",
    "Des notes sont saisies : l'évaluation ne change plus de semestre et ne se supprime pas.": "Grades are entered: the assessment no longer changes semester and cannot be deleted.",
    // report card and class council
    "D'après les appels du trimestre (Présences)": "From the term's roll calls (Attendance)",
    // register of documents issued
    "sans numéro": "without number", "sans numéro (remplacé)": "without number (replaced)", "numéro en double": "number used twice",
    "Établir à nouveau": "Issue again",
    "Le serveur n'a pas confirmé l'enregistrement : le document n'a pas de numéro. Établissez-le à nouveau depuis le registre quand le serveur répond.":
      "The server did not confirm the saving: the document has no number. Issue it again from the register when the server answers.",
    // guide
    "Les heures d'absence du bulletin suivent une seule règle : dès que l'appel a été fait au moins une fois dans la classe pendant le trimestre, ce sont les appels qui comptent (« d'après les appels ») et la case du conseil de classe les affiche sans pouvoir les changer ; sinon, ce sont les heures tapées au conseil de classe (« saisies au conseil »).":
      "The hours of absence on the report card follow one rule: as soon as the roll has been called at least once in the class during the term, the roll calls count (“from the roll calls”) and the class council's box shows them without letting them be changed; otherwise, the hours typed at the class council count (“typed at the council”).",
    "La décision est enregistrée au même endroit que celle du conseil de classe (Notes et résultats › Conseil de classe, 3e trimestre) : l'une ou l'autre page la modifie, le bulletin, le relevé annuel et la clôture de l'année la lisent.":
      "The decision is recorded in the same place as the class council's (Grades and results › Class council, 3rd term): either page changes it; the report card, the annual transcript and the closing of the year read it.",
    "Chaque document reçoit un numéro, par exemple CS-2025-0007 : le type, l'année et le rang du document dans l'année, dans l'ordre où le serveur de l'école les a enregistrés, si bien que deux postes ne donnent jamais le même numéro, même sous le même compte. Il est inscrit au journal et au registre des documents délivrés, d'où il peut être réimprimé à l'identique. Si le serveur ne répond pas, le document reste « sans numéro » au registre et n'est pas imprimé : « Établir à nouveau » le refait quand le serveur répond.":
      "Each document gets a number, for example CS-2025-0007: the kind, the year and the rank of the document in the year, in the order in which the school's server recorded them, so that two computers never give the same number, even under the same account. It is written to the log and to the register of the documents issued, from which it can be printed again identically. If the server does not answer, the document stays “without number” in the register and is not printed: “Issue again” makes it again when the server answers.",
    "Élèves › Dossiers des élèves : la liste des élèves (recherche par nom, prénom ou matricule, filtre par classe, 50 par page) avec, pour chacun, le nombre de personnes à prévenir et de documents remis. « Ouvrir » affiche le dossier : identité, photo, famille et tuteurs, notes médicales, personnes à prévenir en cas d'urgence, documents remis, parcours et suivi des convocations et messages. « Imprimer le dossier » l'imprime.":
      "Pupils › Pupils' files: the list of pupils (search by surname, first name or registration number, filter by class, 50 a page) with, for each one, the number of emergency contacts and of documents handed in. “Open” shows the file: identity, photo, family and guardians, medical notes, persons to call in an emergency, documents handed in, history and follow-up of convocations and messages. “Print the file” prints it.",
    "Les notes médicales (santé, allergies, traitement, médecin traitant) sont confidentielles : seuls l'administration, la direction et le secrétariat les lisent et les modifient ; les enseignants consultent le reste du dossier sans le modifier et ne voient pas ces notes. Le journal indique qui a mis à jour les notes médicales, jamais ce qu'elles disent.":
      "Medical notes (health, allergies, treatment, family doctor) are confidential: only the administration, the head office and the office read and change them; teachers read the rest of the file without changing it and do not see these notes. The log says who updated the medical notes, never what they say.",
    "Le parcours reprend les années closes (Administration › Archives des années) où l'élève figure, avec sa classe, sa moyenne annuelle et la décision du conseil, puis l'année en cours.":
      "The history takes up the closed years (Administration › Archives of past years) in which the pupil appears, with his class, his year average and the council's decision, then the current year.",
    "Élèves › Convocations et messages › Convocations : « Nouvelle convocation » choisit la classe et l'élève, la date, l'heure, le lieu, le motif et l'objet ; la lettre de convocation adressée au tuteur s'affiche aussitôt pour être imprimée (« Lettre » la réimprime). L'état (prévue, tenue, famille absente, reportée, annulée) et le suivi (ce qui a été dit ou décidé, daté) se notent dans la convocation.":
      "Pupils › Convocations and messages › Convocations: “New convocation” chooses the class and the pupil, the date, the time, the place, the reason and the subject; the convocation letter addressed to the guardian is shown at once to be printed (“Letter” prints it again). The state (planned, held, family absent, postponed, cancelled) and the follow-up (what was said or decided, dated) are noted in the convocation.",
    "Messages aux familles : un message va à la famille d'un élève ou à toute une classe. « Enregistrer et imprimer » le garde dans le dossier de chaque élève concerné et imprime une lettre par élève. Quand le portail des familles est activé (Administration › Portail des familles), « Publier sur le portail » le marque pour le portail, qui le reprend pour les élèves qu'il publie ; le serveur de l'école n'envoie lui-même aucun message au dehors.":
      "Messages to families: a message goes to the family of one pupil or to a whole class. “Save and print” keeps it in the file of each pupil concerned and prints one letter a pupil. When the families' portal is enabled (Administration › Families' portal), “Publish on the portal” marks it for the portal, which takes it up for the pupils it publishes; the school's server itself sends no message outside.",
    "Le secrétariat et la direction convoquent et écrivent ; les enseignants consultent.":
      "The office and the head office convene and write; teachers read.",
    "Notes et résultats › Planning des évaluations : pour une classe et un trimestre, les évaluations prévues avec leur date, leur matière, leur type (devoir, composition, interrogation, oral, travaux pratiques) et leur poids, et l'avancement de la saisie des notes (prévue, saisie en cours, notes saisies). « Planifier une évaluation » en ajoute une ; « Modifier » change sa date, son nom, son type ou son poids.":
      "Grades and results › Assessment planning: for a class and a term, the planned assessments with their date, subject, kind (homework test, exam, quiz, oral, practical work) and weight, and how far their grade entry has got (planned, entry in progress, grades entered). “Plan an assessment” adds one; “Edit” changes its date, name, kind or weight.",
    "Ce sont les évaluations de la saisie des notes : « Saisir les notes » ouvre la saisie sur l'évaluation, et ses notes comptent pour son poids dans la moyenne du trimestre reportée sur le bulletin. Une évaluation dont des notes sont saisies ne change plus de trimestre et ne se supprime pas. Deux évaluations de la classe le même jour sont signalées.":
      "These are the assessments of grade entry: “Enter the grades” opens grade entry on the assessment, and its grades count with its weight in the term average carried to the report card. An assessment with grades entered no longer changes term and cannot be deleted. Two assessments of the class on the same day are flagged.",
    "Un enseignant planifie les évaluations de ses matières ; le secrétariat consulte le planning.":
      "A teacher plans the assessments of his subjects; the office reads the planning."
  }, [
    // convocation letter
    [/^À l'attention de (.+)$/, function (m) {
      return "For the attention of " + m[1].replace(/^Famille (.+)$/, "the $1 family").replace(/\(([^()]+)\)$/, function (x, l) { return "(" + I.t(l, "en") + ")"; }); }],
    [/^Nous vous prions de bien vouloir vous présenter à (.+?) le (\S+) à (.*?)(?:, (.+?))?, au sujet de votre (fille|enfant) (.+?)(?: \(matricule ([^()]+)\))?\.$/, function (m) {
      return "We kindly ask you to come to " + (m[1] === "l'établissement" ? "the school" : m[1]) + " on " + m[2] + " at " + m[3].replace(" h ", ":") + (m[4] ? ", " + m[4] : "") +
        ", about your " + (m[5] === "fille" ? "daughter" : "child") + " " + m[6] + (m[7] ? " (reg. no. " + m[7] + ")" : "") + "."; }],
    [/^En cas d'empêchement, merci de prévenir le secrétariat au (.+) afin de convenir d'un autre rendez-vous\.$/, function (m) {
      return "Should you be unable to come, please tell the office on " + m[1] + " so that another meeting can be arranged."; }],
    // pupil's file
    [/^Matricule (\S+) · (fille|garçon)(?: · née? le (\S+)(?: à (.+))?)?$/, function (m) {
      return "Reg. no. " + m[1] + " · " + (m[2] === "fille" ? "girl" : "boy") + (m[3] ? " · born on " + m[3] + (m[4] ? " in " + m[4] : "") : ""); }],
    [/^Classe : (.+) · Famille : (.+)$/, function (m) { return "Class: " + m[1] + " · Family: " + m[2].replace(/, tél\. (.+)$/, ", tel. $1"); }],
    [/^Tuteurs : (.+)$/, function (m) { return "Guardians: " + m[1].replace(/\(([^()]+)\)/g, function (x, l) { return "(" + I.t(l, "en") + ")"; }); }],
    [/^(Notes|Allergies|Traitement|Médecin) : (.+)$/, function (m) { return { Notes: "Notes", Allergies: "Allergies", Traitement: "Treatment", "Médecin": "Doctor" }[m[1]] + ": " + m[2]; }],
    [/^(\d{4}-\d{4}) \(en cours\)$/, function (m) { return m[1] + " (current)"; }],
    [/^(Prévue|Tenue|Famille absente|Reportée|Annulée) · (.+)$/, function (m) { return { "Prévue": "Planned", "Tenue": "Held", "Famille absente": "Family absent", "Reportée": "Postponed", "Annulée": "Cancelled" }[m[1]] + " · " + m[2]; }],
    // report card
    [/^(\d+) heures? \((d'après les appels|saisies au conseil)\)$/, function (m) {
      return m[1] + " hour" + s(m[1]) + " (" + (m[2] === "saisies au conseil" ? "typed at the council" : "from the roll calls") + ")"; }],
    [/^Poids du (trimestre|semestre) par matière \(la note du \1 saisie sans évaluation pèse 1\) : (.+)\.$/, function (m) {
      var w = m[1] === "semestre" ? "semester" : "term";
      return w.charAt(0).toUpperCase() + w.slice(1) + " weights per subject (the " + w + " grade entered without an assessment weighs 1): " + m[2] + "."; }]
  ]);
})(typeof window !== "undefined" ? window : globalThis);
