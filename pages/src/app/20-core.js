// The application shell: first set-up, sign-in, menu, screens, journal and
// saving through the network module.
(function () {
  "use strict";
  var App = window.OvApp = window.OvApp || {};
  var L = window.OvLogic, C = window.OvCrypto, U = App.ui, h = U.h;

  App.views = {};          // name -> {title, group, right, render(main)}
  App.state = {};          // per screen: filters and pages kept across redraws
  App.current = null;      // user id of the signed-in user
  App.view = "accueil";
  var JOURNAL_MAX = 5000;

  // The working copy lives in the network module and may be replaced there
  // (after a resynchronisation), so it is always read afresh.
  App.doc = function () {
    var d = window.OvNet && OvNet.doc;
    if (!d || typeof d !== "object") {
      d = App.localDoc = App.localDoc || {};
      if (window.OvNet) OvNet.doc = d;
    }
    return d;
  };
  // Reading a list never adds it to the document (an empty member created
  // here would be sent as a change and could overwrite another post's list);
  // listW is for the places that add to it.
  App.list = function (name) {
    var l = App.doc()[name];
    return Array.isArray(l) ? l : [];
  };
  App.listW = function (name) {
    var d = App.doc();
    if (!Array.isArray(d[name])) d[name] = [];
    return d[name];
  };
  App.LISTS = ["users", "classes", "subjects", "students", "families", "guardians", "grades", "payments", "journal",
    "evaluations", "appreciations", "vie", "decisions", "archives"];
  // The lists the Tableurs screen exports: {name, title, right, can?(),
  // byClass?, from: [document lists shown], rows(classe) -> [[headers], ...]}.
  // Each screen adds the lists it shows, next to its own code.
  App.sheetLists = App.sheetLists || [];
  // Map id -> record of a document list.
  App.idMap = function (name) {
    return new Map(App.list(name).filter(Boolean).map(function (x) { return [String(x.id), x]; }));
  };
  App.byId = function (name, id) {
    var l = App.doc()[name];
    if (!Array.isArray(l) || id == null || id === "") return null;
    for (var i = 0; i < l.length; i++) if (l[i] && String(l[i].id) === String(id)) return l[i];
    return null;
  };
  App.school = function () {
    var s = App.doc().school;
    return s && typeof s === "object" && !Array.isArray(s) ? s : {};
  };
  App.schoolW = function () {
    var d = App.doc();
    if (!d.school || typeof d.school !== "object" || Array.isArray(d.school)) d.school = {};
    return d.school;
  };
  App.me = function () {
    var u = App.current ? App.byId("users", App.current) : null;
    return u && !u.off ? u : null;
  };
  App.role = function () { var u = App.me(); return u ? u.role : ""; };
  App.can = function (right) { return L.can(App.role(), right); };
  App.canEdit = function (right) { return L.canEdit(App.role(), right); };
  // Restoring a backup and closing the year replace the payments and the
  // journal as a whole: the server lets only the administrator do that.
  App.replacesAll = function () { return App.role() === "Administrateur"; };
  App.devise = function () { return App.school().devise || "€"; };

  // ---- contract with the network module ---------------------------------
  App.userName = function () {
    var u = App.me();
    return u ? (u.nom || u.login || "") : "";
  };
  // The screen whose form holds changes not saved yet: it is not drawn again
  // under the user's hands (a redraw would put the saved values back).
  App.unsaved = "";
  // A settings form: once the user changes a field, the screen is not drawn
  // again until the form is saved (its handler clears App.unsaved) or left.
  App.editForm = function (el) {
    var mark = function () { App.unsaved = App.view; };
    el.addEventListener("input", mark);
    el.addEventListener("change", mark);
    return el;
  };
  App.busy = function () {
    if (U.dialogOpen()) return true;
    if (App.unsaved && App.unsaved === App.view) return true;
    var a = document.activeElement;
    return !!a && /^(INPUT|TEXTAREA|SELECT)$/.test(a.tagName);
  };
  App.journal = function (action, detail) {
    var j = App.listW("journal");
    var line = { t: L.localStamp(), u: App.userName() || "système", a: String(action), d: String(detail == null ? "" : detail) };
    // The same line twice (same second, user, action and detail) says nothing more.
    for (var i = j.length - 1; i >= 0 && i >= j.length - 20; i--) {
      var e = j[i];
      if (e && e.t === line.t && e.u === line.u && e.a === line.a && e.d === line.d) return;
    }
    j.push(line);
    if (j.length > JOURNAL_MAX) j.splice(0, j.length - JOURNAL_MAX);
  };
  App.redraw = function () {
    if (!App.me()) {
      if (App.current) { App.current = null; U.toast("Votre compte n'est plus actif : reconnectez-vous.", "err"); }
      App.showEntry();
      return;
    }
    App.render();
  };
  // Records a change: journal line, then the exchange with the server.
  App.commit = function (action, detail) {
    if (action) App.journal(action, detail);
    if (!window.OvNet || !OvNet.save) return Promise.resolve({ ok: true });
    return OvNet.save().then(function (r) {
      if (r && !r.ok) U.toast(r.error || "Enregistrement en attente.", "warn");
      return r;
    }, function (e) {
      U.toast((e && e.message) || "Enregistrement en attente.", "warn");
      return { ok: false };
    });
  };
  // Records an issued document in the list, then numbers it once the server
  // has confirmed the record (see L.rankInYear): numberOf gets the list as
  // this post then knows it. Resolves to the numbered record, or null when
  // the server did not confirm: the document stays without a number, and is
  // not printed. change runs with the record pushed, before the exchange.
  App.recordThenNumber = async function (list, rec, numberOf, change) {
    App.listW(list).push(rec);
    if (change) change();
    var ok = await App.commit("", "");
    if (!(ok && ok.ok)) {
      U.toast("Le serveur n'a pas confirmé l'enregistrement : le document n'a pas de numéro. Établissez-le à nouveau depuis le registre quand le serveur répond.", "err");
      return null;
    }
    var cur = App.byId(list, rec.id);
    if (!cur) return null;
    cur.num = numberOf(App.list(list));
    return cur;
  };
  // A unique number from the server ("recu", "mat", "fam", "par"); null
  // when the server cannot be reached (the network module said so).
  App.reserve = function (name) {
    if (!window.OvNet || !OvNet.reserve) return Promise.resolve(null);
    return OvNet.reserve(name).then(function (n) { return typeof n === "number" ? n : null; },
      function (e) { U.toast((e && e.message) || "numéro non attribué", "err"); return null; });
  };
  // Family payment numbers come from the document's own counter: the
  // server hands out only the four other kinds.
  App.nextFp = function () {
    var d = App.doc();
    if (!d.seq || typeof d.seq !== "object") d.seq = {};
    var n = (typeof d.seq.fp === "number" && d.seq.fp >= 1 ? Math.floor(d.seq.fp) : 1);
    d.seq.fp = n + 1;
    return n;
  };
  App.newId = function () { return C.randomId(); };

  // ---- entry: set-up or sign-in -----------------------------------------
  App.start = function () {
    App.doc();
    App.root = document.getElementById("app") || document.body.appendChild(h("div", { id: "app" }));
    window.addEventListener("hashchange", function () {
      var v = location.hash.replace(/^#\/?/, "");
      if (App.me() && App.views[v] && v !== App.view) App.go(v);
    });
    setInterval(function () { if (App.me() && App.tick) App.tick(); }, 60000);
    // Signed in on the server before the application opened.
    var nu = App.serverUser();
    if (nu) App.current = String(nu.id);
    App.showEntry();
  };
  // With the network module the server knows who is signed in: accounts,
  // passwords and rights are checked there.
  App.onServer = function () { return !!(window.OvNet && OvNet.signIn); };
  App.serverUser = function () {
    var u = window.OvNet && OvNet.info && OvNet.info.user;
    return u && u.id != null ? u : null;
  };
  // The server ended the sign-in: back to the sign-in form.
  App.signedOut = function (msg) {
    if (!App.current) return true;   // already on the sign-in form
    App.current = null;
    App.state = {};
    App.showEntry();
    if (msg) U.toast(msg, "warn");
    return true;
  };
  App.hasAdmin = function () {
    return App.list("users").some(function (u) { return u && u.role === "Administrateur" && !u.off; });
  };
  App.showEntry = function () {
    if (App.me()) { App.render(); return; }
    U.clear(App.root);
    // The set-up form is for an empty school only: once any account exists,
    // nobody can make himself administrator from the entry screen.
    App.root.appendChild(App.list("users").length ? signInForm() : setupForm());
  };

  function netInfo() { return (window.OvNet && OvNet.info) || { origin: "local", server: false, remoteOn: false, compte: "" }; }

  function setupForm() {
    var info = netInfo();
    var nom = h("input", { "data-t": "ecole-nom", required: true, autocomplete: "organization" });
    var annee = h("input", { "data-t": "annee", value: L.schoolYearOf(new Date()), placeholder: "2025-2026" });
    var anom = h("input", { "data-t": "admin-nom", required: true, autocomplete: "name" });
    var login = h("input", { "data-t": "admin-login", required: true, autocomplete: "username",
      value: info.origin === "distant" ? info.compte || "" : "" });
    var p1 = h("input", { type: "password", "data-t": "admin-pass", autocomplete: "new-password" });
    var p2 = h("input", { type: "password", "data-t": "admin-pass2", autocomplete: "new-password" });
    var devise = U.select({ "data-t": "devise" }, [["FCFA", "FCFA"], ["€", "€ (euro)"], ["", "Autre (à taper)"]], "FCFA");
    var deviseAutre = h("input", { "data-t": "devise-autre", maxlength: 8, placeholder: "ex. GNF, MAD, $", hidden: true });
    devise.addEventListener("change", function () { deviseAutre.hidden = devise.value !== ""; if (!deviseAutre.hidden) deviseAutre.focus(); });
    var err = h("p.err", { "data-t": "erreur", role: "alert" });
    var form = h("form.card.entry", { "data-t": "premier-demarrage", onsubmit: async function (e) {
      e.preventDefault();
      err.textContent = "";
      var msg = checkNewUser(login.value, p1.value, p2.value, null);
      if (!nom.value.trim()) msg = "Indiquez le nom de l'école.";
      else if (!L.validYear(annee.value)) msg = "Année scolaire attendue sous la forme 2025-2026.";
      else if (!anom.value.trim()) msg = "Indiquez le nom de l'administrateur.";
      else if (!devise.value && !deviseAutre.value.trim()) msg = "Tapez la monnaie de l'école.";
      if (!msg) msg = L.remoteSignInError(info.origin, info.compte, login.value);
      if (msg) { err.textContent = msg; return; }
      if (App.list("users").length) { App.showEntry(); return; }   // another post was quicker
      form.querySelector("button").disabled = true;
      var d = App.doc(), s = App.schoolW();
      // Every list exists from the start, so that later additions travel as
      // single elements and two posts adding at once both keep theirs.
      App.LISTS.forEach(function (k) { App.listW(k); });
      if (!d.seq || typeof d.seq !== "object") d.seq = {};
      if (!s.nom) s.nom = nom.value.trim();
      if (!s.sid) s.sid = "ECO-" + C.randomId().toUpperCase();
      if (!s.annee) s.annee = annee.value.trim();
      if (!s.devise) s.devise = devise.value || deviseAutre.value.trim();
      if (d.dbv === undefined) d.dbv = 1;
      var u;
      if (App.onServer()) {
        // Made by the server, from the server computer only; the post is signed in.
        var r = await OvNet.call("app/setup", { login: L.normLogin(login.value), nom: anom.value.trim(), password: p1.value });
        if (!r.ok || !r.data) {
          form.querySelector("button").disabled = false;
          err.textContent = (r.data && r.data.message) || r.error;
          return;
        }
        OvNet.info.user = r.data;
        await OvNet.save();   // brings the server's record of the administrator
        u = App.byId("users", r.data.id);
        if (!u) { u = { id: r.data.id, login: r.data.login, nom: r.data.nom, role: r.data.role }; App.listW("users").push(u); }
      } else {
        var pw = await C.hashPassword(p1.value);
        u = { id: App.newId(), login: L.normLogin(login.value), nom: anom.value.trim(), role: "Administrateur",
          salt: pw.salt, hash: pw.hash, it: pw.it, cree: L.localStamp() };
        App.listW("users").push(u);
      }
      App.current = u.id;
      await App.commit("Création de l'école", s.nom + " — administrateur " + u.login);
      App.go("accueil");
    } },
      h("h1", "Bienvenue dans Orvane"),
      h("p", "Premier démarrage : indiquez votre école et créez le compte du premier administrateur. " +
        "Les autres comptes se créent ensuite dans « Utilisateurs »."),
      U.field("Nom de l'école", nom), U.field("Année scolaire", annee),
      U.field("Monnaie", h("div.inline", devise, deviseAutre), "Les montants des frais et des reçus sont dans cette monnaie."),
      U.field("Nom de l'administrateur", anom), U.field("Identifiant", login, "2 à 40 caractères : lettres, chiffres, . _ - @"),
      U.field("Mot de passe", p1, "8 caractères au moins"), U.field("Confirmation du mot de passe", p2),
      err, h("div.actions", h("button.primary", { type: "submit", "data-t": "creer-admin" }, "Créer l'école et le compte")));
    return h("div.entry-wrap", form);
  }

  // Checks of a new login and password; "" when acceptable.
  function checkNewUser(login, p1, p2, selfId) {
    var l = L.normLogin(login);
    if (!L.LOGIN_RULE.test(l)) return "Identifiant invalide (2 à 40 caractères : lettres, chiffres, . _ - @).";
    if (App.list("users").some(function (u) { return u && L.normLogin(u.login) === l && u.id !== selfId; }))
      return "Cet identifiant est déjà utilisé.";
    if (p1 != null) {
      if (p1.length < 8) return "Le mot de passe doit contenir au moins 8 caractères.";
      if (p1 !== p2) return "Les deux mots de passe ne sont pas identiques.";
    }
    return "";
  }
  App.checkNewUser = checkNewUser;

  var failures = [];
  function signInForm() {
    var info = netInfo();
    var login = h("input", { "data-t": "login", autocomplete: "username", value: info.origin === "distant" ? info.compte || "" : "" });
    var pass = h("input", { type: "password", "data-t": "pass", autocomplete: "current-password" });
    var err = h("p.err", { "data-t": "erreur", role: "alert" });
    var s = App.school();
    var form = h("form.card.entry", { "data-t": "connexion", onsubmit: async function (e) {
      e.preventDefault();
      err.textContent = "";
      var now = Date.now();
      failures = failures.filter(function (t) { return now - t < 60000; });
      if (failures.length >= 5) { err.textContent = "Trop d'essais : patientez une minute."; return; }
      var msg = L.remoteSignInError(info.origin, info.compte, login.value);
      if (msg) { err.textContent = msg; return; }
      var l = L.normLogin(login.value);
      var u = App.list("users").filter(function (x) { return x && L.normLogin(x.login) === l; })[0];
      var btn = form.querySelector("button");
      btn.disabled = true;
      if (App.onServer()) {
        // The server checks the password, limits the attempts and journals them.
        var sr = await OvNet.signIn(l, pass.value);
        btn.disabled = false;
        pass.value = "";
        if (!sr.ok) { err.textContent = sr.error; return; }
        App.current = String(sr.user.id);
        App.go(location.hash.replace(/^#\/?/, "") || "accueil");
        return;
      }
      var ok = !!u && !u.off && await C.checkPassword(pass.value, u);
      btn.disabled = false;
      if (!ok) {
        failures.push(now);
        err.textContent = u && u.off ? "Ce compte est désactivé." : "Identifiant ou mot de passe incorrect.";
        pass.value = "";
        return;
      }
      failures = [];
      App.current = u.id;
      App.journal("Connexion", u.login + (info.origin === "distant" ? " (à distance)" : ""));
      App.commit();
      App.go(location.hash.replace(/^#\/?/, "") || "accueil");
    } },
      h("h1", s.nom || "Orvane"),
      h("p.muted", "Connexion au logiciel de l'école" + (s.annee ? " — année " + s.annee : "")),
      info.origin === "distant" ? h("p.note", "Connexion à distance avec le compte « " + (info.compte || "") + " ».") : null,
      U.field("Identifiant", login), U.field("Mot de passe", pass),
      err, h("div.actions", h("button.primary", { type: "submit", "data-t": "se-connecter" }, "Se connecter")));
    return h("div.entry-wrap", form);
  }

  App.signOut = function () {
    if (App.onServer()) OvNet.signOut();   // the server writes the journal line
    else { App.journal("Déconnexion", (App.me() || {}).login || ""); App.commit(); }
    App.current = null;
    App.state = {};
    App.showEntry();
  };

  // ---- shell --------------------------------------------------------------
  var GROUPS = [
    ["Général", ["accueil", "guide", "espace"]],
    ["Élèves", ["eleves", "familles", "classes", "dossiers", "convocations", "presences", "cahier", "tableurs"]],
    ["Personnel", ["personnel", "pointage", "salaires", "prets", "attestations"]],
    ["Notes et résultats", ["notes", "planning", "bulletins", "conseil", "resultats", "statistiques", "promotion"]],
    ["Documents", ["releves", "certificats", "cartes", "emplois", "examens", "placement"]],
    ["Finances", ["paiements", "caisse", "depenses", "tickets", "frais", "relances", "tableau"]],
    ["Administration", ["ecole", "calendrier", "utilisateurs", "droits", "journal", "coherence", "portail", "sauvegarde", "distant", "archives"]]
  ];
  App.go = function (name) {
    if (!App.views[name] || !App.can(App.views[name].right || name)) name = "accueil";
    if (name !== App.view) App.unsaved = "";
    App.view = name;
    if (location.hash !== "#/" + name) history.replaceState(null, "", "#/" + name);
    App.render();
    window.scrollTo(0, 0);
  };
  App.render = function () {
    var me = App.me();
    if (!me) { App.showEntry(); return; }
    // The edits this account left unconfirmed on this post come back.
    if (window.OvNet && OvNet.account && App.keptFor !== me.login) { App.keptFor = me.login; OvNet.account(me.login); }
    var v = App.views[App.view];
    if (!v || !App.can(v.right || App.view)) { App.view = "accueil"; v = App.views.accueil; }
    var nav = h("nav.menu", { "data-t": "menu" }, GROUPS.map(function (g) {
      var items = g[1].filter(function (n) { return App.views[n] && App.can(App.views[n].right || n); });
      if (!items.length) return null;
      return h("div.group", h("div.gtitle", g[0]), items.map(function (n) {
        return h("a" + (n === App.view ? ".on" : ""), { href: "#/" + n, "data-t": "menu-" + n,
          onclick: function (e) { e.preventDefault(); App.go(n); } }, App.views[n].title);
      }));
    }));
    var s = App.school();
    // On a phone the menu folds away behind a button and folds again after a choice.
    var toggle = U.btn("☰ Menu", function () { nav.classList.toggle("open"); toggle.setAttribute("aria-expanded", nav.classList.contains("open") ? "true" : "false"); },
      "ghost menu-toggle", "menu-bouton");
    toggle.setAttribute("aria-expanded", "false");
    var top = h("header.top", toggle,
      h("div.brand", h("strong", s.nom || "Orvane"), h("span.muted", " · " + (window.OV_MODEL === "ancien" ? "Ancien bulletin" : "Nouveau bulletin") + (s.annee ? " · " + s.annee : ""))),
      h("div.who", h("span", { "data-t": "utilisateur" }, (me.nom || me.login) + " — " + me.role), " ",
        U.btn("Se déconnecter", App.signOut, "ghost", "deconnexion")));
    // A folding section the user opened stays open when the same screen is
    // drawn again (another post's change, the minute's status).
    var opened = [];
    if (App.drawnView === App.view)
      App.root.querySelectorAll("main.content details[open][data-t]").forEach(function (d) { opened.push(d.getAttribute("data-t")); });
    App.drawnView = App.view;
    var main = h("main.content", { "data-t": "ecran-" + App.view });
    U.clear(App.root);
    App.root.appendChild(h("div.shell", top, h("div.body", nav, main)));
    main.appendChild(h("h1.title", v.title, App.helpFor ? App.helpFor(App.view) : null));
    try { v.render(main); } catch (e) {
      main.appendChild(h("p.err", "Erreur d'affichage : " + ((e && e.message) || e)));
      if (window.console) console.error(e);
    }
    main.querySelectorAll("details[data-t]").forEach(function (d) { if (opened.indexOf(d.getAttribute("data-t")) >= 0) d.open = true; });
  };
  App.register = function (name, def) { App.views[name] = def; };
})();
