// Pure rules of the cash desk and of the expenses: the day's report by
// cashier and means of payment, its closing, period totals, monthly totals
// of expenses. Amounts are summed in cents. No DOM here; also loadable in
// Node.
(function (root) {
  "use strict";
  var L = root.OvLogic || (typeof require !== "undefined" ? require("./00-logic.js") : null);
  var F = {};

  F.EXPENSE_CATEGORIES = ["Fournitures", "Entretien et réparations", "Eau et électricité", "Loyer", "Salaires et indemnités",
    "Transport", "Cantine", "Communication", "Examens", "Impôts et taxes", "Autre"];
  F.MODES = ["Espèces", "Chèque", "Virement", "Paiement mobile", "Carte"];

  // Rights of screens added to the application's rights table: who sees
  // the screen, and who of them only reads it.
  var EXTRA = {};
  if (L && !L.addRights) {
    var baseCan = L.can, baseCanEdit = L.canEdit;
    L.addRights = function (right, roles, readOnly) { EXTRA[right] = { roles: roles.slice(), readOnly: (readOnly || []).slice() }; };
    L.can = function (role, right) {
      var r = EXTRA[right];
      return r ? r.roles.indexOf(role) >= 0 : baseCan(role, right);
    };
    L.canEdit = function (role, right) {
      var r = EXTRA[right];
      return r ? r.roles.indexOf(role) >= 0 && r.readOnly.indexOf(role) < 0 : baseCanEdit(role, right);
    };
  }
  if (L && L.addRights) {
    L.addRights("caisse", ["Administrateur", "Direction", "Secrétariat"], []);
    L.addRights("depenses", ["Administrateur", "Direction", "Secrétariat"], ["Secrétariat"]);
  }

  function cents(v) { var n = Number(v); return isFinite(n) ? Math.round(n * 100) : 0; }
  F.cents = cents;

  function bump(map, key, c) {
    var e = map.get(key);
    if (!e) { e = { key: key, total: 0, count: 0 }; map.set(key, e); }
    e.total += c; e.count++;
  }
  function sorted(map) {
    return Array.from(map.values()).sort(function (a, b) { return L.cmpFr(a.key, b.key); })
      .map(function (e) { return { key: e.key, total: e.total / 100, count: e.count }; });
  }

  // The report of one day ("YYYY-MM-DD"): payments of that date that are
  // not cancelled, by cashier, by means of payment and by both; cancelled
  // ones listed apart and not counted.
  F.cashDay = function (payments, date) {
    var byMode = new Map(), byCashier = new Map(), grid = {}, total = 0, count = 0, cancelled = [], list = [], first = null, last = null;
    (payments || []).forEach(function (p) {
      if (!p || String(p.date || "").slice(0, 10) !== date) return;
      if (p.annule) { cancelled.push(p); return; }
      var c = cents(p.montant), who = String(p.par || "").trim() || "—", mode = String(p.mode || "").trim() || "—";
      total += c; count++;
      bump(byMode, mode, c); bump(byCashier, who, c);
      grid[who] = grid[who] || {};
      grid[who][mode] = (grid[who][mode] || 0) + c;
      list.push(p);
      var n = Number(p.recu);
      if (isFinite(n) && n > 0) { if (first === null || n < first) first = n; if (last === null || n > last) last = n; }
    });
    Object.keys(grid).forEach(function (w) { Object.keys(grid[w]).forEach(function (m) { grid[w][m] /= 100; }); });
    list.sort(function (a, b) { return (Number(a.recu) || 0) - (Number(b.recu) || 0); });
    return { date: date, total: total / 100, count: count, byMode: sorted(byMode), byCashier: sorted(byCashier), grid: grid,
      cancelled: cancelled, payments: list, first: first, last: last };
  };

  // The record kept when a day is closed (list element of "cashDays").
  F.closing = function (report, who, stamp) {
    var byMode = {}, byCashier = {};
    report.byMode.forEach(function (e) { byMode[e.key] = e.total; });
    report.byCashier.forEach(function (e) { byCashier[e.key] = e.total; });
    return { id: "caisse|" + report.date, date: report.date, total: report.total, count: report.count, byMode: byMode,
      byCashier: byCashier, first: report.first, last: report.last, par: who, t: stamp };
  };

  // What changed in a closed day since its closing: "" when nothing, else
  // a French sentence for the screen.
  F.closingGap = function (closed, report) {
    if (!closed) return "";
    var dc = cents(report.total) - cents(closed.total), dn = report.count - (Number(closed.count) || 0);
    if (!dc && !dn) return "";
    return "Depuis la clôture : " + (dn >= 0 ? "+" : "") + dn + " paiement" + (Math.abs(dn) > 1 ? "s" : "") +
      ", écart de " + (dc > 0 ? "+" : "") + L.fmtNum(dc / 100, 2) + " sur le total.";
  };

  // Days between two dates included ("YYYY-MM-DD"), with their totals.
  F.cashPeriod = function (payments, from, to, closings) {
    var days = new Map(), byMode = new Map(), total = 0, count = 0;
    var closed = new Map((closings || []).map(function (c) { return [c.date, c]; }));
    (payments || []).forEach(function (p) {
      var d = String((p && p.date) || "").slice(0, 10);
      if (!p || p.annule || !d || d < from || d > to) return;
      var c = cents(p.montant);
      bump(days, d, c); bump(byMode, String(p.mode || "").trim() || "—", c);
      total += c; count++;
    });
    var list = Array.from(days.values()).sort(function (a, b) { return a.key < b.key ? 1 : a.key > b.key ? -1 : 0; })
      .map(function (e) { return { date: e.key, total: e.total / 100, count: e.count, closed: closed.get(e.key) || null }; });
    return { days: list, total: total / 100, count: count, byMode: sorted(byMode) };
  };

  // The twelve months of a school year "2025-2026": August to July.
  F.yearMonths = function (annee) {
    var m = /^(\d{4})-(\d{4})$/.exec(String(annee || "").trim());
    var y = m ? Number(m[1]) : new Date().getFullYear();
    var out = [];
    for (var i = 0; i < 12; i++) {
      var mm = 8 + i, yy = y + (mm > 12 ? 1 : 0);
      mm = mm > 12 ? mm - 12 : mm;
      out.push(yy + "-" + L.pad(mm, 2));
    }
    return out;
  };
  var MONTHS = ["janvier", "février", "mars", "avril", "mai", "juin", "juillet", "août", "septembre", "octobre", "novembre", "décembre"];
  F.monthName = function (ym) {
    var m = /^(\d{4})-(\d{2})$/.exec(String(ym || ""));
    return m ? MONTHS[Number(m[2]) - 1] + " " + m[1] : String(ym || "");
  };

  // Monthly totals of the expenses of a school year, by category.
  //   {months: [{month, total, byCat: {cat: amount}}], cats: [...], total,
  //    byCat: {cat: amount}}
  F.monthlyExpenses = function (expenses, annee) {
    var months = F.yearMonths(annee), idx = {}, cells = months.map(function () { return {}; }), sums = months.map(function () { return 0; });
    months.forEach(function (m, i) { idx[m] = i; });
    var cats = {}, catTotals = {}, total = 0;
    (expenses || []).forEach(function (e) {
      if (!e || e.annule) return;
      var i = idx[String(e.date || "").slice(0, 7)];
      if (i === undefined) return;
      var cat = String(e.categorie || "").trim() || "Autre", c = cents(e.montant);
      cats[cat] = true;
      cells[i][cat] = (cells[i][cat] || 0) + c;
      catTotals[cat] = (catTotals[cat] || 0) + c;
      sums[i] += c; total += c;
    });
    var catList = Object.keys(cats).sort(L.cmpFr);
    var div = function (o) { var r = {}; Object.keys(o).forEach(function (k) { r[k] = o[k] / 100; }); return r; };
    return { months: months.map(function (m, i) { return { month: m, total: sums[i] / 100, byCat: div(cells[i]) }; }),
      cats: catList, total: total / 100, byCat: div(catTotals) };
  };

  // Checks of an expense before it is saved: "" when acceptable.
  F.checkExpense = function (e) {
    if (!e.date || !/^\d{4}-\d{2}-\d{2}$/.test(e.date)) return "Indiquez la date de la dépense.";
    if (!String(e.libelle || "").trim()) return "Indiquez l'objet de la dépense.";
    if (!(typeof e.montant === "number" && e.montant > 0 && isFinite(e.montant))) return "Montant invalide : tapez un montant positif (ex. 25000 ou 12500,50).";
    if (!String(e.categorie || "").trim()) return "Choisissez la catégorie.";
    return "";
  };

  root.OvFinance = F;
  if (typeof module !== "undefined") module.exports = F;
})(typeof window !== "undefined" ? window : globalThis);
