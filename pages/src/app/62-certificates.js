// Certificates and attestations: school certificate, enrolment attestation
// and leaving certificate, each numbered, journaled, kept in a register and
// printed again from it.
//
// Document members: "certificates" (one element per document made: id, num,
// type, eleve, classe, classeNom, annee, depart, motif, par, t; remplacePar
// on a document left without a number and made again). The per-user
// counters "seq.cert_<user id>" of an earlier version are no longer raised.
(function () {
  "use strict";
  var App = window.OvApp, L = window.OvLogic, D = window.OvCertificates, U = App.ui, h = U.h;
  var PAGE = 50;
  if (App.LISTS.indexOf("certificates") < 0) App.LISTS.push("certificates");

  App.sheetLists.push({ name: "certificats", title: "Certificats et attestations", right: "certificats", from: ["certificates"], rows: function () {
    var smap = App.idMap("students");
    return [["Numéro", "Document", "Matricule", "Élève", "Classe", "Délivré le", "Par"]].concat(
      App.list("certificates").filter(Boolean).slice().sort(function (a, b) { return String(a.t || "").localeCompare(String(b.t || "")); }).map(function (x) {
        var s = smap.get(String(x.eleve));
        return [x.num || (x.remplacePar ? "sans numéro (remplacé)" : "sans numéro"), (D.KINDS[x.type] || {}).title || x.type || "",
          s ? s.mat || "" : "", s ? L.studentName(s) : "élève supprimé", x.classeNom || "", L.frDate(x.t), x.par || ""];
      }));
  } });

  App.register("certificats", { title: "Certificats et attestations", render: function (main) {
    var st = App.state.certificats = App.state.certificats || { type: "scolarite", classe: "", eleve: "", q: "", ftype: "", page: 1 };
    App.ensureLists(["certificates"]);
    var classes = App.sortedClasses();
    if (!classes.length) { main.appendChild(h("p.muted", "Aucune classe.")); return; }
    if (!classes.some(function (c) { return String(c.id) === String(st.classe); })) st.classe = classes[0].id;
    var pupils = App.studentsOf(st.classe);
    if (!pupils.some(function (s) { return String(s.id) === String(st.eleve); })) st.eleve = pupils[0] ? pupils[0].id : "";
    var ty = U.select({ "data-t": "cert-type" }, Object.keys(D.KINDS).map(function (k) { return [k, D.KINDS[k].title]; }), st.type);
    var cl = U.select({ "data-t": "cert-classe" }, classes.map(function (c) { return [c.id, c.nom]; }), st.classe);
    var el = U.select({ "data-t": "cert-eleve" }, pupils.map(function (s) { return [s.id, L.studentName(s) + " (" + (s.mat || "") + ")"]; }), st.eleve);
    // The departure's date and reason outlive a redraw brought by another post.
    var dep = h("input", { type: "date", value: st.depart || L.isoDate(), "data-t": "cert-depart" });
    var mo = h("input", { list: "ov-cert-motifs", "data-t": "cert-motif", placeholder: "ex. Changement d'établissement", value: st.motif || "" });
    dep.addEventListener("input", function () { st.depart = dep.value; });
    mo.addEventListener("input", function () { st.motif = mo.value; });
    var leave = h("div.inline", { hidden: st.type !== "radiation" }, U.field("Date de départ", dep), U.field("Motif du départ", mo),
      h("datalist", { id: "ov-cert-motifs" }, D.REASONS.map(function (r) { return h("option", { value: r }); })));
    ty.addEventListener("change", function () { st.type = ty.value; leave.hidden = st.type !== "radiation"; });
    cl.addEventListener("change", function () { st.classe = cl.value; st.eleve = ""; App.render(); });
    el.addEventListener("change", function () { st.eleve = el.value; });
    main.appendChild(h("section.card", h("h2", "Établir un document"),
      h("div.toolbar", U.field("Document", ty), U.field("Classe", cl), U.field("Élève", el)), leave,
      h("div.actions", U.btn("Établir et imprimer", async function (e) {
        var r = { type: ty.value, eleve: el.value, depart: dep.value, motif: mo.value.trim() };
        var err = D.check(r);
        if (err) { U.toast(err, "err"); return; }
        e.target.disabled = true;
        var s = App.byId("students", r.eleve);
        var rec = await issue(r, s);
        e.target.disabled = false;
        delete st.depart; delete st.motif;
        App.render();
        if (rec) showDocument(rec);
      }, "primary", "cert-etablir"))));

    var q = h("input", { type: "search", placeholder: "Rechercher (numéro, élève, matricule)", value: st.q, "data-t": "filtre-certificats" });
    var ft = U.select({ "data-t": "certificats-type" }, [["", "Tous les documents"]].concat(Object.keys(D.KINDS).map(function (k) { return [k, D.KINDS[k].title]; })), st.ftype);
    var box = h("div");
    var draw = function () {
      var smap = new Map(App.list("students").map(function (s) { return [String(s.id), s]; }));
      var recs = App.list("certificates");
      var dup = D.duplicates(recs);
      var rows = D.register(recs.filter(Boolean).map(function (rec) { return { rec: rec, s: smap.get(String(rec.eleve)) }; }), { q: st.q, type: st.ftype });
      var pg = L.pageOf(rows, st.page, PAGE);
      st.page = pg.page;
      U.clear(box);
      box.appendChild(U.table(["Numéro", "Document", "Élève", "Classe", "Délivré le", "Par", ""], pg.items.map(function (x) {
        var pending = !x.rec.num;
        return h("tr", h("td.nowrap", pending ? h("span.muted", x.rec.remplacePar ? "sans numéro (remplacé)" : "sans numéro") : x.rec.num,
            x.rec.num && dup.has(x.rec.num) ? h("div.err.small", "numéro en double") : null), h("td", (D.KINDS[x.rec.type] || {}).title || x.rec.type),
          h("td", x.s ? L.studentName(x.s) + " (" + (x.s.mat || "") + ")" : "élève supprimé"), h("td", x.rec.classeNom || ""),
          h("td.nowrap", L.frDate(x.rec.t)), h("td", x.rec.par || ""),
          h("td.right", !x.s ? null : !pending ? U.btn("Réimprimer", function () { showDocument(x.rec); }, "ghost", "cert-voir-" + x.rec.num) :
            !x.rec.remplacePar && x.rec.par === App.userName() ? U.btn("Établir à nouveau", async function (e) {
              e.target.disabled = true;
              var rec = await issue({ type: x.rec.type, depart: x.rec.depart, motif: x.rec.motif }, x.s, x.rec);
              App.render();
              if (rec) showDocument(rec);
            }, "ghost", "cert-refaire") : null));
      }), "liste-certificats"));
      if (!rows.length) box.appendChild(h("p.muted", "Aucun document délivré pour ces critères."));
      box.appendChild(U.pager(pg, function (p) { st.page = p; draw(); }));
    };
    q.addEventListener("input", U.debounce(function () { st.q = q.value; st.page = 1; draw(); }, 180));
    ft.addEventListener("change", function () { st.ftype = ft.value; st.page = 1; draw(); });
    main.appendChild(h("section.card", h("h2", "Registre des documents délivrés"), h("div.toolbar", q, ft), box));
    draw();
  } });

  // Records the document, then numbers it once the server has confirmed
  // the record (see App.recordThenNumber).
  async function issue(r, s, replaces) {
    var c = App.byId("classes", s.classe), annee = App.school().annee || "";
    var rec = { id: App.newId(), type: r.type, eleve: s.id, classe: s.classe, classeNom: c ? c.nom : "", annee: annee, par: App.userName(), t: L.localStamp() };
    if (r.type === "radiation") { rec.depart = r.depart; rec.motif = r.motif; }
    var cur = await App.recordThenNumber("certificates", rec, function (known) { return D.fmtRank(r.type, annee, D.rankOf(known, annee)); }, function () {
      if (replaces) { var old = App.byId("certificates", replaces.id); if (old) old.remplacePar = rec.id; }
    });
    if (!cur) return null;
    await App.commit("Document délivré", D.KINDS[r.type].title + " " + cur.num + " — " + L.studentName(s) + " (" + (s.mat || "") + ")" +
      (replaces ? " (remplace le document resté sans numéro du " + L.frDate(replaces.t) + ")" : ""));
    return cur;
  }

  function showDocument(rec) {
    var sc = App.school(), s = App.byId("students", rec.eleve);
    if (!s) return;
    var body = h("div.receipt.certificate", { "data-t": "certificat" },
      h("div.bh", h("div", h("strong.school", sc.nom || ""), h("div", [sc.adresse, sc.ville].filter(Boolean).join(", ")), sc.tel ? h("div", "Tél. " + sc.tel) : null),
        h("div.right", "Année scolaire " + (rec.annee || ""))),
      h("h2.btitle", D.KINDS[rec.type].title), h("p.right", { "data-t": "certificat-numero" }, "N° " + rec.num),
      D.text(rec, sc, s, rec.classeNom).map(function (p) { return h("p.cert-p", p); }),
      h("p.right", "Fait à " + (sc.ville || "…") + ", le " + L.frDate(rec.t)),
      h("div.bsign", h("div"), h("div", "Le chef d'établissement", h("br"), sc.directeur || "", h("br"), "(signature et cachet)")));
    U.dialog({ title: D.KINDS[rec.type].title + " " + rec.num, t: "dialogue-certificat", wide: true, body: body,
      buttons: [{ text: "Fermer" }, { text: "Imprimer", value: "print", cls: "primary", t: "imprimer", submit: true }],
      onOk: function () {
        document.body.classList.add("print-dialog");
        window.print();
        document.body.classList.remove("print-dialog");
        return false;
      } });
  }

  App.guideMore = App.guideMore || [];
  App.guideMore.push(["Certificats et attestations", [
    "Documents › Certificats et attestations : choisissez le document (certificat de scolarité, attestation d'inscription ou certificat de radiation), la classe et l'élève, puis « Établir et imprimer ». Le certificat de radiation demande la date et le motif du départ.",
    "Chaque document reçoit un numéro, par exemple CS-2025-0007 : le type, l'année et le rang du document dans l'année, dans l'ordre où le serveur de l'école les a enregistrés, si bien que deux postes ne donnent jamais le même numéro, même sous le même compte. Il est inscrit au journal et au registre des documents délivrés, d'où il peut être réimprimé à l'identique. Si le serveur ne répond pas, le document reste « sans numéro » au registre et n'est pas imprimé : « Établir à nouveau » le refait quand le serveur répond."]]);
})();
