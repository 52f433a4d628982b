// School fees: fee types of each class for the year with their
// instalments, discounts and exemptions, the payment terms of a family and
// what it owes at each date; reminders of unpaid fees with printable
// letters and their history; the finance dashboard with its charts.
(function () {
  "use strict";
  var App = window.OvApp, L = window.OvLogic, F = window.OvFees, FI = window.OvFinance, U = App.ui, h = U.h;
  var PAGE = 50;

  if (window.OvI18n) OvI18n.add({
    "Frais de la classe": "Fees of the class", "Type de frais": "Fee type", "Échéances": "Instalments", "Payé par": "Paid by",
    "tous les élèves": "every pupil", "Inscription": "Enrolment", "Scolarité": "Tuition", "Tenue": "Uniform",
    "Remises et exonérations": "Discounts and exemptions", "Nouvelle remise": "New discount", "Bénéficiaire": "Beneficiary",
    "Genre": "Kind", "Valeur": "Value", "Retirer": "Withdraw", "Réduction en pourcentage": "Percentage discount",
    "Réduction d'un montant": "Fixed discount", "Exonération": "Exemption", "Tous les frais": "All fees",
    "Situation et modalités d'une famille": "A family's account and terms", "Échéancier de l'école": "The school's schedule",
    "Tout à une date": "Everything on one date", "Mensualités égales": "Equal monthly parts", "Modalités": "Terms",
    "Dû": "Due", "Payé": "Paid", "Reste": "Left", "Échéance": "Instalment", "échue": "due", "à venir": "to come",
    "Ajouter une échéance": "Add an instalment", "Répartir en parts égales": "Split in equal parts",
    "Aucune remise.": "No discount.", "Élève": "Pupil", "Famille": "Family", "En retard": "Overdue", "Relances": "Reminders",
    "Lettre": "Letter", "Historique des relances": "Reminder history", "Aucune relance envoyée.": "No reminder sent.",
    "Aucun impayé à cette date.": "Nothing overdue at that date.", "Niveau": "Level", "Attendu": "Expected", "Encaissé": "Collected",
    "Solde": "Balance", "Par mois": "Per month", "Par classe": "Per class", "Taux de recouvrement": "Collection rate",
    "Dépenses de l'année": "Expenses of the year", "Frais attendus": "Expected fees", "Impayés échus": "Overdue fees",
    "Lettre de relance": "Reminder letter", "Date de la relance": "Reminder date",
    "Sans classe": "No class", "Reprendre les frais": "Carry over the fees", "Reprendre": "Carry over", "Fixer": "Set",
    "tous les élèves (frais annuel de la classe)": "every pupil (annual fee of the class)", "chaque mois": "every month",
    "tous les deux mois": "every two months", "chaque trimestre": "every quarter", "les élèves inscrits": "the pupils enrolled",
    "Parts": "Parts", "Rythme": "Frequency", "À partir du": "From", "Élèves inscrits": "Pupils enrolled", "Supprimer ces frais": "Delete this fee",
    "Rechercher (élève, famille, motif)": "Search (pupil, family, reason)", "Frais": "Fees",
    "Une remise ne rend jamais négatif ce que doit une famille : au plus, les frais concernés tombent à zéro.":
      "A discount never makes what a family owes negative: at most, the fees concerned fall to zero.",
    "Retirer la remise": "Withdraw the discount", "Une famille": "A family", "Un élève": "A pupil", "Pour": "For",
    "Fratrie, enfant du personnel, bourse…": "Siblings, staff child, grant…", "Sans objet pour une exonération": "Not used for an exemption",
    "Choisissez une famille pour voir ce qu'elle doit à chaque échéance.": "Choose a family to see what it owes at each instalment.",
    "Après remises": "After discounts", "réglée": "settled", "Rien à payer.": "Nothing to pay.", "Accord, remarque…": "Agreement, note…",
    "Tout dû le": "All due on", "Première mensualité": "First monthly part", "Mensualités": "Monthly parts", "Le jour": "On day",
    "Remarque": "Note", "Enregistrer les modalités": "Save the terms", "Rechercher (famille, élève, matricule)": "Search (family, pupil, reg. no.)",
    "Famille ou élève": "Family or pupil", "Élèves": "Pupils", "Dû à cette date": "Due at that date", "aucune": "none",
    "Échéances jusqu'au": "Instalments up to", "Montant en retard": "Amount overdue", "Par": "By", "Déjà payé": "Already paid",
    "Reste dû": "Still due", "Total en retard": "Total overdue", "Imprimer et noter la relance": "Print and record the reminder",
    "Madame, Monsieur,": "Madam, Sir,", "Solde (encaissé − dépenses)": "Balance (collected − expenses)", "Taux": "Rate",
    "Supprimer": "Delete", "Une exonération": "An exemption"
  }, [
    [/^Imprimer les lettres \((\d+)\)$/, function (m) { return "Print the letters (" + m[1] + ")"; }],
    [/^Reprendre les frais de (\d{4}-\d{4}) \((\d+)\)$/, function (m) { return "Carry over the fees of " + m[1] + " (" + m[2] + ")"; }],
    [/^Frais de la classe (.+) — (\d{4}-\d{4})$/, function (m) { return "Fees of the class " + m[1] + " — " + m[2]; }],
    [/^Famille (.+) \((FAM-[^)]*)\)$/, function (m) { return "Family " + m[1] + " (" + m[2] + ")"; }]
  ]);

  // The fees' messages and the texts made with figures and names.
  if (window.OvI18n) OvI18n.add({
    "Examens": "Exams", "Cantine": "Canteen", "Aucune classe : créez d'abord les classes.": "No class: make the classes first.",
    "Montant invalide : tapez un montant positif (ex. 25 000 ou 12500,50).": "Invalid amount: type a positive amount (e.g. 25 000 or 12500,50).",
    "Montant invalide : tapez un montant positif ou nul.": "Invalid amount: type a positive amount or zero.",
    "Ce montant doit être un nombre entier (la monnaie n'a pas de centimes).": "This amount must be a whole number (the currency has no cents).",
    "Ce montant a plus de deux décimales.": "This amount has more than two decimals.",
    "Choisissez l'élève ou la famille.": "Choose the pupil or the family.", "Pourcentage invalide : de 0 à 100.": "Invalid percentage: from 0 to 100.",
    "Montant invalide : tapez un montant positif.": "Invalid amount: type a positive amount.", "Choisissez le genre de la remise.": "Choose the kind of discount.",
    "Indiquez le motif (fratrie, enfant du personnel, bourse…).": "Give the reason (siblings, staff child, grant…).",
    "Indiquez la date à laquelle tout est dû.": "Give the date on which everything is due.", "Indiquez le mois de la première mensualité.": "Give the month of the first monthly part.",
    "Remise retirée": "Discount withdrawn", "Remise": "Discount", "Relance des impayés": "Reminder of unpaid fees",
    "Deuxième relance : frais de scolarité impayés": "Second reminder: unpaid school fees",
    "Troisième relance : frais de scolarité impayés": "Third reminder: unpaid school fees", "Relance : frais de scolarité impayés": "Reminder: unpaid school fees",
    "Nous vous remercions de bien vouloir régulariser cette somme auprès du secrétariat dans les meilleurs délais. Si vous avez payé entre-temps, nous vous prions de ne pas tenir compte de cette lettre.":
      "We would be grateful if you would settle this sum with the school office as soon as possible. If you have paid in the meantime, please disregard this letter.",
    "Veuillez agréer, Madame, Monsieur, nos salutations distinguées.": "Yours faithfully.",
    "Attendu et encaissé par mois": "Expected and collected per month", "Attendu, encaissé et en retard par classe": "Expected, collected and overdue per class",
    "Total en retard (liste affichée) :": "Total overdue (list shown):", "Total par élève (hors cantine et transport choisis) :": "Total per pupil (canteen and transport chosen aside):",
    "Famille ?": "Family ?", "Élève ?": "Pupil ?"
  }, [
    [/^(Inscription|Scolarité|Examens|Tenue|Cantine|Transport) — (.+) — (\d{4}-\d{4})$/, function (m) { return window.OvI18n.t(m[1], "en") + " — " + m[2] + " — " + m[3]; }],
    [/^(?:(.+), )?le (\d\d\/\d\d\/\d{4})$/, function (m) { return (m[1] ? m[1] + ", " : "") + m[2]; }],
    [/^Frais dus : (.+) · payé : (.+) · reste à payer :$/, function (m) { return "Fees due: " + m[1] + " · paid: " + m[2] + " · left to pay:"; }],
    [/^· en retard : (.+)$/, function (m) { return "· overdue: " + m[1]; }],
    [/^· prochaine échéance le (\d\d\/\d\d\/\d{4}) : (.+)$/, function (m) { return "· next instalment on " + m[1] + ": " + m[2]; }],
    [/^Famille : frais dus (.+) · déjà payé (.+) · reste (.+?)( · en retard (.+))?$/, function (m) {
      return "Family: fees due " + m[1] + " · already paid " + m[2] + " · left " + m[3] + (m[4] ? " · overdue " + m[5] : ""); }],
    [/^Le montant tapé \((.+)\) dépasse ce qui reste à payer \((.+) sur (.+) de frais\)\. Enregistrer quand même ce paiement \?$/, function (m) {
      return "The amount typed (" + m[1] + ") is more than what is left to pay (" + m[2] + " of " + m[3] + " of fees). Save this payment anyway?"; }],
    [/^à la rentrée \((\d\d\/\d\d\/\d{4})\)$/, function (m) { return "at the start of the year (" + m[1] + ")"; }],
    [/^Sans échéance : tout est dû à la rentrée \((\d\d\/\d\d\/\d{4})\)\.$/, function (m) { return "No instalment: everything is due at the start of the year (" + m[1] + ")."; }],
    [/^· (\d+) élèves?$/, function (m) { return "· " + m[1] + (m[1] === "1" ? " pupil" : " pupils"); }],
    [/^(\d+) élèves? inscrits?$/, function (m) { return m[1] + (m[1] === "1" ? " pupil enrolled" : " pupils enrolled"); }],
    [/^Valeur \(% ou ([^()]*)\)$/, function (m) { return "Value (% or " + m[1] + ")"; }],
    [/^Montant \(([^()]*)\)$/, function (m) { return "Amount (" + m[1] + ")"; }],
    [/^Reprendre pour (\d{4}-\d{4}) les (\d+) frais de (\d{4}-\d{4}), échéances décalées d'un an \? Les frais déjà fixés pour (\d{4}-\d{4}) ne changent pas\.$/, function (m) {
      return "Carry over to " + m[1] + " the " + m[2] + " fees of " + m[3] + ", with the instalments moved on by a year? The fees already set for " + m[4] + " do not change."; }],
    [/^Retirer cette remise \((.*)\) \? Les frais concernés sont de nouveau dus\.$/, function (m) { return "Withdraw this discount (" + m[1] + ")? The fees concerned are due again."; }],
    [/^Famille (.+) \((FAM-[^)]*)\) — (\d+) enfants?$/, function (m) { return "Family " + m[1] + " (" + m[2] + ") — " + m[3] + (m[3] === "1" ? " child" : " children"); }],
    [/^Frais (.+?)( − remises (.+?))? = dû (.+) · payé (.+) · reste (.+) · en retard aujourd'hui :$/, function (m) {
      return "Fees " + m[1] + (m[2] ? " − discounts " + m[3] : "") + " = due " + m[4] + " · paid " + m[5] + " · left " + m[6] + " · overdue today:"; }],
    [/^(\d+) \(dernière le (\d\d\/\d\d\/\d{4})\)$/, function (m) { return m[1] + " (last on " + m[2] + ")"; }],
    [/^À la famille (.+)$/, function (m) { return "To the family " + m[1]; }],
    [/^Aux parents de (.+)$/, function (m) { return "To the parents of " + m[1]; }],
    [/^(\d+)e relance : frais de scolarité impayés$/, function (m) { return window.OvI18n.t(m[1] + "e", "en") + " reminder: unpaid school fees"; }],
    [/^Sauf erreur de notre part, les frais de scolarité de l'année (\d{4}-\d{4}) de (.+) ne sont pas entièrement réglés\. Au (\d\d\/\d\d\/\d{4}), il reste à payer sur les échéances passées :$/, function (m) {
      return "Unless we are mistaken, the school fees of the year " + m[1] + " of " + m[2].replace(/\(Sans classe\)/g, "(No class)") + " are not fully paid. On " + m[3] + ", there is still to pay on the past instalments:"; }],
    [/^(\d+) lettres de relance$/, function (m) { return m[1] + " reminder letters"; }],
    [/^Année scolaire (\d{4}-\d{4}) · au (\d\d\/\d\d\/\d{4})$/, function (m) { return "School year " + m[1] + " · on " + m[2]; }],
    [/^Échéance (\d+) : (.+)$/, function (m) {
      var r = m[2], d = /^les dates doivent se suivre \((\d\d\/\d\d\/\d{4}) n'est pas après (\d\d\/\d\d\/\d{4})\)\.$/.exec(r);
      r = d ? "the dates must follow one another (" + d[1] + " is not after " + d[2] + ")."
        : { "indiquez sa date.": "give its date.", "montant invalide.": "invalid amount.", "trop de décimales pour cette monnaie.": "too many decimals for this currency." }[r] || r;
      return "Instalment " + m[1] + ": " + r; }],
    [/^Les échéances font (.+) au lieu de (.+) : leur total doit être égal au montant des frais\.$/, function (m) {
      return "The instalments come to " + m[1] + " instead of " + m[2] + ": their total must equal the amount of the fee."; }],
    [/^Nombre de mensualités invalide \(1 à (\d+)\)\.$/, function (m) { return "Invalid number of monthly parts (1 to " + m[1] + ")."; }],
    [/^La caisse du (\d\d\/\d\d\/\d{4}) est clôturée( \(par (.+)\))? : aucun paiement ne peut plus y être enregistré\. Choisissez une autre date, ou demandez à la direction ou à l'administrateur de rouvrir cette journée dans « Caisse du jour »\.$/, function (m) {
      return "The cash desk of " + m[1] + " is closed" + (m[2] ? " (by " + m[3] + ")" : "") + ": no payment can be recorded on it any more. Choose another date, or ask the head office or the administrator to reopen that day in “Cash desk”."; }]
  ]);
  function tr(text) { return App.t ? App.t(text) : text; }

  function money(v) { return L.fmtMoney(v, App.devise()); }
  function today() { return L.isoDate(); }
  function annee() { return App.school().annee || L.schoolYearOf(new Date()); }
  function yearStart() {
    var c = App.calendar ? App.calendar() : null, p = c && c.periods && c.periods[0];
    if (p && F.validDate(p.debut)) return p.debut;
    return String(annee()).slice(0, 4) + "-09-01";
  }
  function dec() { return F.decimalsOf(App.devise()); }
  function previousYear(a) { var m = /^(\d{4})-(\d{4})$/.exec(String(a || "")); return m ? (Number(m[1]) - 1) + "-" + m[1] : ""; }

  // The context of the money rules, as the document is now.
  App.feeCtx = function () {
    return { students: App.list("students"), classes: App.list("classes"), fees: App.list("fees"), discounts: App.list("discounts"),
      terms: App.list("paymentTerms"), payments: App.list("payments"), annee: annee(), devise: App.devise(), start: yearStart() };
  };
  // The balances of the payment screens: fees of the year after discounts.
  App.balanceOf = function (famId) { return F.familyBalance(App.feeCtx(), famId, today()); };
  App.pupilBalanceOf = function (s) { return F.studentBalance(App.feeCtx(), s, today()); };

  function accountName(acc) {
    if (acc.famille) { var f = App.byId("families", acc.famille); return f ? "Famille " + f.nom + " (" + (f.code || "") + ")" : "Famille ?"; }
    var s = acc.eleves[0];
    return s ? L.studentName(s) + " (" + (s.mat || "") + ")" : "—";
  }
  function className(id) { var c = App.byId("classes", id); return c ? c.nom : "Sans classe"; }
  function classOptions(all) {
    return (all ? [["", "Toutes les classes"]] : []).concat(App.sortedClasses().map(function (c) { return [c.id, c.nom]; }));
  }

  // Search-as-you-type chooser (12 best matches).
  function picker(items, label, fields, t) {
    var chosen = null;
    var inp = h("input", { type: "search", placeholder: "Tapez quelques lettres…", "data-t": t, autocomplete: "off" });
    var ul = h("ul.picks", { "data-t": t + "-choix" });
    inp.addEventListener("input", U.debounce(function () {
      U.clear(ul); chosen = null;
      if (!inp.value.trim()) return;
      var n = 0;
      for (var i = 0; i < items.length && n < 12; i++) {
        if (!L.matches(inp.value, fields(items[i]))) continue;
        n++;
        (function (x) {
          ul.appendChild(h("li", { tabindex: 0, onclick: function () { chosen = x; inp.value = label(x); U.clear(ul); inp.dispatchEvent(new Event("picked")); } }, label(x)));
        })(items[i]);
      }
      if (!n) ul.appendChild(h("li.muted", "Aucun résultat."));
    }, 120));
    return { el: h("div.picker", inp, ul), input: inp, value: function () { return chosen; } };
  }
  function familyPicker(t) {
    return picker(App.list("families").slice().sort(function (a, b) { return L.cmpFr(a.nom, b.nom); }),
      function (f) { return f.nom + " (" + (f.code || "") + ")"; }, function (f) { return [f.nom, f.code, f.tel]; }, t);
  }
  function pupilPicker(t) {
    var list = window.OvSheets ? OvSheets.sortPupils(App.list("students")) : L.sortStudents(App.list("students"));
    return picker(list, function (s) { return L.studentName(s) + " (" + (s.mat || "") + ")"; }, function (s) { return [s.nom, s.prenom, s.mat]; }, t);
  }

  // ---- exported lists ---------------------------------------------------------------
  if (window.OvI18n) OvI18n.add({ "Retirée": "Withdrawn", "Modalités de paiement des familles": "Families' payment terms",
    "Tableau de bord financier par mois": "Finance dashboard by month", "Tableau de bord financier par classe": "Finance dashboard by class", "Taux (%)": "Rate (%)",
    "Impayés à ce jour": "Unpaid to date", "Dernière relance": "Last reminder" });
  function kindName(k) { return F.KINDS.filter(function (x) { return x[0] === k; }).map(function (x) { return x[1]; })[0] || ""; }
  function beneficiary(d) {
    if (d.cible === "famille") { var f = App.byId("families", d.famille); return f ? "Famille " + f.nom + " (" + (f.code || "") + ")" : "Famille ?"; }
    var s = App.byId("students", d.eleve); return s ? L.studentName(s) + " (" + (s.mat || "") + ")" : "Élève ?";
  }
  App.sheetLists.push(
    { name: "frais", title: "Frais et échéanciers", right: "frais", byClass: true, from: ["fees"], rows: function (classe) {
      var out = [["Année", "Classe", "Type de frais", "Montant", "Échéances", "Payé par"]];
      var fees = App.list("fees").filter(function (f) { return f && (!classe || String(f.classe) === String(classe)); });
      App.sortedClasses().forEach(function (c) {
        fees.filter(function (f) { return String(f.classe) === String(c.id); }).sort(function (a, b) {
          return String(a.annee).localeCompare(String(b.annee)) || F.TYPES.map(function (t) { return t[0]; }).indexOf(a.type) - F.TYPES.map(function (t) { return t[0]; }).indexOf(b.type);
        }).forEach(function (f) {
          var opt = F.OPTIONAL.indexOf(f.type) >= 0 && f.pour !== "tous";
          out.push([f.annee || "", c.nom || "", F.typeName(f.type), Number(f.montant) || 0,
            (f.echeances || []).map(function (x) { return L.frDate(x.date) + " : " + L.fmtNum(Number(x.montant) || 0); }).join(" ; "),
            opt ? (f.eleves || []).length + " élève" + ((f.eleves || []).length > 1 ? "s" : "") + " inscrit" + ((f.eleves || []).length > 1 ? "s" : "") : "tous les élèves"]);
        });
      });
      return out;
    } },
    { name: "remises", title: "Remises et exonérations", right: "frais", from: ["discounts"], rows: function () {
      return [["Année", "Bénéficiaire", "Frais", "Genre", "Valeur", "Motif", "Retirée"]].concat(App.list("discounts").filter(Boolean).slice()
        .sort(function (a, b) { return L.cmpFr(beneficiary(a), beneficiary(b)); }).map(function (d) {
          return [d.annee || "", beneficiary(d), F.typeName(d.type), kindName(d.genre), d.genre === "exoneration" ? 100 : Number(d.valeur) || 0,
            d.motif || "", d.off ? "oui" : ""];
        }));
    } },
    { name: "modalites", title: "Modalités de paiement des familles", right: "frais", from: ["paymentTerms"], rows: function () {
      var fmap = App.idMap("families");
      return [["Numéro de famille", "Famille", "Modalités", "Tout dû le", "Première mensualité", "Mensualités", "Le jour", "Remarque"]].concat(
        App.list("paymentTerms").filter(Boolean).map(function (t) { return { t: t, f: fmap.get(String(t.famille)) }; })
          .sort(function (a, b) { return L.cmpFr(a.f ? a.f.nom : "", b.f ? b.f.nom : ""); }).map(function (x) {
            var t = x.t, m = t.mode === "mensuel";
            return [x.f ? x.f.code || "" : "", x.f ? x.f.nom || "" : "famille supprimée",
              F.TERMS.filter(function (k) { return k[0] === t.mode; }).map(function (k) { return k[1]; })[0] || "",
              t.mode === "comptant" ? L.frDate(t.date) : "", m ? t.debut || "" : "", m ? Number(t.nombre) || 0 : "", m ? Number(t.jour) || 0 : "", t.note || ""];
          }));
    } },
    { name: "impayes", title: "Impayés à ce jour", right: "relances", byClass: true, from: [], rows: function (classe) {
      var date = today();
      return [["Famille ou élève", "Élèves", "Dû à cette date", "Payé", "En retard", "Relances", "Dernière relance"]].concat(
        F.overdue(App.feeCtx(), date, classe, App.list("reminders")).map(function (r) {
          var a = r.account;
          return [accountName(a), a.eleves.map(function (s) { return L.studentName(s) + " (" + className(s.classe) + ")"; }).join(", "),
            F.fromUnits(F.dueBy(a, date), a.dec), F.fromUnits(a.paid, a.dec), r.retard, r.relances.length, r.derniere ? L.frDate(r.derniere.date) : ""];
        }));
    } },
    { name: "relances", title: "Historique des relances", right: "relances", from: ["reminders"], rows: function () {
      return [["Date", "Famille ou élève", "Niveau", "Montant en retard", "Par"]].concat(App.list("reminders").filter(Boolean).slice()
        .sort(function (a, b) { return String(a.t || a.date || "").localeCompare(String(b.t || b.date || "")); }).map(function (r) {
          var s = r.eleve ? App.byId("students", r.eleve) : null, f = r.famille ? App.byId("families", r.famille) : null;
          return [L.frDate(r.date), f ? "Famille " + f.nom + " (" + (f.code || "") + ")" : s ? L.studentName(s) : "—", Number(r.niveau) || 1, Number(r.montant) || 0, r.par || ""];
        }));
    } });

  // ---- fees and schedules -------------------------------------------------------

  App.register("frais", { title: "Frais et échéanciers", render: function (main) {
    var st = App.state.frais = App.state.frais || { classe: "", q: "", page: 1, famille: "" };
    var edit = App.canEdit("frais");
    var classes = App.sortedClasses();
    if (!classes.length) { main.appendChild(h("p.muted", "Aucune classe : créez d'abord les classes.")); return; }
    if (!st.classe || !App.byId("classes", st.classe)) st.classe = classes[0].id;
    var cl = U.select({ "data-t": "frais-classe" }, classOptions(false), st.classe);
    cl.addEventListener("change", function () { st.classe = cl.value; App.render(); });
    var prev = previousYear(annee()), carry = prev ? F.carryFees(App.list("fees"), prev, annee(), App.list("fees").map(function (f) { return f && f.id; })) : [];
    main.appendChild(h("div.toolbar.noprint", U.field("Classe", cl), h("span.muted", "Année scolaire " + annee()),
      edit && carry.length ? U.btn("Reprendre les frais de " + prev + " (" + carry.length + ")", async function () {
        if (!(await U.confirm("Reprendre les frais", "Reprendre pour " + annee() + " les " + carry.length + " frais de " + prev +
          ", échéances décalées d'un an ? Les frais déjà fixés pour " + annee() + " ne changent pas.", "Reprendre"))) return;
        var l = App.listW("fees"), who = App.userName(), t = L.localStamp();
        F.carryFees(App.list("fees"), prev, annee(), l.map(function (f) { return f && f.id; })).forEach(function (f) { f.par = who; f.t = t; l.push(f); });
        await App.commit("Frais de scolarité", "reprise des frais de " + prev + " pour " + annee());
        App.render();
      }, "", "frais-reprendre") : null,
      U.btn("Imprimer", function () { window.print(); }, "ghost", "frais-imprimer")));
    main.appendChild(classFees(st.classe, edit));
    main.appendChild(discountsCard(st, edit));
    main.appendChild(familyCard(st, edit));
  } });

  function feeOf(classe, type) { return App.byId("fees", "fee|" + annee() + "|" + classe + "|" + type); }

  function classFees(classe, edit) {
    var c = App.byId("classes", classe), n = App.list("students").filter(function (s) { return String(s.classe) === String(classe); }).length;
    var total = 0;
    var rows = F.TYPES.map(function (t) {
      var f = feeOf(classe, t[0]), old = t[0] === "scolarite" && !f && c && Number(c.frais) > 0;
      var m = f ? Number(f.montant) || 0 : old ? Number(c.frais) : 0;
      if (!(f && F.OPTIONAL.indexOf(t[0]) >= 0 && f.pour !== "tous")) total += m;
      var e = f && f.echeances && f.echeances.length ? f.echeances : null;
      return h("tr", h("td", t[1]), h("td.num", { "data-t": "frais-montant-" + t[0] }, f || old ? money(m) : "—"),
        h("td", e ? e.map(function (x) { return L.frDate(x.date) + " : " + money(x.montant); }).join(" · ")
          : f || old ? "à la rentrée (" + L.frDate(yearStart()) + ")" : ""),
        h("td", !f && !old ? "" : old ? "tous les élèves (frais annuel de la classe)" : F.OPTIONAL.indexOf(t[0]) >= 0 && f.pour !== "tous"
          ? (f.eleves || []).length + " élève" + ((f.eleves || []).length > 1 ? "s" : "") + " inscrit" + ((f.eleves || []).length > 1 ? "s" : "") : "tous les élèves"),
        h("td.right", edit ? U.btn(f || old ? "Modifier" : "Fixer", function () { feeDialog(classe, t[0]); }, "ghost", "frais-" + t[0]) : null));
    });
    return h("section.card", { "data-t": "frais-classe-zone" }, h("h2", "Frais de la classe " + (c ? c.nom : "") + " — " + annee()),
      U.table(["Type de frais", "Montant", "Échéances", "Payé par", ""], rows, "table-frais"),
      h("p", "Total par élève (hors cantine et transport choisis) : ", h("strong", { "data-t": "frais-total" }, money(total)), " · " + n + " élève" + (n > 1 ? "s" : "")));
  }

  function feeDialog(classe, type) {
    var c = App.byId("classes", classe), f = feeOf(classe, type), d = dec(), optional = F.OPTIONAL.indexOf(type) >= 0;
    var start = f ? Number(f.montant) || 0 : type === "scolarite" && c ? Number(c.frais) || 0 : 0;
    var mt = h("input", { inputmode: "decimal", value: start ? String(start).replace(".", ",") : "", "data-t": "fr-montant" });
    var rows = (f && f.echeances ? f.echeances : []).map(function (x) { return { date: x.date, montant: x.montant }; });
    var box = h("div");
    var nb = h("input", { type: "number", min: 1, max: 12, value: rows.length || 3, style: "width:5em", "data-t": "fr-parts" });
    var step = U.select({ "data-t": "fr-ecart" }, [["1", "chaque mois"], ["2", "tous les deux mois"], ["3", "chaque trimestre"]], "3");
    var first = h("input", { type: "date", value: rows.length ? rows[0].date : yearStart(), "data-t": "fr-premiere" });
    var drawRows = function () {
      U.clear(box);
      box.appendChild(rows.length ? U.table(["N°", "Date", "Montant", ""], rows.map(function (r, i) {
        var di = h("input", { type: "date", value: r.date || "", "data-t": "fr-date-" + (i + 1) });
        var mi = h("input", { inputmode: "decimal", value: r.montant == null ? "" : String(r.montant).replace(".", ","), "data-t": "fr-echeance-" + (i + 1) });
        di.addEventListener("change", function () { r.date = di.value; });
        mi.addEventListener("input", function () { r.montant = L.parseAmount(mi.value); });
        return h("tr", h("td", String(i + 1)), h("td", di), h("td", mi), h("td", U.btn("Retirer", function () { rows.splice(i, 1); drawRows(); }, "ghost")));
      }), "fr-echeances") : h("p.muted", "Sans échéance : tout est dû à la rentrée (" + L.frDate(yearStart()) + ")."));
    };
    drawRows();
    var pupils = App.list("students").filter(function (s) { return String(s.classe) === String(classe); });
    pupils = window.OvSheets ? OvSheets.sortPupils(pupils) : L.sortStudents(pupils);
    var chosen = new Set((f && f.eleves || []).map(String));
    var pour = U.select({ "data-t": "fr-pour" }, [["inscrits", "les élèves inscrits"], ["tous", "tous les élèves"]], f && f.pour === "tous" ? "tous" : "inscrits");
    var list = h("div.checks", { "data-t": "fr-inscrits" }, pupils.map(function (s) {
      var b = h("input", { type: "checkbox", "data-t": "fr-inscrit-" + (s.mat || s.id) });
      b.checked = chosen.has(String(s.id));
      b.addEventListener("change", function () { if (b.checked) chosen.add(String(s.id)); else chosen.delete(String(s.id)); });
      return h("label.check", b, " " + L.studentName(s));
    }));
    U.dialog({ title: F.typeName(type) + " — " + (c ? c.nom : "") + " — " + annee(), t: "dialogue-frais", wide: true,
      body: [h("div.grid2", U.field("Montant (" + App.devise() + ")", mt), optional ? U.field("Payé par", pour) : h("div")),
        h("h3", "Échéances"), box,
        h("div.toolbar", U.btn("Ajouter une échéance", function () { rows.push({ date: "", montant: null }); drawRows(); }, "ghost", "fr-ajouter"),
          U.field("Parts", nb), U.field("À partir du", first),
          U.field("Rythme", step),
          U.btn("Répartir en parts égales", function () {
            var v = L.parseAmount(mt.value), n = Math.max(1, Math.min(12, Number(nb.value) || 1));
            if (v == null || !F.validDate(first.value)) return;
            rows = F.splitSchedule(v, F.monthlyDates(first.value.slice(0, 7), n, Number(first.value.slice(8, 10)), Number(step.value)), d);
            drawRows();
          }, "ghost", "fr-repartir")),
        optional ? h("div", h("h3", "Élèves inscrits"), list) : null],
      buttons: [{ text: "Annuler" }].concat(f ? [{ text: "Supprimer ces frais", value: "del", cls: "danger", t: "supprimer" }] : [],
        [{ text: "Enregistrer", value: "ok", cls: "primary", submit: true, t: "enregistrer" }]),
      onOk: async function (v) {
        if (v === "del") {
          if (!App.removeById("fees", f.id)) return App.GONE;
          await App.commit("Frais de scolarité", "suppression — " + F.typeName(type) + " — " + (c ? c.nom : "") + " — " + annee());
          App.render(); return;
        }
        var montant = L.parseAmount(mt.value);
        if (montant == null && mt.value.trim() === "0") montant = 0;
        var rec = { montant: montant, echeances: rows.map(function (r) { return { date: r.date, montant: r.montant }; }) };
        if (montant == null) return "Montant invalide : tapez un montant positif (ex. 25 000 ou 12500,50).";
        var err = F.checkFee(rec, d);
        if (err) return err;
        var target = feeOf(classe, type);
        if (!target) { target = { id: "fee|" + annee() + "|" + classe + "|" + type, classe: classe, annee: annee(), type: type }; App.listW("fees").push(target); }
        target.montant = montant; target.echeances = rec.echeances;
        if (optional) { target.pour = pour.value; target.eleves = pour.value === "tous" ? [] : Array.from(chosen); }
        target.par = App.userName(); target.t = L.localStamp();
        await App.commit("Frais de scolarité", F.typeName(type) + " — " + (c ? c.nom : "") + " — " + annee() + " — " + money(montant) +
          (rec.echeances.length ? " en " + rec.echeances.length + " échéances" : ""));
        App.render();
      } });
  }

  function discountsCard(st, edit) {
    var all = App.list("discounts").filter(function (d) { return d && !d.off && (!d.annee || d.annee === annee()); });
    var name = function (d) {
      if (d.cible === "famille") { var f = App.byId("families", d.famille); return f ? "Famille " + f.nom + " (" + (f.code || "") + ")" : "Famille ?"; }
      var s = App.byId("students", d.eleve); return s ? L.studentName(s) + " (" + (s.mat || "") + ")" : "Élève ?";
    };
    var q = h("input", { type: "search", placeholder: "Rechercher (élève, famille, motif)", value: st.q, "data-t": "filtre-remises" });
    var box = h("div");
    var draw = function () {
      var rows = all.filter(function (d) { return L.matches(st.q, [name(d), d.motif]); });
      var pg = L.pageOf(rows, st.page, PAGE);
      st.page = pg.page;
      U.clear(box);
      box.appendChild(rows.length ? U.table(["Bénéficiaire", "Frais", "Genre", "Valeur", "Motif", ""], pg.items.map(function (d) {
        return h("tr", h("td", name(d)), h("td", F.typeName(d.type)), h("td", F.KINDS.filter(function (k) { return k[0] === d.genre; }).map(function (k) { return k[1]; })[0] || ""),
          h("td.num", d.genre === "pourcentage" ? L.fmtNum(d.valeur, 0) + " %" : d.genre === "montant" ? money(d.valeur) : "100 %"), h("td", d.motif || ""),
          h("td.right", edit ? U.btn("Retirer", function () { withdraw(d); }, "ghost", "retirer-remise-" + d.id) : null));
      }), "liste-remises") : h("p.muted", "Aucune remise."));
      box.appendChild(U.pager(pg, function (p) { st.page = p; draw(); }));
    };
    q.addEventListener("input", U.debounce(function () { st.q = q.value; st.page = 1; draw(); }, 180));
    draw();
    return h("section.card", { "data-t": "remises" }, h("h2", "Remises et exonérations"),
      h("div.toolbar.noprint", q, edit ? U.btn("Nouvelle remise", discountDialog, "primary", "nouvelle-remise") : null), box,
      h("p.small.muted", "Une remise ne rend jamais négatif ce que doit une famille : au plus, les frais concernés tombent à zéro."));
  }

  async function withdraw(d) {
    if (!(await U.confirm("Retirer la remise", "Retirer cette remise (" + (d.motif || "") + ") ? Les frais concernés sont de nouveau dus.", "Retirer"))) return;
    var cur = App.byId("discounts", d.id);
    if (!cur) { U.toast(App.GONE); App.render(); return; }
    cur.off = true; cur.offPar = App.userName(); cur.offT = L.localStamp();
    await App.commit("Remise retirée", (d.motif || "") + " — " + F.typeName(d.type));
    App.render();
  }

  function discountDialog() {
    var cible = U.select({ "data-t": "r-cible" }, [["famille", "Une famille"], ["eleve", "Un élève"]], "famille");
    var fp = familyPicker("r-famille"), ep = pupilPicker("r-eleve");
    var who = h("div", fp.el);
    cible.addEventListener("change", function () { U.clear(who); who.appendChild(cible.value === "famille" ? fp.el : ep.el); });
    var type = U.select({ "data-t": "r-type" }, [["", "Tous les frais"]].concat(F.TYPES), "");
    var genre = U.select({ "data-t": "r-genre" }, F.KINDS, "pourcentage");
    var val = h("input", { inputmode: "decimal", "data-t": "r-valeur" });
    var motif = h("input", { "data-t": "r-motif", placeholder: "Fratrie, enfant du personnel, bourse…" });
    U.dialog({ title: "Nouvelle remise", t: "dialogue-remise", wide: true,
      body: h("div.grid2", U.field("Pour", cible), U.field("Bénéficiaire", who), U.field("Frais", type), U.field("Genre", genre),
        U.field("Valeur (% ou " + App.devise() + ")", val, "Sans objet pour une exonération"), U.field("Motif", motif)),
      buttons: [{ text: "Annuler" }, { text: "Enregistrer", value: "ok", cls: "primary", submit: true, t: "enregistrer" }],
      onOk: async function () {
        var x = cible.value === "famille" ? fp.value() : ep.value();
        var rec = { id: App.newId(), annee: annee(), cible: cible.value, type: type.value, genre: genre.value, motif: motif.value.trim(), par: App.userName(), t: L.localStamp() };
        if (x) rec[cible.value === "famille" ? "famille" : "eleve"] = x.id;
        if (rec.genre !== "exoneration") rec.valeur = L.parseAmount(val.value);
        var err = F.checkDiscount(rec);
        if (err) return err;
        App.listW("discounts").push(rec);
        await App.commit("Remise", (cible.value === "famille" ? fp : ep).input.value + " — " + F.typeName(rec.type) + " — " +
          (rec.genre === "exoneration" ? "exonération" : rec.genre === "pourcentage" ? rec.valeur + " %" : money(rec.valeur)) + " — " + rec.motif);
        App.render();
      } });
  }

  // A family's account: what is due at each date and its terms.
  function familyCard(st, edit) {
    var fp = familyPicker("situation-famille");
    var box = h("div", { "data-t": "situation" });
    var show = function () {
      U.clear(box);
      var f = st.famille ? App.byId("families", st.famille) : null;
      if (!f) { box.appendChild(h("p.muted", "Choisissez une famille pour voir ce qu'elle doit à chaque échéance.")); return; }
      var acc = F.account(App.feeCtx(), "f:" + f.id), s = F.summary(acc, today());
      var inst = F.instalments(acc, today()), dv = function (u) { return money(F.fromUnits(u, acc.dec)); };
      var t = acc.terms;
      box.appendChild(h("h3", "Famille " + f.nom + " (" + (f.code || "") + ") — " + acc.eleves.length + " enfant" + (acc.eleves.length > 1 ? "s" : "")));
      box.appendChild(h("p", { "data-t": "situation-resume" }, "Frais " + money(s.brut) + (s.remise ? " − remises " + money(s.remise) : "") + " = dû " + money(s.du) +
        " · payé " + money(s.paye) + " · reste " + money(Math.max(0, s.reste)) + " · en retard aujourd'hui : ", h("strong", money(s.retard))));
      box.appendChild(U.table(["Élève", "Classe", "Frais", "Montant", "Après remises"], acc.lines.map(function (l) {
        var p = App.byId("students", l.eleve);
        return h("tr", h("td", p ? L.studentName(p) : ""), h("td", className(l.classe)), h("td", F.typeName(l.type)), h("td.num", dv(l.brut)), h("td.num", dv(l.net)));
      }), "situation-frais"));
      box.appendChild(inst.length ? U.table(["Échéance", "Montant", "Payé", "Reste", ""], inst.map(function (x) {
        return h("tr" + (x.echu && x.reste ? ".late" : ""), h("td.nowrap", L.frDate(x.date)), h("td.num", dv(x.montant)), h("td.num", dv(x.paye)),
          h("td.num", dv(x.reste)), h("td", x.reste ? (x.echu ? "échue" : "à venir") : "réglée"));
      }), "situation-echeances") : h("p.muted", "Rien à payer."));
      var mode = U.select({ "data-t": "m-mode" }, F.TERMS, t ? t.mode : "ecole");
      var dt = h("input", { type: "date", value: t && t.date || "", "data-t": "m-date" });
      var debut = h("input", { type: "month", value: t && t.debut || String(yearStart()).slice(0, 7), "data-t": "m-debut" });
      var nombre = h("input", { type: "number", min: 1, max: 24, value: t && t.nombre || 9, "data-t": "m-nombre" });
      var jour = h("input", { type: "number", min: 1, max: 31, value: t && t.jour || 5, "data-t": "m-jour" });
      var note = h("input", { value: t && t.note || "", "data-t": "m-note", placeholder: "Accord, remarque…" });
      [mode, dt, debut, nombre, jour, note].forEach(function (x) { x.disabled = !edit; });
      var err = h("p.err", { "data-t": "m-erreur" });
      box.appendChild(h("div.toolbar", U.field("Modalités", mode), U.field("Tout dû le", dt), U.field("Première mensualité", debut),
        U.field("Mensualités", nombre), U.field("Le jour", jour), U.field("Remarque", note),
        edit ? U.btn("Enregistrer les modalités", async function () {
          var rec = { mode: mode.value, date: dt.value, debut: debut.value, nombre: Number(nombre.value), jour: Number(jour.value), note: note.value.trim() };
          var e = F.checkTerms(rec);
          if (e) { err.textContent = e; return; }
          var cur = App.byId("paymentTerms", "pt|" + f.id);
          if (!cur) { cur = { id: "pt|" + f.id, famille: f.id }; App.listW("paymentTerms").push(cur); }
          Object.keys(rec).forEach(function (k) { cur[k] = rec[k]; });
          cur.par = App.userName(); cur.t = L.localStamp();
          await App.commit("Modalités de paiement", "Famille " + f.nom + " — " + F.TERMS.filter(function (x) { return x[0] === rec.mode; })[0][1] +
            (rec.mode === "comptant" ? " le " + L.frDate(rec.date) : rec.mode === "mensuel" ? " : " + rec.nombre + " à partir de " + rec.debut : ""));
          App.render();
        }, "primary", "m-enregistrer") : null), err);
    };
    fp.input.addEventListener("picked", function () { st.famille = fp.value().id; show(); });
    show();
    return h("section.card", { "data-t": "situation-zone" }, h("h2", "Situation et modalités d'une famille"), h("div.noprint", U.field("Famille", fp.el)), box);
  }

  // ---- reminders -----------------------------------------------------------------

  App.register("relances", { title: "Relances des impayés", render: function (main) {
    var st = App.state.relances = App.state.relances || { classe: "", date: today(), q: "", page: 1, hpage: 1 };
    var edit = App.canEdit("relances");
    var cl = U.select({ "data-t": "relances-classe" }, classOptions(true), st.classe);
    var date = h("input", { type: "date", value: st.date, "data-t": "relances-date" });
    var q = h("input", { type: "search", placeholder: "Rechercher (famille, élève, matricule)", value: st.q, "data-t": "filtre-relances" });
    cl.addEventListener("change", function () { st.classe = cl.value; st.page = 1; App.render(); });
    date.addEventListener("change", function () { if (date.value) { st.date = date.value; st.page = 1; App.render(); } });
    var all = F.overdue(App.feeCtx(), st.date, st.classe, App.list("reminders"));
    var rows = all;
    var box = h("div");
    var printBtn = edit ? U.btn("Imprimer les lettres (" + rows.length + ")", function () { return letters(rows, st.date); }, "primary", "relances-imprimer") : null;
    var draw = function () {
      rows = all.filter(function (r) { return L.matches(st.q, [accountName(r.account)].concat(r.account.eleves.map(function (s) { return L.studentName(s) + " " + (s.mat || ""); }))); });
      if (printBtn) printBtn.textContent = "Imprimer les lettres (" + rows.length + ")";
      if (printBtn) printBtn.disabled = !rows.length;
      var pg = L.pageOf(rows, st.page, PAGE);
      st.page = pg.page;
      var total = 0;
      rows.forEach(function (r) { total += r.units; });
      U.clear(box);
      box.appendChild(rows.length ? U.table(["Famille ou élève", "Élèves", "Dû à cette date", "Payé", "En retard", "Relances", ""], pg.items.map(function (r) {
        var a = r.account, k = r.key.replace(/[^A-Za-z0-9_-]/g, "_");
        return h("tr", { "data-t": "relance-" + k }, h("td", accountName(a)),
          h("td", a.eleves.map(function (s) { return L.studentName(s) + " (" + className(s.classe) + ")"; }).join(", ")),
          h("td.num", money(F.fromUnits(F.dueBy(a, st.date), a.dec))), h("td.num", money(F.fromUnits(a.paid, a.dec))),
          h("td.num", h("strong", { "data-t": "retard-" + k }, money(r.retard))),
          h("td", { "data-t": "nb-relances-" + k }, r.relances.length ? r.relances.length + " (dernière le " + L.frDate(r.derniere.date) + ")" : "aucune"),
          h("td.right", edit ? U.btn("Lettre", function () { return letters([r], st.date); }, "ghost", "lettre-" + k) : null));
      }), "liste-relances") : h("p.muted", { "data-t": "relances-vide" }, "Aucun impayé à cette date."));
      box.appendChild(h("p", "Total en retard (liste affichée) : ", h("strong", { "data-t": "relances-total" }, money(F.fromUnits(total, dec())))));
      box.appendChild(U.pager(pg, function (p) { st.page = p; draw(); }));
    };
    q.addEventListener("input", U.debounce(function () { st.q = q.value; st.page = 1; draw(); }, 180));
    main.appendChild(h("div.toolbar.noprint", U.field("Classe", cl), U.field("Échéances jusqu'au", date), q, printBtn));
    main.appendChild(box);
    draw();
    main.appendChild(historyCard(st));
  } });

  function historyCard(st) {
    var list = App.list("reminders").slice().sort(function (a, b) { return String(b.t || "").localeCompare(String(a.t || "")); });
    var pg = L.pageOf(list, st.hpage, PAGE);
    st.hpage = pg.page;
    return h("section.card", { "data-t": "relances-historique" }, h("h2", "Historique des relances"),
      list.length ? U.table(["Date", "Famille ou élève", "Niveau", "Montant en retard", "Par"], pg.items.map(function (r) {
        var s = r.eleve ? App.byId("students", r.eleve) : null, f = r.famille ? App.byId("families", r.famille) : null;
        return h("tr", h("td.nowrap", L.frDate(r.date)), h("td", f ? "Famille " + f.nom + " (" + (f.code || "") + ")" : s ? L.studentName(s) : "—"),
          h("td.num", String(r.niveau || 1)), h("td.num", money(r.montant)), h("td", r.par || ""));
      }), "liste-historique") : h("p.muted", "Aucune relance envoyée."),
      U.pager(pg, function (p) { st.hpage = p; App.render(); }));
  }

  function letter(r, date) {
    var sc = App.school(), a = r.account, inst = F.instalments(a, date).filter(function (x) { return x.echu && x.reste > 0; });
    var f = a.famille ? App.byId("families", a.famille) : null, lvl = r.relances.length + 1;
    var dv = function (u) { return money(F.fromUnits(u, a.dec)); };
    return h("div.receipt.letter", { "data-t": "lettre-relance" },
      h("div.bh", h("div", h("strong.school", sc.nom || ""), h("div", [sc.adresse, sc.ville].filter(Boolean).join(", ")), sc.tel ? h("div", "Tél. " + sc.tel) : null),
        h("div.right", (sc.ville ? sc.ville + ", " : "") + "le " + L.frDate(today()))),
      h("p", h("strong", f ? "À la famille " + f.nom + " (" + (f.code || "") + ")" : "Aux parents de " + accountName(a))),
      h("h2.btitle", (lvl > 1 ? (lvl === 2 ? "Deuxième" : lvl === 3 ? "Troisième" : lvl + "e") + " relance" : "Relance") + " : frais de scolarité impayés"),
      h("p", "Madame, Monsieur,"),
      h("p", "Sauf erreur de notre part, les frais de scolarité de l'année " + annee() + " de " +
        a.eleves.map(function (s) { return L.studentName(s) + " (" + className(s.classe) + ")"; }).join(", ") +
        " ne sont pas entièrement réglés. Au " + L.frDate(date) + ", il reste à payer sur les échéances passées :"),
      U.table(["Échéance", "Montant", "Déjà payé", "Reste dû"], inst.map(function (x) {
        return h("tr", h("td", L.frDate(x.date)), h("td.num", dv(x.montant)), h("td.num", dv(x.paye)), h("td.num", dv(x.reste)));
      }).concat([h("tr.sum", h("td", h("strong", "Total en retard")), h("td"), h("td"), h("td.num", h("strong", { "data-t": "lettre-total" }, money(r.retard))))])),
      h("p", "Nous vous remercions de bien vouloir régulariser cette somme auprès du secrétariat dans les meilleurs délais. " +
        "Si vous avez payé entre-temps, nous vous prions de ne pas tenir compte de cette lettre."),
      h("p", "Veuillez agréer, Madame, Monsieur, nos salutations distinguées."),
      h("div.bsign", h("div", ""), h("div", "La direction", h("br"), sc.directeur || "")));
  }

  // The letters in a dialog; printing them records each reminder.
  function letters(rows, date) {
    if (!rows.length) return;
    var body = h("div.printable.letters", { "data-t": "lettres" }, rows.map(function (r) { return letter(r, date); }));
    return U.dialog({ title: rows.length > 1 ? rows.length + " lettres de relance" : "Lettre de relance", t: "dialogue-relance", wide: true, body: body,
      buttons: [{ text: "Fermer" }, { text: "Imprimer et noter la relance", value: "print", cls: "primary", t: "imprimer", submit: true }],
      onOk: async function () {
        document.body.classList.add("print-dialog");
        window.print();
        document.body.classList.remove("print-dialog");
        var l = App.listW("reminders"), who = App.userName(), stamp = L.localStamp();
        rows.forEach(function (r) { l.push(F.reminder(r, today(), who, stamp, App.newId())); });
        await App.commit("Relance des impayés", rows.length === 1 ? accountName(rows[0].account) + " — " + money(rows[0].retard)
          : rows.length + " lettres — " + money(rows.reduce(function (s, r) { return s + r.retard; }, 0)));
        App.render();
      } });
  }

  // ---- dashboard -------------------------------------------------------------------

  var charts = [];
  function dropCharts() { charts.forEach(function (c) { try { c.destroy(); } catch (e) { /* already gone */ } }); charts = []; }
  function chart(canvas, cfg) {
    if (typeof window.Chart !== "function") return;
    cfg.options = Object.assign({ animation: false, responsive: true, maintainAspectRatio: false }, cfg.options || {});
    charts.push(new window.Chart(canvas, cfg));
  }

  // The dashboard's tables: the year month by month, and class by class.
  App.sheetLists.push(
    { name: "tableau-mois", title: "Tableau de bord financier par mois", right: "tableau", from: [], rows: function () {
      var d = F.dashboard(App.feeCtx(), App.list("expenses"), FI.yearMonths(annee()), today());
      return [["Mois", "Attendu", "Encaissé", "Dépenses", "Solde"]].concat(d.months.map(function (m) {
        return [FI.monthName(m.month), m.expected, m.collected, m.expenses, m.balance];
      }), [["Année", d.expected, d.collected, d.expenses, d.balance]]);
    } },
    { name: "tableau-classes", title: "Tableau de bord financier par classe", right: "tableau", from: [], rows: function () {
      var d = F.dashboard(App.feeCtx(), App.list("expenses"), FI.yearMonths(annee()), today());
      return [["Classe", "Attendu", "Encaissé", "En retard", "Taux (%)"]].concat(d.classes.map(function (c) {
        return [c.nom || "", c.expected, c.collected, c.overdue, c.expected > 0 ? Math.round(c.collected * 1000 / c.expected) / 10 : ""];
      }));
    } });

  App.register("tableau", { title: "Tableau de bord financier", render: function (main) {
    dropCharts();
    var months = FI.yearMonths(annee());
    var d = F.dashboard(App.feeCtx(), App.list("expenses"), months, today());
    var stat = function (label, value, t, cls) { return h("div.card.stat" + (cls ? "." + cls : ""), h("span.big", { "data-t": t }, value), h("span.muted", label)); };
    main.appendChild(h("div.toolbar.noprint", h("span.muted", "Année scolaire " + annee() + " · au " + L.frDate(today())),
      U.btn("Imprimer", function () { window.print(); }, "ghost", "tableau-imprimer")));
    main.appendChild(h("div.cards", { "data-t": "tableau-chiffres" },
      stat("Frais attendus", money(d.expected), "tb-attendu"), stat("Encaissé", money(d.collected), "tb-encaisse"),
      stat("Taux de recouvrement", d.rate == null ? "—" : L.fmtNum(d.rate, 1) + " %", "tb-taux"),
      stat("Impayés échus", money(d.overdue), "tb-retard", d.overdue ? "warn" : ""),
      stat("Dépenses de l'année", money(d.expenses), "tb-depenses"), stat("Solde (encaissé − dépenses)", money(d.balance), "tb-solde", d.balance < 0 ? "warn" : "")));
    var c1 = h("canvas", { "data-t": "graphe-mois", "aria-label": "Attendu et encaissé par mois" });
    main.appendChild(h("section.card", h("h2", "Par mois"), h("div.chartbox", c1),
      U.table(["Mois", "Attendu", "Encaissé", "Dépenses", "Solde"], d.months.map(function (m) {
        return h("tr", h("td.nowrap", FI.monthName(m.month)), h("td.num", money(m.expected)), h("td.num", money(m.collected)), h("td.num", money(m.expenses)),
          h("td.num" + (m.balance < 0 ? ".err" : ""), money(m.balance)));
      }).concat([h("tr.sum", h("td", h("strong", "Année")), h("td.num", h("strong", money(d.expected))), h("td.num", h("strong", money(d.collected))),
        h("td.num", h("strong", money(d.expenses))), h("td.num", h("strong", money(d.balance))))]), "tableau-mois")));
    var c2 = h("canvas", { "data-t": "graphe-classes", "aria-label": "Attendu, encaissé et en retard par classe" });
    main.appendChild(h("section.card", h("h2", "Par classe"), h("div.chartbox", c2),
      U.table(["Classe", "Attendu", "Encaissé", "En retard", "Taux"], d.classes.map(function (c) {
        return h("tr", h("td", c.nom), h("td.num", money(c.expected)), h("td.num", money(c.collected)), h("td.num", money(c.overdue)),
          h("td.num", c.expected > 0 ? L.fmtNum(Math.round(c.collected * 1000 / c.expected) / 10, 1) + " %" : "—"));
      }), "tableau-classes")));
    var blue = "#2f6fb3", green = "#3c9a5f", red = "#c0392b", grey = "#888";
    chart(c1, { type: "bar", data: { labels: d.months.map(function (m) { return tr(FI.monthName(m.month)); }), datasets: [
      { label: tr("Attendu"), data: d.months.map(function (m) { return m.expected; }), backgroundColor: blue },
      { label: tr("Encaissé"), data: d.months.map(function (m) { return m.collected; }), backgroundColor: green },
      { label: tr("Dépenses"), type: "line", data: d.months.map(function (m) { return m.expenses; }), borderColor: red, backgroundColor: red }] } });
    chart(c2, { type: "bar", data: { labels: d.classes.map(function (c) { return c.nom; }), datasets: [
      { label: tr("Attendu"), data: d.classes.map(function (c) { return c.expected; }), backgroundColor: blue },
      { label: tr("Encaissé"), data: d.classes.map(function (c) { return c.collected; }), backgroundColor: green },
      { label: tr("En retard"), data: d.classes.map(function (c) { return c.overdue; }), backgroundColor: red }] },
      options: { plugins: { legend: { labels: { color: grey } } } } });
  } });

  // ---- guide -------------------------------------------------------------------------------------
  App.guideMore = App.guideMore || [];
  App.guideMore.push(
    ["Frais et échéanciers", [
      "Finances › Frais et échéanciers (administration, direction et secrétariat). Choisissez la classe : le tableau donne, pour l'année scolaire en cours, chacun des frais de la classe — inscription, scolarité, examens, tenue, cantine, transport — avec son montant, ses échéances et les élèves qui le paient. Tant que la scolarité n'est pas fixée ici, c'est le frais annuel de la classe (Élèves › Classes et matières) qui vaut scolarité, dû à la rentrée : les documents des années précédentes gardent ainsi leur sens.",
      "« Fixer » ou « Modifier » ouvre les frais : le montant, puis les échéances (date et montant). « Répartir en parts égales » découpe le montant en autant de parts que demandé, chaque mois, tous les deux mois ou chaque trimestre à partir de la date choisie ; les parts tombent juste à l'unité de la monnaie (au franc près en FCFA, au centime près en euros), la première prenant ce qui reste. Le logiciel refuse des échéances dont le total n'est pas égal au montant, ou dont les dates ne se suivent pas. Des frais sans échéance sont dus en entier à la rentrée (début de la première période du calendrier). La cantine et le transport ne concernent que les élèves cochés (ou tous les élèves, au choix).",
      "« Remises et exonérations » : une remise vaut pour un élève ou pour toute une famille (chacun de ses enfants), sur un type de frais ou sur tous : un pourcentage, un montant ou une exonération complète, avec son motif (fratrie, enfant du personnel, bourse…). Les pourcentages s'additionnent jusqu'à 100 % au plus ; une remise ne rend jamais négatif ce que doit une famille. Une remise se retire (elle reste au document, marquée retirée) ; les paiements déjà enregistrés ne changent pas.",
      "« Situation et modalités d'une famille » : choisissez la famille pour voir ses frais avant et après remises, ce qu'elle doit à chaque échéance, ce qui est payé (les paiements soldent d'abord les échéances les plus anciennes), ce qui reste et ce qui est en retard aujourd'hui. Les modalités de la famille : l'échéancier de l'école, tout à une date, ou des mensualités égales (nombre, premier mois, jour du mois). La fenêtre « Nouveau paiement » et le reçu tiennent compte des frais, des remises et des échéances."]],
    ["Relances des impayés", [
      "Finances › Relances des impayés (administration, direction et secrétariat). La liste donne, à la date choisie (aujourd'hui par défaut), chaque famille — ou élève sans famille — dont les échéances passées ne sont pas entièrement payées : ce qui était dû à cette date, ce qui est payé, le retard, et les relances déjà envoyées. Elle se filtre par classe (les familles dont un enfant est dans la classe) et par recherche, et se lit page par page ; le total en retard de la liste est sous le tableau.",
      "« Lettre » prépare la lettre de relance d'une famille : les échéances en retard, ce qui en est payé, le reste dû et le total, à l'en-tête de l'école. « Imprimer les lettres (…) » prépare toutes les lettres de la liste affichée, une par page. « Imprimer et noter la relance » imprime et inscrit chaque lettre dans l'« Historique des relances » (date, famille, niveau — première, deuxième relance… —, montant, auteur), visible sur tous les postes."]],
    ["Tableau de bord financier", [
      "Finances › Tableau de bord financier (administration, direction et secrétariat). Pour l'année scolaire : les frais attendus (après remises), l'encaissé, le taux de recouvrement, les impayés échus à ce jour, les dépenses et le solde (encaissé moins dépenses). « Par mois » compare, d'août à juillet, ce qui arrive à échéance et ce qui est encaissé, avec les dépenses, en graphique et en tableau. « Par classe » donne l'attendu, l'encaissé et le retard de chaque classe ; un versement de famille se partage entre les classes de ses enfants en proportion de ce que chacune lui demande. « Imprimer » imprime le tableau de bord."]]);
})();
