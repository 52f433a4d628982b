// Canteen and transport tickets: sold and used per pupil, printable
// tickets.
(function () {
  "use strict";
  var App = window.OvApp, L = window.OvLogic, T = window.OvTickets, U = App.ui, h = U.h;
  var PAGE = 50;

  function typeName(type) { return type === "transport" ? "Transport" : "Cantine"; }

  if (window.OvI18n) OvI18n.add({ "Ticket": "Ticket" });
  // Tickets sold, used and left per pupil and kind, for the pupils who have any.
  App.sheetLists.push({ name: "tickets", title: "Tickets de cantine et de transport", right: "tickets", byClass: true, from: ["tickets"], rows: function (classe) {
    var cmap = App.idMap("classes"), out = [["Matricule", "Nom et prénom", "Classe", "Ticket", "Vendus", "Utilisés", "Restants"]];
    var pupils = App.list("students").filter(function (s) { return s && (!classe || String(s.classe) === String(classe)); });
    pupils = window.OvSheets ? OvSheets.sortPupils(pupils) : L.sortStudents(pupils);
    var bals = T.TYPES.map(function (t) { return [t, T.balances(App.list("tickets"), t[0])]; });
    pupils.forEach(function (s) {
      bals.forEach(function (x) {
        var b = x[1].get(String(s.id)), c = cmap.get(String(s.classe));
        if (b) out.push([s.mat || "", L.studentName(s), c ? c.nom : "", x[0][1], b.vendus, b.utilises, b.reste]);
      });
    });
    return out;
  } });

  App.register("tickets", { title: "Tickets de cantine et de transport", render: function (main) {
    var st = App.state.tickets = App.state.tickets || { type: "cantine", classe: "", q: "", page: 1 };
    var type = U.select({ "data-t": "tk-type" }, T.TYPES, st.type);
    var cl = U.select({ "data-t": "tk-classe" }, [["", "Toutes les classes"]].concat(App.sortedClasses().map(function (c) { return [c.id, c.nom]; })), st.classe);
    var q = h("input", { type: "search", placeholder: "Rechercher un élève (nom, prénom, matricule)", value: st.q, "data-t": "tk-filtre" });
    var box = h("div");
    var draw = function () {
      var bal = T.balances(App.list("tickets"), st.type);
      var cmap = new Map(App.list("classes").map(function (c) { return [String(c.id), c]; }));
      var rows = App.list("students").filter(function (s) {
        return s && (!st.classe || String(s.classe) === String(st.classe)) && L.matches(st.q, [s.nom, s.prenom, s.mat]);
      });
      rows = window.OvSheets ? OvSheets.sortPupils(rows) : L.sortStudents(rows);
      var pg = L.pageOf(rows, st.page, PAGE);
      st.page = pg.page;
      var sold = 0, left = 0;
      rows.forEach(function (s) { var b = bal.get(String(s.id)); if (b) { sold += b.vendus; left += b.reste; } });
      U.clear(box);
      box.appendChild(U.table(["Matricule", "Nom et prénom", "Classe", "Vendus", "Utilisés", "Restants", ""], pg.items.map(function (s) {
        var b = bal.get(String(s.id)) || { vendus: 0, utilises: 0, reste: 0 }, c = cmap.get(String(s.classe)), k = s.mat || s.id;
        var useBtn = U.btn("Utiliser 1", function () { use(s, st.type); }, "ghost", "tk-utiliser-" + k);
        useBtn.disabled = !b.reste;
        return h("tr", h("td.nowrap", s.mat || "—"), h("td", h("strong", (s.nom || "").toUpperCase()), " ", s.prenom || ""), h("td", c ? c.nom : "—"),
          h("td.num", String(b.vendus)), h("td.num", String(b.utilises)), h("td.num", { "data-t": "tk-reste-" + k }, h("strong", String(b.reste))),
          h("td.right", U.btn("Vendre", function () { sell(s, st.type); }, "ghost", "tk-vendre-" + k),
            useBtn,
            b.reste ? U.btn("Imprimer", function () { printTickets(s, st.type, b.reste); }, "ghost", "tk-imprimer-" + k) : null));
      }), "liste-tickets"));
      box.appendChild(h("p", { "data-t": "tk-resume" }, typeName(st.type) + " (liste affichée) : " + sold + " tickets vendus, " + left + " restants."));
      box.appendChild(U.pager(pg, function (p) { st.page = p; draw(); }));
    };
    type.addEventListener("change", function () { st.type = type.value; st.page = 1; draw(); });
    cl.addEventListener("change", function () { st.classe = cl.value; st.page = 1; draw(); });
    q.addEventListener("input", U.debounce(function () { st.q = q.value; st.page = 1; draw(); }, 180));
    main.appendChild(h("div.toolbar.noprint", q, type, cl));
    main.appendChild(h("p.small.muted.noprint", "Le paiement des tickets s'enregistre dans « Paiements » (motif Cantine ou Transport) ; ici se comptent les tickets vendus et utilisés."));
    main.appendChild(box);
    draw();
  } });

  function sell(s, type) {
    var n = h("input", { inputmode: "numeric", "data-t": "tk-nombre", value: "" });
    U.dialog({ title: "Tickets de " + typeName(type).toLowerCase() + " — " + L.studentName(s), t: "dialogue-tickets",
      body: [U.field("Nombre de tickets vendus", n, "1 à " + T.MAX_SALE)],
      buttons: [{ text: "Annuler" }, { text: "Enregistrer", value: "ok", cls: "primary", submit: true, t: "enregistrer" }],
      onOk: async function () {
        var k = T.parseCount(n.value);
        if (k == null) return "Nombre invalide : de 1 à " + T.MAX_SALE + " tickets.";
        App.listW("tickets").push({ id: App.newId(), eleve: s.id, type: type, op: "vente", nombre: k, date: L.isoDate(), par: App.userName(), t: L.localStamp() });
        await App.commit("Vente de tickets", typeName(type) + " — " + L.studentName(s) + " (" + (s.mat || "") + ") — " + k + " tickets");
        App.render();
      } });
  }

  async function use(s, type) {
    var b = T.balance(App.list("tickets"), type, s.id), err = T.useError(b, 1);
    if (err) { U.toast(L.studentName(s) + " : " + err, "err"); return; }
    App.listW("tickets").push({ id: App.newId(), eleve: s.id, type: type, op: "usage", nombre: 1, date: L.isoDate(), par: App.userName(), t: L.localStamp() });
    await App.commit("Ticket utilisé", typeName(type) + " — " + L.studentName(s) + " (" + (s.mat || "") + ") — reste " + (b.reste - 1));
    App.render();
  }

  // A sheet of the pupil's remaining tickets, to cut out.
  function printTickets(s, type, n) {
    var sc = App.school(), c = App.byId("classes", s.classe);
    var sheet = h("div.tickets.printable", { "data-t": "tk-planche" }, Array.from({ length: n }, function (_, i) {
      return h("div.ticket", h("strong", sc.nom || ""), h("div", typeName(type) + " — ticket " + (i + 1) + " / " + n),
        h("div", L.studentName(s) + " — " + (s.mat || "")), h("div.small", (c ? c.nom + " · " : "") + "émis le " + L.frDate(L.isoDate())));
    }));
    U.dialog({ title: "Tickets à imprimer", t: "dialogue-planche", wide: true, body: sheet,
      buttons: [{ text: "Fermer" }, { text: "Imprimer", value: "print", cls: "primary", t: "imprimer", submit: true }],
      onOk: function () {
        document.body.classList.add("print-dialog");
        window.print();
        document.body.classList.remove("print-dialog");
        return false;
      } });
  }
})();
