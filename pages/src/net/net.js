// The network module of the page: opening sequence (network key or remote
// sign-in), the exchange with the school server every 2.5 s (its rules in
// sync.js), the edits kept in the browser, the general call, the screens
// and the status badge.
var OvNet = (function () {
  "use strict";

  var TICK_MS = 2500;
  var REDRAW_POLL_MS = 300;

  var T = {
    noReply: "Serveur injoignable",
    key401: "Clé refusée",
    resync: "Resynchronisation",
    serverErr: "Erreur serveur ",
    keyTitle: "Réseau de l'école",
    keyIntro: "Pour utiliser le logiciel sur ce poste, tapez la clé réseau affichée sur la fenêtre du serveur de l'école. Ce poste sera ensuite reconnu pendant 90 jours.",
    keyLabel: "Clé réseau",
    keyShort: "Tapez la clé complète affichée sur la fenêtre du serveur (au moins 8 caractères).",
    keyRefused: "Clé refusée. Vérifiez la clé affichée sur la fenêtre du serveur (après 10 essais, patientez une minute).",
    keyNoServer: "Serveur injoignable. Réessayez dans un instant.",
    keySubmit: "Valider",
    remoteTitle: "Accès à distance",
    remoteIntro: "Vous êtes hors du réseau de l'école. Connectez-vous avec votre compte à distance : identifiant, clé d'accès et code à 6 chiffres de votre application d'authentification.",
    remoteLogin: "Identifiant",
    remoteKey: "Clé d'accès",
    remoteCode: "Code à 6 chiffres",
    remoteSubmit: "Se connecter",
    remoteMissing: "Renseignez l'identifiant, la clé d'accès et le code à 6 chiffres.",
    remoteTooMany: "Trop d'essais : patientez 15 minutes.",
    remoteRefused: "Identifiant, clé ou code refusé. Le code change toutes les 30 secondes : attendez le suivant si vous venez de l'utiliser.",
    remoteNoServer: "Serveur injoignable. Vérifiez que Tailscale est connecté.",
    remoteOther: "Connexion refusée.",
    downTitle: "Serveur injoignable",
    downText1: "Ce poste n'arrive pas à joindre le serveur de l'école à l'adresse ",
    downText2: ". Vérifiez que le logiciel serveur est lancé sur l'ordinateur serveur et que ce poste est bien sur le réseau de l'école, puis réessayez.",
    retry: "Réessayer",
    sending: "Envoi…",
    badgeOn: "● Réseau : connecté",
    badgeRemote1: "● À distance : connecté (",
    badgeRemote2: ")",
    badgeOff: "⚠ Serveur injoignable — modifications en attente",
    noName: "sans nom",
    saveFailed: "le serveur de l'école ne répond pas — vos modifications restent en attente et seront envoyées dès son retour",
    reserveMsg: "Serveur de l'école injoignable : impossible d'attribuer un numéro unique. Réessayez dans un instant.",
    reserveErr: "numéro non attribué (serveur injoignable)",
    repairAction: "Resynchronisation automatique",
    repairDetail: "Écart détecté et réparé : ",
    remoteOnly1: "À distance, seul le compte « ",
    remoteOnly2: " » peut se connecter.",
    close: "Fermer",
    userTitle: "Connexion",
    userIntro: "Connectez-vous avec votre identifiant et votre mot de passe du logiciel de l'école.",
    userLogin: "Identifiant",
    userPass: "Mot de passe",
    userSubmit: "Se connecter",
    userRefused: "Identifiant ou mot de passe incorrect.",
    userTooMany: "Trop d'essais : patientez 15 minutes.",
    userMissing: "Tapez votre identifiant et votre mot de passe.",
    userEnded: "Votre connexion a pris fin (inactivité ou compte modifié) : reconnectez-vous.",
    refused: "Modification refusée par le serveur.",
    userRecover: "Définir ce mot de passe (données restaurées)"
  };

  // The page's folder followed by "api/": /ancien/api/ for /ancien/.
  var baseUrl = location.pathname.replace(/[^\/]*$/, "") + "api/";

  function randomId() {
    if (window.crypto && typeof window.crypto.randomUUID === "function") return window.crypto.randomUUID();
    var r = function () {
      var b = new Uint8Array(8);
      if (window.crypto && window.crypto.getRandomValues) window.crypto.getRandomValues(b);
      else for (var i = 0; i < 8; i++) b[i] = Math.floor(Math.random() * 256);
      return Array.prototype.map.call(b, function (x) { return (x < 16 ? "0" : "") + x.toString(16); }).join("");
    };
    return r() + "-" + r();
  }

  var cid = randomId();
  var app = null;
  var info = { origin: "local", server: false, remoteOn: false, compte: "", user: null };
  var started = false;
  var badge = null, notice = null, noticeTimer = 0;

  // One call to the base address: {ok, status, data, error}.
  var request = OvSync.requester(baseUrl, function (url, opts) { return fetch(url, opts); }, T);

  var sync = OvSync.create({
    request: request,
    texts: T,
    cid: cid,
    userName: function () { return app && app.userName ? app.userName() : ""; },
    changed: function () { drawBadge(); },
    keep: function () { keep(); },
    signedOut: function () { signedOut(); },
    refused: function (msg) { showNotice(msg); },
    repaired: function (names) {
      if (!(app && app.journal)) return false;
      app.journal(T.repairAction, T.repairDetail + names.join(", "));
      return true;
    },
    notice: function (text) { showNotice(text); }
  });
  var work = sync.doc;      // the working copy (OvNet.doc), kept as the same object
  var state = sync.state;
  var exchange = sync.exchange;

  // --- edits kept in the browser -----------------------------------------
  // Edits not yet confirmed by the server are kept in IndexedDB, one copy
  // per store and per signed-in account, so that closing the browser loses
  // nothing: the same account reopening the page sends them again. The copy
  // is the list of operations from the base copy to the working copy.

  var account = null;       // login of the signed-in account, null before
  var reading = false;      // its kept copy is being read back
  var named = Promise.resolve(0);  // resolves once that copy is applied
  var idb = null, idbChain = Promise.resolve(), keptSome = true;

  function idbOpen() {
    if (!idb) idb = new Promise(function (resolve) {
      try {
        var rq = window.indexedDB.open("orvane-attente", 1);
        rq.onupgradeneeded = function () { rq.result.createObjectStore("attente"); };
        rq.onsuccess = function () { resolve(rq.result); };
        rq.onerror = function () { resolve(null); };
      } catch (e) { resolve(null); }
    });
    return idb;
  }

  function idbDo(mode, fn) {
    return idbOpen().then(function (db) {
      if (!db) return undefined;
      return new Promise(function (resolve) {
        try {
          var tx = db.transaction("attente", mode), rq = fn(tx.objectStore("attente"));
          tx.oncomplete = function () { resolve(rq ? rq.result : undefined); };
          tx.onerror = tx.onabort = function () { resolve(undefined); };
        } catch (e) { resolve(undefined); }
      });
    });
  }

  function keptKey(login) { return baseUrl + "|" + login; }

  // Writes (or clears) this account's copy; writes happen in call order.
  function keep() {
    // Until the account's kept copy is read back, writing would replace it.
    if (account === null || reading) return idbChain;
    var key = keptKey(account), ops = sync.pending();
    if (!ops.length && !keptSome) return idbChain;
    keptSome = ops.length > 0;
    idbChain = idbChain.then(function () {
      return ops.length ? idbDo("readwrite", function (st) { return st.put({ ops: ops, at: Date.now() }, key); })
        : idbDo("readwrite", function (st) { return st.delete(key); });
    }).then(function () { state.kept = ops.length; });
    return idbChain;
  }

  // Edits the current account left unconfirmed stay its own: kept under its
  // name for its next sign-in (applied then onto the server's document, as
  // after a closed browser) and taken out of the working copy, never sent
  // under another account's name nor judged by another account's rights.
  // Until the application names the next account, nothing is kept.
  function setAside() {
    if (account === null) return;
    var before = keptKey(account), mine = sync.pending();
    idbChain = idbChain.then(function () {
      return mine.length ? idbDo("readwrite", function (st) { return st.put({ ops: mine, at: Date.now() }, before); })
        : idbDo("readwrite", function (st) { return st.delete(before); });
    });
    sync.dropLocal();
    keptSome = true;
    account = null;
  }

  // The application says who is signed in (once the document is loaded):
  // that account's kept edits are applied again onto the server's document
  // (as after a 410) and sent.
  function setAccount(login) {
    login = String(login || "").trim().toLowerCase();
    if (account === login) return named;
    setAside();
    account = login;
    var after = keptKey(login);
    reading = true;
    // In the chain of writes: nothing written for this account meanwhile
    // (keep waits for the read) can come before it.
    idbChain = named = idbChain.then(function () { return idbDo("readonly", function (st) { return st.get(after); }); }).then(function (rec) {
      reading = false;
      var ops = rec && Array.isArray(rec.ops) ? rec.ops : [];
      sync.applyKept(ops);
      keptSome = true;
      keep();
      if (ops.length) exchange();
      return ops.length;
    });
    return named;
  }

  // --- exchange (sync.js) -------------------------------------------------

  // The server ended this post's sign-in (idle, account changed): the
  // application asks again; edits wait in the working copy meanwhile.
  var outShown = false;     // the application was told once; it asks again after the next sign-in
  function signedOut() {
    info.user = null;
    if (!outShown) {
      outShown = true;
      var handled = false;
      try { handled = !!(app && app.signedOut && app.signedOut(T.userEnded)); } catch (e) { handled = false; }
      if (!handled && !screen) userForm(T.userEnded).then(function () { exchange(); });
    }
  }

  // --- call ------------------------------------------------------------

  function call(sub, body) {
    return request(String(sub).replace(/^\/+/, ""), body);
  }

  // The application's own sign-in from a remote post: "" when the login may
  // sign in, else the message to show.
  function remoteUserError(login) {
    if (info.origin !== "distant") return "";
    var l = String(login || "").trim().toLowerCase();
    if (l === String(info.compte || "").trim().toLowerCase()) return "";
    return T.remoteOnly1 + info.compte + T.remoteOnly2;
  }

  // --- screens -----------------------------------------------------------

  var CSS =
    ".ovn-screen{position:fixed;inset:0;z-index:2147483000;background:#eef2f7;display:flex;align-items:center;justify-content:center;font:16px/1.45 system-ui,'Segoe UI',Roboto,sans-serif;color:#1d2733;overflow:auto}" +
    ".ovn-card{background:#fff;border-radius:10px;box-shadow:0 6px 28px rgba(20,40,70,.16);padding:28px 30px;width:min(440px,92vw);box-sizing:border-box}" +
    ".ovn-card h2{margin:0 0 10px;font-size:22px;color:#17406d}" +
    ".ovn-card p{margin:0 0 14px}" +
    ".ovn-card label{display:block;font-weight:600;margin:10px 0 4px;font-size:14px}" +
    ".ovn-card input{width:100%;box-sizing:border-box;padding:10px 12px;font-size:17px;border:1px solid #aab6c4;border-radius:6px}" +
    ".ovn-card input:focus{outline:2px solid #2f6fb3;border-color:#2f6fb3}" +
    ".ovn-card button{margin-top:16px;width:100%;padding:11px;font-size:16px;font-weight:600;color:#fff;background:#2f6fb3;border:0;border-radius:6px;cursor:pointer}" +
    ".ovn-card button:disabled{opacity:.6;cursor:wait}" +
    ".ovn-msg{min-height:1.2em;margin-top:12px!important;color:#b3261e;font-size:14px}" +
    ".ovn-logo{font-weight:700;letter-spacing:.04em;color:#5b6b7d;font-size:13px;margin-bottom:6px}" +
    ".ovn-badge{position:fixed;left:10px;bottom:10px;z-index:2147482000;padding:5px 11px;border-radius:14px;font:13px system-ui,'Segoe UI',Roboto,sans-serif;background:#e3f3e6;color:#1d5f2c;box-shadow:0 1px 4px rgba(0,0,0,.18);max-width:calc(100vw - 20px);white-space:nowrap;overflow:hidden;text-overflow:ellipsis}" +
    ".ovn-badge.ovn-off{background:#fdecea;color:#a0231a}" +
    ".ovn-notice{position:fixed;left:50%;top:14px;transform:translateX(-50%);z-index:2147483100;background:#a0231a;color:#fff;padding:10px 14px;border-radius:8px;font:14px system-ui,'Segoe UI',Roboto,sans-serif;box-shadow:0 4px 16px rgba(0,0,0,.25);display:flex;gap:12px;align-items:center;max-width:92vw}" +
    ".ovn-notice button{background:transparent;border:1px solid #fff;color:#fff;border-radius:5px;padding:3px 8px;cursor:pointer}";

  function injectStyle() {
    if (document.getElementById("ovn-style")) return;
    var st = document.createElement("style");
    st.id = "ovn-style";
    st.textContent = CSS;
    (document.head || document.documentElement).appendChild(st);
  }

  function el(tag, attrs, text) {
    var e = document.createElement(tag);
    if (attrs) Object.keys(attrs).forEach(function (k) { e.setAttribute(k, attrs[k]); });
    if (text !== undefined) e.textContent = text;
    return e;
  }

  var screen = null;

  function closeScreen() {
    if (screen && screen.parentNode) screen.parentNode.removeChild(screen);
    screen = null;
  }

  function openScreen(name) {
    closeScreen();
    injectStyle();
    screen = el("div", { "class": "ovn-screen", "data-t": "net-ecran", "data-ecran": name });
    var card = el("div", { "class": "ovn-card" });
    card.appendChild(el("div", { "class": "ovn-logo" }, "ORVANE"));
    screen.appendChild(card);
    document.body.appendChild(screen);
    return card;
  }

  function field(form, label, attrs) {
    var id = "ovn-" + attrs["data-t"];
    form.appendChild(el("label", { "for": id }, label));
    attrs.id = id;
    var input = el("input", attrs);
    form.appendChild(input);
    return input;
  }

  // The network-key form; resolves when a key was accepted.
  function keyForm() {
    return new Promise(function (resolve) {
      var card = openScreen("cle");
      card.appendChild(el("h2", null, T.keyTitle));
      card.appendChild(el("p", null, T.keyIntro));
      var form = el("form", { "data-t": "net-form-cle", novalidate: "" });
      var input = field(form, T.keyLabel, { "data-t": "net-cle", type: "text", autocomplete: "off", autocapitalize: "characters", spellcheck: "false" });
      var btn = el("button", { type: "submit", "data-t": "net-cle-valider" }, T.keySubmit);
      form.appendChild(btn);
      var msg = el("p", { "class": "ovn-msg", "data-t": "net-message", role: "alert" });
      form.appendChild(msg);
      card.appendChild(form);
      input.focus();
      form.addEventListener("submit", function (ev) {
        ev.preventDefault();
        var key = input.value.trim().toUpperCase();
        if (key.length < 8) {
          msg.textContent = T.keyShort;
          return;
        }
        btn.disabled = true;
        msg.textContent = "";
        request("session", { cle: key }).then(function (r) {
          btn.disabled = false;
          if (r.status === 200) {
            input.value = "";
            closeScreen();
            resolve();
          } else if (r.status === 401) {
            msg.textContent = T.keyRefused;
          } else {
            msg.textContent = T.keyNoServer;
          }
        });
      });
    });
  }

  // The remote sign-in form; resolves after a successful sign-in.
  function remoteForm() {
    return new Promise(function (resolve) {
      var card = openScreen("distant");
      card.appendChild(el("h2", null, T.remoteTitle));
      card.appendChild(el("p", null, T.remoteIntro));
      var form = el("form", { "data-t": "net-form-distant", novalidate: "" });
      var login = field(form, T.remoteLogin, { "data-t": "net-compte", type: "text", autocomplete: "username", autocapitalize: "none", spellcheck: "false" });
      var key = field(form, T.remoteKey, { "data-t": "net-cle-acces", type: "password", autocomplete: "current-password" });
      var code = field(form, T.remoteCode, { "data-t": "net-code", type: "text", inputmode: "numeric", autocomplete: "one-time-code", maxlength: "9" });
      var btn = el("button", { type: "submit", "data-t": "net-connexion" }, T.remoteSubmit);
      form.appendChild(btn);
      var msg = el("p", { "class": "ovn-msg", "data-t": "net-message", role: "alert" });
      form.appendChild(msg);
      card.appendChild(form);
      login.focus();
      form.addEventListener("submit", function (ev) {
        ev.preventDefault();
        var c = login.value.trim(), k = key.value.trim(), d = code.value.trim();
        if (!c || !k || !d || d.replace(/\s+/g, "").length !== 6) {
          msg.textContent = T.remoteMissing;
          return;
        }
        btn.disabled = true;
        msg.textContent = "";
        request("remote/login", { compte: c, cle: k, code: d }).then(function (r) {
          btn.disabled = false;
          if (r.status === 200) {
            key.value = "";
            code.value = "";
            closeScreen();
            resolve();
          } else {
            code.value = "";
            if (r.status === 429) msg.textContent = T.remoteTooMany;
            else if (r.status === 401) msg.textContent = T.remoteRefused;
            else if (r.status === 0) msg.textContent = T.remoteNoServer;
            else msg.textContent = T.remoteOther;
          }
        });
      });
    });
  }

  // The sign-in of the application's user on the server (a school with
  // accounts); resolves once signed in. Same hooks as the application's own form.
  function userForm(notice) {
    return new Promise(function (resolve) {
      var card = openScreen("utilisateur");
      card.appendChild(el("h2", null, T.userTitle));
      card.appendChild(el("p", null, notice || T.userIntro));
      var form = el("form", { "data-t": "connexion", novalidate: "" });
      var login = field(form, T.userLogin, { "data-t": "login", type: "text", autocomplete: "username", autocapitalize: "none", spellcheck: "false" });
      var pass = field(form, T.userPass, { "data-t": "pass", type: "password", autocomplete: "current-password" });
      if (info.origin === "distant" && info.compte) login.value = info.compte;
      var btn = el("button", { type: "submit", "data-t": "se-connecter" }, T.userSubmit);
      form.appendChild(btn);
      var msg = el("p", { "class": "ovn-msg", "data-t": "erreur", role: "alert" });
      if (info.server) {
        // Data restored on this server without its passwords: an administrator
        // gets the typed password, from the server computer only.
        var again = el("button", { type: "button", "data-t": "redefinir" }, T.userRecover);
        again.style.background = "#5b6b7d";
        form.appendChild(again);
        again.addEventListener("click", function () {
          if (!login.value.trim() || !pass.value) { msg.textContent = T.userMissing; return; }
          again.disabled = true;
          request("app/setup", { login: login.value.trim(), nom: "", password: pass.value }).then(function (r) {
            again.disabled = false;
            if (r.ok && r.data) {
              info.user = r.data;
              outShown = false;
              pass.value = "";
              closeScreen();
              resolve();
              return;
            }
            msg.textContent = r.data && r.data.message ? r.data.message : T.remoteOther;
          });
        });
      }
      form.appendChild(msg);
      card.appendChild(form);
      (login.value ? pass : login).focus();
      form.addEventListener("submit", function (ev) {
        ev.preventDefault();
        if (!login.value.trim() || !pass.value) { msg.textContent = T.userMissing; return; }
        btn.disabled = true;
        msg.textContent = "";
        signIn(login.value, pass.value).then(function (r) {
          btn.disabled = false;
          if (r.ok) {
            pass.value = "";
            closeScreen();
            resolve();
            return;
          }
          pass.value = "";
          msg.textContent = r.error;
        });
      });
    });
  }

  // app/login: {ok, user} or {ok: false, error} with the text to show.
  function signIn(login, password) {
    return request("app/login", { login: String(login).trim(), password: String(password) }).then(function (r) {
      if (r.ok && r.data) {
        info.user = r.data;
        outShown = false;
        // Edits another account left waiting are set aside before anything
        // is sent; the application names the new account once it has the
        // document.
        if (account !== null && account !== String(r.data.login || login).trim().toLowerCase()) setAside();
        if (state.offline && started) exchange();
        return { ok: true, user: r.data };
      }
      var e = T.keyNoServer;
      if (r.status === 401) e = T.userRefused;
      else if (r.status === 429) e = T.userTooMany;
      else if (r.data && typeof r.data.message === "string" && r.data.message) e = r.data.message;
      else if (r.status !== 0) e = T.remoteOther;
      return { ok: false, error: e, status: r.status };
    });
  }

  function signOut() {
    info.user = null;
    return request("app/logout", {});
  }

  // The page shown when the server cannot be reached; resolves on "Réessayer".
  function downPage() {
    return new Promise(function (resolve) {
      var card = openScreen("injoignable");
      card.appendChild(el("h2", null, T.downTitle));
      card.appendChild(el("p", { "data-t": "net-injoignable" }, T.downText1 + location.origin + location.pathname + T.downText2));
      var btn = el("button", { type: "button", "data-t": "net-reessayer" }, T.retry);
      card.appendChild(btn);
      btn.addEventListener("click", function () {
        closeScreen();
        resolve();
      });
    });
  }

  function showNotice(text) {
    injectStyle();
    if (!notice) {
      notice = el("div", { "class": "ovn-notice", "data-t": "net-notice", role: "alert" });
      var span = el("span", { "data-t": "net-notice-texte" });
      var btn = el("button", { type: "button", "data-t": "net-notice-fermer" }, T.close);
      btn.addEventListener("click", hideNotice);
      notice.appendChild(span);
      notice.appendChild(btn);
    }
    notice.firstChild.textContent = text;
    if (!notice.parentNode) document.body.appendChild(notice);
    clearTimeout(noticeTimer);
    noticeTimer = setTimeout(hideNotice, 8000);
  }

  function hideNotice() {
    clearTimeout(noticeTimer);
    if (notice && notice.parentNode) notice.parentNode.removeChild(notice);
  }

  // --- badge -------------------------------------------------------------

  function badgeText() {
    if (state.offline) return T.badgeOff;
    var s = info.origin === "distant" ? T.badgeRemote1 + info.compte + T.badgeRemote2 : T.badgeOn;
    if (state.peers.length > 1) {
      var others = state.peers.filter(function (p) { return p && !p.me; }).map(function (p) {
        var u = p && typeof p.u === "string" ? p.u.trim() : "";
        return u || T.noName;
      });
      s += " · " + state.peers.length + " (" + others.join(", ") + ")";
    }
    return s;
  }

  function drawBadge() {
    if (!started) return;
    injectStyle();
    if (!badge) {
      badge = el("div", { "class": "ovn-badge", "data-t": "net-badge", role: "status" });
    }
    if (!badge.parentNode) document.body.appendChild(badge);
    var t = badgeText();
    if (badge.textContent !== t) badge.textContent = t;
    badge.classList.toggle("ovn-off", state.offline);
    badge.setAttribute("data-etat", state.offline ? "hors-ligne" : "connecte");
  }

  // --- opening -----------------------------------------------------------

  async function migrateKey() {
    var old = null;
    try { old = window.localStorage.getItem("ov_netkey"); } catch (e) { old = null; }
    if (old === null) return;
    var r = await request("session", { cle: old });
    if (r.status === 200 || r.status === 401) {
      try { window.localStorage.removeItem("ov_netkey"); } catch (e) { /* nothing to clean */ }
    }
  }

  async function loadInfo() {
    var o = await request("origin");
    if (o.ok && o.data) {
      if (typeof o.data.origin === "string") info.origin = o.data.origin;
      info.server = o.data.server === true;
      info.remoteOn = o.data.remote === true;
    }
    if (info.origin === "distant") {
      var me = await request("remote/me");
      if (me.ok && me.data && typeof me.data.compte === "string") info.compte = me.data.compte.toLowerCase();
    }
    var who = await request("app/me");
    info.user = who.ok && who.data && who.data.id != null ? who.data : null;
  }

  async function boot(application) {
    app = application;
    await migrateKey();
    for (;;) {
      var s = await request("state");
      if (s.ok) {
        sync.load(s.data);
        await loadInfo();
        break;
      }
      if (s.status === 401 && s.code === "UTILISATEUR") {
        await loadInfo();
        await userForm();
        continue;
      }
      if (s.status === 401) {
        var o = await request("origin");
        var origin = o.ok && o.data && typeof o.data.origin === "string" ? o.data.origin : "local";
        if (origin === "distant") await remoteForm();
        else await keyForm();
        continue;
      }
      await downPage();
    }
    started = true;
    window.addEventListener("beforeunload", function (ev) {
      if (state.dirty || state.offline) {
        ev.preventDefault();
        ev.returnValue = "";
        return "";
      }
    });
    drawBadge();
    setInterval(function () { if (!sync.running()) exchange(); }, TICK_MS);
    setInterval(function () {
      var busy = false;
      try { busy = !!(app.busy && app.busy()); } catch (e) { busy = false; }
      if (sync.redrawDue() && !busy) {
        sync.redrawn();
        state.redraws++;
        try { if (app.redraw) app.redraw(); } catch (e) { /* the next change redraws again */ }
      }
    }, REDRAW_POLL_MS);
    try { app.start(work); } catch (e) { if (window.console) console.error(e); }
    exchange();
  }

  return {
    boot: boot,
    doc: work,
    info: info,
    state: state,
    save: sync.save,
    account: setAccount,
    reserve: sync.reserve,
    call: call,
    remoteUserError: remoteUserError,
    signIn: signIn,
    signOut: signOut,
    cid: cid,
    texts: T
  };
})();
window.OvNet = OvNet;
