// Rights of the screens added beside the base set: each part of the
// application declares, for its screens, the roles that may open them and
// the roles that may only read them. No DOM here; also loadable in Node.
(function (root) {
  "use strict";
  var L = root.OvLogic || (typeof require === "function" ? require("./00-logic.js") : null);
  var EXTRA = {};   // right -> {roles: [...], readOnly: [...]}
  var baseCan = L.can, baseCanEdit = L.canEdit;

  // table: {right: {roles: [role, ...], readOnly: [role, ...]}}; readOnly
  // roles are part of roles. One right alone may also be given as
  // (right, roles, readOnly).
  L.addRights = function (table, roles, readOnly) {
    if (typeof table === "string") {
      var one = {};
      one[table] = { roles: roles || [], readOnly: readOnly || [] };
      table = one;
    }
    Object.keys(table).forEach(function (right) {
      var t = table[right] || {};
      EXTRA[right] = { roles: (t.roles || []).slice(), readOnly: (t.readOnly || []).slice() };
    });
  };
  // The declared table, for the screen that lists rights.
  L.extraRights = function () {
    var out = {};
    Object.keys(EXTRA).forEach(function (k) { out[k] = { roles: EXTRA[k].roles.slice(), readOnly: EXTRA[k].readOnly.slice() }; });
    return out;
  };
  L.can = function (role, right) {
    if (Object.prototype.hasOwnProperty.call(EXTRA, right)) return EXTRA[right].roles.indexOf(role) >= 0;
    return baseCan(role, right);
  };
  L.canEdit = function (role, right) {
    if (Object.prototype.hasOwnProperty.call(EXTRA, right))
      return EXTRA[right].roles.indexOf(role) >= 0 && EXTRA[right].readOnly.indexOf(role) < 0;
    return baseCanEdit(role, right);
  };

  if (typeof module !== "undefined") module.exports = L;
})(typeof window !== "undefined" ? window : globalThis);
