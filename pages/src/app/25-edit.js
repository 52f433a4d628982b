// Editing a record that other posts may change at the same time: a dialog
// writes only the fields the user changed, and when the record changed
// elsewhere since the dialog opened, the user chooses field by field before
// anything is written. The journal line names the fields in French with
// their values before and after.
(function () {
  "use strict";
  var App = window.OvApp, L = window.OvLogic, U = App.ui, h = U.h;

  // The other posts' latest changes, fetched before comparing (one exchange;
  // nothing happens when the server is away).
  App.fetchLatest = function () {
    if (!window.OvNet || !OvNet.save) return Promise.resolve();
    return OvNet.save().then(function () {}, function () {});
  };

  // Removes the element of that id from a list of the working copy. The
  // copy may have been rebuilt since a dialog opened, so the dialog's own
  // object is never looked for: false when nothing has that id any more.
  App.removeById = function (listName, id) {
    var l = App.list(listName);
    for (var i = 0; i < l.length; i++) if (l[i] && String(l[i].id) === String(id)) { l.splice(i, 1); return true; }
    return false;
  };
  App.GONE = "Cette fiche a été supprimée sur un autre poste.";

  // fields: [{k, label, get(rec) (default rec[k]), fmt(value) (default the value)}].
  App.recordEdit = function (listName, rec, fields) {
    var get = function (f, r) { return f.get ? f.get(r) : (r[f.k] == null ? "" : r[f.k]); };
    var labels = {}, fmt = {}, keys = [];
    fields.forEach(function (f) { labels[f.k] = f.label; keys.push(f.k); if (f.fmt) fmt[f.k] = f.fmt; });
    var open = {};
    fields.forEach(function (f) { open[f.k] = get(f, rec); });
    var id = rec.id;
    return {
      labels: labels,
      fmt: fmt,
      text: function (changes) { return L.changeText(changes, labels, fmt); },
      // Resolves {rec, changes} (changes already written into the record),
      // {err} or {cancelled: true}.
      save: async function (typed) {
        await App.fetchLatest();
        var cur = App.byId(listName, id);
        if (!cur) return { err: "Cette fiche a été supprimée sur un autre poste : vos changements ne sont pas enregistrés." };
        var now = {};
        fields.forEach(function (f) { now[f.k] = get(f, cur); });
        var plan = L.editPlan(open, now, typed, keys);
        var changes = plan.changes;
        if (plan.conflicts.length || plan.others.length) {
          var choice = await conflictDialog(plan, labels, fmt);
          if (!choice) return { cancelled: true };
          changes = L.resolvePlan(plan, choice);
          cur = App.byId(listName, id);
          if (!cur) return { err: "Cette fiche a été supprimée sur un autre poste : vos changements ne sont pas enregistrés." };
        }
        changes.forEach(function (c) {
          var f = fields.filter(function (x) { return x.k === c.k; })[0];
          if (f && f.set) f.set(cur, c.after);
          else if (c.after === "" || c.after == null) delete cur[c.k];
          else cur[c.k] = c.after;
        });
        return { rec: cur, changes: changes };
      }
    };
  };

  // The fields of a user account that its dialog changes (the password apart).
  App.userEdit = function (u) {
    return App.recordEdit("users", u, [{ k: "nom", label: "Nom affiché" }, { k: "login", label: "Identifiant" }, { k: "role", label: "Rôle" },
      { k: "famille", label: "Famille rattachée", fmt: function (v) { var f = App.byId("families", v); return f ? f.nom + " (" + f.code + ")" : v ? "" : "aucune"; } },
      { k: "eleve", label: "Élève rattaché", fmt: function (v) { var e = App.byId("students", v); return e ? L.studentName(e) : v ? "" : "aucun"; } },
      { k: "off", label: "Compte", get: function (r) { return !!r.off; }, fmt: function (v) { return v ? "désactivé" : "actif"; },
        set: function (r, v) { if (v) r.off = true; else delete r.off; } }]);
  };

  App.askConflicts = function (plan, labels, fmt) { return conflictDialog(plan, labels, fmt || {}); };

  // One line per field that differs: the value when the dialog opened, the
  // user's and the other post's, with the choice between the last two.
  function conflictDialog(plan, labels, fmt) {
    var show = function (k, v) { var t = fmt[k] ? fmt[k](v) : v; return t == null || t === "" ? "(vide)" : String(t); };
    var radios = {};
    var row = function (k, open, mine, theirs, dflt) {
      var name = "choix-" + k;
      var rm = h("input", { type: "radio", name: name, value: "mine", checked: dflt === "mine", "data-t": "garder-mien-" + k });
      var rt = h("input", { type: "radio", name: name, value: "theirs", checked: dflt === "theirs", "data-t": "garder-autre-" + k });
      radios[k] = [rm, rt];
      return h("tr", { "data-t": "conflit-" + k }, h("th", labels[k] || ""), h("td", show(k, open)),
        h("td", h("label.check", rm, " " + show(k, mine))), h("td", h("label.check", rt, " " + show(k, theirs))));
    };
    var rows = plan.conflicts.map(function (c) { return row(c.k, c.open, c.mine, c.theirs, "mine"); })
      .concat(plan.others.map(function (c) { return row(c.k, c.open, c.open, c.theirs, "theirs"); }));
    var body = [h("p", "Cette fiche a été modifiée sur un autre poste pendant que vous la modifiiez. Choisissez, pour chaque champ, la valeur à garder :"),
      U.table(["Champ", "À l'ouverture", "Votre valeur", "Autre poste"], rows, "conflits")];
    return U.dialog({ title: "Modifiée sur un autre poste", t: "dialogue-conflit", wide: true, body: body,
      buttons: [{ text: "Annuler" }, { text: "Enregistrer ces valeurs", value: "ok", cls: "primary", submit: true, t: "enregistrer" }] })
      .then(function (v) {
        if (v !== "ok") return null;
        var choice = {};
        Object.keys(radios).forEach(function (k) { choice[k] = radios[k][1].checked ? "theirs" : "mine"; });
        return choice;
      });
  }
})();
