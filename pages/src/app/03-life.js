// Rules of the pupils' daily life: roll call, absences and lateness with
// their justification, totals per pupil and term, the monthly sheet, and the
// class diary (lessons and homework). No DOM here; also loadable in Node.
(function (root) {
  "use strict";
  var L = root.OvLogic;
  if ((!L || !L.addRights) && typeof require === "function") L = require("./02-more-rights.js");
  var V = {};

  L.addRights({
    presences: { roles: ["Administrateur", "Direction", "Secrétariat", "Enseignant"], readOnly: [] },
    cahier: { roles: ["Administrateur", "Direction", "Secrétariat", "Enseignant"], readOnly: ["Secrétariat"] },
    // the teacher's own space (classes, lessons of the day, links)
    espace: { roles: ["Enseignant"], readOnly: [] }
  });
  // Only the office justifies an absence; teachers take the roll call.
  V.canJustify = function (role) { return ["Administrateur", "Direction", "Secrétariat"].indexOf(role) >= 0; };

  // ---- roll call ----------------------------------------------------------
  // A school day has up to 8 periods of one hour ("séances").
  V.SEANCES = [1, 2, 3, 4, 5, 6, 7, 8];
  V.seanceName = function (n) { n = Number(n); return (n === 1 ? "1re" : n + "e") + " heure"; };
  V.attId = function (eleve, date, seance) { return "a|" + eleve + "|" + date + "|" + seance; };
  V.rollId = function (classe, date, seance) { return "ap|" + classe + "|" + date + "|" + seance; };
  V.isDate = function (s) {
    var m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(s || ""));
    if (!m) return false;
    var d = new Date(Date.UTC(+m[1], +m[2] - 1, +m[3]));
    return d.getUTCFullYear() === +m[1] && d.getUTCMonth() === +m[2] - 1 && d.getUTCDate() === +m[3];
  };

  // Minutes of lateness typed by a user: empty is unknown (0), otherwise a
  // whole number from 1 to 240; null when invalid.
  V.parseMinutes = function (text) {
    var t = String(text == null ? "" : text).trim();
    if (t === "") return 0;
    if (!/^\d{1,3}$/.test(t)) return null;
    var n = Number(t);
    return n >= 1 && n <= 240 ? n : null;
  };

  // What saving a roll call changes. existing: the attendance records of
  // that class, date and period; marks: pupil id -> {type: "P"|"A"|"R",
  // minutes}. A record whose type does not change is left alone (its
  // justification, given meanwhile on another post, is kept).
  V.rollCallChanges = function (existing, marks, classe, date, seance) {
    var byPupil = new Map();
    (existing || []).forEach(function (r) { if (r) byPupil.set(String(r.eleve), r); });
    var add = [], update = [], remove = [];
    Object.keys(marks).forEach(function (eleve) {
      var m = marks[eleve] || {}, r = byPupil.get(String(eleve));
      var type = m.type === "A" || m.type === "R" ? m.type : "P";
      if (type === "P") { if (r) remove.push(r); return; }
      var minutes = type === "R" ? Number(m.minutes) || 0 : 0;
      if (!r) {
        var rec = { id: V.attId(eleve, date, seance), eleve: eleve, classe: classe, date: date, seance: Number(seance), type: type, justifie: false };
        if (type === "R") rec.minutes = minutes;
        add.push(rec);
      } else if (r.type !== type || (type === "R" && (Number(r.minutes) || 0) !== minutes)) {
        update.push({ rec: r, type: type, minutes: minutes });
      }
    });
    return { add: add, update: update, remove: remove };
  };

  // ---- terms ----------------------------------------------------------------
  // Term of a date: from the calendar when it gives three valid ranges
  // ([{debut, fin}] in ISO dates), otherwise September to December is the
  // first, January to March the second, April to August the third.
  V.termOf = function (iso, cal) {
    if (typeof cal === "function") return cal(iso);
    if (Array.isArray(cal) && cal.length === 3 && cal.every(function (t) { return t && V.isDate(t.debut) && V.isDate(t.fin); })) {
      for (var i = 0; i < 3; i++) if (iso >= cal[i].debut && iso <= cal[i].fin) return i + 1;
      return 0;
    }
    var m = Number(String(iso || "").slice(5, 7));
    if (!(m >= 1 && m <= 12)) return 0;
    return m >= 9 ? 1 : m <= 3 ? 2 : 3;
  };

  // Totals per pupil: {1: t, 2: t, 3: t, an: t} with t = {heures, justifiees,
  // nonJustifiees, retards, minutes}; an absence counts one hour (one period).
  V.emptyTotal = function () { return { heures: 0, justifiees: 0, nonJustifiees: 0, retards: 0, minutes: 0 }; };
  V.totals = function (records, cal) {
    var out = new Map();
    (records || []).forEach(function (r) {
      if (!r || (r.type !== "A" && r.type !== "R")) return;
      var k = String(r.eleve), t = out.get(k);
      if (!t) { t = { 1: V.emptyTotal(), 2: V.emptyTotal(), 3: V.emptyTotal(), an: V.emptyTotal() }; out.set(k, t); }
      var term = V.termOf(r.date, cal);
      [term ? t[term] : null, t.an].forEach(function (x) {
        if (!x) return;
        if (r.type === "A") { x.heures++; if (r.justifie) x.justifiees++; else x.nonJustifiees++; }
        else { x.retards++; x.minutes += Number(r.minutes) || 0; }
      });
    });
    return out;
  };
  V.totalLine = function (t) {
    if (!t || (!t.heures && !t.retards)) return "Aucune absence ni aucun retard.";
    var s = t.heures + " h d'absence" + (t.heures ? " (" + t.justifiees + " justifiée" + (t.justifiees > 1 ? "s" : "") + ", " +
      t.nonJustifiees + " non justifiée" + (t.nonJustifiees > 1 ? "s" : "") + ")" : "");
    return s + " · " + t.retards + " retard" + (t.retards > 1 ? "s" : "") + (t.minutes ? " (" + t.minutes + " min)" : "");
  };

  // Hours of absence of a term on the report card, one rule: when the roll
  // was called in the pupil's class during the term, the roll calls give the
  // hours (what the council typed is then left aside); otherwise the hours
  // typed at the council ("vie.absences"). {heures (null: unknown), source
  // "appels" | "conseil" | ""}.
  V.rollTerms = function (rollcalls, cal) {
    var out = new Map();
    (rollcalls || []).forEach(function (r) {
      if (!r || !r.classe) return;
      var t = V.termOf(r.date, cal);
      if (!t) return;
      var k = String(r.classe);
      if (!out.has(k)) out.set(k, new Set());
      out.get(k).add(t);
    });
    return out;
  };
  V.absenceHours = function (total, typed, rollTaken) {
    if (rollTaken) return { heures: total ? total.heures : 0, source: "appels" };
    if (typeof typed === "number" && typed >= 0) return { heures: typed, source: "conseil" };
    return { heures: null, source: "" };
  };
  V.absenceText = function (a) {
    if (a.heures == null) return "—";
    return a.heures + " heure" + (a.heures > 1 ? "s" : "") + (a.source === "appels" ? " (d'après les appels)" : " (saisies au conseil)");
  };

  // ---- monthly sheet -------------------------------------------------------
  V.daysInMonth = function (year, month) { return new Date(Date.UTC(year, month, 0)).getUTCDate(); };
  // Day of the week, 0 Sunday to 6 Saturday.
  V.weekday = function (year, month, day) { return new Date(Date.UTC(year, month - 1, day)).getUTCDay(); };
  // Sheet of one class for one month ("YYYY-MM"): per pupil and day the
  // hours of absence (unjustified "A", justified "J") and the lateness "R".
  V.monthSheet = function (students, records, ym) {
    var m = /^(\d{4})-(\d{2})$/.exec(String(ym || ""));
    if (!m) return null;
    var year = +m[1], month = +m[2], n = V.daysInMonth(year, month);
    var ids = new Map();
    var rows = students.map(function (s) {
      var row = { eleve: s, cells: {}, a: 0, j: 0, r: 0 };
      ids.set(String(s.id), row);
      return row;
    });
    (records || []).forEach(function (r) {
      if (!r || String(r.date || "").slice(0, 7) !== ym) return;
      var row = ids.get(String(r.eleve));
      if (!row) return;
      var d = Number(r.date.slice(8, 10));
      var c = row.cells[d] = row.cells[d] || { a: 0, j: 0, r: 0 };
      if (r.type === "A") { if (r.justifie) { c.j++; row.j++; } else { c.a++; row.a++; } }
      else if (r.type === "R") { c.r++; row.r++; }
    });
    var days = [];
    for (var d = 1; d <= n; d++) days.push({ day: d, wd: V.weekday(year, month, d) });
    return { year: year, month: month, days: days, rows: rows };
  };
  V.cellText = function (c) {
    if (!c) return "";
    var p = [];
    if (c.a) p.push("A" + (c.a > 1 ? c.a : ""));
    if (c.j) p.push("J" + (c.j > 1 ? c.j : ""));
    if (c.r) p.push("R" + (c.r > 1 ? c.r : ""));
    return p.join(" ");
  };
  V.MONTHS = ["janvier", "février", "mars", "avril", "mai", "juin", "juillet", "août", "septembre", "octobre", "novembre", "décembre"];
  V.monthName = function (ym) {
    var m = /^(\d{4})-(\d{2})$/.exec(String(ym || ""));
    return m ? V.MONTHS[+m[2] - 1] + " " + m[1] : "";
  };

  // ---- class diary ------------------------------------------------------------
  // Monday of the week of a date (ISO dates, computed in UTC).
  V.mondayOf = function (iso) {
    var m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(iso || ""));
    if (!m) return "";
    var d = new Date(Date.UTC(+m[1], +m[2] - 1, +m[3]));
    d.setUTCDate(d.getUTCDate() - ((d.getUTCDay() + 6) % 7));
    return d.toISOString().slice(0, 10);
  };
  V.addDays = function (iso, n) {
    var m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(iso || ""));
    if (!m) return "";
    var d = new Date(Date.UTC(+m[1], +m[2] - 1, +m[3] + n));
    return d.toISOString().slice(0, 10);
  };
  // Errors of a diary entry, "" when it can be saved.
  V.checkDiary = function (e) {
    if (!e.classe) return "Choisissez la classe.";
    if (!e.matiere) return "Choisissez la matière.";
    if (!V.isDate(e.date)) return "Indiquez la date de la séance.";
    if (!String(e.contenu || "").trim() && !String(e.devoirs || "").trim()) return "Indiquez le contenu de la séance ou les devoirs.";
    if (e.pour) {
      if (!V.isDate(e.pour)) return "Date de remise invalide.";
      if (e.pour < e.date) return "Les devoirs ne peuvent pas être à rendre avant la séance.";
    }
    if (e.pour && !String(e.devoirs || "").trim()) return "Indiquez les devoirs à faire pour le " + L.frDate(e.pour) + ".";
    return "";
  };
  // Entries of a diary for a filter {classes (set of ids or null), matiere,
  // from, to, q, devoirs (only entries with homework, by due date)}: newest
  // first, or by due date for homework.
  V.diaryRows = function (entries, f) {
    var rows = (entries || []).filter(function (e) {
      if (!e) return false;
      if (f.classes && !f.classes.has(String(e.classe))) return false;
      if (f.matiere && String(e.matiere) !== String(f.matiere)) return false;
      var key = f.devoirs ? e.pour || e.date : e.date;
      if (f.devoirs && !String(e.devoirs || "").trim()) return false;
      if (f.from && key < f.from) return false;
      if (f.to && key > f.to) return false;
      return L.matches(f.q || "", [e.contenu, e.devoirs, e.par]);
    });
    return rows.sort(function (a, b) {
      var ka = f.devoirs ? a.pour || a.date : a.date, kb = f.devoirs ? b.pour || b.date : b.date;
      if (ka !== kb) return f.devoirs ? (ka < kb ? -1 : 1) : (ka < kb ? 1 : -1);
      return (a.seance || 0) - (b.seance || 0) || String(a.t || "").localeCompare(String(b.t || ""));
    });
  };

  root.OvLife = V;
  if (typeof module !== "undefined") module.exports = V;
})(typeof window !== "undefined" ? window : globalThis);
