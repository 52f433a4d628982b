// Small DOM toolkit of the application: element builder, dialogs, messages.
// User data always goes through text nodes, never through HTML.
(function () {
  "use strict";
  var App = window.OvApp = window.OvApp || {};
  var U = App.ui = {};

  // h("div.cls", {attrs}, child, ...): children are nodes, texts or arrays.
  U.h = function (sel, attrs) {
    var parts = String(sel).split(".");
    var el = document.createElement(parts[0] || "div");
    if (parts.length > 1) el.className = parts.slice(1).join(" ");
    var start = 1;
    if (attrs && typeof attrs === "object" && !(attrs instanceof Node) && !Array.isArray(attrs)) {
      start = 2;
      Object.keys(attrs).forEach(function (k) {
        var v = attrs[k];
        if (v == null || v === false) return;
        if (k.slice(0, 2) === "on" && typeof v === "function") el.addEventListener(k.slice(2), v);
        else if (k === "value") el.value = v;
        else if (k === "checked") el.checked = !!v;
        else if (k === "class") el.className += (el.className ? " " : "") + v;
        else el.setAttribute(k, v === true ? "" : String(v));
      });
    }
    for (var i = start; i < arguments.length; i++) U.add(el, arguments[i]);
    return el;
  };
  U.add = function (el, c) {
    if (c == null || c === false) return el;
    if (Array.isArray(c)) { c.forEach(function (x) { U.add(el, x); }); return el; }
    el.appendChild(c instanceof Node ? c : document.createTextNode(String(c)));
    return el;
  };
  U.clear = function (el) { while (el.firstChild) el.removeChild(el.firstChild); return el; };

  // Labelled field for forms.
  U.field = function (label, input, hint) {
    return U.h("label.field", U.h("span.lbl", label), input, hint ? U.h("span.hint", hint) : null);
  };
  U.select = function (attrs, options, value) {
    var s = U.h("select", attrs);
    options.forEach(function (o) {
      var opt = U.h("option", { value: o[0] }, o[1]);
      if (String(o[0]) === String(value == null ? "" : value)) opt.selected = true;
      s.appendChild(opt);
    });
    return s;
  };
  // A button whose action returns a promise (a save, a call to the server)
  // stays disabled until that promise settles: a double click saves once.
  U.btn = function (text, onclick, cls, t) {
    var act = onclick && function (e) {
      var b = e.currentTarget, r = onclick.apply(this, arguments);
      if (r && typeof r.then === "function" && b) {
        b.disabled = true;
        var done = function () { b.disabled = false; };
        r.then(done, done);
      }
      return r;
    };
    return U.h("button" + (cls ? "." + cls : ""), { type: "button", onclick: act, "data-t": t || null }, text);
  };

  // ---- messages ---------------------------------------------------------
  U.toast = function (text, kind) {
    var box = document.getElementById("ov-toasts");
    if (!box) { box = U.h("div", { id: "ov-toasts", "aria-live": "polite" }); document.body.appendChild(box); }
    // Errors in red, warnings in amber, neutral notes in grey, the rest (successes) in green.
    kind = kind || "ok";
    var t = U.h("div.toast." + kind, { "data-t": "message", "data-genre": kind }, text);
    box.appendChild(t);
    // At most three on screen: the oldest go first.
    var shown = box.querySelectorAll(".toast:not(.gone)");
    for (var i = 0; i < shown.length - 3; i++) shown[i].remove();
    setTimeout(function () { t.classList.add("gone"); setTimeout(function () { t.remove(); }, 400); }, kind === "err" ? 7000 : 3500);
  };

  // ---- dialogs ----------------------------------------------------------
  var open = 0;
  U.dialogOpen = function () { return open > 0; };
  // Modal dialog. body: node; buttons: [{text, value, cls, t}]; onOk(value)
  // may return a text (error, dialog stays) or a promise of one.
  U.dialog = function (opts) {
    return new Promise(function (resolve) {
      open++;
      var err = U.h("p.err", { "data-t": "dialogue-erreur", role: "alert" });
      var done = false;
      var close = function (v) {
        if (done) return;
        done = true; open--;
        back.remove();
        document.removeEventListener("keydown", onKey, true);
        resolve(v);
      };
      var busy = false;
      var run = async function (b) {
        if (busy) return;   // a second Enter or click while the first save runs
        if (b.value === undefined || !opts.onOk) { close(b.value); return; }
        busy = true;
        err.textContent = "";
        btns.querySelectorAll("button").forEach(function (x) { x.disabled = true; });
        var r;
        try { r = await opts.onOk(b.value); } catch (e) { r = (e && e.message) || String(e); }
        busy = false;
        btns.querySelectorAll("button").forEach(function (x) { x.disabled = false; });
        if (r === false) return;
        if (typeof r === "string" && r) { err.textContent = r; return; }
        close(r === undefined ? b.value : r);
      };
      var btns = U.h("div.actions", (opts.buttons || [{ text: "Fermer" }]).map(function (b) {
        return U.h("button" + (b.cls ? "." + b.cls : ""), { type: b.submit ? "submit" : "button", "data-t": b.t || null,
          onclick: b.submit ? null : function () { run(b); } }, b.text);
      }));
      var form = U.h("form.dlg" + (opts.wide ? ".wide" : ""), { "data-t": opts.t || "dialogue", role: "dialog", "aria-modal": "true",
        onsubmit: function (e) {
          e.preventDefault();
          var sb = (opts.buttons || []).filter(function (b) { return b.submit; })[0];
          if (sb) run(sb);
        } },
        U.h("h2", opts.title || ""), opts.body || null, err, btns);
      var back = U.h("div.backdrop", form);
      var onKey = function (e) {
        var all = document.querySelectorAll(".backdrop");
        if (e.key === "Escape" && all[all.length - 1] === back) { e.preventDefault(); e.stopPropagation(); close(undefined); }
      };
      document.addEventListener("keydown", onKey, true);
      document.body.appendChild(back);
      var first = form.querySelector("input:not([type=hidden]):not([disabled]),select,textarea");
      (first || form.querySelector("button")).focus();
    });
  };
  U.confirm = function (title, text, okText) {
    return U.dialog({ title: title, t: "confirmation", body: U.h("p", text),
      buttons: [{ text: "Annuler", value: false }, { text: okText || "Confirmer", value: true, cls: "primary", t: "confirmer", submit: true }] })
      .then(function (v) { return v === true; });
  };
  U.askPassword = function (title, text) {
    var inp = U.h("input", { type: "password", autocomplete: "off", "data-t": "mot-de-passe-sauvegarde" });
    return U.dialog({ title: title, t: "dialogue-mot-de-passe", body: [U.h("p", text), U.field("Mot de passe", inp)],
      buttons: [{ text: "Annuler", value: undefined }, { text: "Valider", value: true, cls: "primary", submit: true, t: "valider" }],
      onOk: function () { if (!inp.value) return "Tapez le mot de passe."; } })
      .then(function (v) { return v === true ? inp.value : null; });
  };

  // Pager under a list: « Précédent  page x / y  Suivant ».
  U.pager = function (pg, go) {
    if (pg.pages <= 1) return U.h("div.pager", pg.total + " élément" + (pg.total > 1 ? "s" : ""));
    return U.h("div.pager",
      U.btn("‹ Précédent", function () { go(pg.page - 1); }, pg.page <= 1 ? "ghost.off" : "ghost", "page-precedente"),
      U.h("span", " Page " + pg.page + " / " + pg.pages + " · " + pg.total + " éléments "),
      U.btn("Suivant ›", function () { go(pg.page + 1); }, pg.page >= pg.pages ? "ghost.off" : "ghost", "page-suivante"));
  };

  U.debounce = function (fn, ms) {
    var t = null;
    return function () {
      var a = arguments, self = this;
      clearTimeout(t);
      t = setTimeout(function () { fn.apply(self, a); }, ms);
    };
  };

  U.download = function (name, text, type) {
    var blob = new Blob([text], { type: type || "application/octet-stream" });
    var a = U.h("a", { href: URL.createObjectURL(blob), download: name });
    document.body.appendChild(a);
    a.click();
    setTimeout(function () { URL.revokeObjectURL(a.href); a.remove(); }, 1000);
  };

  U.table = function (heads, rows, t) {
    return U.h("table.list", { "data-t": t || null },
      U.h("thead", U.h("tr", heads.map(function (x) { return U.h("th", x); }))),
      U.h("tbody", rows));
  };
})();
