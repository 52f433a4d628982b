// Spreadsheets: pupils (and their families) imported from a CSV or XLSX
// file after a preview and a report of the refused lines; every list
// exported to CSV and XLSX; printed class lists.
(function () {
  "use strict";
  var App = window.OvApp, L = window.OvLogic, S = window.OvSheets, U = App.ui, h = U.h;
  var PAGE = 50;

  // ---- the spreadsheet library, started on first use -----------------------

  // Its text is in the page, inert (script "ov-lib-exceljs"); evaluating it
  // takes a good part of a second on a slow post, so it is done only when a
  // workbook is first read or written. Null when the page does not carry it.
  App.excel = function () {
    if (window.ExcelJS) return window.ExcelJS;
    var src = document.getElementById("ov-lib-exceljs");
    if (!src) return null;
    var s = document.createElement("script");
    s.textContent = src.textContent;
    document.head.appendChild(s);
    s.remove();
    return window.ExcelJS || null;
  };

  // ---- reading a file -----------------------------------------------------

  function ext(name) { var m = /\.([a-z0-9]+)$/i.exec(name || ""); return m ? m[1].toLowerCase() : ""; }

  // A CSV file's text: UTF-8 when it is valid UTF-8, else Windows-1252 (the
  // default of a spreadsheet saved as CSV on a French Windows).
  function decode(buf) {
    try { return new TextDecoder("utf-8", { fatal: true }).decode(buf); } catch (e) { return new TextDecoder("windows-1252").decode(buf); }
  }

  // Rows (arrays of cells) of the first sheet; row i of the result is line
  // i + 1 of the file.
  async function readRows(file) {
    if (file.size > S.MAX_BYTES) throw new Error("Fichier trop gros (" + L.fmtSize(file.size) + ", au plus " + L.fmtSize(S.MAX_BYTES) + ").");
    var buf = await file.arrayBuffer(), e = ext(file.name);
    if (e === "xlsx") {
      var X = App.excel();
      if (!X) throw new Error("Lecture des classeurs indisponible sur cette page.");
      var wb = new X.Workbook();
      try { await wb.xlsx.load(buf); } catch (err) { throw new Error("Ce fichier n'est pas un classeur Excel (.xlsx) lisible."); }
      var ws = wb.worksheets[0];
      if (!ws) throw new Error("Le classeur ne contient aucune feuille.");
      var rows = [];
      ws.eachRow({ includeEmpty: false }, function (row, n) {
        var vals = row.values, out = [];
        for (var c = 1; c < vals.length; c++) out.push(vals[c] == null ? "" : vals[c]);
        rows[n - 1] = out;
      });
      for (var i = 0; i < rows.length; i++) if (!rows[i]) rows[i] = [];
      return rows;
    }
    if (e === "xls" || e === "ods") throw new Error("Format non lu : enregistrez le fichier en .xlsx ou en .csv depuis votre tableur.");
    if (!window.Papa) throw new Error("Lecture des fichiers CSV indisponible sur cette page.");
    var text = decode(buf).replace(/^\uFEFF/, "");
    var res = Papa.parse(text, { skipEmptyLines: false, delimitersToGuess: [";", ",", "\t", "|"] });
    return res.data;
  }

  // ---- writing a file -----------------------------------------------------

  function download(blob, name) {
    var a = h("a", { href: URL.createObjectURL(blob), download: name });
    document.body.appendChild(a);
    a.click();
    setTimeout(function () { URL.revokeObjectURL(a.href); a.remove(); }, 1000);
  }
  function csvText(rows) {
    return "\uFEFF" + Papa.unparse(rows.map(function (r) {
      return r.map(function (v) { return typeof v === "number" ? String(v).replace(".", ",") : S.safeCell(v); });
    }), { delimiter: ";", newline: "\r\n" }) + "\r\n";
  }
  App.exportCsv = function (rows, base) {
    download(new Blob([csvText(rows)], { type: "text/csv;charset=utf-8" }), S.fileName(base, "csv"));
  };
  // Cells go in as values: a text stays a text, never a formula.
  App.exportXlsx = async function (rows, base, sheet) {
    var X = App.excel();
    if (!X) throw new Error("Écriture des classeurs indisponible sur cette page.");
    var wb = new X.Workbook();
    wb.creator = "Orvane";
    var ws = wb.addWorksheet(String(sheet || base).replace(/[\[\]:*?\/\\]/g, " ").slice(0, 31) || "Liste");
    rows.forEach(function (r) { ws.addRow(r.map(function (v) { return v == null ? "" : v; })); });
    if (rows.length) {
      ws.getRow(1).font = { bold: true };
      ws.views = [{ state: "frozen", ySplit: 1 }];
      rows[0].forEach(function (hd, i) {
        var w = String(hd).length;
        for (var k = 1; k < Math.min(rows.length, 200); k++) w = Math.max(w, String(rows[k][i] == null ? "" : rows[k][i]).length);
        ws.getColumn(i + 1).width = Math.min(50, w + 2);
      });
    }
    var buf = await wb.xlsx.writeBuffer();
    download(new Blob([buf], { type: "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet" }), S.fileName(base, "xlsx"));
  };

  // ---- the lists that can be exported --------------------------------------
  // {name, title, right, from, rows(classe)}; the other screens add theirs
  // (see App.sheetLists in the shell).
  function byIdMap(name) { return new Map(App.list(name).map(function (x) { return [String(x.id), x]; })); }
  App.sheetLists.push(
    { name: "eleves", title: "Élèves", right: "eleves", byClass: true, from: ["students"], rows: function (classe) {
      var list = App.list("students").filter(function (s) { return !classe || String(s.classe) === String(classe); });
      return S.pupilRows(list, App.list("classes"), App.list("families"));
    } },
    { name: "familles", title: "Familles et tuteurs", right: "familles", from: ["families", "guardians"], rows: function () {
      var kids = {}, gmap = new Map();
      App.list("students").forEach(function (s) { if (s.famille) kids[s.famille] = (kids[s.famille] || 0) + 1; });
      App.list("guardians").forEach(function (x) { var k = String(x.famille); if (!gmap.has(k)) gmap.set(k, []); gmap.get(k).push(x); });
      return [["Numéro de famille", "Famille", "Téléphone", "Adresse", "Courriel", "Enfants", "Tuteurs"]].concat(
        App.list("families").slice().sort(function (a, b) { return L.cmpFr(a.nom, b.nom); }).map(function (f) {
          return [f.code || "", f.nom || "", f.tel || "", f.adresse || "", f.email || "", kids[f.id] || 0,
            (gmap.get(String(f.id)) || []).map(function (g) { return g.nom + (g.lien ? " (" + g.lien + ")" : "") + (g.tel ? " " + g.tel : ""); }).join(", ")];
        }));
    } },
    { name: "classes", title: "Classes", right: "classes", from: ["classes"], rows: function () {
      var n = {}, m = {};
      App.list("students").forEach(function (s) { n[s.classe] = (n[s.classe] || 0) + 1; });
      App.list("subjects").forEach(function (x) { m[x.classe] = (m[x.classe] || 0) + 1; });
      return [["Classe", "Frais annuels", "Élèves", "Matières"]].concat(App.sortedClasses().map(function (c) {
        return [c.nom || "", Number(c.frais) || 0, n[c.id] || 0, m[c.id] || 0];
      }));
    } },
    { name: "paiements", title: "Paiements", right: "paiements", from: ["payments"], rows: function () {
      var smap = byIdMap("students"), fmap = byIdMap("families");
      return [["Reçu", "Numéro famille", "Date", "Élève", "Matricule", "Famille", "Motif", "Mode", "Montant", "Annulé"]].concat(
        App.list("payments").slice().sort(function (a, b) { return String(a.date || "").localeCompare(String(b.date || "")) || (a.recu || 0) - (b.recu || 0); })
          .map(function (p) {
            var s = smap.get(String(p.eleve)), f = fmap.get(String(p.famille || (s && s.famille)));
            return [L.fmtRecu(p.recu), p.fp || "", L.frDate(p.date), s ? L.studentName(s) : "", s ? s.mat || "" : "", f ? f.nom + " (" + f.code + ")" : "",
              p.motif || "", p.mode || "", Number(p.montant) || 0, p.annule ? "oui" : ""];
          }));
    } },
    { name: "journal", title: "Journal", right: "journal", from: ["journal"], rows: function () {
      return [["Date et heure", "Utilisateur", "Action", "Détail"]].concat(App.list("journal").slice().reverse().map(function (j) {
        return [j.t || "", j.u || "", j.a || "", j.d || ""];
      }));
    } }
  );

  // ---- the screen -----------------------------------------------------------

  App.register("tableurs", { title: "Import et export (tableurs)", right: "eleves", render: function (main) {
    var st = App.state.tableurs = App.state.tableurs || { liste: "eleves", classe: "", imp: null, page: 1, rpage: 1, lclasse: "", vides: 0 };
    if (App.canEdit("eleves")) main.appendChild(importCard(st));
    main.appendChild(exportCard(st));
    main.appendChild(classListCard(st));
  } });

  function classOptions(all) {
    return [["", all]].concat(App.sortedClasses().map(function (c) { return [c.id, c.nom]; }));
  }

  // -- import --
  function importCard(st) {
    var card = h("section.card.noprint", { "data-t": "import" }, h("h2", "Importer des élèves (et leurs familles)"));
    var input = h("input", { type: "file", accept: ".csv,.txt,.xlsx,text/csv", "data-t": "import-fichier", hidden: true });
    var state = h("span.muted", { "data-t": "import-etat" }, st.imp ? "Fichier : " + st.imp.name : "Aucun fichier choisi.");
    card.appendChild(h("p.small.muted", "Fichier CSV ou Excel (.xlsx), une ligne par élève, la première ligne portant les titres des colonnes : " +
      S.PUPIL_COLUMNS.map(function (c) { return c.head; }).join(", ") + ". Nom, prénom et sexe sont obligatoires ; la classe doit exister ; " +
      "une famille nouvelle est créée pour chaque nom de famille inconnu. Les matricules sont attribués par le serveur."));
    card.appendChild(h("div.toolbar", input, U.btn("Choisir un fichier…", function () { input.value = ""; input.click(); }, "", "import-choisir"), state));
    input.addEventListener("change", async function () {
      var f = input.files && input.files[0];
      if (!f) return;
      state.textContent = "Lecture de « " + f.name + " »…";
      try {
        var t0 = performance.now();
        var rows = await readRows(f);
        var chk = S.checkPupils(rows, { classes: App.list("classes"), students: App.list("students"), families: App.list("families") });
        st.imp = { name: f.name, rows: rows, check: chk, ms: Math.round(performance.now() - t0) };
        st.page = 1; st.rpage = 1;
      } catch (e) {
        st.imp = { name: f.name, error: (e && e.message) || String(e) };
      }
      App.render();
    });
    if (st.imp) card.appendChild(preview(st));
    return card;
  }

  function preview(st) {
    var imp = st.imp, box = h("div", { "data-t": "import-apercu-zone" });
    if (imp.error || imp.check.error) {
      box.appendChild(h("p.err", { "data-t": "import-erreur" }, "« " + imp.name + " » : " + (imp.error || imp.check.error)));
      return box;
    }
    var c = imp.check;
    box.appendChild(h("p", { "data-t": "import-resume" }, "« " + imp.name + " » : ",
      h("strong", c.accepted.length + " élève" + (c.accepted.length > 1 ? "s" : "") + " à inscrire"), ", ",
      h("strong", c.refused.length + " ligne" + (c.refused.length > 1 ? "s" : "") + " refusée" + (c.refused.length > 1 ? "s" : "")), ", ",
      c.families.length + " famille" + (c.families.length > 1 ? "s" : "") + " à créer."));
    if (c.unknown.length) box.appendChild(h("p.small.muted", "Colonnes ignorées : " + c.unknown.join(", ") + "."));
    var pg = L.pageOf(c.accepted, st.page, PAGE);
    st.page = pg.page;
    box.appendChild(h("h3", "Aperçu des élèves à inscrire"));
    box.appendChild(U.table(["Ligne", "Nom et prénom", "Sexe", "Naissance", "Classe", "Famille", "Téléphone"], pg.items.map(function (a) {
      return h("tr", h("td.num", String(a.line)), h("td", h("strong", a.nom.toUpperCase()), " ", a.prenom), h("td", a.sexe),
        h("td.nowrap", L.frDate(a.naissance)), h("td", a.classeNom || "—"),
        h("td", a.famNom ? a.famNom + (a.newFamily ? " (nouvelle)" : "") : "—"), h("td", a.tel));
    }), "import-apercu"));
    box.appendChild(h("div", { "data-t": "import-apercu-pages" }, U.pager(pg, function (p) { st.page = p; App.render(); })));
    if (c.refused.length) {
      var rp = L.pageOf(c.refused, st.rpage, PAGE);
      st.rpage = rp.page;
      box.appendChild(h("h3", "Lignes refusées"));
      box.appendChild(U.table(["Ligne", "Raison", "Contenu"], rp.items.map(function (r) {
        return h("tr", h("td.num", String(r.line)), h("td", r.reason), h("td.small", r.cells.join(" ; ")));
      }), "import-refus"));
      box.appendChild(h("div", { "data-t": "import-refus-pages" }, U.pager(rp, function (p) { st.rpage = p; App.render(); })));
    }
    box.appendChild(h("div.actions",
      U.btn("Abandonner", function () { st.imp = null; App.render(); }, "ghost", "import-annuler"),
      c.refused.length ? U.btn("Télécharger les lignes refusées", function () {
        App.exportCsv([["Ligne", "Raison"].concat(imp.rows[0] ? imp.rows[0].map(S.cellText) : [])].concat(c.refused.map(function (r) {
          return [r.line, r.reason].concat(r.cells);
        })), "lignes-refusees");
      }, "", "import-refus-csv") : null,
      c.accepted.length ? U.btn("Inscrire " + c.accepted.length + " élève" + (c.accepted.length > 1 ? "s" : ""), function (e) {
        runImport(st, e.target);
      }, "primary", "import-valider") : null));
    return box;
  }

  // `n` numbers of kind `name` from the server, in batches it accepts;
  // null when any batch fails.
  async function reserveMany(name, n) {
    var out = [];
    if (!window.OvNet || !OvNet.call) return null;
    var sizes = S.batches(n, 100);
    for (var i = 0; i < sizes.length; i++) {
      var r = await OvNet.call("reserve", { name: name, n: sizes[i] });
      if (!r || r.status !== 200 || !r.data || typeof r.data.from !== "number") return null;
      for (var k = 0; k < sizes[i]; k++) out.push(r.data.from + k);
    }
    return out;
  }

  async function runImport(st, btn) {
    var imp = st.imp;
    btn.disabled = true;
    // Checked again against the document as it is now: another post may
    // have added pupils or classes since the preview.
    var c = S.checkPupils(imp.rows, { classes: App.list("classes"), students: App.list("students"), families: App.list("families") });
    if (c.error) { U.toast(c.error, "err"); btn.disabled = false; return; }
    if (c.refused.length !== imp.check.refused.length || c.accepted.length !== imp.check.accepted.length) {
      imp.check = c;
      U.toast("Les élèves ou les classes ont changé depuis l'aperçu : vérifiez le nouvel aperçu puis relancez l'inscription.", "warn");
      App.render();
      return;
    }
    var stateEl = document.querySelector("[data-t=import-etat]");
    if (stateEl) stateEl.textContent = "Attribution des matricules…";
    var mats = await reserveMany("mat", c.accepted.length);
    var fams = mats && c.families.length ? await reserveMany("fam", c.families.length) : [];
    if (!mats || !fams) {
      btn.disabled = false;
      if (stateEl) stateEl.textContent = "";
      U.toast("Le serveur de l'école n'a pas pu attribuer les numéros : aucun élève n'a été inscrit. Réessayez dans un instant.", "err");
      return;
    }
    var annee = App.school().annee || L.schoolYearOf(new Date()), code = L.schoolCode(App.school()), today = L.isoDate();
    var famIds = new Map(), famList = App.listW("families"), stuList = App.listW("students");
    c.families.forEach(function (f, i) {
      var rec = { id: App.newId(), code: L.fmtFam(code, fams[i]), nom: f.nom, tel: f.tel || "", adresse: "", cree: today };
      famList.push(rec);
      famIds.set(f.key, rec.id);
    });
    c.accepted.forEach(function (a, i) {
      stuList.push({ id: App.newId(), mat: L.fmtMat(annee, mats[i]), inscrit: today, nom: a.nom, prenom: a.prenom, sexe: a.sexe,
        naissance: a.naissance, lieu: a.lieu, classe: a.classe, famille: a.newFamily ? famIds.get(a.newFamily) : a.famille,
        tel: a.tel, obs: a.obs });
    });
    var detail = c.accepted.length + " élèves, " + c.families.length + " familles créées, " + c.refused.length + " lignes refusées — fichier " + imp.name;
    st.imp = null;
    await App.commit("Import d'élèves", detail);
    U.toast(c.accepted.length + " élèves inscrits (matricules " + L.fmtMat(annee, mats[0]) + " à " + L.fmtMat(annee, mats[mats.length - 1]) + ").");
    App.render();
  }

  // -- export --
  // The lists the signed-in user may export, in the order of their titles.
  App.exportableLists = function () {
    return App.sheetLists.filter(function (x) { return App.can(x.right) && (!x.can || x.can()); })
      .sort(function (a, b) { return L.cmpFr(App.t ? App.t(a.title) : a.title, App.t ? App.t(b.title) : b.title); });
  };
  // The rows of a list as exported: the header row in the user's language.
  App.exportRows = function (entry, classe) {
    var rows = entry.rows(entry.byClass ? classe || "" : "");
    if (App.t && rows.length) rows[0] = rows[0].map(function (x) { return App.t(x); });
    return rows;
  };
  function exportCard(st) {
    var lists = App.exportableLists();
    if (!lists.some(function (x) { return x.name === st.liste; })) st.liste = lists.length ? lists[0].name : "";
    var sel = U.select({ "data-t": "export-liste" }, lists.map(function (x) { return [x.name, x.title]; }), st.liste);
    var cur = lists.filter(function (x) { return x.name === st.liste; })[0];
    var cl = U.select({ "data-t": "export-classe" }, classOptions("Toutes les classes"), st.classe);
    cl.hidden = !(cur && cur.byClass);
    sel.addEventListener("change", function () { st.liste = sel.value; App.render(); });
    cl.addEventListener("change", function () { st.classe = cl.value; });
    var base = function () {
      var c = cur && cur.byClass && st.classe ? App.byId("classes", st.classe) : null;
      return (cur ? cur.title : "liste") + (c ? " " + c.nom : "");
    };
    var run = async function (kind, btn) {
      if (!cur) return;
      btn.disabled = true;
      try {
        var rows = App.exportRows(cur, st.classe);
        if (kind === "csv") App.exportCsv(rows, base());
        else await App.exportXlsx(rows, base(), App.t ? App.t(cur.title) : cur.title);
        App.commit("Export de liste", base() + " (" + (rows.length - 1) + " lignes, " + kind.toUpperCase() + ")");
      } catch (e) {
        U.toast("Export impossible : " + ((e && e.message) || e), "err");
      }
      btn.disabled = false;
    };
    return h("section.card.noprint", { "data-t": "export" }, h("h2", "Exporter une liste"),
      h("div.toolbar", U.field("Liste", sel), cl,
        U.btn("Fichier CSV", function (e) { run("csv", e.target); }, "", "export-csv"),
        U.btn("Classeur Excel (.xlsx)", function (e) { run("xlsx", e.target); }, "primary", "export-xlsx")),
      h("p.small.muted", "Le fichier CSV utilise le point-virgule et s'ouvre directement dans un tableur en français. " +
        "Un texte qui commence par =, +, - ou @ y est précédé d'une apostrophe pour que le tableur ne le prenne pas pour une formule."));
  }

  // -- printed class lists --
  function classListCard(st) {
    var cl = U.select({ "data-t": "liste-classe" }, classOptions("Toutes les classes"), st.lclasse);
    var vides = U.select({ "data-t": "liste-colonnes" }, [["0", "sans colonne vide"], ["3", "3 colonnes vides"], ["5", "5 colonnes vides"], ["8", "8 colonnes vides"]], String(st.vides || 0));
    var sheets = h("div", { "data-t": "listes-imprimees" });
    var draw = function () {
      U.clear(sheets);
      var classes = st.lclasse ? [App.byId("classes", st.lclasse)].filter(Boolean) : App.sortedClasses();
      var byClass = new Map();
      App.list("students").forEach(function (s) { var k = String(s.classe); if (!byClass.has(k)) byClass.set(k, []); byClass.get(k).push(s); });
      if (!classes.length) { sheets.appendChild(h("p.muted", "Aucune classe : créez d'abord les classes.")); return; }
      var sc = App.school(), n = Number(st.vides) || 0;
      classes.forEach(function (c) {
        var kids = L.sortStudents(byClass.get(String(c.id)) || []);
        var f = kids.filter(function (s) { return s.sexe === "F"; }).length;
        var heads = ["N°", "Matricule", "Nom et prénom", "Sexe", "Date de naissance"];
        for (var i = 0; i < n; i++) heads.push("");
        sheets.appendChild(h("div.classlist", { "data-t": "liste-imprimee" },
          h("div.cl-head", h("strong", sc.nom || ""), h("span", "Année scolaire " + (sc.annee || ""))),
          h("h2", "Liste de la classe " + c.nom),
          h("p.small", kids.length + " élève" + (kids.length > 1 ? "s" : "") + " (" + f + " fille" + (f > 1 ? "s" : "") + ", " + (kids.length - f) +
            " garçon" + (kids.length - f > 1 ? "s" : "") + ") · imprimée le " + L.frDate(L.isoDate())),
          kids.length ? U.table(heads, kids.map(function (s, k) {
            var tds = [h("td.num", String(k + 1)), h("td.nowrap", s.mat || ""), h("td", h("strong", (s.nom || "").toUpperCase()), " ", s.prenom || ""),
              h("td", s.sexe || ""), h("td.nowrap", L.frDate(s.naissance))];
            for (var i = 0; i < n; i++) tds.push(h("td.blank"));
            return h("tr", tds);
          })) : h("p.muted", "Aucun élève dans cette classe.")));
      });
    };
    cl.addEventListener("change", function () { st.lclasse = cl.value; draw(); });
    vides.addEventListener("change", function () { st.vides = Number(vides.value); draw(); });
    var card = h("section.card.print-lists", { "data-t": "listes-classes" }, h("h2.noprint", "Listes de classe imprimées"),
      h("div.toolbar", U.field("Classe", cl), U.field("Colonnes", vides),
        U.btn("Imprimer", function () {
          document.body.classList.add("print-lists");
          window.print();
          document.body.classList.remove("print-lists");
        }, "primary", "imprimer-listes")), sheets);
    draw();
    return card;
  }
})();
