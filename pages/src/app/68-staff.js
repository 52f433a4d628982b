// Staff: records of the staff and teachers (apart from the sign-in
// accounts, linked to one when there is one), their absences and lateness
// with the monthly totals, salaries (standing elements, the month's
// elements, pay slips and the pay journal), loans and advances deducted
// from the pay, and work certificates printed from the record.
//
// Document members: "staff" (the records), "staffAttendance" (id
// "pa|record|date"), "salaries" (id "sal|record": the standing elements),
// "payslips" (id "ps|record|month": the month's elements, and once
// established its figures and what it took off the loans), "loans",
// "staffCertificates" (remplacePar on a document left without a number and
// made again). The per-user counters "seq.attest_<user id>" of an earlier
// version are no longer raised.
(function () {
  "use strict";
  var App = window.OvApp, L = window.OvLogic, S = window.OvStaff, U = App.ui, h = U.h;
  var PAGE = 50;
  var COLL = new Intl.Collator("fr", { sensitivity: "base", numeric: true });
  ["staff", "staffAttendance", "salaries", "payslips", "loans", "staffCertificates"].forEach(function (n) { if (App.LISTS.indexOf(n) < 0) App.LISTS.push(n); });

  if (window.OvI18n) OvI18n.add({
    "Nouvelle fiche": "New record", "Fonction": "Function", "Contrat": "Contract", "Embauche": "Hired", "Fin de contrat": "End of contract",
    "Compte": "Account", "Matières enseignées": "Subjects taught", "Toutes les fonctions": "All functions", "Tous les contrats": "All contracts",
    "Avec les personnes parties": "With the people who left", "Aucune fiche pour ces critères.": "No record for these criteria.",
    "Aucune fiche du personnel : créez-en une avec « Nouvelle fiche ».": "No staff record: make one with “New record”.",
    "Absences et retards": "Absences and lateness", "Totaux du mois": "Totals of the month", "Nouvelle absence ou retard": "New absence or lateness",
    "Personne": "Person", "Retard": "Lateness", "Justifiée": "Justified", "Non justifiée": "Not justified",
    "Éléments de salaire": "Salary elements", "Bulletins de paie": "Pay slips", "Journal de paie": "Pay journal", "Salaire de base": "Base salary",
    "Taux horaire": "Hourly rate", "Primes": "Bonuses", "Retenues": "Deductions", "Brut": "Gross", "Net à payer": "Net pay",
    "Éléments du mois": "The month's elements", "Établir": "Establish", "Rouvrir": "Reopen", "Établi": "Established", "À établir": "To establish",
    "Nouveau prêt ou avance": "New loan or advance", "Prêt": "Loan", "Avance sur salaire": "Salary advance", "Échéancier": "Schedule",
    "Remboursé": "Paid back", "Reste dû": "Still due", "Retenue mensuelle": "Monthly deduction", "Première retenue": "First deduction",
    "Attestation de travail": "Work attestation", "Certificat de travail": "Work certificate", "Établir et imprimer": "Make and print",
    "Registre des attestations délivrées": "Register of the attestations made", "Réimprimer": "Print again"
  }, [
    [/^Bulletin de paie — (.+)$/, function (m) { return "Pay slip — " + I18nMonth(m[1]); }],
    [/^Journal de paie — (.+)$/, function (m) { return "Pay journal — " + I18nMonth(m[1]); }]
  ]);

  // The texts of the records, attendance, pay, loans and certificates,
  // their messages and the texts made with figures and names.
  if (window.OvI18n) OvI18n.add({
    "CDI (durée indéterminée)": "CDI (permanent)", "CDD (durée déterminée)": "CDD (fixed-term)", "Vacataire (payé à l'heure)": "Hourly (paid by the hour)",
    "Stagiaire": "Trainee", "CDI": "Permanent", "CDD": "Fixed-term", "Vacataire": "Hourly",
    "Directeur": "Head teacher", "Directeur des études": "Director of studies", "Censeur": "Deputy head", "Surveillant général": "Senior supervisor",
    "Surveillant": "Supervisor", "Secrétaire": "Secretary", "Comptable": "Accountant", "Caissier": "Cashier", "Bibliothécaire": "Librarian",
    "Infirmier": "Nurse", "Agent d'entretien": "Caretaker", "Gardien": "Guard", "Chauffeur": "Driver", "Cuisinier": "Cook",
    "Les fiches du personnel sont distinctes des comptes de connexion (Administration › Utilisateurs) ; une fiche peut être liée au compte de la personne.":
      "Staff records are apart from the sign-in accounts (Administration › Users); a record may be linked to the person's account.",
    "Aucune fiche du personnel : créez d'abord les fiches (Personnel › Personnel et enseignants).": "No staff record: make the records first (Staff › Staff and teachers).",
    "Rechercher (nom, prénom, fonction, matricule, téléphone)": "Search (surname, first name, function, reg. no., telephone)",
    "Homme": "Man", "Femme": "Woman", "ex. Enseignant": "e.g. Teacher", "ex. Mathématiques, Physique": "e.g. Mathematics, Physics",
    "— aucun compte —": "— no account —", "Nouvelle fiche du personnel": "New staff record", "Date d'embauche": "Hiring date",
    "Compte de connexion": "Sign-in account", "facultatif": "optional", "vide tant que la personne est en poste": "empty while the person is in post", "Motif ou observation": "Reason or remark",
    "Supprimer la fiche": "Delete the record", "compte supprimé": "account deleted",
    "Fiche du personnel supprimée": "Staff record deleted", "Fiche du personnel créée": "Staff record made", "Fiche du personnel modifiée": "Staff record changed",
    "Adresse électronique": "Email address", "Tél.": "Tel.",
    "Rechercher une personne": "Search a person", "Jours d'absence": "Days of absence", "dont justifiés": "of which justified", "non justifiés": "not justified",
    "Une journée d'absence non justifiée est retenue sur le salaire du mois (un trentième du salaire de base par jour).":
      "A day of unjustified absence is deducted from the month's salary (one thirtieth of the base salary a day).",
    "fiche supprimée": "record deleted", "Absence (demi-journée)": "Absence (half day)", "Absence (journée)": "Absence (whole day)",
    "justifiée": "justified", "non justifiée": "not justified", "Justifiée": "Justified",
    "Aucune absence ni aucun retard du personnel ce mois-ci.": "No absence and no lateness of the staff this month.",
    "Une journée": "A whole day", "Une demi-journée": "Half a day", "ex. Maladie (certificat médical)": "e.g. Illness (medical certificate)", "Durée": "Length",
    "Absence ou retard du personnel": "Staff absence or lateness", "Absence du personnel supprimée": "Staff absence deleted",
    "Absence du personnel": "Staff absence", "Absence du personnel modifiée": "Staff absence changed",
    "Une absence ou un retard est déjà inscrit ce jour-là pour cette personne : modifiez-le.": "An absence or a lateness is already recorded that day for this person: edit it.",
    "Personne en poste ce mois-ci pour ces critères.": "Nobody in post this month for these criteria.",
    "Prime de transport : 10 000": "Transport bonus: 10 000", "Cotisation sociale : 5 %\nMutuelle : 2 000": "Social contribution: 5 %\nHealth insurance: 2 000",
    "Prime d'examen : 5 000": "Exam bonus: 5 000", "Retenue exceptionnelle : 1 000": "Exceptional deduction: 1 000",
    "Prêts et avances": "Loans and advances", "État": "State", "établi": "established", "✔ établi": "✔ established", "à établir": "to establish",
    "sans éléments de salaire": "no salary elements", "Totaux": "Totals", "Établi le": "Established on", "Le comptable": "The accountant",
    "« Établir » arrête le bulletin du mois avec les éléments de salaire, les éléments du mois, les absences non justifiées et les retenues des prêts et avances ; il peut ensuite être imprimé à l'identique.":
      "“Establish” fixes the month's slip with the salary elements, the month's elements, the unjustified absences and the deductions of loans and advances; it can then be printed identically.",
    "Imprimer les bulletins établis": "Print the established slips",
    "vide pour un vacataire payé à l'heure": "empty for hourly staff paid by the hour", "pour les heures du mois": "for the month's hours",
    "Primes fixes, une par ligne": "Standing bonuses, one a line", "« libellé : montant »": "“label: amount”",
    "Retenues fixes, une par ligne": "Standing deductions, one a line", "« libellé : montant » ou « libellé : taux % » du brut": "“label: amount” or “label: rate %” of the gross",
    "Salaire de base invalide.": "Invalid base salary.", "Taux horaire invalide.": "Invalid hourly rate.", "Heures effectuées": "Hours worked",
    "aucun taux horaire dans les éléments de salaire": "no hourly rate in the salary elements", "Primes du mois, une par ligne": "Bonuses of the month, one a line",
    "Retenues du mois, une par ligne": "Deductions of the month, one a line", "Heures invalides (nombre de 0 à 400).": "Invalid hours (a number from 0 to 400).",
    "Ce bulletin est déjà établi.": "This slip is already established.", "Rouvrir le bulletin": "Reopen the slip", "Bulletin de paie rouvert": "Pay slip reopened",
    "Aucun bulletin établi pour ce mois.": "No slip established for this month.", "Libellé": "Label", "Base": "Base", "Gains": "Earnings",
    "Prime": "Bonus", "Retenue": "Deduction", "Absences non justifiées": "Unjustified absences", "Remboursement d'avance": "Repayment of advance",
    "Remboursement de prêt": "Repayment of loan", "L'employé(e)": "The employee", "(lu et approuvé)": "(read and approved)",
    "En cours": "Running", "Soldés": "Paid off", "Nature": "Kind", "annulé": "cancelled",
    "Aucun prêt ni aucune avance pour ces critères.": "No loan and no advance for these criteria.",
    "Les remboursements sont retenus sur les bulletins de paie, à partir du mois de la première retenue, sans jamais rendre le net négatif ; ce qui n'a pas pu être retenu reste dû et passe aux mois suivants.":
      "Repayments are deducted on the pay slips, from the month of the first deduction, never making the net negative; what could not be deducted stays due and moves on to the following months.",
    "calculée d'après le nombre de mois": "computed from the number of months", "ex. Frais médicaux": "e.g. Medical costs",
    "une avance est retenue en une fois, sur le salaire du mois": "an advance is deducted at once, on the month's salary",
    "Nombre de mois": "Number of months", "Accordé le": "Granted on", "Première retenue (mois)": "First deduction (month)",
    "Prêt au personnel": "Staff loan", "Annuler le prêt": "Cancel the loan", "Prêt au personnel annulé": "Staff loan cancelled",
    "retenu": "deducted", "prévu": "planned", "Établir un document": "Make a document", "Attestation délivrée": "Attestation made",
    "Rechercher (numéro, nom)": "Search (number, name)", "Aucune attestation délivrée pour ces critères.": "No attestation made for these criteria.",
    "Indiquez le nom.": "Give the surname.", "Indiquez la fonction.": "Give the function.", "Choisissez le contrat.": "Choose the contract.",
    "Indiquez la date d'embauche.": "Give the hiring date.", "Date de fin de contrat invalide.": "Invalid end date of the contract.",
    "La fin du contrat précède l'embauche.": "The end of the contract comes before the hiring.", "Adresse électronique invalide.": "Invalid email address.",
    "Ce compte est déjà lié à une autre fiche.": "This account is already linked to another record.", "Choisissez la personne.": "Choose the person.",
    "Indiquez la date.": "Give the date.", "Durée d'absence : une journée ou une demi-journée.": "Length of absence: a whole day or half a day.",
    "Minutes de retard : nombre entier de 1 à 480.": "Minutes late: a whole number from 1 to 480.", "Choisissez absence ou retard.": "Choose absence or lateness.",
    "Indiquez le montant.": "Give the amount.", "Indiquez le mois de la première retenue.": "Give the month of the first deduction.",
    "Indiquez la retenue mensuelle.": "Give the monthly deduction.", "La retenue mensuelle dépasse le montant.": "The monthly deduction is more than the amount.",
    "Choisissez le document.": "Choose the document.", "La fiche n'a pas de date d'embauche.": "The record has no hiring date.",
    "Le certificat de travail se délivre à la fin du contrat : indiquez d'abord la date de fin sur la fiche.":
      "The work certificate is made at the end of the contract: first give the end date on the record.",
    "Cette personne a quitté l'établissement : délivrez un certificat de travail.": "This person has left the school: make a work certificate.",
    "Il nous quitte libre de tout engagement.": "He leaves us free of any commitment.", "Elle nous quitte libre de tout engagement.": "She leaves us free of any commitment.",
    "Le présent certificat est délivré pour servir et valoir ce que de droit.": "This certificate is issued for whatever purpose it may serve.",
    "La présente attestation est délivrée à l'intéressé pour servir et valoir ce que de droit.": "This attestation is issued to the person concerned for whatever purpose it may serve.",
    "La présente attestation est délivrée à l'intéressée pour servir et valoir ce que de droit.": "This attestation is issued to the person concerned for whatever purpose it may serve."
  }, [
    [/^Fiche de (.+)$/, function (m) { return "Record of " + m[1]; }],
    [/^Supprimer la fiche de (.+) \?$/, function (m) { return "Delete the record of " + m[1] + "?"; }],
    [/^(parti le|jusqu'au) (\d\d\/\d\d\/\d{4})$/, function (m) { return (m[1] === "parti le" ? "left on " : "until ") + m[2]; }],
    [/^Retard \((\d+) min\)$/, function (m) { return "Late (" + m[1] + " min)"; }],
    [/^non justifiée : (.+)$/, function (m) { return "not justified: " + m[1]; }],
    [/^Absence ou retard du (\d\d\/\d\d\/\d{4})$/, function (m) { return "Absence or lateness of " + m[1]; }],
    [/^Total \((\d+) personnes?\)$/, function (m) { return "Total (" + m[1] + (m[1] === "1" ? " person)" : " people)"); }],
    [/^(\d+) bulletin\(s\) pas encore établi\(s\) : leurs montants sont calculés d'après les éléments actuels\.$/, function (m) {
      return m[1] + " slip(s) not established yet: their amounts are computed from the current elements."; }],
    [/^(\d+) bulletin\(s\) de paie — (.+)$/, function (m) { return m[1] + " pay slip(s) — " + I18nMonth(m[2]); }],
    [/^Présences du personnel — (.+)$/, function (m) { return "Staff attendance — " + I18nMonth(m[1]); }],
    [/^Période : (.+)$/, function (m) { return "Period: " + I18nMonth(m[1]); }],
    [/^par (.+)$/, function (m) { return "by " + m[1]; }],
    [/^(\d\d\/\d\d\/\d{4}) par (.*)$/, function (m) { return m[1] + " by " + m[2]; }],
    [/^(Éléments de salaire|Éléments du mois) — (.+)$/, function (m) { return (m[1] === "Éléments de salaire" ? "Salary elements — " : "The month's elements — ") + I18nMonth(m[2]); }],
    [/^(Salaire de base mensuel|Taux horaire|Montant|Retenue mensuelle) \(([^()]*)\)$/, function (m) {
      return { "Salaire de base mensuel": "Monthly base salary", "Taux horaire": "Hourly rate", "Montant": "Amount", "Retenue mensuelle": "Monthly deduction" }[m[1]] + " (" + m[2] + ")"; }],
    [/^(Primes|Retenues) — Ligne (\d+) : (.+)$/, function (m) { return (m[1] === "Primes" ? "Bonuses" : "Deductions") + " — Line " + m[2] + ": " + lineFault(m[3]); }],
    [/^Ligne (\d+) : (.+)$/, function (m) { return "Line " + m[1] + ": " + lineFault(m[2]); }],
    [/^au taux de (.+) de l'heure$/, function (m) { return "at the rate of " + m[1] + " an hour"; }],
    [/^Indiquez d'abord les éléments de salaire de (.+)\.$/, function (m) { return "First give the salary elements of " + m[1] + "."; }],
    [/^Rouvrir le bulletin de (.+) pour (.+) \? Il sera recalculé quand il sera établi de nouveau\.( Des bulletins de mois suivants ont déjà retenu des remboursements : ils ne changent pas\.)?$/, function (m) {
      return "Reopen the slip of " + m[1] + " for " + I18nMonth(m[2]) + "? It will be computed again when it is established again." + (m[3] ? " Slips of later months have already deducted repayments: they do not change." : ""); }],
    [/^Arrêté le présent bulletin à la somme nette de (.+)\.$/, function (m) { return "This slip is closed at the net sum of " + window.OvI18n.t(m[1], "en") + "."; }],
    [/^(\d+(?:[,.]\d+)?) j \/ 30 de (.+)$/, function (m) { return m[1] + " d / 30 of " + m[2]; }],
    [/^(\d+(?:[,.]\d+)?) j × (.+)$/, function (m) { return m[1] + " d × " + m[2]; }],
    [/^(\d+(?:[,.]\d+)?) % de (.+)$/, function (m) { return m[1] + " % of " + m[2]; }],
    [/^reste (.+)$/, function (m) { return "left " + m[1]; }],
    [/^Remboursement (d'avance|de prêt) \((.+)\)$/, function (m) { return (m[1] === "d'avance" ? "Repayment of advance" : "Repayment of loan") + " (" + m[2] + ")"; }],
    [/^(Avance sur salaire|Prêt) — (.+)$/, function (m) { return (m[1] === "Prêt" ? "Loan" : "Salary advance") + " — " + m[2]; }],
    [/^accordée? le (\d\d\/\d\d\/\d{4})$/, function (m) { return "granted on " + m[1]; }],
    [/^dès (.+)$/, function (m) { return "from " + I18nMonth(m[1]); }],
    [/^Annuler ce prêt ou cette avance de (.+) \? Rien n'a encore été retenu\.$/, function (m) { return "Cancel this loan or advance of " + m[1] + "? Nothing has been deducted yet."; }],
    [/^Échéancier — (avance sur salaire|prêt)$/, function (m) { return "Schedule — " + (m[1] === "prêt" ? "loan" : "salary advance"); }],
    [/^(.*) · (.+) accordée? le (\d\d\/\d\d\/\d{4})( \(.*\))? · retenue mensuelle (.+)$/, function (m) {
      return m[1] + " · " + m[2] + " granted on " + m[3] + (m[4] || "") + " · monthly deduction " + m[5]; }],
    [/^Annulé par (.*) le (\d\d\/\d\d\/\d{4})$/, function (m) { return "Cancelled by " + m[1] + " on " + m[2]; }],
    [/^(.+) \(parti\)$/, function (m) { return m[1] + " (left)"; }],
    [/^(Attestation de travail|Certificat de travail) (.+)$/, function (m) { return (m[1] === "Certificat de travail" ? "Work certificate " : "Work attestation ") + m[2]; }],
    [/^Je soussigné\(e\), (.+), (certifie|atteste) que (M\.|Mme) (.+?) (a été|est) employée? dans notre établissement (du (\d\d\/\d\d\/\d{4}) au (\d\d\/\d\d\/\d{4})|depuis le (\d\d\/\d\d\/\d{4})) en qualité de (.*?)( \((.+)\))?\.$/, function (m) {
      var who = m[1].replace(/(^|, )chef d'établissement( de (.+))?$/, function (x, sep, y, school) { return sep + "head of " + (school || "the school"); });
      var person = (m[3] === "Mme" ? "Mrs " : "Mr ") + m[4].replace(/, matricule /, ", reg. no. ");
      var job = window.OvI18n.t(m[10] ? m[10].charAt(0).toUpperCase() + m[10].slice(1) : "", "en").toLowerCase();
      return "I, the undersigned, " + who + ", " + (m[2] === "certifie" ? "certify that " + person + " was employed in our school from " + m[7] + " to " + m[8]
        : "attest that " + person + " has been employed in our school since " + m[9]) + " as " + job + (m[12] ? " (" + window.OvI18n.t(m[12], "en") + ")" : "") + "."; }]
  ]);
  function I18nMonth(s) { return window.OvI18n.t(s, "en"); }
  function lineFault(s) {
    return { "écrivez « libellé : montant ».": "write “label: amount”.", "taux invalide (de 0,01 à 100 %).": "invalid rate (from 0.01 to 100 %).",
      "un montant est attendu, pas un taux.": "an amount is expected, not a rate.", "montant invalide.": "invalid amount." }[s] || s;
  }

  function staffList() { return App.list("staff").filter(Boolean); }
  function agentLabel(a) { return S.name(a) + (a.fonction ? " — " + a.fonction : ""); }
  function money(v) { return L.fmtMoney(v, App.devise()); }
  function byIdMap(name) { return new Map(App.list(name).filter(Boolean).map(function (x) { return [String(x.id), x]; })); }
  function isMonthInput(el) { return S.isMonth(el.value); }
  function activeStaff(mois) {
    return staffList().filter(function (a) { return S.activeIn(a, mois); })
      .sort(function (x, y) { return COLL.compare(x.nom || "", y.nom || "") || COLL.compare(x.prenom || "", y.prenom || ""); });
  }
  function tabs(st, list) {
    return h("div.tabs.noprint", { role: "tablist" }, list.map(function (t) {
      return h("button" + (st.tab === t[0] ? ".on" : ""), { type: "button", role: "tab", "data-t": t[2],
        onclick: function () { st.tab = t[0]; st.page = 1; App.render(); } }, t[1]);
    }));
  }
  // A printed list holds every line, not only the page shown.
  function printAll(st, draw) {
    st.printAll = true;
    draw();
    window.print();
    st.printAll = false;
    draw();
  }
  function printDialog() {
    document.body.classList.add("print-dialog");
    window.print();
    document.body.classList.remove("print-dialog");
    return false;
  }
  function schoolHead(right) {
    var sc = App.school();
    return h("div.bh", h("div", h("strong.school", sc.nom || ""), h("div", [sc.adresse, sc.ville].filter(Boolean).join(", ")), sc.tel ? h("div", "Tél. " + sc.tel) : null),
      h("div.right", right || ("Année scolaire " + (sc.annee || ""))));
  }
  // Subjects assigned to the linked account in the classes.
  function assigned(a) {
    if (!a.compte) return [];
    var cmap = byIdMap("classes");
    return App.list("subjects").filter(function (m) { return m && String(m.profId || "") === String(a.compte); })
      .map(function (m) { var c = cmap.get(String(m.classe)); return m.nom + (c ? " (" + c.nom + ")" : ""); });
  }

  // ---- records ----------------------------------------------------------------------
  // ---- exported lists ---------------------------------------------------------------
  if (window.OvI18n) OvI18n.add({ "Bulletins de paie établis": "Pay slips made", "Établi par": "Made by" });
  function byName(a, b) { return COLL.compare(S.name(a), S.name(b)); }
  function agentCells(smap, id) { var a = smap.get(String(id)); return [a ? S.name(a) : "fiche supprimée", a ? a.fonction || "" : ""]; }
  function contractShort(k) { return S.contractName(k).replace(/ \(.*\)$/, ""); }
  App.sheetLists.push(
    { name: "personnel", title: "Personnel et enseignants", right: "personnel", from: ["staff"], rows: function () {
      var umap = byIdMap("users");
      return [["Matricule", "Nom et prénom", "Sexe", "Fonction", "Contrat", "Embauche", "Fin", "Téléphone", "Compte", "Matières enseignées"]].concat(
        staffList().slice().sort(byName).map(function (a) {
          var u = a.compte ? umap.get(String(a.compte)) : null;
          return [a.matricule || "", S.name(a), a.sexe || "", a.fonction || "", contractShort(a.contrat), L.frDate(a.embauche), L.frDate(a.fin), a.tel || "",
            a.compte ? (u ? u.login + " (" + u.role + ")" : "compte supprimé") : "", [a.matieres || ""].concat(assigned(a)).filter(Boolean).join(", ")];
        }));
    } },
    { name: "pointage", title: "Présences du personnel", right: "pointage", from: ["staffAttendance"], rows: function () {
      var smap = byIdMap("staff");
      return [["Date", "Personne", "Fonction", "Type", "Jours d'absence", "Minutes de retard", "Justifiée", "Motif", "Saisi par"]].concat(
        App.list("staffAttendance").filter(Boolean).slice().sort(function (x, y) { return String(x.date).localeCompare(String(y.date)); }).map(function (r) {
          var abs = r.type === "A";
          return [L.frDate(r.date)].concat(agentCells(smap, r.agent), [abs ? "Absence" : "Retard", abs ? Number(r.jours) || 0 : "", abs ? "" : Number(r.minutes) || 0,
            abs ? (r.justifie ? "oui" : "non") : "", r.motif || "", r.par || ""]);
        }));
    } },
    { name: "salaires", title: "Éléments de salaire", right: "salaires", from: ["salaries"], rows: function () {
      var sals = byIdMap("salaries");
      return [["Nom et prénom", "Fonction", "Contrat", "Salaire de base", "Taux horaire", "Primes", "Retenues"]].concat(
        staffList().slice().sort(byName).filter(function (a) { return sals.has("sal|" + a.id); }).map(function (a) {
          var x = sals.get("sal|" + a.id);
          return [S.name(a), a.fonction || "", contractShort(a.contrat), Number(x.base) || 0, Number(x.tauxHoraire) || 0,
            (x.primes || []).map(function (p) { return p.libelle + " " + L.fmtNum(Number(p.montant) || 0); }).join(", "),
            (x.retenues || []).map(function (p) { return p.libelle + (p.taux ? " " + L.fmtNum(p.taux) + " %" : p.montant ? " " + L.fmtNum(Number(p.montant) || 0) : ""); }).join(", ")];
        }));
    } },
    { name: "bulletins-paie", title: "Bulletins de paie établis", right: "salaires", from: ["payslips"], rows: function () {
      return [["Mois", "Nom et prénom", "Fonction", "Brut", "Retenues", "Prêts et avances", "Net à payer", "Établi par"]].concat(
        App.list("payslips").filter(function (p) { return p && p.valide && p.calc; }).slice()
          .sort(function (a, b) { return String(a.mois).localeCompare(String(b.mois)) || COLL.compare(a.agentNom || "", b.agentNom || ""); }).map(function (p) {
            var c = p.calc;
            return [S.monthName(p.mois), p.agentNom || "", p.fonction || "", Number(c.brut) || 0, Number(c.retenues) || 0,
              S.round((Number(c.avances) || 0) + (Number(c.prets) || 0)), Number(c.net) || 0, p.par || ""];
          }));
    } },
    { name: "prets", title: "Prêts et avances", right: "prets", from: ["loans"], rows: function () {
      var smap = byIdMap("staff"), rep = S.repayments(App.list("payslips"));
      return [["Personne", "Fonction", "Nature", "Motif", "Accordé le", "Montant", "Retenue mensuelle", "Première retenue", "Remboursé", "Reste dû", "Annulé"]].concat(
        App.list("loans").filter(Boolean).slice().sort(function (x, y) { return String(x.date || "").localeCompare(String(y.date || "")); }).map(function (p) {
          var paid = S.repaidBefore(p, rep);
          return agentCells(smap, p.agent).concat([p.type === "avance" ? "Avance sur salaire" : "Prêt", p.motif || "", L.frDate(p.date), Number(p.montant) || 0,
            Number(p.mensualite) || 0, S.monthName(p.debut), paid, p.annule ? 0 : S.round(p.montant - paid), p.annule ? "oui" : ""]);
        }));
    } },
    { name: "attestations", title: "Attestations de travail", right: "attestations", from: ["staffCertificates"], rows: function () {
      return [["Numéro", "Document", "Personne", "Fonction", "Délivré le", "Par"]].concat(
        App.list("staffCertificates").filter(Boolean).slice().sort(function (x, y) { return String(x.t || "").localeCompare(String(y.t || "")); }).map(function (r) {
          return [r.num || (r.remplacePar ? "sans numéro (remplacé)" : "sans numéro"), (S.CERTS[r.type] || {}).title || r.type || "", r.nom || "", r.fonction || "", L.frDate(r.t), r.par || ""];
        }));
    } });

  App.register("personnel", { title: "Personnel et enseignants", render: function (main) {
    App.ensureLists(["staff"]);
    var st = App.state.personnel = Object.assign({ q: "", fonction: "", contrat: "", partis: false, page: 1 }, App.state.personnel);
    var edit = App.canEdit("personnel");
    var all = staffList();
    var fonctions = Array.from(new Set(all.map(function (a) { return a.fonction; }).filter(Boolean))).sort(COLL.compare);
    var q = h("input", { type: "search", placeholder: "Rechercher (nom, prénom, fonction, matricule, téléphone)", value: st.q, "data-t": "filtre-personnel" });
    var fo = U.select({ "data-t": "personnel-fonction" }, [["", "Toutes les fonctions"]].concat(fonctions.map(function (f) { return [f, f]; })), st.fonction);
    var co = U.select({ "data-t": "personnel-contrat" }, [["", "Tous les contrats"]].concat(S.CONTRACTS), st.contrat);
    var pa = h("input", { type: "checkbox", checked: st.partis, "data-t": "personnel-partis" });
    var box = h("div");
    var draw = function () {
      var umap = byIdMap("users");
      var rows = S.filter(staffList(), { q: st.q, fonction: st.fonction, contrat: st.contrat, partis: st.partis, today: L.isoDate() }, COLL);
      var pg = L.pageOf(rows, st.page, PAGE);
      st.page = pg.page;
      U.clear(box);
      box.appendChild(U.table(["Nom et prénom", "Fonction", "Contrat", "Embauche", "Téléphone", "Compte", "Matières enseignées", ""], pg.items.map(function (a) {
        var u = a.compte ? umap.get(String(a.compte)) : null;
        var subj = assigned(a), gone = a.fin && a.fin < L.isoDate();
        return h("tr" + (gone ? ".gone" : ""), h("td", h("strong", S.name(a)), a.matricule ? h("div.small", a.matricule) : null),
          h("td", a.fonction || ""), h("td", S.contractName(a.contrat).replace(/ \(.*\)$/, "")),
          h("td.nowrap", L.frDate(a.embauche), a.fin ? h("div.small", (gone ? "parti le " : "jusqu'au ") + L.frDate(a.fin)) : null),
          h("td.nowrap", a.tel || ""), h("td", a.compte ? (u ? u.login + " (" + u.role + ")" : h("span.err", "compte supprimé")) : h("span.muted", "aucun")),
          h("td.small", [a.matieres || ""].concat(subj.length ? [h("div", subj.join(", "))] : [])),
          h("td.right", edit ? U.btn("Modifier", function () { agentDialog(a); }, "ghost", "modifier-agent-" + a.id) : null));
      }), "liste-personnel"));
      if (!all.length) box.appendChild(h("p.muted", "Aucune fiche du personnel : créez-en une avec « Nouvelle fiche »."));
      else if (!rows.length) box.appendChild(h("p.muted", "Aucune fiche pour ces critères."));
      box.appendChild(U.pager(pg, function (p) { st.page = p; draw(); }));
    };
    q.addEventListener("input", U.debounce(function () { st.q = q.value; st.page = 1; draw(); }, 180));
    fo.addEventListener("change", function () { st.fonction = fo.value; st.page = 1; draw(); });
    co.addEventListener("change", function () { st.contrat = co.value; st.page = 1; draw(); });
    pa.addEventListener("change", function () { st.partis = pa.checked; st.page = 1; draw(); });
    main.appendChild(h("div.toolbar", q, fo, co, h("label.check", pa, "Avec les personnes parties"),
      edit ? U.btn("Nouvelle fiche", function () { agentDialog(null); }, "primary", "nouvel-agent") : null));
    main.appendChild(h("p.small", "Les fiches du personnel sont distinctes des comptes de connexion (Administration › Utilisateurs) ; une fiche peut être liée au compte de la personne."));
    main.appendChild(box);
    draw();
  } });

  function agentDialog(a) {
    var isNew = !a;
    a = a || {};
    var f = function (t, v, attrs) { return h("input", Object.assign({ value: v || "", "data-t": t }, attrs || {})); };
    var nom = f("a-nom", a.nom), prenom = f("a-prenom", a.prenom), mat = f("a-matricule", a.matricule);
    var sexe = U.select({ "data-t": "a-sexe" }, [["M", "Homme"], ["F", "Femme"]], a.sexe || "M");
    var fonction = f("a-fonction", a.fonction, { list: "ov-fonctions", placeholder: "ex. Enseignant" });
    var contrat = U.select({ "data-t": "a-contrat" }, S.CONTRACTS, a.contrat || "cdi");
    var emb = f("a-embauche", a.embauche, { type: "date" }), fin = f("a-fin", a.fin, { type: "date" });
    var matieres = f("a-matieres", a.matieres, { placeholder: "ex. Mathématiques, Physique" });
    var tel = f("a-tel", a.tel, { inputmode: "tel" }), email = f("a-email", a.email, { type: "email" }), adr = f("a-adresse", a.adresse);
    var linked = new Set(staffList().filter(function (o) { return o.id !== a.id && o.compte; }).map(function (o) { return String(o.compte); }));
    var users = App.list("users").filter(function (u) { return u && L.isStaff(u.role) && !linked.has(String(u.id)); });
    var compte = U.select({ "data-t": "a-compte" }, [["", "— aucun compte —"]].concat(users.map(function (u) { return [u.id, (u.nom || u.login) + " (" + u.login + ", " + u.role + ")"]; })), a.compte || "");
    compte.addEventListener("change", function () {
      var u = App.byId("users", compte.value);
      if (u && !nom.value.trim() && u.nom) {
        var parts = String(u.nom).replace(/^(M\.|Mme|Mlle)\s+/, "").split(/\s+/);
        nom.value = parts.pop(); prenom.value = parts.join(" ");
      }
      if (u && !fonction.value.trim() && u.role === "Enseignant") fonction.value = "Enseignant";
    });
    var canDelete = !isNew && !App.list("payslips").some(function (p) { return p && String(p.agent) === String(a.id) && p.valide; }) &&
      !App.list("loans").some(function (p) { return p && String(p.agent) === String(a.id); });
    var buttons = [{ text: "Annuler" }, { text: "Enregistrer", value: "ok", cls: "primary", submit: true, t: "enregistrer" }];
    if (!isNew && canDelete) buttons.unshift({ text: "Supprimer", value: "del", cls: "danger", t: "supprimer" });
    U.dialog({ title: isNew ? "Nouvelle fiche du personnel" : "Fiche de " + S.name(a), t: "dialogue-agent", wide: true,
      body: [h("div.grid2", U.field("Nom", nom), U.field("Prénom", prenom), U.field("Sexe", sexe), U.field("Matricule", mat, "facultatif"),
        U.field("Fonction", fonction), U.field("Contrat", contrat), U.field("Date d'embauche", emb), U.field("Fin de contrat", fin, "vide tant que la personne est en poste"),
        U.field("Matières enseignées", matieres), U.field("Téléphone", tel), U.field("Courriel", email), U.field("Adresse", adr),
        U.field("Compte de connexion", compte, "facultatif")),
        h("datalist", { id: "ov-fonctions" }, S.FUNCTIONS.map(function (x) { return h("option", { value: x }); }))],
      buttons: buttons,
      onOk: async function (v) {
        if (v === "del") {
          if (!await U.confirm("Supprimer la fiche", "Supprimer la fiche de " + S.name(a) + " ?", "Supprimer")) return false;
          var l = App.listW("staff"), i = l.indexOf(a);
          if (i >= 0) l.splice(i, 1);
          await App.commit("Fiche du personnel supprimée", S.name(a));
          App.render();
          return;
        }
        var rec = { id: a.id || App.newId(), nom: nom.value.trim(), prenom: prenom.value.trim(), sexe: sexe.value, matricule: mat.value.trim(),
          fonction: fonction.value.trim(), contrat: contrat.value, embauche: emb.value, fin: fin.value, matieres: matieres.value.trim(),
          tel: tel.value.trim(), email: email.value.trim(), adresse: adr.value.trim(), compte: compte.value };
        var err = S.checkAgent(rec, App.list("staff"));
        if (err) return err;
        var target = isNew ? { id: rec.id } : a;
        // Only what changed travels: the other members stay as another post left them.
        Object.keys(rec).forEach(function (k) {
          if (k === "id") return;
          if (rec[k] === "" ) { if (k in target) delete target[k]; }
          else if (target[k] !== rec[k]) target[k] = rec[k];
        });
        target.par = App.userName(); target.t = L.localStamp();
        if (isNew) App.listW("staff").push(target);
        await App.commit(isNew ? "Fiche du personnel créée" : "Fiche du personnel modifiée", S.name(target) + " — " + target.fonction);
        App.render();
      } });
  }

  // ---- attendance -----------------------------------------------------------------------
  App.register("pointage", { title: "Présences du personnel", render: function (main) {
    App.ensureLists(["staffAttendance"]);
    var st = App.state.pointage = Object.assign({ tab: "absences", mois: L.isoDate().slice(0, 7), q: "", page: 1 }, App.state.pointage);
    main.appendChild(tabs(st, [["absences", "Absences et retards", "pointage-absences"], ["totaux", "Totaux du mois", "pointage-totaux"]]));
    if (!staffList().length) { main.appendChild(h("p.muted", "Aucune fiche du personnel : créez d'abord les fiches (Personnel › Personnel et enseignants).")); return; }
    var mo = h("input", { type: "month", value: st.mois, "data-t": "pointage-mois" });
    mo.addEventListener("change", function () { if (isMonthInput(mo)) { st.mois = mo.value; st.page = 1; App.render(); } });
    var q = h("input", { type: "search", placeholder: "Rechercher une personne", value: st.q, "data-t": "filtre-pointage" });
    var box = h("div");
    var smap = byIdMap("staff");
    var draw = st.tab === "totaux" ? function () {
      var tot = S.monthTotals(App.list("staffAttendance"), st.mois), zero = S.emptyTotal();
      var rows = activeStaff(st.mois).filter(function (a) { return L.matches(st.q, [a.nom, a.prenom, a.fonction, a.matricule]); })
        .map(function (a) { return { a: a, t: tot.get(String(a.id)) || zero }; });
      var pg = L.pageOf(rows, st.page, st.printAll ? Infinity : PAGE);
      st.page = pg.page;
      U.clear(box);
      box.appendChild(h("article.sheet", { "data-t": "pointage-releve" }, schoolHead(),
        h("h2.btitle", "Présences du personnel — " + S.monthName(st.mois)),
        U.table(["Nom et prénom", "Fonction", "Jours d'absence", "dont justifiés", "non justifiés", "Retards", "Minutes de retard"], pg.items.map(function (x) {
          return h("tr", h("td", S.name(x.a)), h("td", x.a.fonction || ""), h("td.num", L.fmtNum(x.t.jours)), h("td.num", L.fmtNum(x.t.justifies)),
            h("td.num" + (x.t.nonJustifies ? ".err" : ""), L.fmtNum(x.t.nonJustifies)), h("td.num", String(x.t.retards)), h("td.num", String(x.t.minutes)));
        }), "liste-pointage-totaux"),
        h("p.small", "Une journée d'absence non justifiée est retenue sur le salaire du mois (un trentième du salaire de base par jour).")));
      box.appendChild(U.pager(pg, function (p) { st.page = p; draw(); }));
    } : function () {
      var rows = App.list("staffAttendance").filter(function (r) {
        if (!r || String(r.date || "").slice(0, 7) !== st.mois) return false;
        if (!st.q) return true;
        var a = smap.get(String(r.agent));
        return !!a && L.matches(st.q, [a.nom, a.prenom, a.fonction, a.matricule]);
      }).sort(function (x, y) { return x.date < y.date ? 1 : x.date > y.date ? -1 : 0; });
      var pg = L.pageOf(rows, st.page, PAGE);
      st.page = pg.page;
      U.clear(box);
      box.appendChild(U.table(["Date", "Personne", "Type", "Justification", "Saisi par", ""], pg.items.map(function (r) {
        var a = smap.get(String(r.agent));
        return h("tr" + (r.type === "A" && !r.justifie ? ".unjust" : ""), h("td.nowrap", L.frDate(r.date)), h("td", a ? agentLabel(a) : "fiche supprimée"),
          h("td", r.type === "A" ? (r.jours === 0.5 ? "Absence (demi-journée)" : "Absence (journée)") : "Retard (" + r.minutes + " min)"),
          h("td", r.type === "A" ? (r.justifie ? "✔ " + (r.motif || "justifiée") : h("span.err", "non justifiée" + (r.motif ? " : " + r.motif : ""))) : (r.motif || "")),
          h("td.small", r.par || ""), h("td.right", App.canEdit("pointage") ? U.btn("Modifier", function () { absenceDialog(r); }, "ghost", "modifier-pointage-" + r.id) : null));
      }), "liste-pointage"));
      if (!rows.length) box.appendChild(h("p.muted", "Aucune absence ni aucun retard du personnel ce mois-ci."));
      box.appendChild(U.pager(pg, function (p) { st.page = p; draw(); }));
    };
    q.addEventListener("input", U.debounce(function () { st.q = q.value; st.page = 1; draw(); }, 180));
    main.appendChild(h("div.toolbar.noprint", U.field("Mois", mo), q,
      st.tab === "totaux" ? U.btn("Imprimer", function () { printAll(st, draw); }, "primary", "pointage-imprimer")
        : App.canEdit("pointage") ? U.btn("Nouvelle absence ou retard", function () { absenceDialog(null); }, "primary", "nouvelle-absence-personnel") : null));
    main.appendChild(box);
    draw();
  } });

  function absenceDialog(r) {
    var isNew = !r;
    var st = App.state.pointage || {};
    var day = isNew ? (L.isoDate().slice(0, 7) === st.mois ? L.isoDate() : st.mois + "-01") : r.date;
    var people = activeStaff(day.slice(0, 7));
    if (!isNew && !people.some(function (a) { return String(a.id) === String(r.agent); })) { var was = App.byId("staff", r.agent); if (was) people.push(was); }
    var ag = U.select({ "data-t": "pa-agent", disabled: !isNew }, [["", "— choisir —"]].concat(people.map(function (a) { return [a.id, agentLabel(a)]; })), r ? r.agent : "");
    var da = h("input", { type: "date", value: day, "data-t": "pa-date", disabled: !isNew });
    var ty = U.select({ "data-t": "pa-type" }, [["A", "Absence"], ["R", "Retard"]], r ? r.type : "A");
    var jo = U.select({ "data-t": "pa-jours" }, [["1", "Une journée"], ["0.5", "Une demi-journée"]], r && r.jours === 0.5 ? "0.5" : "1");
    var mi = h("input", { value: r && r.minutes ? String(r.minutes) : "", inputmode: "numeric", "data-t": "pa-minutes" });
    var ju = h("input", { type: "checkbox", checked: !!(r && r.justifie), "data-t": "pa-justifiee" });
    var mo = h("input", { value: r ? r.motif || "" : "", "data-t": "pa-motif", placeholder: "ex. Maladie (certificat médical)" });
    var fa = U.field("Durée", jo), fm = U.field("Minutes de retard", mi), fj = h("label.check", ju, "Absence justifiée");
    var sync = function () { fa.hidden = fj.hidden = ty.value !== "A"; fm.hidden = ty.value !== "R"; };
    ty.addEventListener("change", sync);
    sync();
    var buttons = [{ text: "Annuler" }, { text: "Enregistrer", value: "ok", cls: "primary", submit: true, t: "enregistrer" }];
    if (!isNew) buttons.unshift({ text: "Supprimer", value: "del", cls: "danger", t: "supprimer" });
    U.dialog({ title: isNew ? "Absence ou retard du personnel" : "Absence ou retard du " + L.frDate(r.date), t: "dialogue-absence-personnel",
      body: [U.field("Personne", ag), U.field("Date", da), U.field("Type", ty), fa, fm, fj, U.field("Motif ou observation", mo)], buttons: buttons,
      onOk: async function (v) {
        var list = App.listW("staffAttendance");
        if (v === "del") {
          var k = list.indexOf(r);
          if (k >= 0) list.splice(k, 1);
          var who = App.byId("staff", r.agent);
          await App.commit("Absence du personnel supprimée", (who ? S.name(who) : r.agent) + " — " + L.frDate(r.date));
          App.render();
          return;
        }
        var rec = { agent: isNew ? ag.value : r.agent, date: isNew ? da.value : r.date, type: ty.value };
        if (rec.type === "A") rec.jours = Number(jo.value);
        else rec.minutes = /^\d{1,3}$/.test(mi.value.trim()) ? Number(mi.value.trim()) : NaN;
        var err = S.checkAbsence(rec);
        if (err) return err;
        if (rec.type === "A" && ju.checked && !mo.value.trim()) return "Indiquez le motif de l'absence justifiée.";
        var id = S.attId(rec.agent, rec.date), target = isNew ? App.byId("staffAttendance", id) : r;
        if (isNew && target) return "Une absence ou un retard est déjà inscrit ce jour-là pour cette personne : modifiez-le.";
        if (!target) { target = { id: id, agent: rec.agent, date: rec.date }; list.push(target); }
        target.type = rec.type;
        if (rec.type === "A") { target.jours = rec.jours; delete target.minutes; target.justifie = ju.checked; }
        else { target.minutes = rec.minutes; delete target.jours; delete target.justifie; }
        target.motif = mo.value.trim();
        target.par = App.userName(); target.t = L.localStamp();
        var a = App.byId("staff", rec.agent);
        await App.commit(isNew ? "Absence du personnel" : "Absence du personnel modifiée", S.name(a) + " — " + L.frDate(rec.date) + " : " +
          (rec.type === "A" ? "absence" + (rec.jours === 0.5 ? " (demi-journée)" : "") + (ju.checked ? " justifiée" : " non justifiée") : "retard de " + rec.minutes + " min"));
        App.render();
      } });
  }

  // ---- salaries ---------------------------------------------------------------------------
  function salOf(agentId) { return App.byId("salaries", "sal|" + agentId); }
  // The pay of every person of the list for the month, from the document as it is now.
  function payFor(agents, mois) {
    var rep = S.repayments(App.list("payslips")), tot = S.monthTotals(App.list("staffAttendance"), mois);
    var loansBy = new Map();
    App.list("loans").forEach(function (p) { if (p) { var k = String(p.agent); if (!loansBy.has(k)) loansBy.set(k, []); loansBy.get(k).push(p); } });
    var slips = byIdMap("payslips"), sals = byIdMap("salaries");
    return agents.map(function (a) {
      var slip = slips.get(S.slipId(a.id, mois)), sal = sals.get("sal|" + a.id);
      var calc = slip && slip.valide && slip.calc ? slip.calc
        : S.compute({ sal: sal, vars: slip, absence: tot.get(String(a.id)), loans: loansBy.get(String(a.id)) || [], rep: rep, mois: mois, agent: a });
      return { a: a, sal: sal, slip: slip, calc: calc, valide: !!(slip && slip.valide) };
    });
  }

  App.register("salaires", { title: "Salaires", render: function (main) {
    var st = App.state.salaires = Object.assign({ tab: "bulletins", mois: L.isoDate().slice(0, 7), q: "", page: 1 }, App.state.salaires);
    App.ensureLists(["salaries", "payslips"]);
    main.appendChild(tabs(st, [["elements", "Éléments de salaire", "salaires-elements"], ["bulletins", "Bulletins de paie", "salaires-bulletins"], ["journal", "Journal de paie", "salaires-journal"]]));
    if (!staffList().length) { main.appendChild(h("p.muted", "Aucune fiche du personnel : créez d'abord les fiches (Personnel › Personnel et enseignants).")); return; }
    var mo = h("input", { type: "month", value: st.mois, "data-t": "salaires-mois" });
    mo.addEventListener("change", function () { if (isMonthInput(mo)) { st.mois = mo.value; st.page = 1; App.render(); } });
    var q = h("input", { type: "search", placeholder: "Rechercher une personne", value: st.q, "data-t": "filtre-salaires" });
    var box = h("div");
    var people = function () { return activeStaff(st.mois).filter(function (a) { return L.matches(st.q, [a.nom, a.prenom, a.fonction, a.matricule]); }); };
    var draw;
    if (st.tab === "elements") draw = function () {
      var pg = L.pageOf(people(), st.page, PAGE), sals = byIdMap("salaries");
      st.page = pg.page;
      U.clear(box);
      box.appendChild(U.table(["Nom et prénom", "Fonction", "Contrat", "Salaire de base", "Taux horaire", "Primes", "Retenues", ""], pg.items.map(function (a) {
        var s = sals.get("sal|" + a.id) || {};
        return h("tr", h("td", S.name(a)), h("td", a.fonction || ""), h("td", S.contractName(a.contrat).replace(/ \(.*\)$/, "")),
          h("td.num", s.base ? money(s.base) : "—"), h("td.num", s.tauxHoraire ? money(s.tauxHoraire) : "—"),
          h("td.small", (s.primes || []).map(function (p) { return p.libelle; }).join(", ")), h("td.small", (s.retenues || []).map(function (p) { return p.libelle + (p.taux ? " " + L.fmtNum(p.taux) + " %" : ""); }).join(", ")),
          h("td.right", U.btn("Modifier", function () { salaryDialog(a); }, "ghost", "salaire-" + a.id)));
      }), "liste-elements"));
      if (!pg.total) box.appendChild(h("p.muted", "Personne en poste ce mois-ci pour ces critères."));
      box.appendChild(U.pager(pg, function (p) { st.page = p; draw(); }));
    };
    else if (st.tab === "journal") draw = function () {
      var rows = payFor(people(), st.mois), t = S.journalTotals(rows.map(function (x) { return x.calc; }));
      var open = rows.filter(function (x) { return !x.valide; }).length;
      var pg = L.pageOf(rows, st.page, st.printAll ? Infinity : 200);
      st.page = pg.page;
      U.clear(box);
      box.appendChild(h("article.sheet.payjournal", { "data-t": "journal-paie" }, schoolHead(),
        h("h2.btitle", "Journal de paie — " + S.monthName(st.mois)),
        h("table.bt", h("thead", h("tr", ["N°", "Nom et prénom", "Fonction", "Brut", "Retenues", "Prêts et avances", "Net à payer", "État"].map(function (x) { return h("th", x); }))),
          h("tbody", pg.items.map(function (x, i) {
            return h("tr", h("td.num", String((pg.page - 1) * 200 + i + 1)), h("td", S.name(x.a)), h("td", x.a.fonction || ""), h("td.num", money(x.calc.brut)),
              h("td.num", money(x.calc.retenues)), h("td.num", money(x.calc.avances + x.calc.prets)), h("td.num", h("strong", money(x.calc.net))),
              h("td", x.valide ? "établi" : h("span.err", "à établir")));
          }), h("tr.total", { "data-t": "journal-total" }, h("td", { colspan: 3 }, "Total (" + t.count + " personne" + (t.count > 1 ? "s" : "") + ")"),
            h("td.num", money(t.brut)), h("td.num", money(t.retenues)), h("td.num", money(t.remboursements)), h("td.num", money(t.net)), h("td")))),
        open ? h("p.small.err", open + " bulletin(s) pas encore établi(s) : leurs montants sont calculés d'après les éléments actuels.") : null,
        h("div.bsign", h("div", "Le comptable"), h("div", "Le chef d'établissement", h("br"), App.school().directeur || ""))));
      box.appendChild(U.pager(pg, function (p) { st.page = p; draw(); }));
    };
    else draw = function () {
      var rows = payFor(people(), st.mois);
      var pg = L.pageOf(rows, st.page, PAGE);
      st.page = pg.page;
      U.clear(box);
      box.appendChild(U.table(["Nom et prénom", "Fonction", "Brut", "Retenues", "Prêts et avances", "Net à payer", "État", ""], pg.items.map(function (x) {
        var a = x.a;
        return h("tr", h("td", S.name(a)), h("td", a.fonction || ""), h("td.num", money(x.calc.brut)), h("td.num", money(x.calc.retenues)),
          h("td.num", money(x.calc.avances + x.calc.prets)), h("td.num", h("strong", money(x.calc.net))),
          h("td.nowrap", x.valide ? ["✔ établi", h("div.small", "par " + (x.slip.par || "—"))] : x.sal ? h("span.muted", "à établir") : h("span.err", "sans éléments de salaire")),
          h("td.right.nowrap", x.valide ? [U.btn("Voir", function () { showSlip(a, st.mois); }, "ghost", "voir-bulletin-" + a.id), " ",
            U.btn("Rouvrir", function () { return reopen(a, st.mois); }, "ghost", "rouvrir-bulletin-" + a.id)]
            : [U.btn("Éléments du mois", function () { monthDialog(a, st.mois); }, "ghost", "mois-" + a.id), " ",
              U.btn("Établir", function () { return establish(a, st.mois); }, "primary", "etablir-" + a.id)]));
      }), "liste-bulletins"));
      if (!pg.total) box.appendChild(h("p.muted", "Personne en poste ce mois-ci pour ces critères."));
      box.appendChild(U.pager(pg, function (p) { st.page = p; draw(); }));
    };
    q.addEventListener("input", U.debounce(function () { st.q = q.value; st.page = 1; draw(); }, 180));
    main.appendChild(h("div.toolbar.noprint", U.field("Mois", mo), q,
      st.tab === "journal" ? U.btn("Imprimer", function () { printAll(st, draw); }, "primary", "journal-imprimer")
        : st.tab === "bulletins" ? U.btn("Imprimer les bulletins établis", function () { printSlips(people(), st.mois); }, "ghost", "bulletins-imprimer") : null));
    if (st.tab === "bulletins") main.appendChild(h("p.small.noprint", "« Établir » arrête le bulletin du mois avec les éléments de salaire, les éléments du mois, les absences non justifiées et les retenues des prêts et avances ; il peut ensuite être imprimé à l'identique."));
    main.appendChild(box);
    draw();
  } });

  function salaryDialog(a) {
    var s = salOf(a.id) || {};
    var base = h("input", { value: s.base ? L.fmtMoney(s.base) : "", inputmode: "decimal", "data-t": "sa-base" });
    var taux = h("input", { value: s.tauxHoraire ? L.fmtMoney(s.tauxHoraire) : "", inputmode: "decimal", "data-t": "sa-taux" });
    var pr = h("textarea", { rows: 3, "data-t": "sa-primes", placeholder: "Prime de transport : 10 000" }); pr.value = S.linesText(s.primes);
    var re = h("textarea", { rows: 3, "data-t": "sa-retenues", placeholder: "Cotisation sociale : 5 %\nMutuelle : 2 000" }); re.value = S.linesText(s.retenues);
    U.dialog({ title: "Éléments de salaire — " + S.name(a), t: "dialogue-salaire",
      body: [U.field("Salaire de base mensuel (" + App.devise() + ")", base, "vide pour un vacataire payé à l'heure"), U.field("Taux horaire (" + App.devise() + ")", taux, "pour les heures du mois"),
        U.field("Primes fixes, une par ligne", pr, "« libellé : montant »"), U.field("Retenues fixes, une par ligne", re, "« libellé : montant » ou « libellé : taux % » du brut")],
      buttons: [{ text: "Annuler" }, { text: "Enregistrer", value: "ok", cls: "primary", submit: true, t: "enregistrer" }],
      onOk: async function () {
        var b = S.parseAmount(base.value), t = S.parseAmount(taux.value);
        if (b == null) return "Salaire de base invalide.";
        if (t == null) return "Taux horaire invalide.";
        var p = S.parseLines(pr.value, false), r = S.parseLines(re.value, true);
        if (p.error) return "Primes — " + p.error;
        if (r.error) return "Retenues — " + r.error;
        var rec = salOf(a.id);
        if (!rec) { rec = { id: "sal|" + a.id, agent: a.id }; App.listW("salaries").push(rec); }
        rec.base = b; rec.tauxHoraire = t; rec.primes = p.items; rec.retenues = r.items;
        rec.par = App.userName(); rec.t = L.localStamp();
        await App.commit("Éléments de salaire", S.name(a) + " — base " + money(b));
        App.render();
      } });
  }

  function monthDialog(a, mois) {
    var id = S.slipId(a.id, mois), s = App.byId("payslips", id) || {};
    var he = h("input", { value: s.heures ? L.fmtNum(s.heures) : "", inputmode: "decimal", "data-t": "pm-heures" });
    var pr = h("textarea", { rows: 3, "data-t": "pm-primes", placeholder: "Prime d'examen : 5 000" }); pr.value = S.linesText(s.primes);
    var re = h("textarea", { rows: 3, "data-t": "pm-retenues", placeholder: "Retenue exceptionnelle : 1 000" }); re.value = S.linesText(s.retenues);
    var sal = salOf(a.id);
    U.dialog({ title: "Éléments du mois — " + S.name(a) + " — " + S.monthName(mois), t: "dialogue-paie-mois",
      body: [U.field("Heures effectuées", he, sal && sal.tauxHoraire ? "au taux de " + money(sal.tauxHoraire) + " de l'heure" : "aucun taux horaire dans les éléments de salaire"),
        U.field("Primes du mois, une par ligne", pr, "« libellé : montant »"), U.field("Retenues du mois, une par ligne", re, "« libellé : montant »")],
      buttons: [{ text: "Annuler" }, { text: "Enregistrer", value: "ok", cls: "primary", submit: true, t: "enregistrer" }],
      onOk: async function () {
        var hrs = S.parseHours(he.value);
        if (hrs == null) return "Heures invalides (nombre de 0 à 400).";
        var p = S.parseLines(pr.value, false), r = S.parseLines(re.value, false);
        if (p.error) return "Primes — " + p.error;
        if (r.error) return "Retenues — " + r.error;
        var rec = App.byId("payslips", id);
        if (rec && rec.valide) return "Ce bulletin est déjà établi.";
        if (!rec) { rec = { id: id, agent: a.id, mois: mois }; App.listW("payslips").push(rec); }
        rec.heures = hrs; rec.primes = p.items; rec.retenues = r.items;
        await App.commit("Éléments du mois", S.name(a) + " — " + S.monthName(mois));
        App.render();
      } });
  }

  async function establish(a, mois) {
    var x = payFor([a], mois)[0];
    if (!x.sal) { U.toast("Indiquez d'abord les éléments de salaire de " + S.name(a) + ".", "err"); return; }
    if (x.valide) { showSlip(a, mois); return; }
    var id = S.slipId(a.id, mois), rec = App.byId("payslips", id);
    if (!rec) { rec = { id: id, agent: a.id, mois: mois }; App.listW("payslips").push(rec); }
    rec.valide = true;
    rec.calc = x.calc;
    rec.remboursements = x.calc.remboursements;
    // What the slip shows of the person, as on the day it was made.
    rec.agentNom = S.name(a); rec.fonction = a.fonction || ""; rec.contrat = a.contrat || ""; rec.matricule = a.matricule || "";
    rec.par = App.userName(); rec.t = L.localStamp();
    await App.commit("Bulletin de paie établi", S.name(a) + " — " + S.monthName(mois) + " : net " + money(x.calc.net));
    App.render();
    showSlip(a, mois);
  }

  async function reopen(a, mois) {
    var rec = App.byId("payslips", S.slipId(a.id, mois));
    if (!rec || !rec.valide) return;
    var later = App.list("payslips").some(function (p) { return p && p.valide && String(p.agent) === String(a.id) && p.mois > mois && (p.remboursements || []).length; });
    if (!await U.confirm("Rouvrir le bulletin", "Rouvrir le bulletin de " + S.name(a) + " pour " + S.monthName(mois) + " ? Il sera recalculé quand il sera établi de nouveau." +
      (later ? " Des bulletins de mois suivants ont déjà retenu des remboursements : ils ne changent pas." : ""), "Rouvrir")) return;
    rec.valide = false;
    delete rec.calc; delete rec.remboursements;
    rec.par = App.userName(); rec.t = L.localStamp();
    await App.commit("Bulletin de paie rouvert", S.name(a) + " — " + S.monthName(mois));
    App.render();
  }

  function showSlip(a, mois) {
    var rec = App.byId("payslips", S.slipId(a.id, mois));
    if (!rec || !rec.valide || !rec.calc) return;
    U.dialog({ title: "Bulletin de paie — " + S.name(a), t: "dialogue-bulletin-paie", wide: true, body: slipNode(a, rec, mois),
      buttons: [{ text: "Fermer" }, { text: "Imprimer", value: "print", cls: "primary", t: "imprimer", submit: true }], onOk: printDialog });
  }
  // Every established slip of the month (of the people listed), one a page.
  function printSlips(agents, mois) {
    var slips = byIdMap("payslips");
    var list = agents.map(function (a) { return { a: a, rec: slips.get(S.slipId(a.id, mois)) }; })
      .filter(function (x) { return x.rec && x.rec.valide && x.rec.calc; });
    if (!list.length) { U.toast("Aucun bulletin établi pour ce mois.", "err"); return; }
    U.dialog({ title: list.length + " bulletin(s) de paie — " + S.monthName(mois), t: "dialogue-bulletins-paie", wide: true,
      body: h("div.payslips", list.map(function (x) { return slipNode(x.a, x.rec, mois); })),
      buttons: [{ text: "Fermer" }, { text: "Imprimer", value: "print", cls: "primary", t: "imprimer", submit: true }], onOk: printDialog });
  }
  function slipNode(a, rec, mois) {
    var c = rec.calc, sc = App.school();
    return h("div.receipt.payslip", { "data-t": "bulletin-paie" }, schoolHead("Période : " + S.monthName(mois)),
      h("h2.btitle", "Bulletin de paie — " + S.monthName(mois)),
      h("table.bt.who", h("tbody",
        h("tr", h("th", "Nom et prénom"), h("td", rec.agentNom || S.name(a)), h("th", "Matricule"), h("td", rec.matricule || "—")),
        h("tr", h("th", "Fonction"), h("td", rec.fonction || ""), h("th", "Contrat"), h("td", S.contractName(rec.contrat).replace(/ \(.*\)$/, ""))),
        h("tr", h("th", "Date d'embauche"), h("td", L.frDate(a.embauche)), h("th", "Établi le"), h("td", L.frDate(rec.t) + " par " + (rec.par || ""))))),
      h("table.bt.lines", h("thead", h("tr", h("th", "Libellé"), h("th", "Base"), h("th", "Gains"), h("th", "Retenues"))),
        h("tbody", c.lines.map(function (l) {
          return h("tr", h("td", l.libelle), h("td.small", l.base || ""), h("td.num", l.montant > 0 ? money(l.montant) : ""), h("td.num", l.montant < 0 ? money(-l.montant) : ""));
        }), h("tr.total", h("td", { colspan: 2 }, "Totaux"), h("td.num", money(c.brut)), h("td.num", money(c.retenues + c.avances + c.prets))),
        h("tr.total", h("td", { colspan: 3 }, "Net à payer"), h("td.num", { "data-t": "bulletin-paie-net" }, money(c.net))))),
      h("p", { "data-t": "bulletin-paie-lettres" }, "Arrêté le présent bulletin à la somme nette de " + L.amountWords(Math.max(0, c.net), App.devise()) + "."),
      h("div.bsign", h("div", "L'employé(e)", h("br"), "(lu et approuvé)"), h("div", "Le chef d'établissement", h("br"), sc.directeur || "", h("br"), "(signature et cachet)")));
  }

  // ---- loans and advances -------------------------------------------------------------------
  App.register("prets", { title: "Prêts et avances", render: function (main) {
    App.ensureLists(["loans"]);
    var st = App.state.prets = Object.assign({ q: "", etat: "cours", page: 1 }, App.state.prets);
    if (!staffList().length) { main.appendChild(h("p.muted", "Aucune fiche du personnel : créez d'abord les fiches (Personnel › Personnel et enseignants).")); return; }
    var q = h("input", { type: "search", placeholder: "Rechercher une personne", value: st.q, "data-t": "filtre-prets" });
    var et = U.select({ "data-t": "prets-etat" }, [["cours", "En cours"], ["soldes", "Soldés"], ["", "Tous"]], st.etat);
    var box = h("div");
    var draw = function () {
      var smap = byIdMap("staff"), rep = S.repayments(App.list("payslips"));
      var rows = App.list("loans").filter(Boolean).map(function (p) {
        var paid = S.repaidBefore(p, rep);
        return { p: p, a: smap.get(String(p.agent)), paid: paid, left: p.annule ? 0 : S.round(p.montant - paid) };
      }).filter(function (x) {
        if (st.etat === "cours" && (x.p.annule || x.left <= 0)) return false;
        if (st.etat === "soldes" && !x.p.annule && x.left > 0) return false;
        return !st.q || (!!x.a && L.matches(st.q, [x.a.nom, x.a.prenom, x.a.fonction, x.a.matricule]));
      }).sort(function (x, y) { return String(x.p.date || "") < String(y.p.date || "") ? 1 : -1; });
      var pg = L.pageOf(rows, st.page, PAGE);
      st.page = pg.page;
      U.clear(box);
      box.appendChild(U.table(["Personne", "Nature", "Montant", "Retenue mensuelle", "Remboursé", "Reste dû", ""], pg.items.map(function (x) {
        return h("tr" + (x.p.annule ? ".gone" : ""), h("td", x.a ? agentLabel(x.a) : "fiche supprimée"),
          h("td", (x.p.type === "avance" ? "Avance sur salaire" : "Prêt") + (x.p.motif ? " — " + x.p.motif : ""), h("div.small", "accordé" + (x.p.type === "avance" ? "e" : "") + " le " + L.frDate(x.p.date))),
          h("td.num", money(x.p.montant)), h("td.num", money(x.p.mensualite), h("div.small", "dès " + S.monthName(x.p.debut))), h("td.num", money(x.paid)),
          h("td.num", x.p.annule ? "annulé" : h("strong", money(x.left))),
          h("td.right.nowrap", U.btn("Échéancier", function () { scheduleDialog(x.p); }, "ghost", "echeancier-" + x.p.id),
            !x.p.annule && !x.paid ? [" ", U.btn("Annuler", function () { return cancelLoan(x.p, x.a); }, "ghost", "annuler-pret-" + x.p.id)] : null));
      }), "liste-prets"));
      if (!rows.length) box.appendChild(h("p.muted", "Aucun prêt ni aucune avance pour ces critères."));
      box.appendChild(U.pager(pg, function (p) { st.page = p; draw(); }));
    };
    q.addEventListener("input", U.debounce(function () { st.q = q.value; st.page = 1; draw(); }, 180));
    et.addEventListener("change", function () { st.etat = et.value; st.page = 1; draw(); });
    main.appendChild(h("div.toolbar", q, et, U.btn("Nouveau prêt ou avance", loanDialog, "primary", "nouveau-pret")));
    main.appendChild(h("p.small", "Les remboursements sont retenus sur les bulletins de paie, à partir du mois de la première retenue, sans jamais rendre le net négatif ; ce qui n'a pas pu être retenu reste dû et passe aux mois suivants."));
    main.appendChild(box);
    draw();
  } });

  function loanDialog() {
    var mois = L.isoDate().slice(0, 7);
    var people = activeStaff(mois);
    var ag = U.select({ "data-t": "pr-agent" }, [["", "— choisir —"]].concat(people.map(function (a) { return [a.id, agentLabel(a)]; })), "");
    var ty = U.select({ "data-t": "pr-type" }, S.KINDS, "pret");
    var mt = h("input", { inputmode: "decimal", "data-t": "pr-montant" });
    var nb = h("input", { inputmode: "numeric", value: "1", "data-t": "pr-nombre" });
    var me = h("input", { inputmode: "decimal", "data-t": "pr-mensualite", placeholder: "calculée d'après le nombre de mois" });
    var da = h("input", { type: "date", value: L.isoDate(), "data-t": "pr-date" });
    var de = h("input", { type: "month", value: mois, "data-t": "pr-debut" });
    var mo = h("input", { "data-t": "pr-motif", placeholder: "ex. Frais médicaux" });
    var fill = function () {
      var m = L.parseAmount(mt.value), n = Number(nb.value);
      if (ty.value === "avance") nb.value = "1";
      if (m && n >= 1 && Number.isInteger(n)) me.value = L.fmtMoney(S.instalment(m, ty.value === "avance" ? 1 : n));
    };
    [mt, nb].forEach(function (x) { x.addEventListener("input", fill); });
    ty.addEventListener("change", fill);
    U.dialog({ title: "Nouveau prêt ou avance", t: "dialogue-pret",
      body: [U.field("Personne", ag), U.field("Nature", ty, "une avance est retenue en une fois, sur le salaire du mois"), U.field("Montant (" + App.devise() + ")", mt),
        U.field("Nombre de mois", nb), U.field("Retenue mensuelle (" + App.devise() + ")", me), U.field("Accordé le", da), U.field("Première retenue (mois)", de), U.field("Motif", mo)],
      buttons: [{ text: "Annuler" }, { text: "Enregistrer", value: "ok", cls: "primary", submit: true, t: "enregistrer" }],
      onOk: async function () {
        var p = { agent: ag.value, type: ty.value, montant: L.parseAmount(mt.value) || 0, mensualite: L.parseAmount(me.value) || 0, debut: de.value,
          date: S.isDate(da.value) ? da.value : L.isoDate(), motif: mo.value.trim() };
        var err = S.checkLoan(p);
        if (err) return err;
        p.id = App.newId(); p.par = App.userName(); p.t = L.localStamp();
        App.listW("loans").push(p);
        var a = App.byId("staff", p.agent);
        await App.commit(p.type === "avance" ? "Avance sur salaire" : "Prêt au personnel", S.name(a) + " — " + money(p.montant) + ", retenue " + money(p.mensualite) + " par mois dès " + S.monthName(p.debut));
        App.render();
      } });
  }

  async function cancelLoan(p, a) {
    if (!await U.confirm("Annuler", "Annuler ce prêt ou cette avance de " + money(p.montant) + " ? Rien n'a encore été retenu.", "Annuler le prêt")) return;
    p.annule = true; p.annulePar = App.userName(); p.annuleT = L.localStamp();
    await App.commit("Prêt au personnel annulé", (a ? S.name(a) : "") + " — " + money(p.montant));
    App.render();
  }

  function scheduleDialog(p) {
    var a = App.byId("staff", p.agent), rows = S.schedule(p, S.repayments(App.list("payslips")));
    var body = h("div.receipt", { "data-t": "echeancier" }, schoolHead(),
      h("h2.btitle", "Échéancier — " + (p.type === "avance" ? "avance sur salaire" : "prêt")),
      h("p", (a ? agentLabel(a) : "") + " · " + money(p.montant) + " accordé" + (p.type === "avance" ? "e" : "") + " le " + L.frDate(p.date) + (p.motif ? " (" + p.motif + ")" : "") +
        " · retenue mensuelle " + money(p.mensualite)),
      h("table.bt", h("thead", h("tr", h("th", "Mois"), h("th", "Retenue"), h("th", "Reste dû"), h("th", "État"))),
        h("tbody", rows.map(function (r) {
          return h("tr", h("td", S.monthName(r.mois)), h("td.num", money(r.montant)), h("td.num", money(r.reste)), h("td", r.fait ? "retenu" : "prévu"));
        }))),
      p.annule ? h("p.err", "Annulé par " + (p.annulePar || "") + " le " + L.frDate(p.annuleT)) : null);
    U.dialog({ title: "Échéancier", t: "dialogue-echeancier", wide: true, body: body,
      buttons: [{ text: "Fermer" }, { text: "Imprimer", value: "print", cls: "primary", t: "imprimer", submit: true }], onOk: printDialog });
  }

  // ---- work certificates ------------------------------------------------------------------------
  App.register("attestations", { title: "Attestations de travail", render: function (main) {
    App.ensureLists(["staffCertificates"]);
    var st = App.state.attestations = Object.assign({ type: "attestation", agent: "", q: "", page: 1 }, App.state.attestations);
    var people = staffList().slice().sort(function (x, y) { return COLL.compare(x.nom || "", y.nom || "") || COLL.compare(x.prenom || "", y.prenom || ""); });
    if (!people.length) { main.appendChild(h("p.muted", "Aucune fiche du personnel : créez d'abord les fiches (Personnel › Personnel et enseignants).")); return; }
    var ty = U.select({ "data-t": "at-type" }, Object.keys(S.CERTS).map(function (k) { return [k, S.CERTS[k].title]; }), st.type);
    var ag = U.select({ "data-t": "at-agent" }, [["", "— choisir —"]].concat(people.map(function (a) { return [a.id, agentLabel(a) + (a.fin && a.fin < L.isoDate() ? " (parti)" : "")]; })), st.agent);
    ty.addEventListener("change", function () { st.type = ty.value; });
    ag.addEventListener("change", function () { st.agent = ag.value; });
    main.appendChild(h("section.card", h("h2", "Établir un document"), h("div.toolbar", U.field("Document", ty), U.field("Personne", ag)),
      h("div.actions", U.btn("Établir et imprimer", async function (e) {
        var a = App.byId("staff", ag.value), today = L.isoDate();
        var err = S.checkCert(ty.value, a, today);
        if (err) { U.toast(err, "err"); return; }
        e.target.disabled = true;
        var rec = await issueCert(ty.value, a);
        e.target.disabled = false;
        App.render();
        if (rec) showCert(rec);
      }, "primary", "at-etablir"))));
    var q = h("input", { type: "search", placeholder: "Rechercher (numéro, nom)", value: st.q, "data-t": "filtre-attestations" });
    var box = h("div");
    var draw = function () {
      var rows = App.list("staffCertificates").filter(function (r) { return r && L.matches(st.q, [r.num, r.nom, r.fonction, r.par]); })
        .sort(function (x, y) { return x.t < y.t ? 1 : x.t > y.t ? -1 : 0; });
      var pg = L.pageOf(rows, st.page, PAGE);
      st.page = pg.page;
      U.clear(box);
      box.appendChild(U.table(["Numéro", "Document", "Personne", "Fonction", "Délivré le", "Par", ""], pg.items.map(function (r) {
        var pending = !r.num;
        return h("tr", h("td.nowrap", pending ? h("span.muted", r.remplacePar ? "sans numéro (remplacé)" : "sans numéro") : r.num),
          h("td", (S.CERTS[r.type] || {}).title || r.type), h("td", r.nom), h("td", r.fonction),
          h("td.nowrap", L.frDate(r.t)), h("td", r.par || ""),
          h("td.right", !pending ? U.btn("Réimprimer", function () { showCert(r); }, "ghost", "at-voir-" + r.num) :
            !r.remplacePar && r.par === App.userName() && App.byId("staff", r.agent) ? U.btn("Établir à nouveau", async function (e) {
              e.target.disabled = true;
              var rec = await issueCert(r.type, App.byId("staff", r.agent), r);
              App.render();
              if (rec) showCert(rec);
            }, "ghost", "at-refaire") : null));
      }), "liste-attestations"));
      if (!rows.length) box.appendChild(h("p.muted", "Aucune attestation délivrée pour ces critères."));
      box.appendChild(U.pager(pg, function (p) { st.page = p; draw(); }));
    };
    q.addEventListener("input", U.debounce(function () { st.q = q.value; st.page = 1; draw(); }, 180));
    main.appendChild(h("section.card", h("h2", "Registre des attestations délivrées"), h("div.toolbar", q), box));
    draw();
  } });

  // Records the document from the record of the person, then numbers it
  // once the server has confirmed the record (see App.recordThenNumber).
  async function issueCert(kind, a, replaces) {
    var rec = { id: App.newId(), type: kind, agent: a.id, nom: S.name(a), sexe: a.sexe || "M", matricule: a.matricule || "", fonction: a.fonction || "",
      contrat: a.contrat || "", embauche: a.embauche, fin: a.fin || "", par: App.userName(), t: L.localStamp() };
    var year = S.certYear(rec);
    var cur = await App.recordThenNumber("staffCertificates", rec, function (known) { return S.fmtCertRank(kind, year, S.certRank(known, year)); }, function () {
      if (replaces) { var old = App.byId("staffCertificates", replaces.id); if (old) old.remplacePar = rec.id; }
    });
    if (!cur) return null;
    await App.commit("Attestation délivrée", S.CERTS[kind].title + " " + cur.num + " — " + cur.nom +
      (replaces ? " (remplace le document resté sans numéro du " + L.frDate(replaces.t) + ")" : ""));
    return cur;
  }

  function showCert(rec) {
    var sc = App.school();
    var body = h("div.receipt.certificate", { "data-t": "attestation" }, schoolHead(),
      h("h2.btitle", S.CERTS[rec.type].title), h("p.right", { "data-t": "attestation-numero" }, "N° " + rec.num),
      S.certText(rec, sc).map(function (p) { return h("p.cert-p", p); }),
      h("p.right", "Fait à " + (sc.ville || "…") + ", le " + L.frDate(rec.t)),
      h("div.bsign", h("div"), h("div", "Le chef d'établissement", h("br"), sc.directeur || "", h("br"), "(signature et cachet)")));
    U.dialog({ title: S.CERTS[rec.type].title + " " + rec.num, t: "dialogue-attestation", wide: true, body: body,
      buttons: [{ text: "Fermer" }, { text: "Imprimer", value: "print", cls: "primary", t: "imprimer", submit: true }], onOk: printDialog });
  }

  // ---- guide -------------------------------------------------------------------------------------
  App.guideMore = App.guideMore || [];
  App.guideMore.push(
    ["Personnel et enseignants", [
      "Personnel › Personnel et enseignants : une fiche par membre du personnel (enseignants, administration, service), avec sa fonction, son contrat (CDI, CDD, vacataire, stagiaire), sa date d'embauche et, s'il quitte l'établissement, sa date de fin de contrat, les matières qu'il enseigne et ses coordonnées. La recherche et les filtres (fonction, contrat) trouvent une personne parmi des milliers ; les personnes parties n'apparaissent qu'avec « Avec les personnes parties ».",
      "Les fiches sont distinctes des comptes de connexion : une fiche peut être liée au compte de la personne (« Compte de connexion »), un compte à une seule fiche. Pour un enseignant lié à son compte, la liste montre aussi les matières qui lui sont attribuées dans les classes.",
      "L'administration, la direction et le secrétariat tiennent les fiches. Une fiche qui a des bulletins de paie établis ou des prêts ne se supprime pas : indiquez plutôt la fin du contrat."]],
    ["Présences du personnel", [
      "Personnel › Présences du personnel › Absences et retards : « Nouvelle absence ou retard » inscrit, pour une personne et un jour, une absence d'une journée ou d'une demi-journée (justifiée ou non, avec son motif) ou un retard en minutes. « Modifier » corrige ou supprime l'inscription.",
      "« Totaux du mois » compte pour chacun les jours d'absence, justifiés ou non, et les retards ; « Imprimer » sort le relevé du mois. Chaque journée d'absence non justifiée est retenue sur le salaire du mois, à raison d'un trentième du salaire de base."]],
    ["Salaires et bulletins de paie", [
      "Personnel › Salaires est réservé à l'administration et à la direction. « Éléments de salaire » : pour chaque personne, le salaire de base mensuel, le taux horaire (vacataires), les primes fixes et les retenues fixes, une par ligne, par exemple « Prime de transport : 10 000 » ou « Cotisation sociale : 5 % » (un taux s'applique au brut).",
      "« Bulletins de paie » : choisissez le mois. « Éléments du mois » ajoute les heures effectuées, les primes et les retenues propres au mois. « Établir » calcule le bulletin (brut, absences non justifiées, retenues, remboursements des prêts et avances, net à payer) et l'arrête : il s'imprime ensuite à l'identique, avec le net en lettres. Le mois de l'embauche ou du départ, le salaire de base est compté pour les jours en poste, sur trente. « Rouvrir » permet de le corriger puis de l'établir de nouveau. « Imprimer les bulletins établis » imprime ceux du mois de toutes les personnes de la liste, un par page.",
      "« Journal de paie » récapitule le mois pour tout le personnel (brut, retenues, prêts et avances, net, avec les totaux) et s'imprime ; les bulletins pas encore établis y sont calculés d'après les éléments actuels et signalés."]],
    ["Prêts et avances", [
      "Personnel › Prêts et avances (administration et direction) : « Nouveau prêt ou avance » indique la personne, le montant, le nombre de mois (la retenue mensuelle se calcule, et peut se changer) et le mois de la première retenue. Une avance sur salaire est retenue en une fois.",
      "Les remboursements sont retenus sur les bulletins de paie établis, sans jamais rendre le net négatif : ce qui n'a pas pu être retenu reste dû et passe aux mois suivants. « Échéancier » montre, mois par mois, ce qui a été retenu et ce qui le sera, et s'imprime. Un prêt dont rien n'a encore été retenu peut être annulé."]],
    ["Attestations de travail", [
      "Personnel › Attestations de travail : l'attestation de travail est pour une personne en poste, le certificat de travail pour une personne dont le contrat a pris fin (la date de fin doit figurer sur sa fiche). « Établir et imprimer » reprend les renseignements de la fiche.",
      "Chaque document reçoit un numéro, par exemple AT-2026-0004 (le type, l'année et le rang du document dans l'année, dans l'ordre où le serveur de l'école les a enregistrés, si bien que deux postes ne donnent jamais le même numéro, même sous le même compte) ; il est inscrit au journal et au registre, d'où il se réimprime à l'identique. Les documents établis auparavant gardent leur numéro, par exemple AT-2026-0003-SECRETARIAT. Si le serveur ne répond pas, le document reste « sans numéro » au registre et n'est pas imprimé : « Établir à nouveau » le refait quand le serveur répond."]]);
})();
