// Exam documents: attendance (signature) and grade sheets per class and
// subject, and seating plans of a room for pupils of several classes;
// printed, nothing written to the document.
(function () {
  "use strict";
  var App = window.OvApp, L = window.OvLogic, E = window.OvExams, U = App.ui, h = U.h;

  function head(title, sub) {
    var sc = App.school();
    return [h("div.bh", h("div", h("strong.school", sc.nom || "")), h("div.right", "Année scolaire " + (sc.annee || ""))),
      h("h2.btitle", title), sub ? h("p.center", sub) : null];
  }

  App.register("examens", { title: "Feuilles d'examen", render: function (main) {
    var st = App.state.examens = App.state.examens || { classe: "", matiere: "", type: "emargement", date: L.isoDate(), periode: 1, notes: false };
    if (!L.periodCounts(st.periode)) st.periode = 1;
    var classes = App.sortedClasses(), mine = App.mySubjects && App.mySubjects();
    if (mine) { var ids = new Set(mine.map(function (m) { return String(m.classe); })); classes = classes.filter(function (c) { return ids.has(String(c.id)); }); }
    if (!classes.length) { main.appendChild(h("p.muted", "Aucune classe.")); return; }
    if (!classes.some(function (c) { return String(c.id) === String(st.classe); })) st.classe = classes[0].id;
    var subs = App.subjectsOf(st.classe);
    if (mine) subs = subs.filter(function (m) { return mine.indexOf(m) >= 0; });
    if (!subs.some(function (m) { return String(m.id) === String(st.matiere); })) st.matiere = subs[0] ? subs[0].id : "";
    var cl = U.select({ "data-t": "examen-classe" }, classes.map(function (c) { return [c.id, c.nom]; }), st.classe);
    var ma = U.select({ "data-t": "examen-matiere" }, subs.map(function (m) { return [m.id, m.nom]; }), st.matiere);
    var ty = U.select({ "data-t": "examen-type" }, [["emargement", "Feuille d'émargement"], ["notes", "Feuille de notes"]], st.type);
    var da = h("input", { type: "date", value: st.date, "data-t": "examen-date" });
    var pe = U.select({ "data-t": "examen-periode" }, L.PERIODS.map(function (p) { return [p, L.periodName(p)]; }), st.periode);
    var wn = h("input", { type: "checkbox", checked: st.notes, "data-t": "examen-avec-notes" });
    cl.addEventListener("change", function () { st.classe = cl.value; st.matiere = ""; App.render(); });
    ma.addEventListener("change", function () { st.matiere = ma.value; App.render(); });
    ty.addEventListener("change", function () { st.type = ty.value; App.render(); });
    da.addEventListener("change", function () { st.date = da.value; App.render(); });
    pe.addEventListener("change", function () { st.periode = Number(pe.value); App.render(); });
    wn.addEventListener("change", function () { st.notes = wn.checked; App.render(); });
    main.appendChild(h("div.toolbar.noprint", U.field("Classe", cl), U.field("Matière", ma), U.field("Feuille", ty), U.field("Date de l'épreuve", da),
      st.type === "notes" ? U.field("Période", pe) : null, st.type === "notes" ? h("label.check", wn, "Avec les notes déjà saisies") : null,
      U.btn("Imprimer", function () { window.print(); }, "primary", "examen-imprimer")));
    var c = App.byId("classes", st.classe), m = App.byId("subjects", st.matiere), students = App.studentsOf(st.classe);
    if (!m) { main.appendChild(h("p.muted", "Cette classe n'a pas de matières.")); return; }
    var gmap = L.indexGrades(App.list("grades")), max = Number(m.max) || 20;
    var rows = students.map(function (s, i) {
      var g = st.notes ? gmap.get(L.gradeId(s.id, m.id, st.periode)) : null;
      return h("tr", h("td.num", String(i + 1)), h("td.nowrap", s.mat || ""), h("td", L.studentName(s)),
        st.type === "notes" ? [h("td.num.write", g ? (g.abs ? "Abs." : L.fmtNum(g.note)) : ""), h("td.write")] : [h("td.write.sign"), h("td.write")]);
    });
    main.appendChild(h("article.sheet.exam", { "data-t": "feuille-examen" },
      head(st.type === "notes" ? "Feuille de notes" : "Feuille d'émargement",
        (c ? c.nom : "") + " — " + m.nom + " — épreuve du " + L.frDate(st.date) + (st.type === "notes" ? " — " + L.periodName(st.periode) : "")),
      h("table.bt", h("thead", h("tr", h("th", "N°"), h("th", "Matricule"), h("th", "Élève"),
        st.type === "notes" ? [h("th", "Note / " + max), h("th", "Observation")] : [h("th", "Signature"), h("th", "Observation")])), h("tbody", rows)),
      h("p.small", "Effectif : " + students.length + " · présents : ______ · absents : ______"),
      h("div.bsign", h("div", "Le surveillant"), h("div", "L'enseignant", h("br"), m.prof || ""))));
  } });

  App.register("placement", { title: "Plans de salle", render: function (main) {
    var st = App.state.placement = App.state.placement || { salle: "Salle 1", rows: "5", cols: "6", classes: [] };
    var classes = App.sortedClasses();
    if (!classes.length) { main.appendChild(h("p.muted", "Aucune classe.")); return; }
    st.classes = st.classes.filter(function (id) { return App.byId("classes", id); });
    if (!st.classes.length) st.classes = [classes[0].id];
    var sa = h("input", { value: st.salle, "data-t": "plan-salle" });
    var ro = h("input.seuil", { value: st.rows, inputmode: "numeric", "data-t": "plan-rangees" });
    var co = h("input.seuil", { value: st.cols, inputmode: "numeric", "data-t": "plan-places" });
    var checks = classes.map(function (c) {
      var x = h("input", { type: "checkbox", checked: st.classes.indexOf(c.id) >= 0, "data-t": "plan-classe-" + c.nom });
      x.addEventListener("change", function () {
        st.classes = classes.filter(function (k, i) { return checks[i].querySelector("input").checked; }).map(function (k) { return k.id; });
        App.render();
      });
      return h("label.check", x, c.nom + " (" + App.studentsOf(c.id).length + ")");
    });
    [[sa, "salle"], [ro, "rows"], [co, "cols"]].forEach(function (x) { x[0].addEventListener("change", function () { st[x[1]] = x[0].value; App.render(); }); });
    main.appendChild(h("div.toolbar.noprint", U.field("Salle", sa), U.field("Rangées", ro), U.field("Places par rangée", co),
      U.btn("Imprimer", function () { window.print(); }, "primary", "plan-imprimer")));
    main.appendChild(h("div.inline.noprint", { "data-t": "plan-classes" }, checks));
    var size = E.parseSize(st.rows, st.cols);
    if (!size) { main.appendChild(h("p.err", { "data-t": "plan-erreur" }, "Nombre de rangées ou de places invalide (1 à 30).")); return; }
    var groups = st.classes.map(function (id) { return App.studentsOf(id); });
    var plan = E.seatingPlan(groups, size.rows, size.cols);
    var cname = new Map(classes.map(function (c) { return [String(c.id), c.nom]; }));
    var colour = new Map(st.classes.map(function (id, i) { return [String(id), i % 4]; }));
    var placed = size.rows * size.cols - plan.seats.reduce(function (a, r) { return a + r.filter(function (x) { return !x; }).length; }, 0);
    main.appendChild(h("article.sheet.plan", { "data-t": "plan" },
      head("Plan de salle — " + st.salle, st.classes.map(function (id) { return cname.get(String(id)); }).join(", ") + " · " + placed + " élève(s) placé(s)"),
      h("p.center.small", "Tableau"),
      h("table.seats", h("tbody", plan.seats.map(function (row, r) {
        return h("tr", row.map(function (p, c) {
          return h("td" + (p ? ".k" + colour.get(String(p.classe)) : ".free"), { "data-t": "place-" + E.seatName(r, c) },
            h("div.small", E.seatName(r, c)), p ? [h("strong", L.studentName(p)), h("div.small", cname.get(String(p.classe)) + " · " + (p.mat || ""))] : null);
        }));
      }))),
      plan.overflow.length ? h("p.err", { "data-t": "plan-sans-place" }, plan.overflow.length + " élève(s) sans place : agrandissez la salle ou ouvrez une autre salle.") : null));
  } });

  App.guideMore = App.guideMore || [];
  App.guideMore.push(["Feuilles d'examen et plans de salle", [
    "Documents › Feuilles d'examen : pour une classe et une matière, la feuille d'émargement (signature de chaque élève) ou la feuille de notes de l'épreuve, vide ou avec les notes déjà saisies pour le trimestre. Un enseignant ne voit que ses matières.",
    "Documents › Plans de salle : indiquez la salle, le nombre de rangées et de places par rangée, cochez les classes qui composent : les élèves sont placés en alternant les classes, si bien que deux voisins ne sont jamais de la même classe tant que les effectifs le permettent. Les élèves sans place sont signalés. Rien n'est enregistré : le plan se refait à l'identique."]]);
})();
