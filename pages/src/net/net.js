// The network module of the page: opening sequence (network key or remote
// sign-in), the exchange of operations with the school server every 2.5 s,
// drift repair, number reservation, the general call and the status badge.
var OvNet = (function () {
  "use strict";

  var C = window.OvCore;
  var TICK_MS = 2500;
  var CHK_EVERY_MS = 20000;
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
  var base = {};            // the document as last confirmed by the server
  var work = {};            // the working copy (OvNet.doc), kept as the same object
  var info = { origin: "local", server: false, remoteOn: false, compte: "", user: null };
  var state = { offline: false, dirty: false, peers: [], rev: 0, repairs: 0, redraws: 0, kept: 0 };
  var editSeq = 0;          // raised by every local save
  var lastChk = 0;          // when fingerprints were last asked
  var running = null, queued = null;
  var needRedraw = false;
  var started = false;
  var badge = null, notice = null, noticeTimer = 0;

  // --- requests ----------------------------------------------------------

  // One call to the base address: {ok, status, data, error}.
  function request(sub, body) {
    var opts = { method: body === undefined ? "GET" : "POST", cache: "no-store", credentials: "same-origin", headers: {} };
    if (body !== undefined) {
      opts.headers["Content-Type"] = "application/json";
      opts.body = JSON.stringify(body);
    }
    return fetch(baseUrl + sub, opts).then(function (res) {
      return res.text().then(function (txt) {
        var data = null;
        try { data = txt ? JSON.parse(txt) : null; } catch (e) { data = null; }
        var out = { ok: res.status >= 200 && res.status <= 299, status: res.status, data: data, error: "",
          code: data && typeof data.error === "string" ? data.error : "" };
        if (!out.ok) {
          if (res.status === 401) out.error = T.key401;
          else if (res.status === 410) out.error = T.resync;
          else if (data && typeof data.error === "string" && data.error) out.error = data.error;
          else out.error = T.serverErr + res.status;
        }
        return out;
      }, function () {
        return { ok: false, status: 0, data: null, error: T.noReply };
      });
    }, function () {
      return { ok: false, status: 0, data: null, error: T.noReply };
    });
  }

  // --- working copy ------------------------------------------------------

  function replaceWork(doc) {
    Object.keys(work).forEach(function (k) { delete work[k]; });
    var copy = C.clone(doc);
    Object.keys(copy).forEach(function (k) {
      if (k === "__proto__") Object.defineProperty(work, k, { value: copy[k], writable: true, enumerable: true, configurable: true });
      else work[k] = copy[k];
    });
  }

  function docOf(data) {
    return data && C.isObj(data.db) ? data.db : {};
  }

  function revOf(data, fallback) {
    return data && typeof data.rev === "number" ? data.rev : fallback;
  }

  // Takes the server's document as base and working copy, with the local
  // operations applied again on top of it.
  function rebuild(data, local) {
    base = C.clone(docOf(data));
    state.rev = revOf(data, state.rev);
    replaceWork(base);
    if (local.length) C.applyOps(work, local, C.newIndex());
    needRedraw = true;
  }

  // --- edits kept in the browser -----------------------------------------
  // Edits not yet confirmed by the server are kept in IndexedDB, one copy
  // per store and per signed-in account, so that closing the browser loses
  // nothing: the same account reopening the page sends them again. The copy
  // is the list of operations from the base copy to the working copy.

  var account = null;       // login of the signed-in account, null before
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
    if (account === null) return idbChain;
    var key = keptKey(account), ops = state.dirty ? C.diff(base, work) : [];
    if (!ops.length && !keptSome) return idbChain;
    keptSome = ops.length > 0;
    idbChain = idbChain.then(function () {
      return ops.length ? idbDo("readwrite", function (st) { return st.put({ ops: ops, at: Date.now() }, key); })
        : idbDo("readwrite", function (st) { return st.delete(key); });
    }).then(function () { state.kept = ops.length; });
    return idbChain;
  }

  // The application says who is signed in: that account's kept edits are
  // applied again onto the server's document (as after a 410) and sent.
  function setAccount(login) {
    login = String(login || "").trim().toLowerCase();
    if (account === login) return Promise.resolve(0);
    // The previous account's copy is all in the working copy, which is kept
    // from now on under this account: left behind, it would come back at that
    // account's next sign-in and undo what was changed meanwhile.
    if (account !== null) {
      var before = keptKey(account);
      idbChain = idbChain.then(function () { return idbDo("readwrite", function (st) { return st.delete(before); }); });
      keptSome = true;
    }
    account = login;
    return idbDo("readonly", function (st) { return st.get(keptKey(login)); }).then(function (rec) {
      var ops = rec && Array.isArray(rec.ops) ? rec.ops : [];
      if (ops.length) {
        C.applyOps(work, ops, C.newIndex());
        needRedraw = true;
        editSeq++;
        state.dirty = true;
      }
      keep();
      if (ops.length) exchange();
      return ops.length;
    });
  }

  // --- exchange ----------------------------------------------------------

  function exchange() {
    if (!running) {
      running = runExchange().then(function (r) { running = null; return r; }, function () {
        running = null;
        return { ok: false, error: T.saveFailed };
      });
      return running;
    }
    if (!queued) {
      queued = running.then(function () { queued = null; return exchange(); });
    }
    return queued;
  }

  function failed() {
    state.offline = true;
    drawBadge();
    return { ok: false, error: T.saveFailed };
  }

  async function runExchange() {
    var seq0 = editSeq;
    var rebuilt = false;
    for (;;) {
      var ops = state.dirty ? C.diff(base, work) : [];
      var askChk = Date.now() - lastChk > CHK_EVERY_MS;
      if (askChk) lastChk = Date.now();
      var user = "";
      try { user = String(app && app.userName ? app.userName() || "" : ""); } catch (e) { user = ""; }
      var r = await request("sync", { cid: cid, since: state.rev, user: user, ops: ops, chk: askChk });
      if (r.status === 410 && !rebuilt) {
        rebuilt = true;
        var s = await request("state");
        if (!s.ok) return failed();
        // Everything edited so far, including edits made while the request ran.
        var local = C.diff(base, work);
        rebuild(s.data, local);
        state.dirty = true;
        continue;
      }
      if (r.status === 401 && r.code === "UTILISATEUR") return signedOut();
      if (r.status === 403 && r.code === "DROITS") return refusedBatch(r.data);
      if (!r.ok || !r.data) return failed();
      merge(r.data, ops, seq0);
      if (askChk && C.isObj(r.data.chk)) await checkPrints(r.data.chk);
      drawBadge();
      return { ok: true };
    }
  }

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
    state.offline = true;
    drawBadge();
    return { ok: false, error: T.userEnded };
  }

  // The server refused the batch as a whole: the refused edits are dropped,
  // the copies rebuilt from the server's document (as after a resynchronisation,
  // but without the local operations), and the reason shown.
  async function refusedBatch(data) {
    var msg = data && typeof data.message === "string" && data.message ? data.message : T.refused;
    var s = await request("state");
    if (!s.ok) return failed();
    rebuild(s.data, []);
    state.dirty = false;
    state.offline = false;
    state.refused = (state.refused || 0) + 1;
    editSeq++;
    showNotice(msg);
    drawBadge();
    return { ok: false, error: msg, refused: true };
  }

  // Applies the changes of the other posts and the sent operations.
  // Runs without a pause, so the look-up index stays valid throughout.
  function merge(data, sent, seq0) {
    var ix = C.newIndex();
    var changes = Array.isArray(data.changes) ? data.changes : [];
    for (var i = 0; i < changes.length; i++) {
      var ops = changes[i] && Array.isArray(changes[i].ops) ? changes[i].ops : [];
      for (var j = 0; j < ops.length; j++) {
        var op = ops[j];
        if (!C.isObj(op)) continue;
        var before = C.valueAt(work, op.p, ix);
        if (op.m === true || C.equal(before, C.valueAt(base, op.p, ix))) {
          C.applyOps(work, [op], ix);
          if (!C.equal(before, C.valueAt(work, op.p, ix))) needRedraw = true;
        }
        C.applyOps(base, [op], ix);
      }
    }
    C.applyOps(base, sent, ix);
    // A counter sent lower than the server's stays the server's: take it back.
    for (var k = 0; k < sent.length; k++) {
      if (sent[k].m !== true) continue;
      var bv = C.valueAt(base, sent[k].p, ix);
      if (typeof bv !== "number") continue;
      var wv = C.valueAt(work, sent[k].p, ix);
      C.applyOps(work, [{ p: sent[k].p, v: bv, m: true }], ix);
      if (!C.equal(wv, C.valueAt(work, sent[k].p, ix))) needRedraw = true;
    }
    state.rev = revOf(data, state.rev);
    if (editSeq === seq0) state.dirty = false;
    if (sent.length || !state.dirty) keep();
    state.offline = false;
    state.peers = Array.isArray(data.peers) ? data.peers : [];
  }

  // Compares the fingerprints of the base copy with the server's; repairs
  // from the server's document when some collections differ.
  async function checkPrints(theirs) {
    var names = C.chkDiff(C.fingerprints(base), theirs);
    if (!names.length) return;
    var s = await request("state");
    if (!s.ok) {
      lastChk = 0; // ask again at the next exchange
      return;
    }
    var local = C.diff(base, work);
    rebuild(s.data, local);
    state.dirty = local.length > 0;
    state.repairs++;
    try {
      if (app && app.journal) {
        app.journal(T.repairAction, T.repairDetail + names.join(", "));
        state.dirty = true;
        editSeq++;
      }
    } catch (e) { /* the application's journal is not ours to fail */ }
  }

  function save() {
    editSeq++;
    state.dirty = true;
    keep();
    drawBadge();
    return exchange().then(function (r) {
      if (r.refused) return { ok: false, error: r.error, refused: true };
      return r.ok ? { ok: true } : { ok: false, error: T.saveFailed };
    });
  }

  // --- reserve and call --------------------------------------------------

  function reserve(name) {
    return request("reserve", { name: name, n: 1 }).then(function (r) {
      if (r.status === 200 && r.data && typeof r.data.from === "number") return r.data.from;
      showNotice(T.reserveMsg);
      throw new Error(T.reserveErr);
    });
  }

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
        base = C.clone(docOf(s.data));
        replaceWork(base);
        state.rev = revOf(s.data, 0);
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
    setInterval(function () { if (!running) exchange(); }, TICK_MS);
    setInterval(function () {
      var busy = false;
      try { busy = !!(app.busy && app.busy()); } catch (e) { busy = false; }
      if (needRedraw && !busy) {
        needRedraw = false;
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
    save: save,
    account: setAccount,
    reserve: reserve,
    call: call,
    remoteUserError: remoteUserError,
    signIn: signIn,
    signOut: signOut,
    cid: cid,
    texts: T
  };
})();
window.OvNet = OvNet;
