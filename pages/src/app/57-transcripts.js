// Annual transcripts: the year of one pupil, or of a whole class one page
// each, in the layout of the page's model, with the council's decision when
// it was recorded. Nothing written here.
(function () {
  "use strict";
  var App = window.OvApp, L = window.OvLogic, R = window.OvResults, U = App.ui, h = U.h;

  App.register("releves", { title: "Relevés annuels", render: function (main) {
    var st = App.state.releves = App.state.releves || { classe: "", eleve: "" };
    var classes = App.sortedClasses();
    if (!classes.length) { main.appendChild(h("p.muted", "Aucune classe.")); return; }
    if (!classes.some(function (c) { return String(c.id) === String(st.classe); })) st.classe = classes[0].id;
    var students = App.studentsOf(st.classe);
    if (st.eleve && !students.some(function (s) { return String(s.id) === String(st.eleve); })) st.eleve = "";
    var cl = U.select({ "data-t": "releve-classe" }, classes.map(function (c) { return [c.id, c.nom]; }), st.classe);
    var el = U.select({ "data-t": "releve-eleve" }, [["", "Toute la classe"]].concat(students.map(function (s) { return [s.id, L.studentName(s)]; })), st.eleve);
    cl.addEventListener("change", function () { st.classe = cl.value; st.eleve = ""; App.render(); });
    el.addEventListener("change", function () { st.eleve = el.value; App.render(); });
    main.appendChild(h("div.toolbar.noprint", U.field("Classe", cl), U.field("Élève", el), U.btn("Imprimer", function () { window.print(); }, "primary", "releve-imprimer")));
    var subs = App.subjectsOf(st.classe);
    if (!students.length || !subs.length) { main.appendChild(h("p.muted", "Cette classe n'a pas encore d'élèves ou de matières.")); return; }
    var cy = App.classYear(st.classe), sc = App.school(), c = App.byId("classes", st.classe);
    var shown = st.eleve ? students.filter(function (s) { return String(s.id) === String(st.eleve); }) : students;
    var model = window.OV_MODEL === "ancien" ? "ancien" : "nouveau";
    var fmt = function (v) { return v === "abs" ? "Abs." : v == null ? "—" : L.fmtNum(v); };
    main.appendChild(h("div.bulletins", { "data-t": "releves" }, shown.map(function (s) {
      var t = R.transcript(s.id, cy), fem = s.sexe === "F", rank = t.rang, decision = t.decision;
      return h("article.bulletin." + model, { "data-t": "releve" },
        h("div.bh", h("div", h("strong.school", sc.nom || ""), h("div", [sc.adresse, sc.ville].filter(Boolean).join(", "))), h("div.right", "Année scolaire " + (sc.annee || ""))),
        h("h2.btitle", "Relevé de notes annuel"),
        h("div.binfo", h("div", "Élève : ", h("strong", { "data-t": "releve-nom" }, L.studentName(s))), h("div", "Matricule : " + (s.mat || "—")),
          h("div", "Classe : " + (c ? c.nom : "") + " · effectif " + students.length),
          h("div", (fem ? "Née le " : "Né le ") + (s.naissance ? L.frDate(s.naissance) : "—") + (s.lieu ? " à " + s.lieu : ""))),
        h("table.bt", h("thead", h("tr", ["Matière", "Coef."].concat(L.PERIODS.map(function (q) { return L.periodShort(q); }), ["Moyenne annuelle"]).map(function (x) { return h("th", x); }))),
          h("tbody", t.lines.map(function (l) {
            return h("tr", h("td", l.matiere.nom), h("td.num", L.fmtNum(l.coef)), l.terms.map(function (v) { return h("td.num", fmt(v)); }), h("td.num", h("strong", fmt(l.annuelle))));
          }), h("tr.total", { "data-t": "releve-moyennes" }, h("td", { colspan: 2 }, "Moyenne générale"), t.moyennes.map(function (v) { return h("td.num", fmt(v)); }),
            h("td.num", fmt(t.annuelle))))),
        h("div.bapp", h("div", "Moyenne annuelle : ", h("strong", { "data-t": "releve-annuelle" }, t.annuelle == null ? "—" : L.fmtNum(t.annuelle) + " / 20"),
          " — Rang : ", h("strong", L.fmtRank(rank, fem) + (rank ? " sur " + students.length : ""))),
          h("div", "Décision du conseil de classe : ", h("strong", { "data-t": "releve-decision" }, decision || "en attente"))),
        h("div.bsign", h("div", "Le titulaire", h("br"), c && c.titulaire ? c.titulaire : ""), h("div", "Le chef d'établissement", h("br"), sc.directeur || "")));
    })));
  } });

  App.guideMore = App.guideMore || [];
  App.guideMore.push(["Relevés annuels", [
    "Documents › Relevés annuels : pour un élève ou toute la classe (une page par élève), les notes sur 20 de chaque matière aux trois trimestres, leur moyenne, les moyennes générales, la moyenne annuelle, le rang et la décision du conseil enregistrée dans « Passage et décisions ». La présentation suit le modèle du bulletin (nouveau ou ancien)."]]);
})();
