// Pure rules of the school fees: fee types per class and year, discounts
// and exemptions, instalment schedules, payment terms of a family, what is
// due at a date, what is overdue, reminders and the finance dashboard.
// Every sum is made in the currency's smallest unit (whole francs for the
// CFA franc, cents for the euro), so that a schedule adds up to its fee
// exactly. No DOM here; also loadable in Node.
(function (root) {
  "use strict";
  var L = root.OvLogic || (typeof require !== "undefined" ? require("./00-logic.js") : null);
  var F = {};

  F.TYPES = [["inscription", "Inscription"], ["scolarite", "Scolarité"], ["examens", "Examens"], ["tenue", "Tenue"],
    ["cantine", "Cantine"], ["transport", "Transport"]];
  // Canteen and transport are paid only by the pupils who take them.
  F.OPTIONAL = ["cantine", "transport"];
  F.KINDS = [["pourcentage", "Réduction en pourcentage"], ["montant", "Réduction d'un montant"], ["exoneration", "Exonération"]];
  // No schedule has more parts than this, whatever a document says.
  F.MAX_PARTS = 24;
  F.TERMS = [["ecole", "Échéancier de l'école"], ["comptant", "Tout à une date"], ["mensuel", "Mensualités égales"]];

  F.typeName = function (t) {
    for (var i = 0; i < F.TYPES.length; i++) if (F.TYPES[i][0] === t) return F.TYPES[i][1];
    return t ? String(t) : "Tous les frais";
  };

  if (L && L.addRights) {
    L.addRights({
      frais: { roles: ["Administrateur", "Direction", "Secrétariat"], readOnly: [] },
      relances: { roles: ["Administrateur", "Direction", "Secrétariat"], readOnly: [] },
      tableau: { roles: ["Administrateur", "Direction", "Secrétariat"], readOnly: [] }
    });
  }

  // ---- units ------------------------------------------------------------------
  // Places of the currency's smallest unit: none for the CFA franc and the
  // other currencies without cents, two otherwise.
  F.decimalsOf = function (devise) {
    var d = String(devise || "").toUpperCase().replace(/\s+/g, "");
    return /CFA|XOF|XAF|GNF|FG|FCFA|KMF|RWF|BIF|DJF|JPY|¥|MGA|UGX|XPF/.test(d) ? 0 : 2;
  };
  function scale(dec) { return dec === 0 ? 1 : dec === 1 ? 10 : 100; }
  F.toUnits = function (v, dec) { var n = Number(v); return isFinite(n) ? Math.round(n * scale(dec)) : 0; };
  F.fromUnits = function (u, dec) { return u / scale(dec); };

  // `total` units in n parts as equal as can be; the first parts take the
  // units left over.
  F.split = function (total, n) {
    n = Math.max(1, n | 0);
    var base = Math.floor(total / n), left = total - base * n, out = [];
    for (var i = 0; i < n; i++) out.push(base + (i < left ? 1 : 0));
    return out;
  };
  // `total` units shared in proportion to `weights` (units too); the parts
  // add up to `total` exactly (largest remainders first).
  F.spread = function (total, weights) {
    if (total < 0) return F.spread(-total, weights).map(function (x) { return -x; });
    var sum = 0;
    weights.forEach(function (w) { sum += Math.max(0, w); });
    if (!weights.length) return [];
    if (sum <= 0) return F.split(total, weights.length);
    var parts = [], given = 0;
    var rest = weights.map(function (w, i) {
      var exact = total * Math.max(0, w) / sum, p = Math.floor(exact);
      parts.push(p); given += p;
      return { i: i, r: exact - p };
    });
    rest.sort(function (a, b) { return b.r - a.r || a.i - b.i; });
    for (var k = 0; given < total; k = (k + 1) % rest.length) { parts[rest[k].i]++; given++; }
    return parts;
  };

  // ---- schedules ----------------------------------------------------------------
  function validDate(d) { return typeof d === "string" && /^\d{4}-\d{2}-\d{2}$/.test(d) && !isNaN(Date.parse(d + "T00:00:00Z")); }
  F.validDate = validDate;

  // Instalments of `montant` on the given dates, equal parts, in currency.
  F.splitSchedule = function (montant, dates, dec) {
    var parts = F.split(F.toUnits(montant, dec), dates.length);
    return dates.map(function (d, i) { return { date: d, montant: F.fromUnits(parts[i], dec) }; });
  };

  // Dates from "YYYY-MM", n of them, every `step` months (1 when absent),
  // on day `jour` (the last day of a shorter month).
  F.monthlyDates = function (debut, n, jour, step) {
    var m = /^(\d{4})-(\d{2})$/.exec(String(debut || ""));
    if (!m) return [];
    var y = Number(m[1]), mo = Number(m[2]), out = [];
    n = Math.min(F.MAX_PARTS, Math.max(0, Number(n) | 0));
    jour = Math.min(31, Math.max(1, Number(jour) || 1));
    for (var i = 0; i < n; i++) {
      var last = new Date(Date.UTC(y, mo, 0)).getUTCDate();
      out.push(y + "-" + L.pad(mo, 2) + "-" + L.pad(Math.min(jour, last), 2));
      mo += Math.max(1, step | 0 || 1);
      while (mo > 12) { mo -= 12; y++; }
    }
    return out;
  };

  // Checks of a fee before it is saved: "" when acceptable.
  F.checkFee = function (fee, dec) {
    if (!(typeof fee.montant === "number" && isFinite(fee.montant) && fee.montant >= 0)) return "Montant invalide : tapez un montant positif ou nul.";
    if (F.toUnits(fee.montant, dec) !== Math.round(fee.montant * scale(dec) * 1000) / 1000)
      return dec === 0 ? "Ce montant doit être un nombre entier (la monnaie n'a pas de centimes)." : "Ce montant a plus de deux décimales.";
    var e = fee.echeances || [];
    if (!e.length) return "";
    var sum = 0, prev = "";
    for (var i = 0; i < e.length; i++) {
      if (!validDate(e[i].date)) return "Échéance " + (i + 1) + " : indiquez sa date.";
      if (e[i].date <= prev) return "Échéance " + (i + 1) + " : les dates doivent se suivre (" + L.frDate(e[i].date) + " n'est pas après " + L.frDate(prev) + ").";
      prev = e[i].date;
      if (!(typeof e[i].montant === "number" && isFinite(e[i].montant) && e[i].montant >= 0)) return "Échéance " + (i + 1) + " : montant invalide.";
      if (F.toUnits(e[i].montant, dec) !== Math.round(e[i].montant * scale(dec) * 1000) / 1000) return "Échéance " + (i + 1) + " : trop de décimales pour cette monnaie.";
      sum += F.toUnits(e[i].montant, dec);
    }
    if (sum !== F.toUnits(fee.montant, dec))
      return "Les échéances font " + L.fmtMoney(F.fromUnits(sum, dec)) + " au lieu de " + L.fmtMoney(fee.montant) + " : leur total doit être égal au montant des frais.";
    return "";
  };

  F.checkDiscount = function (d) {
    if (d.cible === "eleve" ? !d.eleve : d.cible === "famille" ? !d.famille : true) return "Choisissez l'élève ou la famille.";
    if (d.genre === "pourcentage" && !(typeof d.valeur === "number" && d.valeur > 0 && d.valeur <= 100)) return "Pourcentage invalide : de 0 à 100.";
    if (d.genre === "montant" && !(typeof d.valeur === "number" && d.valeur > 0 && isFinite(d.valeur))) return "Montant invalide : tapez un montant positif.";
    if (["pourcentage", "montant", "exoneration"].indexOf(d.genre) < 0) return "Choisissez le genre de la remise.";
    if (!String(d.motif || "").trim()) return "Indiquez le motif (fratrie, enfant du personnel, bourse…).";
    return "";
  };

  F.checkTerms = function (t) {
    if (t.mode === "comptant" && !validDate(t.date)) return "Indiquez la date à laquelle tout est dû.";
    if (t.mode === "mensuel") {
      if (!/^\d{4}-\d{2}$/.test(String(t.debut || ""))) return "Indiquez le mois de la première mensualité.";
      if (!(Number(t.nombre) >= 1 && Number(t.nombre) <= F.MAX_PARTS && Number(t.nombre) % 1 === 0)) return "Nombre de mensualités invalide (1 à " + F.MAX_PARTS + ").";
    }
    return "";
  };

  // The fees of the year `from` brought to the year `to` ("2026-2027"):
  // same amounts, instalments moved by as many years (29 February becomes
  // the 28th), fees the year `to` already has left out; canteen and
  // transport keep their "pour" but not their pupils.
  F.carryFees = function (fees, from, to, have) {
    var a = /^(\d{4})-\d{4}$/.exec(String(from || "")), b = /^(\d{4})-\d{4}$/.exec(String(to || ""));
    if (!a || !b) return [];
    var shift = Number(b[1]) - Number(a[1]), taken = new Set((have || []).map(String));
    var move = function (d) {
      var m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(d || ""));
      if (!m) return d;
      var y = Number(m[1]) + shift, mo = Number(m[2]), day = Math.min(Number(m[3]), new Date(Date.UTC(y, mo, 0)).getUTCDate());
      return y + "-" + m[2] + "-" + L.pad(day, 2);
    };
    return (fees || []).filter(function (f) { return f && f.annee === from && !taken.has("fee|" + to + "|" + f.classe + "|" + f.type); }).map(function (f) {
      var out = { id: "fee|" + to + "|" + f.classe + "|" + f.type, classe: f.classe, annee: to, type: f.type, montant: f.montant,
        echeances: (f.echeances || []).map(function (e) { return { date: move(e.date), montant: e.montant }; }) };
      if (f.pour) { out.pour = f.pour; out.eleves = []; }
      return out;
    });
  };

  // ---- the context ----------------------------------------------------------------
  // ctx: {students, classes, fees, discounts, terms, payments, annee, devise,
  // start}; `start` is the first day of the year, when a fee without
  // instalments falls due. Indexes are built once per context.
  function sameYear(x, annee) { return !x.annee || !annee || x.annee === annee; }
  F.index = function (ctx) {
    if (ctx._ix) return ctx._ix;
    var ix = { dec: ctx.dec != null ? ctx.dec : F.decimalsOf(ctx.devise), classes: new Map(), fees: new Map(), dStudent: new Map(), dFamily: new Map(),
      terms: new Map(), kids: new Map(), paidF: new Map(), paidS: new Map(), students: new Map() };
    (ctx.classes || []).forEach(function (c) { if (c) ix.classes.set(String(c.id), c); });
    (ctx.fees || []).forEach(function (f) {
      if (!f || f.annee !== ctx.annee) return;
      var k = String(f.classe), l = ix.fees.get(k);
      if (!l) ix.fees.set(k, l = []);
      l.push(f);
    });
    (ctx.discounts || []).forEach(function (d) {
      if (!d || d.off || !sameYear(d, ctx.annee)) return;
      var m = d.cible === "famille" ? ix.dFamily : ix.dStudent, k = String(d.cible === "famille" ? d.famille : d.eleve), l = m.get(k);
      if (!l) m.set(k, l = []);
      l.push(d);
    });
    (ctx.terms || []).forEach(function (t) { if (t && t.famille != null) ix.terms.set(String(t.famille), t); });
    (ctx.students || []).forEach(function (s) {
      if (!s) return;
      ix.students.set(String(s.id), s);
      if (s.famille) { var l = ix.kids.get(String(s.famille)); if (!l) ix.kids.set(String(s.famille), l = []); l.push(s); }
    });
    (ctx.payments || []).forEach(function (p) {
      if (!p || p.annule) return;
      var u = F.toUnits(p.montant, ix.dec);
      if (p.famille) ix.paidF.set(String(p.famille), (ix.paidF.get(String(p.famille)) || 0) + u);
      else if (p.eleve != null) ix.paidS.set(String(p.eleve), (ix.paidS.get(String(p.eleve)) || 0) + u);
    });
    ctx._ix = ix;
    return ix;
  };

  // The fees a pupil's class asks this year, before discounts: the fee
  // elements of the class, and the class's annual fee as tuition when the
  // year has no tuition element.
  F.pupilFees = function (ctx, s) {
    var ix = F.index(ctx), out = [], l = ix.fees.get(String(s.classe)) || [], hasTuition = false;
    l.forEach(function (f) {
      if (f.type === "scolarite") hasTuition = true;
      if (F.OPTIONAL.indexOf(f.type) >= 0 && f.pour !== "tous" && (f.eleves || []).map(String).indexOf(String(s.id)) < 0) return;
      out.push({ type: f.type, brut: F.toUnits(f.montant, ix.dec), echeances: f.echeances || [], fee: f });
    });
    var c = ix.classes.get(String(s.classe));
    if (!hasTuition && c && Number(c.frais) > 0) out.unshift({ type: "scolarite", brut: F.toUnits(c.frais, ix.dec), echeances: [], fee: null });
    return out;
  };

  // Takes `units` off the lines that `match` accepts, in order, never
  // below zero; returns what could not be taken.
  function takeOff(lines, units, match) {
    for (var i = 0; i < lines.length && units > 0; i++) {
      if (!match(lines[i])) continue;
      var t = Math.min(units, lines[i].net);
      lines[i].net -= t; units -= t;
    }
    return units;
  }
  function typeMatch(d) { return function (line) { return !d.type || d.type === line.type; }; }

  // One account: a family (key "f:<id>") with its children, or a pupil
  // without a family ("e:<id>"). Lines per pupil and fee with the net
  // amount after discounts, the instalments as the family's terms set them,
  // what was paid, and the totals.
  F.account = function (ctx, key) {
    var ix = F.index(ctx), dec = ix.dec, fam = key.slice(0, 2) === "f:" ? key.slice(2) : null;
    var kids = fam ? (ix.kids.get(fam) || []) : [ix.students.get(key.slice(2))].filter(Boolean);
    var lines = [];
    kids.forEach(function (s) {
      var mine = F.pupilFees(ctx, s).map(function (x) { return { eleve: String(s.id), classe: String(s.classe || ""), type: x.type, brut: x.brut, net: x.brut, echeances: x.echeances, remises: [] }; });
      var ds = (ix.dStudent.get(String(s.id)) || []).concat(fam ? ix.dFamily.get(fam) || [] : []);
      // exemptions, then percentages (added, at most 100), then amounts
      mine.forEach(function (line) {
        var pct = 0;
        ds.forEach(function (d) {
          if (!typeMatch(d)(line)) return;
          if (d.genre === "exoneration") pct = 100;
          else if (d.genre === "pourcentage") pct += Number(d.valeur) || 0;
        });
        pct = Math.min(100, Math.max(0, pct));
        line.net = line.brut - Math.round(line.brut * pct / 100);
      });
      (ix.dStudent.get(String(s.id)) || []).forEach(function (d) {
        if (d.genre === "montant") takeOff(mine, F.toUnits(d.valeur, dec), typeMatch(d));
      });
      lines = lines.concat(mine);
    });
    if (fam) (ix.dFamily.get(fam) || []).forEach(function (d) { if (d.genre === "montant") takeOff(lines, F.toUnits(d.valeur, dec), typeMatch(d)); });

    // instalments of each line: the fee's schedule in proportion, or all
    // at the year's start
    var items = [];
    lines.forEach(function (line) {
      var e = line.echeances.filter(function (x) { return x && validDate(x.date); });
      if (!e.length) { items.push({ date: ctx.start, units: line.net, line: line }); return; }
      var parts = F.spread(line.net, e.map(function (x) { return F.toUnits(x.montant, dec); }));
      e.forEach(function (x, i) { items.push({ date: x.date, units: parts[i], line: line }); });
    });
    var total = 0, brut = 0;
    lines.forEach(function (l) { total += l.net; brut += l.brut; });
    var terms = fam ? ix.terms.get(fam) : null;
    if (terms && terms.mode === "comptant" && validDate(terms.date)) items = [{ date: terms.date, units: total }];
    else if (terms && terms.mode === "mensuel" && Number(terms.nombre) >= 1) {
      var dates = F.monthlyDates(terms.debut, terms.nombre, terms.jour), parts = F.split(total, dates.length);
      if (dates.length) items = dates.map(function (d, i) { return { date: d, units: parts[i] }; });
    }
    var byDate = new Map();
    items.forEach(function (it) { byDate.set(it.date, (byDate.get(it.date) || 0) + it.units); });
    var cum = 0;
    var schedule = Array.from(byDate.keys()).sort().map(function (d) { cum += byDate.get(d); return { date: d, units: byDate.get(d), cumul: cum }; })
      .filter(function (x) { return x.units > 0; });
    var paid = fam ? (ix.paidF.get(fam) || 0) : 0;
    kids.forEach(function (s) { paid += ix.paidS.get(String(s.id)) || 0; });
    return { key: key, famille: fam, eleves: kids, lines: lines, schedule: schedule, total: total, brut: brut, paid: paid, dec: dec, terms: terms || null };
  };

  F.accountKey = function (s) { return s.famille ? "f:" + s.famille : "e:" + s.id; };

  // What the account must have paid by `date` (instalments of that date
  // included), in units.
  F.dueBy = function (acc, date) {
    var d = 0;
    acc.schedule.forEach(function (x) { if (x.date <= date) d = x.cumul; });
    return d;
  };
  F.overdueUnits = function (acc, date) { return Math.max(0, F.dueBy(acc, date) - acc.paid); };

  // The instalments with what is left of each once the payments are put on
  // the earliest first.
  F.instalments = function (acc, date) {
    var left = acc.paid;
    return acc.schedule.map(function (x) {
      var p = Math.min(left, x.units);
      left -= p;
      return { date: x.date, montant: x.units, paye: p, reste: x.units - p, echu: x.date <= date };
    });
  };

  // The balance in currency: due, discounts, paid, left (never below zero
  // from a discount; an overpayment shows as a negative "reste" as it did),
  // overdue at `date`, next instalment.
  F.summary = function (acc, date) {
    var dec = acc.dec, next = null;
    var inst = F.instalments(acc, date);
    for (var i = 0; i < inst.length; i++) if (inst[i].reste > 0 && inst[i].date > date) { next = inst[i]; break; }
    var u = function (x) { return F.fromUnits(x, dec); };
    return { du: u(acc.total), brut: u(acc.brut), remise: u(acc.brut - acc.total), paye: u(acc.paid), reste: u(acc.total - acc.paid),
      echu: u(F.dueBy(acc, date)), retard: u(F.overdueUnits(acc, date)), enfants: acc.famille ? acc.eleves.length : undefined,
      prochaine: next ? { date: next.date, montant: u(next.reste) } : null };
  };

  // The balance of a family as the payment screens show it.
  F.familyBalance = function (ctx, famId, date) { return F.summary(F.account(ctx, "f:" + famId), date || "9999-12-31"); };
  F.studentBalance = function (ctx, s, date) { return s ? F.summary(F.account(ctx, F.accountKey(s)), date || "9999-12-31") : { du: 0, paye: 0, reste: 0 }; };

  // Every account of the school (families with children, pupils without a
  // family).
  F.accounts = function (ctx) {
    var ix = F.index(ctx), keys = [], seen = new Set();
    (ctx.students || []).forEach(function (s) {
      if (!s) return;
      var k = F.accountKey(s);
      if (!seen.has(k)) { seen.add(k); keys.push(k); }
    });
    void ix;
    return keys.map(function (k) { return F.account(ctx, k); });
  };

  // What is overdue at `date`, per account, for the reminders: accounts of
  // the class `classe` ("" all) whose overdue is above zero, the largest
  // first. Each with its reminders so far.
  F.overdue = function (ctx, date, classe, reminders) {
    var hist = new Map();
    (reminders || []).forEach(function (r) {
      if (!r || !r.compte) return;
      var l = hist.get(r.compte);
      if (!l) hist.set(r.compte, l = []);
      l.push(r);
    });
    var out = [];
    F.accounts(ctx).forEach(function (acc) {
      if (classe && !acc.eleves.some(function (s) { return String(s.classe) === String(classe); })) return;
      var o = F.overdueUnits(acc, date);
      if (o <= 0) return;
      var h = (hist.get(acc.key) || []).slice().sort(function (a, b) { return String(a.t || a.date).localeCompare(String(b.t || b.date)); });
      out.push({ key: acc.key, account: acc, retard: F.fromUnits(o, acc.dec), units: o, relances: h, derniere: h.length ? h[h.length - 1] : null });
    });
    out.sort(function (a, b) { return b.units - a.units || a.key.localeCompare(b.key); });
    return out;
  };

  // The record of one reminder letter (list element of "reminders").
  F.reminder = function (row, date, who, stamp, id) {
    return { id: id, compte: row.key, famille: row.account.famille || undefined, eleve: row.account.famille ? undefined : String(row.account.eleves[0].id),
      date: date, montant: row.retard, niveau: row.relances.length + 1, par: who, t: stamp };
  };

  // ---- the dashboard ----------------------------------------------------------------
  // Per month of the year: expected (instalments falling due), collected
  // (payments), expenses and the balance; per class: expected, collected,
  // overdue at `date`. A family's payments and overdue are shared between
  // its children's classes in proportion to what each class asks of it.
  F.dashboard = function (ctx, expenses, months, date) {
    var ix = F.index(ctx), dec = ix.dec, mi = {};
    months.forEach(function (m, i) { mi[m] = i; });
    var z = function () { return months.map(function () { return 0; }); };
    var exp = z(), col = z(), dep = z(), cls = new Map();
    var cl = function (id) { var c = cls.get(id); if (!c) cls.set(id, c = { expected: 0, collected: 0, overdue: 0 }); return c; };
    var totExp = 0, totCol = 0, totOver = 0, totDep = 0;
    F.accounts(ctx).forEach(function (acc) {
      acc.schedule.forEach(function (x) { var i = mi[String(x.date).slice(0, 7)]; if (i !== undefined) exp[i] += x.units; });
      totExp += acc.total;
      var o = F.overdueUnits(acc, date);
      totOver += o;
      // the account's weight per class
      var w = new Map();
      acc.lines.forEach(function (l) { w.set(l.classe, (w.get(l.classe) || 0) + l.net); });
      if (!w.size) acc.eleves.forEach(function (s) { w.set(String(s.classe || ""), 0); });
      var keys = Array.from(w.keys());
      keys.forEach(function (k) { cl(k).expected += w.get(k); });
      // pupils' own payments stay in their class; the family's are shared
      var famPaid = acc.famille ? (ix.paidF.get(acc.famille) || 0) : 0;
      acc.eleves.forEach(function (s) { cl(String(s.classe || "")).collected += ix.paidS.get(String(s.id)) || 0; });
      var ws = keys.map(function (k) { return w.get(k); });
      var pf = F.spread(famPaid, ws), po = F.spread(o, ws);
      keys.forEach(function (k, i) { cl(k).collected += pf[i]; cl(k).overdue += po[i]; });
    });
    (ctx.payments || []).forEach(function (p) {
      if (!p || p.annule) return;
      var u = F.toUnits(p.montant, dec), i = mi[String(p.date || "").slice(0, 7)];
      totCol += u;
      if (i !== undefined) col[i] += u;
    });
    (expenses || []).forEach(function (e) {
      if (!e || e.annule) return;
      var u = F.toUnits(e.montant, dec), i = mi[String(e.date || "").slice(0, 7)];
      if (i === undefined) return;
      dep[i] += u; totDep += u;
    });
    var f = function (x) { return F.fromUnits(x, dec); };
    var classes = Array.from(cls.keys()).map(function (k) {
      var c = cls.get(k), info = ix.classes.get(k);
      return { classe: k, nom: info ? info.nom : "Sans classe", ordre: info ? info.ordre : 1e9, expected: f(c.expected), collected: f(c.collected), overdue: f(c.overdue) };
    }).sort(function (a, b) { return (Number(a.ordre) || 0) - (Number(b.ordre) || 0) || L.cmpFr(a.nom, b.nom); });
    return {
      months: months.map(function (m, i) { return { month: m, expected: f(exp[i]), collected: f(col[i]), expenses: f(dep[i]), balance: f(col[i] - dep[i]) }; }),
      classes: classes, expected: f(totExp), collected: f(totCol), overdue: f(totOver), expenses: f(totDep), balance: f(totCol - totDep),
      rate: totExp > 0 ? Math.round(totCol * 1000 / totExp) / 10 : null
    };
  };

  // ---- cash days ----------------------------------------------------------------
  // A payment dated on a closed cash day would change that day's closed
  // totals: refused, with who may reopen the day.
  F.closedDayError = function (cashDays, date) {
    var d = String(date || "").slice(0, 10), c = null;
    (cashDays || []).forEach(function (x) { if (x && x.date === d) c = x; });
    if (!c) return "";
    return "La caisse du " + L.frDate(d) + " est clôturée" + (c.par ? " (par " + c.par + ")" : "") +
      " : aucun paiement ne peut plus y être enregistré. Choisissez une autre date, ou demandez à la direction ou à l'administrateur " +
      "de rouvrir cette journée dans « Caisse du jour ».";
  };

  root.OvFees = F;
  if (typeof module !== "undefined") module.exports = F;
})(typeof window !== "undefined" ? window : globalThis);
