// Grade entry by class, subject and term, and the printable report cards
// (layout of the "nouveau" or "ancien" model).
(function () {
  "use strict";
  var App = window.OvApp, L = window.OvLogic, U = App.ui, h = U.h;

  // Averages with the places the settings ask for (two by default).
  App.fmtAvg = function (v) {
    var d = App.school().decimales;
    return L.fmtAvg(v, d === "" || d == null ? 2 : Number(d));
  };
  function periodOptions() { return L.PERIODS.map(function (p) { return [p, L.periodName(p)]; }); }

  // A teacher enters the grades of the subjects assigned to him only, and
  // none while nothing is assigned; other roles are not restricted (null).
  App.mySubjects = function () {
    var me = App.me();
    if (!me || me.role !== "Enseignant") return null;
    return App.list("subjects").filter(function (m) { return String(m.profId || "") === String(me.id); });
  };

  // Marks of grades typed but not yet confirmed by the server turn to ✔
  // once an exchange has taken them.
  setInterval(function () {
    var st = window.OvNet && OvNet.state;
    if (!st || st.dirty || st.offline) return;
    document.querySelectorAll(".mark.attente").forEach(function (m) { m.classList.remove("attente"); m.textContent = "✔"; });
  }, 700);

  App.register("notes", { title: "Saisie des notes", render: function (main) {
    var mine = App.mySubjects();
    var classes = App.sortedClasses();
    if (mine) {
      var cids = new Set(mine.map(function (m) { return String(m.classe); }));
      classes = classes.filter(function (c) { return cids.has(String(c.id)); });
    }
    var st = App.state.notes = App.state.notes || { classe: classes[0] ? classes[0].id : "", matiere: "", periode: 1 };
    if (!L.periodCounts(st.periode)) st.periode = 1;
    if (!App.byId("classes", st.classe)) st.classe = classes[0] ? classes[0].id : "";
    if (mine && !mine.length) { main.appendChild(h("p.muted", { "data-t": "notes-aucune-matiere" }, "Aucune matière ne vous est attribuée : la direction attribue les matières aux enseignants (Élèves › Classes et matières).")); return; }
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
    var m = App.byId("subjects", st.matiere), c = App.byId("classes", st.classe);
    var evals = m ? App.evaluationsOf(m.id, st.periode) : [];
    if (!evals.some(function (e) { return String(e.id) === String(st.ev); })) st.ev = "";
    var ev = U.select({ "data-t": "notes-evaluation" }, [["", "Note du " + L.periodsNow().word + " (poids 1)"]].concat(evals.map(function (e) {
      return [e.id, e.nom + " — " + (e.type || "devoir") + ", poids " + L.fmtNum(e.poids)]; })), st.ev);
    ev.addEventListener("change", function () { st.ev = ev.value; App.render(); });
    main.appendChild(h("div.toolbar", U.field("Classe", cl), U.field("Matière", ma), U.field("Période", pe),
      m ? U.field("Évaluation", ev) : null,
      m && App.canEdit("notes") ? U.btn("Nouvelle évaluation", function () { evaluationDialog(m, c, st.periode, function (id) { st.ev = id; App.render(); }); }, "ghost", "nouvelle-evaluation") : null));
    if (!m) { main.appendChild(h("p.muted", "Cette classe n'a pas encore de matières (Élèves › Classes et matières).")); return; }
    var evRec = st.ev ? App.byId("evaluations", st.ev) : null;
    var suffix = evRec ? "|" + evRec.id : "";
    var book = App.gradeBook();
    var students = App.studentsOf(st.classe);
    if (!students.length) { main.appendChild(h("p.muted", "Aucun élève dans cette classe.")); return; }
    var max = Number(m.max) || 20, edit = App.canEdit("notes");
    var gmap = L.indexGrades(App.list("grades"));
    var summary = h("p.muted", { "data-t": "notes-resume" });
    var showSummary = function () {
      var vals = [];
      students.forEach(function (s) { var g = gmap.get(L.gradeId(s.id, m.id, st.periode) + suffix); if (g && typeof g.note === "number") vals.push(g.note); });
      summary.textContent = vals.length ? vals.length + " note(s) sur " + students.length + " · moyenne de la classe " +
        App.fmtAvg(vals.reduce(function (a, b) { return a + b; }, 0) / vals.length) + " / " + max +
        " · plus basse " + L.fmtNum(Math.min.apply(null, vals)) + " · plus haute " + L.fmtNum(Math.max.apply(null, vals))
        : "Aucune note saisie. Tapez une note entre 0 et " + max + ", ou « abs » pour une absence ; Entrée passe à l'élève suivant.";
    };
    var inputs = [];
    var save = async function (s, inp, mark) {
      var r = L.parseGrade(inp.value, max);
      inp.classList.toggle("bad", !!r.err);
      mark.classList.toggle("bad", !!r.err);
      mark.classList.remove("attente");
      if (r.err) { mark.textContent = r.err; return; }
      if (mine && mine.indexOf(m) < 0) { mark.classList.add("bad"); mark.textContent = "Cette matière ne vous est pas attribuée."; return; }
      var id = L.gradeId(s.id, m.id, st.periode) + suffix, list = App.listW("grades");
      var g = list.find(function (x) { return x && String(x.id) === id; });
      var before = g ? (g.abs ? "abs" : L.fmtNum(g.note)) : "";
      if (r.clear) {
        if (!g) return;
        list.splice(list.indexOf(g), 1);
        gmap.delete(id);
      } else {
        if (!g) {
          g = { id: id, eleve: s.id, matiere: m.id, periode: st.periode };
          if (evRec) g.ev = evRec.id;
          if (App.school().annee) g.annee = App.school().annee;
          list.push(g);
        }
        gmap.set(id, g);
        if (r.abs) { g.abs = true; delete g.note; } else { g.note = r.v; delete g.abs; }
        g.par = App.userName(); g.t = L.localStamp();
      }
      var after = r.clear ? "" : (r.abs ? "abs" : L.fmtNum(r.v));
      if (before === after) { mark.textContent = ""; return; }
      inp.value = after;
      mark.textContent = "en attente";
      mark.classList.add("attente");
      showSummary();
      var done = await App.commit("Saisie de note", c.nom + " — " + m.nom + (evRec ? " (" + evRec.nom + ")" : "") + " — " + L.periodName(st.periode) + " : " + L.studentName(s) + " " + (before || "—") + " → " + (after || "—"));
      if (done && done.ok && mark.textContent === "en attente") { mark.classList.remove("attente"); mark.textContent = "✔"; }
    };
    var rows = students.map(function (s, idx) {
      var g = gmap.get(L.gradeId(s.id, m.id, st.periode) + suffix);
      var mk = book.mark(s.id, m, st.periode);
      var app = h("input.app", { value: App.appreciationOf(s.id, m.id, st.periode), "data-t": "app-" + (s.mat || s.id), disabled: !edit,
        placeholder: mk && mk.sur20 != null ? "Suggestion : " + L.appreciation(mk.sur20) : "", "aria-label": "Appréciation pour " + L.studentName(s) });
      app.addEventListener("change", function () {
        if (mine && mine.indexOf(m) < 0) return;
        App.setAppreciation(s, m, st.periode, app.value, c);
      });
      var inp = h("input.note", { value: g ? (g.abs ? "abs" : L.fmtNum(g.note)) : "", inputmode: "decimal", "data-t": "note-" + (s.mat || s.id), disabled: !edit, "aria-label": "Note de " + L.studentName(s) });
      var mark = h("span.mark");
      inputs.push(inp);
      inp.addEventListener("change", function () { save(s, inp, mark); });
      inp.addEventListener("keydown", function (e) {
        if (e.key === "Enter" || e.key === "ArrowDown") { e.preventDefault(); var n = inputs[idx + 1]; if (n) { n.focus(); n.select(); } else inp.blur(); }
        if (e.key === "ArrowUp") { e.preventDefault(); var p = inputs[idx - 1]; if (p) { p.focus(); p.select(); } }
      });
      return h("tr", h("td.num", String(idx + 1)), h("td.nowrap", s.mat || ""), h("td", L.studentName(s), mk && mk.moved ? h("div.small", "notes de son ancienne classe") : null),
        h("td", inp, " / " + max), h("td", mark), h("td.num", mk && mk.sur20 != null ? App.fmtAvg(mk.sur20) : "—"), h("td", app));
    });
    main.appendChild(U.table(["N°", "Matricule", "Élève", evRec ? "Note — " + evRec.nom : "Note", "", "Moyenne / 20", "Appréciation de l'enseignant"], rows, "table-notes"));
    main.appendChild(summary);
    showSummary();
  } });

  // ---- evaluations, appreciations, school life --------------------------------
  App.evaluationsOf = function (subjectId, periode) {
    var y = App.school().annee;
    return App.list("evaluations").filter(function (e) {
      return e && String(e.matiere) === String(subjectId) && Number(e.periode) === Number(periode) && (!e.annee || !y || e.annee === y);
    });
  };
  // An average as a number in a spreadsheet, with the places of the settings.
  App.avgCell = function (v) {
    if (v == null || !isFinite(v)) return "";
    var d = App.school().decimales, k = d === "" || d == null ? 2 : Number(d);
    return Number(Number(v).toFixed(k));
  };
  App.gradeBook = function () {
    return L.gradeBook(App.list("grades"), App.list("subjects"), App.list("evaluations"), App.school().annee);
  };
  // The year of a class as the report card computes it (L.classYear): every
  // screen and list showing averages, ranks or decisions reads it. `book`,
  // when given, is a gradeBook shared between classes.
  App.classYear = function (classId, book) {
    var R = window.OvResults, decs = App.list("decisions"), proms = App.list("promotions"), annee = App.school().annee || "";
    var council = R && R.decisionOf ? function (s) { return R.decisionOf(decs, proms, s, annee).text; } : function (s) { return App.councilDecision(s.id); };
    return L.classYear(App.studentsOf(classId), App.subjectsOf(classId), book || App.gradeBook(), council, App.passMark());
  };
  // The school's pass mark (Passage et décisions), undefined before the results are loaded.
  App.passMark = function () {
    var R = window.OvResults;
    return R && R.thresholds ? R.thresholds(App.doc().seuils).admis : undefined;
  };
  // Texts written by the subject's teacher (matiere) or the class council (matiere "").
  App.appreciationOf = function (eleve, matiere, periode) {
    var r = App.byId("appreciations", "ap|" + eleve + "|" + (matiere || "") + "|" + periode);
    return r ? r.texte || "" : "";
  };
  App.setAppreciation = function (s, m, periode, text, c) {
    var id = "ap|" + s.id + "|" + (m ? m.id : "") + "|" + periode, list = App.listW("appreciations");
    var r = App.byId("appreciations", id), t = String(text || "").trim(), before = r ? r.texte || "" : "";
    if (before === t) return Promise.resolve();
    if (!t) list.splice(list.indexOf(r), 1);
    else {
      if (!r) { r = { id: id, eleve: s.id, matiere: m ? m.id : "", periode: periode }; if (App.school().annee) r.annee = App.school().annee; list.push(r); }
      r.texte = t; r.par = App.userName(); r.t = L.localStamp();
    }
    return App.commit(m ? "Appréciation de l'enseignant" : "Appréciation du conseil de classe",
      (c ? c.nom + " — " : "") + (m ? m.nom + " — " : "") + L.periodName(periode) + " : " + L.studentName(s) + " « " + (t || "(effacée)") + " »");
  };
  App.lifeOf = function (eleve, periode) { return App.byId("vie", "v|" + eleve + "|" + periode) || {}; };
  App.councilDecision = function (eleve) {
    var R = window.OvResults, s = App.byId("students", eleve);
    if (R && R.decisionOf && s) return R.decisionOf(App.list("decisions"), App.list("promotions"), s, App.school().annee || "").text;
    var r = App.byId("decisions", "d|" + eleve); return r ? r.decision || "" : "";
  };

  function evaluationDialog(m, c, periode, done) {
    var nom = h("input", { "data-t": "ev-nom", value: "Devoir " + (App.evaluationsOf(m.id, periode).length + 1) });
    var type = U.select({ "data-t": "ev-type" }, [["devoir", "Devoir"], ["composition", "Composition"], ["interrogation", "Interrogation"]], "devoir");
    var poids = h("input", { "data-t": "ev-poids", value: "1", inputmode: "decimal" });
    type.addEventListener("change", function () { if (type.value === "composition" && poids.value === "1") poids.value = "2"; });
    var dated = App.evaluationDateField ? App.evaluationDateField(periode) : null;
    U.dialog({ title: "Nouvelle évaluation — " + c.nom + " — " + m.nom + " — " + L.periodName(periode), t: "dialogue-evaluation",
      body: [h("div.grid2", U.field("Nom", nom), U.field("Type", type), U.field("Poids dans la moyenne du " + L.periodsNow().word, poids, "La note du " + L.periodsNow().word + " sans évaluation pèse 1."), dated ? dated.field : null) ],
      buttons: [{ text: "Annuler" }, { text: "Créer", value: "ok", cls: "primary", submit: true, t: "enregistrer" }],
      onOk: async function () {
        var n = nom.value.trim(), w = Number(poids.value.trim().replace(",", "."));
        if (!n) return "Indiquez le nom de l'évaluation.";
        if (!(w > 0 && w <= 20)) return "Poids invalide : un nombre positif (1, 2, 0,5…).";
        var e = { id: App.newId(), classe: c.id, matiere: m.id, periode: periode, nom: n, type: type.value, poids: w };
        if (dated) { var bad = dated.fault(); if (bad) return bad; e.date = dated.value(); }
        if (App.school().annee) e.annee = App.school().annee;
        App.listW("evaluations").push(e);
        await App.commit("Création d'évaluation", c.nom + " — " + m.nom + " — " + L.periodName(periode) + " : " + n + " (" + type.value + ", poids " + L.fmtNum(w) + ")");
        done(e.id);
      } });
  }

  // ---- class council --------------------------------------------------------------
  var CONDUITES = ["", "Très bonne", "Bonne", "Assez bonne", "Passable", "Mauvaise"];
  // Exported lists: the grades and the teachers' appreciations (of the
  // subjects assigned to a teacher, all for the other roles), and the class
  // council's view of each pupil and term.
  if (window.OvI18n) OvI18n.add({ "Appréciations des enseignants": "Teachers' appreciations", "Saisie par": "Entered by" });
  function sheetSubjects(classe) {
    var mine = App.mySubjects(), out = [];
    App.sortedClasses().filter(function (c) { return !classe || String(c.id) === String(classe); }).forEach(function (c) {
      App.subjectsOf(c.id).forEach(function (m) { if (!mine || mine.indexOf(m) >= 0) out.push({ c: c, m: m }); });
    });
    return out;
  }
  function ofYear(x) { var y = App.school().annee; return x && (!x.annee || !y || x.annee === y); }
  function pupilOrder(smap) {
    return function (a, b) { return L.cmpFr(L.studentName(smap.get(String(a.eleve))), L.studentName(smap.get(String(b.eleve)))); };
  }
  App.sheetLists.push(
    { name: "notes", title: "Notes", right: "notes", byClass: true, from: ["grades", "evaluations"], rows: function (classe) {
      var smap = App.idMap("students"), emap = App.idMap("evaluations"), out = [["Classe", "Période", "Matière", "Évaluation", "Matricule", "Élève", "Note", "Noté sur", "Saisi par"]];
      var byS = new Map();
      App.list("grades").forEach(function (g) { if (ofYear(g)) { var k = String(g.matiere); if (!byS.has(k)) byS.set(k, []); byS.get(k).push(g); } });
      sheetSubjects(classe).forEach(function (x) {
        (byS.get(String(x.m.id)) || []).slice().sort(function (a, b) {
          return a.periode - b.periode || String(a.ev ? (emap.get(String(a.ev)) || {}).nom || "" : "").localeCompare(String(b.ev ? (emap.get(String(b.ev)) || {}).nom || "" : "")) || pupilOrder(smap)(a, b);
        }).forEach(function (g) {
          var s = smap.get(String(g.eleve)), e = g.ev ? emap.get(String(g.ev)) : null;
          out.push([x.c.nom || "", L.periodName(g.periode), x.m.nom || "", e ? e.nom || "" : g.ev ? "évaluation supprimée" : "Note du " + L.periodsNow().word,
            s ? s.mat || "" : "", s ? L.studentName(s) : "élève supprimé", g.abs ? "abs" : typeof g.note === "number" ? g.note : "", Number(x.m.max) || 20, g.par || ""]);
        });
      });
      return out;
    } },
    { name: "appreciations", title: "Appréciations des enseignants", right: "notes", byClass: true, from: ["appreciations"], rows: function (classe) {
      var smap = App.idMap("students"), out = [["Classe", "Période", "Matière", "Matricule", "Élève", "Appréciation de l'enseignant", "Saisie par"]];
      var byS = new Map();
      App.list("appreciations").forEach(function (a) { if (ofYear(a) && a.matiere) { var k = String(a.matiere); if (!byS.has(k)) byS.set(k, []); byS.get(k).push(a); } });
      sheetSubjects(classe).forEach(function (x) {
        (byS.get(String(x.m.id)) || []).slice().sort(function (a, b) { return a.periode - b.periode || pupilOrder(smap)(a, b); }).forEach(function (a) {
          var s = smap.get(String(a.eleve));
          out.push([x.c.nom || "", L.periodName(a.periode), x.m.nom || "", s ? s.mat || "" : "", s ? L.studentName(s) : "élève supprimé", a.texte || "", a.par || ""]);
        });
      });
      return out;
    } },
    { name: "conseil", title: "Conseil de classe", right: "conseil", byClass: true, from: ["vie", "decisions", "appreciations"], rows: function (classe) {
      var out = [["Classe", "Période", "Matricule", "Élève", "Moyenne", "Appréciation du conseil", "Absences (heures)", "Conduite", "Décision"]];
      var book = App.gradeBook();
      App.sortedClasses().filter(function (c) { return !classe || String(c.id) === String(classe); }).forEach(function (c) {
        var cy = App.classYear(c.id, book);
        cy.students.forEach(function (s) {
          L.PERIODS.forEach(function (p) {
            var a = cy.res[p].per.get(s.id), life = App.lifeOf(s.id, p);
            var roll = App.absencesOf ? App.absencesOf(s, p) : { source: "" };
            var abs = roll.source === "appels" ? roll.heures : life.absences;
            out.push([c.nom || "", L.periodName(p), s.mat || "", L.studentName(s), App.avgCell(a.moyenne),
              App.appreciationOf(s.id, "", p), abs == null ? "" : Number(abs), life.conduite || "", p === L.lastPeriod() ? App.councilDecision(s.id) : ""]);
          });
        });
      });
      return out;
    } });

  App.register("conseil", { title: "Conseil de classe", render: function (main) {
    var classes = App.sortedClasses();
    if (!classes.length) { main.appendChild(h("p.muted", "Aucune classe.")); return; }
    var st = App.state.conseil = App.state.conseil || { classe: classes[0].id, periode: 1 };
    if (!L.periodCounts(st.periode)) st.periode = 1;
    if (!App.byId("classes", st.classe)) st.classe = classes[0].id;
    var cl = U.select({ "data-t": "conseil-classe" }, classes.map(function (c) { return [c.id, c.nom]; }), st.classe);
    var pe = U.select({ "data-t": "conseil-periode" }, periodOptions(), st.periode);
    cl.addEventListener("change", function () { st.classe = cl.value; App.render(); });
    pe.addEventListener("change", function () { st.periode = Number(pe.value); App.render(); });
    main.appendChild(h("div.toolbar", U.field("Classe", cl), U.field("Période", pe)));
    var c = App.byId("classes", st.classe), cy = App.classYear(c.id), students = cy.students;
    if (!students.length) { main.appendChild(h("p.muted", "Aucun élève dans cette classe.")); return; }
    var edit = App.canEdit("conseil");
    var p = st.periode;
    var rows = students.map(function (s) {
      var a = cy.res[p].per.get(s.id), fem = s.sexe === "F";
      var life = App.lifeOf(s.id, p);
      var app = h("input.app", { value: App.appreciationOf(s.id, "", p), disabled: !edit, "data-t": "conseil-app-" + (s.mat || s.id),
        placeholder: a.moyenne != null ? "Suggestion : " + L.appreciation(a.moyenne) : "" });
      app.addEventListener("change", function () { App.setAppreciation(s, null, p, app.value, c); });
      // Roll calls taken in the term give the hours; the field then shows them, closed.
      var fromRoll = App.absencesOf ? App.absencesOf(s, p) : { source: "" };
      var abs = h("input.num", { value: fromRoll.source === "appels" ? String(fromRoll.heures) : life.absences == null ? "" : String(life.absences), inputmode: "numeric",
        disabled: !edit || fromRoll.source === "appels", "data-t": "conseil-abs-" + (s.mat || s.id), size: 4,
        title: fromRoll.source === "appels" ? "D'après les appels du " + L.periodsNow().word + " (Présences)" : null });
      var cond = U.select({ disabled: !edit, "data-t": "conseil-conduite-" + (s.mat || s.id) }, CONDUITES.map(function (x) { return [x, x || "—"]; }), life.conduite || "");
      var saveLife = function () {
        var n = abs.value.trim() === "" ? null : Number(abs.value.trim());
        if (n != null && !(n >= 0 && n < 10000 && Math.floor(n) === n)) { abs.classList.add("bad"); return; }
        abs.classList.remove("bad");
        var id = "v|" + s.id + "|" + p, list = App.listW("vie"), r = App.byId("vie", id);
        if (!r) { r = { id: id, eleve: s.id, periode: p }; if (App.school().annee) r.annee = App.school().annee; list.push(r); }
        var before = (r.absences == null ? "—" : r.absences + " h") + ", " + (r.conduite || "—");
        if (fromRoll.source === "appels") { /* the roll calls give the hours */ }
        else if (n == null) delete r.absences; else r.absences = n;
        if (cond.value) r.conduite = cond.value; else delete r.conduite;
        var after = (r.absences == null ? "—" : r.absences + " h") + ", " + (r.conduite || "—");
        if (before !== after) App.commit("Vie scolaire", c.nom + " — " + L.periodName(p) + " : " + L.studentName(s) + " absences et conduite " + before + " → " + after);
      };
      abs.addEventListener("change", saveLife);
      cond.addEventListener("change", saveLife);
      var cells = [h("td.nowrap", s.mat || ""), h("td", L.studentName(s)), h("td.num", a.moyenne == null ? "—" : App.fmtAvg(a.moyenne)), h("td", app), h("td", abs), h("td", cond)];
      if (p === L.lastPeriod()) {
        var yr = cy.year.get(s.id);
        var dec = U.select({ disabled: !edit || !yr.complet, "data-t": "conseil-decision-" + (s.mat || s.id) },
          [["", yr.complet ? "Calculée : " + yr.calculee : L.PERIOD_TYPE === "semestres" ? "Semestres incomplets" : "Trimestres incomplets"]].concat(L.DECISIONS.map(function (d) { return [L.decisionFor(d, fem), L.decisionFor(d, fem)]; })), App.councilDecision(s.id));
        dec.addEventListener("change", function () {
          var id = "d|" + s.id, list = App.listW("decisions"), r = App.byId("decisions", id), before = r ? r.decision : "";
          if (!dec.value) { if (r) list.splice(list.indexOf(r), 1); }
          else { if (!r) { r = { id: id, eleve: s.id }; if (App.school().annee) r.annee = App.school().annee; list.push(r); } r.decision = dec.value; r.par = App.userName(); }
          App.commit("Décision du conseil de classe", c.nom + " : " + L.studentName(s) + " « " + (before || "calculée") + " » → « " + (dec.value || "calculée") + " »");
        });
        cells.push(h("td.num", yr.complet ? App.fmtAvg(yr.annuelle) : "—"), h("td", dec));
      }
      return h("tr", cells);
    });
    var heads = ["Matricule", "Élève", "Moyenne", "Appréciation du conseil", "Absences (heures)", "Conduite"];
    if (p === L.lastPeriod()) heads.push("Moyenne annuelle", "Décision");
    main.appendChild(U.table(heads, rows, "table-conseil"));
    main.appendChild(h("p.muted", "Les suggestions ne sont pas imprimées : seul le texte écrit figure sur le bulletin. La décision « calculée » suit la moyenne annuelle ; le conseil peut la remplacer."));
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
    if (!L.periodCounts(st.periode)) st.periode = 1;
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
    var cy = App.classYear(st.classe), res = cy.res;
    var shown = st.eleve ? choices.filter(function (s) { return String(s.id) === String(st.eleve); }) : choices;
    var box = h("div.bulletins", { "data-t": "bulletins" });
    shown.forEach(function (s) {
      box.appendChild(window.OV_MODEL === "ancien" ? cardAncien(s, c, subs, cy, st.periode) : cardNouveau(s, c, subs, cy, st.periode));
      if (App.cardHook) App.cardHook(box.lastChild, s, st.periode);
    });
    main.appendChild(box);
  } });

  // What the card says about absences, conduct and the council.
  function lifeLines(s, a, p) {
    var fem = s.sexe === "F", out = [], life = App.lifeOf(s.id, p);
    if (a.absents.length) out.push(h("div.small", { "data-t": "bulletin-absent" }, (fem ? "Absente" : "Absent") + " en " + a.absents.join(", ") +
      " : matière" + (a.absents.length > 1 ? "s" : "") + " non comptée" + (a.absents.length > 1 ? "s" : "") + " dans la moyenne du " + L.periodsNow().word + "."));
    var partial = a.lines.filter(function (l) { return l.absences > 0 && l.sur20 != null; });
    if (partial.length) out.push(h("div.small", partial.map(function (l) {
      return (fem ? "Absente" : "Absent") + " à " + l.absences + " évaluation" + (l.absences > 1 ? "s" : "") + " en " + l.matiere.nom + " (moyenne des évaluations faites)"; }).join(" ; ") + "."));
    var absText = App.absencesOf && window.OvLife ? window.OvLife.absenceText(App.absencesOf(s, p)) :
      (life.absences == null ? "—" : life.absences + " heure" + (life.absences > 1 ? "s" : ""));
    out.push(h("div", { "data-t": "bulletin-vie" }, "Absences : " + absText + " · Conduite : " + (life.conduite || "—")));
    return out;
  }

  function head(s, c, title, res) {
    var sc = App.school();
    var entete = String(sc.entete || "").split(/\r?\n/).filter(function (x) { return x.trim(); });
    return [entete.length || sc.logo ? h("div.bentete", sc.logo && /^data:image\/(png|jpeg|gif|webp);base64,/.test(sc.logo) ? h("img.blogo", { src: sc.logo, alt: "", "data-t": "bulletin-logo" }) : null,
      h("div", { "data-t": "bulletin-entete" }, entete.map(function (x) { return h("div", x); }))) : null,
    h("div.bh", h("div", h("strong.school", sc.nom || ""), h("div", [sc.adresse, sc.ville].filter(Boolean).join(", ")), sc.tel ? h("div", "Tél. " + sc.tel) : null),
      h("div.right", "Année scolaire " + (sc.annee || ""))),
    h("h2.btitle", title),
    h("div.binfo",
      h("div", "Élève : ", h("strong", { "data-t": "bulletin-nom" }, L.studentName(s))),
      h("div", "Matricule : " + (s.mat || "—")),
      h("div", "Classe : " + (c ? c.nom : "") + " · effectif " + res.effectif),
      h("div", (s.sexe === "F" ? "Née le " : "Né le ") + (s.naissance ? L.frDate(s.naissance) : "—") + (s.lieu ? " à " + s.lieu : "")))];
  }

  function cardNouveau(s, c, subs, cy, p) {
    var res = cy.res, r = res[p], a = r.per.get(s.id), rank = r.ranks.get(s.id), fem = s.sexe === "F";
    var rows = a.lines.map(function (l) {
      var cs = r.bySubject.get(l.matiere.id);
      return h("tr", h("td", l.matiere.nom, l.matiere.prof ? h("div.small", l.matiere.prof) : null), h("td.num", L.fmtNum(l.coef)),
        h("td.num", l.abs ? "Abs." : l.note == null ? "—" : L.fmtNum(l.note) + (l.max !== 20 ? " / " + l.max : "")),
        h("td.num", l.sur20 == null ? "—" : App.fmtAvg(l.sur20)), h("td.num", l.points == null ? "—" : App.fmtAvg(l.points)),
        h("td.num", cs ? App.fmtAvg(cs.moyenne) : "—"), h("td.num", cs ? App.fmtAvg(cs.min) + " – " + App.fmtAvg(cs.max) : "—"),
        h("td", App.appreciationOf(s.id, l.matiere.id, p)));
    });
    rows.push(h("tr.total", h("td", "Total"), h("td.num", L.fmtNum(a.coefs)), h("td"), h("td"), h("td.num", App.fmtAvg(a.points)), h("td", { colspan: 3 })));
    var yr = cy.year.get(s.id);
    return h("article.bulletin.nouveau", { "data-t": "bulletin" },
      head(s, c, "Bulletin de notes — " + L.periodName(p), r),
      h("table.bt", h("thead", h("tr", ["Matière", "Coef.", "Note", "Sur 20", "Points", "Moy. classe", "Extrêmes", "Appréciation"].map(function (x) { return h("th", x); }))),
        h("tbody", rows)),
      h("div.bsum",
        h("div.box", h("span", "Moyenne de l'élève"), h("strong.big", { "data-t": "bulletin-moyenne" }, a.moyenne == null ? "—" : App.fmtAvg(a.moyenne) + " / 20")),
        h("div.box", h("span", "Rang"), h("strong.big", { "data-t": "bulletin-rang" }, L.fmtRank(rank, fem) + (rank ? " sur " + r.effectif : ""))),
        h("div.box", h("span", "Moyenne de la classe"), h("strong", r.classe ? App.fmtAvg(r.classe.moyenne) : "—"),
          h("span.small", r.classe ? "plus faible " + App.fmtAvg(r.classe.min) + " · plus forte " + App.fmtAvg(r.classe.max) : "")),
        p === L.lastPeriod() ? h("div.box", h("span", "Moyenne annuelle"), h("strong", { "data-t": "bulletin-annuelle" }, yr.complet ? App.fmtAvg(yr.annuelle) : "—"),
          h("span.small", { "data-t": "bulletin-decision" }, yr.complet ? yr.decision : L.periodsNow().all + " ne sont pas complets")) : null),
      h("div.bapp", h("strong", "Appréciation du conseil de classe : "), h("span", { "data-t": "bulletin-appreciation" }, App.appreciationOf(s.id, "", p) || "—"),
        lifeLines(s, a, p)),
      h("div.bsign", h("div", "Le professeur principal", h("br"), c && c.titulaire ? c.titulaire : ""), h("div", "Le chef d'établissement", h("br"), App.school().directeur || ""), h("div", "Signature des parents")));
  }

  function cardAncien(s, c, subs, cy, p) {
    var res = cy.res, fem = s.sexe === "F";
    var yr = cy.year.get(s.id);
    var rows = subs.map(function (m, i) {
      var ann = yr.matieres[i];
      return h("tr", h("td", m.nom), h("td.num", L.fmtNum(m.coef)),
        L.PERIODS.map(function (q) {
          if (q > p) return h("td.num", "");
          var l = res[q].per.get(s.id).lines[i];
          return h("td.num", l.abs ? "Abs." : l.sur20 == null ? "—" : App.fmtAvg(l.sur20));
        }),
        h("td.num", p === L.lastPeriod() && yr.complet && ann != null ? App.fmtAvg(ann) : ""), h("td", App.appreciationOf(s.id, m.id, p)));
    });
    var line = function (label, fn) {
      return h("tr.total", h("td", { colspan: 2 }, label), L.PERIODS.map(function (q) { return h("td.num", q <= p ? fn(q) : ""); }), h("td.num", ""), h("td"));
    };
    rows.push(line("Moyenne générale", function (q) { var v = res[q].per.get(s.id).moyenne; return v == null ? "—" : App.fmtAvg(v); }));
    rows.push(line("Rang", function (q) { return L.fmtRank(res[q].ranks.get(s.id), fem); }));
    rows.push(line("Moyenne de la classe", function (q) { return res[q].classe ? App.fmtAvg(res[q].classe.moyenne) : "—"; }));
    var a = res[p].per.get(s.id), rank = res[p].ranks.get(s.id);
    return h("article.bulletin.ancien", { "data-t": "bulletin" },
      head(s, c, (L.PERIOD_TYPE === "semestres" ? "Bulletin semestriel — " : "Bulletin trimestriel — ") + L.periodName(p), res[p]),
      h("table.bt", h("thead", h("tr", h("th", "Matières"), h("th", "Coef."), L.PERIODS.map(function (q) { return h("th", L.periodShort(q)); }), h("th", "Moy. ann."), h("th", "Observations"))),
        h("tbody", rows)),
      h("div.bapp",
        h("div", "Moyenne du " + L.periodsNow().word + " : ", h("strong", { "data-t": "bulletin-moyenne" }, a.moyenne == null ? "—" : App.fmtAvg(a.moyenne) + " / 20"),
          " — Rang : ", h("strong", { "data-t": "bulletin-rang" }, L.fmtRank(rank, fem) + (rank ? " sur " + res[p].effectif : ""))),
        p === L.lastPeriod() ? (yr.complet ? h("div", "Moyenne annuelle : ", h("strong", { "data-t": "bulletin-annuelle" }, App.fmtAvg(yr.annuelle)),
          " — Décision : ", h("strong", { "data-t": "bulletin-decision" }, yr.decision)) :
          h("div", { "data-t": "bulletin-decision" }, "Moyenne annuelle et décision : " + L.periodsNow().all + " ne sont pas complets.")) : null,
        h("div", "Appréciation du conseil de classe : ", h("span", { "data-t": "bulletin-appreciation" }, App.appreciationOf(s.id, "", p) || "—")),
        lifeLines(s, a, p)),
      h("div.bsign", h("div", "Le titulaire", h("br"), c && c.titulaire ? c.titulaire : ""), h("div", "Le directeur", h("br"), App.school().directeur || ""), h("div", "Les parents")));
  }
})();
