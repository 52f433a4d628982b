// Payments: receipts numbered by the server, family payments numbered by
// the document's own counter, printable receipts, cancellation.
(function () {
  "use strict";
  var App = window.OvApp, L = window.OvLogic, U = App.ui, h = U.h;
  var MOTIFS = ["Scolarité", "Inscription", "Cantine", "Transport", "Fournitures", "Tenue", "Autre"];
  var MODES = ["Espèces", "Chèque", "Virement", "Paiement mobile", "Carte"];

  // Search-as-you-type chooser over a long list; shows the 12 best matches.
  function picker(items, label, fields, t, initial) {
    var chosen = initial || null;
    var inp = h("input", { type: "search", placeholder: "Tapez quelques lettres…", "data-t": t, autocomplete: "off", value: initial ? label(initial) : "" });
    var ul = h("ul.picks", { "data-t": t + "-choix" });
    var draw = function () {
      U.clear(ul);
      if (chosen && inp.value === label(chosen)) return;
      chosen = null;
      var q = inp.value;
      if (!q.trim()) return;
      var n = 0;
      for (var i = 0; i < items.length && n < 12; i++) {
        var it = items[i];
        if (!L.matches(q, fields(it))) continue;
        n++;
        (function (x) {
          ul.appendChild(h("li", { tabindex: 0, onclick: function () { chosen = x; inp.value = label(x); U.clear(ul); inp.dispatchEvent(new Event("picked")); },
            onkeydown: function (e) { if (e.key === "Enter") { e.preventDefault(); this.click(); } } }, label(x)));
        })(it);
      }
      if (!n) ul.appendChild(h("li.muted", "Aucun résultat."));
    };
    inp.addEventListener("input", U.debounce(draw, 120));
    return { el: h("div.picker", inp, ul), input: inp, value: function () { return chosen; } };
  }

  function myPayments() {
    var me = App.me();
    var all = App.list("payments");
    if (me.role !== "Parent") return all;
    var kids = new Set(App.myStudents().map(function (s) { return String(s.id); }));
    return all.filter(function (p) { return String(p.famille || "") === String(me.famille) || kids.has(String(p.eleve)); });
  }

  App.register("paiements", { title: "Paiements", render: function (main) {
    var st = App.state.paiements = App.state.paiements || { q: "", motif: "", page: 1 };
    var edit = App.canEdit("paiements"), dv = App.devise();
    var q = h("input", { type: "search", placeholder: "Rechercher (élève, famille, reçu, numéro FA-)", value: st.q, "data-t": "filtre-paiements" });
    var mo = U.select({}, [["", "Tous les motifs"]].concat(MOTIFS.map(function (m) { return [m, m]; })), st.motif);
    var box = h("div");
    var draw = function () {
      var rows = [], total = 0, all = myPayments();
      var smap = new Map(App.list("students").map(function (x) { return [String(x.id), x]; }));
      var fmap = new Map(App.list("families").map(function (x) { return [String(x.id), x]; }));
      for (var i = all.length - 1; i >= 0; i--) {
        var p = all[i], s = smap.get(String(p.eleve)), f = fmap.get(String(p.famille));
        if (st.motif && p.motif !== st.motif) continue;
        if (!L.matches(st.q, [s ? L.studentName(s) : "", s ? s.mat : "", f ? f.nom : "", f ? f.code : "", L.fmtRecu(p.recu), p.fp || ""])) continue;
        rows.push(p);
        if (!p.annule) total += Number(p.montant) || 0;
      }
      rows.sort(function (a, b) { var da = String(a.date || ""), db = String(b.date || ""); return (da < db ? 1 : da > db ? -1 : 0) || (b.recu || 0) - (a.recu || 0); });
      var pg = L.pageOf(rows, st.page, 50);
      st.page = pg.page;
      U.clear(box);
      box.appendChild(U.table(["Reçu", "Date", "Élève ou famille", "Motif", "Mode", "Montant", ""], pg.items.map(function (p) {
        var s = smap.get(String(p.eleve)), f = fmap.get(String(p.famille));
        return h("tr" + (p.annule ? ".cancel" : ""), h("td.nowrap", L.fmtRecu(p.recu), p.fp ? h("div.small", p.fp) : null), h("td.nowrap", L.frDate(p.date)),
          h("td", s ? L.studentName(s) + " (" + (s.mat || "") + ")" : f ? "Famille " + f.nom + " (" + f.code + ")" : "—"),
          h("td", p.motif || ""), h("td", p.mode || ""), h("td.num", L.fmtMoney(p.montant, dv), p.annule ? h("div.small", "annulé") : null),
          h("td.right", U.btn("Reçu", function () { receipt(p); }, "ghost", "recu-" + p.recu),
            edit && !p.annule && App.can("journal") ? U.btn("Annuler", function () { cancelPayment(p); }, "ghost") : null));
      }), "liste-paiements"));
      box.appendChild(h("p", "Total encaissé (liste affichée) : ", h("strong", { "data-t": "total-paiements" }, L.fmtMoney(total, dv))));
      box.appendChild(U.pager(pg, function (x) { st.page = x; draw(); }));
    };
    q.addEventListener("input", U.debounce(function () { st.q = q.value; st.page = 1; draw(); }, 180));
    mo.addEventListener("change", function () { st.motif = mo.value; st.page = 1; draw(); });
    main.appendChild(h("div.toolbar", q, mo,
      edit ? U.btn("Nouveau paiement", function () { payDialog(false); }, "primary", "nouveau-paiement") : null,
      edit ? U.btn("Paiement par famille", function () { payDialog(true); }, "", "paiement-famille") : null));
    if (App.me().role === "Parent" && App.me().famille) {
      var b = App.balanceOf(App.me().famille);
      main.appendChild(h("p.card", "Frais dus : " + L.fmtMoney(b.du, dv) + " · payé : " + L.fmtMoney(b.paye, dv) + " · reste à payer : ", h("strong", L.fmtMoney(b.reste, dv)),
        b.retard ? " · en retard : " + L.fmtMoney(b.retard, dv) : "", b.prochaine ? " · prochaine échéance le " + L.frDate(b.prochaine.date) + " : " + L.fmtMoney(b.prochaine.montant, dv) : ""));
    }
    main.appendChild(box);
    draw();
  } });

  function payDialog(family) {
    var dv = App.devise();
    var pk = family
      ? picker(App.list("families").slice().sort(function (a, b) { return L.cmpFr(a.nom, b.nom); }), function (f) { return f.nom + " (" + f.code + ")"; },
        function (f) { return [f.nom, f.code, f.tel]; }, "p-famille")
      : picker(L.sortStudents(App.list("students")), function (s) { return L.studentName(s) + " (" + (s.mat || "") + ")"; },
        function (s) { return [s.nom, s.prenom, s.mat]; }, "p-eleve");
    var info = h("p.muted", { "data-t": "p-solde" });
    pk.input.addEventListener("picked", function () {
      var x = pk.value();
      if (!x) { info.textContent = ""; return; }
      var famId = family ? x.id : x.famille;
      if (!famId) { info.textContent = "Élève sans famille rattachée."; return; }
      var b = App.balanceOf(famId);
      info.textContent = "Famille : frais dus " + L.fmtMoney(b.du, dv) + " · déjà payé " + L.fmtMoney(b.paye, dv) + " · reste " + L.fmtMoney(b.reste, dv) +
        (b.retard ? " · en retard " + L.fmtMoney(b.retard, dv) : "");
    });
    var montant = h("input", { inputmode: "decimal", "data-t": "p-montant" });
    var motif = U.select({ "data-t": "p-motif" }, MOTIFS.map(function (m) { return [m, m]; }));
    var mode = U.select({ "data-t": "p-mode" }, MODES.map(function (m) { return [m, m]; }));
    var date = h("input", { type: "date", value: L.isoDate(), "data-t": "p-date" });
    var ref = h("input", { placeholder: "N° de chèque, de transaction…" });
    U.dialog({ title: family ? "Paiement par famille" : "Nouveau paiement", t: "dialogue-paiement", wide: true,
      body: h("div.grid2", h("div.span2", U.field(family ? "Famille" : "Élève", pk.el), info), U.field("Montant (" + dv + ")", montant),
        U.field("Motif", motif), U.field("Mode de paiement", mode), U.field("Date", date), U.field("Référence", ref)),
      buttons: [{ text: "Annuler" }, { text: "Enregistrer et imprimer le reçu", value: "ok", cls: "primary", submit: true, t: "enregistrer" }],
      onOk: async function () {
        var x = pk.value();
        if (!x) return family ? "Choisissez la famille dans la liste." : "Choisissez l'élève dans la liste.";
        var v = L.parseAmount(montant.value);
        if (v == null) return "Montant invalide : tapez un montant positif (ex. 25 000, 25.000 ou 12500,50).";
        if (!date.value) return "Indiquez la date du paiement.";
        // A closed cash day keeps the totals it was closed with: fetch the
        // server's copy first, another post may have just closed the day.
        await App.fetchLatest();
        var closed = window.OvFees ? OvFees.closedDayError(App.list("cashDays"), date.value) : "";
        if (closed) return closed;
        var due = family ? App.balanceOf(x.id) : App.pupilBalanceOf(x);
        if (v > due.reste && !(await U.confirm("Montant supérieur au reste à payer",
          "Le montant tapé (" + L.fmtMoney(v, dv) + ") dépasse ce qui reste à payer (" + L.fmtMoney(Math.max(0, due.reste), dv) +
          " sur " + L.fmtMoney(due.du, dv) + " de frais). Enregistrer quand même ce paiement ?", "Enregistrer quand même"))) return false;
        var n = await App.reserve("recu");
        if (n == null) return "Paiement non enregistré : le serveur de l'école n'a pas pu attribuer de numéro de reçu. Réessayez dans un instant.";
        var p = { id: App.newId(), recu: n, montant: v, motif: motif.value, mode: mode.value, date: date.value, ref: ref.value.trim(), par: App.userName(), t: L.localStamp() };
        if (App.school().annee) p.annee = App.school().annee;
        if (family) {
          // The counter lives beside the server's counters in "seq": fetch the
          // server's copy first so that the whole member is never replaced.
          var d = App.doc();
          if (!d.seq || typeof d.seq !== "object") await App.commit();
          p.famille = x.id; p.fp = L.fmtFp(App.nextFp());
        }
        else { p.eleve = x.id; if (x.famille) p.famille = x.famille; }
        App.listW("payments").push(p);
        var saved = await App.commit("Paiement", "reçu " + L.fmtRecu(n) + (p.fp ? " / " + p.fp : "") + " — " + pk.input.value + " — " + L.fmtMoney(v, dv) + " (" + p.motif + ")");
        App.render();
        // A payment the server refused (a day closed on another post
        // meanwhile) is not in the school's data: no receipt for it.
        if (saved && saved.refused) return;
        setTimeout(function () { receipt(p); }, 0);
      } });
  }

  function cancelPayment(p) {
    var why = h("input", { "data-t": "p-raison" });
    U.dialog({ title: "Annuler le reçu " + L.fmtRecu(p.recu), body: [h("p", "Le reçu reste dans la liste, marqué annulé ; son montant n'est plus compté."), U.field("Raison", why)],
      buttons: [{ text: "Retour" }, { text: "Annuler le paiement", value: "ok", cls: "danger", submit: true }],
      onOk: async function () {
        if (!why.value.trim()) return "Indiquez la raison de l'annulation.";
        await App.fetchLatest();
        var cur = App.byId("payments", p.id);
        if (!cur) return "Ce paiement n'existe plus sur le serveur.";
        if (cur.annule) return "Ce reçu a déjà été annulé sur un autre poste.";
        cur.annule = true; cur.raison = why.value.trim();
        await App.commit("Annulation de paiement", "reçu " + L.fmtRecu(p.recu) + " — " + p.raison);
        App.render();
      } });
  }

  function receipt(p) {
    var sc = App.school(), s = App.byId("students", p.eleve), f = App.byId("families", p.famille), dv = App.devise();
    var bal = f ? App.balanceOf(f.id) : s ? App.pupilBalanceOf(s) : null;
    var body = h("div.receipt.printable", { "data-t": "recu" },
      h("div.bh", h("div", h("strong.school", sc.nom || ""), h("div", [sc.adresse, sc.ville].filter(Boolean).join(", ")),
        sc.tel ? h("div", "Tél. " + sc.tel) : null), h("div.right", "Année " + (sc.annee || ""))),
      h("h2.btitle", "Reçu de paiement N° " + L.fmtRecu(p.recu) + (p.annule ? " — ANNULÉ" : "")),
      p.fp ? h("p", "Paiement de famille " + p.fp) : null,
      h("table.kv", h("tbody",
        h("tr", h("th", "Date"), h("td", L.frDate(p.date))),
        s ? h("tr", h("th", "Élève"), h("td", L.studentName(s) + " — matricule " + (s.mat || ""))) : null,
        f ? h("tr", h("th", "Famille"), h("td", f.nom + " (" + f.code + ")")) : null,
        h("tr", h("th", "Motif"), h("td", p.motif || "")),
        h("tr", h("th", "Mode"), h("td", (p.mode || "") + (p.ref ? " — " + p.ref : ""))),
        h("tr", h("th", "Montant"), h("td", h("strong", L.fmtMoney(p.montant, dv)))),
        h("tr", h("th", "En lettres"), h("td", { "data-t": "recu-lettres" }, L.amountWords(p.montant, dv))),
        bal ? h("tr", h("th", "Reste à payer"), h("td", { "data-t": "recu-reste" }, L.fmtMoney(Math.max(0, bal.reste), dv) +
          " (frais " + L.fmtMoney(bal.du, dv) + ", payé " + L.fmtMoney(bal.paye, dv) + ")")) : null,
        h("tr", h("th", "Reçu par"), h("td", p.par || "")))),
      h("div.bsign", h("div", "Signature et cachet de l'école"), h("div", "Signature du payeur")));
    U.dialog({ title: "Reçu", t: "dialogue-recu", wide: true, body: body,
      buttons: [{ text: "Fermer" }, { text: "Imprimer", value: "print", cls: "primary", t: "imprimer", submit: true }],
      onOk: function () {
        document.body.classList.add("print-dialog");
        window.print();
        document.body.classList.remove("print-dialog");
        return false;
      } });
  }
})();
