// Administration: consistency checks of the document, each finding with
// its repair.
(function () {
  "use strict";
  var App = window.OvApp, L = window.OvLogic, K = window.OvChecks, U = App.ui, h = U.h;

  // `n` registration numbers from the server that no pupil bears yet (a
  // document brought in from elsewhere may hold numbers beyond the
  // server's counter); null when the server cannot hand them out.
  async function newMats(n) {
    var out = [], annee = App.school().annee || L.schoolYearOf(new Date());
    var used = new Set(App.list("students").map(function (s) { return String(s && s.mat || "").toUpperCase(); }));
    var skipped = false;
    for (var round = 0; out.length < n && round < 200; round++) {
      // Once numbers in use were met, the next ones likely are too: larger batches.
      var k = skipped ? 100 : Math.min(100, n - out.length);
      var r = window.OvNet && OvNet.call ? await OvNet.call("reserve", { name: "mat", n: k }) : null;
      if (!r || r.status !== 200 || !r.data || typeof r.data.from !== "number") return null;
      for (var i = 0; i < k && out.length < n; i++) {
        var m = L.fmtMat(annee, r.data.from + i);
        if (!used.has(m.toUpperCase())) { out.push(m); used.add(m.toUpperCase()); } else skipped = true;
      }
    }
    return out.length === n ? out : null;
  }

  async function repair(key, btn) {
    // Checked again on the document as it is now.
    var f = K.check(App.doc()).filter(function (x) { return x.key === key; })[0];
    if (!f) { App.render(); return; }
    if (f.open) { var s = App.byId("students", f.open); if (s) App.studentDialog(s); return; }
    if (!f.fix || (f.admin && App.role() !== "Administrateur")) return;
    if (!(await U.confirm("Réparer", f.text + " — " + f.action + " ?", "Réparer"))) return;
    btn.disabled = true;
    var extra;
    if (f.needs === "mat") {
      extra = await newMats(f.count);
      if (!extra) { btn.disabled = false; U.toast("Le serveur de l'école n'a pas pu attribuer de matricule : rien n'a été changé. Réessayez dans un instant.", "err"); return; }
    }
    var what = f.fix(App.doc(), extra);
    await App.commit("Réparation du document", what);
    U.toast("Réparé : " + what + ".");
    App.render();
  }

  App.register("coherence", { title: "Contrôle de cohérence", render: function (main) {
    var t0 = performance.now();
    var found = K.check(App.doc());
    var ms = Math.round(performance.now() - t0);
    main.appendChild(h("p.muted", "Le contrôle vérifie que chaque élève, note, matière, paiement, tuteur et compte renvoie à des fiches qui existent, " +
      "et que les matricules sont uniques. Il se relance à chaque modification reçue d'un autre poste."));
    main.appendChild(h("div.toolbar", U.btn("Relancer le contrôle", function () { App.render(); }, "", "coherence-relancer"),
      h("span.small.muted", { "data-t": "coherence-duree" }, App.list("students").length + " élèves, " + App.list("grades").length + " notes, " +
        App.list("payments").length + " paiements contrôlés en " + ms + " ms")));
    if (!found.length) { main.appendChild(h("p.card.ok", { "data-t": "coherence-ok" }, "Aucune anomalie : le document est cohérent.")); return; }
    var edit = App.canEdit("coherence");
    main.appendChild(h("ul.checks", { "data-t": "coherence-liste" }, found.map(function (f) {
      // The server lets only the administrator change accounts and recorded payments.
      if (f.admin && f.fix && edit && App.role() !== "Administrateur")
        return h("li.card", { "data-t": "constat-" + f.kind }, h("p", f.text),
          h("p.small.muted", { "data-t": "reparer-admin-" + f.kind }, "Réparation réservée à l'administrateur."));
      return h("li.card", { "data-t": "constat-" + f.kind },
        h("p", f.text),
        f.action && (f.fix || f.open) && edit ? U.btn(f.action, function (e) { repair(f.key, e.target); }, f.open ? "" : "primary", "reparer-" + f.kind) :
          h("p.small.muted", f.fix || f.open ? "" : "Aucune réparation automatique : à vérifier à la main."));
    })));
  } });
})();
