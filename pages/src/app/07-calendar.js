// The school year's calendar: terms (or semesters) with their dates,
// holidays and class councils; which term a day belongs to, whether it is
// a holiday. No DOM here; also loadable in Node.
(function (root) {
  "use strict";
  var L = root.OvLogic || (typeof require !== "undefined" ? require("./00-logic.js") : null);
  if (!root.OvFinance && typeof require !== "undefined") require("./04-finance.js");
  var C = {};

  if (L.addRights) L.addRights("calendrier", ["Administrateur", "Direction", "Secrétariat", "Enseignant"], ["Secrétariat", "Enseignant"]);

  var ISO = /^\d{4}-\d{2}-\d{2}$/;
  C.periodName = function (type, n) {
    if (type === "semestres") return n === 1 ? "1er semestre" : n + "e semestre";
    return n === 1 ? "1er trimestre" : n + "e trimestre";
  };

  // Dates of a school year "2025-2026" when nothing is set: three terms.
  C.defaults = function (annee) {
    var m = /^(\d{4})-(\d{4})$/.exec(String(annee || "").trim());
    var y = m ? Number(m[1]) : new Date().getFullYear();
    return { type: "trimestres", periods: [
      { n: 1, debut: y + "-09-01", fin: y + "-12-20" },
      { n: 2, debut: (y + 1) + "-01-05", fin: (y + 1) + "-03-31" },
      { n: 3, debut: (y + 1) + "-04-01", fin: (y + 1) + "-07-15" }], holidays: [], councils: [] };
  };

  // The calendar of the document, or the default one.
  C.of = function (doc, annee) {
    var c = doc && doc.calendar;
    if (!c || typeof c !== "object" || !Array.isArray(c.periods) || !c.periods.length) return C.defaults(annee);
    return { type: c.type === "semestres" ? "semestres" : "trimestres", periods: c.periods,
      holidays: Array.isArray(c.holidays) ? c.holidays : [], councils: Array.isArray(c.councils) ? c.councils : [] };
  };

  // Faults of a calendar, in French; [] when it can be saved.
  C.check = function (cal) {
    var errs = [], ps = cal.periods || [], want = cal.type === "semestres" ? 2 : 3;
    if (ps.length !== want) errs.push("Il faut " + want + " périodes pour des " + (cal.type === "semestres" ? "semestres" : "trimestres") + ".");
    ps.forEach(function (p, i) {
      var name = C.periodName(cal.type, i + 1);
      if (!ISO.test(p.debut || "") || !ISO.test(p.fin || "")) { errs.push(name + " : indiquez les dates de début et de fin."); return; }
      if (p.fin < p.debut) errs.push(name + " : la fin est avant le début.");
      var next = ps[i + 1];
      if (next && ISO.test(next.debut || "") && next.debut <= p.fin) errs.push(C.periodName(cal.type, i + 2) + " : commence avant la fin du " + name + ".");
    });
    (cal.holidays || []).forEach(function (hd) {
      var name = "Congé « " + (hd.nom || "") + " »";
      if (!String(hd.nom || "").trim()) errs.push("Un congé n'a pas de nom.");
      if (!ISO.test(hd.debut || "") || !ISO.test(hd.fin || "")) errs.push(name + " : indiquez ses dates.");
      else if (hd.fin < hd.debut) errs.push(name + " : la fin est avant le début.");
    });
    (cal.councils || []).forEach(function (c) {
      var n = Number(c.periode);
      if (!ISO.test(c.date || "")) errs.push("Un conseil de classe n'a pas de date.");
      else if (!(n >= 1 && n <= ps.length)) errs.push("Conseil du " + L.frDate(c.date) + " : choisissez la période.");
      else {
        var p = ps[n - 1];
        if (ISO.test(p.debut || "") && c.date < p.debut) errs.push("Conseil du " + L.frDate(c.date) + " : avant le début du " + C.periodName(cal.type, n) + ".");
      }
    });
    return errs;
  };

  // The term (1, 2, 3) of a day, or 0 outside every term.
  C.periodOf = function (cal, date) {
    var ps = cal.periods || [];
    for (var i = 0; i < ps.length; i++) if (date >= ps[i].debut && date <= ps[i].fin) return i + 1;
    return 0;
  };
  // The holiday a day falls in, or null.
  C.holidayOf = function (cal, date) {
    var l = cal.holidays || [];
    for (var i = 0; i < l.length; i++) if (date >= l[i].debut && date <= l[i].fin) return l[i];
    return null;
  };
  // School days (Monday to Friday, outside holidays) of a term.
  C.schoolDays = function (cal, n) {
    var p = (cal.periods || [])[n - 1];
    if (!p || !ISO.test(p.debut || "") || !ISO.test(p.fin || "")) return 0;
    var d = new Date(p.debut + "T00:00:00Z"), end = new Date(p.fin + "T00:00:00Z"), count = 0;
    for (; d <= end; d = new Date(d.getTime() + 86400000)) {
      var wd = d.getUTCDay(), iso = d.toISOString().slice(0, 10);
      if (wd !== 0 && wd !== 6 && !C.holidayOf(cal, iso)) count++;
    }
    return count;
  };

  // The calendar the school set, or null for a document that has none
  // (its terms stay the fixed ones it always had).
  C.fromDoc = function (doc) {
    var c = doc && doc.calendar;
    return c && typeof c === "object" && Array.isArray(c.periods) && c.periods.length ? C.of(doc, "") : null;
  };

  // The periods the year is divided into for grades, report cards and
  // results: those of the calendar the school set, three terms without one.
  C.periodsOf = function (doc) { return L.periodsFor(C.fromDoc(doc)); };
  // Grades kept under a period the calendar no longer has (a 3rd term
  // entered before the school chose semesters): they stay in the document,
  // are not counted, and come back if the school returns to terms.
  C.uncounted = function (doc, type) {
    var list = L.periodsFor({ type: type }).list, n = 0;
    (doc && Array.isArray(doc.grades) ? doc.grades : []).forEach(function (g) {
      if (g && g.periode != null && list.indexOf(Number(g.periode)) < 0 && (g.note != null || g.abs)) n++;
    });
    return n;
  };

  // Why no roll call can be taken on a day ("" on a school day: Monday to
  // Friday, inside a term, outside the holidays).
  C.noSchool = function (cal, date) {
    if (!ISO.test(date || "")) return "Date invalide.";
    var n = C.periodOf(cal, date);
    if (!n) return "Le " + L.frDate(date) + " n'est dans aucun " + (cal.type === "semestres" ? "semestre" : "trimestre") + " du calendrier : pas d'appel ce jour-là.";
    var hd = C.holidayOf(cal, date);
    if (hd) return "Le " + L.frDate(date) + " est un jour de congé (" + (hd.nom || "congé") + ") : pas d'appel ce jour-là.";
    var wd = new Date(date + "T00:00:00Z").getUTCDay();
    if (wd === 0 || wd === 6) return "Le " + L.frDate(date) + " est un " + (wd === 0 ? "dimanche" : "samedi") + " : pas d'appel ce jour-là.";
    return "";
  };

  // An evaluation's date must lie in the term it is made for: the fault
  // in French, "" when it does.
  C.evaluationFault = function (cal, periode, date) {
    if (!ISO.test(date || "")) return "Indiquez la date de l'évaluation.";
    var n = C.periodOf(cal, date), want = Number(periode);
    if (n === want) return "";
    var p = (cal.periods || [])[want - 1], name = C.periodName(cal.type, want);
    var span = p ? " (du " + L.frDate(p.debut) + " au " + L.frDate(p.fin) + ")" : "";
    if (!n) return "Le " + L.frDate(date) + " n'est dans aucune période du calendrier : choisissez une date du " + name + span + ".";
    return "Le " + L.frDate(date) + " est dans le " + C.periodName(cal.type, n) + ", pas dans le " + name + span + ".";
  };
  // The date offered for a new evaluation: today inside the term, else the
  // term's first day.
  C.evaluationDate = function (cal, periode, today) {
    var p = (cal.periods || [])[Number(periode) - 1];
    if (!p) return today;
    return today >= p.debut && today <= p.fin ? today : p.debut;
  };

  // The term's dates and its class council for a report card: the
  // council of the class itself, else the one for all classes.
  C.cardDates = function (cal, periode, classId) {
    var p = (cal.periods || [])[Number(periode) - 1];
    if (!p) return null;
    var own = null, all = null;
    (cal.councils || []).forEach(function (c) {
      if (Number(c.periode) !== Number(periode) || !ISO.test(c.date || "")) return;
      if (c.classe && String(c.classe) === String(classId)) { if (!own || c.date < own.date) own = c; }
      else if (!c.classe) { if (!all || c.date < all.date) all = c; }
    });
    return { debut: p.debut, fin: p.fin, conseil: own || all };
  };
  C.cardLine = function (cal, periode, classId) {
    var d = C.cardDates(cal, periode, classId);
    if (!d) return "";
    var s = C.periodName(cal.type, Number(periode)) + " du " + L.frDate(d.debut) + " au " + L.frDate(d.fin);
    if (d.conseil) s += " · conseil de classe le " + L.frDate(d.conseil.date) + (d.conseil.heure ? " à " + d.conseil.heure : "");
    return s;
  };

  root.OvCalendar = C;
  if (typeof module !== "undefined") module.exports = C;
})(typeof window !== "undefined" ? window : globalThis);
