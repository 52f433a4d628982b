// Settings of the families' outside portal: its address, the fingerprint of
// its key (the key itself is never kept in the shared document) and which
// pupils and families are published. The server never calls the portal.
// No DOM here; also loadable in Node.
(function (root) {
  "use strict";
  var L = root.OvLogic || (typeof require !== "undefined" ? require("./00-logic.js") : null);
  if (!root.OvFinance && typeof require !== "undefined") require("./04-finance.js");
  var P = {};

  if (L.addRights) L.addRights("portail", ["Administrateur", "Direction"], ["Direction"]);

  // The portal's address: "" when acceptable, else the French reason.
  P.checkUrl = function (text) {
    var s = String(text || "").trim();
    if (!s) return "Indiquez l'adresse du portail.";
    var m = /^([a-z][a-z0-9+.-]*):\/\/([^\/?#]*)(.*)$/i.exec(s);
    if (!m) return "Adresse invalide : elle commence par https://";
    if (m[1].toLowerCase() !== "https") return "Le portail doit être joint en https:// (les données des familles ne circulent jamais en clair).";
    if (m[2].indexOf("@") >= 0) return "L'adresse ne doit pas contenir d'identifiant ni de mot de passe.";
    if (!/^[a-z0-9.-]+(:\d{1,5})?$/i.test(m[2]) || !/[a-z0-9]/i.test(m[2])) return "Adresse invalide : nom du serveur incorrect.";
    return "";
  };
  P.checkKey = function (key) {
    var k = String(key || "");
    if (k.length < 16) return "La clé du portail doit compter au moins 16 caractères.";
    if (/\s/.test(k)) return "La clé du portail ne doit pas contenir d'espace.";
    return "";
  };
  // Fingerprint of the key kept instead of the key: the first 16 hex digits
  // of its SHA-256, enough to tell whether a key typed later is the same.
  P.fingerprint = async function (key) {
    var c = root.crypto && root.crypto.subtle ? root.crypto : null;
    var buf = await c.subtle.digest("SHA-256", new TextEncoder().encode(String(key)));
    return Array.from(new Uint8Array(buf)).slice(0, 8).map(function (b) { return (b < 16 ? "0" : "") + b.toString(16); }).join("");
  };

  // The settings of the document with their defaults.
  P.of = function (doc) {
    var p = doc && doc.portal && typeof doc.portal === "object" ? doc.portal : {};
    return { actif: !!p.actif, adresse: p.adresse || "", cleEmpreinte: p.cleEmpreinte || "", cleDate: p.cleDate || "",
      portee: ["aucun", "classes", "tous"].indexOf(p.portee) >= 0 ? p.portee : "aucun",
      classes: Array.isArray(p.classes) ? p.classes.slice() : [], exclus: Array.isArray(p.exclus) ? p.exclus.slice() : [] };
  };

  // Pupils and families published under the settings: the pupils of the
  // scope less the excluded ones, and their families.
  P.published = function (doc, s) {
    var students = Array.isArray(doc.students) ? doc.students : [];
    if (!s.actif || s.portee === "aucun") return { students: [], families: [] };
    var cl = new Set(s.classes.map(String)), ex = new Set(s.exclus.map(String));
    var st = students.filter(function (x) {
      return x && !ex.has(String(x.id)) && (s.portee === "tous" || cl.has(String(x.classe)));
    });
    var fam = new Set();
    st.forEach(function (x) { if (x.famille) fam.add(String(x.famille)); });
    var families = (Array.isArray(doc.families) ? doc.families : []).filter(function (f) { return f && fam.has(String(f.id)); });
    return { students: st, families: families };
  };

  root.OvPortal = P;
  if (typeof module !== "undefined") module.exports = P;
})(typeof window !== "undefined" ? window : globalThis);
