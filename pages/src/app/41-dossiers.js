// Pupils' files: beside the identity and photo, the medical notes (office
// and direction only), the persons to call in an emergency, the documents
// handed in, the history of classes and years, and the convocations and
// messages that concern the pupil. Printable.
//
// Document members: "dossiers" (one element per contact or document handed
// in: id, eleve, genre "urgence" or "piece"; urgence: nom, lien, tel, tel2;
// piece: nom, date, note; par, t) and "medical" (id "med|pupil": eleve,
// texte, allergies, traitement, medecin, par, t).
(function () {
  "use strict";
  var App = window.OvApp, L = window.OvLogic, F = window.OvPupils, U = App.ui, h = U.h;
  var PAGE = 50;
  // English of the pupils' files, convocations, messages and evaluation planning.
  if (window.OvI18n) window.OvI18n.add({
    "Dossier de l'élève": "Pupil's file", "Personnes à prévenir": "Emergency contacts", "Documents remis": "Documents handed in", "Santé": "Health",
    "Ouvrir": "Open", "Imprimer le dossier": "Print the file", "Notes médicales (confidentielles)": "Medical notes (confidential)",
    "Notes (santé, précautions)": "Notes (health, precautions)", "Traitement en cours": "Current treatment",
    "Médecin traitant": "Family doctor", "Enregistrer les notes médicales": "Save the medical notes", "Notes médicales enregistrées.": "Medical notes saved.",
    "Personnes à prévenir en cas d'urgence": "Persons to call in an emergency", "Aucune personne à prévenir en cas d'urgence.": "No emergency contact.",
    "Lien": "Relationship", "Ajouter": "Add", "Retirer": "Remove", "Remis le": "Handed in on", "Remarque": "Remark",
    "Aucun document remis.": "No document handed in.", "Parcours (classes et années)": "History (classes and years)", "Année": "Year",
    "Décision": "Decision", "Aucune année enregistrée.": "No year recorded.",
    "Convocations et messages": "Convocations and messages", "Aucune convocation ni aucun message.": "No convocation and no message.",
    "Les notes médicales ne sont lues que par le secrétariat et la direction.": "Medical notes are read by the office and the head office only.",
    "Aucun élève pour ces critères.": "No pupil matches.", "Messages aux familles": "Messages to families",
    "Nouvelle convocation": "New convocation", "Imprimer la liste": "Print the list", "Tous les états": "All states", "Heure": "Time",
    "Élève": "Pupil", "État": "State", "Suivi": "Follow-up", "Lettre": "Letter", "Prévue": "Planned", "Famille absente": "Family absent",
    "Reportée": "Postponed", "Annulée": "Cancelled", "Nouvelle convocation des parents": "New parents' convocation", "Date du rendez-vous": "Date of the meeting",
    "Lieu": "Place", "Objet (précisions pour la famille)": "Subject (details for the family)", "Aucun suivi noté.": "No follow-up noted.",
    "Ajouter au suivi": "Add to the follow-up", "Lettre à la famille": "Letter to the family", "Convoquer": "Convene", "Aucune convocation pour l'instant.": "No convocation yet.", "Aucune convocation pour ces critères.": "No convocation matches.",
    "Nouveau message": "New message", "Destinataires": "Recipients", "Une famille (par l'élève)": "One family (through the pupil)",
    "Toute une classe": "A whole class", "Publier sur le portail des familles": "Publish on the families' portal",
    "Enregistrer et imprimer": "Save and print", "Messages enregistrés": "Saved messages", "Diffusion": "Distribution", "Par": "By",
    "Aucun message pour l'instant.": "No message yet.", "Aucun message pour ces critères.": "No message matches.",
    "Planifier une évaluation": "Plan an assessment", "Imprimer le planning": "Print the planning", "Trimestre": "Term", "Matière": "Subject",
    "Toutes les matières": "All subjects", "Poids": "Weight", "Notes saisies": "Grades entered",
    "Saisir les notes": "Enter the grades", "à fixer": "to be set", "Saisie en cours": "Entry in progress", "Composition": "Exam",
    "Interrogation": "Quiz", "Travaux pratiques": "Practical work", "Planifier": "Plan",
    "Aucune évaluation planifiée pour ce trimestre.": "No assessment planned for this term.",
    "Motif de la convocation": "Reason", "Intitulé": "Title", "1er trimestre": "1st term", "2e trimestre": "2nd term", "3e trimestre": "3rd term",
    "Poids dans la moyenne du trimestre": "Weight in the term's average",
    "Le portail des familles n'est pas activé (Administration › Portail des familles) : le message sera imprimé.": "The families' portal is not enabled (Administration › Families' portal): the message will be printed.",
    "Les notes des évaluations se saisissent dans Saisie des notes ; chaque évaluation compte pour son poids dans la moyenne du trimestre de la matière, reportée sur le bulletin.":
      "The grades of the assessments are entered in Grade entry; each assessment counts for its weight in the subject's term average, carried to the report card.",
    "Identité": "Identity", "Classe : ": "Class: ", "Mis à jour par ": "Updated by ", "Message à la classe": "Message to the class",
    "Message à la famille": "Message to the family", "Fille": "Girl",
    "Rechercher (élève, matricule, motif)": "Search (pupil, reg. no., reason)", "Rechercher un message (objet, texte, élève)": "Search a message (subject, text, pupil)",
    "Notes saisies": "Grades entered", "Plusieurs évaluations le même jour : ": "Several assessments on one day: "
  }, [
    [/^Évaluations — (.+) — (\d(?:er|e) (?:trimestre|semestre))$/, function (m) { return "Assessments — " + m[1] + " — " + window.OvI18n.t(m[2], "en"); }],
    [/^Planifier une évaluation — (.+)$/, function (m) { return "Plan an assessment — " + m[1]; }],
    [/^Évaluation — (.+)$/, function (m) { return "Assessment — " + m[1]; }],
    [/^Convocation du (.+)$/, function (m) { return "Convocation of " + m[1]; }],
    [/^Lettre de convocation — (.+)$/, function (m) { return "Convocation letter — " + m[1]; }],
    [/^Dossier — (.+)$/, function (m) { return "File — " + m[1]; }],
    [/^Famille de (.+)$/, function (m) { return "Family of " + m[1]; }],
    [/^Classe (?!: )(.+)$/, function (m) { return "Class " + m[1]; }],
    [/^(\d+) élève\(s\) sur (\d+) publié\(s\) par le portail\.$/, function (m) { return m[1] + " of " + m[2] + " pupil(s) published by the portal."; }]
  ]);
  ["dossiers", "medical", "convocations", "messages"].forEach(function (n) { if (App.LISTS.indexOf(n) < 0) App.LISTS.push(n); });

  function canMedical() { return F.canReadMedical(App.role()); }
  function entriesOf(eleve, genre) {
    return App.list("dossiers").filter(function (x) { return x && String(x.eleve) === String(eleve) && x.genre === genre; });
  }

  // Exported lists: the contacts and documents of the files, and the
  // medical notes for the roles that read them.
  function pupilCells(s, cmap) {
    var c = s ? cmap.get(String(s.classe)) : null;
    return [s ? s.mat || "" : "", s ? L.studentName(s) : "élève supprimé", c ? c.nom : ""];
  }
  function pupilsOf(list, classe) {
    var smap = App.idMap("students"), cmap = App.idMap("classes");
    return list.filter(function (x) {
      var s = x && smap.get(String(x.eleve));
      return x && (!classe || (s && String(s.classe) === String(classe)));
    }).map(function (x) { return { x: x, s: smap.get(String(x.eleve)), cmap: cmap }; })
      .sort(function (a, b) { return L.cmpFr(L.studentName(a.s), L.studentName(b.s)) || String(a.x.genre || "").localeCompare(String(b.x.genre || "")) || L.cmpFr(a.x.nom, b.x.nom); });
  }
  App.sheetLists.push(
    { name: "dossiers", title: "Dossiers des élèves", right: "dossiers", byClass: true, from: ["dossiers"], rows: function (classe) {
      return [["Matricule", "Élève", "Classe", "Genre", "Nom", "Lien", "Téléphone", "Remis le", "Remarque"]].concat(
        pupilsOf(App.list("dossiers").filter(function (x) { return x && (x.genre === "urgence" || x.genre === "piece"); }), classe).map(function (r) {
          var x = r.x, u = x.genre === "urgence";
          return pupilCells(r.s, r.cmap).concat([u ? "Personne à prévenir" : "Document remis", x.nom || "", u ? x.lien || "" : "",
            u ? [x.tel, x.tel2].filter(Boolean).join(", ") : "", u ? "" : L.frDate(x.date), u ? "" : x.note || ""]);
        }));
    } },
    { name: "medical", title: "Notes médicales", right: "dossiers", can: canMedical, byClass: true, from: ["medical"], rows: function (classe) {
      return [["Matricule", "Élève", "Classe", "Notes (santé, précautions)", "Allergies", "Traitement en cours", "Médecin traitant"]].concat(
        pupilsOf(App.list("medical"), classe).map(function (r) {
          return pupilCells(r.s, r.cmap).concat([r.x.texte || "", r.x.allergies || "", r.x.traitement || "", r.x.medecin || ""]);
        }));
    } });

  App.register("dossiers", { title: "Dossiers des élèves", render: function (main) {
    var st = App.state.dossiers = App.state.dossiers || { q: "", classe: "", page: 1 };
    if (App.canEdit("dossiers")) App.ensureLists(["dossiers", "medical"]);
    var q = h("input", { type: "search", placeholder: "Rechercher un élève (nom, prénom, matricule)", value: st.q, "data-t": "filtre-dossiers" });
    var cl = U.select({ "data-t": "dossiers-classe" }, [["", "Toutes les classes"]].concat(App.sortedClasses().map(function (c) { return [c.id, c.nom]; })), st.classe);
    var box = h("div");
    var med = canMedical();
    var draw = function () {
      var cmap = new Map(App.list("classes").map(function (c) { return [String(c.id), c]; }));
      var nUrg = new Map(), nPie = new Map(), hasMed = new Set();
      App.list("dossiers").forEach(function (x) {
        if (!x) return;
        var m = x.genre === "urgence" ? nUrg : x.genre === "piece" ? nPie : null;
        if (m) m.set(String(x.eleve), (m.get(String(x.eleve)) || 0) + 1);
      });
      if (med) App.list("medical").forEach(function (x) { if (x && (x.texte || x.allergies || x.traitement)) hasMed.add(String(x.eleve)); });
      var rows = L.sortStudents(App.list("students").filter(function (s) {
        return (!st.classe || String(s.classe) === String(st.classe)) && L.matches(st.q, [s.nom, s.prenom, s.mat]);
      }));
      var pg = L.pageOf(rows, st.page, PAGE);
      st.page = pg.page;
      U.clear(box);
      if (!App.list("students").length) { box.appendChild(h("p.muted", { "data-t": "dossiers-vide" }, "Aucun élève inscrit : les dossiers s'ouvrent depuis la liste des élèves inscrits.")); return; }
      var heads = ["Matricule", "Élève", "Classe", "Personnes à prévenir", "Documents remis"].concat(med ? ["Santé"] : []).concat([""]);
      box.appendChild(U.table(heads, pg.items.map(function (s) {
        var c = cmap.get(String(s.classe)), k = String(s.id);
        return h("tr", h("td.nowrap", s.mat || "—"), h("td", h("strong", (s.nom || "").toUpperCase()), " ", s.prenom || "", s.sorti ? h("span.muted", " (parti en " + s.sorti + ")") : null),
          h("td", c ? c.nom : "—"), h("td.num", String(nUrg.get(k) || 0)), h("td.num", String(nPie.get(k) || 0)),
          med ? h("td", hasMed.has(k) ? "⚕ à lire" : "") : null,
          h("td.right", U.btn("Ouvrir", function () { fileDialog(s); }, "ghost", "dossier-" + (s.mat || s.id))));
      }), "liste-dossiers"));
      if (!rows.length) box.appendChild(h("p.muted", "Aucun élève pour ces critères."));
      box.appendChild(U.pager(pg, function (p) { st.page = p; draw(); }));
    };
    q.addEventListener("input", U.debounce(function () { st.q = q.value; st.page = 1; draw(); }, 180));
    cl.addEventListener("change", function () { st.classe = cl.value; st.page = 1; draw(); });
    main.appendChild(h("div.toolbar", q, cl));
    if (!med) main.appendChild(h("p.muted", "Les notes médicales ne sont lues que par le secrétariat et la direction."));
    main.appendChild(box);
    draw();
  } });

  function section(title, t, content) { return h("section.dossier-part", { "data-t": t }, h("h3", title), content); }

  function fileDialog(s) {
    var edit = App.canEdit("dossiers"), med = canMedical();
    var body = h("div.receipt.dossier", { "data-t": "dossier" });
    var redraw = function () {
      U.clear(body);
      var sc = App.school(), c = App.byId("classes", s.classe), f = App.byId("families", s.famille);
      var gl = App.list("guardians").filter(function (g) { return f && String(g.famille) === String(f.id); });
      body.appendChild(h("div.bh", h("div", h("strong.school", sc.nom || ""), h("div", "Dossier de l'élève")), h("div.right", "Année scolaire " + (sc.annee || ""))));
      body.appendChild(h("div.dossier-id", s.photo ? h("img.photo", { src: s.photo, alt: "Photo" }) : null,
        h("div", h("h2", L.studentName(s)), h("div", "Matricule " + (s.mat || "—") + " · " + (s.sexe === "F" ? "fille" : "garçon") +
          (s.naissance ? " · " + (s.sexe === "F" ? "née" : "né") + " le " + L.frDate(s.naissance) + (s.lieu ? " à " + s.lieu : "") : "")),
          h("div", "Classe : " + (c ? c.nom : "—") + " · Famille : " + (f ? f.nom + " (" + f.code + ")" + (f.tel ? ", tél. " + f.tel : "") : "—")),
          gl.length ? h("div", "Tuteurs : " + gl.map(function (g) { return g.nom + (g.lien ? " (" + g.lien + ")" : "") + (g.tel ? " " + g.tel : ""); }).join(" ; ")) : null)));
      if (med) body.appendChild(medicalPart(s, redraw));
      body.appendChild(contactsPart(s, edit, redraw));
      body.appendChild(piecesPart(s, edit, redraw));
      var hist = F.history(s, App.list("archives"), c ? c.nom : "", sc.annee || "");
      body.appendChild(section("Parcours (classes et années)", "dossier-parcours", hist.length ? U.table(["Année", "Classe", "Moyenne annuelle", "Décision"], hist.map(function (x) {
        return h("tr", h("td", x.annee + (x.courante ? " (en cours)" : "")), h("td", x.classe || "—"), h("td.num", x.moyenne == null ? "—" : App.fmtAvg(x.moyenne)),
          h("td", x.courante ? App.councilDecision(s.id) || "—" : x.decision || "—"));
      })) : h("p.muted", "Aucune année enregistrée.")));
      var ev = F.fileEvents(s, App.list("convocations"), App.list("messages"));
      var suivi = section("Convocations et messages", "dossier-suivi", ev.length ? U.table(["Date", "Type", "Objet", "Suite"], ev.map(function (x) {
        if (x.kind === "convocation") return h("tr", h("td.nowrap", L.frDate(x.rec.date) + " " + (x.rec.heure || "")), h("td", "Convocation"),
          h("td", x.rec.motif + (x.rec.objet ? " — " + x.rec.objet : "")),
          h("td", (F.CONV_STATES[x.rec.statut || "prevue"] || "") + ((x.rec.suivi || []).length ? " · " + x.rec.suivi.filter(Boolean).map(function (y) { return y.texte; }).join(" ; ") : "")));
        return h("tr", h("td.nowrap", L.frDate(x.rec.date)), h("td", x.rec.cible === "classe" ? "Message à la classe" : "Message à la famille"),
          h("td", x.rec.objet), h("td", (x.rec.portail ? "portail des familles" : "") + (x.rec.imprime ? (x.rec.portail ? ", " : "") + "imprimé" : "")));
      })) : h("p.muted", "Aucune convocation ni aucun message."));
      suivi.setAttribute("data-ov-sens", "convocations");
      body.appendChild(suivi);
    };
    redraw();
    U.dialog({ title: "Dossier — " + L.studentName(s) + " (" + (s.mat || "") + ")", t: "dialogue-dossier", wide: true, body: body,
      buttons: [{ text: "Fermer" }, { text: "Imprimer le dossier", value: "print", cls: "primary", t: "imprimer", submit: true }],
      onOk: function () {
        document.body.classList.add("print-dialog");
        window.print();
        document.body.classList.remove("print-dialog");
        return false;
      } });
  }

  function medicalPart(s, redraw) {
    var edit = App.canEdit("dossiers");
    var r = App.byId("medical", F.medicalId(s.id)) || {};
    var f = {
      texte: h("textarea", { rows: 2, "data-t": "dm-notes", disabled: !edit }, r.texte || ""),
      allergies: h("input", { value: r.allergies || "", "data-t": "dm-allergies", disabled: !edit }),
      traitement: h("input", { value: r.traitement || "", "data-t": "dm-traitement", disabled: !edit }),
      medecin: h("input", { value: r.medecin || "", "data-t": "dm-medecin", disabled: !edit })
    };
    var printed = h("div.printonly", [["Notes", r.texte], ["Allergies", r.allergies], ["Traitement", r.traitement], ["Médecin", r.medecin]]
      .filter(function (x) { return x[1]; }).map(function (x) { return h("div", x[0] + " : " + x[1]); }));
    return section("Notes médicales (confidentielles)", "dossier-medical", [
      h("div.grid2.noprint", h("div.span2", U.field("Notes (santé, précautions)", f.texte)), U.field("Allergies", f.allergies),
        U.field("Traitement en cours", f.traitement), U.field("Médecin traitant", f.medecin)), printed,
      r.par ? h("p.small.muted.noprint", "Mis à jour par " + r.par + " le " + L.frDate(r.t)) : null,
      edit ? h("div.actions.noprint", U.btn("Enregistrer les notes médicales", async function () {
        var list = App.listW("medical"), rec = App.byId("medical", F.medicalId(s.id));
        var v = {};
        Object.keys(f).forEach(function (k) { v[k] = f[k].value.trim(); });
        if (v.texte.length > 2000) { U.toast("Notes trop longues (2 000 caractères au plus).", "err"); return; }
        if (!rec) { rec = { id: F.medicalId(s.id), eleve: s.id }; list.push(rec); }
        Object.keys(v).forEach(function (k) { if (v[k]) rec[k] = v[k]; else delete rec[k]; });
        rec.par = App.userName(); rec.t = L.localStamp();
        // The journal says that the notes changed, never what they say.
        await App.commit("Notes médicales", L.studentName(s) + " (" + (s.mat || "") + ") : mises à jour");
        U.toast("Notes médicales enregistrées.");
        redraw();
      }, "", "dm-enregistrer")) : null]);
  }

  function contactsPart(s, edit, redraw) {
    var list = entriesOf(s.id, "urgence");
    var out = [list.length ? U.table(["Nom", "Lien", "Téléphone", ""], list.map(function (x) {
      return h("tr", h("td", x.nom), h("td", x.lien || ""), h("td", [x.tel, x.tel2].filter(Boolean).join(" / ")),
        h("td.right.noprint", edit ? U.btn("Retirer", async function () {
          if (!App.removeById("dossiers", x.id)) { U.toast(App.GONE, "err"); return; }
          await App.commit("Dossier de l'élève", L.studentName(s) + " : personne à prévenir retirée (" + x.nom + ")");
          redraw();
        }, "ghost") : null));
    }), "liste-urgence") : h("p.muted", "Aucune personne à prévenir en cas d'urgence.")];
    if (edit) {
      var nom = h("input", { placeholder: "Nom", "data-t": "du-nom" });
      var lien = U.select({ "data-t": "du-lien" }, F.LINKS.map(function (x) { return [x, x]; }));
      var tel = h("input", { placeholder: "Téléphone", "data-t": "du-tel", inputmode: "tel" });
      var tel2 = h("input", { placeholder: "Autre téléphone", "data-t": "du-tel2", inputmode: "tel" });
      out.push(h("div.inline.noprint", nom, lien, tel, tel2, U.btn("Ajouter", async function () {
        var c = { nom: nom.value.trim(), lien: lien.value, tel: tel.value.trim(), tel2: tel2.value.trim() };
        var err = F.checkContact(c);
        if (err) { U.toast(err, "err"); return; }
        App.ensureLists(["dossiers"]);
        var rec = { id: App.newId(), eleve: s.id, genre: "urgence", nom: c.nom, lien: c.lien, tel: c.tel, par: App.userName(), t: L.localStamp() };
        if (c.tel2) rec.tel2 = c.tel2;
        App.listW("dossiers").push(rec);
        await App.commit("Dossier de l'élève", L.studentName(s) + " : personne à prévenir " + c.nom + " (" + c.lien + ") " + c.tel);
        redraw();
      }, "", "du-ajouter")));
    }
    return section("Personnes à prévenir en cas d'urgence", "dossier-urgence", out);
  }

  function piecesPart(s, edit, redraw) {
    var list = entriesOf(s.id, "piece").sort(function (a, b) { return String(a.date || "").localeCompare(String(b.date || "")); });
    var out = [list.length ? U.table(["Document", "Remis le", "Remarque", ""], list.map(function (x) {
      return h("tr", h("td", x.nom), h("td.nowrap", x.date ? L.frDate(x.date) : "—"), h("td", x.note || ""),
        h("td.right.noprint", edit ? U.btn("Retirer", async function () {
          if (!App.removeById("dossiers", x.id)) { U.toast(App.GONE, "err"); return; }
          await App.commit("Dossier de l'élève", L.studentName(s) + " : document retiré (" + x.nom + ")");
          redraw();
        }, "ghost") : null));
    }), "liste-pieces") : h("p.muted", "Aucun document remis.")];
    if (edit) {
      var nom = h("input", { placeholder: "Document", list: "ov-pieces", "data-t": "dp-nom" });
      var date = h("input", { type: "date", value: L.isoDate(), "data-t": "dp-date" });
      var note = h("input", { placeholder: "Remarque (original, copie…)", "data-t": "dp-note" });
      out.push(h("div.inline.noprint", nom, date, note, h("datalist", { id: "ov-pieces" }, F.PIECES.map(function (p) { return h("option", { value: p }); })),
        U.btn("Ajouter", async function () {
          var p = { nom: nom.value.trim(), date: date.value, note: note.value.trim() };
          var err = F.checkPiece(p);
          if (err) { U.toast(err, "err"); return; }
          App.ensureLists(["dossiers"]);
          var rec = { id: App.newId(), eleve: s.id, genre: "piece", nom: p.nom, par: App.userName(), t: L.localStamp() };
          if (p.date) rec.date = p.date;
          if (p.note) rec.note = p.note;
          App.listW("dossiers").push(rec);
          await App.commit("Dossier de l'élève", L.studentName(s) + " : document remis « " + p.nom + " »");
          redraw();
        }, "", "dp-ajouter")));
    }
    return section("Documents remis", "dossier-pieces", out);
  }
  App.fileDialog = fileDialog;
})();
