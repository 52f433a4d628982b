// Starts the application through the network module's opening sequence.
(function () {
  "use strict";
  var App = window.OvApp;
  if (window.OvNet && typeof OvNet.boot === "function") OvNet.boot(App);
  else {
    var el = document.getElementById("app");
    el.textContent = "Impossible de démarrer le logiciel : module réseau absent.";
  }
})();
