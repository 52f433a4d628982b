// The teacher's space: the signed-in teacher's classes and subjects, the
// day's lessons from the timetable and the homework due this week, with
// direct ways to the grade entry, the roll call, the class diary and the
// week's timetable. Nothing written here.
(function () {
  "use strict";
  var App = window.OvApp, L = window.OvLogic, V = window.OvLife, T = window.OvTimetable, U = App.ui, h = U.h;

  App.register("espace", { title: "Espace enseignant", render: function (main) {
    var me = App.me();
    var subs = App.list("subjects").filter(function (m) { return m && String(m.profId || "") === String(me.id); });
    var cmap = new Map(App.list("classes").map(function (c) { return [String(c.id), c]; }));
    subs = subs.filter(function (m) { return cmap.has(String(m.classe)); }).sort(function (a, b) {
      return L.cmpFr(cmap.get(String(a.classe)).nom, cmap.get(String(b.classe)).nom) || L.cmpFr(a.nom, b.nom);
    });
    main.appendChild(h("p", "Bonjour " + (me.nom || me.login) + "."));
    if (!subs.length) {
      main.appendChild(h("p.muted", { "data-t": "espace-vide" }, "Aucune matière ne vous est encore attribuée : la direction les attribue dans Élèves › Classes et matières."));
      return;
    }
    var today = L.isoDate(), wd = ((new Date().getDay() + 6) % 7) + 1;
    var mine = App.list("timetable").filter(function (s) { return s && String(s.prof) === String(me.id); });
    var todays = mine.filter(function (s) { return Number(s.jour) === wd; }).sort(function (a, b) { return a.seance - b.seance; });
    main.appendChild(h("section.card", { "data-t": "espace-jour" }, h("h2", "Aujourd'hui" + (T.DAY_NAMES[wd] ? " — " + T.DAY_NAMES[wd].toLowerCase() + " " + L.frDate(today) : "")),
      todays.length ? h("ul.facts", todays.map(function (s) {
        var m = App.byId("subjects", s.matiere), c = cmap.get(String(s.classe));
        return h("li", V.seanceName(s.seance) + " : " + (m ? m.nom : "") + " en " + (c ? c.nom : "") + (s.salle ? ", salle " + s.salle : ""));
      })) : h("p.muted", "Aucun cours prévu aujourd'hui dans l'emploi du temps."),
      U.btn("Mon emploi du temps de la semaine", function () { App.state.emplois = { vue: "prof", prof: me.id, classe: "" }; App.go("emplois"); }, "ghost", "espace-emploi")));
    var monday = V.mondayOf(today), sunday = V.addDays(monday, 6);
    main.appendChild(h("div.cards", { "data-t": "espace-classes" }, subs.map(function (m) {
      var c = cmap.get(String(m.classe)), n = App.studentsOf(m.classe).length;
      var due = V.diaryRows(App.list("diary"), { classes: new Set([String(m.classe)]), matiere: m.id, devoirs: true, from: monday, to: sunday }).length;
      return h("div.card.stat", { "data-t": "espace-" + c.nom + "-" + m.nom },
        h("strong", c.nom + " — " + m.nom), h("span.muted", n + " élève(s) · coef. " + L.fmtNum(m.coef) + " · " + due + " devoir(s) à rendre cette semaine"),
        h("div.actions",
          U.btn("Saisir les notes", function () { App.state.notes = { classe: m.classe, matiere: m.id, periode: (App.state.notes && App.state.notes.periode) || 1 }; App.go("notes"); }, "ghost", "espace-notes"),
          U.btn("Faire l'appel", function () { App.state.presences = Object.assign(App.state.presences || {}, { tab: "appel", classe: m.classe }); App.go("presences"); }, "ghost", "espace-appel"),
          U.btn("Cahier de textes", function () { App.state.cahier = Object.assign(App.state.cahier || {}, { classe: m.classe, matiere: m.id }); App.go("cahier"); }, "ghost", "espace-cahier")));
    })));
  } });

  App.guideMore = App.guideMore || [];
  App.guideMore.push(["Espace enseignant", [
    "Général › Espace enseignant (pour les enseignants) : vos cours du jour d'après l'emploi du temps, puis une carte par classe et matière qui vous est attribuée, avec l'effectif et les devoirs à rendre cette semaine. Les boutons ouvrent directement la saisie des notes, l'appel ou le cahier de textes de cette classe et de cette matière."]]);
})();
