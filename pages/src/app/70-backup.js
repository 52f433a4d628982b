// "Sauvegarde automatique": the server's backup settings, cloud target,
// Google connection, backup files, restores, and the post's own backups.
(function () {
  "use strict";
  var App = window.OvApp, L = window.OvLogic, C = window.OvCrypto, U = App.ui, h = U.h;
  var EVERY = [[5, "toutes les 5 minutes"], [15, "toutes les 15 minutes"], [30, "toutes les 30 minutes"],
    [60, "toutes les heures"], [180, "toutes les 3 heures"], [1440, "une fois par jour"]];
  var TYPES = [["", "Aucun (sauvegardes sur le serveur seulement)"], ["dossier", "Dossier synchronisé (Google Drive, OneDrive, Dropbox)"],
    ["webdav", "Serveur WebDAV"], ["gdrive", "Google Drive (connexion directe)"]];

  App.bk = { status: null, err: "", flow: null };

  function call(sub, body) {
    if (!window.OvNet || !OvNet.call) return Promise.resolve({ ok: false, status: 0, data: null, error: "Serveur injoignable" });
    return OvNet.call(sub, body).catch(function (e) { return { ok: false, status: 0, data: null, error: (e && e.message) || "Serveur injoignable" }; });
  }
  App.bkCall = call;

  App.refreshBackupStatus = async function () {
    var r = await call("bk/status");
    if (r.ok && r.data) { App.bk.status = r.data; App.bk.err = ""; App.bk.at = Date.now(); }
    else App.bk.err = r.error || "Indisponible.";
    return r;
  };
  // Every minute while someone who may see the screen is signed in.
  App.tick = function () {
    if (!App.can("sauvegarde")) return;
    App.refreshBackupStatus().then(function () {
      if ((App.view === "sauvegarde" || App.view === "accueil") && !App.busy()) App.render();
    });
  };

  App.register("sauvegarde", { title: "Sauvegarde automatique", render: function (main) {
    var wrap = h("div", { "data-t": "sauvegarde" });
    main.appendChild(wrap);
    if (App.bk.status && Date.now() - (App.bk.at || 0) < 1500) { draw(wrap); return; }
    if (!App.bk.status) wrap.appendChild(h("p.muted", "Lecture de l'état des sauvegardes…"));
    // Every display fetches a fresh status, then draws with it.
    App.refreshBackupStatus().then(function () {
      if (!wrap.isConnected) return;
      U.clear(wrap);
      draw(wrap);
    });
  } });

  function draw(wrap) {
    var st = App.bk.status;
    if (!st) {
      wrap.appendChild(h("p.err", { "data-t": "bk-erreur" }, "État des sauvegardes indisponible : " + App.bk.err));
      wrap.appendChild(U.btn("Réessayer", function () { App.render(); }));
      wrap.appendChild(localSection());
      return;
    }
    var cloud = st.cloud || {};
    wrap.appendChild(statusSection(st));
    wrap.appendChild(settingsSection(st, cloud));
    wrap.appendChild(filesSection(st));
    wrap.appendChild(localSection());
  }

  function statusSection(st) {
    var pending = Number(st.pending) || 0;
    var msg = h("p", { "data-t": "bk-resultat" });
    return h("section.card", { "data-t": "bk-etat" }, h("h2", "État"),
      h("ul.facts",
        h("li", "Sauvegardes automatiques : ", h("strong", st.enabled ? "activées" : "désactivées"),
          st.enabled && !st.hasPass ? h("span.err", " — aucun mot de passe de sauvegarde : rien n'est sauvegardé") : null),
        h("li", "Dossier sur le serveur : ", h("code", st.dir || "")),
        h("li", { "data-t": "bk-derniere" }, "Dernière sauvegarde vérifiée sur le serveur : " + (st.lastLocal || "aucune depuis le démarrage du serveur")),
        h("li", { "data-t": "bk-attente" }, "Fichiers en attente d'envoi vers le cloud : " + pending),
        h("li", "Dernier envoi réussi : " + (st.lastUp || "aucun")),
        st.lastErr ? h("li.err", { "data-t": "bk-derniere-erreur" }, pending > 0 ? st.lastErr + " — nouvel essai automatique chaque minute" : st.lastErr) : null),
      h("div.actions", U.btn("Sauvegarder maintenant", async function (e) {
        e.target.disabled = true;
        msg.textContent = "Sauvegarde en cours…";
        var r = await call("bk/run", {});
        e.target.disabled = false;
        if (r.ok) {
          App.journal("Sauvegarde sur le serveur", (r.data && r.data.name) || "");
          App.commit();
          await App.refreshBackupStatus();
          App.render();
          U.toast("Sauvegarde créée : " + ((r.data && r.data.name) || ""));
        } else msg.textContent = "Sauvegarde impossible : " + r.error;
      }, "primary", "bk-maintenant")), msg);
  }

  function settingsSection(st, cloud) {
    var enabled = h("input", { type: "checkbox", checked: !!st.enabled, "data-t": "bk-active" });
    // A frequency set outside this list stays as it is unless changed here.
    var everyOpts = EVERY.some(function (e) { return e[0] === st.everyMin; }) || !(st.everyMin > 0) ? EVERY
      : EVERY.concat([[st.everyMin, "toutes les " + st.everyMin + " minutes"]]);
    var every = U.select({ "data-t": "bk-frequence" }, everyOpts, st.everyMin > 0 ? st.everyMin : 30);
    var keep = h("input", { type: "number", min: 3, max: 365, value: st.keepLocal || 30, "data-t": "bk-garder" });
    var dir = h("input", { value: st.customDir || "", placeholder: st.customDir ? "" : st.dir || "", "data-t": "bk-dossier" });
    var pass = h("input", { type: "password", autocomplete: "new-password", "data-t": "bk-pass", placeholder: st.hasPass ? "défini — laisser vide pour le garder" : "" });
    var pass2 = h("input", { type: "password", autocomplete: "new-password", "data-t": "bk-pass2" });
    var type = U.select({ "data-t": "bk-cloud-type" }, TYPES, cloud.type || "");
    var folder = h("input", { value: cloud.folder || "", "data-t": "bk-cloud-dossier" });
    var url = h("input", { value: cloud.url || "", placeholder: "https://serveur/remote.php/dav/files/ecole/", "data-t": "bk-cloud-url" });
    var user = h("input", { value: cloud.user || "", autocomplete: "off", "data-t": "bk-cloud-user" });
    var cpass = h("input", { type: "password", autocomplete: "new-password", "data-t": "bk-cloud-pass", placeholder: cloud.hasPass ? "défini — laisser vide pour le garder" : "" });
    var cid = h("input", { value: cloud.clientId || "", "data-t": "bk-gd-id" });
    var csec = h("input", { type: "password", autocomplete: "off", "data-t": "bk-gd-secret", placeholder: cloud.hasSecret ? "défini — laisser vide pour le garder" : "" });
    var msg = h("p", { "data-t": "bk-message", role: "status" });
    // The settings' last message outlives a redraw of the screen (a test of
    // the connection answers after the redraw its saving brought).
    var say = function (cls, text) { msg.className = cls; msg.textContent = text; App.bk.msg = { cls: cls, text: text, at: Date.now() }; };
    if (App.bk.msg && Date.now() - App.bk.msg.at < 30000) say(App.bk.msg.cls, App.bk.msg.text);
    var detected = h("div.choices", { "data-t": "bk-detection" });
    var flowBox = h("div", { "data-t": "bk-google" });
    // Where the backups go is decided at the server computer: other posts
    // see the folders and send them back unchanged.
    var onServer = !!(window.OvNet && OvNet.info && OvNet.info.server);
    var serverOnly = function () {
      return onServer ? null : h("p.muted", { "data-t": "bk-dossier-serveur" },
        "Ce dossier se change uniquement depuis l'ordinateur serveur.");
    };
    if (!onServer) { dir.disabled = true; folder.disabled = true; }

    var settings = function () {
      var k = keep.value.trim() === "" ? 30 : Number(keep.value);
      if (!Number.isInteger(k) || k < 3 || k > 365) return { err: "Nombre de sauvegardes gardées : un nombre entier entre 3 et 365." };
      if (pass.value || pass2.value) {
        if (pass.value.length < 8) return { err: "Le mot de passe de sauvegarde doit contenir au moins 8 caractères." };
        if (pass.value !== pass2.value) return { err: "Les deux mots de passe de sauvegarde ne sont pas identiques." };
      }
      var t = type.value;
      var o = { enabled: enabled.checked, everyMin: Number(every.value), keepLocal: k, dir: dir.value.trim(),
        cloud: { type: t, folder: t === "dossier" ? folder.value.trim() : "", url: t === "webdav" ? url.value.trim() : "",
          user: t === "webdav" ? user.value.trim() : "", pass: t === "webdav" ? cpass.value : "",
          email: t === "gdrive" ? cloud.email || "" : "", clientId: t === "gdrive" ? cid.value.trim() : "",
          clientSecret: t === "gdrive" ? csec.value : "" } };
      if (pass.value) o.pass = pass.value;
      return { v: o };
    };
    var save = async function () {
      var s = settings();
      if (s.err) { say("err", s.err); return false; }
      say("", "Enregistrement…");
      var r = await call("bk/config", s.v);
      if (!r.ok) { say("err", "Réglages non enregistrés : " + r.error); return false; }
      if (r.data && r.data.ok) App.bk.status = r.data;
      App.journal("Réglages de sauvegarde", "cloud : " + (s.v.cloud.type || "aucun") + ", fréquence " + s.v.everyMin + " min" + (s.v.pass ? ", mot de passe changé" : ""));
      App.commit();
      pass.value = ""; pass2.value = ""; cpass.value = ""; csec.value = "";
      App.unsaved = "";
      say("ok", "Réglages enregistrés.");
      return true;
    };

    var detect = U.btn("Détecter mon Google Drive", async function () {
        U.clear(detected);
        detected.appendChild(h("p.muted", "Recherche…"));
        var r = await call("bk/detect");
        U.clear(detected);
        if (!r.ok) { detected.appendChild(h("p.err", r.error)); return; }
        var list = (r.data && r.data.folders) || [];
        if (!list.length) { detected.appendChild(h("p.muted", { "data-t": "bk-aucun-dossier" }, "Aucun dossier Google Drive, OneDrive ou Dropbox n'a été trouvé sur l'ordinateur serveur.")); return; }
        list.forEach(function (f) {
          detected.appendChild(U.btn("✔ Utiliser " + f.kind + " (" + f.path + ")", function () {
            var sep = String(f.path).indexOf("\\") >= 0 ? "\\" : "/";
            folder.value = String(f.path).replace(/[\\/]+$/, "") + sep + "Sauvegardes ecole";
            App.unsaved = "sauvegarde";
            U.clear(detected);
          }, "choice", "bk-utiliser"));
        });
      }, "", "bk-detecter");
    detect.disabled = !onServer;
    var fDossier = h("div.cloudf", U.field("Dossier synchronisé sur l'ordinateur serveur", folder), serverOnly(),
      h("div.actions", detect), detected);
    var fWebdav = h("div.cloudf.grid2", U.field("Adresse WebDAV", url), U.field("Utilisateur", user), U.field("Mot de passe WebDAV", cpass));
    var gstate = h("p", { "data-t": "bk-google-etat" }, cloud.connected ? "✔ Compte Google connecté" + (cloud.email ? " : " + cloud.email : "") + "." : "Aucun compte Google connecté.");
    var fGdrive = h("div.cloudf", h("div.grid2", U.field("Identifiant client Google (client ID)", cid), U.field("Secret client Google", csec)), gstate,
      h("div.actions", U.btn("Connecter à Google", async function () {
        if (!cid.value.trim() || !(csec.value || cloud.hasSecret)) {
          say("err", "Renseignez l'identifiant client et le secret client Google."); return;
        }
        if (!(await save())) return;
        var r = await call("bk/gdrive/start", {});
        if (!r.ok) { say("err", "Connexion à Google impossible : " + r.error); return; }
        googleFlow((r.data && r.data.gdrive) || {}, flowBox);
      }, "primary", "bk-google-connecter"),
      cloud.connected ? U.btn("Déconnecter", async function () {
        if (!(await U.confirm("Déconnecter Google Drive", "Déconnecter le compte Google" + (cloud.email ? " « " + cloud.email + " »" : "") + " ? Les sauvegardes ne seront plus envoyées sur Google Drive.", "Déconnecter"))) return;
        var r = await call("bk/gdrive/disconnect", {});
        if (!r.ok) { say("err", r.error); return; }
        App.journal("Sauvegarde : Google Drive déconnecté", cloud.email || "");
        App.commit();
        await App.refreshBackupStatus();
        App.render();
      }, "danger", "bk-google-deconnecter") : null), flowBox);
    var showType = function () {
      fDossier.hidden = type.value !== "dossier";
      fWebdav.hidden = type.value !== "webdav";
      fGdrive.hidden = type.value !== "gdrive";
    };
    type.addEventListener("change", showType);
    showType();

    // A field changed and not saved holds back the redraws of the screen.
    var edited = function () { App.unsaved = "sauvegarde"; };
    return h("section.card", { "data-t": "bk-reglages", oninput: edited, onchange: edited }, h("h2", "Réglages"),
      h("div.grid2",
        h("label.check.span2", enabled, " Faire des sauvegardes automatiques (seulement quand les données ont changé)"),
        U.field("Fréquence", every), U.field("Nombre de sauvegardes gardées sur le serveur", keep, "de 3 à 365"),
        h("div.span2", U.field("Dossier des sauvegardes sur le serveur (vide : dossier par défaut)", dir), serverOnly()),
        U.field(st.hasPass ? "Nouveau mot de passe de sauvegarde" : "Mot de passe de sauvegarde", pass,
          st.hasPass ? "Un mot de passe est défini. Sans lui, les sauvegardes ne peuvent pas être relues : notez-le en lieu sûr." : "Obligatoire pour les sauvegardes automatiques (8 caractères au moins)."),
        U.field("Confirmation", pass2)),
      h("h3", "Copie dans le cloud"), U.field("Destination", type), fDossier, fWebdav, fGdrive,
      h("div.actions",
        U.btn("Enregistrer", async function () { if (await save()) { await App.refreshBackupStatus(); App.render(); U.toast("Réglages enregistrés."); } }, "primary", "bk-enregistrer"),
        U.btn("Enregistrer et tester la connexion", async function () {
          if (!(await save())) return;
          say("", "Test de la connexion…");
          var r = await call("bk/test", {});
          if (r.ok) { say("ok", "Connexion au cloud réussie."); }
          else { say("err", "Le cloud ne répond pas : " + r.error); }
        }, "", "bk-tester")),
      msg);
  }

  // Device flow: show the address and the code, poll until an answer.
  function googleFlow(g, box) {
    if (App.bk.flow) App.bk.flow.stop = true;
    var flow = App.bk.flow = { stop: false };
    var every = (g.interval == null || !(Number(g.interval) > 0) ? 5 : Math.max(3, Number(g.interval))) * 1000;
    var line = h("p", { "data-t": "bk-google-attente" }, "En attente de votre accord…");
    U.clear(box);
    box.appendChild(h("div.card.note",
      h("p", "1. Ouvrez cette adresse dans un navigateur connecté à Internet : ", h("a", { href: /^https?:\/\//i.test(g.url || "") ? g.url : "#", target: "_blank", rel: "noopener noreferrer", "data-t": "bk-google-url" }, g.url || "")),
      h("p", "2. Tapez ce code : ", h("strong.code", { "data-t": "bk-google-code" }, g.userCode || "")),
      h("p", "3. Acceptez l'accès aux fichiers créés par Orvane."), line));
    var poll = async function () {
      if (flow.stop) return;
      var r = await call("bk/gdrive/poll", {});
      if (flow.stop) return;
      if (r.ok && r.data) {
        var gs = r.data.gdrive || {};
        if (r.data.connected) {
          flow.stop = true;
          line.textContent = "✔ Compte Google connecté" + (r.data.email ? " : " + r.data.email : "") + ".";
          App.journal("Sauvegarde : Google Drive connecté", r.data.email || "");
          App.commit();
          await App.refreshBackupStatus();
          if (App.view === "sauvegarde" && !App.busy()) App.render();
          U.toast("Compte Google connecté.");
          return;
        }
        if (gs.state && gs.state !== "pending") {
          flow.stop = true;
          line.className = "err";
          line.textContent = "Connexion à Google non aboutie : " + (gs.error || gs.state);
          return;
        }
      } else if (r.status && r.status !== 0) {
        flow.stop = true;
        line.className = "err";
        line.textContent = "Connexion à Google interrompue : " + r.error;
        return;
      }
      setTimeout(poll, every);
    };
    setTimeout(poll, every);
  }

  function filesSection(st) {
    var files = Array.isArray(st.files) ? st.files : [];
    return h("section.card", { "data-t": "bk-fichiers" }, h("h2", "Sauvegardes sur le serveur"),
      files.length ? U.table(["Fichier", "Date", "Taille", "Cloud", ""], files.map(function (f) {
        return h("tr", h("td", h("code", f.name)), h("td.nowrap", f.mtime || ""), h("td.num", L.fmtSize(f.size)),
          h("td", f.sent ? "envoyé (" + f.sent + ")" : (st.cloud && st.cloud.type ? "en attente" : "—")),
          h("td.right", App.replacesAll() ? U.btn("Restaurer", function () { restoreServerFile(f.name); }, "ghost", "bk-restaurer") : ""));
      }), "bk-liste") : h("p.muted", "Aucun fichier de sauvegarde pour l'instant."),
      files.length && !App.replacesAll() ? h("p.small.muted", { "data-t": "bk-restaurer-admin" },
        "Une restauration remplace toutes les données, paiements compris : elle est faite par l'administrateur.") : null);
  }

  async function restoreServerFile(name) {
    var r = await call("bk/file?name=" + encodeURIComponent(name));
    if (!r.ok || !r.data || typeof r.data.text !== "string") { U.toast("Lecture impossible : " + (r.error || "fichier vide"), "err"); return; }
    await restoreText(r.data.text, name);
  }

  // From the text of a backup file to the replaced document, after checks
  // and the user's confirmation.
  async function restoreText(text, name) {
    var res = await C.readBackup(text, function () {
      return U.askPassword("Sauvegarde chiffrée", "Tapez le mot de passe de sauvegarde de « " + name + " ».");
    });
    if (res.cancelled) return;
    if (res.err) { U.toast(res.err, "err"); return; }
    var m = res.meta || {}, c = C.counts(res.doc);
    var what = "Sauvegarde " + (m.id || name) + (m.created ? " du " + new Date(m.created).toLocaleString("fr-FR") : "") +
      (m.school ? " — " + m.school : "") + " : " + (c.students || 0) + " élève(s), " + (c.classes || 0) + " classe(s), " + (c.payments || 0) + " paiement(s).";
    if (!(await U.confirm("Restaurer cette sauvegarde ?", what + " Toutes les données actuelles seront remplacées, sur tous les postes.", "Restaurer"))) return;
    if (!(await safetyBackup())) return;
    App.replaceDoc(res.doc, name);
  }
  App.restoreText = restoreText;

  // Before a restore replaces everything: a backup of the current data on the
  // server, or, when it cannot be made, the user's go-ahead without one.
  async function safetyBackup() {
    var r = await call("bk/run", {});
    if (r.ok && r.data && r.data.name) {
      U.toast("Sauvegarde de sécurité faite avant la restauration : " + r.data.name);
      return true;
    }
    return U.confirm("Sauvegarde de sécurité impossible",
      "Les données actuelles n'ont pas pu être sauvegardées sur le serveur avant la restauration : " + (r.error || "raison inconnue") +
      ". Restaurer quand même ? Les données actuelles seront alors perdues.", "Restaurer sans sauvegarde");
  }

  // The journal is not rewound by a restore: lines written after the backup
  // stay beside the backup's own.
  function keepJournal(d, oldJournal) {
    d.journal = L.mergeJournal(oldJournal, d.journal);
  }

  // Replaces the whole working copy by a restored document. Counters keep
  // their highest value so that no number is handed out twice.
  App.replaceDoc = function (doc, label) {
    var d = App.doc(), oldSeq = d.seq && typeof d.seq === "object" ? d.seq : {};
    var me = App.me(), oldJournal = d.journal;
    Object.keys(d).forEach(function (k) { delete d[k]; });
    Object.keys(doc).forEach(function (k) { d[k] = doc[k]; });
    d.seq = L.keepCounters(oldSeq, d.seq);
    keepJournal(d, oldJournal);
    var again = me && App.list("users").filter(function (u) { return u.id === me.id || L.normLogin(u.login) === L.normLogin(me.login); })[0];
    App.current = again && !again.off ? again.id : null;
    App.journal("Restauration", label || "");
    App.commit().then(function () { U.toast("Données restaurées."); });
    App.state = {};
    if (App.current) App.render(); else App.showEntry();
  };

  function localSection() {
    var fileIn = h("input", { type: "file", accept: ".ovb,.json", hidden: true, "data-t": "bk-fichier-local" });
    fileIn.addEventListener("change", async function () {
      var f = fileIn.files && fileIn.files[0];
      if (!f) return;
      var text = await f.text();
      fileIn.value = "";
      await restoreText(text, f.name);
    });
    return h("section.card", { "data-t": "bk-local" }, h("h2", "Sauvegarde sur ce poste"),
      h("p.muted", "Téléchargez une copie complète des données (sur une clé USB par exemple) ou restaurez une copie enregistrée."),
      h("div.actions", U.btn("Télécharger une sauvegarde", downloadDialog, "primary", "bk-telecharger"),
        App.replacesAll() ? U.btn("Restaurer depuis un fichier", function () { fileIn.click(); }, "", "bk-restaurer-fichier") : null, fileIn));
  }

  function downloadDialog() {
    var crypt = h("input", { type: "checkbox", checked: true, "data-t": "dl-chiffrer" });
    var p1 = h("input", { type: "password", autocomplete: "new-password", "data-t": "dl-pass" });
    var p2 = h("input", { type: "password", autocomplete: "new-password", "data-t": "dl-pass2" });
    var fields = h("div.grid2", U.field("Mot de passe", p1, "8 caractères au moins"), U.field("Confirmation", p2));
    crypt.addEventListener("change", function () { fields.hidden = !crypt.checked; });
    U.dialog({ title: "Télécharger une sauvegarde", t: "dialogue-telechargement",
      body: [h("label.check", crypt, " Chiffrer avec un mot de passe (recommandé : le fichier contient des données personnelles)"), fields],
      buttons: [{ text: "Annuler" }, { text: "Télécharger", value: "ok", cls: "primary", submit: true, t: "dl-ok" }],
      onOk: async function () {
        if (crypt.checked) {
          if (p1.value.length < 8) return "Le mot de passe doit contenir au moins 8 caractères.";
          if (p1.value !== p2.value) return "Les deux mots de passe ne sont pas identiques.";
        }
        var text = await C.makeOvbk(App.doc(), App.userName());
        if (crypt.checked) text = await C.sealOvenc(text, p1.value);
        var name = "OV_manuel_" + L.fileStamp() + ".ovb";
        U.download(name, text, "application/octet-stream");
        App.journal("Sauvegarde téléchargée", name + (crypt.checked ? " (chiffrée)" : " (non chiffrée)"));
        App.commit();
      } });
  }
})();
