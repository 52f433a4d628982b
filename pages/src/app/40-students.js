// Students (registration numbers from the server), families and guardians.
(function () {
  "use strict";
  var App = window.OvApp, L = window.OvLogic, U = App.ui, h = U.h;
  var PAGE = 50;

  function classOptions(withAll) {
    return (withAll ? [["", "Toutes les classes"]] : [["", "— sans classe —"]]).concat(App.sortedClasses().map(function (c) { return [c.id, c.nom]; }));
  }

  App.register("eleves", { title: "Élèves", render: function (main) {
    var st = App.state.eleves = App.state.eleves || { q: "", classe: "", page: 1 };
    var edit = App.canEdit("eleves");
    var q = h("input", { type: "search", placeholder: "Rechercher un élève (nom, prénom, matricule)", value: st.q, "data-t": "filtre-eleves" });
    var cl = U.select({ "data-t": "filtre-classe" }, classOptions(true), st.classe);
    var box = h("div");
    var draw = function () {
      var cmap = new Map(App.list("classes").map(function (c) { return [String(c.id), c]; }));
      var fmap = new Map(App.list("families").map(function (x) { return [String(x.id), x]; }));
      var rows = App.list("students").filter(function (s) {
        return (!st.classe || String(s.classe) === String(st.classe)) && L.matches(st.q, [s.nom, s.prenom, s.mat]);
      });
      rows = L.sortStudents(rows);
      var pg = L.pageOf(rows, st.page, PAGE);
      st.page = pg.page;
      U.clear(box);
      box.appendChild(U.table(["Matricule", "Nom et prénom", "Sexe", "Naissance", "Classe", "Famille", ""], pg.items.map(function (s) {
        var c = cmap.get(String(s.classe)), f = fmap.get(String(s.famille));
        return h("tr", h("td.nowrap", s.mat || "—"), h("td", h("strong", (s.nom || "").toUpperCase()), " ", s.prenom || ""),
          h("td", s.sexe || ""), h("td.nowrap", L.frDate(s.naissance)), h("td", c ? c.nom : "—"), h("td", f ? f.nom + " (" + f.code + ")" : "—"),
          h("td.right", U.btn(edit ? "Modifier" : "Voir", function () { studentDialog(s); }, "ghost", "eleve-" + (s.mat || s.id))));
      }), "liste-eleves"));
      box.appendChild(U.pager(pg, function (p) { st.page = p; draw(); }));
    };
    q.addEventListener("input", U.debounce(function () { st.q = q.value; st.page = 1; draw(); }, 180));
    cl.addEventListener("change", function () { st.classe = cl.value; st.page = 1; draw(); });
    main.appendChild(h("div.toolbar", q, cl, edit ? U.btn("Inscrire un élève", function () { studentDialog(null); }, "primary", "nouvel-eleve") : null));
    main.appendChild(box);
    draw();
  } });

  // A new family record with its number from the server; null when the
  // server cannot hand one out.
  App.newFamily = async function (nom, tel, adresse) {
    var n = await App.reserve("fam");
    if (n == null) return null;
    var f = { id: App.newId(), code: L.fmtFam(L.schoolCode(App.school()), n), nom: nom, tel: tel || "", adresse: adresse || "", cree: L.isoDate() };
    App.listW("families").push(f);
    return f;
  };

  function studentDialog(s) {
    var isNew = !s, edit = App.canEdit("eleves");
    var nom = h("input", { value: s ? s.nom || "" : "", "data-t": "e-nom" });
    var prenom = h("input", { value: s ? s.prenom || "" : "", "data-t": "e-prenom" });
    var sexe = U.select({ "data-t": "e-sexe" }, [["F", "Fille"], ["M", "Garçon"]], s ? s.sexe : "F");
    var naiss = h("input", { type: "date", value: s ? s.naissance || "" : "", "data-t": "e-naissance" });
    var lieu = h("input", { value: s ? s.lieu || "" : "" });
    var classe = U.select({ "data-t": "e-classe" }, classOptions(false), s ? s.classe : (App.state.eleves && App.state.eleves.classe) || "");
    var fams = App.list("families").slice().sort(function (a, b) { return L.cmpFr(a.nom, b.nom); });
    var famille = U.select({ "data-t": "e-famille" }, [["", "— aucune —"], ["+", "➕ Nouvelle famille (au nom de l'élève)"]]
      .concat(fams.map(function (f) { return [f.id, f.nom + " (" + f.code + ")"]; })), s ? s.famille : "+");
    var tel = h("input", { value: s ? s.tel || "" : "", "data-t": "e-tel" });
    var obs = h("textarea", { rows: 2 }, s ? s.obs || "" : "");
    [nom, prenom, sexe, naiss, lieu, classe, famille, tel, obs].forEach(function (x) { x.disabled = !edit; });
    var ed = isNew ? null : App.recordEdit("students", s, [
      { k: "nom", label: "Nom" }, { k: "prenom", label: "Prénom(s)" },
      { k: "sexe", label: "Sexe", fmt: function (v) { return v === "F" ? "Fille" : v === "M" ? "Garçon" : v; } },
      { k: "naissance", label: "Date de naissance", fmt: L.frDate }, { k: "lieu", label: "Lieu de naissance" },
      { k: "classe", label: "Classe", fmt: function (v) { var c = App.byId("classes", v); return c ? c.nom : v ? "" : "sans classe"; } },
      { k: "famille", label: "Famille", fmt: function (v) { var f = App.byId("families", v); return f ? f.nom + " (" + f.code + ")" : v ? "" : "aucune"; } },
      { k: "tel", label: "Téléphone" }, { k: "obs", label: "Observations" }]);
    var buttons = [{ text: edit ? "Annuler" : "Fermer" }];
    if (edit && !isNew) buttons.push({ text: "Supprimer", value: "del", cls: "danger", t: "supprimer" });
    if (edit) buttons.push({ text: isNew ? "Inscrire" : "Enregistrer", value: "ok", cls: "primary", submit: true, t: "enregistrer" });
    U.dialog({ title: isNew ? "Inscription d'un élève" : L.studentName(s) + " — " + (s.mat || ""), t: "dialogue-eleve", buttons: buttons, wide: true,
      body: h("div.grid2", U.field("Nom", nom), U.field("Prénom(s)", prenom), U.field("Sexe", sexe), U.field("Date de naissance", naiss),
        U.field("Lieu de naissance", lieu), U.field("Classe", classe), U.field("Famille", famille), U.field("Téléphone", tel),
        h("div.span2", U.field("Observations", obs))),
      onOk: async function (v) {
        if (v === "del") {
          var hasPay = App.list("payments").some(function (p) { return String(p.eleve) === String(s.id); });
          if (hasPay) return "Cet élève a des paiements enregistrés : il ne peut pas être supprimé.";
          if (!(await U.confirm("Supprimer l'élève", "Supprimer " + L.studentName(s) + " et toutes ses notes ?", "Supprimer"))) return false;
          if (!App.removeById("students", s.id)) return App.GONE;
          var gr = App.list("grades");
          for (var i = gr.length - 1; i >= 0; i--) if (String(gr[i].eleve) === String(s.id)) gr.splice(i, 1);
          // The pupil's file (emergency contacts, documents, medical notes) goes with her.
          ["dossiers", "medical"].forEach(function (k) {
            var l = App.list(k);
            for (var j = l.length - 1; j >= 0; j--) if (l[j] && String(l[j].eleve) === String(s.id)) l.splice(j, 1);
          });
          await App.commit("Suppression d'élève", L.studentName(s) + " (" + (s.mat || "") + ")");
          App.render(); return;
        }
        if (!nom.value.trim() || !prenom.value.trim()) return "Le nom et le prénom sont obligatoires.";
        var rec = s;
        if (!isNew) {
          var famTyped = famille.value;
          if (famTyped === "+") {
            var nf = await App.newFamily(nom.value.trim().toUpperCase(), tel.value.trim(), "");
            if (!nf) return "Le serveur de l'école n'a pas pu attribuer de numéro de famille : choisissez « aucune » ou réessayez.";
            famTyped = nf.id;
            App.journal("Création de famille", nf.nom + " (" + nf.code + ")");
          }
          var res = await ed.save({ nom: nom.value.trim(), prenom: prenom.value.trim(), sexe: sexe.value, naissance: naiss.value,
            lieu: lieu.value.trim(), classe: classe.value, famille: famTyped, tel: tel.value.trim(), obs: obs.value.trim() });
          if (res.err) return res.err;
          if (res.cancelled) return false;
          if (!res.changes.length) { U.toast("Aucun changement.", "info"); return; }
          await App.commit("Modification d'élève", L.studentName(res.rec) + " (" + (res.rec.mat || "") + ") — " + ed.text(res.changes));
          App.render();
          return;
        }
        if (isNew) {
          var n = await App.reserve("mat");
          if (n == null) return "Inscription impossible pour l'instant : le serveur de l'école n'a pas pu attribuer de matricule.";
          rec = { id: App.newId(), mat: L.fmtMat(App.school().annee || L.schoolYearOf(new Date()), n), inscrit: L.isoDate() };
        }
        var famId = famille.value;
        if (famId === "+") {
          var f = await App.newFamily(nom.value.trim().toUpperCase(), tel.value.trim(), "");
          if (!f) return "Le serveur de l'école n'a pas pu attribuer de numéro de famille : choisissez « aucune » ou réessayez.";
          famId = f.id;
          App.journal("Création de famille", f.nom + " (" + f.code + ")");
        }
        rec.nom = nom.value.trim(); rec.prenom = prenom.value.trim(); rec.sexe = sexe.value; rec.naissance = naiss.value;
        rec.lieu = lieu.value.trim(); rec.classe = classe.value; rec.famille = famId; rec.tel = tel.value.trim(); rec.obs = obs.value.trim();
        if (isNew) App.listW("students").push(rec);
        var c = App.byId("classes", rec.classe);
        await App.commit(isNew ? "Inscription d'élève" : "Modification d'élève", L.studentName(rec) + " (" + rec.mat + ")" + (c ? " — " + c.nom : ""));
        if (isNew) U.toast("Élève inscrit : matricule " + rec.mat + ".");
        App.render();
      } });
  }
  App.studentDialog = studentDialog;

  // ---- families and guardians -------------------------------------------
  App.register("familles", { title: "Familles et tuteurs", render: function (main) {
    var st = App.state.familles = App.state.familles || { q: "", page: 1 };
    var edit = App.canEdit("familles");
    var q = h("input", { type: "search", placeholder: "Rechercher une famille (nom, numéro, téléphone)", value: st.q, "data-t": "filtre-familles" });
    var box = h("div");
    var draw = function () {
      var kids = {};
      App.list("students").forEach(function (s) { if (s.famille) kids[s.famille] = (kids[s.famille] || 0) + 1; });
      var gmap = new Map();
      App.list("guardians").forEach(function (x) { var k = String(x.famille); if (!gmap.has(k)) gmap.set(k, []); gmap.get(k).push(x); });
      var rows = App.list("families").filter(function (f) { return L.matches(st.q, [f.nom, f.code, f.tel]); })
        .sort(function (a, b) { return L.cmpFr(a.nom, b.nom); });
      var pg = L.pageOf(rows, st.page, PAGE);
      st.page = pg.page;
      U.clear(box);
      box.appendChild(U.table(["Numéro", "Famille", "Téléphone", "Enfants", "Tuteurs", ""], pg.items.map(function (f) {
        var g = gmap.get(String(f.id)) || [];
        return h("tr", h("td.nowrap", f.code), h("td", h("strong", f.nom)), h("td", f.tel || ""), h("td.num", String(kids[f.id] || 0)),
          h("td", g.map(function (x) { return x.nom + (x.lien ? " (" + x.lien + ")" : ""); }).join(", ")),
          h("td.right", U.btn(edit ? "Ouvrir" : "Voir", function () { familyDialog(f); }, "ghost", "famille-" + f.code)));
      }), "liste-familles"));
      box.appendChild(U.pager(pg, function (p) { st.page = p; draw(); }));
    };
    q.addEventListener("input", U.debounce(function () { st.q = q.value; st.page = 1; draw(); }, 180));
    main.appendChild(h("div.toolbar", q, edit ? U.btn("Nouvelle famille", function () { familyDialog(null); }, "primary", "nouvelle-famille") : null));
    main.appendChild(box);
    draw();
  } });

  function familyDialog(f) {
    var edit = App.canEdit("familles");
    var nom = h("input", { value: f ? f.nom : "", "data-t": "f-nom" });
    var tel = h("input", { value: f ? f.tel || "" : "" });
    var adr = h("input", { value: f ? f.adresse || "" : "" });
    var mail = h("input", { type: "email", value: f ? f.email || "" : "" });
    [nom, tel, adr, mail].forEach(function (x) { x.disabled = !edit; });
    var fed = f ? App.recordEdit("families", f, [{ k: "nom", label: "Nom de la famille" }, { k: "tel", label: "Téléphone" },
      { k: "adresse", label: "Adresse" }, { k: "email", label: "Courriel" }]) : null;
    var body = [h("div.grid2", U.field("Nom de la famille", nom), U.field("Téléphone", tel), U.field("Adresse", adr), U.field("Courriel", mail))];
    if (f) {
      var kids = L.sortStudents(App.list("students").filter(function (s) { return String(s.famille) === String(f.id); }));
      var bal = L.familyBalance(f.id, App.list("students"), App.list("classes"), App.list("payments"));
      body.push(h("h3", "Enfants"), kids.length ? h("ul", kids.map(function (s) {
        var c = App.byId("classes", s.classe); return h("li", L.studentName(s) + " — " + (s.mat || "") + (c ? " — " + c.nom : ""));
      })) : h("p.muted", "Aucun enfant inscrit."));
      body.push(h("p", "Frais dus : " + L.fmtMoney(bal.du, App.devise()) + " · payé : " + L.fmtMoney(bal.paye, App.devise()) +
        " · reste : ", h("strong", L.fmtMoney(bal.reste, App.devise()))));
      var gl = App.list("guardians").filter(function (x) { return String(x.famille) === String(f.id); });
      body.push(h("h3", "Tuteurs"), U.table(["Numéro", "Nom", "Lien", "Téléphone", ""], gl.map(function (g) {
        return h("tr", h("td.nowrap", g.code), h("td", g.nom), h("td", g.lien || ""), h("td", g.tel || ""),
          h("td.right", edit ? U.btn("Retirer", async function () {
            if (!(await U.confirm("Retirer le tuteur", "Retirer " + g.nom + " de la famille ?", "Retirer"))) return;
            if (!App.removeById("guardians", g.id)) { U.toast(App.GONE, "err"); return; }
            await App.commit("Suppression de tuteur", g.nom + " (" + g.code + ")");
            App.render();
          }, "ghost") : null));
      }), "liste-tuteurs"));
      if (edit) {
        var gn = h("input", { placeholder: "Nom du tuteur", "data-t": "t-nom" }), gli = U.select({ "data-t": "t-lien" },
          [["Père", "Père"], ["Mère", "Mère"], ["Tuteur", "Tuteur"], ["Tutrice", "Tutrice"], ["Autre", "Autre"]]);
        var gt = h("input", { placeholder: "Téléphone", "data-t": "t-tel" });
        body.push(h("div.inline", gn, gli, gt, U.btn("Ajouter le tuteur", async function (e) {
          if (!gn.value.trim()) { U.toast("Indiquez le nom du tuteur.", "err"); return; }
          var btn = e.target;
          btn.disabled = true;
          var n = await App.reserve("par");
          if (n == null) { btn.disabled = false; return; }
          var g = { id: App.newId(), code: L.fmtPar(L.schoolCode(App.school()), n), famille: f.id, nom: gn.value.trim(), lien: gli.value, tel: gt.value.trim() };
          App.listW("guardians").push(g);
          await App.commit("Ajout de tuteur", g.nom + " (" + g.code + ") — famille " + f.nom);
          btn.disabled = false;
          U.toast("Tuteur ajouté : " + g.code + ".");
          gn.value = ""; gt.value = "";
          var tb = btn.closest("form").querySelector("[data-t=liste-tuteurs] tbody");
          if (tb) tb.appendChild(h("tr", h("td.nowrap", g.code), h("td", g.nom), h("td", g.lien), h("td", g.tel), h("td")));
        }, "", "ajouter-tuteur")));
      }
    }
    var buttons = [{ text: edit ? "Annuler" : "Fermer" }];
    if (edit && f) buttons.push({ text: "Supprimer", value: "del", cls: "danger" });
    if (edit) buttons.push({ text: "Enregistrer", value: "ok", cls: "primary", submit: true, t: "enregistrer" });
    U.dialog({ title: f ? "Famille " + f.nom + " — " + f.code : "Nouvelle famille", t: "dialogue-famille", wide: true, body: body, buttons: buttons,
      onOk: async function (v) {
        if (v === "del") {
          if (App.list("students").some(function (s) { return String(s.famille) === String(f.id); })) return "Cette famille a des enfants inscrits : elle ne peut pas être supprimée.";
          if (!(await U.confirm("Supprimer la famille", "Supprimer la famille « " + f.nom + " » et ses tuteurs ?", "Supprimer"))) return false;
          if (!App.removeById("families", f.id)) return App.GONE;
          var gl2 = App.list("guardians");
          for (var i = gl2.length - 1; i >= 0; i--) if (String(gl2[i].famille) === String(f.id)) gl2.splice(i, 1);
          await App.commit("Suppression de famille", f.nom + " (" + f.code + ")");
          App.render(); return;
        }
        if (!nom.value.trim()) return "Indiquez le nom de la famille.";
        var rec = f;
        if (f) {
          var res = await fed.save({ nom: nom.value.trim().toUpperCase(), tel: tel.value.trim(), adresse: adr.value.trim(), email: mail.value.trim() });
          if (res.err) return res.err;
          if (res.cancelled) return false;
          if (!res.changes.length) { U.toast("Aucun changement.", "info"); return; }
          await App.commit("Modification de famille", res.rec.nom + " (" + res.rec.code + ") — " + fed.text(res.changes));
          App.render();
          return;
        }
        if (!rec) {
          rec = await App.newFamily(nom.value.trim().toUpperCase(), tel.value.trim(), adr.value.trim());
          if (!rec) return "Le serveur de l'école n'a pas pu attribuer de numéro de famille. Réessayez dans un instant.";
        }
        rec.nom = nom.value.trim().toUpperCase(); rec.tel = tel.value.trim(); rec.adresse = adr.value.trim(); rec.email = mail.value.trim();
        await App.commit(f ? "Modification de famille" : "Création de famille", rec.nom + " (" + rec.code + ")");
        App.render();
      } });
  }
})();
