// Cash desk: the day's report by cashier and means of payment, printed and
// closed per day, period totals. Expenses with their monthly totals.
(function () {
  "use strict";
  var App = window.OvApp, L = window.OvLogic, F = window.OvFinance, U = App.ui, h = U.h;
  var PAGE = 50;

  function money(v) { return L.fmtMoney(v, App.devise()); }
  function closingOf(date) { return App.byId("cashDays", "caisse|" + date); }
  function monthStart(iso) { return String(iso).slice(0, 8) + "01"; }

  // ---- cash desk ------------------------------------------------------------

  App.register("caisse", { title: "Caisse du jour", render: function (main) {
    var today = L.isoDate();
    var st = App.state.caisse = App.state.caisse || { date: today, from: monthStart(today), to: today, page: 1, ppage: 1 };
    var edit = App.canEdit("caisse");
    var date = h("input", { type: "date", value: st.date, "data-t": "caisse-date" });
    date.addEventListener("change", function () { if (date.value) { st.date = date.value; st.page = 1; App.render(); } });
    var r = F.cashDay(App.list("payments"), st.date);
    var closed = closingOf(st.date);
    var gap = F.closingGap(closed, r);

    main.appendChild(h("div.toolbar.noprint", U.field("Journée", date),
      U.btn("Imprimer", function () { window.print(); }, "", "imprimer-caisse"),
      edit && !closed ? U.btn("Clôturer la journée", function () { closeDay(st.date); }, "primary", "cloturer-caisse") : null,
      closed && App.can("journal") ? U.btn("Rouvrir la journée", function () { reopenDay(closed); }, "ghost", "rouvrir-caisse") : null));

    var modes = F.MODES.slice();
    r.byMode.forEach(function (m) { if (modes.indexOf(m.key) < 0) modes.push(m.key); });
    modes = modes.filter(function (m) { return r.byMode.some(function (x) { return x.key === m; }); });
    var sc = App.school();
    var report = h("section.card.cashreport", { "data-t": "caisse-rapport" },
      h("div.cl-head", h("strong", sc.nom || ""), h("span", "Année scolaire " + (sc.annee || ""))),
      h("h2", "Rapport de caisse du " + L.frDate(st.date)),
      h("p", { "data-t": "caisse-etat", class: closed ? "ok" : "muted" }, closed
        ? "Journée clôturée par " + (closed.par || "?") + " le " + L.frDate(String(closed.t || "").slice(0, 10)) + " à " + String(closed.t || "").slice(11, 16) +
          " : " + closed.count + " paiement" + (closed.count > 1 ? "s" : "") + ", total " + money(closed.total) + "."
        : "Journée ouverte."),
      gap ? h("p.err", { "data-t": "caisse-ecart" }, gap) : null,
      r.count ? U.table(["Caissier"].concat(modes, ["Total", "Paiements"]), r.byCashier.map(function (c) {
        return h("tr", h("td", c.key), modes.map(function (m) { return h("td.num", money((r.grid[c.key] || {})[m] || 0)); }),
          h("td.num", h("strong", money(c.total))), h("td.num", String(c.count)));
      }).concat([h("tr.sum", h("td", h("strong", "Total")), modes.map(function (m) {
        var x = r.byMode.filter(function (e) { return e.key === m; })[0];
        return h("td.num", h("strong", money(x ? x.total : 0)));
      }), h("td.num", h("strong", { "data-t": "caisse-total" }, money(r.total))), h("td.num", String(r.count)))]), "caisse-grille")
        : h("p.muted", { "data-t": "caisse-vide" }, "Aucun paiement enregistré ce jour-là."),
      r.count ? h("p.small", "Reçus N° " + L.fmtRecu(r.first) + " à " + L.fmtRecu(r.last) + " · " + r.count + " paiement" + (r.count > 1 ? "s" : "") +
        (r.cancelled.length ? " · " + r.cancelled.length + " annulé" + (r.cancelled.length > 1 ? "s" : "") + " (non comptés)" : "")) : null,
      h("div.bsign", h("div", "Le caissier"), h("div", "La direction")));
    main.appendChild(report);

    if (r.count || r.cancelled.length) {
      var all = r.payments.concat(r.cancelled);
      var pg = L.pageOf(all, st.page, PAGE);
      st.page = pg.page;
      var smap = new Map(App.list("students").map(function (x) { return [String(x.id), x]; }));
      var fmap = new Map(App.list("families").map(function (x) { return [String(x.id), x]; }));
      main.appendChild(h("section.card.noprint", h("h2", "Paiements de la journée"),
        U.table(["Reçu", "Élève ou famille", "Motif", "Mode", "Caissier", "Montant"], pg.items.map(function (p) {
          var s = smap.get(String(p.eleve)), f = fmap.get(String(p.famille));
          return h("tr" + (p.annule ? ".cancel" : ""), h("td.nowrap", L.fmtRecu(p.recu)),
            h("td", s ? L.studentName(s) + " (" + (s.mat || "") + ")" : f ? "Famille " + f.nom : "—"), h("td", p.motif || ""), h("td", p.mode || ""),
            h("td", p.par || ""), h("td.num", money(p.montant), p.annule ? h("div.small", "annulé") : null));
        }), "caisse-paiements"),
        U.pager(pg, function (x) { st.page = x; App.render(); })));
    }
    main.appendChild(periodCard(st));
  } });

  function periodCard(st) {
    var from = h("input", { type: "date", value: st.from, "data-t": "periode-du" });
    var to = h("input", { type: "date", value: st.to, "data-t": "periode-au" });
    var change = function () { if (from.value && to.value) { st.from = from.value; st.to = to.value; st.ppage = 1; App.render(); } };
    from.addEventListener("change", change);
    to.addEventListener("change", change);
    var p = F.cashPeriod(App.list("payments"), st.from, st.to, App.list("cashDays"));
    var pg = L.pageOf(p.days, st.ppage, PAGE);
    st.ppage = pg.page;
    return h("section.card.noprint", { "data-t": "caisse-periode-zone" }, h("h2", "Totaux de la période"),
      h("div.toolbar", U.field("Du", from), U.field("Au", to)),
      h("p", "Total encaissé : ", h("strong", { "data-t": "periode-total" }, money(p.total)), " (" + p.count + " paiement" + (p.count > 1 ? "s" : "") + ")" +
        (p.byMode.length ? " — " + p.byMode.map(function (m) { return m.key + " " + money(m.total); }).join(" · ") : "")),
      p.days.length ? U.table(["Jour", "Paiements", "Total", "Clôture"], pg.items.map(function (d) {
        return h("tr", h("td.nowrap", U.btn(L.frDate(d.date), function () { st.date = d.date; st.page = 1; App.render(); window.scrollTo(0, 0); }, "ghost")),
          h("td.num", String(d.count)), h("td.num", money(d.total)),
          h("td", d.closed ? "clôturée par " + (d.closed.par || "?") + (F.cents(d.closed.total) !== F.cents(d.total) ? " (écart)" : "") : "ouverte"));
      }), "caisse-periode") : h("p.muted", "Aucun paiement sur cette période."),
      U.pager(pg, function (x) { st.ppage = x; App.render(); }));
  }

  async function closeDay(date) {
    var r = F.cashDay(App.list("payments"), date);
    if (!(await U.confirm("Clôturer la journée", "Clôturer la caisse du " + L.frDate(date) + " : " + r.count + " paiement" + (r.count > 1 ? "s" : "") +
      ", total " + money(r.total) + " ? Les totaux clôturés sont gardés tels quels.", "Clôturer"))) return;
    // Another post may have closed the day meanwhile.
    if (closingOf(date)) { App.render(); return; }
    App.listW("cashDays").push(F.closing(r, App.userName(), L.localStamp()));
    var saved = await App.commit("Clôture de caisse", L.frDate(date) + " — " + r.count + " paiements — " + money(r.total));
    if (!(saved && saved.refused)) U.toast("Caisse du " + L.frDate(date) + " clôturée.");
    App.render();
  }

  async function reopenDay(c) {
    if (!(await U.confirm("Rouvrir la journée", "Rouvrir la caisse du " + L.frDate(c.date) + " ? Elle devra être clôturée de nouveau.", "Rouvrir"))) return;
    var l = App.list("cashDays"), i = l.indexOf(c);
    if (i >= 0) l.splice(i, 1);
    await App.commit("Réouverture de caisse", L.frDate(c.date) + " (clôturée par " + (c.par || "?") + ", total " + money(c.total) + ")");
    App.render();
  }

  if (window.OvI18n) OvI18n.add({ "Journées de caisse clôturées": "Closed cash days", "Par mode": "By means of payment", "Par caissier": "By cashier",
    "Clôturée par": "Closed by", "Clôturée le": "Closed on" });
  // The closed days, with what each cashier and each means of payment took.
  App.sheetLists.push({ name: "caisse", title: "Journées de caisse clôturées", right: "caisse", from: ["cashDays"], rows: function () {
    return [["Jour", "Paiements", "Total", "Par mode", "Par caissier", "Clôturée par", "Clôturée le"]].concat(
      App.list("cashDays").filter(Boolean).slice().sort(function (a, b) { return String(a.date).localeCompare(String(b.date)); }).map(function (d) {
        var parts = function (o) { return Object.keys(o || {}).sort(L.cmpFr).map(function (k) { return k + " " + L.fmtNum(o[k]); }).join(" ; "); };
        return [L.frDate(d.date), Number(d.count) || 0, Number(d.total) || 0, parts(d.byMode), parts(d.byCashier), d.par || "", d.t || ""];
      }));
  } });

  // ---- expenses ---------------------------------------------------------------

  App.sheetLists.push({ name: "depenses", title: "Dépenses", right: "depenses", from: ["expenses"], rows: function () {
    return [["Date", "Objet", "Catégorie", "Fournisseur", "N° de pièce", "Mode", "Montant", "Saisie par", "Annulée", "Raison"]].concat(
      App.list("expenses").slice().sort(function (a, b) { return String(a.date || "").localeCompare(String(b.date || "")); }).map(function (e) {
        return [L.frDate(e.date), e.libelle || "", e.categorie || "", e.fournisseur || "", e.piece || "", e.mode || "", Number(e.montant) || 0,
          e.par || "", e.annule ? "oui" : "", e.raison || ""];
      }));
  } });

  App.register("depenses", { title: "Dépenses", render: function (main) {
    var st = App.state.depenses = App.state.depenses || { q: "", mois: "", cat: "", page: 1 };
    var edit = App.canEdit("depenses");
    var annee = App.school().annee || L.schoolYearOf(new Date());
    var months = F.yearMonths(annee);
    var q = h("input", { type: "search", placeholder: "Rechercher (objet, fournisseur, pièce)", value: st.q, "data-t": "filtre-depenses" });
    var mo = U.select({ "data-t": "filtre-mois" }, [["", "Tous les mois"]].concat(months.map(function (m) { return [m, F.monthName(m)]; })), st.mois);
    var ca = U.select({ "data-t": "filtre-categorie" }, [["", "Toutes les catégories"]].concat(F.EXPENSE_CATEGORIES.map(function (c) { return [c, c]; })), st.cat);
    var box = h("div");
    var draw = function () {
      var rows = App.list("expenses").filter(function (e) {
        return e && (!st.mois || String(e.date || "").slice(0, 7) === st.mois) && (!st.cat || e.categorie === st.cat) &&
          L.matches(st.q, [e.libelle, e.fournisseur, e.piece, e.categorie]);
      }).sort(function (a, b) { return String(b.date || "").localeCompare(String(a.date || "")) || String(b.t || "").localeCompare(String(a.t || "")); });
      var total = 0;
      rows.forEach(function (e) { if (!e.annule) total += F.cents(e.montant); });
      var pg = L.pageOf(rows, st.page, PAGE);
      st.page = pg.page;
      U.clear(box);
      box.appendChild(rows.length ? U.table(["Date", "Objet", "Catégorie", "Fournisseur", "N° de pièce", "Mode", "Montant", ""], pg.items.map(function (e) {
        return h("tr" + (e.annule ? ".cancel" : ""), h("td.nowrap", L.frDate(e.date)), h("td", e.libelle || ""), h("td", e.categorie || ""),
          h("td", e.fournisseur || ""), h("td", e.piece || ""), h("td", e.mode || ""),
          h("td.num", money(e.montant), e.annule ? h("div.small", "annulée") : null),
          h("td.right", U.btn(edit && !e.annule ? "Modifier" : "Voir", function () { expenseDialog(e); }, "ghost", "depense-" + e.id)));
      }), "liste-depenses") : h("p.muted", "Aucune dépense" + (st.q || st.mois || st.cat ? " pour ces critères." : " enregistrée.")));
      box.appendChild(h("p", "Total des dépenses (liste affichée) : ", h("strong", { "data-t": "total-depenses" }, money(total / 100))));
      box.appendChild(U.pager(pg, function (p) { st.page = p; draw(); }));
    };
    q.addEventListener("input", U.debounce(function () { st.q = q.value; st.page = 1; draw(); }, 180));
    mo.addEventListener("change", function () { st.mois = mo.value; st.page = 1; draw(); });
    ca.addEventListener("change", function () { st.cat = ca.value; st.page = 1; draw(); });
    main.appendChild(h("div.toolbar.noprint", q, mo, ca, edit ? U.btn("Nouvelle dépense", function () { expenseDialog(null); }, "primary", "nouvelle-depense") : null,
      U.btn("Imprimer", function () { window.print(); }, "", "imprimer-depenses")));
    main.appendChild(box);
    draw();
    main.appendChild(monthlyCard(annee));
  } });

  // Monthly totals of the school year with a bar per month.
  function monthlyCard(annee) {
    var m = F.monthlyExpenses(App.list("expenses"), annee);
    var max = 0;
    m.months.forEach(function (x) { if (x.total > max) max = x.total; });
    return h("section.card", { "data-t": "depenses-mois" }, h("h2", "Totaux mensuels — année " + annee),
      m.total ? U.table(["Mois"].concat(m.cats, ["Total", ""]), m.months.map(function (x) {
        return h("tr", h("td.nowrap", F.monthName(x.month)), m.cats.map(function (c) { return h("td.num", x.byCat[c] ? money(x.byCat[c]) : ""); }),
          h("td.num", h("strong", x.total ? money(x.total) : "—")),
          h("td.barcell", h("span.bar", { style: "width:" + (max ? Math.round(x.total / max * 100) : 0) + "%" })));
      }).concat([h("tr.sum", h("td", h("strong", "Année")), m.cats.map(function (c) { return h("td.num", h("strong", money(m.byCat[c]))); }),
        h("td.num", h("strong", { "data-t": "depenses-annee" }, money(m.total))), h("td"))]), "table-depenses-mois")
        : h("p.muted", "Aucune dépense sur l'année " + annee + "."));
  }

  function expenseDialog(e) {
    var edit = App.canEdit("depenses") && !(e && e.annule), dv = App.devise();
    var date = h("input", { type: "date", value: e ? e.date : L.isoDate(), "data-t": "d-date" });
    var lib = h("input", { value: e ? e.libelle || "" : "", "data-t": "d-libelle" });
    var cat = U.select({ "data-t": "d-categorie" }, [["", "— choisir —"]].concat(F.EXPENSE_CATEGORIES.map(function (c) { return [c, c]; })), e ? e.categorie : "");
    var four = h("input", { value: e ? e.fournisseur || "" : "", "data-t": "d-fournisseur" });
    var piece = h("input", { value: e ? e.piece || "" : "", placeholder: "N° de facture ou de reçu", "data-t": "d-piece" });
    var mode = U.select({ "data-t": "d-mode" }, F.MODES.map(function (m) { return [m, m]; }), e ? e.mode : "Espèces");
    var mt = h("input", { inputmode: "decimal", value: e ? String(e.montant).replace(".", ",") : "", "data-t": "d-montant" });
    [date, lib, cat, four, piece, mode, mt].forEach(function (x) { x.disabled = !edit; });
    var buttons = [{ text: edit ? "Annuler" : "Fermer" }];
    if (edit && e) buttons.push({ text: "Annuler la dépense", value: "cancel", cls: "danger", t: "annuler-depense" });
    if (edit) buttons.push({ text: "Enregistrer", value: "ok", cls: "primary", submit: true, t: "enregistrer" });
    U.dialog({ title: e ? "Dépense du " + L.frDate(e.date) + (e.annule ? " — annulée" : "") : "Nouvelle dépense", t: "dialogue-depense", wide: true, buttons: buttons,
      body: [h("div.grid2", U.field("Date", date), U.field("Montant (" + dv + ")", mt), h("div.span2", U.field("Objet", lib)), U.field("Catégorie", cat),
        U.field("Fournisseur", four), U.field("N° de pièce", piece), U.field("Mode de paiement", mode)),
        e && e.annule ? h("p.err", "Annulée : " + (e.raison || "")) : null,
        e ? h("p.small.muted", "Saisie par " + (e.par || "?") + " le " + L.frDate(String(e.t || "").slice(0, 10))) : null],
      onOk: async function (v) {
        if (v === "cancel") {
          var inp = h("input", { "data-t": "d-raison" });
          var ok = await U.dialog({ title: "Annuler la dépense", body: [h("p", "La dépense reste dans la liste, marquée annulée ; son montant n'est plus compté."), U.field("Raison", inp)],
            buttons: [{ text: "Retour" }, { text: "Annuler la dépense", value: true, cls: "danger", submit: true, t: "confirmer" }],
            onOk: function () { if (!inp.value.trim()) return "Indiquez la raison de l'annulation."; } });
          if (ok !== true) return false;
          var why = inp.value.trim();
          e.annule = true; e.raison = why;
          await App.commit("Annulation de dépense", L.frDate(e.date) + " — " + e.libelle + " — " + money(e.montant) + " — " + why);
          App.render(); return;
        }
        var rec = { date: date.value, libelle: lib.value.trim(), categorie: cat.value, fournisseur: four.value.trim(), piece: piece.value.trim(),
          mode: mode.value, montant: L.parseAmount(mt.value) };
        var err = F.checkExpense(rec);
        if (err) return err;
        var target = e;
        if (!target) { target = { id: App.newId(), par: App.userName(), t: L.localStamp() }; App.listW("expenses").push(target); }
        Object.keys(rec).forEach(function (k) { target[k] = rec[k]; });
        await App.commit(e ? "Modification de dépense" : "Dépense", L.frDate(rec.date) + " — " + rec.libelle + " (" + rec.categorie + ") — " + money(rec.montant));
        App.render();
      } });
  }
})();
