// The school year: "Nouvelle année scolaire" closes the year (closing
// backup on the server, archive of results and payments, promotions) and
// starts the next one with empty grades and payments; "Archives des années"
// reads and prints the closed years.
(function () {
  "use strict";
  var App = window.OvApp, L = window.OvLogic, C = window.OvCrypto, U = App.ui, h = U.h;
  // Lists that belong to one school year: archived, then emptied.
  if (window.OvI18n) OvI18n.add({
    "Une restauration remplace toutes les données, paiements compris : elle est faite par l'administrateur.":
      "A restore replaces all the data, payments included: the administrator does it."
  }, [
    [/^Année en cours : (.+)\. La clôture de l'année retire les paiements de l'année : elle est faite par l'administrateur\.$/,
      function (m) { return "Current year: " + (m[1] === "non définie" ? "not set" : m[1]) + ". Closing the year removes the year's payments: the administrator does it."; }]
  ]);
  var YEAR_LISTS = ["grades", "evaluations", "appreciations", "vie", "decisions", "payments"];

  // The pupils of every closed year with their averages and decision.
  App.sheetLists.push({ name: "archives", title: "Archives des années", right: "archives", from: ["archives"], rows: function () {
    var out = [["Année", "Matricule", "Élève", "Classe", "Moy. ann.", "Décision"]];
    App.list("archives").filter(Boolean).slice().sort(function (a, b) { return String(a.annee).localeCompare(String(b.annee)); }).forEach(function (a) {
      (a.eleves || []).slice().sort(function (x, y) { return L.cmpFr(x.classe, y.classe) || L.cmpFr(x.nom, y.nom) || L.cmpFr(x.prenom, y.prenom); }).forEach(function (e) {
        out.push([a.annee || "", e.mat || "", L.studentName(e), e.classe || "", App.avgCell(e.annuelle), e.decision || ""]);
      });
    });
    return out;
  } });

  App.register("archives", { title: "Archives des années", render: function (main) {
    var arch = App.list("archives").slice().sort(function (a, b) { return String(b.annee).localeCompare(String(a.annee)); });
    var st = App.state.archives = App.state.archives || { annee: arch[0] ? arch[0].annee : "", classe: "" };
    if (App.canEdit("archives") && App.replacesAll()) main.appendChild(h("div.toolbar.noprint",
      U.btn("Nouvelle année scolaire…", newYearDialog, "primary", "nouvelle-annee"),
      h("span.muted", "Année en cours : " + (App.school().annee || "non définie"))));
    else if (App.canEdit("archives")) main.appendChild(h("p.muted.noprint", { "data-t": "annee-admin" },
      "Année en cours : " + (App.school().annee || "non définie") + ". La clôture de l'année retire les paiements de l'année : elle est faite par l'administrateur."));
    if (!arch.length) { main.appendChild(h("p.muted", { "data-t": "archives-vide" }, "Aucune année archivée pour l'instant.")); return; }
    if (!arch.some(function (a) { return a.annee === st.annee; })) st.annee = arch[0].annee;
    var a = arch.filter(function (x) { return x.annee === st.annee; })[0];
    var classes = [];
    (a.eleves || []).forEach(function (e) { if (e.classe && classes.indexOf(e.classe) < 0) classes.push(e.classe); });
    classes.sort(L.cmpFr);
    if (classes.indexOf(st.classe) < 0) st.classe = "";
    var ys = U.select({ "data-t": "archives-annee" }, arch.map(function (x) { return [x.annee, x.annee]; }), st.annee);
    var cs = U.select({ "data-t": "archives-classe" }, [["", "Toutes les classes"]].concat(classes.map(function (c) { return [c, c]; })), st.classe);
    ys.addEventListener("change", function () { st.annee = ys.value; st.classe = ""; App.render(); });
    cs.addEventListener("change", function () { st.classe = cs.value; App.render(); });
    main.appendChild(h("div.toolbar.noprint", U.field("Année", ys), U.field("Classe", cs), U.btn("Imprimer", function () { window.print(); }, "", "imprimer")));
    var rows = (a.eleves || []).filter(function (e) { return !st.classe || e.classe === st.classe; })
      .sort(function (x, y) { return L.cmpFr(x.classe, y.classe) || L.cmpFr(x.nom, y.nom) || L.cmpFr(x.prenom, y.prenom); });
    var sec = h("section.card.printable", { "data-t": "archive" },
      h("h2", "Année " + a.annee + (st.classe ? " — " + st.classe : "")),
      h("p.muted", "Année close le " + (a.ferme || "—") + " par " + (a.par || "—") + " · " + (a.eleves || []).length + " élève(s) · " +
        (a.paiements || []).length + " paiement(s), total encaissé ", h("strong", { "data-t": "archives-total" }, L.fmtMoney(a.total, a.devise || App.devise()))),
      U.table(["Matricule", "Élève", "Classe"].concat(L.periodsFor({ type: a.periodes }).list.map(function (q) { return L.periodShort(q, a.periodes); }), ["Moy. ann.", "Décision"]), rows.map(function (e) {
        return h("tr", h("td.nowrap", e.mat), h("td", L.studentName(e)), h("td", e.classe),
          (e.moyennes || []).map(function (v) { return h("td.num", App.fmtAvg(v)); }), h("td.num", App.fmtAvg(e.annuelle)), h("td", e.decision || "—"));
      }), "archives-eleves"));
    main.appendChild(sec);
  } });

  function newYearDialog() {
    var sc = App.school(), from = sc.annee || "";
    var next = h("input", { value: L.nextYear(from) || L.schoolYearOf(new Date()), "data-t": "na-annee" });
    var classes = App.sortedClasses(), promo = L.defaultPromotions(classes);
    var choose = {};
    var rows = classes.map(function (c) {
      choose[c.id] = U.select({ "data-t": "na-vers-" + c.nom }, classes.filter(function (x) { return x.id !== c.id; }).map(function (x) { return [x.id, x.nom]; })
        .concat([["", "— quittent l'école —"]]), promo[c.id]);
      return h("tr", h("td", c.nom), h("td", choose[c.id]));
    });
    var body = [
      h("p", "L'année " + (from || "en cours") + " va être close : une sauvegarde de fermeture est faite sur le serveur, " +
        "les notes, résultats et paiements sont archivés (Administration › Archives des années), les décisions de fin d'année sont appliquées, " +
        "puis la nouvelle année commence sans notes ni paiements."),
      U.field("Nouvelle année scolaire", next),
      h("h3", "Classe des élèves admis"),
      classes.length ? U.table(["Classe", "Les admis passent en"], rows) : h("p.muted", "Aucune classe."),
      h("p.muted", "Les élèves qui redoublent ou dont l'année n'est pas complète restent dans leur classe ; les élèves exclus ou réorientés quittent l'école.")];
    U.dialog({ title: "Nouvelle année scolaire", t: "dialogue-nouvelle-annee", wide: true, body: body,
      buttons: [{ text: "Annuler" }, { text: "Clore l'année et commencer la nouvelle", value: "ok", cls: "primary", submit: true, t: "enregistrer" }],
      onOk: async function () {
        var y = next.value.trim();
        if (!L.validYear(y)) return "Année scolaire attendue sous la forme 2026-2027.";
        if (y === from) return "La nouvelle année doit être différente de l'année en cours.";
        if (App.list("archives").some(function (a) { return a.annee === from; })) return "L'année " + from + " est déjà archivée.";
        var map = {};
        Object.keys(choose).forEach(function (k) { map[k] = choose[k].value; });
        if (!(await U.confirm("Clore l'année " + from, "Clore l'année " + from + " et commencer " + y + " ? Les notes et paiements de " + from +
          " ne resteront que dans les archives et dans la sauvegarde de fermeture.", "Clore l'année"))) return false;
        return App.newYear(from, y, map);
      } });
  }

  // Closing backup first: nothing changes when it fails.
  App.newYear = async function (from, to, promotions) {
    await App.fetchLatest();
    var d = App.doc();
    var text = await C.makeOvbk(d, App.userName());
    var r = await App.bkCall("bk/save", { data: text, label: "fermeture" });
    if (!r.ok) return "Sauvegarde de fermeture impossible : " + (r.error || "serveur injoignable") + ". Rien n'a été changé.";
    var name = (r.data && r.data.name) || "";
    if (window.OvCalendar) L.usePeriods(window.OvCalendar.fromDoc(d));
    var arch = L.yearArchive({ annee: from, stamp: L.localStamp(), by: App.userName(), devise: App.devise(),
      passMark: App.passMark(),
      classes: App.list("classes"), subjects: App.list("subjects"), students: App.list("students"), grades: App.list("grades"),
      evaluations: App.list("evaluations"), payments: App.list("payments"),
      decisions: window.OvResults ? window.OvResults.yearDecisions(App.list("decisions"), App.list("promotions"), App.list("students"), from) : App.list("decisions") });
    App.listW("archives").push(arch);
    var moved = 0, left = 0;
    var decided = new Map(arch.eleves.map(function (e) { return [String(e.id), e.decision]; }));
    App.list("students").forEach(function (s) {
      if (s.sorti) return;
      var to = L.promotion(decided.get(String(s.id)) || "", s.classe, promotions);
      if (to.sorti) { s.classe = ""; s.sorti = from; left++; }
      else if (String(to.classe) !== String(s.classe)) { s.classe = to.classe; moved++; }
    });
    YEAR_LISTS.forEach(function (k) { var l = App.list(k); if (l.length) l.splice(0, l.length); });
    App.schoolW().annee = to;
    App.journal("Sauvegarde de fermeture", name);
    await App.commit("Nouvelle année scolaire", from + " → " + to + " : " + arch.eleves.length + " élève(s) archivé(s), " + moved + " passage(s) de classe, " +
      left + " départ(s), " + arch.paiements.length + " paiement(s) archivé(s)");
    App.state = {};
    U.toast("Année " + to + " commencée. L'année " + from + " est dans les archives.");
    App.go("archives");
  };
})();
