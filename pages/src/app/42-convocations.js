// Parents' convocations (date, time, reason, state and follow-up, printable
// letter) and messages to a family or a class, kept in the pupil's file:
// printed, or marked for the families' portal, which fetches what it
// publishes; the server sends nothing outside.
//
// Document members: "convocations" (id, eleve, classe, date, heure, lieu,
// motif, objet, statut, suivi [{id, date, texte, par, t}], par, t) and
// "messages" (id, cible "famille" or "classe", eleve, famille, classe, eleves
// (the class's pupils when written), objet, texte, portail, imprime, date,
// par, t).
(function () {
  "use strict";
  var App = window.OvApp, L = window.OvLogic, F = window.OvPupils, U = App.ui, h = U.h;
  var PAGE = 50;

  function pupilName(s) { return s ? L.studentName(s) + " (" + (s.mat || "") + ")" : "élève supprimé"; }
  function portal() { return window.OvPortal ? window.OvPortal.of(App.doc()) : { actif: false }; }
  function printDialog() {
    document.body.classList.add("print-dialog");
    window.print();
    document.body.classList.remove("print-dialog");
    return false;
  }
  function letterHead(sc) {
    return h("div.bh", h("div", h("strong.school", sc.nom || ""), h("div", [sc.adresse, sc.ville].filter(Boolean).join(", ")), sc.tel ? h("div", "Tél. " + sc.tel) : null),
      h("div.right", "Année scolaire " + (sc.annee || "")));
  }

  if (window.OvI18n) OvI18n.add({ "Texte": "Text" });
  App.sheetLists.push(
    { name: "convocations", title: "Convocations", right: "convocations", byClass: true, from: ["convocations"], rows: function (classe) {
      var smap = App.idMap("students"), cmap = App.idMap("classes");
      return [["Date", "Heure", "Matricule", "Élève", "Classe", "Lieu", "Motif de la convocation", "Objet", "État", "Suivi"]].concat(
        App.list("convocations").filter(function (x) { return x && (!classe || String(x.classe) === String(classe)); })
          .sort(function (a, b) { return String(a.date || "").localeCompare(String(b.date || "")) || String(a.heure || "").localeCompare(String(b.heure || "")); })
          .map(function (x) {
            var s = smap.get(String(x.eleve)), c = cmap.get(String(x.classe));
            return [L.frDate(x.date), x.heure || "", s ? s.mat || "" : "", s ? L.studentName(s) : "élève supprimé", c ? c.nom : "", x.lieu || "", x.motif || "", x.objet || "",
              F.CONV_STATES[x.statut || "prevue"] || "", (x.suivi || []).filter(Boolean).map(function (v) { return L.frDate(v.date) + " : " + (v.texte || ""); }).join(" ; ")];
          }));
    } },
    { name: "messages", title: "Messages aux familles", right: "convocations", byClass: true, from: ["messages"], rows: function (classe) {
      var smap = App.idMap("students"), cmap = App.idMap("classes");
      return [["Date", "Destinataires", "Objet", "Texte", "Diffusion", "Par"]].concat(
        App.list("messages").filter(function (m) { return m && (!classe || String(m.classe) === String(classe)); })
          .sort(function (a, b) { return String(a.date || "").localeCompare(String(b.date || "")); })
          .map(function (m) {
            var s = smap.get(String(m.eleve)), c = cmap.get(String(m.classe));
            return [L.frDate(m.date), m.cible === "classe" ? "Classe " + (c ? c.nom : "—") : "Famille de " + pupilName(s), m.objet || "", m.texte || "",
              [m.portail ? "portail" : "", m.imprime ? "imprimé" : ""].filter(Boolean).join(", "), m.par || ""];
          }));
    } });

  App.register("convocations", { title: "Convocations et messages", render: function (main) {
    var st = App.state.convocations = App.state.convocations || { tab: "conv", q: "", statut: "", classe: "", page: 1, mq: "", mpage: 1 };
    if (App.canEdit("convocations")) App.ensureLists(["convocations", "messages"]);
    var tabs = h("div.tabs.noprint", [["conv", "Convocations", "onglet-convocations"], ["msg", "Messages aux familles", "onglet-messages"]].map(function (x) {
      return U.btn(x[1], function () { st.tab = x[0]; App.render(); }, st.tab === x[0] ? "on" : "", x[2]);
    }));
    main.appendChild(tabs);
    if (!App.list("students").length) { main.appendChild(h("p.muted", { "data-t": "convocations-vide" }, "Aucun élève inscrit.")); return; }
    if (st.tab === "msg") messages(main, st); else convocations(main, st);
  } });

  // ---- convocations -------------------------------------------------------------
  function convocations(main, st) {
    var edit = App.canEdit("convocations");
    var q = h("input", { type: "search", placeholder: "Rechercher (élève, matricule, motif)", value: st.q, "data-t": "filtre-convocations" });
    var et = U.select({ "data-t": "convocations-etat" }, [["", "Tous les états"]].concat(Object.keys(F.CONV_STATES).map(function (k) { return [k, F.CONV_STATES[k]]; })), st.statut);
    var cl = U.select({ "data-t": "convocations-classe" }, [["", "Toutes les classes"]].concat(App.sortedClasses().map(function (c) { return [c.id, c.nom]; })), st.classe);
    main.appendChild(h("div.toolbar.noprint", { "data-ov-sens": "convocations" }, q, et, cl, edit ? U.btn("Nouvelle convocation", function () { convocationDialog(null); }, "primary", "nouvelle-convocation") : null,
      U.btn("Imprimer la liste", function () { window.print(); }, "", "convocations-imprimer")));
    var box = h("div.printable", { "data-ov-sens": "convocations" });
    var draw = function () {
      var smap = new Map(App.list("students").map(function (s) { return [String(s.id), s]; }));
      var cmap = new Map(App.list("classes").map(function (c) { return [String(c.id), c]; }));
      var rows = F.convocationRows(App.list("convocations"), smap, { q: st.q, statut: st.statut, classe: st.classe }, L.isoDate());
      var pg = L.pageOf(rows, st.page, PAGE);
      st.page = pg.page;
      U.clear(box);
      box.appendChild(h("h2.printonly", "Convocations des parents"));
      box.appendChild(U.table(["Date", "Heure", "Élève", "Classe", "Motif de la convocation", "État", "Suivi", ""], pg.items.map(function (x) {
        var c = x.s ? cmap.get(String(x.s.classe)) : null, key = (x.s ? x.s.mat || x.s.id : "x") + "-" + x.c.date;
        return h("tr", h("td.nowrap", L.frDate(x.c.date)), h("td", x.c.heure || ""), h("td", pupilName(x.s)), h("td", c ? c.nom : "—"),
          h("td", x.c.motif || ""), h("td", F.CONV_STATES[x.c.statut || "prevue"] || ""), h("td.num", String((x.c.suivi || []).filter(Boolean).length)),
          h("td.right.noprint", U.btn(edit ? "Ouvrir" : "Voir", function () { convocationDialog(x.c); }, "ghost", "convocation-" + key),
            x.s ? U.btn("Lettre", function () { letterDialog(x.c); }, "ghost", "lettre-" + key) : null));
      }), "liste-convocations"));
      if (!rows.length) box.appendChild(h("p.muted", App.list("convocations").length ? "Aucune convocation pour ces critères." : "Aucune convocation pour l'instant."));
      box.appendChild(h("div.noprint", U.pager(pg, function (p) { st.page = p; draw(); })));
    };
    q.addEventListener("input", U.debounce(function () { st.q = q.value; st.page = 1; draw(); }, 180));
    et.addEventListener("change", function () { st.statut = et.value; st.page = 1; draw(); });
    cl.addEventListener("change", function () { st.classe = cl.value; st.page = 1; draw(); });
    main.appendChild(box);
    draw();
  }

  // A class choice and a pupil choice that follows it.
  function pupilPicker(prefix, eleve) {
    var classes = App.sortedClasses(), s0 = eleve ? App.byId("students", eleve) : null;
    var classe = s0 ? s0.classe : classes[0] ? classes[0].id : "";
    var cl = U.select({ "data-t": prefix + "-classe" }, classes.map(function (c) { return [c.id, c.nom]; }), classe);
    var el = U.select({ "data-t": prefix + "-eleve" }, [], "");
    var fill = function (keep) {
      U.clear(el);
      App.studentsOf(cl.value).forEach(function (s) { el.appendChild(h("option", { value: s.id }, L.studentName(s) + " (" + (s.mat || "") + ")")); });
      if (keep) el.value = keep;
    };
    fill(s0 ? s0.id : "");
    cl.addEventListener("change", function () { fill(""); });
    return { cl: cl, el: el };
  }

  function convocationDialog(c) {
    var edit = App.canEdit("convocations"), isNew = !c;
    var pk = pupilPicker("cv", c ? c.eleve : "");
    var date = h("input", { type: "date", value: c ? c.date : L.isoDate(), "data-t": "cv-date" });
    var heure = h("input", { type: "time", value: c ? c.heure || "" : "10:00", "data-t": "cv-heure" });
    var lieu = h("input", { value: c ? c.lieu || "" : "", placeholder: "ex. bureau du censeur", "data-t": "cv-lieu" });
    var motif = h("input", { list: "ov-conv-motifs", value: c ? c.motif || "" : "", "data-t": "cv-motif" });
    var objet = h("textarea", { rows: 2, "data-t": "cv-objet" }, c ? c.objet || "" : "");
    var etat = U.select({ "data-t": "cv-etat", "data-ov-sens": "convocations" }, Object.keys(F.CONV_STATES).map(function (k) { return [k, F.CONV_STATES[k]]; }), c ? c.statut || "prevue" : "prevue");
    [pk.cl, pk.el, date, heure, lieu, motif, objet, etat].forEach(function (x) { x.disabled = !edit; });
    if (!isNew) { pk.cl.disabled = true; pk.el.disabled = true; }
    var body = [h("div.grid2", U.field("Classe", pk.cl), U.field("Élève", pk.el), U.field("Date du rendez-vous", date), U.field("Heure", heure),
      U.field("Lieu", lieu), U.field("Motif de la convocation", motif), h("div.span2", U.field("Objet (précisions pour la famille)", objet)), U.field("État", etat)),
      h("datalist", { id: "ov-conv-motifs" }, F.CONV_REASONS.map(function (r) { return h("option", { value: r }); }))];
    if (!isNew) {
      var list = h("ul", { "data-t": "cv-suivis" });
      var drawFollow = function () {
        U.clear(list);
        var cur = App.byId("convocations", c.id) || c;
        (cur.suivi || []).filter(Boolean).forEach(function (y) { list.appendChild(h("li", L.frDate(y.date) + " — " + y.texte + " (" + (y.par || "") + ")")); });
        if (!list.firstChild) list.appendChild(h("li.muted", "Aucun suivi noté."));
      };
      drawFollow();
      body.push(h("h3", "Suivi"), list);
      if (edit) {
        var fd = h("input", { type: "date", value: L.isoDate(), "data-t": "cv-suivi-date" });
        var ft = h("input", { placeholder: "Ce qui a été dit ou décidé", "data-t": "cv-suivi-texte" });
        body.push(h("div.inline", fd, ft, U.btn("Ajouter au suivi", async function () {
          var y = { date: fd.value, texte: ft.value.trim() };
          var err = F.checkFollowUp(y);
          if (err) { U.toast(err, "err"); return; }
          var cur = App.byId("convocations", c.id);
          if (!cur) { U.toast(App.GONE, "err"); return; }
          if (!Array.isArray(cur.suivi)) cur.suivi = [];
          cur.suivi.push({ id: App.newId(), date: y.date, texte: y.texte, par: App.userName(), t: L.localStamp() });
          var s = App.byId("students", cur.eleve);
          await App.commit("Suivi de convocation", pupilName(s) + " — " + L.frDate(cur.date) + " : " + y.texte);
          ft.value = "";
          drawFollow();
        }, "", "cv-suivi-ajouter")));
      }
    }
    var buttons = [{ text: edit ? "Annuler" : "Fermer" }];
    if (!isNew) buttons.push({ text: "Lettre à la famille", value: "letter", t: "cv-lettre" });
    if (edit) buttons.push({ text: isNew ? "Convoquer" : "Enregistrer", value: "ok", cls: "primary", submit: true, t: "enregistrer" });
    U.dialog({ title: isNew ? "Nouvelle convocation des parents" : "Convocation du " + L.frDate(c.date), t: "dialogue-convocation", wide: true, body: body, buttons: buttons,
      onOk: async function (v) {
        if (v === "letter") { letterDialog(App.byId("convocations", c.id) || c); return; }
        var r = { eleve: pk.el.value, date: date.value, heure: heure.value, motif: motif.value.trim(), statut: etat.value };
        var err = F.checkConvocation(r);
        if (err) return err;
        var s = App.byId("students", r.eleve);
        if (!s) return "Élève introuvable.";
        var rec = isNew ? { id: App.newId(), eleve: s.id, suivi: [], par: App.userName(), t: L.localStamp() } : App.byId("convocations", c.id);
        if (!rec) return App.GONE;
        var before = isNew ? "" : F.CONV_STATES[rec.statut || "prevue"];
        rec.classe = s.classe; rec.date = r.date; rec.heure = r.heure; rec.motif = r.motif; rec.statut = r.statut;
        if (lieu.value.trim()) rec.lieu = lieu.value.trim(); else delete rec.lieu;
        if (objet.value.trim()) rec.objet = objet.value.trim(); else delete rec.objet;
        if (isNew) App.listW("convocations").push(rec);
        await App.commit(isNew ? "Convocation des parents" : "Modification de convocation", pupilName(s) + " — " + L.frDate(r.date) + " " + r.heure + " : " + r.motif +
          (isNew ? "" : " (" + before + " → " + F.CONV_STATES[r.statut] + ")"));
        App.render();
        if (isNew) letterDialog(rec);
      } });
  }

  function letterDialog(c) {
    var sc = App.school(), s = App.byId("students", c.eleve);
    if (!s) return;
    var f = App.byId("families", s.famille);
    var gl = App.list("guardians").filter(function (g) { return f && String(g.famille) === String(f.id); });
    var l = F.letter(c, sc, s, f, gl);
    var body = h("div.receipt.certificate", { "data-t": "lettre" }, letterHead(sc),
      h("p.right", "À l'attention de " + l.to), h("h2.btitle", "Convocation"),
      l.lines.map(function (p) { return h("p.cert-p", p); }),
      h("p.right", "Fait à " + (sc.ville || "…") + ", le " + L.frDate(L.isoDate())),
      h("div.bsign", h("div"), h("div", "Le chef d'établissement", h("br"), sc.directeur || "")));
    U.dialog({ title: "Lettre de convocation — " + L.studentName(s), t: "dialogue-lettre", wide: true, body: body,
      buttons: [{ text: "Fermer" }, { text: "Imprimer", value: "print", cls: "primary", t: "imprimer", submit: true }], onOk: printDialog });
  }

  // ---- messages -----------------------------------------------------------------
  function messages(main, st) {
    var edit = App.canEdit("convocations"), p = portal();
    if (edit) {
      var cible = U.select({ "data-t": "msg-cible" }, [["famille", "Une famille (par l'élève)"], ["classe", "Toute une classe"]], st.cible || "famille");
      var pk = pupilPicker("msg", "");
      var objet = h("input", { "data-t": "msg-objet", placeholder: "Objet" });
      var texte = h("textarea", { rows: 4, "data-t": "msg-texte", placeholder: "Message" });
      var viaPortal = h("input", { type: "checkbox", "data-t": "msg-portail", disabled: !p.actif });
      var reach = h("span.small.muted", { "data-t": "msg-portee" });
      var who = h("span", U.field("Élève", pk.el));
      var showReach = function () {
        who.hidden = cible.value === "classe";
        if (!p.actif) { reach.textContent = "Le portail des familles n'est pas activé (Administration › Portail des familles) : le message sera imprimé."; return; }
        var pupils = cible.value === "classe" ? App.studentsOf(pk.cl.value) : [App.byId("students", pk.el.value)].filter(Boolean);
        reach.textContent = F.portalReach(p, pupils) + " élève(s) sur " + pupils.length + " publié(s) par le portail.";
      };
      cible.addEventListener("change", showReach); pk.cl.addEventListener("change", showReach); pk.el.addEventListener("change", showReach);
      showReach();
      main.appendChild(h("section.card.noprint", { "data-t": "nouveau-message", "data-ov-sens": "convocations" }, h("h2", "Nouveau message"),
        h("div.toolbar", U.field("Destinataires", cible), U.field("Classe", pk.cl), who),
        U.field("Objet", objet), U.field("Message", texte),
        h("label.inline", viaPortal, " Publier sur le portail des familles"), reach,
        h("div.actions", U.btn("Enregistrer et imprimer", async function (e) {
          var m = { cible: cible.value, eleve: pk.el.value, classe: pk.cl.value, objet: objet.value.trim(), texte: texte.value.trim() };
          var err = F.checkMessage(m);
          if (err) { U.toast(err, "err"); return; }
          e.target.disabled = true;
          var rec = { id: App.newId(), cible: m.cible, objet: m.objet, texte: m.texte, portail: !!(viaPortal.checked && p.actif), imprime: 0,
            date: L.isoDate(), par: App.userName(), t: L.localStamp() };
          var c = App.byId("classes", m.classe), s = null;
          if (m.cible === "famille") {
            s = App.byId("students", m.eleve);
            rec.eleve = s.id; rec.classe = s.classe;
            if (s.famille) rec.famille = s.famille;
          } else {
            rec.classe = m.classe;
            rec.eleves = App.studentsOf(m.classe).map(function (x) { return x.id; });
          }
          App.ensureLists(["messages"]);
          App.listW("messages").push(rec);
          await App.commit("Message aux familles", (m.cible === "classe" ? "classe " + (c ? c.nom : "") : "famille de " + pupilName(s)) + " : « " + m.objet + " »" +
            (rec.portail ? " (portail)" : ""));
          e.target.disabled = false;
          objet.value = ""; texte.value = "";
          st.cible = m.cible;
          App.render();
          printMessage(rec);
        }, "primary", "msg-enregistrer"))));
    }
    var q = h("input", { type: "search", placeholder: "Rechercher un message (objet, texte, élève)", value: st.mq, "data-t": "filtre-messages" });
    var box = h("div", { "data-ov-sens": "convocations" });
    var draw = function () {
      var smap = new Map(App.list("students").map(function (s) { return [String(s.id), s]; }));
      var cmap = new Map(App.list("classes").map(function (c) { return [String(c.id), c]; }));
      var rows = App.list("messages").filter(function (m) {
        if (!m) return false;
        var s = smap.get(String(m.eleve));
        return L.matches(st.mq, [m.objet, m.texte, s ? s.nom : "", s ? s.prenom : "", s ? s.mat : "", m.par]);
      }).sort(function (a, b) { return String(b.t || "").localeCompare(String(a.t || "")); });
      var pg = L.pageOf(rows, st.mpage, PAGE);
      st.mpage = pg.page;
      U.clear(box);
      box.appendChild(U.table(["Date", "Destinataires", "Objet", "Diffusion", "Par", ""], pg.items.map(function (m, i) {
        var s = smap.get(String(m.eleve)), c = cmap.get(String(m.classe));
        return h("tr", h("td.nowrap", L.frDate(m.date)), h("td", m.cible === "classe" ? "Classe " + (c ? c.nom : "—") : "Famille de " + pupilName(s)),
          h("td", m.objet), h("td", [m.portail ? "portail" : "", m.imprime ? "imprimé" : ""].filter(Boolean).join(", ") || "—"), h("td", m.par || ""),
          h("td.right", U.btn("Imprimer", function () { printMessage(m); }, "ghost", "msg-imprimer-" + ((pg.page - 1) * PAGE + i + 1))));
      }), "liste-messages"));
      if (!rows.length) box.appendChild(h("p.muted", App.list("messages").length ? "Aucun message pour ces critères." : "Aucun message pour l'instant."));
      box.appendChild(U.pager(pg, function (n) { st.mpage = n; draw(); }));
    };
    q.addEventListener("input", U.debounce(function () { st.mq = q.value; st.mpage = 1; draw(); }, 180));
    main.appendChild(h("section.card", h("h2", "Messages enregistrés"), h("div.toolbar.noprint", q), box));
    draw();
  }

  // One letter per family reached (one per pupil of a class).
  function printMessage(m) {
    var sc = App.school();
    var ids = m.cible === "classe" ? (Array.isArray(m.eleves) ? m.eleves : App.studentsOf(m.classe).map(function (s) { return s.id; })) : [m.eleve];
    var pupils = ids.map(function (id) { return App.byId("students", id); }).filter(Boolean);
    var body = h("div", { "data-t": "message-imprime" }, pupils.map(function (s) {
      var f = App.byId("families", s.famille);
      return h("div.receipt.certificate.page", letterHead(sc), h("p.right", "Aux parents de " + L.studentName(s) + (f ? " — famille " + f.nom : "")),
        h("h2.btitle", m.objet), String(m.texte || "").split(/\n+/).map(function (p) { return h("p.cert-p", p); }),
        h("p.right", "Fait à " + (sc.ville || "…") + ", le " + L.frDate(m.date)), h("div.bsign", h("div"), h("div", m.par || "")));
    }));
    U.dialog({ title: "Message « " + m.objet + " » — " + pupils.length + " lettre(s)", t: "dialogue-message", wide: true, body: body,
      buttons: [{ text: "Fermer" }, { text: "Imprimer", value: "print", cls: "primary", t: "imprimer", submit: true }],
      onOk: async function () {
        printDialog();
        var rec = App.byId("messages", m.id);
        if (rec && App.canEdit("convocations")) {
          rec.imprime = (Number(rec.imprime) || 0) + 1;
          App.render();
          await App.commit("", "");
        }
        return false;
      } });
  }
})();
