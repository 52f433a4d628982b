// Rules of the pupils' files (medical notes, emergency contacts, documents
// handed in, history of classes and years), of the parents' convocations
// and messages, and of the planning of the term's evaluations. No DOM here;
// also loadable in Node.
(function (root) {
  "use strict";
  var L = root.OvLogic;
  if ((!L || !L.addRights) && typeof require === "function") L = require("./02-more-rights.js");
  var F = {};

  L.addRights({
    // Teachers read a pupil's file (contacts, documents, history) but not
    // the medical notes, and change nothing in it.
    dossiers: { roles: ["Administrateur", "Direction", "Secrétariat", "Enseignant"], readOnly: ["Enseignant"] },
    convocations: { roles: ["Administrateur", "Direction", "Secrétariat", "Enseignant"], readOnly: ["Enseignant"] },
    // A teacher plans the evaluations of her own subjects.
    planning: { roles: ["Administrateur", "Direction", "Secrétariat", "Enseignant"], readOnly: ["Secrétariat"] }
  });

  // ---- pupil files -------------------------------------------------------------
  // The medical notes are read and written by the office and the direction
  // only.
  F.MEDICAL_ROLES = ["Administrateur", "Direction", "Secrétariat"];
  F.canReadMedical = function (role) { return F.MEDICAL_ROLES.indexOf(role) >= 0; };
  F.fileId = function (eleve) { return "df|" + eleve; };
  F.medicalId = function (eleve) { return "med|" + eleve; };
  F.LINKS = ["Père", "Mère", "Tuteur", "Tutrice", "Grand-parent", "Oncle", "Tante", "Voisin", "Autre"];
  F.PIECES = ["Extrait d'acte de naissance", "Certificat de scolarité précédent", "Bulletins de l'année précédente", "Carnet de vaccination",
    "Photos d'identité", "Certificat médical", "Fiche de renseignements", "Autre"];
  // A telephone number as typed: digits with spaces, dots, dashes and one
  // leading "+", from 6 to 15 digits.
  F.validPhone = function (t) {
    var s = String(t || "").trim();
    if (!/^\+?[0-9][0-9 .\-]*$/.test(s)) return false;
    var n = s.replace(/[^0-9]/g, "").length;
    return n >= 6 && n <= 15;
  };
  F.checkContact = function (c) {
    if (!String(c.nom || "").trim()) return "Indiquez le nom de la personne à prévenir.";
    if (!F.validPhone(c.tel)) return "Numéro de téléphone invalide (6 à 15 chiffres).";
    if (c.tel2 && !F.validPhone(c.tel2)) return "Second numéro de téléphone invalide (6 à 15 chiffres).";
    return "";
  };
  F.checkPiece = function (p) {
    if (!String(p.nom || "").trim()) return "Indiquez le document remis.";
    if (p.date && !/^\d{4}-\d{2}-\d{2}$/.test(String(p.date))) return "Date de remise invalide.";
    return "";
  };
  // History of a pupil: one line per closed year where the archives have
  // her (class, annual average, decision), then the current year; oldest
  // first. A pupil who left keeps her years.
  F.history = function (s, archives, currentClassName, annee) {
    var out = [];
    (archives || []).forEach(function (a) {
      if (!a || !Array.isArray(a.eleves)) return;
      for (var i = 0; i < a.eleves.length; i++) {
        var e = a.eleves[i];
        if (!e || String(e.id) !== String(s.id)) continue;
        out.push({ annee: String(a.annee || ""), classe: e.classe || "", moyenne: typeof e.annuelle === "number" ? e.annuelle : null,
          decision: e.decision || "", courante: false });
        break;
      }
    });
    out.sort(function (x, y) { return x.annee < y.annee ? -1 : x.annee > y.annee ? 1 : 0; });
    if (!s.sorti && annee && !out.some(function (x) { return x.annee === annee; }))
      out.push({ annee: annee, classe: currentClassName || "", moyenne: null, decision: "", courante: true });
    return out;
  };

  // ---- convocations --------------------------------------------------------------
  F.CONV_STATES = { prevue: "Prévue", tenue: "Tenue", absente: "Famille absente", reportee: "Reportée", annulee: "Annulée" };
  F.CONV_REASONS = ["Résultats scolaires", "Comportement", "Absences répétées", "Retards répétés", "Frais de scolarité", "Orientation", "Santé", "Autre"];
  F.isDate = function (s) {
    var m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(s || ""));
    if (!m) return false;
    var d = new Date(Date.UTC(+m[1], +m[2] - 1, +m[3]));
    return d.getUTCFullYear() === +m[1] && d.getUTCMonth() === +m[2] - 1 && d.getUTCDate() === +m[3];
  };
  F.isTime = function (s) { return /^([01]\d|2[0-3]):[0-5]\d$/.test(String(s || "")); };
  F.checkConvocation = function (c) {
    if (!c.eleve) return "Choisissez l'élève.";
    if (!F.isDate(c.date)) return "Indiquez la date du rendez-vous.";
    if (!F.isTime(c.heure)) return "Indiquez l'heure du rendez-vous (ex. 10:30).";
    if (!String(c.motif || "").trim()) return "Indiquez le motif de la convocation.";
    if (c.statut && !F.CONV_STATES[c.statut]) return "État inconnu.";
    return "";
  };
  F.checkFollowUp = function (f) {
    if (!F.isDate(f.date)) return "Indiquez la date du suivi.";
    if (!String(f.texte || "").trim()) return "Indiquez ce qui a été dit ou décidé.";
    return "";
  };
  // Convocations for a filter {q, statut, classe, from, to} with their pupil
  // (smap: id -> pupil); next meetings first, then the past ones, newest
  // first.
  F.convocationRows = function (convs, smap, f, today) {
    var rows = [];
    (convs || []).forEach(function (c) {
      if (!c) return;
      var s = smap.get(String(c.eleve));
      if (f.statut && (c.statut || "prevue") !== f.statut) return;
      if (f.classe && (!s || String(s.classe) !== String(f.classe))) return;
      if (f.from && c.date < f.from) return;
      if (f.to && c.date > f.to) return;
      if (!L.matches(f.q || "", [s ? s.nom : "", s ? s.prenom : "", s ? s.mat : "", c.motif, c.objet])) return;
      rows.push({ c: c, s: s || null });
    });
    var key = function (c) { return c.date + " " + (c.heure || ""); };
    return rows.sort(function (a, b) {
      var fa = a.c.date >= today, fb = b.c.date >= today;
      if (fa !== fb) return fa ? -1 : 1;
      var ka = key(a.c), kb = key(b.c);
      if (ka === kb) return 0;
      return fa ? (ka < kb ? -1 : 1) : (ka < kb ? 1 : -1);
    });
  };
  // The letter sent to the family: {to, lines}.
  F.letter = function (c, school, s, family, guardians) {
    var g = (guardians || []).filter(Boolean)[0];
    var to = g ? g.nom + (g.lien ? " (" + g.lien + ")" : "") : family ? "Famille " + family.nom : "Aux parents de l'élève";
    var fem = s && s.sexe === "F";
    var lines = [
      (g ? "Madame, Monsieur," : "Madame, Monsieur,"),
      "Nous vous prions de bien vouloir vous présenter à " + (school.nom || "l'établissement") + " le " + L.frDate(c.date) + " à " +
        String(c.heure || "").replace(":", " h ") + (c.lieu ? ", " + c.lieu : "") + ", au sujet de votre " + (fem ? "fille" : "enfant") + " " + L.studentName(s) +
        (s && s.mat ? " (matricule " + s.mat + ")" : "") + ".",
      "Motif : " + c.motif + (c.objet ? " — " + c.objet : "") + ".",
      "En cas d'empêchement, merci de prévenir le secrétariat" + (school.tel ? " au " + school.tel : "") + " afin de convenir d'un autre rendez-vous.",
      "Veuillez agréer, Madame, Monsieur, l'expression de nos salutations distinguées."];
    return { to: to, lines: lines };
  };

  // ---- messages --------------------------------------------------------------------
  // A message goes to one family (through one of its pupils) or to a whole
  // class; it is printed or marked for the families' portal, which fetches
  // what it publishes itself: the server sends nothing.
  F.checkMessage = function (m) {
    if (m.cible !== "famille" && m.cible !== "classe") return "Choisissez les destinataires.";
    if (m.cible === "famille" && !m.eleve) return "Choisissez l'élève dont la famille reçoit le message.";
    if (m.cible === "classe" && !m.classe) return "Choisissez la classe.";
    if (!String(m.objet || "").trim()) return "Indiquez l'objet du message.";
    if (!String(m.texte || "").trim()) return "Écrivez le message.";
    if (String(m.texte).length > 4000) return "Message trop long (4 000 caractères au plus).";
    return "";
  };
  // Whether a message concerns a pupil: to her family (same pupil or same
  // family) or to her class.
  F.concerns = function (m, s) {
    if (!m || !s) return false;
    if (m.cible === "classe") return String(m.classe) === String(s.classe) || (Array.isArray(m.eleves) && m.eleves.map(String).indexOf(String(s.id)) >= 0);
    return String(m.eleve) === String(s.id) || (!!m.famille && !!s.famille && String(m.famille) === String(s.famille));
  };
  // What a pupil's file lists: her convocations and the messages that
  // concern her, newest first.
  F.fileEvents = function (s, convs, messages) {
    var out = [];
    (convs || []).forEach(function (c) { if (c && String(c.eleve) === String(s.id)) out.push({ kind: "convocation", date: c.date, rec: c }); });
    (messages || []).forEach(function (m) { if (F.concerns(m, s)) out.push({ kind: "message", date: m.date || "", rec: m }); });
    return out.sort(function (a, b) { return a.date < b.date ? 1 : a.date > b.date ? -1 : 0; });
  };
  // Whether the portal publishes a pupil (settings as OvPortal.of gives them).
  F.portalCovers = function (p, s) {
    if (!p || !p.actif || !s || p.portee === "aucun") return false;
    if ((p.exclus || []).map(String).indexOf(String(s.id)) >= 0) return false;
    return p.portee === "tous" || (p.classes || []).map(String).indexOf(String(s.classe)) >= 0;
  };
  // How many of the pupils a message reaches through the portal.
  F.portalReach = function (p, pupils) {
    return (pupils || []).filter(function (s) { return F.portalCovers(p, s); }).length;
  };

  // ---- planning of the evaluations -----------------------------------------------
  F.EVAL_TYPES = { devoir: "Devoir", composition: "Composition", interrogation: "Interrogation", oral: "Oral", tp: "Travaux pratiques" };
  F.checkPlanned = function (e) {
    if (!e.matiere) return "Choisissez la matière.";
    if ((L.PERIODS || [1, 2, 3]).indexOf(Number(e.periode)) < 0) return L.PERIOD_TYPE === "semestres" ? "Choisissez le semestre." : "Choisissez le trimestre.";
    if (!String(e.nom || "").trim()) return "Indiquez le nom de l'évaluation.";
    if (!F.EVAL_TYPES[e.type]) return "Choisissez le type de l'évaluation.";
    if (e.date && !F.isDate(e.date)) return "Date invalide.";
    var w = Number(String(e.poids == null ? "" : e.poids).replace(",", "."));
    if (!(w > 0 && w <= 20)) return "Poids invalide : un nombre positif jusqu'à 20 (1, 2, 0,5…).";
    return "";
  };
  // The evaluations of a class and term with how far their grades are
  // entered: {e, saisies, effectif, etat "prevue" | "encours" | "saisie"},
  // by date (undated last), then name. `pupils` are the class's pupils.
  F.planRows = function (evaluations, grades, pupils, f) {
    var ids = new Set((pupils || []).map(function (s) { return String(s.id); }));
    var count = new Map();
    (grades || []).forEach(function (g) {
      if (!g || g.ev == null || !ids.has(String(g.eleve))) return;
      if (typeof g.note !== "number" && !g.abs) return;
      var k = String(g.ev);
      if (!count.has(k)) count.set(k, new Set());
      count.get(k).add(String(g.eleve));
    });
    var rows = (evaluations || []).filter(function (e) {
      return e && String(e.classe) === String(f.classe) && (!f.periode || Number(e.periode) === Number(f.periode)) &&
        (!f.matiere || String(e.matiere) === String(f.matiere)) && (!f.annee || !e.annee || e.annee === f.annee);
    }).map(function (e) {
      var n = count.has(String(e.id)) ? count.get(String(e.id)).size : 0, eff = ids.size;
      return { e: e, saisies: n, effectif: eff, etat: n === 0 ? "prevue" : n < eff ? "encours" : "saisie" };
    });
    return rows.sort(function (a, b) {
      var da = a.e.date || "9999", db = b.e.date || "9999";
      if (da !== db) return da < db ? -1 : 1;
      return L.cmpFr(a.e.nom, b.e.nom);
    });
  };
  F.STATE_NAMES = { prevue: "Prévue", encours: "Saisie en cours", saisie: "Notes saisies" };
  // Weight of each subject's evaluations in a term: {matiere: total}.
  F.weights = function (rows) {
    var out = {};
    rows.forEach(function (r) { var k = String(r.e.matiere); out[k] = (out[k] || 0) + (Number(r.e.poids) || 0); });
    return out;
  };
  // Two evaluations of one class on the same day.
  F.sameDay = function (rows) {
    var by = new Map(), out = new Set();
    rows.forEach(function (r) {
      if (!r.e.date) return;
      if (by.has(r.e.date)) { out.add(r.e.date); }
      by.set(r.e.date, true);
    });
    return out;
  };

  root.OvPupils = F;
  if (typeof module !== "undefined") module.exports = F;
})(typeof window !== "undefined" ? window : globalThis);
