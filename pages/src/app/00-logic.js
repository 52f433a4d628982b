// Pure rules of the school application: number formats, grades, averages,
// rankings, balances and role rights. No DOM here; also loadable in Node.
(function (root) {
  "use strict";
  var L = {};

  // ---- roles and rights ------------------------------------------------
  L.ROLES = ["Administrateur", "Direction", "Secrétariat", "Enseignant", "Parent", "Élève"];
  // Roles that are staff of the school (they may hold a remote account).
  L.STAFF = ["Administrateur", "Direction", "Secrétariat", "Enseignant"];

  var ALL = ["accueil", "guide", "ecole", "utilisateurs", "classes", "eleves", "familles",
    "notes", "bulletins", "paiements", "journal", "sauvegarde", "distant", "conseil", "archives"];
  var RIGHTS = {
    "Administrateur": ALL,
    "Direction": ["accueil", "guide", "ecole", "classes", "eleves", "familles", "notes",
      "bulletins", "paiements", "journal", "sauvegarde", "distant", "conseil", "archives"],
    "Secrétariat": ["accueil", "guide", "classes", "eleves", "familles", "bulletins", "paiements"],
    "Enseignant": ["accueil", "guide", "eleves", "notes", "bulletins"],
    "Parent": ["accueil", "guide", "bulletins", "paiements"],
    "Élève": ["accueil", "guide", "bulletins"]
  };
  // Rights that only read (the role sees the page but cannot change it).
  var READ_ONLY = {
    "Secrétariat": ["classes", "bulletins"],
    "Enseignant": ["eleves", "bulletins"],
    "Parent": ["bulletins", "paiements"],
    "Élève": ["bulletins"]
  };

  L.can = function (role, right) {
    var r = RIGHTS[role];
    return !!r && r.indexOf(right) >= 0;
  };
  L.canEdit = function (role, right) {
    if (!L.can(role, right)) return false;
    var ro = READ_ONLY[role];
    return !ro || ro.indexOf(right) < 0;
  };
  L.isStaff = function (role) { return L.STAFF.indexOf(role) >= 0; };

  // Application logins follow the rule of remote accounts so that every
  // staff member can receive one under the same name.
  L.LOGIN_RULE = /^[A-Za-z0-9._@-]{2,40}$/;
  L.normLogin = function (s) { return String(s == null ? "" : s).trim().toLowerCase(); };

  // The application's own sign-in from a remote post: only the remote
  // account that opened the connection may sign in.
  L.remoteSignInError = function (origin, compte, login) {
    if (origin !== "distant") return "";
    if (L.normLogin(login) === L.normLogin(compte) && L.normLogin(compte) !== "") return "";
    return "À distance, seul le compte « " + (compte || "") + " » peut se connecter.";
  };

  // ---- number formats --------------------------------------------------
  L.pad = function (n, width) {
    var s = String(Math.trunc(Number(n) || 0));
    while (s.length < width) s = "0" + s;
    return s;
  };
  L.fmtMat = function (annee, n) { return String(annee || "").slice(0, 4) + "-" + L.pad(n, 4); };
  L.fmtFam = function (code, n) { return "FAM-" + code + "-" + L.pad(n, 5); };
  L.fmtPar = function (code, n) { return "PAR-" + code + "-" + L.pad(n, 5); };
  L.fmtFp = function (n) { return "FA-" + L.pad(n, 4); };
  L.fmtRecu = function (n) { return L.pad(n, 6); };
  // Numbers of issued documents (certificates, attestations) follow the
  // server's order of the batches that record them: a document is recorded
  // without a number first; once the server has confirmed that batch, this
  // post knows every document recorded before it and none after it, so its
  // rank in the year is the count of the year's documents it then knows.
  // Two posts, even under one login, cannot get the same rank. Documents
  // numbered by an earlier version (with the login) count in the ranks and
  // keep their numbers. yearOf gives the year a record belongs to.
  L.rankInYear = function (records, year, yearOf) {
    return (records || []).filter(function (r) { return r && String(yearOf(r) || "") === String(year || ""); }).length;
  };
  // "AT-2026-0004": the kind's prefix, the first four characters of the
  // year, the rank.
  L.fmtDocNumber = function (prefix, year, n) { return (prefix || "DOC") + "-" + String(year || "").slice(0, 4) + "-" + L.pad(n, 4); };

  // Short code of the school used in family and guardian numbers: the
  // configured code, else the initials of the name, else "ECO".
  L.schoolCode = function (school) {
    school = school || {};
    var c = String(school.code || "").toUpperCase().replace(/[^A-Z0-9]/g, "").slice(0, 6);
    if (c) return c;
    var words = L.fold(school.nom || "").toUpperCase().split(/[^A-Z0-9]+/).filter(function (w) {
      return w && ["DE", "DU", "DES", "LA", "LE", "LES", "L", "D", "ET"].indexOf(w) < 0;
    });
    c = words.map(function (w) { return w[0]; }).join("").slice(0, 4);
    return c.length >= 2 ? c : (words[0] ? words[0].slice(0, 4) : "ECO");
  };

  // School year of a date: from August on, the year that starts.
  L.schoolYearOf = function (date) {
    var y = date.getFullYear();
    return date.getMonth() >= 7 ? y + "-" + (y + 1) : (y - 1) + "-" + y;
  };
  L.validYear = function (s) {
    var m = /^(\d{4})-(\d{4})$/.exec(String(s || "").trim());
    return !!m && Number(m[2]) === Number(m[1]) + 1;
  };

  // ---- texts -----------------------------------------------------------
  L.fold = function (s) {
    return String(s == null ? "" : s).normalize("NFD").replace(/[\u0300-\u036f]/g, "").toLowerCase();
  };
  // Every word of the query must appear in one of the fields.
  L.matches = function (query, fields) {
    var q = L.fold(query).trim();
    if (!q) return true;
    var hay = L.fold(fields.join(" "));
    return q.split(/\s+/).every(function (w) { return hay.indexOf(w) >= 0; });
  };
  // One French collator for every comparison (making one per comparison
  // costs a hundred times more on long lists).
  var collator = null;
  L.collator = function () {
    if (!collator) collator = new Intl.Collator("fr", { sensitivity: "base", numeric: true });
    return collator;
  };
  L.cmpFr = function (a, b) {
    return L.collator().compare(String(a || ""), String(b || ""));
  };
  L.studentName = function (s) {
    if (!s) return "";
    return ((s.nom || "").toUpperCase() + " " + (s.prenom || "")).trim();
  };
  L.sortStudents = function (list) {
    return list.slice().sort(function (a, b) {
      return L.cmpFr(a.nom, b.nom) || L.cmpFr(a.prenom, b.prenom) || L.cmpFr(a.mat, b.mat);
    });
  };

  // Decimal with a comma, two places at most ("12,5").
  L.fmtNum = function (v, digits) {
    if (v == null || !isFinite(v)) return "—";
    var d = digits == null ? 2 : digits;
    var s = (Math.round(v * Math.pow(10, d)) / Math.pow(10, d)).toFixed(d);
    if (d > 0) s = s.replace(/0+$/, "").replace(/\.$/, "");
    return s.replace(".", ",");
  };
  // Averages: always the same number of places ("11,60" beside "11,74").
  L.fmtAvg = function (v, digits) {
    if (v == null || !isFinite(v)) return "—";
    var d = digits == null || !(digits >= 0 && digits <= 4) ? 2 : Math.floor(digits);
    return (Math.round(v * Math.pow(10, d)) / Math.pow(10, d)).toFixed(d).replace(".", ",");
  };
  // Amounts: integer part grouped by thousands with a narrow space.
  L.fmtMoney = function (v, devise) {
    var n = Math.round((Number(v) || 0) * 100) / 100;
    var neg = n < 0;
    n = Math.abs(n);
    var ent = Math.floor(n), dec = Math.round((n - ent) * 100);
    var s = String(ent).replace(/\B(?=(\d{3})+(?!\d))/g, "\u202f");
    if (dec) s += "," + L.pad(dec, 2);
    return (neg ? "−" : "") + s + (devise ? " " + devise : "");
  };
  // Amount typed by a user: "12 500", "25.000", "1,250,000", "12500,50",
  // "1.250.000,50"; null when not a positive amount. Spaces, dots and commas
  // group thousands; a single dot or comma followed by one or two digits is
  // the decimal mark.
  L.parseAmount = function (text) {
    var t = String(text == null ? "" : text).replace(/[\s\u202f\u00a0']/g, "");
    if (!/^\d[\d.,]*$/.test(t) || /[.,]$/.test(t)) return null;
    var dec = "", m = /^(.*\d)[.,](\d{1,2})$/.exec(t);
    if (m) { t = m[1]; dec = m[2]; }
    // What is left: digits grouped by threes with one kind of separator.
    if (/[.,]/.test(t)) {
      if (!/^\d{1,3}([.,]\d{3})+$/.test(t)) return null;
      var seps = t.replace(/\d/g, "");
      if (seps.replace(new RegExp("\\" + seps[0], "g"), "") !== "") return null;
      t = t.replace(/[.,]/g, "");
    }
    var v = Number(t + (dec ? "." + dec : ""));
    return v > 0 && isFinite(v) ? v : null;
  };

  // An amount in French words ("vingt-cinq mille"), for receipts; the
  // cents, when any, follow ("… et 50 centimes").
  var UNITS = ["zéro", "un", "deux", "trois", "quatre", "cinq", "six", "sept", "huit", "neuf", "dix",
    "onze", "douze", "treize", "quatorze", "quinze", "seize", "dix-sept", "dix-huit", "dix-neuf"];
  var TENS = ["", "dix", "vingt", "trente", "quarante", "cinquante", "soixante"];
  function below100(n) {
    if (n < 20) return UNITS[n];
    var t = Math.floor(n / 10), u = n % 10;
    if (t === 7 || t === 9) return (t === 7 ? "soixante" : "quatre-vingt") + (t === 7 && u === 1 ? " et " : "-") + UNITS[10 + u];
    if (t === 8) return "quatre-vingt" + (u ? "-" + UNITS[u] : "s");
    return TENS[t] + (u === 1 ? " et un" : u ? "-" + UNITS[u] : "");
  }
  function below1000(n, last) {
    var c = Math.floor(n / 100), r = n % 100, out = "";
    if (c) out = (c > 1 ? UNITS[c] + " " : "") + "cent" + (c > 1 && !r && last ? "s" : "");
    if (r) out += (out ? " " : "") + below100(r);
    // "quatre-vingts" and "deux cents" lose their s before another number.
    if (!last) out = out.replace(/quatre-vingts$/, "quatre-vingt");
    return out;
  }
  L.numberWords = function (n) {
    n = Math.floor(Math.abs(Number(n) || 0));
    if (n === 0) return "zéro";
    var parts = [], scales = [[1e9, "milliard"], [1e6, "million"], [1e3, "mille"]];
    for (var i = 0; i < scales.length; i++) {
      var q = Math.floor(n / scales[i][0]);
      if (!q) continue;
      n -= q * scales[i][0];
      if (scales[i][1] === "mille") parts.push(q === 1 ? "mille" : below1000(q, false) + " mille");
      else parts.push(below1000(q, true) + " " + scales[i][1] + (q > 1 ? "s" : ""));
    }
    if (n) parts.push(below1000(n, true));
    return parts.join(" ");
  };
  L.amountWords = function (v, devise) {
    var n = Math.round((Number(v) || 0) * 100), ent = Math.floor(n / 100), c = n % 100;
    var cur = devise === "€" ? "euro" + (ent > 1 ? "s" : "") : devise || "";
    var s = L.numberWords(ent);
    if (/(million|milliard)s?$/.test(s) && cur) s += " de";
    return s + (cur ? " " + cur : "") + (c ? " et " + L.numberWords(c) + " centime" + (c > 1 ? "s" : "") : "");
  };

  // ---- grades ----------------------------------------------------------
  // The periods of the school year: three terms unless the school's
  // calendar divides the year into two semesters. A grade keeps the number
  // of its period, so the 2nd semester is stored as period 2; grades of a
  // 3rd term entered before a switch to semesters are kept but no longer
  // counted. L.usePeriods sets the periods every screen works with.
  L.periodsFor = function (cal) {
    var sem = !!(cal && typeof cal === "object" && cal.type === "semestres");
    return { type: sem ? "semestres" : "trimestres", list: sem ? [1, 2] : [1, 2, 3],
      word: sem ? "semestre" : "trimestre", words: sem ? "semestres" : "trimestres", all: sem ? "les deux semestres" : "les trois trimestres" };
  };
  L.PERIODS = [1, 2, 3];
  L.PERIOD_TYPE = "trimestres";
  L.usePeriods = function (cal) {
    var ps = L.periodsFor(cal);
    L.PERIODS = ps.list; L.PERIOD_TYPE = ps.type;
    return ps;
  };
  L.periodsNow = function () { return L.periodsFor({ type: L.PERIOD_TYPE }); };
  L.lastPeriod = function () { return L.PERIODS[L.PERIODS.length - 1]; };
  // Whether a stored period number counts in the year now.
  L.periodCounts = function (p) { return L.PERIODS.indexOf(Number(p)) >= 0; };
  L.periodName = function (p, type) {
    var w = (type || L.PERIOD_TYPE) === "semestres" ? "semestre" : "trimestre";
    return Number(p) === 1 ? "1er " + w : p + "e " + w;
  };
  // The short column heading of a period on the cards ("1er trim.", "2e sem.").
  L.periodShort = function (p, type) {
    var w = (type || L.PERIOD_TYPE) === "semestres" ? "sem." : "trim.";
    return Number(p) === 1 ? "1er " + w : p + "e " + w;
  };
  L.gradeId = function (eleve, matiere, periode) { return "n|" + eleve + "|" + matiere + "|" + periode; };

  // A typed grade: "" clears it, "abs" marks the student absent, otherwise a
  // number between 0 and max with a comma or a point.
  L.parseGrade = function (text, max) {
    var t = String(text == null ? "" : text).trim().toLowerCase();
    max = Number(max) || 20;
    if (t === "") return { clear: true };
    if (t === "abs" || t === "a") return { abs: true };
    t = t.replace(",", ".");
    if (!/^\d+(\.\d+)?$/.test(t)) return { err: "Note invalide : tapez un nombre entre 0 et " + max + ", ou « abs »." };
    var v = Number(t);
    if (v > max) return { err: "La note dépasse le maximum (" + max + ")." };
    return { v: Math.round(v * 100) / 100 };
  };

  // Index of grades: id -> grade record.
  L.indexGrades = function (grades) {
    var m = new Map();
    (grades || []).forEach(function (g) { if (g && g.id != null) m.set(String(g.id), g); });
    return m;
  };

  // The grades of a year, read per pupil, subject and term. A subject's
  // mark for a term is the weighted mean (on 20) of its evaluations: the
  // term grade of id "n|pupil|subject|term" weighs 1, a grade of an
  // evaluation (member "ev", the evaluation's id) weighs the evaluation's
  // "poids". A pupil who changed class keeps her grades: when she has none
  // in the subject of her class, those of the subject of the same name in
  // her former class count. Grades of another school year ("annee" set and
  // different from `annee`) are left out.
  L.gradeBook = function (grades, subjects, evaluations, annee) {
    var smap = new Map(), emap = new Map(), by = new Map();
    (subjects || []).forEach(function (m) { if (m) smap.set(String(m.id), m); });
    (evaluations || []).forEach(function (e) { if (e) emap.set(String(e.id), e); });
    (grades || []).forEach(function (g) {
      if (!g || g.eleve == null) return;
      if (annee && g.annee && g.annee !== annee) return;
      var k = String(g.eleve);
      if (!by.has(k)) by.set(k, []);
      by.get(k).push(g);
    });
    var name = function (m) { return L.fold(m && m.nom).trim(); };
    return {
      mark: function (studentId, m, periode) {
        var own = [], other = [], n = name(m);
        (by.get(String(studentId)) || []).forEach(function (g) {
          if (Number(g.periode) !== Number(periode)) return;
          if (String(g.matiere) === String(m.id)) own.push(g);
          else { var gm = smap.get(String(g.matiere)); if (gm && n && name(gm) === n) other.push(g); }
        });
        var use = own.length ? own : other;
        var sum = 0, w = 0, abs = 0, notes = 0;
        use.forEach(function (g) {
          var gm = smap.get(String(g.matiere)) || m, max = Number(gm.max) > 0 ? Number(gm.max) : 20;
          var ev = g.ev != null ? emap.get(String(g.ev)) : null, p = ev && Number(ev.poids) > 0 ? Number(ev.poids) : 1;
          if (g.abs) { abs++; return; }
          if (typeof g.note !== "number") return;
          sum += g.note * 20 / max * p; w += p; notes++;
        });
        if (!notes && !abs) return null;
        return { sur20: w > 0 ? sum / w : null, abs: abs, notes: notes, moved: !own.length };
      }
    };
  };

  // Weighted average on 20 of one student for one period. Subjects without a
  // grade or with an absence are left out (and reported in "manque"; the
  // subjects missed through an absence also in "absents"). `gmap` is a
  // gradeBook, or the index of indexGrades (one grade per subject and term).
  L.studentAverage = function (studentId, subjects, gmap, periode) {
    var sum = 0, coefs = 0, lines = [], manque = 0, absents = [];
    var book = gmap && typeof gmap.mark === "function" ? gmap : null;
    subjects.forEach(function (m) {
      var coef = Number(m.coef) > 0 ? Number(m.coef) : 0;
      var max = Number(m.max) > 0 ? Number(m.max) : 20;
      var line = { matiere: m, coef: coef, max: max, note: null, abs: false, sur20: null, points: null, absences: 0 };
      if (book) {
        var mk = book.mark(studentId, m, periode);
        if (mk) line.absences = mk.abs;
        if (mk && mk.sur20 != null) {
          line.sur20 = mk.sur20;
          line.note = Math.round(mk.sur20 * max / 20 * 100) / 100;
          line.points = line.sur20 * coef;
          sum += line.points; coefs += coef;
        } else if (mk && mk.abs) { line.abs = true; manque++; absents.push(m.nom); }
        else manque++;
        lines.push(line);
        return;
      }
      var g = gmap.get(L.gradeId(studentId, m.id, periode));
      if (g && g.abs) { line.abs = true; manque++; absents.push(m.nom); }
      else if (g && typeof g.note === "number") {
        line.note = g.note;
        line.sur20 = g.note * 20 / max;
        line.points = line.sur20 * coef;
        sum += line.points; coefs += coef;
      } else manque++;
      lines.push(line);
    });
    return { lines: lines, moyenne: coefs > 0 ? sum / coefs : null, points: sum, coefs: coefs, manque: manque, absents: absents,
      complet: lines.length > 0 && lines.every(function (l) { return l.sur20 != null || l.abs; }) };
  };

  // The annual average and the decision of a pupil from the results of her
  // periods (studentAverage, one per period of the year): only when every
  // period is complete (each
  // subject has a grade or a recorded absence) and has an average. The
  // council's decision, when written, replaces the computed one.
  L.yearResult = function (terms, female, councilDecision, passMark) {
    var complete = terms.length === L.PERIODS.length && terms.every(function (t) { return t && t.complet && t.moyenne != null; });
    if (!complete) return { complet: false, annuelle: null, decision: "", conseil: false };
    var annuelle = L.annualAverage(terms.map(function (t) { return t.moyenne; }));
    var written = String(councilDecision || "").trim();
    return { complet: true, annuelle: annuelle, decision: written || L.decision(annuelle, female, passMark), conseil: !!written };
  };
  L.DECISIONS = ["Admis(e) en classe supérieure", "Redouble", "Admis(e) sous condition", "Exclu(e)", "Réorienté(e)"];
  // A decision for one pupil: "(e)" and "Admis(e)" agree with her sex.
  L.decisionFor = function (text, female) {
    return String(text || "").replace(/\(e\)/g, female ? "e" : "");
  };
  // Whether a decision sends the pupil to the next class.
  L.promoted = function (decision) { return /^Admise? (en classe supérieure|sous condition)/.test(String(decision || "")); };

  // Ranks with ties ("ex æquo": same rank, the next rank skips).
  L.ranks = function (entries) {
    var sorted = entries.filter(function (e) { return e.moyenne != null; })
      .sort(function (a, b) { return b.moyenne - a.moyenne; });
    var out = new Map(), prev = null, rank = 0;
    sorted.forEach(function (e, i) {
      var r = Math.round(e.moyenne * 1e6);
      if (prev === null || r !== prev) rank = i + 1;
      prev = r;
      out.set(e.id, { rang: rank, exaequo: false });
    });
    var count = {};
    out.forEach(function (v) { count[v.rang] = (count[v.rang] || 0) + 1; });
    out.forEach(function (v) { v.exaequo = count[v.rang] > 1; });
    return out;
  };
  L.fmtRank = function (r, female) {
    if (!r) return "—";
    var s = r.rang === 1 ? (female ? "1re" : "1er") : r.rang + "e";
    return s + (r.exaequo ? " ex æquo" : "");
  };

  // Results of a class for one period: per student the average and rank,
  // per subject the class average, the lowest and highest grade on 20.
  L.classResults = function (students, subjects, gmap, periode) {
    var per = new Map(), entries = [];
    students.forEach(function (s) {
      var a = L.studentAverage(s.id, subjects, gmap, periode);
      per.set(s.id, a);
      entries.push({ id: s.id, moyenne: a.moyenne });
    });
    var ranks = L.ranks(entries);
    var bySubject = new Map();
    subjects.forEach(function (m, i) {
      var vals = [];
      per.forEach(function (a) { var l = a.lines[i]; if (l.sur20 != null) vals.push(l.sur20); });
      bySubject.set(m.id, vals.length ? {
        moyenne: vals.reduce(function (x, y) { return x + y; }, 0) / vals.length,
        min: Math.min.apply(null, vals), max: Math.max.apply(null, vals), n: vals.length
      } : null);
    });
    var avgs = entries.filter(function (e) { return e.moyenne != null; }).map(function (e) { return e.moyenne; });
    return {
      per: per, ranks: ranks, bySubject: bySubject,
      classe: avgs.length ? {
        moyenne: avgs.reduce(function (x, y) { return x + y; }, 0) / avgs.length,
        min: Math.min.apply(null, avgs), max: Math.max.apply(null, avgs), n: avgs.length
      } : null,
      effectif: students.length
    };
  };

  // The year of a class as the report card prints it: the one computation
  // behind every screen and list showing a pupil's averages, ranks, honours
  // or decision. `book` is a gradeBook (evaluations count with their
  // weights); `councilOf(student)` gives the council's written decision.
  // Per period the class results (averages, ranks, subjects); per pupil her
  // year (yearResult: the annual average and decision only once every
  // period is complete, the council's decision when written), with
  // "calculee" (the decision the average gives) and "matieres" (her annual
  // mark per subject, null while the year is incomplete); the ranks on the
  // annual average ("annual": [{id, moyenne}]).
  L.classYear = function (students, subjects, book, councilOf, passMark) {
    var res = {}, year = new Map(), annual = [];
    L.PERIODS.forEach(function (p) { res[p] = L.classResults(students, subjects, book, p); });
    students.forEach(function (s) {
      var fem = s.sexe === "F", terms = L.PERIODS.map(function (p) { return res[p].per.get(s.id); });
      var yr = L.yearResult(terms, fem, councilOf ? councilOf(s) : "", passMark);
      year.set(s.id, Object.assign({}, yr, {
        calculee: yr.complet ? L.decision(yr.annuelle, fem, passMark) : "",
        matieres: subjects.map(function (m, i) {
          return yr.complet ? L.annualAverage(terms.map(function (t) { return t.lines[i].sur20; })) : null;
        })
      }));
      annual.push({ id: s.id, moyenne: yr.annuelle });
    });
    return { students: students, subjects: subjects, res: res, year: year, annual: annual, ranks: L.ranks(annual), effectif: students.length };
  };

  // Annual average: the mean of the period averages that exist.
  L.annualAverage = function (moyennes) {
    var v = moyennes.filter(function (x) { return x != null && isFinite(x); });
    return v.length ? v.reduce(function (a, b) { return a + b; }, 0) / v.length : null;
  };

  L.appreciation = function (moy) {
    if (moy == null) return "";
    if (moy >= 16) return "Excellent travail";
    if (moy >= 14) return "Très bon travail";
    if (moy >= 12) return "Bon travail";
    if (moy >= 10) return "Travail passable";
    if (moy >= 8) return "Travail insuffisant";
    return "Travail très insuffisant";
  };
  // The decision the annual average gives: passing from the school's pass
  // mark (10 unless set), compared on the average as printed (two decimals),
  // as the promotion screen's proposal does.
  L.decision = function (annuelle, female, passMark) {
    if (annuelle == null) return "";
    var mark = typeof passMark === "number" && passMark >= 0 && passMark <= 20 ? passMark : 10;
    return Math.round(annuelle * 100) / 100 >= mark ? (female ? "Admise" : "Admis") + " en classe supérieure" : "Redouble";
  };

  // ---- school years -------------------------------------------------------
  L.nextYear = function (annee) {
    var m = /^(\d{4})-(\d{4})$/.exec(String(annee || "").trim());
    return m ? (Number(m[1]) + 1) + "-" + (Number(m[2]) + 1) : "";
  };
  // The classes the promoted pupils of each class go to by default: the
  // next class in the schools' order, "" (they leave) after the last one.
  L.defaultPromotions = function (sortedClasses) {
    var out = {};
    sortedClasses.forEach(function (c, i) { out[c.id] = sortedClasses[i + 1] ? sortedClasses[i + 1].id : ""; });
    return out;
  };
  // Where a pupil goes at the new year: promoted pupils to the class chosen
  // for theirs ("" leaves the school), excluded or redirected ones leave,
  // the others (repeating, or without a decision) stay.
  L.promotion = function (decision, classe, promotions) {
    if (L.promoted(decision)) {
      var to = promotions && Object.prototype.hasOwnProperty.call(promotions, classe) ? promotions[classe] : classe;
      return to ? { classe: to, sorti: false } : { classe: "", sorti: true };
    }
    if (/^(Exclue?|Réorientée?)$/.test(String(decision || ""))) return { classe: "", sorti: true };
    return { classe: classe, sorti: false };
  };
  // The record of a closed year that the archives screen reads and prints:
  // per pupil her class, term averages, annual average, decision and term
  // marks per subject; the year's payments as they were.
  L.yearArchive = function (o) {
    var book = L.gradeBook(o.grades, o.subjects, o.evaluations, o.annee);
    var cmap = new Map((o.classes || []).map(function (c) { return [String(c.id), c]; }));
    var dmap = new Map((o.decisions || []).map(function (d) { return [String(d.eleve), d.decision]; }));
    var byClass = new Map(), of = new Map();
    (o.students || []).forEach(function (s) {
      if (!s || s.sorti) return;
      var k = String(s.classe);
      if (!byClass.has(k)) byClass.set(k, []);
      byClass.get(k).push(s);
    });
    byClass.forEach(function (list, k) {
      var c = cmap.get(k), subs = (o.subjects || []).filter(function (m) { return c && String(m.classe) === String(c.id); })
        .sort(function (a, b) { return (a.ordre || 0) - (b.ordre || 0); });
      var cy = L.classYear(list, subs, book, function (s) { return dmap.get(String(s.id)); }, o.passMark);
      list.forEach(function (s) { of.set(s, { c: c, subs: subs, cy: cy }); });
    });
    var eleves = [];
    (o.students || []).forEach(function (s) {
      if (!s || s.sorti) return;
      var x = of.get(s), c = x.c, yr = x.cy.year.get(s.id);
      var terms = L.PERIODS.map(function (p) { return x.cy.res[p].per.get(s.id); });
      var notes = {};
      x.subs.forEach(function (m, i) { notes[m.nom] = terms.map(function (t) { var l = t.lines[i]; return l.sur20 != null ? Math.round(l.sur20 * 100) / 100 : l.abs ? "abs" : null; }); });
      eleves.push({ id: s.id, mat: s.mat || "", nom: s.nom || "", prenom: s.prenom || "", sexe: s.sexe || "", classe: c ? c.nom : "", classeId: c ? c.id : "",
        moyennes: terms.map(function (t) { return t.moyenne == null ? null : Math.round(t.moyenne * 100) / 100; }),
        annuelle: yr.annuelle == null ? null : Math.round(yr.annuelle * 100) / 100, decision: yr.decision, notes: notes });
    });
    var pays = (o.payments || []).filter(function (p) { return p && (!p.annee || p.annee === o.annee); });
    var total = 0;
    pays.forEach(function (p) { if (!p.annule) total += Number(p.montant) || 0; });
    var rec = { id: "a|" + o.annee, annee: o.annee, ferme: o.stamp || "", par: o.by || "", eleves: eleves, paiements: pays, total: total, devise: o.devise || "" };
    // A year in semesters says so: its averages are two, not three.
    if (L.PERIOD_TYPE === "semestres") rec.periodes = "semestres";
    return rec;
  };

  // ---- money -----------------------------------------------------------
  // What a family owes: the fees of the classes of its children, less what
  // was paid for those children or for the family as a whole.
  L.familyBalance = function (famId, students, classes, payments) {
    var cmap = new Map();
    (classes || []).forEach(function (c) { cmap.set(String(c.id), c); });
    var kids = new Set(), du = 0, paye = 0;
    (students || []).forEach(function (s) {
      if (String(s.famille || "") === String(famId)) {
        kids.add(String(s.id));
        var c = cmap.get(String(s.classe));
        du += c ? Number(c.frais) || 0 : 0;
      }
    });
    (payments || []).forEach(function (p) {
      if (p.annule) return;
      if (String(p.famille || "") === String(famId) || (p.eleve != null && kids.has(String(p.eleve))))
        paye += Number(p.montant) || 0;
    });
    return { du: du, paye: paye, reste: du - paye, enfants: kids.size };
  };

  // What is due for one pupil: the family's balance when the pupil has a
  // family, else the class fee less the pupil's own payments.
  L.studentBalance = function (student, students, classes, payments) {
    if (!student) return { du: 0, paye: 0, reste: 0 };
    if (student.famille) return L.familyBalance(student.famille, students, classes, payments);
    var c = (classes || []).filter(function (x) { return String(x.id) === String(student.classe); })[0];
    var du = c ? Number(c.frais) || 0 : 0, paye = 0;
    (payments || []).forEach(function (p) { if (!p.annule && String(p.eleve) === String(student.id)) paye += Number(p.montant) || 0; });
    return { du: du, paye: paye, reste: du - paye };
  };

  // ---- restore -----------------------------------------------------------
  // Counters of a restored document never go below the current ones, so
  // that no receipt or registration number is handed out twice.
  L.keepCounters = function (current, restored) {
    var out = restored && typeof restored === "object" && !Array.isArray(restored) ? restored : {};
    var cur = current && typeof current === "object" && !Array.isArray(current) ? current : {};
    Object.keys(cur).forEach(function (k) {
      if (typeof cur[k] === "number" && !(typeof out[k] === "number" && out[k] >= cur[k])) out[k] = cur[k];
    });
    return out;
  };

  // A restored document's journal: the backup's lines, then the lines of the
  // current journal that the backup does not hold (written after it), each
  // line once (same time, user, action and detail: one line).
  L.journalKey = function (e) {
    return [e.t, e.u, e.a, e.d].map(function (v) { return v == null ? "<nil>" : String(v); }).join("|");
  };
  L.mergeJournal = function (current, restored) {
    var out = [], seen = new Set();
    var add = function (e) {
      if (!e || typeof e !== "object" || Array.isArray(e)) return;
      var k = L.journalKey(e);
      if (seen.has(k)) return;
      seen.add(k);
      out.push(e);
    };
    (Array.isArray(restored) ? restored : []).forEach(add);
    (Array.isArray(current) ? current : []).forEach(add);
    return out;
  };

  // ---- editing from several posts ----------------------------------------
  // Field values compared as the user sees them: absent, null and "" are one.
  L.same = function (a, b) {
    var n = function (v) { return v == null ? "" : v; };
    return JSON.stringify(n(a)) === JSON.stringify(n(b));
  };
  // What a dialog's save means for each field, given the values when it
  // opened, the record's values now (another post may have changed them)
  // and the values typed. changes: the user's own, safe to send; conflicts:
  // both changed it differently; others: only the other post changed it.
  L.editPlan = function (open, now, typed, keys) {
    var plan = { changes: [], conflicts: [], others: [] };
    keys.forEach(function (k) {
      var mine = !L.same(typed[k], open[k]), theirs = !L.same(now[k], open[k]);
      if (mine && theirs) {
        if (!L.same(typed[k], now[k])) plan.conflicts.push({ k: k, open: open[k], mine: typed[k], theirs: now[k] });
      } else if (mine) plan.changes.push({ k: k, before: now[k], after: typed[k] });
      else if (theirs) plan.others.push({ k: k, open: open[k], theirs: now[k] });
    });
    return plan;
  };
  // The changes to write once the user chose, field by field, "mine" or
  // "theirs" for the conflicts and the other post's changes.
  L.resolvePlan = function (plan, choice) {
    var out = plan.changes.slice();
    plan.conflicts.forEach(function (c) { if (choice[c.k] !== "theirs") out.push({ k: c.k, before: c.theirs, after: c.mine }); });
    plan.others.forEach(function (c) { if (choice[c.k] === "mine") out.push({ k: c.k, before: c.theirs, after: c.open }); });
    return out;
  };
  // "Téléphone : « 77 » → « 78 »; Prénom : …" with the fields' French labels.
  L.changeText = function (changes, labels, fmt) {
    var show = function (k, v) { var t = fmt && fmt[k] ? fmt[k](v) : v; return t == null || t === "" ? "(vide)" : "« " + t + " »"; };
    return changes.map(function (c) {
      return (labels[c.k] || c.k) + " : " + show(c.k, c.before) + " → " + show(c.k, c.after);
    }).join(" ; ");
  };

  // ---- misc ------------------------------------------------------------
  L.pageOf = function (list, page, size) {
    var pages = Math.max(1, Math.ceil(list.length / size));
    var p = Math.min(Math.max(1, page | 0), pages);
    return { items: list.slice((p - 1) * size, p * size), page: p, pages: pages, total: list.length };
  };
  L.localStamp = function (d) {
    d = d || new Date();
    var p = function (n) { return L.pad(n, 2); };
    return d.getFullYear() + "-" + p(d.getMonth() + 1) + "-" + p(d.getDate()) + " " +
      p(d.getHours()) + ":" + p(d.getMinutes()) + ":" + p(d.getSeconds());
  };
  L.fileStamp = function (d) {
    d = d || new Date();
    var p = function (n) { return L.pad(n, 2); };
    return d.getFullYear() + p(d.getMonth() + 1) + p(d.getDate()) + "-" + p(d.getHours()) + p(d.getMinutes()) + p(d.getSeconds());
  };
  L.isoDate = function (d) {
    d = d || new Date();
    return d.getFullYear() + "-" + L.pad(d.getMonth() + 1, 2) + "-" + L.pad(d.getDate(), 2);
  };
  L.frDate = function (iso) {
    var m = /^(\d{4})-(\d{2})-(\d{2})/.exec(String(iso || ""));
    return m ? m[3] + "/" + m[2] + "/" + m[1] : String(iso || "");
  };
  L.fmtSize = function (n) {
    n = Number(n) || 0;
    if (n < 1024) return n + " o";
    if (n < 1048576) return L.fmtNum(n / 1024, 1) + " Ko";
    return L.fmtNum(n / 1048576, 1) + " Mo";
  };

  root.OvLogic = L;
  if (typeof module !== "undefined") module.exports = L;
})(typeof window !== "undefined" ? window : globalThis);
