// The "?" button beside each screen's title: the guide's sections for that
// screen in a dialog.
(function () {
  "use strict";
  var App = window.OvApp, H = window.OvHelp, U = App.ui, h = U.h;
  App.helpFor = function (view) {
    if (!App.guideSections) return null;
    return U.btn("?", function () {
      var secs = H.sectionsFor(view, App.guideSections());
      U.dialog({ title: "Aide — " + ((App.views[view] || {}).title || ""), t: "dialogue-aide", wide: true,
        body: [secs.map(function (s) { return h("section.guide", h("h3", s[0]), s[1].map(function (p) { return h("p", p); })); }),
          h("p.small", "Tout le guide : Général › Guide d'utilisation.")],
        buttons: [{ text: "Fermer", cls: "primary" }] });
    }, "ghost.help.noprint", "aide");
  };
  App.guideMore = App.guideMore || [];
  App.guideMore.push(["Aide", [
    "Le bouton « ? » à côté du titre de chaque écran ouvre les passages de ce guide qui expliquent cet écran ; le guide complet reste dans Général › Guide d'utilisation."]]);
})();
