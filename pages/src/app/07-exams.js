// Rules of the exam documents: the seating plan of a room (pupils of
// several classes placed so that neighbours come from different classes).
// No DOM here; also loadable in Node.
(function (root) {
  "use strict";
  var L = root.OvLogic;
  if ((!L || !L.addRights) && typeof require === "function") L = require("./02-more-rights.js");
  var E = {};

  L.addRights({
    examens: { roles: ["Administrateur", "Direction", "Secrétariat", "Enseignant"], readOnly: [] },
    placement: { roles: ["Administrateur", "Direction", "Secrétariat"], readOnly: [] }
  });

  // Room size typed by a user: whole numbers of rows and seats per row,
  // 1 to 30 each; null when invalid.
  E.parseSize = function (rows, cols) {
    var r = String(rows == null ? "" : rows).trim(), c = String(cols == null ? "" : cols).trim();
    if (!/^\d{1,2}$/.test(r) || !/^\d{1,2}$/.test(c)) return null;
    var nr = Number(r), nc = Number(c);
    return nr >= 1 && nr <= 30 && nc >= 1 && nc <= 30 ? { rows: nr, cols: nc } : null;
  };
  // groups: one list of pupils per class (already in order). Seats are
  // filled row by row; seat (r, c) takes the next pupil of class (r + c)
  // modulo the number of classes, or of the next class that still has
  // pupils. Returns {seats: rows x cols (pupil or null), overflow: pupils
  // left without a seat}.
  E.seatingPlan = function (groups, rows, cols) {
    var qs = groups.map(function (g) { return g.slice(); }).filter(function (g) { return g.length; });
    var k = qs.length, seats = [];
    for (var r = 0; r < rows; r++) {
      var line = [];
      for (var c = 0; c < cols; c++) {
        var p = null;
        for (var i = 0; i < k && !p; i++) {
          var q = qs[(r + c + i) % k];
          if (q.length) p = q.shift();
        }
        line.push(p);
      }
      seats.push(line);
    }
    var overflow = [];
    qs.forEach(function (q) { overflow = overflow.concat(q); });
    return { seats: seats, overflow: overflow };
  };
  // Seat label: row letter and seat number ("A1", "B3").
  E.seatName = function (r, c) { return String.fromCharCode(65 + r) + (c + 1); };

  root.OvExams = E;
  if (typeof module !== "undefined") module.exports = E;
})(typeof window !== "undefined" ? window : globalThis);
