// Pure rules of the spreadsheet import and export: column recognition,
// checks of each imported pupil line, safe cell texts. No DOM here; also
// loadable in Node.
(function (root) {
  "use strict";
  var L = root.OvLogic || (typeof require !== "undefined" ? require("./00-logic.js") : null);
  var S = {};

  S.MAX_LINES = 20000;           // lines of one imported file
  S.MAX_BYTES = 20 * 1024 * 1024; // size of one imported file

  // Columns of a pupil list, in the order of the export. The import
  // recognises each by any of its names (accents, case and blanks ignored),
  // the English titles of an export made in English included.
  S.PUPIL_COLUMNS = [
    { key: "mat", head: "Matricule", names: ["matricule", "mat", "numero matricule", "n matricule", "reg no", "registration number"] },
    { key: "nom", head: "Nom", names: ["nom", "nom de famille", "nom eleve", "surname", "last name"] },
    { key: "prenom", head: "Prénom", names: ["prenom", "prenoms", "prenom s", "first name", "first names"] },
    { key: "sexe", head: "Sexe", names: ["sexe", "genre", "sex", "gender"] },
    { key: "naissance", head: "Date de naissance", names: ["date de naissance", "naissance", "ne le", "ne e le", "date naissance", "date of birth", "birth date"] },
    { key: "lieu", head: "Lieu de naissance", names: ["lieu de naissance", "lieu", "ne a", "ne e a", "place of birth"] },
    { key: "classe", head: "Classe", names: ["classe", "class"] },
    { key: "famille", head: "Famille", names: ["famille", "nom de la famille", "nom famille", "family"] },
    { key: "famcode", head: "Numéro de famille", names: ["numero de famille", "n famille", "code famille", "numero famille", "family no", "family number"] },
    { key: "tel", head: "Téléphone", names: ["telephone", "tel", "portable", "contact", "phone"] },
    { key: "obs", head: "Observations", names: ["observations", "observation", "remarques", "remarks"] }
  ];

  function fold(s) { return L.fold(s).replace(/[^a-z0-9]+/g, " ").trim(); }
  S.foldHead = fold;

  // Text of one cell as read from CSV or from a workbook. A workbook cell
  // may hold a formula: its last computed result is taken, never the
  // formula. Dates become "YYYY-MM-DD" (workbook dates are UTC midnights).
  S.cellText = function (v) {
    if (v == null) return "";
    if (v instanceof Date || Object.prototype.toString.call(v) === "[object Date]") {
      if (isNaN(v.getTime())) return "";
      return v.getUTCFullYear() + "-" + L.pad(v.getUTCMonth() + 1, 2) + "-" + L.pad(v.getUTCDate(), 2);
    }
    if (typeof v === "object") {
      if ("result" in v || "formula" in v || "sharedFormula" in v) return S.cellText(v.result);
      if (Array.isArray(v.richText)) return v.richText.map(function (r) { return r && r.text != null ? String(r.text) : ""; }).join("");
      if ("text" in v) return S.cellText(v.text);
      if ("error" in v) return "";
      return "";
    }
    return String(v);
  };

  // A text written by our own export with a protecting apostrophe (see
  // safeCell) comes back as it was.
  S.unprotect = function (s) {
    s = String(s == null ? "" : s).replace(/^\uFEFF/, "").trim();
    return /^'[=+\-@\t\r]/.test(s) ? s.slice(1) : s;
  };

  // Cell text of a CSV export: a text that a spreadsheet would take for a
  // formula (=, +, -, @, tab, carriage return first) gets an apostrophe.
  S.safeCell = function (v) {
    var s = v == null ? "" : String(v);
    return /^[=+\-@\t\r]/.test(s) ? "'" + s : s;
  };

  // Which column of the header row holds which member: {key: index}.
  // Unknown headers are listed apart; a member named twice takes its
  // first column.
  S.mapHeader = function (header) {
    var map = {}, unknown = [];
    (header || []).forEach(function (hd, i) {
      var f = fold(S.cellText(hd));
      if (!f) return;
      var col = S.PUPIL_COLUMNS.filter(function (c) { return c.names.indexOf(f) >= 0; })[0];
      if (!col) { unknown.push(S.cellText(hd).trim()); return; }
      if (!(col.key in map)) map[col.key] = i;
    });
    return { map: map, unknown: unknown };
  };

  // Sex from the usual spellings; null when not recognised.
  S.parseSex = function (s) {
    var f = fold(s);
    if (["f", "fille", "feminin", "femme"].indexOf(f) >= 0) return "F";
    if (["m", "g", "garcon", "masculin", "homme"].indexOf(f) >= 0) return "M";
    return null;
  };

  // Date of birth: "JJ/MM/AAAA" (also with - or .), "AAAA-MM-JJ", or a
  // spreadsheet serial day number; "" for an empty cell, null when wrong.
  S.parseDate = function (s) {
    s = String(s == null ? "" : s).trim();
    if (!s) return "";
    var y, m, d, r;
    if ((r = /^(\d{4})-(\d{1,2})-(\d{1,2})(?:[T ].*)?$/.exec(s))) { y = +r[1]; m = +r[2]; d = +r[3]; }
    else if ((r = /^(\d{1,2})[\/.\-](\d{1,2})[\/.\-](\d{4})$/.exec(s))) { d = +r[1]; m = +r[2]; y = +r[3]; }
    else if (/^\d{4,5}(\.\d+)?$/.test(s)) {
      var t = new Date(Date.UTC(1899, 11, 30) + Math.floor(Number(s)) * 86400000);
      y = t.getUTCFullYear(); m = t.getUTCMonth() + 1; d = t.getUTCDate();
    } else return null;
    if (y < 1900 || y > 2100 || m < 1 || m > 12 || d < 1) return null;
    var last = new Date(Date.UTC(y, m, 0)).getUTCDate();
    if (d > last) return null;
    return y + "-" + L.pad(m, 2) + "-" + L.pad(d, 2);
  };

  function pupilKey(nom, prenom, naissance) { return fold(nom) + "|" + fold(prenom) + "|" + (naissance || ""); }

  // Checks the lines of an imported pupil list against the school.
  //   rows: array of rows (arrays of cells), the first one the header;
  //   school: {classes, students, families} of the document.
  // Returns {error} when the file cannot be used at all, else
  //   {accepted: [{line, nom, prenom, sexe, naissance, lieu, classe (id),
  //     classeNom, famille (existing id or ""), newFamily (key or ""),
  //     famNom, tel, obs}],
  //    refused: [{line, reason, cells}], families: [{key, nom, tel}],
  //    unknown: [header texts not used]}
  // Line numbers count from 1 with the header as line 1. Empty lines are
  // skipped without a report.
  S.checkPupils = function (rows, school) {
    rows = rows || [];
    school = school || {};
    var hi = 0;
    while (hi < rows.length && !(rows[hi] || []).some(function (c) { return S.cellText(c).trim(); })) hi++;
    if (hi >= rows.length) return { error: "Le fichier est vide." };
    var hd = S.mapHeader(rows[hi]);
    var miss = ["nom", "prenom"].filter(function (k) { return !(k in hd.map); });
    if (miss.length) return { error: "Colonnes introuvables dans la première ligne : " + miss.map(function (k) {
      return S.PUPIL_COLUMNS.filter(function (c) { return c.key === k; })[0].head; }).join(", ") +
      ". La première ligne doit porter les titres des colonnes (Nom, Prénom, Sexe, Date de naissance, Classe, Famille…)." };
    if (rows.length - hi - 1 > S.MAX_LINES) return { error: "Fichier trop long : " + (rows.length - hi - 1) + " lignes (au plus " + S.MAX_LINES + ")." };

    var classes = new Map();
    (school.classes || []).forEach(function (c) { if (c && c.nom) classes.set(fold(c.nom), c); });
    var mats = new Set(), known = new Set();
    (school.students || []).forEach(function (s) {
      if (!s) return;
      if (s.mat) mats.add(String(s.mat).trim().toUpperCase());
      known.add(pupilKey(s.nom, s.prenom, s.naissance || ""));
    });
    var famByCode = new Map(), famByName = new Map();
    (school.families || []).forEach(function (f) {
      if (!f) return;
      if (f.code) famByCode.set(String(f.code).trim().toUpperCase(), f);
      var k = fold(f.nom);
      if (k) famByName.set(k, famByName.has(k) ? null : f);   // null: two families bear that name
    });

    var accepted = [], refused = [], families = [], newFams = new Map(), seen = new Map(), seenMat = new Map();
    for (var i = hi + 1; i < rows.length; i++) {
      var raw = rows[i] || [];
      var line = i + 1;
      var cell = function (k) { return k in hd.map ? S.unprotect(S.cellText(raw[hd.map[k]])) : ""; };
      if (!raw.some(function (c) { return S.cellText(c).trim(); })) continue;
      var cells = raw.map(function (c) { return S.cellText(c); });
      var refuse = function (reason) { refused.push({ line: line, reason: reason, cells: cells }); };
      var nom = cell("nom").replace(/\s+/g, " "), prenom = cell("prenom").replace(/\s+/g, " ");
      if (!nom || !prenom) { refuse(!nom && !prenom ? "nom et prénom manquants" : !nom ? "nom manquant" : "prénom manquant"); continue; }
      if (nom.length > 80 || prenom.length > 80) { refuse("nom ou prénom trop long (80 caractères au plus)"); continue; }
      var sexText = cell("sexe"), sexe = S.parseSex(sexText);
      if (!sexe) { refuse(sexText ? "sexe non reconnu : « " + sexText + " » (F ou M)" : "sexe manquant (F ou M)"); continue; }
      var naissText = "naissance" in hd.map ? S.cellText(raw[hd.map.naissance]).trim() : "";
      var naissance = S.parseDate(naissText);
      if (naissance === null) { refuse("date de naissance invalide : « " + naissText + " » (JJ/MM/AAAA)"); continue; }
      var clText = cell("classe"), cl = null;
      if (clText) {
        cl = classes.get(fold(clText));
        if (!cl) { refuse("classe inconnue : « " + clText + " »"); continue; }
      }
      var mat = cell("mat").toUpperCase();
      if (mat && mats.has(mat)) { refuse("élève déjà inscrit (matricule " + mat + ")"); continue; }
      if (mat && seenMat.has(mat)) { refuse("matricule " + mat + " déjà à la ligne " + seenMat.get(mat)); continue; }
      var key = pupilKey(nom, prenom, naissance);
      if (known.has(key)) { refuse("élève déjà inscrit (même nom, prénom et date de naissance)"); continue; }
      if (seen.has(key)) { refuse("doublon de la ligne " + seen.get(key)); continue; }
      var famCode = cell("famcode").toUpperCase(), famNom = cell("famille").replace(/\s+/g, " "), famille = "", newFamily = "";
      if (famCode) {
        var fc = famByCode.get(famCode);
        if (!fc) { refuse("numéro de famille inconnu : « " + famCode + " »"); continue; }
        famille = fc.id; famNom = fc.nom;
      } else if (famNom) {
        var fk = fold(famNom);
        var fx = famByName.get(fk);
        if (fx === null) { refuse("plusieurs familles s'appellent « " + famNom + " » : indiquez le numéro de famille"); continue; }
        if (fx) { famille = fx.id; famNom = fx.nom; }
        else {
          newFamily = fk;
          if (!newFams.has(fk)) {
            var nf = { key: fk, nom: famNom.toUpperCase(), tel: cell("tel") };
            newFams.set(fk, nf);
            families.push(nf);
          }
          famNom = newFams.get(fk).nom;
        }
      }
      seen.set(key, line);
      if (mat) seenMat.set(mat, line);
      accepted.push({ line: line, nom: nom, prenom: prenom, sexe: sexe, naissance: naissance, lieu: cell("lieu"),
        classe: cl ? cl.id : "", classeNom: cl ? cl.nom : "", famille: famille, newFamily: newFamily, famNom: famNom,
        tel: cell("tel"), obs: cell("obs") });
    }
    return { accepted: accepted, refused: refused, families: families, unknown: hd.unknown };
  };

  // Pupils in the order of the pupil list (name, first name, number), with
  // one collator for the whole sort: thousands of pupils sort at once.
  var collator = null;
  S.sortPupils = function (list) {
    if (!collator) collator = new Intl.Collator("fr", { sensitivity: "base", numeric: true });
    var c = collator.compare;
    return list.slice().sort(function (a, b) {
      return c(String(a.nom || ""), String(b.nom || "")) || c(String(a.prenom || ""), String(b.prenom || "")) || c(String(a.mat || ""), String(b.mat || ""));
    });
  };

  // Rows (header first) of the pupil list as exported.
  S.pupilRows = function (students, classes, families) {
    var cmap = new Map((classes || []).map(function (c) { return [String(c.id), c]; }));
    var fmap = new Map((families || []).map(function (f) { return [String(f.id), f]; }));
    var out = [S.PUPIL_COLUMNS.map(function (c) { return c.head; })];
    S.sortPupils(students || []).forEach(function (s) {
      var c = cmap.get(String(s.classe)), f = fmap.get(String(s.famille));
      out.push([s.mat || "", s.nom || "", s.prenom || "", s.sexe || "", L.frDate(s.naissance || ""), s.lieu || "",
        c ? c.nom : "", f ? f.nom : "", f ? f.code : "", s.tel || "", s.obs || ""]);
    });
    return out;
  };

  // Batches of at most `max` numbers covering `count` numbers.
  S.batches = function (count, max) {
    var out = [];
    for (var left = count; left > 0; left -= max) out.push(Math.min(max, left));
    return out;
  };

  // File name of an export: "eleves-6e-A-20261219.csv".
  S.fileName = function (base, ext, d) {
    var clean = L.fold(base).replace(/[^a-z0-9]+/gi, "-").replace(/^-+|-+$/g, "") || "liste";
    d = d || new Date();
    return clean + "-" + d.getFullYear() + L.pad(d.getMonth() + 1, 2) + L.pad(d.getDate(), 2) + "." + ext;
  };

  root.OvSheets = S;
  if (typeof module !== "undefined") module.exports = S;
})(typeof window !== "undefined" ? window : globalThis);
