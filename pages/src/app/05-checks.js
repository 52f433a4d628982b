// Consistency checks of the school's document: each finding says what is
// wrong and carries the repair that puts it right. Findings and repairs are
// plain data and functions on the document's lists. No DOM here; also
// loadable in Node.
(function (root) {
  "use strict";
  var L = root.OvLogic || (typeof require !== "undefined" ? require("./00-logic.js") : null);
  if (!root.OvFinance && typeof require !== "undefined") require("./04-finance.js");
  var K = {};

  if (L.addRights) L.addRights("coherence", ["Administrateur", "Direction"], []);

  function list(doc, name) { return Array.isArray(doc[name]) ? doc[name] : []; }
  function ids(doc, name) {
    var s = new Set();
    list(doc, name).forEach(function (x) { if (x && x.id != null) s.add(String(x.id)); });
    return s;
  }
  function has(v) { return v != null && v !== ""; }
  // Removes the elements of a list that match; returns how many.
  function removeWhere(doc, name, pred) {
    var l = list(doc, name), n = 0;
    for (var i = l.length - 1; i >= 0; i--) if (pred(l[i])) { l.splice(i, 1); n++; }
    return n;
  }

  // The findings, in a fixed order of kinds. Each finding:
  //   {kind, key (stable, for the screen), text, action (button label),
  //    needs ("" or "mat": the repair needs new registration numbers),
  //    count, fix(doc, extra) -> journal text, admin (true: the repair
  //    changes what only the administrator may change, accounts or a
  //    payment already recorded)}
  K.check = function (doc) {
    doc = doc || {};
    var out = [];
    var classIds = ids(doc, "classes"), stuIds = ids(doc, "students"), famIds = ids(doc, "families"), subIds = ids(doc, "subjects");
    var push = function (f) { out.push(f); };

    // Pupils attached to a class that does not exist (one finding for all:
    // a class removed by an older page may leave hundreds).
    var badClass = list(doc, "students").filter(function (s) { return s && has(s.classe) && !classIds.has(String(s.classe)); });
    if (badClass.length) push({ kind: "eleve-classe", key: "eleve-classe", count: badClass.length, needs: "",
      text: badClass.length === 1
        ? "L'élève " + L.studentName(badClass[0]) + " (" + (badClass[0].mat || "sans matricule") + ") est inscrit dans une classe qui n'existe plus."
        : badClass.length + " élèves sont inscrits dans une classe qui n'existe plus : " +
          badClass.slice(0, 5).map(function (s) { return L.studentName(s); }).join(", ") + (badClass.length > 5 ? "…" : "") + ".",
      action: badClass.length === 1 ? "Le mettre « sans classe »" : "Les mettre « sans classe »",
      fix: function (d) {
        var cl = ids(d, "classes"), done = [];
        list(d, "students").forEach(function (x) { if (x && has(x.classe) && !cl.has(String(x.classe))) { x.classe = ""; done.push(L.studentName(x)); } });
        return done.length === 1 ? done[0] + " mis sans classe" : done.length + " élèves mis sans classe";
      } });
    // Pupils without a class (a choice to make, the pupil's file opens).
    var noClass = list(doc, "students").filter(function (s) { return s && !has(s.classe); });
    if (noClass.length) push({ kind: "eleve-sans-classe", key: "eleve-sans-classe", count: noClass.length, needs: "",
      text: noClass.length + " élève" + (noClass.length > 1 ? "s n'ont" : " n'a") + " pas de classe : " +
        noClass.slice(0, 5).map(function (s) { return L.studentName(s); }).join(", ") + (noClass.length > 5 ? "…" : "") + ".",
      action: "Ouvrir la fiche", open: noClass[0].id, target: noClass[0].id, fix: null });

    // Pupils attached to a family that does not exist.
    var badFam = list(doc, "students").filter(function (s) { return s && has(s.famille) && !famIds.has(String(s.famille)); });
    if (badFam.length) push({ kind: "eleve-famille", key: "eleve-famille", count: badFam.length, needs: "",
      text: badFam.length + " élève" + (badFam.length > 1 ? "s sont rattachés" : " est rattaché") + " à une famille qui n'existe plus.",
      action: "Les détacher de cette famille",
      fix: function (d) {
        var n = 0;
        list(d, "students").forEach(function (s) { if (s && has(s.famille) && !ids(d, "families").has(String(s.famille))) { s.famille = ""; n++; } });
        return n + " élève(s) détaché(s) d'une famille inconnue";
      } });

    // Duplicate registration numbers: the first pupil keeps the number.
    var byMat = new Map();
    list(doc, "students").forEach(function (s) {
      if (!s || !has(s.mat)) return;
      var k = String(s.mat).trim().toUpperCase();
      if (!byMat.has(k)) byMat.set(k, []);
      byMat.get(k).push(s);
    });
    byMat.forEach(function (group, mat) {
      if (group.length < 2) return;
      var others = group.slice(1);
      push({ kind: "matricule-double", key: "matricule-double|" + mat, count: others.length, needs: "mat",
        text: "Le matricule " + mat + " est porté par " + group.length + " élèves : " + group.map(function (s) { return L.studentName(s); }).join(", ") + ".",
        action: "Donner un nouveau matricule à " + (others.length > 1 ? "ceux qui suivent le premier" : L.studentName(others[0])),
        fix: function (d, mats) {
          var done = [];
          others.forEach(function (o, i) {
            var x = list(d, "students").filter(function (y) { return y && String(y.id) === String(o.id); })[0];
            if (x && mats && mats[i]) { x.mat = mats[i]; done.push(L.studentName(x) + " → " + mats[i]); }
          });
          return "matricule " + mat + " en double : " + done.join(", ");
        } });
    });

    // Subjects of a class that does not exist (with their grades).
    var badSub = list(doc, "subjects").filter(function (m) { return m && !classIds.has(String(m.classe)); });
    if (badSub.length) push({ kind: "matiere-classe", key: "matiere-classe", count: badSub.length, needs: "",
      text: badSub.length + " matière" + (badSub.length > 1 ? "s appartiennent" : " appartient") + " à une classe qui n'existe plus : " +
        badSub.slice(0, 5).map(function (m) { return m.nom; }).join(", ") + ".",
      action: "Supprimer ces matières et leurs notes",
      fix: function (d) {
        var cl = ids(d, "classes"), gone = new Set();
        var n = removeWhere(d, "subjects", function (m) { if (m && !cl.has(String(m.classe))) { gone.add(String(m.id)); return true; } return false; });
        var g = removeWhere(d, "grades", function (x) { return x && gone.has(String(x.matiere)); });
        return n + " matière(s) et " + g + " note(s) supprimées";
      } });

    // Grades of an unknown pupil or an unknown subject.
    var badGrades = list(doc, "grades").filter(function (g) {
      return g && (!stuIds.has(String(g.eleve)) || !subIds.has(String(g.matiere)));
    });
    if (badGrades.length) push({ kind: "notes-orphelines", key: "notes-orphelines", count: badGrades.length, needs: "",
      text: badGrades.length + " note" + (badGrades.length > 1 ? "s concernent" : " concerne") + " un élève ou une matière qui n'existe plus.",
      action: "Supprimer ces notes",
      fix: function (d) {
        var st = ids(d, "students"), su = ids(d, "subjects");
        return removeWhere(d, "grades", function (g) { return g && (!st.has(String(g.eleve)) || !su.has(String(g.matiere))); }) + " note(s) orpheline(s) supprimée(s)";
      } });

    // Payments of an unknown pupil: kept (money is never erased), attached
    // to the pupil's family when it is known.
    var badPay = list(doc, "payments").filter(function (p) { return p && has(p.eleve) && !stuIds.has(String(p.eleve)); });
    if (badPay.length) {
      var withFam = badPay.filter(function (p) { return has(p.famille) && famIds.has(String(p.famille)); });
      push({ kind: "paiement-eleve", key: "paiement-eleve", count: badPay.length, needs: "", admin: true,
        text: badPay.length + " paiement" + (badPay.length > 1 ? "s concernent" : " concerne") + " un élève qui n'existe plus (reçus " +
          badPay.slice(0, 5).map(function (p) { return L.fmtRecu(p.recu); }).join(", ") + (badPay.length > 5 ? "…" : "") + ")" +
          (withFam.length ? " ; " + withFam.length + (withFam.length > 1 ? " peuvent être rattachés" : " peut être rattaché") + " à la famille de l'élève." : " ; aucune famille connue : vérifiez-les dans le journal."),
        action: withFam.length ? "Rattacher à la famille" : "", fix: withFam.length ? function (d) {
          var st = ids(d, "students"), fa = ids(d, "families"), n = 0;
          list(d, "payments").forEach(function (p) {
            if (p && has(p.eleve) && !st.has(String(p.eleve)) && has(p.famille) && fa.has(String(p.famille))) { p.eleveSupprime = p.eleve; delete p.eleve; n++; }
          });
          return n + " paiement(s) rattaché(s) à la famille";
        } : null });
    }

    // Guardians of an unknown family.
    var badG = list(doc, "guardians").filter(function (g) { return g && !famIds.has(String(g.famille)); });
    if (badG.length) push({ kind: "tuteur-famille", key: "tuteur-famille", count: badG.length, needs: "",
      text: badG.length + " tuteur" + (badG.length > 1 ? "s appartiennent" : " appartient") + " à une famille qui n'existe plus : " +
        badG.slice(0, 5).map(function (g) { return g.nom + " (" + (g.code || "") + ")"; }).join(", ") + ".",
      action: "Supprimer ces tuteurs",
      fix: function (d) {
        var fa = ids(d, "families");
        return removeWhere(d, "guardians", function (g) { return g && !fa.has(String(g.famille)); }) + " tuteur(s) supprimé(s)";
      } });

    // Accounts linked to a pupil or a family that does not exist.
    var badU = list(doc, "users").filter(function (u) {
      return u && ((has(u.famille) && !famIds.has(String(u.famille))) || (has(u.eleve) && !stuIds.has(String(u.eleve))));
    });
    if (badU.length) push({ kind: "compte-lien", key: "compte-lien", count: badU.length, needs: "", admin: true,
      text: badU.length + " compte" + (badU.length > 1 ? "s sont liés" : " est lié") + " à un élève ou une famille qui n'existe plus : " +
        badU.map(function (u) { return u.login; }).join(", ") + ".",
      action: "Retirer ces liens",
      fix: function (d) {
        var st = ids(d, "students"), fa = ids(d, "families"), n = 0;
        list(d, "users").forEach(function (u) {
          if (!u) return;
          if (has(u.famille) && !fa.has(String(u.famille))) { u.famille = ""; n++; }
          if (has(u.eleve) && !st.has(String(u.eleve))) { u.eleve = ""; n++; }
        });
        return n + " lien(s) de compte retiré(s)";
      } });

    // Families without any pupil (a family may wait for its children: the
    // repair is offered, not advised).
    var kids = new Set(list(doc, "students").map(function (s) { return s && String(s.famille); }));
    var payers = new Set(list(doc, "payments").map(function (p) { return p && String(p.famille); }));
    var empty = list(doc, "families").filter(function (f) { return f && !kids.has(String(f.id)) && !payers.has(String(f.id)); });
    if (empty.length) push({ kind: "famille-vide", key: "famille-vide", count: empty.length, needs: "",
      text: empty.length + " famille" + (empty.length > 1 ? "s n'ont" : " n'a") + " ni enfant inscrit ni paiement : " +
        empty.slice(0, 5).map(function (f) { return f.nom + " (" + f.code + ")"; }).join(", ") + (empty.length > 5 ? "…" : "") + ".",
      action: "Supprimer ces familles et leurs tuteurs",
      fix: function (d) {
        var k = new Set(list(d, "students").map(function (s) { return s && String(s.famille); }));
        var p = new Set(list(d, "payments").map(function (x) { return x && String(x.famille); }));
        var gone = new Set();
        var n = removeWhere(d, "families", function (f) { if (f && !k.has(String(f.id)) && !p.has(String(f.id))) { gone.add(String(f.id)); return true; } return false; });
        var g = removeWhere(d, "guardians", function (x) { return x && gone.has(String(x.famille)); });
        return n + " famille(s) vide(s) et " + g + " tuteur(s) supprimés";
      } });

    return out;
  };

  root.OvChecks = K;
  if (typeof module !== "undefined") module.exports = K;
})(typeof window !== "undefined" ? window : globalThis);
