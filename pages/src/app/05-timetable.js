// Rules of the weekly timetables: slots per class, day and period, and the
// conflicts (a teacher or a room in two places at once). No DOM here; also
// loadable in Node.
(function (root) {
  "use strict";
  var L = root.OvLogic;
  if ((!L || !L.addRights) && typeof require === "function") L = require("./02-more-rights.js");
  var T = {};

  L.addRights({
    emplois: { roles: ["Administrateur", "Direction", "Secrétariat", "Enseignant"], readOnly: ["Enseignant"] }
  });

  T.DAYS = [1, 2, 3, 4, 5, 6];
  T.DAY_NAMES = ["", "Lundi", "Mardi", "Mercredi", "Jeudi", "Vendredi", "Samedi"];
  T.SEANCES = [1, 2, 3, 4, 5, 6, 7, 8];
  T.slotId = function (classe, jour, seance) { return "t|" + classe + "|" + jour + "|" + seance; };
  T.normRoom = function (s) { return L.fold(s).replace(/\s+/g, " ").trim(); };

  // Groups of slots that clash: the same teacher, or the same room, on the
  // same day and period in two or more classes. [{kind: "prof"|"salle",
  // key, jour, seance, slots: [...]}], by day, period and kind.
  T.conflicts = function (slots) {
    var groups = new Map();
    (slots || []).forEach(function (s) {
      if (!s || !s.jour || !s.seance) return;
      var keys = [];
      if (s.prof) keys.push(["prof", String(s.prof)]);
      var room = T.normRoom(s.salle);
      if (room) keys.push(["salle", room]);
      keys.forEach(function (k) {
        var g = k[0] + "|" + k[1] + "|" + s.jour + "|" + s.seance;
        if (!groups.has(g)) groups.set(g, { kind: k[0], key: k[1], jour: Number(s.jour), seance: Number(s.seance), slots: [] });
        groups.get(g).slots.push(s);
      });
    });
    var out = [];
    groups.forEach(function (g) {
      var classes = new Set(g.slots.map(function (s) { return String(s.classe); }));
      if (g.slots.length > 1 && classes.size > 1) out.push(g);
    });
    return out.sort(function (a, b) {
      return a.jour - b.jour || a.seance - b.seance || (a.kind < b.kind ? -1 : a.kind > b.kind ? 1 : 0) || (a.key < b.key ? -1 : a.key > b.key ? 1 : 0);
    });
  };
  // Conflicts that a slot would make if it were saved: the other slots of
  // other classes with the same teacher or room at that time.
  T.clashesOf = function (slot, slots) {
    var room = T.normRoom(slot.salle), out = [];
    (slots || []).forEach(function (s) {
      if (!s || String(s.classe) === String(slot.classe)) return;
      if (Number(s.jour) !== Number(slot.jour) || Number(s.seance) !== Number(slot.seance)) return;
      if (slot.prof && String(s.prof) === String(slot.prof)) out.push({ kind: "prof", slot: s });
      else if (room && T.normRoom(s.salle) === room) out.push({ kind: "salle", slot: s });
    });
    return out;
  };
  // Hours per week of each subject in a class's slots: {subject id: n}.
  T.hoursBySubject = function (slots) {
    var out = {};
    (slots || []).forEach(function (s) { if (s && s.matiere) out[s.matiere] = (out[s.matiere] || 0) + 1; });
    return out;
  };

  root.OvTimetable = T;
  if (typeof module !== "undefined") module.exports = T;
})(typeof window !== "undefined" ? window : globalThis);
