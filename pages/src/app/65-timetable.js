// Weekly timetables per class and per teacher, with the conflicts of a
// teacher or a room booked twice at once; printable.
//
// Document member: "timetable" (one element per class, day and period, id
// "t|class|day|period": classe, jour 1-6, seance 1-8, matiere, prof (user
// id), salle, par, t).
(function () {
  "use strict";
  var App = window.OvApp, L = window.OvLogic, T = window.OvTimetable, U = App.ui, h = U.h;
  if (App.LISTS.indexOf("timetable") < 0) App.LISTS.push("timetable");

  function teachers() {
    return App.list("users").filter(function (u) { return u && u.role === "Enseignant" && !u.off; })
      .sort(function (a, b) { return L.cmpFr(a.nom || a.login, b.nom || b.login); });
  }
  function userName(id) { var u = App.byId("users", id); return u ? u.nom || u.login : ""; }
  function slotText(kind, g) {
    return (kind === "prof" ? userName(g.key) || "Enseignant" : "La salle « " + g.slots[0].salle + " »") + " est prévu" + (kind === "prof" ? "" : "e") +
      " le " + T.DAY_NAMES[g.jour].toLowerCase() + ", " + (g.seance === 1 ? "1re" : g.seance + "e") + " heure, en " +
      g.slots.map(function (s) { var c = App.byId("classes", s.classe); return c ? c.nom : "?"; }).sort(L.cmpFr).join(" et ") + ".";
  }

  App.sheetLists.push({ name: "emplois", title: "Emplois du temps", right: "emplois", byClass: true, from: ["timetable"], rows: function (classe) {
    var out = [["Classe", "Jour", "Heure", "Matière", "Enseignant", "Salle"]], mmap = App.idMap("subjects");
    var all = App.list("timetable").filter(Boolean);
    App.sortedClasses().filter(function (c) { return !classe || String(c.id) === String(classe); }).forEach(function (c) {
      all.filter(function (x) { return String(x.classe) === String(c.id); }).sort(function (a, b) { return a.jour - b.jour || a.seance - b.seance; }).forEach(function (x) {
        var m = mmap.get(String(x.matiere));
        out.push([c.nom || "", T.DAY_NAMES[x.jour] || "", (x.seance === 1 ? "1re" : x.seance + "e") + " heure", m ? m.nom : "", userName(x.prof), x.salle || ""]);
      });
    });
    return out;
  } });

  App.register("emplois", { title: "Emplois du temps", render: function (main) {
    var me = App.me();
    var st = App.state.emplois = App.state.emplois || { vue: me.role === "Enseignant" ? "prof" : "classe", classe: "", prof: me.role === "Enseignant" ? me.id : "" };
    var classes = App.sortedClasses(), profs = teachers();
    if (!classes.length) { main.appendChild(h("p.muted", "Créez d'abord les classes et leurs matières.")); return; }
    var edit = App.canEdit("emplois");
    if (edit) App.ensureLists(["timetable"]);
    if (!classes.some(function (c) { return String(c.id) === String(st.classe); })) st.classe = classes[0].id;
    if (!profs.some(function (u) { return String(u.id) === String(st.prof); })) st.prof = profs[0] ? profs[0].id : "";
    var vue = U.select({ "data-t": "emplois-vue" }, [["classe", "Par classe"], ["prof", "Par enseignant"]], st.vue);
    vue.addEventListener("change", function () { st.vue = vue.value; App.render(); });
    var pick = st.vue === "prof"
      ? U.select({ "data-t": "emplois-prof" }, profs.map(function (u) { return [u.id, u.nom || u.login]; }), st.prof)
      : U.select({ "data-t": "emplois-classe" }, classes.map(function (c) { return [c.id, c.nom]; }), st.classe);
    pick.addEventListener("change", function () { if (st.vue === "prof") st.prof = pick.value; else st.classe = pick.value; App.render(); });
    main.appendChild(h("div.toolbar.noprint", U.field("Affichage", vue), U.field(st.vue === "prof" ? "Enseignant" : "Classe", pick),
      U.btn("Imprimer", function () { window.print(); }, "primary", "emplois-imprimer")));
    var all = App.list("timetable");
    var conflicts = T.conflicts(all);
    var clashIds = new Set();
    conflicts.forEach(function (g) { g.slots.forEach(function (s) { clashIds.add(String(s.id)); }); });
    if (conflicts.length) main.appendChild(h("section.card.conflicts.noprint", { "data-t": "emplois-conflits" },
      h("h2", "⚠ " + conflicts.length + " conflit" + (conflicts.length > 1 ? "s" : "")),
      h("ul", conflicts.map(function (g) { return h("li", slotText(g.kind, g)); }))));
    var byKey = new Map();
    var mine = st.vue === "prof" ? all.filter(function (s) { return s && String(s.prof) === String(st.prof); })
      : all.filter(function (s) { return s && String(s.classe) === String(st.classe); });
    mine.forEach(function (s) { byKey.set(s.jour + "|" + s.seance, (byKey.get(s.jour + "|" + s.seance) || []).concat([s])); });
    var c = App.byId("classes", st.classe);
    var title = st.vue === "prof" ? "Emploi du temps de " + (userName(st.prof) || "—") : "Emploi du temps — " + (c ? c.nom : "");
    if (st.vue === "prof" && !profs.length) { main.appendChild(h("p.muted", "Aucun enseignant n'a de compte (Administration › Utilisateurs).")); return; }
    var sc = App.school();
    var grid = h("table.bt.timetable", { "data-t": "emplois-grille" },
      h("thead", h("tr", h("th", ""), T.DAYS.map(function (d) { return h("th", T.DAY_NAMES[d]); }))),
      h("tbody", T.SEANCES.map(function (n) {
        return h("tr", h("th", (n === 1 ? "1re" : n + "e") + " h"), T.DAYS.map(function (d) {
          var here = byKey.get(d + "|" + n) || [];
          var td = h("td" + (here.some(function (s) { return clashIds.has(String(s.id)); }) ? ".clash" : ""), { "data-t": "case-" + d + "-" + n },
            here.map(function (s) {
              var m = App.byId("subjects", s.matiere), cl = App.byId("classes", s.classe);
              return h("div.slot", h("strong", m ? m.nom : "—"),
                h("div.small", [st.vue === "prof" ? (cl ? cl.nom : "") : userName(s.prof), s.salle ? "salle " + s.salle : ""].filter(Boolean).join(" · ")));
            }));
          if (edit && st.vue === "classe") {
            td.classList.add("editable");
            td.addEventListener("click", function () { slotDialog(st.classe, d, n); });
          }
          return td;
        }));
      })));
    var hours = T.hoursBySubject(mine);
    main.appendChild(h("article.sheet.tt", h("div.bh", h("div", h("strong.school", sc.nom || "")), h("div.right", "Année scolaire " + (sc.annee || ""))),
      h("h2.btitle", title), grid,
      st.vue === "classe" ? h("p.small", { "data-t": "emplois-heures" }, App.subjectsOf(st.classe).map(function (m) { return m.nom + " : " + (hours[m.id] || 0) + " h"; }).join(" · ")) :
        h("p.small", { "data-t": "emplois-heures" }, mine.length + " heure(s) de cours par semaine.")));
    if (edit && st.vue === "classe") main.appendChild(h("p.muted.noprint", "Cliquez sur une case pour y placer un cours ou la libérer."));
  } });

  function slotDialog(classId, jour, seance) {
    var id = T.slotId(classId, jour, seance), cur = App.byId("timetable", id);
    var subs = App.subjectsOf(classId), profs = teachers();
    var ma = U.select({ "data-t": "s-matiere" }, [["", "— libre —"]].concat(subs.map(function (m) { return [m.id, m.nom]; })), cur ? cur.matiere : "");
    var pr = U.select({ "data-t": "s-prof" }, [["", "—"]].concat(profs.map(function (u) { return [u.id, u.nom || u.login]; })), cur ? cur.prof : "");
    var sa = h("input", { value: cur ? cur.salle || "" : "", "data-t": "s-salle", placeholder: "ex. B12" });
    ma.addEventListener("change", function () { var m = App.byId("subjects", ma.value); if (m && m.profId) pr.value = m.profId; });
    var c = App.byId("classes", classId);
    U.dialog({ title: (c ? c.nom : "") + " — " + T.DAY_NAMES[jour] + ", " + (seance === 1 ? "1re" : seance + "e") + " heure", t: "dialogue-creneau",
      body: h("div.grid2", U.field("Matière", ma), U.field("Enseignant", pr), U.field("Salle", sa)),
      buttons: [{ text: "Annuler" }, { text: "Enregistrer", value: "ok", cls: "primary", submit: true, t: "enregistrer" }],
      onOk: async function () {
        var list = App.listW("timetable"), cl = c ? c.nom : "";
        var where = T.DAY_NAMES[jour].toLowerCase() + ", " + (seance === 1 ? "1re" : seance + "e") + " heure";
        if (!ma.value) {
          if (cur) {
            list.splice(list.indexOf(cur), 1);
            await App.commit("Emploi du temps", cl + " — " + where + " : libéré");
          }
          App.render(); return;
        }
        var slot = { id: id, classe: classId, jour: jour, seance: seance, matiere: ma.value, prof: pr.value, salle: sa.value.trim() };
        var clash = T.clashesOf(slot, list);
        if (clash.length) {
          var x = clash[0], oc = App.byId("classes", x.slot.classe);
          return (x.kind === "prof" ? userName(slot.prof) + " a déjà cours" : "La salle « " + slot.salle + " » est déjà prise") +
            " en " + (oc ? oc.nom : "?") + " le " + where + ".";
        }
        var rec = cur || { id: id };
        Object.keys(slot).forEach(function (k) { rec[k] = slot[k]; });
        rec.par = App.userName(); rec.t = L.localStamp();
        if (!cur) list.push(rec);
        var m = App.byId("subjects", slot.matiere);
        await App.commit("Emploi du temps", cl + " — " + where + " : " + (m ? m.nom : "") + (slot.prof ? " (" + userName(slot.prof) + ")" : "") + (slot.salle ? ", salle " + slot.salle : ""));
        App.render();
      } });
  }

  App.guideMore = App.guideMore || [];
  App.guideMore.push(["Emplois du temps", [
    "Documents › Emplois du temps : la semaine d'une classe (du lundi au samedi, de la 1re à la 8e heure) ou d'un enseignant. En vue « Par classe », cliquez sur une case pour y placer une matière, son enseignant et la salle, ou choisissez « — libre — » pour la libérer.",
    "Le logiciel refuse de placer un enseignant ou une salle déjà pris au même moment dans une autre classe. Si deux postes le font en même temps, le conflit est signalé en tête de l'écran et les cases concernées sont en rouge, jusqu'à ce que l'une d'elles soit corrigée.",
    "Les enseignants consultent leur emploi du temps sans le modifier. « Imprimer » imprime la grille affichée."]]);
})();
