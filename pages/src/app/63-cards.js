// School cards: one card per pupil with the photo and a QR code of the
// registration number, printed in sheets of eight; the photo is taken from
// a picture file, made small and kept in the pupil's record.
//
// Document member written: "photo" of an element of "students" (a JPEG
// data address, at most 96 x 120 pixels).
(function () {
  "use strict";
  var App = window.OvApp, L = window.OvLogic, U = App.ui, h = U.h;
  var PAGE = 40, PW = 96, PH = 120;

  // The QR code of a text on a canvas, or null without the library.
  function qrCanvas(text, cell) {
    if (typeof window.qrcode !== "function" || !text) return null;
    var qr;
    try { qr = window.qrcode(0, "M"); qr.addData(text); qr.make(); } catch (e) { return null; }
    var n = qr.getModuleCount(), quiet = 2, size = (n + quiet * 2) * cell;
    var cv = h("canvas.qr-card", { width: size, height: size, "data-qr": text, "data-modules": n, "data-cell": cell, "data-quiet": quiet });
    var g = cv.getContext("2d");
    g.fillStyle = "#fff"; g.fillRect(0, 0, size, size); g.fillStyle = "#000";
    for (var r = 0; r < n; r++) for (var c = 0; c < n; c++) if (qr.isDark(r, c)) g.fillRect((c + quiet) * cell, (r + quiet) * cell, cell, cell);
    return cv;
  }

  // A picture file made into a small JPEG (cover crop to PW x PH).
  function smallPhoto(file) {
    return new Promise(function (resolve, reject) {
      var url = URL.createObjectURL(file), img = new Image();
      img.onload = function () {
        var cv = document.createElement("canvas");
        cv.width = PW; cv.height = PH;
        var s = Math.max(PW / img.width, PH / img.height), w = img.width * s, ht = img.height * s;
        var g = cv.getContext("2d");
        g.fillStyle = "#fff"; g.fillRect(0, 0, PW, PH);
        g.drawImage(img, (PW - w) / 2, (PH - ht) / 2, w, ht);
        URL.revokeObjectURL(url);
        resolve(cv.toDataURL("image/jpeg", 0.7));
      };
      img.onerror = function () { URL.revokeObjectURL(url); reject(new Error("Ce fichier n'est pas une image lisible.")); };
      img.src = url;
    });
  }

  App.register("cartes", { title: "Cartes scolaires", render: function (main) {
    var st = App.state.cartes = App.state.cartes || { classe: "", q: "", page: 1 };
    var classes = App.sortedClasses();
    if (!classes.length) { main.appendChild(h("p.muted", "Aucune classe.")); return; }
    if (!classes.some(function (c) { return String(c.id) === String(st.classe); })) st.classe = classes[0].id;
    var cl = U.select({ "data-t": "cartes-classe" }, classes.map(function (c) { return [c.id, c.nom]; }), st.classe);
    var q = h("input", { type: "search", placeholder: "Rechercher un élève", value: st.q, "data-t": "filtre-cartes" });
    cl.addEventListener("change", function () { st.classe = cl.value; st.page = 1; App.render(); });
    main.appendChild(h("div.toolbar.noprint", U.field("Classe", cl), q, U.btn("Imprimer les cartes", function () { window.print(); }, "primary", "cartes-imprimer")));
    main.appendChild(h("p.small.noprint", "Huit cartes par feuille A4, au format carte bancaire. Le code QR porte le matricule de l'élève."));
    var box = h("div");
    var sc = App.school(), c = App.byId("classes", st.classe);
    var draw = function () {
      var rows = App.studentsOf(st.classe).filter(function (s) { return L.matches(st.q, [s.nom, s.prenom, s.mat]); });
      var pg = L.pageOf(rows, st.page, PAGE);
      st.page = pg.page;
      U.clear(box);
      if (!rows.length) { box.appendChild(h("p.muted", "Aucun élève.")); return; }
      box.appendChild(h("div.cards-sheet", { "data-t": "cartes" }, pg.items.map(function (s) {
        var file = h("input", { type: "file", accept: "image/*", hidden: true, "data-t": "photo-fichier-" + (s.mat || s.id) });
        file.addEventListener("change", async function () {
          var f = file.files && file.files[0];
          if (!f) return;
          var url;
          try { url = await smallPhoto(f); } catch (e) { U.toast(e.message, "err"); return; }
          s.photo = url;
          await App.commit("Photo d'élève", L.studentName(s) + " (" + (s.mat || "") + ")");
          draw();
        });
        return h("div.scard", { "data-t": "carte-" + (s.mat || s.id) },
          h("div.scard-head", h("strong", sc.nom || ""), h("span", "Carte scolaire " + (sc.annee || ""))),
          h("div.scard-body",
            s.photo ? h("img.scard-photo", { src: s.photo, alt: "Photo de " + L.studentName(s), "data-t": "photo-" + (s.mat || s.id) }) : h("div.scard-photo.empty", "Photo"),
            h("div.scard-id", h("div.scard-name", (s.nom || "").toUpperCase()), h("div", s.prenom || ""),
              h("div.small", "Matricule"), h("div", h("strong", s.mat || "—")),
              h("div.small", "Classe"), h("div", c ? c.nom : ""),
              s.naissance ? h("div.small", (s.sexe === "F" ? "Née le " : "Né le ") + L.frDate(s.naissance)) : null),
            qrCanvas(s.mat || "", 2)),
          App.canEdit("cartes") ? h("div.noprint.scard-act", file, U.btn(s.photo ? "Changer la photo" : "Ajouter une photo", function () { file.click(); }, "ghost", "photo-" + (s.mat || s.id) + "-choisir")) : null);
      })));
      box.appendChild(h("div.noprint", U.pager(pg, function (p) { st.page = p; draw(); })));
    };
    q.addEventListener("input", U.debounce(function () { st.q = q.value; st.page = 1; draw(); }, 180));
    main.appendChild(box);
    draw();
  } });

  App.guideMore = App.guideMore || [];
  App.guideMore.push(["Cartes scolaires", [
    "Documents › Cartes scolaires : les cartes d'une classe, avec la photo, le nom, le matricule, la classe et un code QR du matricule. « Imprimer les cartes » les imprime par feuilles de huit, au format carte bancaire, à découper.",
    "« Ajouter une photo » prend une image du poste (photo d'identité scannée ou prise au téléphone) ; elle est recadrée et réduite à une petite vignette gardée dans la fiche de l'élève."]]);
})();
