// Planning of the evaluations of each term: date, subject, type and weight,
// planned ahead and followed until their grades are entered. The planned
// evaluations are those of grade entry ("evaluations", with the new member
// "date"): their grades make the term's mark on the report card.
(function () {
  "use strict";
  var App = window.OvApp, L = window.OvLogic, F = window.OvPupils, U = App.ui, h = U.h;
  var PAGE = 50;

  // The planned evaluations of the classes and subjects the user sees.
  App.sheetLists.push({ name: "planning", title: "Planning des évaluations", right: "planning", byClass: true, from: ["evaluations"], rows: function (classe) {
    var mine = App.mySubjects ? App.mySubjects() : null, out = [["Classe", "Période", "Date", "Matière", "Évaluation", "Type", "Poids", "Notes saisies", "Effectif", "État"]];
    var smap = App.idMap("subjects");
    App.sortedClasses().filter(function (c) { return !classe || String(c.id) === String(classe); }).forEach(function (c) {
      var pupils = App.studentsOf(c.id);
      L.PERIODS.forEach(function (p) {
        F.planRows(App.list("evaluations"), App.list("grades"), pupils, { classe: c.id, periode: p, matiere: "", annee: App.school().annee || "" }).forEach(function (r) {
          var m = smap.get(String(r.e.matiere));
          if (mine && mine.indexOf(m) < 0) return;
          out.push([c.nom || "", L.periodName(p), r.e.date ? L.frDate(r.e.date) : "à fixer", m ? m.nom : "", r.e.nom || "", F.EVAL_TYPES[r.e.type] || r.e.type || "Devoir",
            Number(r.e.poids) || 0, r.saisies, r.effectif, F.STATE_NAMES[r.etat]]);
        });
      });
    });
    return out;
  } });

  App.register("planning", { title: "Planning des évaluations", render: function (main) {
    var mine = App.mySubjects ? App.mySubjects() : null;
    var classes = App.sortedClasses();
    if (mine) {
      var cids = new Set(mine.map(function (m) { return String(m.classe); }));
      classes = classes.filter(function (c) { return cids.has(String(c.id)); });
    }
    if (mine && !mine.length) { main.appendChild(h("p.muted", { "data-t": "pe-aucune-matiere" }, "Aucune matière ne vous est attribuée : la direction attribue les matières aux enseignants.")); return; }
    if (!classes.length) { main.appendChild(h("p.muted", "Créez d'abord les classes et leurs matières.")); return; }
    var st = App.state.planning = App.state.planning || { classe: classes[0].id, periode: 1, matiere: "", page: 1 };
    if (!classes.some(function (c) { return String(c.id) === String(st.classe); })) st.classe = classes[0].id;
    if (!L.periodCounts(st.periode)) st.periode = 1;
    var subs = App.subjectsOf(st.classe);
    var editable = function (m) { return App.canEdit("planning") && (!mine || mine.indexOf(m) >= 0); };
    if (mine) subs = subs.filter(function (m) { return mine.indexOf(m) >= 0; });
    if (st.matiere && !subs.some(function (m) { return String(m.id) === String(st.matiere); })) st.matiere = "";
    var cl = U.select({ "data-t": "pe-classe" }, classes.map(function (c) { return [c.id, c.nom]; }), st.classe);
    var pe = U.select({ "data-t": "pe-periode" }, L.PERIODS.map(function (p) { return [p, L.periodName(p)]; }), st.periode);
    var ma = U.select({ "data-t": "pe-matiere" }, [["", "Toutes les matières"]].concat(subs.map(function (m) { return [m.id, m.nom]; })), st.matiere);
    cl.addEventListener("change", function () { st.classe = cl.value; st.matiere = ""; st.page = 1; App.render(); });
    pe.addEventListener("change", function () { st.periode = Number(pe.value); st.page = 1; App.render(); });
    ma.addEventListener("change", function () { st.matiere = ma.value; st.page = 1; App.render(); });
    var c = App.byId("classes", st.classe);
    var canAdd = subs.some(editable);
    main.appendChild(h("div.toolbar.noprint", U.field("Classe", cl), U.field(L.PERIOD_TYPE === "semestres" ? "Semestre" : "Trimestre", pe), U.field("Matière", ma),
      canAdd ? U.btn("Planifier une évaluation", function () { planDialog(null, c, subs.filter(editable), st); }, "primary", "pe-nouvelle") : null,
      U.btn("Imprimer le planning", function () { window.print(); }, "", "pe-imprimer")));
    if (!subs.length) { main.appendChild(h("p.muted", "Cette classe n'a pas de matières.")); return; }
    var smap = new Map(App.list("subjects").map(function (m) { return [String(m.id), m]; }));
    var pupils = App.studentsOf(st.classe);
    var rows = F.planRows(App.list("evaluations"), App.list("grades"), pupils,
      { classe: st.classe, periode: st.periode, matiere: st.matiere, annee: App.school().annee || "" })
      .filter(function (r) { return !mine || subs.some(function (m) { return String(m.id) === String(r.e.matiere); }); });
    var same = F.sameDay(rows), w = F.weights(rows);
    var pg = L.pageOf(rows, st.page, PAGE);
    st.page = pg.page;
    var sec = h("section.card.printable", { "data-t": "pe-planning" },
      h("h2", "Évaluations — " + (c ? c.nom : "") + " — " + L.periodName(st.periode)),
      rows.length ? U.table(["Date", "Matière", "Évaluation", "Type", "Poids", "Notes saisies", "État", ""], pg.items.map(function (r) {
        var m = smap.get(String(r.e.matiere));
        return h("tr" + (r.e.date && same.has(r.e.date) ? ".warn" : ""), { "data-ev": r.e.id },
          h("td.nowrap", r.e.date ? L.frDate(r.e.date) : "à fixer"), h("td", m ? m.nom : "—"), h("td", r.e.nom || ""),
          h("td", F.EVAL_TYPES[r.e.type] || r.e.type || "Devoir"), h("td.num", L.fmtNum(r.e.poids)), h("td.num", r.saisies + " / " + r.effectif),
          h("td", { "data-t": "pe-etat" }, F.STATE_NAMES[r.etat]),
          h("td.right.noprint", m && editable(m) ? U.btn("Modifier", function () { planDialog(r, c, subs.filter(editable), st); }, "ghost", "pe-modifier") : null,
            m && App.can("notes") && (!mine || mine.indexOf(m) >= 0) ? U.btn("Saisir les notes", function () {
              App.state.notes = { classe: st.classe, matiere: r.e.matiere, periode: Number(r.e.periode), ev: r.e.id };
              App.go("notes");
            }, "ghost", "pe-saisir") : null));
      }), "pe-liste") : h("p.muted", { "data-t": "pe-vide" }, "Aucune évaluation planifiée pour ce " + L.periodsNow().word + "."),
      rows.length ? h("p.small", { "data-t": "pe-poids" }, (L.PERIOD_TYPE === "semestres" ? "Poids du semestre par matière (la note du semestre saisie sans évaluation pèse 1) : " : "Poids du trimestre par matière (la note du trimestre saisie sans évaluation pèse 1) : ") +
        Object.keys(w).map(function (k) { var m = smap.get(k); return (m ? m.nom : "?") + " " + L.fmtNum(w[k]); }).join(" · ") + ".") : null,
      same.size ? h("p.small.err", { "data-t": "pe-meme-jour" }, "Plusieurs évaluations le même jour : " + Array.from(same).map(L.frDate).join(", ") + ".") : null);
    main.appendChild(sec);
    main.appendChild(h("div.noprint", U.pager(pg, function (n) { st.page = n; App.render(); })));
    main.appendChild(h("p.muted.noprint", "Les notes des évaluations se saisissent dans Saisie des notes ; chaque évaluation compte pour son poids dans la moyenne du trimestre de la matière, reportée sur le bulletin."));
  } });

  function planDialog(r, c, subs, st) {
    var e = r ? r.e : null;
    var ma = U.select({ "data-t": "pe-matiere-choix", disabled: !!e }, subs.map(function (m) { return [m.id, m.nom]; }), e ? e.matiere : st.matiere || (subs[0] && subs[0].id));
    var pe = U.select({ "data-t": "pe-trimestre" }, L.PERIODS.map(function (p) { return [p, L.periodName(p)]; }), e ? e.periode : st.periode);
    var nom = h("input", { "data-t": "pe-nom", value: e ? e.nom || "" : "" });
    var type = U.select({ "data-t": "pe-type" }, Object.keys(F.EVAL_TYPES).map(function (k) { return [k, F.EVAL_TYPES[k]]; }), e ? e.type || "devoir" : "devoir");
    var date = h("input", { type: "date", "data-t": "pe-date", value: e ? e.date || "" : "" });
    var poids = h("input", { "data-t": "pe-poids", inputmode: "decimal", value: e ? L.fmtNum(e.poids) : "1" });
    type.addEventListener("change", function () { if (type.value === "composition" && poids.value === "1") poids.value = "2"; });
    var graded = r && r.saisies > 0;
    if (graded) pe.disabled = true;
    var buttons = [{ text: "Annuler" }];
    if (e && !graded) buttons.push({ text: "Supprimer", value: "del", cls: "danger", t: "supprimer" });
    buttons.push({ text: e ? "Enregistrer" : "Planifier", value: "ok", cls: "primary", submit: true, t: "enregistrer" });
    U.dialog({ title: (e ? "Évaluation — " : "Planifier une évaluation — ") + (c ? c.nom : ""), t: "dialogue-planning", buttons: buttons,
      body: [h("div.grid2", U.field("Matière", ma), U.field(L.PERIOD_TYPE === "semestres" ? "Semestre" : "Trimestre", pe), U.field("Intitulé", nom), U.field("Type", type), U.field("Date", date),
        U.field("Poids dans la moyenne du " + L.periodsNow().word, poids, "La note du " + L.periodsNow().word + " sans évaluation pèse 1.")),
        graded ? h("p.small.muted", "Des notes sont saisies : l'évaluation ne change plus de " + L.periodsNow().word + " et ne se supprime pas.") : null],
      onOk: async function (v) {
        var m = App.byId("subjects", ma.value);
        if (v === "del") {
          if (!(await U.confirm("Supprimer l'évaluation", "Supprimer « " + e.nom + " » du planning ?", "Supprimer"))) return false;
          if (App.list("grades").some(function (g) { return g && String(g.ev) === String(e.id); })) return "Des notes ont été saisies entre-temps : l'évaluation est gardée.";
          if (!App.removeById("evaluations", e.id)) return App.GONE;
          await App.commit("Suppression d'évaluation", (c ? c.nom : "") + " — " + (m ? m.nom : "") + " : " + e.nom);
          App.render(); return;
        }
        var x = { matiere: ma.value, periode: Number(pe.value), nom: nom.value.trim(), type: type.value, date: date.value, poids: poids.value.trim() };
        var err = F.checkPlanned(x);
        if (err) return err;
        var wgt = Number(x.poids.replace(",", "."));
        var rec = e ? App.byId("evaluations", e.id) : { id: App.newId(), classe: c.id, matiere: x.matiere };
        if (!rec) return App.GONE;
        rec.periode = x.periode; rec.nom = x.nom; rec.type = x.type; rec.poids = wgt;
        if (x.date) rec.date = x.date; else delete rec.date;
        if (!e) { if (App.school().annee) rec.annee = App.school().annee; App.listW("evaluations").push(rec); }
        await App.commit(e ? "Modification d'évaluation" : "Création d'évaluation", (c ? c.nom : "") + " — " + (m ? m.nom : "") + " — " + L.periodName(x.periode) + " : " +
          x.nom + " (" + x.type + ", poids " + L.fmtNum(wgt) + (x.date ? ", le " + L.frDate(x.date) : "") + ")");
        App.render();
      } });
  }
})();
