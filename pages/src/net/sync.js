// The exchange with the school server, apart from the page's screens: what a
// reply means, the two copies of the document (the base last confirmed by
// the server, the working copy the application edits), the exchange of
// operations (the local changes sent since the base's revision, the other
// posts' changes taken in, one rebuild from api/state after a 410, the
// fingerprints compared every 20 s), a refused batch, an ended sign-in, and
// number reservation. No DOM: the page gives a transport (fetch) and hooks
// for what it shows. Also loadable in Node, where the tests drive it against
// the real server.
var OvSync = (function () {
  "use strict";

  var C = typeof window !== "undefined" && window.OvCore ? window.OvCore : require("./core.js");
  var CHK_EVERY_MS = 20000;

  // One call to baseUrl + sub through `fetchFn` (the contract of fetch):
  // resolves {ok, status, data, error, code}, status 0 when the server
  // cannot be reached. T holds the texts: key401, resync, serverErr, noReply.
  function requester(baseUrl, fetchFn, T) {
    return function request(sub, body) {
      var opts = { method: body === undefined ? "GET" : "POST", cache: "no-store", credentials: "same-origin", headers: {} };
      if (body !== undefined) {
        opts.headers["Content-Type"] = "application/json";
        opts.body = JSON.stringify(body);
      }
      return fetchFn(baseUrl + sub, opts).then(function (res) {
        return res.text().then(function (txt) {
          var data = null;
          try { data = txt ? JSON.parse(txt) : null; } catch (e) { data = null; }
          var out = { ok: res.status >= 200 && res.status <= 299, status: res.status, data: data, error: "",
            code: data && typeof data.error === "string" ? data.error : "" };
          if (!out.ok) {
            if (res.status === 401) out.error = T.key401;
            else if (res.status === 410) out.error = T.resync;
            else if (data && typeof data.error === "string" && data.error) out.error = data.error;
            else out.error = T.serverErr + res.status;
          }
          return out;
        }, function () {
          return { ok: false, status: 0, data: null, error: T.noReply };
        });
      }, function () {
        return { ok: false, status: 0, data: null, error: T.noReply };
      });
    };
  }

  // One post's exchange. `o`:
  //   request(sub, body)  the transport (requester above)
  //   texts               saveFailed, userEnded, refused, reserveMsg, reserveErr
  //   cid                 this post's client id
  //   userName()          the name sent with each exchange
  //   changed()           the state changed (the page redraws its badge)
  //   keep()              the local edits changed (the page keeps them)
  //   signedOut()         401 "UTILISATEUR": the page asks for a sign-in
  //   refused(message)    403 "DROITS": the page shows the server's message
  //   repaired(names)     the copies were repaired from the server's
  //                       document; true when the application wrote a
  //                       journal line for it (an edit to send)
  //   notice(text)        a passing message (a number not reserved)
  //   now()               the clock (Date.now)
  function create(o) {
    var T = o.texts;
    var request = o.request;
    var now = o.now || Date.now;
    function hook(name) { return typeof o[name] === "function" ? o[name] : function () { return undefined; }; }
    var changed = hook("changed"), keep = hook("keep");

    var base = {};            // the document as last confirmed by the server
    var work = {};            // the working copy, kept as the same object
    var state = { offline: false, dirty: false, peers: [], rev: 0, repairs: 0, redraws: 0, kept: 0 };
    var editSeq = 0;          // raised by every local save
    var lastChk = 0;          // when fingerprints were last asked
    var running = null, queued = null;
    var needRedraw = false;

    // --- working copy ------------------------------------------------------

    function replaceWork(doc) {
      Object.keys(work).forEach(function (k) { delete work[k]; });
      var copy = C.clone(doc);
      Object.keys(copy).forEach(function (k) {
        if (k === "__proto__") Object.defineProperty(work, k, { value: copy[k], writable: true, enumerable: true, configurable: true });
        else work[k] = copy[k];
      });
    }

    function docOf(data) {
      return data && C.isObj(data.db) ? data.db : {};
    }

    function revOf(data, fallback) {
      return data && typeof data.rev === "number" ? data.rev : fallback;
    }

    // Takes the server's document as base and working copy, with the local
    // operations applied again on top of it.
    function rebuild(data, local) {
      base = C.clone(docOf(data));
      state.rev = revOf(data, state.rev);
      replaceWork(base);
      if (local.length) C.applyOps(work, local, C.newIndex());
      needRedraw = true;
    }

    // The document of api/state, at the opening.
    function load(data) {
      base = C.clone(docOf(data));
      replaceWork(base);
      state.rev = revOf(data, 0);
    }

    // Edits kept from an earlier visit, applied onto the working copy.
    function applyKept(ops) {
      if (!ops.length) return;
      C.applyOps(work, ops, C.newIndex());
      needRedraw = true;
      editSeq++;
      state.dirty = true;
    }

    // Takes the local edits out of the working copy, back to the server's
    // document (the caller has kept them elsewhere); the page redraws.
    function dropLocal() {
      if (!state.dirty) return;
      replaceWork(base);
      state.dirty = false;
      editSeq++;
      needRedraw = true;
    }

    // The operations from the base copy to the working copy (none when clean).
    function pending() {
      return state.dirty ? C.diff(base, work) : [];
    }

    // --- exchange ----------------------------------------------------------

    // One exchange at a time: a call while one runs gets the next one, which
    // starts once it ended (calls meanwhile share it).
    function exchange() {
      if (!running) {
        running = runExchange().then(function (r) { running = null; return r; }, function () {
          running = null;
          return { ok: false, error: T.saveFailed };
        });
        return running;
      }
      if (!queued) {
        queued = running.then(function () { queued = null; return exchange(); });
      }
      return queued;
    }

    function failed() {
      state.offline = true;
      changed();
      return { ok: false, error: T.saveFailed };
    }

    async function runExchange() {
      var seq0 = editSeq;
      var rebuilt = false;
      for (;;) {
        var ops = state.dirty ? C.diff(base, work) : [];
        var askChk = now() - lastChk > CHK_EVERY_MS;
        if (askChk) lastChk = now();
        var user = "";
        try { user = String(o.userName ? o.userName() || "" : ""); } catch (e) { user = ""; }
        var r = await request("sync", { cid: o.cid, since: state.rev, user: user, ops: ops, chk: askChk });
        if (r.status === 410 && !rebuilt) {
          rebuilt = true;
          var s = await request("state");
          if (!s.ok) return failed();
          // Everything edited so far, including edits made while the request ran.
          var local = C.diff(base, work);
          rebuild(s.data, local);
          state.dirty = true;
          continue;
        }
        if (r.status === 401 && r.code === "UTILISATEUR") return signedOut();
        if (r.status === 403 && r.code === "DROITS") return refusedBatch(r.data);
        if (!r.ok || !r.data) return failed();
        merge(r.data, ops, seq0);
        if (askChk && C.isObj(r.data.chk)) await checkPrints(r.data.chk);
        changed();
        return { ok: true };
      }
    }

    // The server ended this post's sign-in (idle, account changed): the
    // application asks again; edits wait in the working copy meanwhile.
    function signedOut() {
      hook("signedOut")();
      state.offline = true;
      changed();
      return { ok: false, error: T.userEnded };
    }

    // The server refused the batch as a whole: the refused edits are dropped,
    // the copies rebuilt from the server's document (as after a resynchronisation,
    // but without the local operations), and the reason shown.
    async function refusedBatch(data) {
      var msg = data && typeof data.message === "string" && data.message ? data.message : T.refused;
      var s = await request("state");
      if (!s.ok) return failed();
      rebuild(s.data, []);
      state.dirty = false;
      state.offline = false;
      state.refused = (state.refused || 0) + 1;
      editSeq++;
      hook("refused")(msg);
      changed();
      return { ok: false, error: msg, refused: true };
    }

    // Applies the changes of the other posts and the sent operations.
    // Runs without a pause, so the look-up index stays valid throughout.
    function merge(data, sent, seq0) {
      var ix = C.newIndex();
      var changes = Array.isArray(data.changes) ? data.changes : [];
      for (var i = 0; i < changes.length; i++) {
        var ops = changes[i] && Array.isArray(changes[i].ops) ? changes[i].ops : [];
        for (var j = 0; j < ops.length; j++) {
          var op = ops[j];
          if (!C.isObj(op)) continue;
          var before = C.valueAt(work, op.p, ix);
          if (op.m === true || C.equal(before, C.valueAt(base, op.p, ix))) {
            C.applyOps(work, [op], ix);
            if (!C.equal(before, C.valueAt(work, op.p, ix))) needRedraw = true;
          }
          C.applyOps(base, [op], ix);
        }
      }
      C.applyOps(base, sent, ix);
      // A counter sent lower than the server's stays the server's: take it back.
      for (var k = 0; k < sent.length; k++) {
        if (sent[k].m !== true) continue;
        var bv = C.valueAt(base, sent[k].p, ix);
        if (typeof bv !== "number") continue;
        var wv = C.valueAt(work, sent[k].p, ix);
        C.applyOps(work, [{ p: sent[k].p, v: bv, m: true }], ix);
        if (!C.equal(wv, C.valueAt(work, sent[k].p, ix))) needRedraw = true;
      }
      state.rev = revOf(data, state.rev);
      if (editSeq === seq0) state.dirty = false;
      if (sent.length || !state.dirty) keep();
      state.offline = false;
      state.peers = Array.isArray(data.peers) ? data.peers : [];
    }

    // Compares the fingerprints of the base copy with the server's; repairs
    // from the server's document when some collections differ.
    async function checkPrints(theirs) {
      var names = C.chkDiff(C.fingerprints(base), theirs);
      if (!names.length) return;
      var s = await request("state");
      if (!s.ok) {
        lastChk = 0; // ask again at the next exchange
        return;
      }
      var local = C.diff(base, work);
      rebuild(s.data, local);
      state.dirty = local.length > 0;
      state.repairs++;
      try {
        if (o.repaired && o.repaired(names)) {
          state.dirty = true;
          editSeq++;
        }
      } catch (e) { /* the application's journal is not ours to fail */ }
    }

    // A local save: the edit is kept, then sent.
    function save() {
      editSeq++;
      state.dirty = true;
      keep();
      changed();
      return exchange().then(function (r) {
        if (r.refused) return { ok: false, error: r.error, refused: true };
        return r.ok ? { ok: true } : { ok: false, error: T.saveFailed };
      });
    }

    // --- reserve -----------------------------------------------------------

    // The next unique number of a counter; rejects when none was given.
    function reserve(name) {
      return request("reserve", { name: name, n: 1 }).then(function (r) {
        if (r.status === 200 && r.data && typeof r.data.from === "number") return r.data.from;
        hook("notice")(T.reserveMsg);
        throw new Error(T.reserveErr);
      });
    }

    return {
      doc: work,
      state: state,
      base: function () { return base; },
      load: load,
      applyKept: applyKept,
      dropLocal: dropLocal,
      pending: pending,
      exchange: exchange,
      running: function () { return !!running; },
      // Whether the other posts' changes altered the working copy since the
      // application last redrew; `redrawn` says it did.
      redrawDue: function () { return needRedraw; },
      redrawn: function () { needRedraw = false; },
      save: save,
      reserve: reserve
    };
  }

  return { requester: requester, create: create, CHK_EVERY_MS: CHK_EVERY_MS };
})();
if (typeof window !== "undefined") window.OvSync = OvSync;
if (typeof module !== "undefined") module.exports = OvSync;
