// Rules of the staff screens: staff records, staff attendance and its
// monthly totals, salaries (elements, pay slips with the deductions of loans
// and advances), repayment schedules, work certificates. No DOM here; also
// loadable in Node.
(function (root) {
  "use strict";
  var L = root.OvLogic;
  if ((!L || !L.addRights) && typeof require === "function") L = require("./02-more-rights.js");
  var S = {};

  // Salaries and loans are seen and changed by the administration and the
  // head office only; the office keeps the records, the attendance and
  // prints the work certificates.
  var OFFICE = ["Administrateur", "Direction", "Secrétariat"], HEADS = ["Administrateur", "Direction"];
  L.addRights({
    personnel: { roles: OFFICE, readOnly: [] },
    pointage: { roles: OFFICE, readOnly: [] },
    salaires: { roles: HEADS, readOnly: [] },
    prets: { roles: HEADS, readOnly: [] },
    attestations: { roles: OFFICE, readOnly: [] }
  });

  // ---- records -------------------------------------------------------------
  S.CONTRACTS = [["cdi", "CDI (durée indéterminée)"], ["cdd", "CDD (durée déterminée)"], ["vacataire", "Vacataire (payé à l'heure)"], ["stagiaire", "Stagiaire"]];
  S.FUNCTIONS = ["Enseignant", "Directeur", "Directeur des études", "Censeur", "Surveillant général", "Surveillant", "Secrétaire", "Comptable",
    "Caissier", "Bibliothécaire", "Infirmier", "Agent d'entretien", "Gardien", "Chauffeur", "Cuisinier"];
  S.contractName = function (k) {
    for (var i = 0; i < S.CONTRACTS.length; i++) if (S.CONTRACTS[i][0] === k) return S.CONTRACTS[i][1];
    return k || "—";
  };
  S.name = function (a) { return L.studentName(a); };
  S.civility = function (a) { return a && a.sexe === "F" ? "Mme" : "M."; };
  S.isDate = function (s) {
    var m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(s || ""));
    if (!m) return false;
    var d = new Date(Date.UTC(+m[1], +m[2] - 1, +m[3]));
    return d.getUTCFullYear() === +m[1] && d.getUTCMonth() === +m[2] - 1 && d.getUTCDate() === +m[3];
  };
  S.isMonth = function (s) { return /^\d{4}-(0[1-9]|1[0-2])$/.test(String(s || "")); };
  S.addMonths = function (mois, n) {
    var y = +mois.slice(0, 4), m = +mois.slice(5, 7) - 1 + n;
    y += Math.floor(m / 12); m = ((m % 12) + 12) % 12;
    return y + "-" + L.pad(m + 1, 2);
  };
  var MONTHS = ["janvier", "février", "mars", "avril", "mai", "juin", "juillet", "août", "septembre", "octobre", "novembre", "décembre"];
  S.monthName = function (mois) { return S.isMonth(mois) ? MONTHS[+mois.slice(5, 7) - 1] + " " + mois.slice(0, 4) : String(mois || ""); };

  // Errors of a record, "" when it can be kept. `others`: the other records.
  S.checkAgent = function (a, others) {
    if (!String(a.nom || "").trim()) return "Indiquez le nom.";
    if (!String(a.fonction || "").trim()) return "Indiquez la fonction.";
    if (!S.CONTRACTS.some(function (c) { return c[0] === a.contrat; })) return "Choisissez le contrat.";
    if (!S.isDate(a.embauche)) return "Indiquez la date d'embauche.";
    if (a.fin && !S.isDate(a.fin)) return "Date de fin de contrat invalide.";
    if (a.fin && a.fin < a.embauche) return "La fin du contrat précède l'embauche.";
    if (a.email && !/^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(a.email)) return "Adresse électronique invalide.";
    if (a.compte && (others || []).some(function (o) { return o && o.id !== a.id && String(o.compte || "") === String(a.compte); }))
      return "Ce compte est déjà lié à une autre fiche.";
    return "";
  };
  // In the school during the month: hired before its end and not gone before its start.
  S.activeIn = function (a, mois) {
    if (!a || !S.isDate(a.embauche)) return false;
    return a.embauche <= mois + "-31" && (!a.fin || a.fin >= mois + "-01");
  };
  // The list: filter {q, fonction, contrat, partis} over the records, sorted by name.
  S.filter = function (list, f, coll) {
    var cmp = coll ? coll.compare : function (x, y) { return x < y ? -1 : x > y ? 1 : 0; };
    var today = f.today || "";
    return list.filter(function (a) {
      if (!a) return false;
      if (f.fonction && a.fonction !== f.fonction) return false;
      if (f.contrat && a.contrat !== f.contrat) return false;
      if (!f.partis && a.fin && today && a.fin < today) return false;
      return L.matches(f.q || "", [a.nom, a.prenom, a.fonction, a.matricule, a.tel]);
    }).sort(function (x, y) { return cmp(x.nom || "", y.nom || "") || cmp(x.prenom || "", y.prenom || ""); });
  };

  // ---- attendance ------------------------------------------------------------
  S.attId = function (agent, date) { return "pa|" + agent + "|" + date; };
  // One record per person and day: an absence of a whole or half day
  // ("jours" 1 or 0.5), or a lateness in minutes.
  S.checkAbsence = function (r) {
    if (!r.agent) return "Choisissez la personne.";
    if (!S.isDate(r.date)) return "Indiquez la date.";
    if (r.type === "A") return r.jours === 1 || r.jours === 0.5 ? "" : "Durée d'absence : une journée ou une demi-journée.";
    if (r.type === "R") return Number.isInteger(r.minutes) && r.minutes >= 1 && r.minutes <= 480 ? "" : "Minutes de retard : nombre entier de 1 à 480.";
    return "Choisissez absence ou retard.";
  };
  S.emptyTotal = function () { return { jours: 0, justifies: 0, nonJustifies: 0, absences: 0, retards: 0, minutes: 0 }; };
  // Totals of a month (mois "YYYY-MM") per person: Map agent id -> total.
  S.monthTotals = function (records, mois) {
    var out = new Map();
    (records || []).forEach(function (r) {
      if (!r || String(r.date || "").slice(0, 7) !== mois) return;
      var k = String(r.agent), t = out.get(k);
      if (!t) out.set(k, t = S.emptyTotal());
      if (r.type === "A") {
        var j = r.jours === 0.5 ? 0.5 : 1;
        t.absences++; t.jours += j;
        if (r.justifie) t.justifies += j; else t.nonJustifies += j;
      } else if (r.type === "R") {
        t.retards++; t.minutes += Number(r.minutes) || 0;
      }
    });
    return out;
  };

  // ---- amounts ---------------------------------------------------------------
  var round2 = function (v) { return Math.round((Number(v) || 0) * 100) / 100; };
  S.round = round2;
  // An amount typed in a form: "" is 0, else a positive amount; null when invalid.
  S.parseAmount = function (text) {
    if (String(text == null ? "" : text).trim() === "" || String(text).trim() === "0") return 0;
    return L.parseAmount(text);
  };
  // Hours typed: a number of 0 to 400 with at most two decimals; null when invalid.
  S.parseHours = function (text) {
    var t = String(text == null ? "" : text).trim().replace(",", ".");
    if (t === "") return 0;
    if (!/^\d{1,3}(\.\d{1,2})?$/.test(t)) return null;
    var n = Number(t);
    return n <= 400 ? n : null;
  };
  // A rate in percent: 0 to 100 with two decimals at most; null when invalid.
  S.parseRate = function (text) {
    var t = String(text == null ? "" : text).trim().replace(",", ".").replace(/\s*%$/, "");
    if (!/^\d{1,3}(\.\d{1,2})?$/.test(t)) return null;
    var n = Number(t);
    return n > 0 && n <= 100 ? n : null;
  };

  // Bonuses or deductions typed one a line, "Prime de transport : 10 000"
  // or, where rates are allowed, "Cotisation sociale : 5 %".
  S.parseLines = function (text, rates) {
    var items = [], lines = String(text == null ? "" : text).split(/\r?\n/);
    for (var i = 0; i < lines.length; i++) {
      var l = lines[i].trim();
      if (!l) continue;
      var m = /^(.*\S)\s*:\s*(.+)$/.exec(l);
      if (!m) return { items: [], error: "Ligne " + (i + 1) + " : écrivez « libellé : montant »." };
      if (/%\s*$/.test(m[2])) {
        var r = rates ? S.parseRate(m[2]) : null;
        if (r == null) return { items: [], error: "Ligne " + (i + 1) + " : " + (rates ? "taux invalide (de 0,01 à 100 %)." : "un montant est attendu, pas un taux.") };
        items.push({ libelle: m[1], taux: r });
      } else {
        var v = L.parseAmount(m[2]);
        if (v == null) return { items: [], error: "Ligne " + (i + 1) + " : montant invalide." };
        items.push({ libelle: m[1], montant: v });
      }
    }
    return { items: items, error: "" };
  };
  S.linesText = function (items) {
    return (items || []).map(function (x) { return x.libelle + " : " + (x.taux ? L.fmtNum(x.taux) + " %" : L.fmtMoney(x.montant)); }).join("\n");
  };

  // ---- loans and advances ----------------------------------------------------------
  S.KINDS = [["pret", "Prêt"], ["avance", "Avance sur salaire"]];
  S.checkLoan = function (p) {
    if (!p.agent) return "Choisissez la personne.";
    if (!(p.montant > 0)) return "Indiquez le montant.";
    if (!S.isMonth(p.debut)) return "Indiquez le mois de la première retenue.";
    if (!(p.mensualite > 0)) return "Indiquez la retenue mensuelle.";
    if (p.mensualite > p.montant) return "La retenue mensuelle dépasse le montant.";
    return "";
  };
  // A loan's monthly part from its amount and number of months.
  S.instalment = function (montant, mois) {
    var n = Math.floor(Number(mois) || 0);
    return n >= 1 ? Math.ceil(Math.round(montant / n * 1e6) / 1e4) / 100 : 0;
  };
  // What the established pay slips took for each loan, per month: Map
  // loan id -> Map month -> amount.
  S.repayments = function (slips) {
    var out = new Map();
    (slips || []).forEach(function (s) {
      if (!s || !s.valide || !Array.isArray(s.remboursements)) return;
      s.remboursements.forEach(function (r) {
        if (!r || !(Number(r.montant) > 0)) return;
        var k = String(r.pret), m = out.get(k);
        if (!m) out.set(k, m = new Map());
        m.set(s.mois, round2((m.get(s.mois) || 0) + Number(r.montant)));
      });
    });
    return out;
  };
  // Paid back on a loan before the month `mois` (every month when absent).
  S.repaidBefore = function (loan, rep, mois) {
    var m = rep.get(String(loan.id)), sum = 0;
    if (m) m.forEach(function (v, k) { if (!mois || k < mois) sum += v; });
    return round2(sum);
  };
  // The schedule: one line per month from the first deduction until the
  // loan is paid back; months of established slips show what was taken,
  // the others what will be.
  S.schedule = function (loan, rep) {
    var out = [], left = round2(loan.montant), m = loan.debut, taken = rep.get(String(loan.id)) || new Map();
    var last = "";
    taken.forEach(function (v, k) { if (k > last) last = k; });
    for (var i = 0; i < 600 && S.isMonth(m) && (left > 0.004 || (last && m <= last)); i++) {
      var done = taken.has(m), amt = done ? taken.get(m) : m <= last ? 0 : Math.min(round2(loan.mensualite), left);
      left = round2(left - amt);
      if (done || amt > 0) out.push({ mois: m, montant: amt, reste: Math.max(0, left), fait: done });
      m = S.addMonths(m, 1);
    }
    return out;
  };

  // The part of the month's base earned by a person hired or gone during
  // the month: the days in post out of thirty; 1 for a whole month.
  S.prorata = function (a, mois) {
    if (!a || !S.isMonth(mois)) return { part: 1, jours: 30 };
    var y = +mois.slice(0, 4), m = +mois.slice(5, 7);
    var last = new Date(Date.UTC(y, m, 0)).getUTCDate();
    var first = mois + "-01", end = mois + "-" + L.pad(last, 2);
    var from = S.isDate(a.embauche) && a.embauche > first ? a.embauche : first;
    var to = S.isDate(a.fin) && a.fin < end ? a.fin : end;
    if (from === first && to === end) return { part: 1, jours: 30 };
    if (to < from) return { part: 0, jours: 0 };
    var days = Math.round((Date.parse(to + "T00:00:00Z") - Date.parse(from + "T00:00:00Z")) / 86400000) + 1;
    days = Math.min(30, days);
    return { part: days / 30, jours: days };
  };

  // ---- pay slip ----------------------------------------------------------------------
  S.slipId = function (agent, mois) { return "ps|" + agent + "|" + mois; };
  // The pay of one person for one month.
  // o: {sal: {base, tauxHoraire, primes [{libelle, montant}], retenues [{libelle, montant | taux}]},
  //     vars: {heures, primes [...], retenues [...]} (the month's own elements),
  //     absence: the month's attendance total, loans: the person's loans,
  //     rep: S.repayments of the established slips, mois, agent: the record (for a month begun or ended in post)}
  // Lines are {libelle, base, montant} with montant < 0 for a deduction.
  // A day of unjustified absence costs a thirtieth of the base; loans are
  // taken in the order they were granted, never beyond what is left to pay.
  S.compute = function (o) {
    var sal = o.sal || {}, vars = o.vars || {}, lines = [];
    var pr = S.prorata(o.agent, o.mois), full = round2(sal.base), base = round2(full * pr.part), brut = 0, ded = 0;
    var add = function (libelle, montant, note) {
      montant = round2(montant);
      if (!montant) return;
      lines.push({ libelle: libelle, base: note || "", montant: montant });
      if (montant > 0) brut = round2(brut + montant); else ded = round2(ded - montant);
    };
    add("Salaire de base", base, pr.part < 1 && full ? pr.jours + " j / 30 de " + L.fmtMoney(full) : "");
    var h = Number(vars.heures) || 0, rate = round2(sal.tauxHoraire);
    if (h && rate) add("Heures effectuées", h * rate, L.fmtNum(h) + " h × " + L.fmtMoney(rate));
    (sal.primes || []).concat(vars.primes || []).forEach(function (p) { if (p && Number(p.montant) > 0) add(p.libelle || "Prime", p.montant); });
    var gross = brut;
    // A day costs a thirtieth of the whole base, and never more days than were paid.
    var nj = Math.min(pr.jours, o.absence ? Number(o.absence.nonJustifies) || 0 : 0);
    if (nj && base) add("Absences non justifiées", -(full / 30) * nj, L.fmtNum(nj) + " j × " + L.fmtMoney(round2(full / 30)));
    (sal.retenues || []).concat(vars.retenues || []).forEach(function (r) {
      if (!r) return;
      if (Number(r.taux) > 0) add(r.libelle || "Retenue", -gross * Number(r.taux) / 100, L.fmtNum(Number(r.taux)) + " % de " + L.fmtMoney(gross));
      else if (Number(r.montant) > 0) add(r.libelle || "Retenue", -Number(r.montant));
    });
    var before = round2(brut - ded), room = Math.max(0, before), refunds = [], prets = 0, avances = 0;
    (o.loans || []).filter(function (p) { return p && !p.annule && S.isMonth(p.debut) && p.debut <= o.mois; })
      .sort(function (a, b) { return a.debut < b.debut ? -1 : a.debut > b.debut ? 1 : String(a.t || "") < String(b.t || "") ? -1 : 1; })
      .forEach(function (p) {
        var left = round2(p.montant - S.repaidBefore(p, o.rep || new Map(), o.mois));
        var due = Math.min(round2(p.mensualite), left, room);
        due = round2(due);
        if (!(due > 0)) return;
        room = round2(room - due);
        refunds.push({ pret: p.id, montant: due });
        if (p.type === "avance") avances = round2(avances + due); else prets = round2(prets + due);
        lines.push({ libelle: (p.type === "avance" ? "Remboursement d'avance" : "Remboursement de prêt") + (p.motif ? " (" + p.motif + ")" : ""),
          base: "reste " + L.fmtMoney(round2(left - due)), montant: -due, pret: p.id });
      });
    return { lines: lines, brut: brut, retenues: ded, avances: avances, prets: prets, remboursements: refunds,
      net: round2(before - avances - prets) };
  };

  // The pay journal of a month: one line per person in the list with the
  // totals. `slips` maps an agent id to his slip figures.
  S.journalTotals = function (rows) {
    var t = { brut: 0, retenues: 0, remboursements: 0, net: 0, count: rows.length };
    rows.forEach(function (r) {
      t.brut = round2(t.brut + r.brut); t.retenues = round2(t.retenues + r.retenues);
      t.remboursements = round2(t.remboursements + r.avances + r.prets); t.net = round2(t.net + r.net);
    });
    return t;
  };

  // ---- work certificates ----------------------------------------------------------------
  S.CERTS = {
    attestation: { prefix: "AT", title: "Attestation de travail" },
    certificat: { prefix: "CT", title: "Certificat de travail" }
  };
  S.counterKey = function (userId) { return "attest_" + userId; };
  S.nextNumber = function (seq, userId) {
    var v = seq && typeof seq[S.counterKey(userId)] === "number" ? Math.floor(seq[S.counterKey(userId)]) : 0;
    return v >= 1 ? v : 1;
  };
  S.fmtNumber = function (kind, date, n, login) {
    return ((S.CERTS[kind] || {}).prefix || "DOC") + "-" + String(date || "").slice(0, 4) + "-" + L.pad(n, 4) + "-" + String(login || "").toUpperCase();
  };
  // A work certificate is for a person whose contract ended; an attestation
  // for one still employed on the day it is made.
  S.checkCert = function (kind, a, today) {
    if (!S.CERTS[kind]) return "Choisissez le document.";
    if (!a) return "Choisissez la personne.";
    if (!S.isDate(a.embauche)) return "La fiche n'a pas de date d'embauche.";
    if (kind === "certificat" && !(a.fin && a.fin <= today)) return "Le certificat de travail se délivre à la fin du contrat : indiquez d'abord la date de fin sur la fiche.";
    if (kind === "attestation" && a.fin && a.fin < today) return "Cette personne a quitté l'établissement : délivrez un certificat de travail.";
    return "";
  };
  S.certText = function (rec, school) {
    var fem = rec.sexe === "F";
    var who = (school.directeur ? school.directeur + ", " : "") + "chef d'établissement" + (school.nom ? " de " + school.nom : "");
    var person = (fem ? "Mme " : "M. ") + rec.nom + (rec.matricule ? ", matricule " + rec.matricule : "");
    if (rec.type === "certificat")
      return ["Je soussigné(e), " + who + ", certifie que " + person + " a été " + (fem ? "employée" : "employé") + " dans notre établissement du " +
        L.frDate(rec.embauche) + " au " + L.frDate(rec.fin) + " en qualité de " + String(rec.fonction || "").toLowerCase() + ".",
        (fem ? "Elle" : "Il") + " nous quitte libre de tout engagement.",
        "Le présent certificat est délivré pour servir et valoir ce que de droit."];
    return ["Je soussigné(e), " + who + ", atteste que " + person + " est " + (fem ? "employée" : "employé") + " dans notre établissement depuis le " +
      L.frDate(rec.embauche) + " en qualité de " + String(rec.fonction || "").toLowerCase() + " (" + S.contractName(rec.contrat).replace(/ \(.*\)$/, "") + ").",
      "La présente attestation est délivrée à l'intéressé" + (fem ? "e" : "") + " pour servir et valoir ce que de droit."];
  };

  root.OvStaff = S;
  if (typeof module !== "undefined") module.exports = S;
})(typeof window !== "undefined" ? window : globalThis);
