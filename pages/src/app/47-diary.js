// The class diary: what was done in each lesson and the homework given, per
// class, subject and day, entered by the teachers and read by the office.
//
// Document member: "diary" (one element per lesson: id, classe, matiere,
// date, seance, contenu, devoirs, pour, par, parId, t).
(function () {
  "use strict";
  var App = window.OvApp, L = window.OvLogic, V = window.OvLife, U = App.ui, h = U.h;
  var PAGE = 50;

  // Classes whose diary the signed-in user reads.
  function readableClasses() {
    var me = App.me(), all = App.sortedClasses();
    if (me.role === "Parent" || me.role === "Élève") {
      var ids = new Set(App.myStudents().map(function (s) { return String(s.classe); }));
      return all.filter(function (c) { return ids.has(String(c.id)); });
    }
    return all;
  }
  // Subjects the signed-in user may write in, for one class.
  function writableSubjects(classId) {
    if (!App.canEdit("cahier")) return [];
    var subs = App.subjectsOf(classId), mine = App.mySubjects && App.mySubjects();
    return mine ? subs.filter(function (m) { return mine.indexOf(m) >= 0; }) : subs;
  }
  function canWrite(e) {
    return writableSubjects(e.classe).some(function (m) { return String(m.id) === String(e.matiere); });
  }

  App.sheetLists.push({ name: "cahier", title: "Cahier de textes", right: "cahier", byClass: true, from: ["diary"], rows: function (classe) {
    var ids = new Set(readableClasses().filter(function (c) { return !classe || String(c.id) === String(classe); }).map(function (c) { return String(c.id); }));
    var cmap = App.idMap("classes"), mmap = App.idMap("subjects");
    return [["Date", "Séance", "Classe", "Matière", "Contenu de la séance", "Devoirs", "À rendre le", "Saisi par"]].concat(
      App.list("diary").filter(function (e) { return e && ids.has(String(e.classe)); })
        .sort(function (a, b) { return String(a.date).localeCompare(String(b.date)) || (a.seance || 0) - (b.seance || 0); })
        .map(function (e) {
          var c = cmap.get(String(e.classe)), m = mmap.get(String(e.matiere));
          return [L.frDate(e.date), e.seance ? V.seanceName(e.seance) : "", c ? c.nom : "", m ? m.nom : "", e.contenu || "", e.devoirs || "", L.frDate(e.pour), e.par || ""];
        }));
  } });

  App.register("cahier", { title: "Cahier de textes", render: function (main) {
    App.ensureLists(["diary"]);
    var classes = readableClasses();
    var st = App.state.cahier = Object.assign({ classe: "", matiere: "", semaine: V.mondayOf(L.isoDate()), mode: "seances", q: "", page: 1 }, App.state.cahier);
    if (!classes.length) { main.appendChild(h("p.muted", "Aucune classe.")); return; }
    if (!classes.some(function (c) { return String(c.id) === String(st.classe); })) st.classe = classes[0].id;
    var subs = App.subjectsOf(st.classe);
    if (st.matiere && !subs.some(function (m) { return String(m.id) === String(st.matiere); })) st.matiere = "";
    var cl = U.select({ "data-t": "cahier-classe" }, classes.map(function (c) { return [c.id, c.nom]; }), st.classe);
    var ma = U.select({ "data-t": "cahier-matiere" }, [["", "Toutes les matières"]].concat(subs.map(function (m) { return [m.id, m.nom]; })), st.matiere);
    var mode = U.select({ "data-t": "cahier-mode" }, [["seances", "Séances de la semaine"], ["devoirs", "Devoirs à rendre cette semaine"], ["tout", "Toute l'année"]], st.mode);
    var wk = h("input", { type: "date", value: st.semaine, "data-t": "cahier-semaine" });
    var q = h("input", { type: "search", placeholder: "Rechercher dans le cahier", value: st.q, "data-t": "filtre-cahier" });
    cl.addEventListener("change", function () { st.classe = cl.value; st.matiere = ""; st.page = 1; App.render(); });
    ma.addEventListener("change", function () { st.matiere = ma.value; st.page = 1; draw(); });
    mode.addEventListener("change", function () { st.mode = mode.value; st.page = 1; App.render(); });
    wk.addEventListener("change", function () { if (V.isDate(wk.value)) { st.semaine = V.mondayOf(wk.value); st.page = 1; App.render(); } });
    var week = st.mode !== "tout";
    var tools = h("div.toolbar", U.field("Classe", cl), U.field("Matière", ma), U.field("Affichage", mode),
      week ? h("div.weeknav", U.btn("‹", function () { st.semaine = V.addDays(st.semaine, -7); App.render(); }, "ghost", "semaine-precedente"),
        U.field("Semaine du", wk), U.btn("›", function () { st.semaine = V.addDays(st.semaine, 7); App.render(); }, "ghost", "semaine-suivante")) : null,
      q);
    if (writableSubjects(st.classe).length)
      tools.appendChild(U.btn("Nouvelle séance", function () { entryDialog(null, st); }, "primary", "nouvelle-seance"));
    main.appendChild(tools);
    if (week) main.appendChild(h("p.muted", "Semaine du " + L.frDate(st.semaine) + " au " + L.frDate(V.addDays(st.semaine, 6)) + "."));
    var box = h("div");
    var draw = function () {
      var mmap = new Map(App.list("subjects").map(function (m) { return [String(m.id), m]; }));
      var rows = V.diaryRows(App.list("diary"), { classes: new Set([String(st.classe)]), matiere: st.matiere, q: st.q,
        devoirs: st.mode === "devoirs", from: week ? st.semaine : "", to: week ? V.addDays(st.semaine, 6) : "" });
      var pg = L.pageOf(rows, st.page, PAGE);
      st.page = pg.page;
      U.clear(box);
      box.appendChild(U.table(["Date", "Matière", "Contenu de la séance", "Devoirs", "Saisi par", ""], pg.items.map(function (e) {
        var m = mmap.get(String(e.matiere));
        return h("tr", h("td.nowrap", L.frDate(e.date), e.seance ? h("div.small", V.seanceName(e.seance)) : null),
          h("td", m ? m.nom : "—"), h("td.pre", e.contenu || ""),
          h("td.pre", e.devoirs ? [e.devoirs, e.pour ? h("div.small", "à rendre le " + L.frDate(e.pour)) : null] : ""),
          h("td.small", e.par || ""),
          h("td.right", canWrite(e) ? U.btn("Modifier", function () { entryDialog(e, st); }, "ghost", "cahier-modifier-" + e.date + "-" + (m ? m.nom : "")) : null));
      }), "liste-cahier"));
      if (!rows.length) box.appendChild(h("p.muted", st.mode === "devoirs" ? "Aucun devoir à rendre pour ces critères." : "Aucune séance inscrite pour ces critères."));
      box.appendChild(U.pager(pg, function (p) { st.page = p; draw(); }));
    };
    q.addEventListener("input", U.debounce(function () { st.q = q.value; st.page = 1; draw(); }, 180));
    main.appendChild(box);
    draw();
  } });

  function entryDialog(e, st) {
    var isNew = !e;
    var classes = readableClasses().filter(function (c) { return writableSubjects(c.id).length; });
    var cl = U.select({ "data-t": "d-classe" }, classes.map(function (c) { return [c.id, c.nom]; }), e ? e.classe : st.classe);
    var ma = U.select({ "data-t": "d-matiere" }, []);
    var fillSubjects = function (sel) {
      U.clear(ma);
      writableSubjects(cl.value).forEach(function (m) {
        var o = h("option", { value: m.id }, m.nom);
        if (String(m.id) === String(sel)) o.selected = true;
        ma.appendChild(o);
      });
    };
    fillSubjects(e ? e.matiere : st.matiere);
    cl.addEventListener("change", function () { fillSubjects(""); });
    var today = L.isoDate();
    var da = h("input", { type: "date", value: e ? e.date : (today >= st.semaine && today <= V.addDays(st.semaine, 6) ? today : st.semaine), "data-t": "d-date" });
    var se = U.select({ "data-t": "d-seance" }, [["", "—"]].concat(V.SEANCES.map(function (n) { return [n, V.seanceName(n)]; })), e ? e.seance || "" : "");
    var co = h("textarea", { rows: 4, "data-t": "d-contenu", placeholder: "Chapitre, notions vues, exercices faits en classe" }, e ? e.contenu || "" : "");
    var de = h("textarea", { rows: 3, "data-t": "d-devoirs", placeholder: "Travail à faire à la maison" }, e ? e.devoirs || "" : "");
    var po = h("input", { type: "date", value: e ? e.pour || "" : "", "data-t": "d-pour" });
    if (!isNew) cl.disabled = true;
    var buttons = [{ text: "Annuler" }];
    if (!isNew) buttons.push({ text: "Supprimer", value: "del", cls: "danger", t: "supprimer" });
    buttons.push({ text: "Enregistrer", value: "ok", cls: "primary", submit: true, t: "enregistrer" });
    U.dialog({ title: isNew ? "Nouvelle séance au cahier de textes" : "Séance du " + L.frDate(e.date), t: "dialogue-cahier", wide: true, buttons: buttons,
      body: h("div.grid2", U.field("Classe", cl), U.field("Matière", ma), U.field("Date", da), U.field("Séance", se),
        h("div.span2", U.field("Contenu de la séance", co)), h("div.span2", U.field("Devoirs", de)), U.field("À rendre le", po)),
      onOk: async function (v) {
        var c = App.byId("classes", cl.value), m = App.byId("subjects", ma.value);
        if (v === "del") {
          if (!(await U.confirm("Supprimer la séance", "Supprimer la séance du " + L.frDate(e.date) + " du cahier de textes ?", "Supprimer"))) return false;
          var l = App.list("diary"), i = l.indexOf(e);
          if (i >= 0) l.splice(i, 1);
          await App.commit("Cahier de textes : suppression", (c ? c.nom : "") + " — " + (m ? m.nom : "") + " — " + L.frDate(e.date));
          App.render(); return;
        }
        var rec = { classe: cl.value, matiere: ma.value, date: da.value, seance: se.value ? Number(se.value) : 0,
          contenu: co.value.trim(), devoirs: de.value.trim(), pour: po.value };
        var err = V.checkDiary(rec);
        if (err) return err;
        if (!canWrite(rec)) return "Vous ne pouvez écrire que dans le cahier de vos matières.";
        var target = e || { id: App.newId() };
        Object.keys(rec).forEach(function (k) { target[k] = rec[k]; });
        target.par = App.userName(); target.parId = App.current; target.t = L.localStamp();
        if (isNew) App.listW("diary").push(target);
        await App.commit(isNew ? "Cahier de textes : séance" : "Cahier de textes : modification",
          (c ? c.nom : "") + " — " + (m ? m.nom : "") + " — " + L.frDate(rec.date) + (rec.devoirs ? " (devoirs" + (rec.pour ? " pour le " + L.frDate(rec.pour) : "") + ")" : ""));
        st.semaine = V.mondayOf(rec.date);
        App.render();
      } });
  }
})();
