// Rules of the results: honours of a term, ranking lists, statistics of a
// set of grades and promotion proposals with settable thresholds. No DOM
// here; also loadable in Node.
(function (root) {
  "use strict";
  var L = root.OvLogic;
  if ((!L || !L.addRights) && typeof require === "function") L = require("./02-more-rights.js");
  var R = {};

  L.addRights({
    resultats: { roles: ["Administrateur", "Direction", "Secrétariat", "Enseignant"], readOnly: ["Secrétariat", "Enseignant"] },
    statistiques: { roles: ["Administrateur", "Direction", "Secrétariat", "Enseignant"], readOnly: ["Secrétariat", "Enseignant"] },
    promotion: { roles: ["Administrateur", "Direction", "Secrétariat"], readOnly: ["Secrétariat"] },
    releves: { roles: ["Administrateur", "Direction", "Secrétariat", "Enseignant"], readOnly: [] }
  });

  // ---- thresholds ------------------------------------------------------------
  R.DEFAULTS = { fel: 16, enc: 14, th: 12, admis: 10, rachat: 9 };
  // The thresholds kept in the document, the default for each one missing
  // or out of range.
  R.thresholds = function (s) {
    var out = {};
    Object.keys(R.DEFAULTS).forEach(function (k) {
      var v = s && typeof s[k] === "number" && s[k] >= 0 && s[k] <= 20 ? s[k] : R.DEFAULTS[k];
      out[k] = v;
    });
    return out;
  };
  // Typed thresholds {key: text}: {v: thresholds} or {err: text}.
  R.parseThresholds = function (texts) {
    var out = {};
    var keys = Object.keys(R.DEFAULTS);
    for (var i = 0; i < keys.length; i++) {
      var t = String(texts[keys[i]] == null ? "" : texts[keys[i]]).trim().replace(",", ".");
      if (!/^\d+(\.\d+)?$/.test(t) || Number(t) > 20) return { err: "Seuil invalide : tapez une moyenne entre 0 et 20." };
      out[keys[i]] = Math.round(Number(t) * 100) / 100;
    }
    if (!(out.fel >= out.enc && out.enc >= out.th)) return { err: "Les seuils doivent aller en décroissant : félicitations, encouragements, tableau d'honneur." };
    if (!(out.admis >= out.rachat)) return { err: "Le seuil de passage doit être au moins égal au seuil d'examen par le conseil." };
    return { v: out };
  };

  // ---- honours and ranking ------------------------------------------------------
  R.HONOURS = ["Félicitations", "Encouragements", "Tableau d'honneur"];
  R.honour = function (moy, th) {
    if (moy == null || !isFinite(moy)) return "";
    th = R.thresholds(th);
    var m = Math.round(moy * 100) / 100;
    if (m >= th.fel) return "Félicitations";
    if (m >= th.enc) return "Encouragements";
    if (m >= th.th) return "Tableau d'honneur";
    return "";
  };
  // Ranking list: entries [{id, moyenne}] with ranks (ties share a rank),
  // best first, those without an average at the end; each with its honour.
  R.ranking = function (entries, th) {
    var ranks = L.ranks(entries);
    var rows = entries.map(function (e) { return { id: e.id, moyenne: e.moyenne, rank: ranks.get(e.id) || null, mention: R.honour(e.moyenne, th) }; });
    rows.sort(function (a, b) {
      if (a.rank && b.rank) return a.rank.rang - b.rank.rang;
      return a.rank ? -1 : b.rank ? 1 : 0;
    });
    var counts = {};
    R.HONOURS.forEach(function (h) { counts[h] = 0; });
    rows.forEach(function (r) { if (r.mention) counts[r.mention]++; });
    return { rows: rows, counts: counts };
  };

  // ---- statistics ------------------------------------------------------------------
  // Of a list of marks on 20: count, mean, standard deviation (of the
  // population), lowest, highest, median, pass rate (share at or above
  // `pass`, 10 by default) and the distribution in 10 bands of 2 points
  // (20 counted in the last).
  R.stats = function (values, pass) {
    var v = (values || []).filter(function (x) { return typeof x === "number" && isFinite(x); }).slice().sort(function (a, b) { return a - b; });
    var bands = [0, 0, 0, 0, 0, 0, 0, 0, 0, 0];
    if (!v.length) return { n: 0, mean: null, sd: null, min: null, max: null, median: null, pass: null, bands: bands };
    var p = pass == null ? 10 : pass, sum = 0, ok = 0;
    v.forEach(function (x) {
      sum += x;
      if (x >= p - 1e-9) ok++;
      bands[Math.min(9, Math.max(0, Math.floor(x / 2)))]++;
    });
    var mean = sum / v.length, sq = 0;
    v.forEach(function (x) { sq += (x - mean) * (x - mean); });
    var mid = v.length >> 1;
    return { n: v.length, mean: mean, sd: Math.sqrt(sq / v.length), min: v[0], max: v[v.length - 1],
      median: v.length % 2 ? v[mid] : (v[mid - 1] + v[mid]) / 2, pass: ok / v.length, bands: bands };
  };
  R.BAND_LABELS = ["0–2", "2–4", "4–6", "6–8", "8–10", "10–12", "12–14", "14–16", "16–18", "18–20"];
  R.fmtRate = function (r) { return r == null ? "—" : L.fmtNum(r * 100, 1) + " %"; };

  // ---- promotion ---------------------------------------------------------------------
  R.PROPOSALS = { passage: "Passage en classe supérieure", conseil: "Examen par le conseil", redoublement: "Redoublement" };
  R.DECISIONS = [["", "— en attente —"], ["passage", "Admis en classe supérieure"], ["condition", "Admis sous condition"], ["redoublement", "Redouble"],
    ["orientation", "Réorienté"], ["exclusion", "Exclu"]];
  // Proposal from the annual average: passage at or above "admis", the
  // council's examination from "rachat", repeating the year below; none
  // without an average.
  R.proposal = function (annuelle, th) {
    if (annuelle == null || !isFinite(annuelle)) return "";
    th = R.thresholds(th);
    var m = Math.round(annuelle * 100) / 100;
    return m >= th.admis ? "passage" : m >= th.rachat ? "conseil" : "redoublement";
  };
  R.decisionId = function (eleve, annee) { return "pr|" + eleve + "|" + annee; };
  R.decisionName = function (k, female) {
    if (k === "passage") return (female ? "Admise" : "Admis") + " en classe supérieure";
    if (k === "condition") return (female ? "Admise" : "Admis") + " sous condition";
    if (k === "redoublement") return "Redouble";
    if (k === "orientation") return female ? "Réorientée" : "Réorienté";
    if (k === "exclusion") return female ? "Exclue" : "Exclu";
    return "";
  };
  // The decisions the closing of the year applies, in the council's form
  // ({eleve, decision} with the council's text): the council's own decision
  // of a pupil first, otherwise the one taken on the promotion screen for
  // that year.
  R.yearDecisions = function (decisions, promotions, students, annee) {
    var out = (decisions || []).filter(function (d) { return d && d.decision; });
    var have = new Set(out.map(function (d) { return String(d.eleve); }));
    var fem = new Map((students || []).map(function (s) { return [String(s && s.id), !!s && s.sexe === "F"]; }));
    (promotions || []).forEach(function (p) {
      if (!p || String(p.annee) !== String(annee) || have.has(String(p.eleve))) return;
      var text = R.decisionName(p.decision, fem.get(String(p.eleve)));
      if (!text) return;
      out.push({ eleve: p.eleve, decision: text });
      have.add(String(p.eleve));
    });
    return out;
  };
  // The council's decision of a pupil has one home: "decisions" (id
  // "d|pupil", the council's text in "decision", its key in "cle" when the
  // promotion screen wrote it), written by the class council and by the
  // promotion screen alike. Documents of an earlier version may still hold
  // a decision of the promotion screen in "promotions" (id
  // "pr|pupil|year"): it is read when "decisions" has none for the pupil.
  // {key, text, source "decisions" | "promotions" | ""}.
  R.keyOfText = function (text) {
    var t = String(text || "");
    if (/^Admise? en classe supérieure/.test(t)) return "passage";
    if (/^Admise? sous condition/.test(t)) return "condition";
    if (/^Redouble/.test(t)) return "redoublement";
    if (/^Réorientée?/.test(t)) return "orientation";
    if (/^Exclue?/.test(t)) return "exclusion";
    return t ? "autre" : "";
  };
  R.decisionOf = function (decisions, promotions, s, annee) {
    var id = "d|" + (s && s.id), fem = !!s && s.sexe === "F";
    var d = (decisions || []).find(function (x) { return x && String(x.id) === id; });
    if (d && d.decision && (!d.annee || !annee || d.annee === annee))
      return { key: d.cle || R.keyOfText(d.decision), text: String(d.decision), source: "decisions" };
    var pid = R.decisionId(s && s.id, annee);
    var p = (promotions || []).find(function (x) { return x && String(x.id) === pid; });
    if (p && R.decisionName(p.decision, fem)) return { key: p.decision, text: R.decisionName(p.decision, fem), source: "promotions" };
    return { key: "", text: "", source: "" };
  };

  // Counts of a promotion list: per proposal and per decision.
  R.promotionCounts = function (rows) {
    var c = { passage: 0, conseil: 0, redoublement: 0, sans: 0, decides: 0 };
    rows.forEach(function (r) {
      if (r.proposition) c[r.proposition]++; else c.sans++;
      if (r.decision) c.decides++;
    });
    return c;
  };

  // ---- annual transcript -----------------------------------------------------------
  // Lines of one pupil's year from the year of her class (cy = L.classYear,
  // the report card's computation): per subject the marks on 20 of each
  // period (null when missing, "abs" when absent) and her annual mark; then
  // the period averages, the annual average (null while a period is
  // incomplete), her rank on it and the council's decision when written.
  R.transcript = function (studentId, cy) {
    var yr = cy.year.get(studentId);
    var lines = cy.subjects.map(function (m, i) {
      var terms = L.PERIODS.map(function (p) {
        var l = cy.res[p].per.get(studentId).lines[i];
        return l.abs ? "abs" : l.sur20;
      });
      return { matiere: m, coef: Number(m.coef) || 0, terms: terms, annuelle: yr.matieres[i] };
    });
    var moys = L.PERIODS.map(function (p) { return cy.res[p].per.get(studentId).moyenne; });
    return { lines: lines, moyennes: moys, annuelle: yr.annuelle, rang: cy.ranks.get(studentId) || null, decision: yr.conseil ? yr.decision : "" };
  };

  root.OvResults = R;
  if (typeof module !== "undefined") module.exports = R;
})(typeof window !== "undefined" ? window : globalThis);
