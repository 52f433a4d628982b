// Attendance: the roll call per class, date and period, the list of
// absences and lateness with their justification, the totals per pupil and
// term (also printed on the report card) and the printable monthly sheet.
//
// Document members: "rollcalls" (one element per roll call taken, id
// "ap|class|date|period") and "attendance" (one element per absence or
// lateness, id "a|pupil|date|period"; a pupil without one was present).
(function () {
  "use strict";
  var App = window.OvApp, L = window.OvLogic, V = window.OvLife, U = App.ui, h = U.h;
  var PAGE = 50;
  // The same order as the other lists, with one collator for the whole sort.
  var COLL = new Intl.Collator("fr", { sensitivity: "base", numeric: true });
  var TABS = [["appel", "Appel"], ["absences", "Absences et retards"], ["totaux", "Totaux par élève"], ["feuille", "Feuille mensuelle"]];
  var MOTIFS = ["Maladie", "Rendez-vous médical", "Raison familiale", "Convocation administrative", "Transport", "Autre"];

  // Classes a teacher with assigned subjects takes the roll call of.
  function rollClasses() {
    var all = App.sortedClasses(), mine = App.mySubjects && App.mySubjects();
    if (!mine) return all;
    var ids = new Set(mine.map(function (m) { return String(m.classe); }));
    return all.filter(function (c) { return ids.has(String(c.id)); });
  }
  function cal() { return App.termsOfDays ? App.termsOfDays() : App.school().trimestres; }
  function periodChoices() { return App.periodChoices ? App.periodChoices() : L.PERIODS.map(function (p) { return [p, L.periodName(p)]; }); }
  function classOptions(list, withAll) {
    return (withAll ? [["", "Toutes les classes"]] : []).concat(list.map(function (c) { return [c.id, c.nom]; }));
  }
  function studentKey(s) { return s.mat || s.id; }

  // The lists of this part exist from the start of a new school (with the
  // others), and are created on their own, before anything is added to
  // them, in a document made by an earlier version: additions then travel
  // as single elements, and two posts adding at once both keep theirs.
  ["rollcalls", "attendance", "diary"].forEach(function (n) { if (App.LISTS.indexOf(n) < 0) App.LISTS.push(n); });
  App.ensureLists = function (names) {
    var d = App.doc(), made = false;
    names.forEach(function (n) { if (!Array.isArray(d[n])) { d[n] = []; made = true; } });
    if (made && window.OvNet && OvNet.save) OvNet.save();
  };

  // Exported lists: the roll calls taken and the absences and lateness,
  // of the classes the user takes the roll call of.
  if (window.OvI18n) OvI18n.add({ "Absents": "Absent", "Fait par": "Taken by" });
  function rollClassSet(classe) {
    return new Set(rollClasses().filter(function (c) { return !classe || String(c.id) === String(classe); }).map(function (c) { return String(c.id); }));
  }
  App.sheetLists.push(
    { name: "appels", title: "Appels", right: "presences", byClass: true, from: ["rollcalls"], rows: function (classe) {
      var ids = rollClassSet(classe), cmap = App.idMap("classes");
      return [["Date", "Séance", "Classe", "Effectif", "Absents", "Retards", "Fait par"]].concat(
        App.list("rollcalls").filter(function (r) { return r && ids.has(String(r.classe)); })
          .sort(function (a, b) { return String(a.date).localeCompare(String(b.date)) || a.seance - b.seance; })
          .map(function (r) {
            var c = cmap.get(String(r.classe));
            return [L.frDate(r.date), V.seanceName(r.seance), c ? c.nom : "", Number(r.effectif) || 0, Number(r.absents) || 0, Number(r.retards) || 0, r.par || ""];
          }));
    } },
    { name: "absences", title: "Absences et retards", right: "presences", byClass: true, from: ["attendance"], rows: function (classe) {
      var ids = rollClassSet(classe), cmap = App.idMap("classes"), smap = App.idMap("students");
      return [["Date", "Séance", "Matricule", "Élève", "Classe", "Type", "Minutes de retard", "Justifiée", "Motif", "Saisi par"]].concat(
        App.list("attendance").filter(function (r) { return r && (r.type === "A" || r.type === "R") && ids.has(String(r.classe)); })
          .sort(function (a, b) { return String(a.date).localeCompare(String(b.date)) || a.seance - b.seance; })
          .map(function (r) {
            var s = smap.get(String(r.eleve)), c = cmap.get(String(r.classe));
            return [L.frDate(r.date), V.seanceName(r.seance), s ? s.mat || "" : "", s ? L.studentName(s) : "élève supprimé", c ? c.nom : "",
              r.type === "A" ? "Absence" : "Retard", r.type === "R" ? Number(r.minutes) || 0 : "", r.type === "A" ? (r.justifie ? "oui" : "non") : "", r.motif || "", r.par || ""];
          }));
    } });

  App.register("presences", { title: "Présences", render: function (main) {
    App.ensureLists(["rollcalls", "attendance"]);
    var st = App.state.presences = Object.assign({ tab: "appel", classe: "", date: L.isoDate(), seance: 1,
      q: "", fclasse: "", type: "", nonJust: false, periode: V.termOf(L.isoDate(), cal()) || 1, page: 1, mois: L.isoDate().slice(0, 7) }, App.state.presences);
    main.appendChild(h("div.tabs.noprint", { role: "tablist" }, TABS.map(function (t) {
      return h("button" + (st.tab === t[0] ? ".on" : ""), { type: "button", role: "tab", "data-t": "presences-" + t[0],
        onclick: function () { st.tab = t[0]; st.page = 1; App.render(); } }, t[1]);
    })));
    if (!App.list("classes").length) { main.appendChild(h("p.muted", "Créez d'abord les classes et inscrivez les élèves.")); return; }
    if (st.tab === "absences") absencesTab(main, st);
    else if (st.tab === "totaux") totalsTab(main, st);
    else if (st.tab === "feuille") sheetTab(main, st);
    else rollTab(main, st);
  } });

  // ---- roll call ----------------------------------------------------------------
  function rollTab(main, st) {
    var classes = rollClasses();
    if (!classes.length) { main.appendChild(h("p.muted", "Aucune classe ne vous est attribuée.")); return; }
    if (!classes.some(function (c) { return String(c.id) === String(st.classe); })) st.classe = classes[0].id;
    var cl = U.select({ "data-t": "appel-classe" }, classOptions(classes), st.classe);
    var da = h("input", { type: "date", value: st.date, "data-t": "appel-date" });
    var se = U.select({ "data-t": "appel-seance" }, V.SEANCES.map(function (n) { return [n, V.seanceName(n)]; }), st.seance);
    cl.addEventListener("change", function () { st.classe = cl.value; App.render(); });
    da.addEventListener("change", function () { if (V.isDate(da.value)) { st.date = da.value; App.render(); } });
    se.addEventListener("change", function () { st.seance = Number(se.value); App.render(); });
    main.appendChild(h("div.toolbar", U.field("Classe", cl), U.field("Date", da), U.field("Séance", se)));
    var off = App.noSchoolDay ? App.noSchoolDay(st.date) : "";
    if (off) { main.appendChild(h("p.warn", { "data-t": "appel-pas-de-classe" }, off)); return; }
    var c = App.byId("classes", st.classe), students = App.studentsOf(st.classe);
    if (!students.length) { main.appendChild(h("p.muted", "Aucun élève dans cette classe.")); return; }
    var edit = App.canEdit("presences");
    var rid = V.rollId(st.classe, st.date, st.seance), done = App.byId("rollcalls", rid);
    var existing = App.list("attendance").filter(function (r) { return r && String(r.classe) === String(st.classe) && r.date === st.date && Number(r.seance) === Number(st.seance); });
    var byPupil = new Map(existing.map(function (r) { return [String(r.eleve), r]; }));
    main.appendChild(h("p", { "data-t": "appel-etat", class: done ? "ok" : "muted" }, done
      ? "✔ Appel fait par " + (done.par || "—") + " le " + L.frDate(done.t) + " à " + String(done.t || "").slice(11, 16) + " : " + (done.absents || 0) + " absent(s), " + (done.retards || 0) + " retard(s). Vous pouvez le corriger."
      : "Appel non fait pour cette séance : tous les élèves sont présents par défaut, cochez les absents et les retards."));
    // Marks not saved yet outlive a redraw (a change arriving from another post).
    if (!st.draft || st.draft.key !== rid) st.draft = { key: rid, marks: {} };
    var marks = st.draft.marks;
    var rows = students.map(function (s, idx) {
      var r = byPupil.get(String(s.id));
      var m = marks[s.id] = marks[s.id] || { type: r ? r.type : "P", minutes: r && r.minutes ? String(r.minutes) : "" };
      var name = "ap-" + idx;
      var min = h("input.minutes", { value: m.minutes, inputmode: "numeric", placeholder: "min", "data-t": "appel-" + studentKey(s) + "-minutes",
        disabled: !edit, hidden: m.type !== "R", "aria-label": "Minutes de retard de " + L.studentName(s) });
      min.addEventListener("input", function () { m.minutes = min.value; });
      var seg = h("span.seg", [["P", "Présent"], ["A", "Absent"], ["R", "Retard"]].map(function (o) {
        var inp = h("input", { type: "radio", name: name, value: o[0], checked: m.type === o[0], disabled: !edit, "data-t": "appel-" + studentKey(s) + "-" + o[0] });
        inp.addEventListener("change", function () { m.type = o[0]; min.hidden = o[0] !== "R"; tr.className = "st-" + o[0]; });
        return h("label.seg-" + o[0], inp, h("span", o[1]));
      }));
      var tr = h("tr.st-" + m.type, h("td.num", String(idx + 1)), h("td.nowrap", s.mat || ""), h("td", L.studentName(s)), h("td", seg, " ", min),
        h("td.small", r && r.type === "A" && r.justifie ? "justifiée" + (r.motif ? " : " + r.motif : "") : ""));
      return tr;
    });
    main.appendChild(U.table(["N°", "Matricule", "Élève", "Présence", ""], rows, "table-appel"));
    if (!edit) return;
    main.appendChild(h("div.actions",
      U.btn("Tous présents", function () {
        main.querySelectorAll("[data-t$='-P']").forEach(function (x) { x.checked = true; x.dispatchEvent(new Event("change")); });
      }, "ghost", "appel-tous-presents"),
      U.btn("Enregistrer l'appel", async function (e) {
        var bad = Object.keys(marks).filter(function (k) { return marks[k].type === "R" && V.parseMinutes(marks[k].minutes) == null; });
        if (bad.length) { U.toast("Minutes de retard invalides (nombre entier de 1 à 240, ou vide).", "err"); return; }
        var mk = {};
        Object.keys(marks).forEach(function (k) { mk[k] = { type: marks[k].type, minutes: V.parseMinutes(marks[k].minutes) }; });
        // Read the records afresh: another post may have changed them meanwhile.
        var now = App.list("attendance").filter(function (r) { return r && String(r.classe) === String(st.classe) && r.date === st.date && Number(r.seance) === Number(st.seance); });
        var ch = V.rollCallChanges(now, mk, st.classe, st.date, st.seance);
        var list = App.listW("attendance"), who = App.userName(), t = L.localStamp();
        ch.remove.forEach(function (r) { var i = list.indexOf(r); if (i >= 0) list.splice(i, 1); });
        ch.update.forEach(function (u) {
          u.rec.type = u.type; u.rec.par = who; u.rec.t = t;
          if (u.type === "R") { u.rec.minutes = u.minutes; u.rec.justifie = !!u.rec.justifie; } else delete u.rec.minutes;
        });
        ch.add.forEach(function (r) { r.par = who; r.t = t; list.push(r); });
        var nA = 0, nR = 0;
        Object.keys(mk).forEach(function (k) { if (mk[k].type === "A") nA++; else if (mk[k].type === "R") nR++; });
        var rc = App.byId("rollcalls", rid);
        if (!rc) { rc = { id: rid, classe: st.classe, date: st.date, seance: Number(st.seance) }; App.listW("rollcalls").push(rc); }
        rc.par = who; rc.t = t; rc.absents = nA; rc.retards = nR; rc.effectif = students.length;
        e.target.disabled = true;
        st.draft = null;
        await App.commit("Appel", c.nom + " — " + L.frDate(st.date) + ", " + V.seanceName(st.seance) + " : " + nA + " absent(s), " + nR + " retard(s)");
        U.toast("Appel enregistré : " + nA + " absent(s), " + nR + " retard(s).");
        App.render();
      }, "primary", "appel-enregistrer")));
  }

  // ---- absences and lateness ---------------------------------------------------
  function absencesTab(main, st) {
    var classes = App.sortedClasses();
    var q = h("input", { type: "search", placeholder: "Rechercher un élève (nom, prénom, matricule)", value: st.q, "data-t": "filtre-absences" });
    var cl = U.select({ "data-t": "absences-classe" }, classOptions(classes, true), st.fclasse);
    var ty = U.select({ "data-t": "absences-type" }, [["", "Absences et retards"], ["A", "Absences"], ["R", "Retards"]], st.type);
    var pe = U.select({ "data-t": "absences-periode" }, [[0, "Toute l'année"]].concat(periodChoices()), st.periode);
    var nj = h("input", { type: "checkbox", checked: st.nonJust, "data-t": "absences-non-justifiees" });
    var box = h("div");
    var canJ = V.canJustify(App.role());
    var draw = function () {
      var smap = new Map(App.list("students").map(function (s) { return [String(s.id), s]; }));
      var cmap = new Map(App.list("classes").map(function (x) { return [String(x.id), x]; }));
      var calendar = cal();
      var rows = App.list("attendance").filter(function (r) {
        if (!r || (r.type !== "A" && r.type !== "R")) return false;
        if (st.fclasse && String(r.classe) !== String(st.fclasse)) return false;
        if (st.type && r.type !== st.type) return false;
        if (st.nonJust && (r.type !== "A" || r.justifie)) return false;
        if (st.periode && V.termOf(r.date, calendar) !== Number(st.periode)) return false;
        if (!st.q) return true;
        var s = smap.get(String(r.eleve));
        return !!s && L.matches(st.q, [s.nom, s.prenom, s.mat]);
      }).sort(function (a, b) { return a.date !== b.date ? (a.date < b.date ? 1 : -1) : (a.seance - b.seance); });
      var pg = L.pageOf(rows, st.page, PAGE);
      st.page = pg.page;
      U.clear(box);
      box.appendChild(U.table(["Date", "Séance", "Élève", "Classe", "Type", "Justification", ""], pg.items.map(function (r) {
        var s = smap.get(String(r.eleve)), c = cmap.get(String(r.classe));
        return h("tr" + (r.type === "A" && !r.justifie ? ".unjust" : ""), h("td.nowrap", L.frDate(r.date)), h("td", V.seanceName(r.seance)),
          h("td", s ? L.studentName(s) + " (" + (s.mat || "") + ")" : "élève supprimé"), h("td", c ? c.nom : "—"),
          h("td", r.type === "A" ? "Absence" : "Retard" + (r.minutes ? " (" + r.minutes + " min)" : "")),
          h("td", r.type === "A" ? (r.justifie ? "✔ " + (r.motif || "justifiée") : h("span.err", "non justifiée")) : (r.motif || "")),
          h("td.right", canJ && s ? U.btn(r.justifie ? "Modifier" : "Justifier", function () { justifyDialog(r, s); }, "ghost",
            "justifier-" + studentKey(s) + "-" + r.date + "-" + r.seance) : null));
      }), "liste-absences"));
      if (!rows.length) box.appendChild(h("p.muted", "Aucune absence ni aucun retard pour ces critères."));
      box.appendChild(U.pager(pg, function (p) { st.page = p; draw(); }));
    };
    q.addEventListener("input", U.debounce(function () { st.q = q.value; st.page = 1; draw(); }, 180));
    [[cl, "fclasse"], [ty, "type"], [pe, "periode"]].forEach(function (x) {
      x[0].addEventListener("change", function () { st[x[1]] = x[1] === "periode" ? Number(x[0].value) : x[0].value; st.page = 1; draw(); });
    });
    nj.addEventListener("change", function () { st.nonJust = nj.checked; st.page = 1; draw(); });
    main.appendChild(h("div.toolbar", q, cl, ty, pe, h("label.check", nj, "Absences non justifiées seulement")));
    main.appendChild(box);
    draw();
  }

  function justifyDialog(r, s) {
    var just = h("input", { type: "checkbox", checked: r.type === "A" ? !!r.justifie : false, "data-t": "j-justifiee" });
    var motif = h("input", { value: r.motif || "", list: "ov-motifs", "data-t": "j-motif", placeholder: "ex. Maladie" });
    var dl = h("datalist", { id: "ov-motifs" }, MOTIFS.map(function (m) { return h("option", { value: m }); }));
    U.dialog({ title: (r.type === "A" ? "Absence" : "Retard") + " — " + L.studentName(s), t: "dialogue-justification",
      body: [h("p", L.frDate(r.date) + ", " + V.seanceName(r.seance) + (r.par ? " · relevé par " + r.par : "")),
        r.type === "A" ? h("label.check", just, "Absence justifiée") : null,
        U.field(r.type === "A" ? "Motif" : "Observation", motif), dl],
      buttons: [{ text: "Annuler" }, { text: "Enregistrer", value: "ok", cls: "primary", submit: true, t: "enregistrer" }],
      onOk: async function () {
        if (r.type === "A" && just.checked && !motif.value.trim()) return "Indiquez le motif de l'absence justifiée.";
        r.justifie = r.type === "A" ? just.checked : false;
        r.motif = motif.value.trim();
        r.justPar = App.userName(); r.justT = L.localStamp();
        await App.commit("Justification d'absence", L.studentName(s) + " — " + L.frDate(r.date) + ", " + V.seanceName(r.seance) + " : " +
          (r.type === "A" ? (r.justifie ? "justifiée (" + r.motif + ")" : "non justifiée") : r.motif));
        App.render();
      } });
  }

  // ---- totals per pupil --------------------------------------------------------------
  function totalsTab(main, st) {
    var classes = App.sortedClasses();
    var q = h("input", { type: "search", placeholder: "Rechercher un élève (nom, prénom, matricule)", value: st.q, "data-t": "filtre-totaux" });
    var cl = U.select({ "data-t": "totaux-classe" }, classOptions(classes, true), st.fclasse);
    var pe = U.select({ "data-t": "totaux-periode" }, [[0, "Toute l'année"]].concat(periodChoices()), st.periode);
    var box = h("div");
    var draw = function () {
      var tot = V.totals(App.list("attendance"), cal()), key = st.periode ? Number(st.periode) : "an";
      var cmap = new Map(App.list("classes").map(function (x) { return [String(x.id), x]; }));
      var zero = V.emptyTotal();
      var rows = App.list("students").filter(function (s) {
        return (!st.fclasse || String(s.classe) === String(st.fclasse)) && L.matches(st.q, [s.nom, s.prenom, s.mat]);
      }).map(function (s) { var t = tot.get(String(s.id)); return { s: s, t: t ? t[key] : zero }; });
      rows.sort(function (a, b) {
        return b.t.nonJustifiees - a.t.nonJustifiees || b.t.heures - a.t.heures || b.t.retards - a.t.retards ||
          COLL.compare(a.s.nom || "", b.s.nom || "") || COLL.compare(a.s.prenom || "", b.s.prenom || "");
      });
      var pg = L.pageOf(rows, st.page, PAGE);
      st.page = pg.page;
      U.clear(box);
      box.appendChild(U.table(["Élève", "Classe", "Heures d'absence", "dont justifiées", "non justifiées", "Retards", "Minutes de retard"], pg.items.map(function (x) {
        var c = cmap.get(String(x.s.classe));
        return h("tr", h("td", L.studentName(x.s) + " (" + (x.s.mat || "") + ")"), h("td", c ? c.nom : "—"), h("td.num", String(x.t.heures)),
          h("td.num", String(x.t.justifiees)), h("td.num" + (x.t.nonJustifiees ? ".err" : ""), String(x.t.nonJustifiees)),
          h("td.num", String(x.t.retards)), h("td.num", String(x.t.minutes)));
      }), "liste-totaux"));
      box.appendChild(U.pager(pg, function (p) { st.page = p; draw(); }));
    };
    q.addEventListener("input", U.debounce(function () { st.q = q.value; st.page = 1; draw(); }, 180));
    cl.addEventListener("change", function () { st.fclasse = cl.value; st.page = 1; draw(); });
    pe.addEventListener("change", function () { st.periode = Number(pe.value); st.page = 1; draw(); });
    main.appendChild(h("div.toolbar", q, cl, pe));
    main.appendChild(h("p.small", "Une absence compte une heure (une séance). Les totaux du trimestre figurent aussi sur le bulletin."));
    main.appendChild(box);
    draw();
  }

  // ---- monthly sheet -------------------------------------------------------------------
  var WD = ["D", "L", "M", "M", "J", "V", "S"];
  function sheetTab(main, st) {
    var classes = App.sortedClasses();
    if (!classes.some(function (c) { return String(c.id) === String(st.classe); })) st.classe = classes[0].id;
    var cl = U.select({ "data-t": "feuille-classe" }, classOptions(classes), st.classe);
    var mo = h("input", { type: "month", value: st.mois, "data-t": "feuille-mois" });
    cl.addEventListener("change", function () { st.classe = cl.value; App.render(); });
    mo.addEventListener("change", function () { if (/^\d{4}-\d{2}$/.test(mo.value)) { st.mois = mo.value; App.render(); } });
    main.appendChild(h("div.toolbar.noprint", U.field("Classe", cl), U.field("Mois", mo),
      U.btn("Imprimer", function () { window.print(); }, "primary", "feuille-imprimer")));
    var c = App.byId("classes", st.classe), students = App.studentsOf(st.classe);
    var sh = V.monthSheet(students, App.list("attendance"), st.mois);
    if (!sh) return;
    var sc = App.school();
    var head = h("tr", h("th", "N°"), h("th", "Élève"), sh.days.map(function (d) {
      return h("th" + (d.wd === 0 ? ".sun" : ""), h("div", WD[d.wd]), h("div", String(d.day)));
    }), h("th", "A"), h("th", "J"), h("th", "R"));
    var body = sh.rows.map(function (row, i) {
      return h("tr", h("td.num", String(i + 1)), h("td.nowrap", L.studentName(row.eleve)), sh.days.map(function (d) {
        return h("td.c" + (d.wd === 0 ? ".sun" : ""), V.cellText(row.cells[d.day]));
      }), h("td.num", String(row.a)), h("td.num", String(row.j)), h("td.num", String(row.r)));
    });
    main.appendChild(h("article.sheet", { "data-t": "feuille-mensuelle" },
      h("div.bh", h("div", h("strong.school", sc.nom || ""), h("div", [sc.adresse, sc.ville].filter(Boolean).join(", "))),
        h("div.right", "Année scolaire " + (sc.annee || ""))),
      h("h2.btitle", "Feuille de présence — " + (c ? c.nom : "") + " — " + V.monthName(st.mois)),
      students.length ? h("table.bt.month", h("thead", head), h("tbody", body)) : h("p.muted", "Aucun élève dans cette classe."),
      h("p.small", "A : heures d'absence non justifiées · J : heures d'absence justifiées · R : retards. Effectif : " + students.length + "."),
      h("div.bsign", h("div", "Le titulaire", h("br"), c && c.titulaire ? c.titulaire : ""), h("div", "Le surveillant général"), h("div", "Le chef d'établissement", h("br"), sc.directeur || ""))));
  }

  // The term's totals on the report card.
  // The totals are computed once for all the cards drawn in one go.
  var memo = null, rollMemo = null;
  function totalsNow() {
    if (!memo) {
      memo = V.totals(App.list("attendance"), cal());
      rollMemo = V.rollTerms(App.list("rollcalls"), cal());
      setTimeout(function () { memo = null; rollMemo = null; }, 0);
    }
    return memo;
  }
  // The hours of absence of a pupil for a term under the one rule of
  // V.absenceHours (roll calls first, the council's figure otherwise).
  App.absencesOf = function (s, periode) {
    var t = totalsNow().get(String(s.id)), taken = rollMemo.get(String(s.classe));
    var life = App.lifeOf ? App.lifeOf(s.id, periode) : {};
    return V.absenceHours(t ? t[periode] : null, life.absences, !!taken && taken.has(Number(periode)));
  };
  App.cardHook = function (card, s, periode) {
    var t = totalsNow().get(String(s.id));
    var line = h("div.bpres", { "data-t": "bulletin-absences" }, h("strong", "Assiduité du " + (L.periodsNow ? L.periodsNow().word : "trimestre") + " : "), V.totalLine(t ? t[periode] : null));
    var sign = card.querySelector(".bsign");
    card.insertBefore(line, sign);
  };
})();
