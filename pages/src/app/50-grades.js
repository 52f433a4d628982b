// Grade entry by class, subject and term, and the printable report cards
// (layout of the "nouveau" or "ancien" model).
(function () {
  "use strict";
  var App = window.OvApp, L = window.OvLogic, U = App.ui, h = U.h;

  function periodOptions() { return L.PERIODS.map(function (p) { return [p, L.periodName(p)]; }); }

  // A teacher who has subjects assigned enters the grades of those only.
  App.mySubjects = function () {
    var me = App.me();
    if (!me || me.role !== "Enseignant") return null;
    var mine = App.list("subjects").filter(function (m) { return String(m.profId || "") === String(me.id); });
    return mine.length ? mine : null;
  };

  App.register("notes", { title: "Saisie des notes", render: function (main) {
    var mine = App.mySubjects();
    var classes = App.sortedClasses();
    if (mine) {
      var cids = new Set(mine.map(function (m) { return String(m.classe); }));
      classes = classes.filter(function (c) { return cids.has(String(c.id)); });
    }
    var st = App.state.notes = App.state.notes || { classe: classes[0] ? classes[0].id : "", matiere: "", periode: 1 };
    if (!App.byId("classes", st.classe)) st.classe = classes[0] ? classes[0].id : "";
    if (!classes.length) { main.appendChild(h("p.muted", "Créez d'abord les classes et leurs matières.")); return; }
    if (!classes.some(function (c) { return String(c.id) === String(st.classe); })) st.classe = classes[0].id;
    var subs = App.subjectsOf(st.classe);
    if (mine) subs = subs.filter(function (m) { return mine.indexOf(m) >= 0; });
    if (!subs.some(function (m) { return String(m.id) === String(st.matiere); })) st.matiere = subs[0] ? subs[0].id : "";
    var cl = U.select({ "data-t": "notes-classe" }, classes.map(function (c) { return [c.id, c.nom]; }), st.classe);
    var ma = U.select({ "data-t": "notes-matiere" }, subs.map(function (m) { return [m.id, m.nom + " (coef. " + L.fmtNum(m.coef) + ")"]; }), st.matiere);
    var pe = U.select({ "data-t": "notes-periode" }, periodOptions(), st.periode);
    cl.addEventListener("change", function () { st.classe = cl.value; st.matiere = ""; App.render(); });
    ma.addEventListener("change", function () { st.matiere = ma.value; App.render(); });
    pe.addEventListener("change", function () { st.periode = Number(pe.value); App.render(); });
    main.appendChild(h("div.toolbar", U.field("Classe", cl), U.field("Matière", ma), U.field("Période", pe)));
    var m = App.byId("subjects", st.matiere), c = App.byId("classes", st.classe);
    if (!m) { main.appendChild(h("p.muted", "Cette classe n'a pas encore de matières (Élèves › Classes et matières).")); return; }
    var students = App.studentsOf(st.classe);
    if (!students.length) { main.appendChild(h("p.muted", "Aucun élève dans cette classe.")); return; }
    var max = Number(m.max) || 20, edit = App.canEdit("notes");
    var gmap = L.indexGrades(App.list("grades"));
    var summary = h("p.muted", { "data-t": "notes-resume" });
    var showSummary = function () {
      var vals = [];
      students.forEach(function (s) { var g = gmap.get(L.gradeId(s.id, m.id, st.periode)); if (g && typeof g.note === "number") vals.push(g.note); });
      summary.textContent = vals.length ? vals.length + " note(s) sur " + students.length + " · moyenne de la classe " +
        L.fmtNum(vals.reduce(function (a, b) { return a + b; }, 0) / vals.length) + " / " + max +
        " · plus basse " + L.fmtNum(Math.min.apply(null, vals)) + " · plus haute " + L.fmtNum(Math.max.apply(null, vals))
        : "Aucune note saisie. Tapez une note entre 0 et " + max + ", ou « abs » pour une absence ; Entrée passe à l'élève suivant.";
    };
    var inputs = [];
    var save = async function (s, inp, mark) {
      var r = L.parseGrade(inp.value, max);
      inp.classList.toggle("bad", !!r.err);
      if (r.err) { mark.textContent = r.err; return; }
      var id = L.gradeId(s.id, m.id, st.periode), list = App.listW("grades");
      var g = list.find(function (x) { return x && String(x.id) === id; });
      var before = g ? (g.abs ? "abs" : L.fmtNum(g.note)) : "";
      if (r.clear) {
        if (!g) return;
        list.splice(list.indexOf(g), 1);
        gmap.delete(id);
      } else {
        if (!g) { g = { id: id, eleve: s.id, matiere: m.id, periode: st.periode }; list.push(g); }
        gmap.set(id, g);
        if (r.abs) { g.abs = true; delete g.note; } else { g.note = r.v; delete g.abs; }
        g.par = App.userName(); g.t = L.localStamp();
      }
      var after = r.clear ? "" : (r.abs ? "abs" : L.fmtNum(r.v));
      if (before === after) { mark.textContent = ""; return; }
      inp.value = after;
      mark.textContent = "✔";
      showSummary();
      await App.commit("Saisie de note", c.nom + " — " + m.nom + " — " + L.periodName(st.periode) + " : " + L.studentName(s) + " " + (before || "—") + " → " + (after || "—"));
    };
    var rows = students.map(function (s, idx) {
      var g = gmap.get(L.gradeId(s.id, m.id, st.periode));
      var inp = h("input.note", { value: g ? (g.abs ? "abs" : L.fmtNum(g.note)) : "", inputmode: "decimal", "data-t": "note-" + (s.mat || s.id), disabled: !edit, "aria-label": "Note de " + L.studentName(s) });
      var mark = h("span.mark");
      inputs.push(inp);
      inp.addEventListener("change", function () { save(s, inp, mark); });
      inp.addEventListener("keydown", function (e) {
        if (e.key === "Enter" || e.key === "ArrowDown") { e.preventDefault(); var n = inputs[idx + 1]; if (n) { n.focus(); n.select(); } else inp.blur(); }
        if (e.key === "ArrowUp") { e.preventDefault(); var p = inputs[idx - 1]; if (p) { p.focus(); p.select(); } }
      });
      return h("tr", h("td.num", String(idx + 1)), h("td.nowrap", s.mat || ""), h("td", L.studentName(s)), h("td", inp, " / " + max), h("td", mark));
    });
    main.appendChild(U.table(["N°", "Matricule", "Élève", "Note", ""], rows, "table-notes"));
    main.appendChild(summary);
    showSummary();
  } });

  // ---- report cards -----------------------------------------------------------
  App.register("bulletins", { title: "Bulletins", render: function (main) {
    var me = App.me(), mine = (me.role === "Parent" || me.role === "Élève") ? App.myStudents() : null;
    var classes = App.sortedClasses();
    if (mine) {
      var ids = new Set(mine.map(function (s) { return String(s.classe); }));
      classes = classes.filter(function (c) { return ids.has(String(c.id)); });
    }
    var st = App.state.bulletins = App.state.bulletins || { classe: classes[0] ? classes[0].id : "", eleve: "", periode: 1 };
    if (!classes.some(function (c) { return String(c.id) === String(st.classe); })) st.classe = classes[0] ? classes[0].id : "";
    if (!classes.length) { main.appendChild(h("p.muted", "Aucune classe.")); return; }
    var students = App.studentsOf(st.classe);
    var choices = mine ? students.filter(function (s) { return mine.indexOf(s) >= 0; }) : students;
    if (mine && !choices.some(function (s) { return String(s.id) === String(st.eleve); })) st.eleve = choices[0] ? choices[0].id : "";
    var cl = U.select({ "data-t": "bulletin-classe" }, classes.map(function (c) { return [c.id, c.nom]; }), st.classe);
    var el = U.select({ "data-t": "bulletin-eleve" }, (mine ? [] : [["", "Toute la classe"]]).concat(choices.map(function (s) { return [s.id, L.studentName(s)]; })), st.eleve);
    var pe = U.select({ "data-t": "bulletin-periode" }, periodOptions(), st.periode);
    cl.addEventListener("change", function () { st.classe = cl.value; st.eleve = ""; App.render(); });
    el.addEventListener("change", function () { st.eleve = el.value; App.render(); });
    pe.addEventListener("change", function () { st.periode = Number(pe.value); App.render(); });
    main.appendChild(h("div.toolbar.noprint", U.field("Classe", cl), U.field("Élève", el), U.field("Période", pe),
      U.btn("Imprimer", function () { window.print(); }, "primary", "imprimer")));
    var c = App.byId("classes", st.classe), subs = App.subjectsOf(st.classe);
    if (!subs.length) { main.appendChild(h("p.muted", "Cette classe n'a pas de matières.")); return; }
    if (!students.length) { main.appendChild(h("p.muted", "Aucun élève dans cette classe.")); return; }
    var gmap = L.indexGrades(App.list("grades"));
    var res = {};
    L.PERIODS.forEach(function (p) { res[p] = L.classResults(students, subs, gmap, p); });
    var shown = st.eleve ? choices.filter(function (s) { return String(s.id) === String(st.eleve); }) : choices;
    var box = h("div.bulletins", { "data-t": "bulletins" });
    shown.forEach(function (s) {
      box.appendChild(window.OV_MODEL === "ancien" ? cardAncien(s, c, subs, res, st.periode) : cardNouveau(s, c, subs, res, st.periode));
      if (App.cardHook) App.cardHook(box.lastChild, s, st.periode);
    });
    main.appendChild(box);
  } });

  function head(s, c, title, res) {
    var sc = App.school();
    return [h("div.bh", h("div", h("strong.school", sc.nom || ""), h("div", [sc.adresse, sc.ville].filter(Boolean).join(", ")), sc.tel ? h("div", "Tél. " + sc.tel) : null),
      h("div.right", "Année scolaire " + (sc.annee || ""))),
    h("h2.btitle", title),
    h("div.binfo",
      h("div", "Élève : ", h("strong", { "data-t": "bulletin-nom" }, L.studentName(s))),
      h("div", "Matricule : " + (s.mat || "—")),
      h("div", "Classe : " + (c ? c.nom : "") + " · effectif " + res.effectif),
      h("div", (s.sexe === "F" ? "Née le " : "Né le ") + (s.naissance ? L.frDate(s.naissance) : "—") + (s.lieu ? " à " + s.lieu : "")))];
  }

  function cardNouveau(s, c, subs, res, p) {
    var r = res[p], a = r.per.get(s.id), rank = r.ranks.get(s.id), fem = s.sexe === "F";
    var rows = a.lines.map(function (l) {
      var cs = r.bySubject.get(l.matiere.id);
      return h("tr", h("td", l.matiere.nom, l.matiere.prof ? h("div.small", l.matiere.prof) : null), h("td.num", L.fmtNum(l.coef)),
        h("td.num", l.abs ? "Abs." : l.note == null ? "—" : L.fmtNum(l.note) + (l.max !== 20 ? " / " + l.max : "")),
        h("td.num", l.sur20 == null ? "—" : L.fmtNum(l.sur20)), h("td.num", l.points == null ? "—" : L.fmtNum(l.points)),
        h("td.num", cs ? L.fmtNum(cs.moyenne) : "—"), h("td.num", cs ? L.fmtNum(cs.min) + " – " + L.fmtNum(cs.max) : "—"),
        h("td", L.appreciation(l.sur20)));
    });
    rows.push(h("tr.total", h("td", "Total"), h("td.num", L.fmtNum(a.coefs)), h("td"), h("td"), h("td.num", L.fmtNum(a.points)), h("td", { colspan: 3 })));
    var annual = p === 3 ? L.annualAverage(L.PERIODS.map(function (q) { return res[q].per.get(s.id).moyenne; })) : null;
    return h("article.bulletin.nouveau", { "data-t": "bulletin" },
      head(s, c, "Bulletin de notes — " + L.periodName(p), r),
      h("table.bt", h("thead", h("tr", ["Matière", "Coef.", "Note", "Sur 20", "Points", "Moy. classe", "Extrêmes", "Appréciation"].map(function (x) { return h("th", x); }))),
        h("tbody", rows)),
      h("div.bsum",
        h("div.box", h("span", "Moyenne de l'élève"), h("strong.big", { "data-t": "bulletin-moyenne" }, a.moyenne == null ? "—" : L.fmtNum(a.moyenne) + " / 20")),
        h("div.box", h("span", "Rang"), h("strong.big", { "data-t": "bulletin-rang" }, L.fmtRank(rank, fem) + (rank ? " sur " + r.effectif : ""))),
        h("div.box", h("span", "Moyenne de la classe"), h("strong", r.classe ? L.fmtNum(r.classe.moyenne) : "—"),
          h("span.small", r.classe ? "plus faible " + L.fmtNum(r.classe.min) + " · plus forte " + L.fmtNum(r.classe.max) : "")),
        annual != null ? h("div.box", h("span", "Moyenne annuelle"), h("strong", L.fmtNum(annual)), h("span.small", L.decision(annual, fem))) : null),
      h("div.bapp", h("strong", "Appréciation du conseil de classe : "), L.appreciation(a.moyenne) || "—",
        a.manque ? h("div.small", a.manque + " matière(s) sans note ou avec absence, non comptée(s).") : null),
      h("div.bsign", h("div", "Le professeur principal", h("br"), c && c.titulaire ? c.titulaire : ""), h("div", "Le chef d'établissement", h("br"), App.school().directeur || ""), h("div", "Signature des parents")));
  }

  function cardAncien(s, c, subs, res, p) {
    var fem = s.sexe === "F", periods = L.PERIODS.filter(function (q) { return q <= p; });
    var rows = subs.map(function (m, i) {
      var vals = periods.map(function (q) { return res[q].per.get(s.id).lines[i]; });
      var ann = L.annualAverage(vals.map(function (l) { return l.sur20; }));
      return h("tr", h("td", m.nom), h("td.num", L.fmtNum(m.coef)),
        L.PERIODS.map(function (q) {
          if (q > p) return h("td.num", "");
          var l = res[q].per.get(s.id).lines[i];
          return h("td.num", l.abs ? "Abs." : l.sur20 == null ? "—" : L.fmtNum(l.sur20));
        }),
        h("td.num", p === 3 && ann != null ? L.fmtNum(ann) : ""), h("td", L.appreciation(res[p].per.get(s.id).lines[i].sur20)));
    });
    var moys = L.PERIODS.map(function (q) { return q <= p ? res[q].per.get(s.id).moyenne : null; });
    var annual = p === 3 ? L.annualAverage(moys) : null;
    var line = function (label, fn) {
      return h("tr.total", h("td", { colspan: 2 }, label), L.PERIODS.map(function (q) { return h("td.num", q <= p ? fn(q) : ""); }), h("td.num", ""), h("td"));
    };
    rows.push(line("Moyenne générale", function (q) { var v = res[q].per.get(s.id).moyenne; return v == null ? "—" : L.fmtNum(v); }));
    rows.push(line("Rang", function (q) { return L.fmtRank(res[q].ranks.get(s.id), fem); }));
    rows.push(line("Moyenne de la classe", function (q) { return res[q].classe ? L.fmtNum(res[q].classe.moyenne) : "—"; }));
    var a = res[p].per.get(s.id), rank = res[p].ranks.get(s.id);
    return h("article.bulletin.ancien", { "data-t": "bulletin" },
      head(s, c, "Bulletin trimestriel — " + L.periodName(p), res[p]),
      h("table.bt", h("thead", h("tr", h("th", "Matières"), h("th", "Coef."), h("th", "1er trim."), h("th", "2e trim."), h("th", "3e trim."), h("th", "Moy. ann."), h("th", "Observations"))),
        h("tbody", rows)),
      h("div.bapp",
        h("div", "Moyenne du trimestre : ", h("strong", { "data-t": "bulletin-moyenne" }, a.moyenne == null ? "—" : L.fmtNum(a.moyenne) + " / 20"),
          " — Rang : ", h("strong", { "data-t": "bulletin-rang" }, L.fmtRank(rank, fem) + (rank ? " sur " + res[p].effectif : ""))),
        annual != null ? h("div", "Moyenne annuelle : ", h("strong", L.fmtNum(annual)), " — Décision : ", h("strong", L.decision(annual, fem))) : null,
        h("div", "Appréciation : " + (L.appreciation(a.moyenne) || "—"))),
      h("div.bsign", h("div", "Le titulaire", h("br"), c && c.titulaire ? c.titulaire : ""), h("div", "Le directeur", h("br"), App.school().directeur || ""), h("div", "Les parents")));
  }
})();
