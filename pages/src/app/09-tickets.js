// Canteen and transport tickets: sold, used and left per pupil. No DOM
// here; also loadable in Node.
(function (root) {
  "use strict";
  var L = root.OvLogic || (typeof require !== "undefined" ? require("./00-logic.js") : null);
  if (!root.OvFinance && typeof require !== "undefined") require("./04-finance.js");
  var T = {};

  if (L.addRights) L.addRights("tickets", ["Administrateur", "Direction", "Secrétariat"], []);
  T.TYPES = [["cantine", "Cantine"], ["transport", "Transport"]];
  T.MAX_SALE = 500;

  // {pupil id: {vendus, utilises, reste}} for one kind of ticket.
  T.balances = function (tickets, type) {
    var out = new Map();
    (tickets || []).forEach(function (t) {
      if (!t || t.type !== type || t.annule) return;
      var n = Math.floor(Number(t.nombre) || 0);
      if (n <= 0) return;
      var k = String(t.eleve), b = out.get(k);
      if (!b) { b = { vendus: 0, utilises: 0, reste: 0 }; out.set(k, b); }
      if (t.op === "vente") b.vendus += n;
      else if (t.op === "usage") b.utilises += n;
      b.reste = b.vendus - b.utilises;
    });
    return out;
  };
  T.balance = function (tickets, type, eleve) {
    return T.balances(tickets, type).get(String(eleve)) || { vendus: 0, utilises: 0, reste: 0 };
  };

  // Number of tickets typed for a sale: the number, or null.
  T.parseCount = function (text) {
    var s = String(text == null ? "" : text).trim();
    if (!/^\d{1,4}$/.test(s)) return null;
    var n = Number(s);
    return n >= 1 && n <= T.MAX_SALE ? n : null;
  };
  // Whether `n` tickets may be used: "" when yes, else the reason.
  T.useError = function (b, n) {
    if (!(n >= 1)) return "Nombre de tickets invalide.";
    if (b.reste < n) return b.reste ? "Il ne reste que " + b.reste + " ticket" + (b.reste > 1 ? "s" : "") + "." : "Plus aucun ticket : vendez-en d'abord.";
    return "";
  };

  root.OvTickets = T;
  if (typeof module !== "undefined") module.exports = T;
})(typeof window !== "undefined" ? window : globalThis);
