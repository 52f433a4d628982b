// Home, school settings, users, journal, classes and subjects.
(function () {
  "use strict";
  var App = window.OvApp, L = window.OvLogic, C = window.OvCrypto, U = App.ui, h = U.h;

  // ---- home ---------------------------------------------------------------
  App.register("accueil", { title: "Accueil", render: function (main) {
    var me = App.me(), d = App.doc(), s = App.school();
    var students = App.list("students"), classes = App.list("classes");
    if (me.role === "Parent" || me.role === "Élève") {
      var kids = App.myStudents();
      main.appendChild(h("p", "Bonjour " + (me.nom || me.login) + "."));
      main.appendChild(h("div.cards", kids.map(function (k) {
        var c = App.byId("classes", k.classe);
        return h("div.card.stat", h("strong", L.studentName(k)), h("span.muted", (c ? c.nom : "sans classe") + " · " + (k.mat || "")),
          U.btn("Voir le bulletin", function () { App.state.bulletins = { classe: k.classe, eleve: k.id, periode: 1 }; App.go("bulletins"); }, "ghost"));
      })));
      if (!kids.length) main.appendChild(h("p.muted", "Aucun élève n'est rattaché à votre compte : adressez-vous au secrétariat."));
      return;
    }
    var total = 0, year = s.annee || "";
    App.list("payments").forEach(function (p) { if (!p.annule && (!p.annee || p.annee === year)) total += Number(p.montant) || 0; });
    var stat = function (label, value, go, t) {
      return h("a.card.stat", { href: "#/" + go, "data-t": t, onclick: function (e) { e.preventDefault(); App.go(go); } },
        h("span.big", String(value)), h("span.muted", label));
    };
    main.appendChild(h("p", "Bonjour " + (me.nom || me.login) + ". Année scolaire " + (year || "non définie") + "."));
    main.appendChild(h("div.cards",
      stat("élèves inscrits", students.length, "eleves", "stat-eleves"),
      stat("classes", classes.length, "classes", "stat-classes"),
      stat("familles", App.list("families").length, "familles", "stat-familles"),
      App.can("paiements") ? stat("encaissés cette année", L.fmtMoney(total, App.devise()), "paiements", "stat-paiements") : null));
    var peers = (window.OvNet && OvNet.state && OvNet.state.peers) || [];
    var others = peers.filter(function (p) { return p && !p.me; }).map(function (p) { return p.u || "poste sans nom"; });
    main.appendChild(h("section.card",
      h("h2", "Réseau de l'école"),
      h("p", window.OvNet && OvNet.state && OvNet.state.offline ? "⚠ Le serveur de l'école ne répond pas : vos modifications sont gardées et seront envoyées à son retour."
        : "Données partagées avec le serveur de l'école" + (others.length ? " — autres postes connectés : " + others.join(", ") + "." : " — aucun autre poste connecté."))));
    if (App.can("sauvegarde")) {
      var bk = App.bk && App.bk.status;
      var bkBox = h("section.card", { "data-t": "accueil-sauvegarde" }, h("h2", "Sauvegardes"));
      if (!bk) {
        bkBox.appendChild(h("p.muted", "État des sauvegardes en cours de lecture…"));
        if (App.refreshBackupStatus && !App.bkAsked) {
          App.bkAsked = true;
          App.refreshBackupStatus().then(function () { if (App.view === "accueil" && !App.busy()) App.render(); });
        }
      } else {
        bkBox.appendChild(h("p", !bk.hasPass || !bk.enabled ? h("span.err", "⚠ Les sauvegardes automatiques ne sont pas en service : " +
          (!bk.hasPass ? "aucun mot de passe de sauvegarde n'est défini." : "elles sont désactivées.")) :
          "Dernière sauvegarde vérifiée sur le serveur : " + (bk.lastLocal || "aucune depuis le démarrage du serveur") +
          (bk.files && bk.files.length ? " · " + bk.files.length + " fichier(s) gardé(s)" : "") + "."));
        if (bk.lastErr && bk.pending > 0) bkBox.appendChild(h("p.err", bk.lastErr + " — nouvel essai automatique chaque minute"));
        // A backup that did not read back as written is shown even with nothing waiting for the cloud.
        else if (/^sauvegarde illisible après écriture/.test(bk.lastErr || "")) bkBox.appendChild(h("p.err", bk.lastErr));
      }
      bkBox.appendChild(U.btn("Ouvrir la sauvegarde automatique", function () { App.go("sauvegarde"); }, "ghost"));
      main.appendChild(bkBox);
    }
    if (!classes.length && App.canEdit("classes"))
      main.appendChild(h("section.card.note", h("h2", "Pour commencer"),
        h("ol", h("li", "Vérifiez les réglages de l'école (Administration › École)."),
          h("li", "Créez les classes et leurs matières avec leurs coefficients (Élèves › Classes)."),
          h("li", "Inscrivez les élèves et leurs familles, puis saisissez les notes."))));
    if (App.can("journal")) {
      var j = App.list("journal").slice(-8).reverse();
      main.appendChild(h("section.card", h("h2", "Dernières opérations"),
        j.length ? U.table(["Date", "Utilisateur", "Opération", "Détail"], j.map(function (e) {
          return h("tr", h("td.nowrap", e.t), h("td", e.u), h("td", e.a), h("td", e.d));
        })) : h("p.muted", "Aucune opération.")));
    }
  } });

  // Students attached to a parent or student account.
  App.myStudents = function () {
    var me = App.me();
    if (!me) return [];
    if (me.role === "Élève") { var s = App.byId("students", me.eleve); return s ? [s] : []; }
    if (me.role === "Parent") return App.list("students").filter(function (s) { return me.famille && String(s.famille) === String(me.famille); });
    return App.list("students");
  };

  // ---- school settings ------------------------------------------------------
  var SCHOOL_LABELS = { nom: "Nom de l'école", code: "Code court", annee: "Année scolaire", adresse: "Adresse", ville: "Ville",
    tel: "Téléphone", directeur: "Directeur ou directrice", devise: "Monnaie", decimales: "Décimales des moyennes", entete: "En-tête des bulletins",
    inactivite: "Déconnexion après inactivité (minutes)" };
  // The logo printed on report cards: a small image kept in the settings.
  function logoField(s, edit) {
    var img = s.logo ? h("img.blogo", { src: s.logo, alt: "Logo de l'école", "data-t": "ecole-logo-image" }) : h("span.muted", "Aucun logo.");
    var file = h("input", { type: "file", accept: "image/png,image/jpeg,image/gif,image/webp", "data-t": "ecole-logo", hidden: true });
    file.addEventListener("change", function () {
      var f = file.files && file.files[0];
      file.value = "";
      if (!f) return;
      if (f.size > 200 * 1024) { U.toast("Logo trop lourd : 200 Ko au plus (réduisez l'image).", "err"); return; }
      var rd = new FileReader();
      rd.onload = function () {
        if (!/^data:image\/(png|jpeg|gif|webp);base64,/.test(String(rd.result))) { U.toast("Ce fichier n'est pas une image PNG, JPEG, GIF ou WebP.", "err"); return; }
        App.schoolW().logo = String(rd.result);
        App.commit("Réglages de l'école", "Logo des bulletins : « " + f.name + " »").then(function () { U.toast("Logo enregistré."); App.render(); });
      };
      rd.readAsDataURL(f);
    });
    return h("div.field", h("span.lbl", "Logo des bulletins"), h("div.inline", img,
      edit ? U.btn("Choisir une image…", function () { file.click(); }, "ghost", "ecole-logo-choisir") : null,
      edit && s.logo ? U.btn("Retirer", function () { delete App.schoolW().logo; App.commit("Réglages de l'école", "Logo des bulletins retiré").then(function () { App.render(); }); }, "ghost") : null,
      file));
  }
  // What the screen shows for a setting the document does not hold yet.
  var IDLE_CHOICES = [5, 10, 15, 30, 60, 120, 240, 480];
  var SCHOOL_DEFAULTS = { devise: "€", decimales: 2, inactivite: 30 };
  // Writes the settings the user changed (open: the values shown when the
  // screen was drawn); "ok", "none" or "cancelled".
  App.saveSchool = async function (typed, open) {
    var keys = Object.keys(typed);
    await App.fetchLatest();
    var s = App.schoolW(), now = {};
    keys.forEach(function (k) { now[k] = s[k] == null ? (k in SCHOOL_DEFAULTS ? SCHOOL_DEFAULTS[k] : "") : s[k]; });
    var plan = L.editPlan(open, now, typed, keys), changes = plan.changes;
    if (plan.conflicts.length || plan.others.length) {
      var choice = await App.askConflicts(plan, SCHOOL_LABELS);
      if (!choice) return "cancelled";
      changes = L.resolvePlan(plan, choice);
    }
    if (!changes.length) return "none";
    s = App.schoolW();
    changes.forEach(function (c) { s[c.k] = c.after; });
    await App.commit("Réglages de l'école", L.changeText(changes, SCHOOL_LABELS));
    return "ok";
  };

  App.register("ecole", { title: "École", render: function (main) {
    var s = App.school(), edit = App.canEdit("ecole");
    if (edit) s = App.schoolW();
    var f = {
      nom: h("input", { value: s.nom || "", "data-t": "ecole-nom" }),
      code: h("input", { value: s.code || "", maxlength: 6, placeholder: L.schoolCode(s), "data-t": "ecole-code" }),
      annee: h("input", { value: s.annee || "", placeholder: "2025-2026", "data-t": "ecole-annee" }),
      adresse: h("input", { value: s.adresse || "" }),
      ville: h("input", { value: s.ville || "" }),
      tel: h("input", { value: s.tel || "" }),
      directeur: h("input", { value: s.directeur || "" }),
      devise: h("input", { value: s.devise || "€", maxlength: 8, "data-t": "ecole-devise" }),
      decimales: U.select({ "data-t": "ecole-decimales" }, [["2", "2 (ex. 11,60)"], ["1", "1 (ex. 11,6)"], ["0", "0 (ex. 12)"], ["3", "3 (ex. 11,600)"]],
        s.decimales == null ? "2" : String(s.decimales)),
      // A signed-in account is signed out after this many minutes without
      // activity (the server applies it; 30 by default).
      inactivite: U.select({ "data-t": "ecole-inactivite" }, IDLE_CHOICES.map(function (m) { return [String(m), m < 60 ? m + " min" : (m / 60) + " h"]; })
        .concat(IDLE_CHOICES.indexOf(Number(s.inactivite)) < 0 && Number(s.inactivite) > 0 ? [[String(s.inactivite), s.inactivite + " min"]] : []),
        s.inactivite == null ? "30" : String(s.inactivite)),
      entete: h("textarea", { rows: 3, "data-t": "ecole-entete", placeholder: "ex. République du Sénégal\nMinistère de l'Éducation nationale" }, s.entete || "")
    };
    var val = function (k) { var v = f[k].value.trim(); return k === "decimales" || k === "inactivite" ? Number(v) : v; };
    var err = h("p.err", { role: "alert" });
    var open = {};
    Object.keys(f).forEach(function (k) { f[k].disabled = !edit; open[k] = val(k); });
    main.appendChild(App.editForm(h("form.card.grid2", { "data-t": "form-ecole", onsubmit: function (e) {
      e.preventDefault();
      err.textContent = "";
      if (!f.nom.value.trim()) { err.textContent = "Le nom de l'école est obligatoire."; return; }
      if (!L.validYear(f.annee.value)) { err.textContent = "Année scolaire attendue sous la forme 2025-2026."; return; }
      var typed = {};
      Object.keys(f).forEach(function (k) {
        var v = val(k);
        if (k === "code") v = v.toUpperCase().replace(/[^A-Z0-9]/g, "");
        typed[k] = v;
      });
      var btn = e.target.querySelector("[data-t=enregistrer]");
      if (btn) btn.disabled = true;
      App.saveSchool(typed, open).then(function (r) {
        if (btn) btn.disabled = false;
        if (r === "ok" || r === "none") App.unsaved = "";
        if (r === "none") U.toast("Aucun changement.", "info");
        else if (r === "ok") { U.toast("Réglages enregistrés.", "ok"); App.render(); }
      });
    } },
      U.field("Nom de l'école", f.nom), U.field("Code court (numéros de famille)", f.code, "Par défaut : " + L.schoolCode({ nom: s.nom })),
      U.field("Année scolaire", f.annee), U.field("Directeur ou directrice", f.directeur),
      U.field("Adresse", f.adresse), U.field("Ville", f.ville), U.field("Téléphone", f.tel), U.field("Monnaie", f.devise),
      U.field("Décimales des moyennes", f.decimales, "Moyennes des bulletins et des relevés"),
      U.field("Déconnexion après inactivité", f.inactivite, "Un compte connecté sans activité pendant ce temps doit se reconnecter."),
      h("div.span2", U.field("En-tête des bulletins (une ligne par ligne imprimée)", f.entete)),
      h("div.span2", logoField(s, edit)),
      h("p.muted.span2", "Identifiant de l'école : " + (s.sid || "—") + " · version des données : " + (App.doc().dbv == null ? "—" : App.doc().dbv)),
      err, edit ? h("div.actions.span2", h("button.primary", { type: "submit", "data-t": "enregistrer" }, "Enregistrer")) : null)));
  } });

  // ---- users ---------------------------------------------------------------
  App.register("utilisateurs", { title: "Utilisateurs", render: function (main) {
    var users = App.list("users").slice().sort(function (a, b) { return L.cmpFr(a.nom, b.nom); });
    main.appendChild(h("div.toolbar", U.btn("Nouvel utilisateur", function () { userDialog(null); }, "primary", "nouvel-utilisateur")));
    main.appendChild(U.table(["Nom", "Identifiant", "Rôle", "Rattachement", "État", ""], users.map(function (u) {
      var link = "";
      if (u.role === "Parent") { var f = App.byId("families", u.famille); link = f ? "Famille " + f.nom + " (" + f.code + ")" : "—"; }
      if (u.role === "Élève") { var s = App.byId("students", u.eleve); link = s ? L.studentName(s) : "—"; }
      return h("tr", h("td", u.nom || ""), h("td", u.login), h("td", u.role), h("td", link),
        h("td", u.off ? "désactivé" : "actif"),
        h("td.right", U.btn("Modifier", function () { userDialog(u); }, "ghost", "modifier-" + u.login)));
    }), "liste-utilisateurs"));
  } });

  App.sheetLists.push({ name: "utilisateurs", title: "Utilisateurs", right: "utilisateurs", from: ["users"], rows: function () {
    var fmap = App.idMap("families"), smap = App.idMap("students");
    return [["Nom", "Identifiant", "Rôle", "Rattachement", "État"]].concat(App.list("users").filter(Boolean).slice()
      .sort(function (a, b) { return L.cmpFr(a.nom, b.nom); }).map(function (u) {
        var f = u.role === "Parent" ? fmap.get(String(u.famille)) : null, s = u.role === "Élève" ? smap.get(String(u.eleve)) : null;
        return [u.nom || "", u.login || "", u.role || "", f ? "Famille " + f.nom + " (" + f.code + ")" : s ? L.studentName(s) : "", u.off ? "désactivé" : "actif"];
      }));
  } });

  function adminCount(exceptId) {
    return App.list("users").filter(function (u) { return u.role === "Administrateur" && !u.off && u.id !== exceptId; }).length;
  }

  function userDialog(u) {
    var isNew = !u;
    var nom = h("input", { value: u ? u.nom || "" : "", "data-t": "u-nom" });
    var login = h("input", { value: u ? u.login : "", "data-t": "u-login", autocomplete: "off" });
    var role = U.select({ "data-t": "u-role" }, L.ROLES.map(function (r) { return [r, r]; }), u ? u.role : "Enseignant");
    var fam = U.select({ "data-t": "u-famille" }, [["", "—"]].concat(App.list("families").slice().sort(function (a, b) { return L.cmpFr(a.nom, b.nom); })
      .map(function (f) { return [f.id, f.nom + " (" + f.code + ")"]; })), u ? u.famille : "");
    var elv = U.select({ "data-t": "u-eleve" }, [["", "—"]].concat(L.sortStudents(App.list("students")).map(function (s) {
      return [s.id, L.studentName(s) + " (" + (s.mat || "") + ")"]; })), u ? u.eleve : "");
    var p1 = h("input", { type: "password", "data-t": "u-pass", autocomplete: "new-password" });
    var p2 = h("input", { type: "password", "data-t": "u-pass2", autocomplete: "new-password" });
    var off = h("input", { type: "checkbox", checked: u && u.off });
    var ued = u ? App.userEdit(u) : null;
    var famF = U.field("Famille rattachée", fam), elvF = U.field("Élève rattaché", elv);
    var sync = function () { famF.hidden = role.value !== "Parent"; elvF.hidden = role.value !== "Élève"; };
    role.addEventListener("change", sync); sync();
    var buttons = [{ text: "Annuler" }];
    if (!isNew) buttons.push({ text: "Supprimer", value: "del", cls: "danger", t: "supprimer" });
    buttons.push({ text: "Enregistrer", value: "ok", cls: "primary", submit: true, t: "enregistrer" });
    U.dialog({ title: isNew ? "Nouvel utilisateur" : "Utilisateur " + u.login, t: "dialogue-utilisateur", buttons: buttons,
      body: h("div.grid2", U.field("Nom affiché", nom), U.field("Identifiant", login), U.field("Rôle", role), famF, elvF,
        U.field(isNew ? "Mot de passe" : "Nouveau mot de passe (vide : inchangé)", p1), U.field("Confirmation", p2),
        isNew ? null : h("label.check", off, " Compte désactivé")),
      onOk: async function (v) {
        var me = App.me();
        if (v === "del") {
          if (u.id === me.id) return "Vous ne pouvez pas supprimer votre propre compte.";
          if (u.role === "Administrateur" && adminCount(u.id) === 0) return "Il doit rester au moins un administrateur.";
          if (!(await U.confirm("Supprimer l'utilisateur", "Supprimer le compte « " + u.login + " » ?", "Supprimer"))) return false;
          var list = App.list("users"), i = list.indexOf(u);
          if (i >= 0) list.splice(i, 1);
          await App.commit("Suppression d'utilisateur", u.login);
          App.render();
          return;
        }
        var msg = App.checkNewUser(login.value, isNew || p1.value ? p1.value : null, p2.value, u ? u.id : null);
        if (msg) return msg;
        if (!nom.value.trim()) return "Indiquez le nom affiché.";
        if (role.value === "Parent" && !fam.value) return "Choisissez la famille du parent.";
        if (role.value === "Élève" && !elv.value) return "Choisissez l'élève.";
        if (u && (u.role === "Administrateur") && (role.value !== "Administrateur" || off.checked) && adminCount(u.id) === 0)
          return "Il doit rester au moins un administrateur actif.";
        if (u && u.id === me.id && off.checked) return "Vous ne pouvez pas désactiver votre propre compte.";
        if (!isNew) {
          var res = await ued.save({ nom: nom.value.trim(), login: L.normLogin(login.value), role: role.value,
            famille: role.value === "Parent" ? fam.value : "", eleve: role.value === "Élève" ? elv.value : "", off: off.checked });
          if (res.err) return res.err;
          if (res.cancelled) return false;
          if (p1.value) { var npw = await C.hashPassword(p1.value); res.rec.salt = npw.salt; res.rec.hash = npw.hash; res.rec.it = npw.it; }
          if (!res.changes.length && !p1.value) { U.toast("Aucun changement.", "info"); return; }
          await App.commit("Modification d'utilisateur", res.rec.login + " — " + [res.changes.length ? ued.text(res.changes) : "", p1.value ? "mot de passe changé" : ""].filter(Boolean).join(" ; "));
          App.render();
          return;
        }
        var rec = u || { id: App.newId(), cree: L.localStamp() };
        rec.nom = nom.value.trim();
        rec.login = L.normLogin(login.value);
        rec.role = role.value;
        if (rec.role === "Parent") rec.famille = fam.value; else delete rec.famille;
        if (rec.role === "Élève") rec.eleve = elv.value; else delete rec.eleve;
        if (!isNew) { if (off.checked) rec.off = true; else delete rec.off; }
        var onServer = App.onServer();
        if (p1.value && !onServer) { var pw = await C.hashPassword(p1.value); rec.salt = pw.salt; rec.hash = pw.hash; rec.it = pw.it; }
        if (isNew) App.listW("users").push(rec);
        var saved = await App.commit(isNew ? "Création d'utilisateur" : "Modification d'utilisateur", rec.login + " (" + rec.role + ")" + (p1.value && !isNew ? ", mot de passe changé" : ""));
        if (p1.value && onServer && saved && saved.ok) {
          // The password goes to the server, which keeps it; never into the document.
          var pr = await OvNet.call("app/password", { login: rec.login, nouveau: p1.value });
          if (!pr.ok) U.toast((pr.data && pr.data.message) || pr.error, "err");
        }
        App.render();
      } });
  }

  // ---- journal -------------------------------------------------------------
  App.register("journal", { title: "Journal des opérations", render: function (main) {
    var st = App.state.journal = App.state.journal || { q: "", page: 1 };
    var q = h("input", { type: "search", placeholder: "Rechercher (utilisateur, opération, détail, date)", value: st.q, "data-t": "filtre-journal" });
    var box = h("div");
    var draw = function () {
      var all = App.list("journal");
      var rows = [];
      for (var i = all.length - 1; i >= 0; i--) {
        var e = all[i];
        if (e && L.matches(st.q, [e.t, e.u, e.a, e.d])) rows.push(e);
      }
      var pg = L.pageOf(rows, st.page, 100);
      st.page = pg.page;
      U.clear(box);
      box.appendChild(U.table(["Date", "Utilisateur", "Opération", "Détail"], pg.items.map(function (e) {
        return h("tr", h("td.nowrap", e.t), h("td", e.u), h("td", e.a), h("td", e.d));
      }), "liste-journal"));
      box.appendChild(U.pager(pg, function (p) { st.page = p; draw(); }));
    };
    q.addEventListener("input", U.debounce(function () { st.q = q.value; st.page = 1; draw(); }, 200));
    main.appendChild(h("div.toolbar", q));
    main.appendChild(box);
    draw();
  } });

  // ---- classes and subjects ---------------------------------------------------
  App.subjectsOf = function (classId) {
    return App.list("subjects").filter(function (m) { return String(m.classe) === String(classId); })
      .sort(function (a, b) { return (a.ordre || 0) - (b.ordre || 0) || L.cmpFr(a.nom, b.nom); });
  };
  App.studentsOf = function (classId) {
    return L.sortStudents(App.list("students").filter(function (s) { return String(s.classe) === String(classId); }));
  };
  App.sortedClasses = function () {
    return App.list("classes").slice().sort(function (a, b) { return (a.ordre || 0) - (b.ordre || 0) || L.cmpFr(a.nom, b.nom); });
  };

  App.register("classes", { title: "Classes et matières", render: function (main) {
    var st = App.state.classes = App.state.classes || { sel: "" };
    var edit = App.canEdit("classes");
    var classes = App.sortedClasses();
    var counts = {};
    App.list("students").forEach(function (s) { counts[s.classe] = (counts[s.classe] || 0) + 1; });
    if (edit) main.appendChild(h("div.toolbar", U.btn("Nouvelle classe", function () { classDialog(null); }, "primary", "nouvelle-classe")));
    main.appendChild(U.table(["Classe", "Niveau", "Titulaire", "Frais annuels", "Effectif", "Matières", ""], classes.map(function (c) {
      return h("tr" + (String(st.sel) === String(c.id) ? ".sel" : ""), h("td", h("strong", c.nom)), h("td", c.niveau || ""), h("td", c.titulaire || ""),
        h("td.num", L.fmtMoney(c.frais || 0, App.devise())), h("td.num", String(counts[c.id] || 0)),
        h("td.num", String(App.subjectsOf(c.id).length)),
        h("td.right", U.btn("Matières", function () { st.sel = c.id; App.render(); }, "ghost", "matieres-" + c.nom),
          edit ? U.btn("Modifier", function () { classDialog(c); }, "ghost") : null));
    }), "liste-classes"));
    if (!classes.length) main.appendChild(h("p.muted", "Aucune classe pour l'instant."));
    var c = App.byId("classes", st.sel);
    if (!c) return;
    var subs = App.subjectsOf(c.id);
    var sec = h("section.card", { "data-t": "matieres" }, h("h2", "Matières de la classe " + c.nom));
    sec.appendChild(U.table(["Matière", "Coefficient", "Noté sur", "Enseignant", ""], subs.map(function (m) {
      return h("tr", h("td", m.nom), h("td.num", L.fmtNum(m.coef)), h("td.num", String(m.max || 20)), h("td", m.prof || ""),
        h("td.right", edit ? U.btn("Modifier", function () { subjectDialog(c, m); }, "ghost") : null));
    }), "liste-matieres"));
    var tot = subs.reduce(function (a, m) { return a + (Number(m.coef) || 0); }, 0);
    sec.appendChild(h("p.muted", "Total des coefficients : " + L.fmtNum(tot)));
    if (edit) sec.appendChild(h("div.actions",
      U.btn("Ajouter une matière", function () { subjectDialog(c, null); }, "primary", "nouvelle-matiere"),
      U.btn("Copier les matières d'une autre classe", function () { copySubjects(c); }, "ghost")));
    main.appendChild(sec);
  } });

  App.sheetLists.push({ name: "matieres", title: "Matières", right: "classes", byClass: true, from: ["subjects"], rows: function (classe) {
    var out = [["Classe", "Matière", "Coefficient", "Noté sur", "Enseignant"]];
    App.sortedClasses().filter(function (c) { return !classe || String(c.id) === String(classe); }).forEach(function (c) {
      App.subjectsOf(c.id).forEach(function (m) { out.push([c.nom || "", m.nom || "", Number(m.coef) || 0, Number(m.max) || 20, m.prof || ""]); });
    });
    return out;
  } });

  function classDialog(c) {
    var nom = h("input", { value: c ? c.nom : "", "data-t": "c-nom" });
    var niveau = h("input", { value: c ? c.niveau || "" : "", placeholder: "ex. 6e, CM2, Terminale" });
    var tit = h("input", { value: c ? c.titulaire || "" : "" });
    var frais = h("input", { value: c && c.frais ? String(c.frais).replace(".", ",") : "", inputmode: "decimal", "data-t": "c-frais" });
    var ordre = h("input", { value: c ? (c.ordre == null ? "" : String(c.ordre)) : String(App.list("classes").length + 1), inputmode: "numeric", "data-t": "c-ordre" });
    var money = function (v) { return L.fmtMoney(v, App.devise()); };
    var ced = c ? App.recordEdit("classes", c, [{ k: "nom", label: "Nom" }, { k: "niveau", label: "Niveau" }, { k: "titulaire", label: "Titulaire" },
      { k: "frais", label: "Frais annuels", get: function (r) { return Number(r.frais) || 0; }, fmt: money },
      { k: "ordre", label: "Ordre dans les listes", get: function (r) { return Number(r.ordre) || 0; } }]) : null;
    var buttons = [{ text: "Annuler" }];
    if (c) buttons.push({ text: "Supprimer", value: "del", cls: "danger" });
    buttons.push({ text: "Enregistrer", value: "ok", cls: "primary", submit: true, t: "enregistrer" });
    U.dialog({ title: c ? "Classe " + c.nom : "Nouvelle classe", t: "dialogue-classe", buttons: buttons,
      body: h("div.grid2", U.field("Nom", nom), U.field("Niveau", niveau), U.field("Titulaire", tit), U.field("Frais annuels (" + App.devise() + ")", frais),
        U.field("Ordre dans les listes", ordre, "Les classes sont rangées par ce numéro (1, 2, 3…), puis par nom.")),
      onOk: async function (v) {
        if (v === "del") {
          if (App.studentsOf(c.id).length) return "Cette classe a des élèves : changez-les de classe d'abord.";
          if (!(await U.confirm("Supprimer la classe", "Supprimer la classe « " + c.nom + " » et ses matières ?", "Supprimer"))) return false;
          if (!App.removeById("classes", c.id)) return App.GONE;
          var subs = App.list("subjects");
          for (var i = subs.length - 1; i >= 0; i--) if (String(subs[i].classe) === String(c.id)) subs.splice(i, 1);
          await App.commit("Suppression de classe", c.nom);
          App.render(); return;
        }
        var n = nom.value.trim();
        if (!n) return "Indiquez le nom de la classe.";
        if (App.list("classes").some(function (x) { return x !== c && L.fold(x.nom) === L.fold(n); })) return "Une classe porte déjà ce nom.";
        var fr = frais.value.trim() === "" ? 0 : L.parseAmount(frais.value);
        if (fr == null) return "Frais invalides : tapez un montant (ex. 150000).";
        var ord = ordre.value.trim() === "" ? 0 : Number(ordre.value.trim().replace(",", "."));
        if (!isFinite(ord)) return "Ordre invalide : tapez un nombre (1 pour la première classe de la liste).";
        if (c) {
          var res = await ced.save({ nom: n, niveau: niveau.value.trim(), titulaire: tit.value.trim(), frais: fr, ordre: ord });
          if (res.err) return res.err;
          if (res.cancelled) return false;
          if (!res.changes.length) { U.toast("Aucun changement.", "info"); return; }
          await App.commit("Modification de classe", res.rec.nom + " — " + ced.text(res.changes));
          App.render();
          return;
        }
        var rec = { id: App.newId() };
        rec.nom = n; rec.niveau = niveau.value.trim(); rec.titulaire = tit.value.trim(); rec.frais = fr; rec.ordre = ord;
        if (!c) App.listW("classes").push(rec);
        await App.commit(c ? "Modification de classe" : "Création de classe", n);
        App.render();
      } });
  }

  function subjectDialog(c, m) {
    var nom = h("input", { value: m ? m.nom : "", "data-t": "m-nom" });
    var coef = h("input", { value: m ? String(m.coef).replace(".", ",") : "1", inputmode: "decimal", "data-t": "m-coef" });
    var max = U.select({}, [[20, "20"], [10, "10"], [40, "40"], [100, "100"]], m ? m.max || 20 : 20);
    var teachers = App.list("users").filter(function (u) { return u.role === "Enseignant" && !u.off; })
      .sort(function (a, b) { return L.cmpFr(a.nom, b.nom); });
    var prof = U.select({ "data-t": "m-prof" }, [["", "—"]].concat(teachers.map(function (u) { return [u.id, u.nom || u.login]; })), m ? m.profId || "" : "");
    var ordre = h("input", { value: m && m.ordre != null ? m.ordre : App.subjectsOf(c.id).length + 1, inputmode: "numeric" });
    var teacherName = function (v) { var u = App.byId("users", v); return u ? u.nom || u.login : v ? "" : "aucun"; };
    var sed = m ? App.recordEdit("subjects", m, [{ k: "nom", label: "Matière" }, { k: "coef", label: "Coefficient", fmt: function (v) { return L.fmtNum(v); } },
      { k: "max", label: "Noté sur", get: function (r) { return Number(r.max) || 20; } },
      { k: "ordre", label: "Ordre sur le bulletin", get: function (r) { return Number(r.ordre) || 0; } },
      { k: "profId", label: "Enseignant", fmt: teacherName,
        set: function (r, v) { var u = App.byId("users", v); if (u) { r.profId = u.id; r.prof = u.nom || u.login; } else { delete r.profId; r.prof = ""; } } }]) : null;
    var buttons = [{ text: "Annuler" }];
    if (m) buttons.push({ text: "Supprimer", value: "del", cls: "danger" });
    buttons.push({ text: "Enregistrer", value: "ok", cls: "primary", submit: true, t: "enregistrer" });
    U.dialog({ title: m ? "Matière " + m.nom : "Nouvelle matière — " + c.nom, t: "dialogue-matiere", buttons: buttons,
      body: h("div.grid2", U.field("Matière", nom), U.field("Coefficient", coef), U.field("Noté sur", max), U.field("Enseignant", prof, "Un enseignant ne saisit que les notes de ses matières."), U.field("Ordre sur le bulletin", ordre)),
      onOk: async function (v) {
        if (v === "del") {
          var used = App.list("grades").some(function (g) { return String(g.matiere) === String(m.id); });
          if (!(await U.confirm("Supprimer la matière", "Supprimer « " + m.nom + " »" + (used ? " et toutes ses notes" : "") + " ?", "Supprimer"))) return false;
          if (!App.removeById("subjects", m.id)) return App.GONE;
          var gr = App.list("grades");
          for (var i = gr.length - 1; i >= 0; i--) if (String(gr[i].matiere) === String(m.id)) gr.splice(i, 1);
          await App.commit("Suppression de matière", c.nom + " : " + m.nom);
          App.render(); return;
        }
        var n = nom.value.trim();
        if (!n) return "Indiquez le nom de la matière.";
        var k = Number(coef.value.trim().replace(",", "."));
        if (!(k > 0 && k <= 100)) return "Coefficient invalide (nombre positif, ex. 2 ou 1,5).";
        var t = App.byId("users", prof.value);
        if (m) {
          var res = await sed.save({ nom: n, coef: k, max: Number(max.value), ordre: Number(ordre.value) || 0, profId: t ? t.id : "" });
          if (res.err) return res.err;
          if (res.cancelled) return false;
          if (!res.changes.length) { U.toast("Aucun changement.", "info"); return; }
          await App.commit("Modification de matière", c.nom + " : " + res.rec.nom + " — " + sed.text(res.changes));
          App.render();
          return;
        }
        var rec = { id: App.newId(), classe: c.id };
        rec.nom = n; rec.coef = k; rec.max = Number(max.value); rec.ordre = Number(ordre.value) || 0;
        if (t) { rec.profId = t.id; rec.prof = t.nom || t.login; } else { delete rec.profId; rec.prof = ""; }
        if (!m) App.listW("subjects").push(rec);
        await App.commit(m ? "Modification de matière" : "Création de matière", c.nom + " : " + n + " (coef. " + L.fmtNum(k) + ")");
        App.render();
      } });
  }

  function copySubjects(c) {
    var others = App.sortedClasses().filter(function (x) { return x.id !== c.id && App.subjectsOf(x.id).length; });
    if (!others.length) { U.toast("Aucune autre classe n'a de matières.", "info"); return; }
    var from = U.select({}, others.map(function (x) { return [x.id, x.nom]; }));
    U.dialog({ title: "Copier les matières", body: U.field("Depuis la classe", from),
      buttons: [{ text: "Annuler" }, { text: "Copier", value: "ok", cls: "primary", submit: true }],
      onOk: async function () {
        var have = new Set(App.subjectsOf(c.id).map(function (m) { return L.fold(m.nom); }));
        var n = 0;
        App.subjectsOf(from.value).forEach(function (m) {
          if (have.has(L.fold(m.nom))) return;
          App.listW("subjects").push({ id: App.newId(), classe: c.id, nom: m.nom, coef: m.coef, max: m.max || 20, ordre: m.ordre || 0, prof: "" });
          n++;
        });
        await App.commit("Copie de matières", n + " matière(s) vers " + c.nom);
        App.render();
      } });
  }
})();
