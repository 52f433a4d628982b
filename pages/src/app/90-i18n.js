// The language of the signed-in user (member "langue" of his account,
// French when absent): the shell, the menu, every screen, its dialogs and
// its messages are shown in it. Texts typed by users and the network
// module's own texts stay as they are.
(function () {
  "use strict";
  var App = window.OvApp, I = window.OvI18n, U = App.ui, h = U.h;

  App.lang = function () { var u = App.me(); return u ? I.norm(u.langue) : "fr"; };
  App.t = function (text) { return I.t(text, App.lang()); };

  // Texts already put in English: a node is translated once, so that an
  // English text is never taken again for a French one.
  var done = new WeakSet();
  // A word that reads otherwise in one part of a screen (the state "Tenue"
  // of a convocation is no uniform of the fees): under an element marked
  // data-ov-sens="convocations", a text is looked up first as
  // "convocations|text".
  function inSens(node, text) {
    var el = node.nodeType === 1 ? node : node.parentNode;
    var c = el && el.closest ? el.closest("[data-ov-sens]") : null;
    if (c) {
      var m = /^(\s*)([\s\S]*?)(\s*)$/.exec(text), key = c.getAttribute("data-ov-sens") + "|" + m[2], t = App.t(key);
      if (t !== key) return m[1] + t + m[3];
    }
    return App.t(text);
  }
  function translate(el) {
    if (!el || App.lang() === "fr") return;
    var w = document.createTreeWalker(el, NodeFilter.SHOW_TEXT | NodeFilter.SHOW_ELEMENT, {
      acceptNode: function (n) {
        if (n.nodeType === 1) return /^(SCRIPT|STYLE|TEXTAREA)$/.test(n.tagName) || n.hasAttribute("data-ov-brut") ? NodeFilter.FILTER_REJECT : NodeFilter.FILTER_SKIP;
        return NodeFilter.FILTER_ACCEPT;
      } });
    for (var n = w.nextNode(); n; n = w.nextNode()) {
      if (done.has(n)) continue;
      done.add(n);
      var t = inSens(n, n.data);
      if (t !== n.data) n.data = t;
    }
    el.querySelectorAll("[placeholder]").forEach(function (x) {
      if (done.has(x) || x.closest("[data-ov-brut]")) return;
      done.add(x);
      x.placeholder = inSens(x, x.placeholder);
    });
  }
  // The parts of the page in the user's language: the shell, the screen,
  // its dialogs and the passing messages. An element marked data-ov-brut
  // (a user's text shown as it is) is left alone.
  function zones() {
    return [].slice.call(document.querySelectorAll("nav.menu, header.top .who, header.top .brand .muted, h1.title, main.content, .backdrop, #ov-toasts"));
  }
  App.translatePage = function () { zones().forEach(translate); };

  function chooser() {
    var me = App.me();
    var sel = U.select({ "data-t": "langue", "aria-label": "Langue / Language", "data-ov-brut": "" }, I.LANGS, App.lang());
    sel.addEventListener("change", async function () {
      var u = App.me();
      if (!u) return;
      if (sel.value === "fr") delete u.langue; else u.langue = sel.value;
      await App.commit("Langue", (u.login || "") + " : " + sel.value);
      App.render();
    });
    return me ? sel : null;
  }

  var baseRender = App.render;
  App.render = function () {
    baseRender.apply(this, arguments);
    var who = document.querySelector("header.top .who");
    if (who && App.me() && !who.querySelector("[data-t=langue]")) who.insertBefore(chooser(), who.firstChild);
    App.translatePage();
  };
  // Parts drawn later (a filtered list, a dialog) are translated as they come.
  var obs = new MutationObserver(function (muts) {
    if (App.lang() === "fr") return;
    var inZone = zones();
    muts.forEach(function (m) {
      m.addedNodes.forEach(function (n) {
        if (n.nodeType !== 1) return;
        if (inZone.some(function (z) { return z === n || z.contains(n); })) translate(n);
      });
    });
  });
  if (document.body) obs.observe(document.body, { childList: true, subtree: true });
  else document.addEventListener("DOMContentLoaded", function () { obs.observe(document.body, { childList: true, subtree: true }); });
})();
