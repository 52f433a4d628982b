// Results: the proclamation of a class for a term or the year (ranking with
// honours, printable), the statistics of a class (averages, spread, pass
// rates, distribution and comparison between terms, with charts) and the
// promotion proposals with the council's decision per pupil.
//
// Document members: "seuils" (thresholds: fel, enc, th, admis, rachat); the
// decisions go to "decisions" (id "d|pupil", as the class council writes
// them, with "cle", classe, moyenne, par, t); "promotions" (id
// "pr|pupil|year") of an earlier version is still read.
(function () {
  "use strict";
  var App = window.OvApp, L = window.OvLogic, R = window.OvResults, U = App.ui, h = U.h;
  var PAGE = 50;
  if (App.LISTS.indexOf("promotions") < 0) App.LISTS.push("promotions");

  function th() { return R.thresholds(App.doc().seuils); }
  function periodOptions(withYear) {
    return L.PERIODS.map(function (p) { return [p, L.periodName(p)]; }).concat(withYear ? [["an", "Année (moyenne annuelle)"]] : []);
  }
  function classPicker(st, t) {
    var classes = App.sortedClasses();
    if (!classes.some(function (c) { return String(c.id) === String(st.classe); })) st.classe = classes[0] ? classes[0].id : "";
    var cl = U.select({ "data-t": t }, classes.map(function (c) { return [c.id, c.nom]; }), st.classe);
    cl.addEventListener("change", function () { st.classe = cl.value; st.page = 1; App.render(); });
    return cl;
  }
  // Averages of the pupils of a class, per term and for the year, as the
  // report card computes them (grades of evaluations with their weights;
  // the annual average once every term is complete).
  function classAverages(classId, book) { return App.classYear(classId, book); }
  function entriesOf(ca, periode) {
    if (periode === "an") return ca.annual;
    return ca.students.map(function (s) { return { id: s.id, moyenne: ca.res[periode].per.get(s.id).moyenne }; });
  }
  function schoolHead(title) {
    var sc = App.school();
    return [h("div.bh", h("div", h("strong.school", sc.nom || ""), h("div", [sc.adresse, sc.ville].filter(Boolean).join(", "))),
      h("div.right", "Année scolaire " + (sc.annee || ""))), h("h2.btitle", title)];
  }

  // ---- proclamation and ranking ------------------------------------------------------
  // The rankings of every class, term by term and for the year.
  if (window.OvI18n) OvI18n.add({ "Ex æquo": "Tied" });
  App.sheetLists.push({ name: "resultats", title: "Proclamation et classements", right: "resultats", byClass: true, from: [], rows: function (classe) {
    var t = th(), book = App.gradeBook(), out = [["Classe", "Période", "Rang", "Ex æquo", "Matricule", "Élève", "Moyenne", "Mention"]];
    App.sortedClasses().filter(function (c) { return !classe || String(c.id) === String(classe); }).forEach(function (c) {
      var ca = classAverages(c.id, book), smap = new Map(ca.students.map(function (s) { return [String(s.id), s]; }));
      L.PERIODS.concat(["an"]).forEach(function (p) {
        R.ranking(entriesOf(ca, p), t).rows.forEach(function (r) {
          var s = smap.get(String(r.id));
          out.push([c.nom || "", p === "an" ? "Année" : L.periodName(p), r.rank ? r.rank.rang : "", r.rank && r.rank.exaequo ? "oui" : "", s.mat || "", L.studentName(s),
            App.avgCell(r.moyenne), r.mention || ""]);
        });
      });
    });
    return out;
  } });

  App.register("resultats", { title: "Proclamation et classements", render: function (main) {
    var st = App.state.resultats = App.state.resultats || { classe: "", periode: 1, page: 1 };
    if (st.periode !== "an" && !L.periodCounts(st.periode)) st.periode = 1;
    if (!App.list("classes").length) { main.appendChild(h("p.muted", "Aucune classe.")); return; }
    var cl = classPicker(st, "resultats-classe");
    var pe = U.select({ "data-t": "resultats-periode" }, periodOptions(true), st.periode);
    pe.addEventListener("change", function () { st.periode = pe.value === "an" ? "an" : Number(pe.value); App.render(); });
    main.appendChild(h("div.toolbar.noprint", U.field("Classe", cl), U.field("Période", pe),
      U.btn("Imprimer la proclamation", function () { window.print(); }, "primary", "resultats-imprimer")));
    var c = App.byId("classes", st.classe), ca = classAverages(st.classe);
    if (!ca.students.length) { main.appendChild(h("p.muted", "Aucun élève dans cette classe.")); return; }
    var rk = R.ranking(entriesOf(ca, st.periode), th());
    var smap = new Map(ca.students.map(function (s) { return [String(s.id), s]; }));
    var t = th();
    main.appendChild(h("p.small.noprint", "Mentions : félicitations à partir de " + L.fmtNum(t.fel) + ", encouragements à partir de " + L.fmtNum(t.enc) +
      ", tableau d'honneur à partir de " + L.fmtNum(t.th) + " (réglables dans « Passage et décisions »)."));
    var label = st.periode === "an" ? "année scolaire" : L.periodName(st.periode);
    main.appendChild(h("article.bulletin.proclamation", { "data-t": "proclamation" },
      schoolHead("Proclamation des résultats — " + (c ? c.nom : "") + " — " + label),
      h("p", "Effectif : " + ca.students.length + " · " + R.HONOURS.map(function (x) { return x + " : " + rk.counts[x]; }).join(" · ")),
      h("table.bt", { "data-t": "liste-classement" }, h("thead", h("tr", ["Rang", "Élève", "Matricule", "Moyenne", "Mention"].map(function (x) { return h("th", x); }))),
        h("tbody", rk.rows.map(function (r) {
          var s = smap.get(String(r.id));
          return h("tr" + (r.mention ? ".hon" : ""), h("td.num", L.fmtRank(r.rank, s.sexe === "F")), h("td", L.studentName(s)), h("td.nowrap", s.mat || ""),
            h("td.num", r.moyenne == null ? "—" : L.fmtNum(r.moyenne)), h("td", r.mention));
        }))),
      h("div.bsign", h("div", "Le titulaire", h("br"), c && c.titulaire ? c.titulaire : ""), h("div", "Le chef d'établissement", h("br"), App.school().directeur || ""))));
  } });

  // ---- statistics ---------------------------------------------------------------------
  var charts = [];
  function dropCharts() { charts.forEach(function (ch) { try { ch.destroy(); } catch (e) { /* already gone */ } }); charts = []; }
  function chart(canvas, cfg) {
    if (typeof window.Chart !== "function") return null;
    cfg.options = Object.assign({ animation: false, responsive: true, maintainAspectRatio: false }, cfg.options || {});
    var ch = new window.Chart(canvas, cfg);
    charts.push(ch);
    return ch;
  }
  App.register("statistiques", { title: "Statistiques", render: function (main) {
    dropCharts();
    var st = App.state.statistiques = App.state.statistiques || { classe: "", periode: 1, matiere: "" };
    if (!L.periodCounts(st.periode)) st.periode = 1;
    if (!App.list("classes").length) { main.appendChild(h("p.muted", "Aucune classe.")); return; }
    var cl = classPicker(st, "stats-classe");
    var pe = U.select({ "data-t": "stats-periode" }, periodOptions(false), st.periode);
    pe.addEventListener("change", function () { st.periode = Number(pe.value); App.render(); });
    var ca = classAverages(st.classe);
    if (st.matiere && !ca.subjects.some(function (m) { return String(m.id) === String(st.matiere); })) st.matiere = "";
    var ma = U.select({ "data-t": "stats-matiere" }, [["", "Moyenne générale"]].concat(ca.subjects.map(function (m) { return [m.id, m.nom]; })), st.matiere);
    ma.addEventListener("change", function () { st.matiere = ma.value; App.render(); });
    main.appendChild(h("div.toolbar.noprint", U.field("Classe", cl), U.field("Période", pe), U.field("Répartition de", ma),
      U.btn("Imprimer", function () { window.print(); }, "ghost", "stats-imprimer")));
    if (!ca.students.length || !ca.subjects.length) { main.appendChild(h("p.muted", "Cette classe n'a pas encore d'élèves ou de matières.")); return; }
    var pass = th().admis;
    var subjectValues = function (m, p) {
      var i = ca.subjects.indexOf(m), out = [];
      ca.res[p].per.forEach(function (a) { var l = a.lines[i]; if (l.sur20 != null) out.push(l.sur20); });
      return out;
    };
    var generalValues = function (p) {
      var out = [];
      ca.res[p].per.forEach(function (a) { if (a.moyenne != null) out.push(a.moyenne); });
      return out;
    };
    var line = function (name, s, t, cls) {
      return h("tr" + (cls || ""), { "data-t": t || null }, h("td", name), h("td.num", String(s.n)), h("td.num", L.fmtNum(s.mean)), h("td.num", L.fmtNum(s.sd)),
        h("td.num", L.fmtNum(s.min)), h("td.num", L.fmtNum(s.median)), h("td.num", L.fmtNum(s.max)), h("td.num", R.fmtRate(s.pass)));
    };
    var p = st.periode;
    var rows = ca.subjects.map(function (m) { return line(m.nom, R.stats(subjectValues(m, p), pass), "stats-" + m.nom); });
    var gen = R.stats(generalValues(p), pass);
    rows.push(line("Moyenne générale", gen, "stats-generale", ".total"));
    main.appendChild(h("section.card", h("h2", "Par matière — " + L.periodName(p)),
      U.table(["Matière", "Notés", "Moyenne", "Écart type", "Plus basse", "Médiane", "Plus haute", "Réussite (≥ " + L.fmtNum(pass) + ")"], rows, "table-stats")));
    var m = App.byId("subjects", st.matiere);
    var dist = R.stats(m ? subjectValues(m, p) : generalValues(p), pass);
    var distBox = h("section.card.chart", h("h2", "Répartition — " + (m ? m.nom : "moyenne générale") + " — " + L.periodName(p)),
      h("div.chartbox", h("canvas", { "data-t": "graphe-repartition", "aria-label": "Répartition des moyennes" })),
      h("p.small", { "data-t": "repartition" }, R.BAND_LABELS.map(function (b, i) { return b + " : " + dist.bands[i]; }).join(" · ")));
    var cmp = ca.subjects.map(function (x) { return L.PERIODS.map(function (q) { return R.stats(subjectValues(x, q), pass).mean; }); });
    var genCmp = L.PERIODS.map(function (q) { return R.stats(generalValues(q), pass); });
    var cmpBox = h("section.card.chart", h("h2", "Comparaison des " + L.periodsNow().words),
      h("div.chartbox", h("canvas", { "data-t": "graphe-trimestres", "aria-label": "Moyennes par " + L.periodsNow().word })),
      U.table([""].concat(L.PERIODS.map(function (q) { return L.periodName(q); })), [h("tr", { "data-t": "comparaison-generale" }, h("td", "Moyenne générale"),
        genCmp.map(function (s) { return h("td.num", L.fmtNum(s.mean)); })), h("tr", h("td", "Réussite"), genCmp.map(function (s) { return h("td.num", R.fmtRate(s.pass)); }))], "table-comparaison"));
    main.appendChild(h("div.charts", distBox, cmpBox));
    chart(distBox.querySelector("canvas"), { type: "bar",
      data: { labels: R.BAND_LABELS, datasets: [{ label: "Élèves", data: dist.bands, backgroundColor: R.BAND_LABELS.map(function (b, i) { return i < 5 ? "#d9776f" : "#3f7fc4"; }) }] },
      options: { plugins: { legend: { display: false } }, scales: { y: { beginAtZero: true, ticks: { precision: 0 } } } } });
    var colours = ["#9cc0ea", "#3f7fc4", "#17324f"];
    chart(cmpBox.querySelector("canvas"), { type: "bar",
      data: { labels: ca.subjects.map(function (x) { return x.nom; }), datasets: L.PERIODS.map(function (q, i) {
        return { label: L.periodName(q), data: cmp.map(function (v) { return v[i] == null ? null : Math.round(v[i] * 100) / 100; }), backgroundColor: colours[i] };
      }) },
      options: { scales: { y: { beginAtZero: true, max: 20 } } } });
  } });

  // ---- promotion ----------------------------------------------------------------------
  // The year's results of each pupil with the proposal and the council's
  // decision, as the promotion screen shows them.
  App.sheetLists.push({ name: "promotion", title: "Passage et décisions", right: "promotion", byClass: true, from: ["promotions", "decisions"], rows: function (classe) {
    var t = th(), book = App.gradeBook(), annee = App.school().annee || "", decs = App.list("decisions"), proms = App.list("promotions");
    var out = [["Classe", "Matricule", "Élève"].concat(L.PERIODS.map(function (q) { return L.periodShort(q); }), ["Moy. annuelle", "Rang", "Proposition", "Décision du conseil"])];
    App.sortedClasses().filter(function (c) { return !classe || String(c.id) === String(classe); }).forEach(function (c) {
      var ca = classAverages(c.id, book), ranks = ca.ranks;
      ca.students.forEach(function (s, i) {
        var r = ranks.get(s.id), prop = R.proposal(ca.annual[i].moyenne, t);
        out.push([c.nom || "", s.mat || "", L.studentName(s)].concat(L.PERIODS.map(function (p) { return App.avgCell(ca.res[p].per.get(s.id).moyenne); }),
          [App.avgCell(ca.annual[i].moyenne), r ? r.rang : "", prop ? R.PROPOSALS[prop] : "", R.decisionOf(decs, proms, s, annee).text || ""]));
      });
    });
    return out;
  } });

  App.register("promotion", { title: "Passage et décisions", render: function (main) {
    var st = App.state.promotion = App.state.promotion || { classe: "", q: "", prop: "", page: 1 };
    if (!App.list("classes").length) { main.appendChild(h("p.muted", "Aucune classe.")); return; }
    var edit = App.canEdit("promotion"), annee = App.school().annee || "";
    if (edit) App.ensureLists(["promotions"]);
    var cl = classPicker(st, "promotion-classe");
    var q = h("input", { type: "search", placeholder: "Rechercher un élève", value: st.q, "data-t": "filtre-promotion" });
    var pr = U.select({ "data-t": "promotion-proposition" }, [["", "Toutes les propositions"]].concat(Object.keys(R.PROPOSALS).map(function (k) { return [k, R.PROPOSALS[k]]; })), st.prop);
    main.appendChild(h("div.toolbar.noprint", U.field("Classe", cl), q, pr, U.btn("Imprimer la liste", function () { window.print(); }, "primary", "promotion-imprimer")));
    var t = th();
    main.appendChild(thresholdsForm(t, edit));
    var c = App.byId("classes", st.classe), ca = classAverages(st.classe);
    if (!ca.students.length) { main.appendChild(h("p.muted", "Aucun élève dans cette classe.")); return; }
    var ranks = ca.ranks;
    var decs = App.list("decisions"), proms = App.list("promotions");
    var all = ca.students.map(function (s, i) {
      var d = R.decisionOf(decs, proms, s, annee);
      return { s: s, moys: L.PERIODS.map(function (p) { return ca.res[p].per.get(s.id).moyenne; }), annuelle: ca.annual[i].moyenne,
        rank: ranks.get(s.id), proposition: R.proposal(ca.annual[i].moyenne, t), decision: d.key, texte: d.text };
    });
    var counts = R.promotionCounts(all);
    main.appendChild(h("p", { "data-t": "promotion-comptes" }, "Propositions : " + counts.passage + " passage(s), " + counts.conseil + " à examiner par le conseil, " +
      counts.redoublement + " redoublement(s)" + (counts.sans ? ", " + counts.sans + " sans moyenne" : "") + " · décisions prises : " + counts.decides + " sur " + all.length + "."));
    var box = h("div");
    var draw = function () {
      var rows = all.filter(function (x) { return (!st.prop || x.proposition === st.prop) && L.matches(st.q, [x.s.nom, x.s.prenom, x.s.mat]); });
      var pg = L.pageOf(rows, st.page, PAGE);
      st.page = pg.page;
      U.clear(box);
      box.appendChild(h("article.bulletin.proclamation", { "data-t": "liste-passage" },
        schoolHead("Décisions de fin d'année — " + (c ? c.nom : "")),
        h("table.bt", h("thead", h("tr", ["Élève"].concat(L.PERIODS.map(function (q) { return L.periodShort(q); }), ["Moy. annuelle", "Rang", "Proposition", "Décision du conseil"]).map(function (x) { return h("th", x); }))),
          h("tbody", pg.items.map(function (x) {
            var fem = x.s.sexe === "F";
            var opts = R.DECISIONS.map(function (o) { return [o[0], o[0] ? R.decisionName(o[0], fem) : o[1]]; });
            // A decision typed otherwise at the council keeps its text.
            if (x.decision === "autre") opts.push(["autre", x.texte]);
            var dec = edit ? U.select({ "data-t": "decision-" + (x.s.mat || x.s.id), "aria-label": "Décision pour " + L.studentName(x.s) }, opts, x.decision) : null;
            if (dec) dec.addEventListener("change", function () { decide(x, dec.value, annee, c); });
            return h("tr", h("td", L.studentName(x.s)), x.moys.map(function (v) { return h("td.num", v == null ? "—" : L.fmtNum(v)); }),
              h("td.num", h("strong", x.annuelle == null ? "—" : L.fmtNum(x.annuelle))), h("td.num", L.fmtRank(x.rank, fem)),
              h("td", x.proposition ? R.PROPOSALS[x.proposition] : "—"),
              h("td", dec ? [h("span.printonly", x.texte), dec] : x.texte || "—"));
          }))),
        h("div.bsign", h("div", "Le titulaire", h("br"), c && c.titulaire ? c.titulaire : ""), h("div", "Le chef d'établissement", h("br"), App.school().directeur || ""))));
      box.appendChild(h("div.noprint", U.pager(pg, function (n) { st.page = n; draw(); })));
    };
    q.addEventListener("input", U.debounce(function () { st.q = q.value; st.page = 1; draw(); }, 180));
    pr.addEventListener("change", function () { st.prop = pr.value; st.page = 1; draw(); });
    main.appendChild(box);
    draw();
  } });

  // The decision is written where the class council writes it
  // ("decisions"); a decision of an earlier version for this year in
  // "promotions" is removed with it, so that it cannot come back.
  async function decide(x, value, annee, c) {
    if (value === "autre") return;
    var id = "d|" + x.s.id, list = App.listW("decisions"), fem = x.s.sexe === "F";
    var d = list.find(function (e) { return e && String(e.id) === id; });
    var old = App.list("promotions"), pid = R.decisionId(x.s.id, annee);
    for (var i = old.length - 1; i >= 0; i--) if (old[i] && String(old[i].id) === pid) old.splice(i, 1);
    if (!value) { if (d) list.splice(list.indexOf(d), 1); }
    else {
      if (!d) { d = { id: id, eleve: x.s.id }; list.push(d); }
      if (annee) d.annee = annee;
      d.decision = R.decisionName(value, fem); d.cle = value; d.classe = x.s.classe;
      d.moyenne = x.annuelle == null ? null : Math.round(x.annuelle * 100) / 100;
      d.par = App.userName(); d.t = L.localStamp();
    }
    x.decision = value; x.texte = R.decisionName(value, fem);
    await App.commit("Décision du conseil", (c ? c.nom : "") + " — " + L.studentName(x.s) + " : " + (R.decisionName(value, fem) || "en attente"));
  }

  function thresholdsForm(t, edit) {
    var inputs = {};
    var labels = { fel: "Félicitations", enc: "Encouragements", th: "Tableau d'honneur", admis: "Passage", rachat: "Examen par le conseil" };
    var fields = Object.keys(R.DEFAULTS).map(function (k) {
      inputs[k] = h("input.seuil", { value: L.fmtNum(t[k]), inputmode: "decimal", disabled: !edit, "data-t": "seuil-" + k });
      // Thresholds typed and not saved yet hold back the screen's redraws.
      inputs[k].addEventListener("input", function () { App.unsaved = App.view; });
      return U.field(labels[k] + " (≥)", inputs[k]);
    });
    return h("details.card.noprint", { "data-t": "seuils" }, h("summary", "Seuils des mentions et du passage (moyennes sur 20)"),
      h("div.inline", fields),
      edit ? h("div.actions", U.btn("Enregistrer les seuils", async function () {
        var texts = {};
        Object.keys(inputs).forEach(function (k) { texts[k] = inputs[k].value; });
        var r = R.parseThresholds(texts);
        if (r.err) { U.toast(r.err, "err"); return; }
        var d = App.doc();
        if (!d.seuils || typeof d.seuils !== "object" || Array.isArray(d.seuils)) d.seuils = {};
        Object.keys(r.v).forEach(function (k) { d.seuils[k] = r.v[k]; });
        App.unsaved = "";
        await App.commit("Seuils des résultats", Object.keys(r.v).map(function (k) { return labels[k] + " " + L.fmtNum(r.v[k]); }).join(", "));
        U.toast("Seuils enregistrés.");
        App.render();
      }, "", "seuils-enregistrer")) : null);
  }
})();
