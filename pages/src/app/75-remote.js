// "Accès à distance": remote accounts of the staff, managed from the
// server computer only. Secrets of a creation or renewal are shown once.
(function () {
  "use strict";
  var App = window.OvApp, L = window.OvLogic, U = App.ui, h = U.h;

  function info() { return (window.OvNet && OvNet.info) || { server: false }; }
  function fmtUnix(s) {
    var n = Number(s);
    return n > 0 ? L.localStamp(new Date(n * 1000)) : "jamais";
  }

  App.register("distant", { title: "Accès à distance", render: function (main) {
    var wrap = h("div", { "data-t": "distant" });
    main.appendChild(wrap);
    if (!info().server) {
      wrap.appendChild(h("section.card.note", { "data-t": "distant-serveur-seulement" },
        h("p", "La gestion des accès à distance se fait uniquement depuis l'ordinateur serveur de l'école."),
        h("p", "Sur l'ordinateur serveur, ouvrez le logiciel à l'adresse ", h("code", { "data-t": "distant-adresse" }, "https://127.0.0.1:" + (location.port || "443") + "/nouveau/"),
          ", connectez-vous avec un compte Administrateur ou Direction, puis ouvrez « Accès à distance »."),
        h("p.muted", "Un compte à distance permet à un membre du personnel de travailler depuis chez lui par le VPN de l'école, avec une clé d'accès et un code à 6 chiffres qui change toutes les 30 secondes.")));
      return;
    }
    wrap.appendChild(h("p.muted", "Lecture des comptes…"));
    App.bkCall("remote/admin/list").then(function (r) {
      if (!wrap.isConnected) return;
      U.clear(wrap);
      if (r.status !== 200 || !r.data) {
        wrap.appendChild(h("p.err", { "data-t": "distant-erreur" }, (r.data && r.data.message) || "Indisponible."));
        return;
      }
      draw(wrap, Array.isArray(r.data.accounts) ? r.data.accounts : [], Array.isArray(r.data.events) ? r.data.events : []);
    });
  } });

  function action(act, login, nom) {
    return App.bkCall("remote/admin/" + act, { login: login, nom: nom || "" }).then(function (r) {
      if (r.status !== 200) { U.toast((r.data && r.data.message) || "Refusé.", "err"); return null; }
      return r.data || {};
    });
  }

  var WORDS = { create: "Compte à distance créé", reset: "Clés à distance renouvelées", disable: "Compte à distance désactivé",
    enable: "Compte à distance réactivé", remove: "Compte à distance supprimé" };

  async function run(act, login, nom) {
    if (act === "remove" && !(await U.confirm("Supprimer le compte à distance", "Supprimer le compte à distance « " + login + " » ? Ses connexions en cours sont coupées.", "Supprimer"))) return;
    if (act === "reset" && !(await U.confirm("Renouveler les clés", "Renouveler la clé d'accès et le code de « " + login + " » ? Les anciennes ne fonctionneront plus.", "Renouveler"))) return;
    if (act === "disable" && !(await U.confirm("Désactiver le compte à distance", "Désactiver « " + login + " » ? Ses connexions en cours sont coupées.", "Désactiver"))) return;
    var d = await action(act, login, nom);
    if (!d) return;
    App.journal(WORDS[act], login);
    App.commit();
    if (act === "create" || act === "reset") await showSecrets(d);
    App.render();
  }

  function draw(wrap, accounts, events) {
    var byLogin = new Map();
    accounts.forEach(function (a) { byLogin.set(L.normLogin(a.login), a); });
    var staff = App.list("users").filter(function (u) { return L.isStaff(u.role); })
      .sort(function (a, b) { return L.cmpFr(a.nom, b.nom); });
    var seen = new Set();
    var rows = staff.map(function (u) {
      var l = L.normLogin(u.login), a = byLogin.get(l);
      seen.add(l);
      return row(u.nom || u.login, l, u.role, a, u.nom || u.login);
    });
    accounts.forEach(function (a) {
      var l = L.normLogin(a.login);
      if (!seen.has(l)) rows.push(row(a.nom || "", l, "sans utilisateur du logiciel", a, a.nom));
    });
    wrap.appendChild(h("section.card",
      h("p", "Chaque membre du personnel peut recevoir un compte à distance portant son identifiant. À distance, il ne peut se connecter au logiciel qu'avec ce même identifiant."),
      U.table(["Utilisateur", "Identifiant", "Rôle", "Compte à distance", "Dernière connexion", ""], rows, "distant-liste")));
    var last = events.slice(-60).reverse();
    wrap.appendChild(h("section.card", { "data-t": "distant-evenements" }, h("h2", "Derniers événements"),
      last.length ? h("ul.events", last.map(function (e) { return h("li", String(e)); })) : h("p.muted", "Aucun événement depuis le démarrage du serveur.")));
  }

  function row(name, login, role, a, nom) {
    var acts = [];
    if (!a) acts.push(U.btn("Créer le compte", function () { run("create", login, nom); }, "primary", "distant-creer-" + login));
    else {
      acts.push(U.btn("Renouveler les clés", function () { run("reset", login, nom); }, "ghost", "distant-renouveler-" + login));
      acts.push(a.off ? U.btn("Réactiver", function () { run("enable", login); }, "ghost", "distant-reactiver-" + login)
        : U.btn("Désactiver", function () { run("disable", login); }, "ghost", "distant-desactiver-" + login));
      acts.push(U.btn("Supprimer", function () { run("remove", login); }, "ghost.danger", "distant-supprimer-" + login));
    }
    return h("tr", h("td", name), h("td", h("code", login)), h("td", role),
      h("td", !a ? "aucun" : a.off ? "désactivé" : "actif"), h("td.nowrap", a ? fmtUnix(a.last) : ""), h("td.right", acts));
  }

  // The QR code of the key address, drawn on a canvas with the bundled
  // generator; the address stays readable below it.
  function qrCanvas(text) {
    if (typeof window.qrcode !== "function") return null;
    var qr;
    try { qr = window.qrcode(0, "M"); qr.addData(text); qr.make(); } catch (e) { return null; }
    var n = qr.getModuleCount(), cell = 5, quiet = 4, size = (n + quiet * 2) * cell;
    var cv = h("canvas", { width: size, height: size, "data-t": "distant-qr", "aria-label": "Code QR à scanner avec l'application d'authentification" });
    var g = cv.getContext("2d");
    g.fillStyle = "#fff"; g.fillRect(0, 0, size, size);
    g.fillStyle = "#000";
    for (var r = 0; r < n; r++) for (var c = 0; c < n; c++) if (qr.isDark(r, c)) g.fillRect((c + quiet) * cell, (r + quiet) * cell, cell, cell);
    return cv;
  }

  function showSecrets(d) {
    var qr = qrCanvas(d.uri || "");
    return U.dialog({ title: "Compte à distance « " + (d.login || "") + " »", t: "distant-secrets", wide: true,
      body: [h("p.err", "Notez ces informations maintenant : elles ne seront plus jamais affichées."),
        h("table.kv", h("tbody",
          h("tr", h("th", "Identifiant"), h("td", h("code", { "data-t": "secret-login" }, d.login || ""))),
          h("tr", h("th", "Clé d'accès"), h("td", h("code.big", { "data-t": "secret-cle" }, d.cle || ""))),
          h("tr", h("th", "Secret du code (saisie manuelle)"), h("td", h("code", { "data-t": "secret-totp" }, d.totp || ""))))),
        h("div.qr", qr || h("p.muted", "Code QR indisponible : saisissez le secret à la main."),
          h("p.small", "Scannez ce code avec l'application d'authentification du téléphone (codes à 6 chiffres, toutes les 30 secondes)."),
          h("p.small.break", { "data-t": "secret-uri" }, d.uri || ""))],
      buttons: [{ text: "J'ai noté ces informations", value: true, cls: "primary", t: "secrets-fermer" }] });
  }
})();
