// Administration: settings of the families' outside portal. Only the key's
// fingerprint is kept; the server never calls the portal.
(function () {
  "use strict";
  var App = window.OvApp, L = window.OvLogic, P = window.OvPortal, U = App.ui, h = U.h;

  App.register("portail", { title: "Portail des familles", render: function (main) {
    var edit = App.canEdit("portail");
    var s = P.of(App.doc());
    var actif = h("input", { type: "checkbox", checked: s.actif, "data-t": "portail-actif", disabled: !edit });
    var adr = h("input", { value: s.adresse, placeholder: "https://portail.mon-ecole.example", "data-t": "portail-adresse", disabled: !edit });
    var cle = h("input", { type: "password", autocomplete: "new-password", "data-t": "portail-cle", disabled: !edit,
      placeholder: s.cleEmpreinte ? "laisser vide pour garder la clé actuelle" : "16 caractères au moins" });
    var portee = U.select({ "data-t": "portail-portee", disabled: !edit }, [["aucun", "Rien n'est publié"], ["classes", "Les élèves des classes cochées"], ["tous", "Tous les élèves"]], s.portee);
    var boxes = App.sortedClasses().map(function (c) {
      return h("label.check", h("input", { type: "checkbox", value: c.id, checked: s.classes.indexOf(c.id) >= 0, disabled: !edit, "data-t": "portail-classe-" + c.nom }), " " + c.nom);
    });
    var err = h("p.err", { "data-t": "portail-erreur", role: "alert" });
    var pub = P.published(App.doc(), s);
    main.appendChild(h("p.muted", "Le portail des familles est un site extérieur à l'école. Le logiciel en garde ici les réglages ; le serveur de l'école ne l'appelle jamais. " +
      "La clé n'est pas enregistrée : seule son empreinte est gardée, pour reconnaître la clé quand elle est tapée de nouveau."));
    main.appendChild(App.editForm(h("form.card", { "data-t": "portail", onsubmit: async function (e) {
      e.preventDefault();
      err.textContent = "";
      var next = P.of(App.doc());
      next.actif = actif.checked; next.adresse = adr.value.trim(); next.portee = portee.value;
      next.classes = boxes.map(function (b) { return b.querySelector("input"); }).filter(function (i) { return i.checked; }).map(function (i) { return i.value; });
      var msg = next.actif || next.adresse ? P.checkUrl(next.adresse) : "";
      if (!msg && cle.value) msg = P.checkKey(cle.value);
      if (!msg && next.actif && !cle.value && !next.cleEmpreinte) msg = "Indiquez la clé du portail.";
      if (!msg && next.portee === "classes" && !next.classes.length) msg = "Cochez au moins une classe, ou choisissez une autre publication.";
      if (msg) { err.textContent = msg; return; }
      var changedKey = !!cle.value;
      if (changedKey) { next.cleEmpreinte = await P.fingerprint(cle.value); next.cleDate = L.localStamp(); }
      App.doc().portal = next;
      App.unsaved = "";
      var p = P.published(App.doc(), next);
      await App.commit("Portail des familles", (next.actif ? "actif" : "inactif") + " — " + next.adresse + " — " + p.students.length + " élèves et " +
        p.families.length + " familles publiés" + (changedKey ? " — nouvelle clé (empreinte " + next.cleEmpreinte + ")" : ""));
      U.toast("Réglages du portail enregistrés.");
      App.render();
    } },
      h("label.check", actif, " Publier vers le portail"),
      U.field("Adresse du portail", adr, "https:// obligatoire"),
      U.field("Clé du portail", cle, s.cleEmpreinte ? "Clé enregistrée le " + L.frDate(s.cleDate.slice(0, 10)) + " (empreinte " + s.cleEmpreinte + ")" : "Aucune clé enregistrée"),
      U.field("Publication", portee),
      boxes.length ? h("div.inline", { "data-t": "portail-classes" }, boxes) : h("p.muted", "Aucune classe."),
      h("p", { "data-t": "portail-compte" }, "Publiés actuellement : " + pub.students.length + " élève" + (pub.students.length > 1 ? "s" : "") + " et " +
        pub.families.length + " famille" + (pub.families.length > 1 ? "s" : "") + "."),
      err, edit ? h("div.actions", h("button.primary", { type: "submit", "data-t": "enregistrer" }, "Enregistrer")) : null)));
  } });
})();
