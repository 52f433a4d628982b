// "Profils et droits": which parts of the school's data each profile may
// change. The table lives in the document ("droits"); the server checks
// every change against it.
(function () {
  "use strict";
  var App = window.OvApp, U = App.ui, h = U.h;

  var PARTS = [["school", "École"], ["classes", "Classes"], ["subjects", "Matières"], ["students", "Élèves"],
    ["families", "Familles"], ["guardians", "Tuteurs"], ["grades", "Notes"], ["payments", "Paiements"],
    ["journal", "Journal"], ["seq", "Numéros"], ["evaluations", "Évaluations"], ["appreciations", "Appréciations"],
    ["vie", "Vie scolaire"], ["decisions", "Décisions du conseil"], ["archives", "Archives"], ["cashDays", "Caisse du jour"],
    ["expenses", "Dépenses"], ["tickets", "Tickets"], ["calendar", "Calendrier"], ["rollcalls", "Appels"],
    ["attendance", "Absences"], ["diary", "Cahier de textes"], ["seuils", "Seuils"], ["promotions", "Passages"],
    ["certificates", "Certificats"], ["timetable", "Emplois du temps"], ["fees", "Frais de scolarité"],
    ["discounts", "Remises"], ["paymentTerms", "Modalités de paiement"], ["reminders", "Relances"],
    ["staff", "Personnel"], ["staffAttendance", "Absences du personnel"],
    ["salaries", "Éléments de salaire"], ["payslips", "Bulletins de paie"], ["loans", "Prêts et avances"], ["staffCertificates", "Attestations de travail"],
    ["dossiers", "Dossiers des élèves"], ["medical", "Notes médicales"], ["convocations", "Convocations"], ["messages", "Messages"]];
  // The members of the school's document, for the checks that must cover them all.
  App.docParts = PARTS.map(function (p) { return p[0]; });
  var ROLES = ["Direction", "Secrétariat", "Enseignant"];
  // The server's table for a new school.
  var DEFAULT = {
    "Direction": ["school", "dbv", "classes", "subjects", "students", "families", "guardians", "grades", "payments", "journal", "seq",
      "evaluations", "appreciations", "vie", "decisions", "archives", "cashDays", "expenses", "tickets", "calendar",
      "rollcalls", "attendance", "diary", "seuils", "promotions", "certificates", "timetable", "fees", "discounts",
      "paymentTerms", "reminders", "staff", "staffAttendance", "salaries", "payslips", "loans", "staffCertificates",
      "dossiers", "medical", "convocations", "messages"],
    "Secrétariat": ["students", "families", "guardians", "payments", "journal", "seq", "vie", "cashDays", "tickets",
      "rollcalls", "attendance", "certificates", "timetable", "fees", "discounts", "paymentTerms", "reminders",
      "staff", "staffAttendance", "staffCertificates", "dossiers", "medical", "convocations", "messages"],
    "Enseignant": ["grades", "journal", "evaluations", "appreciations", "rollcalls", "attendance", "diary"]
  };
  App.defaultRights = DEFAULT;

  function current(role) {
    var t = App.doc().droits;
    var l = t && typeof t === "object" && Array.isArray(t[role]) ? t[role] : DEFAULT[role];
    return l || [];
  }

  App.register("droits", { title: "Profils et droits", right: "utilisateurs", render: function (main) {
    // One line per part of the data, one column per profile: the table
    // stays as narrow as the profiles are few.
    var boxes = {};
    ROLES.forEach(function (role) { boxes[role] = {}; });
    var have = {};
    ROLES.forEach(function (role) { have[role] = current(role); });
    var rows = PARTS.map(function (p) {
      return h("tr", h("td", p[1]), ROLES.map(function (role) {
        var b = h("input", { type: "checkbox", "data-t": "droit-" + role + "-" + p[0], "aria-label": role + " : " + p[1] });
        b.checked = have[role].indexOf(p[0]) >= 0;
        boxes[role][p[0]] = b;
        return h("td.center", b);
      }));
    });
    main.appendChild(h("p", "Cochez ce que chaque profil peut modifier. L'administrateur peut tout modifier ; " +
      "les comptes des utilisateurs et ce tableau lui sont réservés. Le serveur vérifie chaque modification : " +
      "un paiement ne se supprime jamais (il s'annule), un enseignant ne saisit que les notes des matières qui lui sont attribuées, " +
      "chacun écrit au journal sous son propre nom."));
    main.appendChild(App.editForm(h("table.list.droits", { "data-t": "droits" }, h("thead", h("tr", h("th", "Partie des données"), ROLES.map(function (role) { return h("th.center", role); }))),
      h("tbody", rows))));
    main.appendChild(h("div.actions", U.btn("Enregistrer", async function () {
      App.unsaved = "";
      var t = {};
      ROLES.forEach(function (role) {
        var keep = current(role).filter(function (k) { return !PARTS.some(function (p) { return p[0] === k; }); });
        t[role] = keep.concat(PARTS.filter(function (p) { return boxes[role][p[0]].checked; }).map(function (p) { return p[0]; }));
      });
      App.doc().droits = t;
      var r = await App.commit("Profils et droits", ROLES.map(function (role) { return role + " : " + t[role].join(", "); }).join(" ; "));
      if (r && r.ok) U.toast("Droits enregistrés.");
      App.render();
    }, "primary", "droits-enregistrer")));
  } });
})();
