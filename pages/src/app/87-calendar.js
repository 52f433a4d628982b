// Administration: the school year's calendar (terms or semesters with
// their dates, holidays, class councils).
(function () {
  "use strict";
  var App = window.OvApp, L = window.OvLogic, C = window.OvCalendar, U = App.ui, h = U.h;

  function clone(x) { return JSON.parse(JSON.stringify(x)); }

  // English of the texts a year in semesters shows.
  if (window.OvI18n) OvI18n.add({
    "1er sem.": "1st sem.", "2e sem.": "2nd sem.", "Semestre": "Semester", "Semestres incomplets": "Incomplete semesters",
    "Comparaison des semestres": "Comparison of the semesters", "Moyennes par semestre": "Averages per semester",
    "Moyenne du semestre : ": "Semester average: ", "Assiduité du semestre : ": "Attendance this semester: ",
    "les deux semestres ne sont pas complets": "the two semesters are not complete",
    "Moyenne annuelle et décision : les deux semestres ne sont pas complets.": "Year average and decision: the two semesters are not complete.",
    "Note du semestre (poids 1)": "Semester grade (weight 1)", "Poids dans la moyenne du semestre": "Weight in the semester's average",
    "La note du semestre sans évaluation pèse 1.": "The semester grade without an assessment weighs 1.",
    "D'après les appels du semestre (Présences)": "From the semester's roll calls (Attendance)",
    "Aucune évaluation planifiée pour ce semestre.": "No evaluation planned for this semester.", "Choisissez le semestre.": "Choose the semester.",
    "Des notes sont saisies : l'évaluation ne change plus de semestre et ne se supprime pas.": "Grades are entered: the evaluation no longer changes semester and cannot be deleted."
  }, [
    [/^Bulletin semestriel — (.+)$/, function (m) { return "Semester report card — " + (m[1] === "1er semestre" ? "1st semester" : m[1] === "2e semestre" ? "2nd semester" : m[1]); }],
    [/^Absente? en (.+) : matières? non comptées? dans la moyenne du semestre\.$/, function (m) { return "Absent in " + m[1] + ": not counted in the semester's average."; }],
    [/^Poids du semestre par matière \(la note du semestre saisie sans évaluation pèse 1\) : (.+)$/, function (m) { return "Semester weight per subject (the semester grade entered without an assessment weighs 1): " + m[1]; }],
    [/^(\d+) notes? du 3e trimestre (?:restent|reste) enregistrées? mais ne (?:comptent|compte) pas en semestres : ni dans les bulletins, ni dans les résultats, ni dans la moyenne annuelle\. Revenir aux trimestres les fait compter de nouveau\.$/, function (m) {
      return m[1] + " grade" + (m[1] === "1" ? "" : "s") + " of the 3rd term " + (m[1] === "1" ? "is" : "are") + " kept but not counted with semesters: not on report cards, results or the year average. Going back to terms counts them again."; }]
  ]);

  App.calendar = function () { return C.of(App.doc(), App.school().annee); };

  // ---- the calendar where the other screens use it ----------------------------
  // A document without a calendar keeps its fixed terms: every function
  // below then answers what the screens did before.
  function set() { return C.fromDoc(App.doc()); }
  // Grade entry, report cards, results and the year's closing work on the
  // periods of the calendar: set them before every screen is drawn.
  var renderBefore = App.render;
  App.render = function () {
    L.usePeriods(set());
    return renderBefore.apply(this, arguments);
  };
  // The term of a day for the attendance totals.
  App.termsOfDays = function () {
    var cal = set();
    return cal ? function (iso) { return C.periodOf(cal, iso); } : App.school().trimestres;
  };
  App.periodChoices = function () {
    var cal = set();
    return cal ? cal.periods.map(function (p, i) { return [i + 1, C.periodName(cal.type, i + 1)]; })
      : L.PERIODS.map(function (p) { return [p, L.periodName(p)]; });
  };
  // Roll calls are taken on school days only.
  App.noSchoolDay = function (iso) { var cal = set(); return cal ? C.noSchool(cal, iso) : ""; };
  // The date of a new evaluation, inside its term.
  App.evaluationDateField = function (periode) {
    var cal = set();
    if (!cal) return null;
    var inp = h("input", { type: "date", "data-t": "ev-date", value: C.evaluationDate(cal, periode, L.isoDate()) });
    return { field: U.field("Date", inp), value: function () { return inp.value; },
      fault: function () { return C.evaluationFault(cal, periode, inp.value); } };
  };
  // The term's dates and the class council on the report card.
  var cardBefore = App.cardHook;
  App.cardHook = function (card, s, periode) {
    if (cardBefore) cardBefore.apply(this, arguments);
    var cal = set(), line = cal ? C.cardLine(cal, periode, s.classe) : "";
    var title = card.querySelector(".btitle");
    if (line && title) title.parentNode.insertBefore(h("div.bperiode", { "data-t": "bulletin-calendrier" }, line), title.nextSibling);
  };

  // The year's periods, holidays and class councils, one line each.
  App.sheetLists.push({ name: "calendrier", title: "Calendrier de l'année", right: "calendrier", from: ["calendar"], rows: function () {
    var cal = App.calendar(), cmap = App.idMap("classes");
    var out = [["Genre", "Nom", "Du", "Au", "Classe", "Heure", "Jours de classe"]];
    cal.periods.forEach(function (p, i) { out.push(["Période", C.periodName(cal.type, i + 1), L.frDate(p.debut), L.frDate(p.fin), "", "", C.schoolDays(cal, i + 1)]); });
    cal.holidays.forEach(function (x) { out.push(["Congé", x.nom || "", L.frDate(x.debut), L.frDate(x.fin), "", "", ""]); });
    cal.councils.slice().sort(function (a, b) { return String(a.date || "").localeCompare(String(b.date || "")); }).forEach(function (x) {
      var c = x.classe ? cmap.get(String(x.classe)) : null;
      out.push(["Conseil de classe", C.periodName(cal.type, Number(x.periode) || 1), L.frDate(x.date), "", c ? c.nom : "Toutes les classes", x.heure || "", ""]);
    });
    return out;
  } });

  App.register("calendrier", { title: "Calendrier de l'année", render: function (main) {
    var st = App.state.calendrier = App.state.calendrier || {};
    var edit = App.canEdit("calendrier");
    var cal = st.draft || clone(App.calendar());
    var keep = function () { st.draft = cal; };
    var annee = App.school().annee || "";
    var dateIn = function (obj, k, t) {
      var inp = h("input", { type: "date", value: obj[k] || "", "data-t": t, disabled: !edit });
      inp.addEventListener("change", function () { obj[k] = inp.value; keep(); });
      return inp;
    };
    var textIn = function (obj, k, t, ph) {
      var inp = h("input", { value: obj[k] || "", "data-t": t, placeholder: ph || "", disabled: !edit });
      inp.addEventListener("input", function () { obj[k] = inp.value; keep(); });
      return inp;
    };
    var type = U.select({ "data-t": "cal-type", disabled: !edit }, [["trimestres", "Trimestres (3)"], ["semestres", "Semestres (2)"]], cal.type);
    type.addEventListener("change", function () {
      cal.type = type.value;
      var want = cal.type === "semestres" ? 2 : 3;
      while (cal.periods.length > want) cal.periods.pop();
      while (cal.periods.length < want) cal.periods.push({ n: cal.periods.length + 1, debut: "", fin: "" });
      keep(); App.render();
    });
    var errs = h("div", { "data-t": "cal-erreurs" }, (st.errors || []).map(function (e) { return h("p.err", e); }));
    main.appendChild(h("div.toolbar.noprint", U.field("Découpage", type),
      edit ? U.btn("Enregistrer le calendrier", async function () {
        var e = C.check(cal);
        st.errors = e;
        if (e.length) { App.render(); return; }
        cal.periods.forEach(function (p, i) { p.n = i + 1; });
        App.doc().calendar = clone(cal);
        st.draft = null; st.errors = [];
        await App.commit("Calendrier", annee + " : " + cal.periods.map(function (p, i) { return C.periodName(cal.type, i + 1) + " " + L.frDate(p.debut) + "–" + L.frDate(p.fin); }).join(", ") +
          " ; " + cal.holidays.length + " congé(s), " + cal.councils.length + " conseil(s)");
        U.toast("Calendrier enregistré.");
        App.render();
      }, "primary", "cal-enregistrer") : null,
      edit && st.draft ? U.btn("Abandonner les changements", function () { st.draft = null; st.errors = []; App.render(); }, "ghost", "cal-abandonner") : null,
      U.btn("Imprimer", function () { window.print(); }, "", "cal-imprimer")));
    main.appendChild(errs);
    if (st.draft) main.appendChild(h("p.note.noprint", { "data-t": "cal-brouillon" }, "Changements non enregistrés."));
    var left = cal.type === "semestres" ? C.uncounted(App.doc(), cal.type) : 0;
    if (left) main.appendChild(h("p.note", { "data-t": "cal-notes-non-comptees" },
      left + " note" + (left > 1 ? "s" : "") + " du 3e trimestre " + (left > 1 ? "restent" : "reste") + " enregistrée" + (left > 1 ? "s" : "") +
      " mais ne " + (left > 1 ? "comptent" : "compte") + " pas en semestres : ni dans les bulletins, ni dans les résultats, ni dans la moyenne annuelle. Revenir aux trimestres les fait compter de nouveau."));

    main.appendChild(h("section.card", { "data-t": "cal-periodes" }, h("h2", "Périodes — année " + annee),
      U.table(["Période", "Début", "Fin", "Jours de classe"], cal.periods.map(function (p, i) {
        return h("tr", h("td", C.periodName(cal.type, i + 1)), h("td", dateIn(p, "debut", "cal-debut-" + (i + 1))), h("td", dateIn(p, "fin", "cal-fin-" + (i + 1))),
          h("td.num", String(C.schoolDays(cal, i + 1))));
      }))));

    main.appendChild(h("section.card", { "data-t": "cal-conges" }, h("h2", "Congés et jours fériés"),
      cal.holidays.length ? U.table(["Nom", "Du", "Au", ""], cal.holidays.map(function (x, i) {
        return h("tr", h("td", textIn(x, "nom", "conge-nom-" + (i + 1), "Vacances de Noël…")), h("td", dateIn(x, "debut", "conge-debut-" + (i + 1))),
          h("td", dateIn(x, "fin", "conge-fin-" + (i + 1))),
          h("td.right", edit ? U.btn("Retirer", function () { cal.holidays.splice(i, 1); keep(); App.render(); }, "ghost") : null));
      })) : h("p.muted", "Aucun congé saisi."),
      edit ? U.btn("Ajouter un congé", function () { cal.holidays.push({ id: App.newId(), nom: "", debut: "", fin: "" }); keep(); App.render(); }, "", "cal-ajouter-conge") : null));

    var classes = [["", "Toutes les classes"]].concat(App.sortedClasses().map(function (c) { return [c.id, c.nom]; }));
    main.appendChild(h("section.card", { "data-t": "cal-conseils" }, h("h2", "Conseils de classe"),
      cal.councils.length ? U.table(["Période", "Classe", "Date", "Heure", ""], cal.councils.slice().map(function (x, i) {
        var per = U.select({ "data-t": "conseil-periode-" + (i + 1), disabled: !edit }, cal.periods.map(function (p, k) { return [String(k + 1), C.periodName(cal.type, k + 1)]; }), String(x.periode || 1));
        per.addEventListener("change", function () { x.periode = Number(per.value); keep(); });
        var cl = U.select({ "data-t": "conseil-classe-" + (i + 1), disabled: !edit }, classes, x.classe || "");
        cl.addEventListener("change", function () { x.classe = cl.value; keep(); });
        var hr = h("input", { type: "time", value: x.heure || "", disabled: !edit, "data-t": "conseil-heure-" + (i + 1) });
        hr.addEventListener("change", function () { x.heure = hr.value; keep(); });
        return h("tr", h("td", per), h("td", cl), h("td", dateIn(x, "date", "conseil-date-" + (i + 1))), h("td", hr),
          h("td.right", edit ? U.btn("Retirer", function () { cal.councils.splice(i, 1); keep(); App.render(); }, "ghost") : null));
      })) : h("p.muted", "Aucun conseil de classe saisi."),
      edit ? U.btn("Ajouter un conseil de classe", function () { cal.councils.push({ id: App.newId(), periode: 1, classe: "", date: "", heure: "" }); keep(); App.render(); }, "", "cal-ajouter-conseil") : null));
  } });
})();
