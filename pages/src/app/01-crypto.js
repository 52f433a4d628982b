// Passwords of the application's users and the backup envelopes: "ovbk"
// (document, checked by its SHA-256) and "ovenc" (password encryption,
// PBKDF2-SHA256 210000 iterations and AES-256-GCM), the same files the
// server writes. Uses WebCrypto only; also loadable in Node.
(function (root) {
  "use strict";
  var C = {};
  var subtle = function () {
    var c = root.crypto || (typeof globalThis !== "undefined" && globalThis.crypto);
    if (!c || !c.subtle) throw new Error("chiffrement indisponible dans ce navigateur (ouvrez la page en https)");
    return c.subtle;
  };
  var rand = function (n) {
    var b = new Uint8Array(n);
    (root.crypto || globalThis.crypto).getRandomValues(b);
    return b;
  };
  var enc = new TextEncoder();
  var dec = new TextDecoder("utf-8", { fatal: true });

  C.b64 = function (bytes) {
    var s = "", chunk = 0x8000;
    for (var i = 0; i < bytes.length; i += chunk)
      s += String.fromCharCode.apply(null, bytes.subarray(i, i + chunk));
    return btoa(s);
  };
  C.unb64 = function (text) {
    var s = atob(String(text));
    var out = new Uint8Array(s.length);
    for (var i = 0; i < s.length; i++) out[i] = s.charCodeAt(i);
    return out;
  };
  C.hex = function (buf) {
    var b = new Uint8Array(buf), s = "";
    for (var i = 0; i < b.length; i++) s += (b[i] < 16 ? "0" : "") + b[i].toString(16);
    return s;
  };
  C.sha256Hex = async function (text) {
    return C.hex(await subtle().digest("SHA-256", enc.encode(text)));
  };
  C.randomId = function () {
    var b = rand(6), s = "";
    for (var i = 0; i < b.length; i++) s += (b[i] % 36).toString(36);
    return Date.now().toString(36) + s;
  };

  // ---- user passwords --------------------------------------------------
  C.PASS_IT = 150000;
  var pbkdf2 = async function (pass, salt, it, bits) {
    var key = await subtle().importKey("raw", enc.encode(pass), "PBKDF2", false, ["deriveBits"]);
    return new Uint8Array(await subtle().deriveBits({ name: "PBKDF2", hash: "SHA-256", salt: salt, iterations: it }, key, bits));
  };
  // {salt, hash, it}: what a user record keeps of a password.
  C.hashPassword = async function (pass, it) {
    var salt = rand(16);
    it = it || C.PASS_IT;
    return { salt: C.b64(salt), hash: C.b64(await pbkdf2(pass, salt, it, 256)), it: it };
  };
  C.checkPassword = async function (pass, rec) {
    if (!rec || typeof rec.salt !== "string" || typeof rec.hash !== "string") return false;
    var it = Number(rec.it) > 0 ? Number(rec.it) : C.PASS_IT;
    var got = await pbkdf2(pass, C.unb64(rec.salt), it, 256), want = C.unb64(rec.hash);
    if (got.length !== want.length) return false;
    var diff = 0;
    for (var i = 0; i < got.length; i++) diff |= got[i] ^ want[i];
    return diff === 0;
  };

  // ---- backup envelopes --------------------------------------------------
  C.counts = function (doc) {
    var c = {};
    ["students", "classes", "payments", "users"].forEach(function (k) {
      if (Array.isArray(doc[k])) c[k] = doc[k].length;
    });
    return c;
  };
  var sorted = function (v) {
    if (Array.isArray(v)) return v.map(sorted);
    if (v && typeof v === "object") {
      var o = {};
      Object.keys(v).sort().forEach(function (k) { o[k] = sorted(v[k]); });
      return o;
    }
    return v;
  };
  // The "ovbk" envelope of a document, as text.
  C.makeOvbk = async function (doc, by, now) {
    now = now || new Date();
    var data = JSON.stringify(sorted(doc));
    var school = doc.school && typeof doc.school === "object" && !Array.isArray(doc.school) ? doc.school : null;
    var ymd = now.getFullYear() + String(now.getMonth() + 1).padStart(2, "0") + String(now.getDate()).padStart(2, "0");
    var meta = {
      by: by || "",
      counts: C.counts(doc),
      created: now.toISOString(),
      dbv: doc.dbv === undefined ? null : doc.dbv,
      id: "BK-" + ymd + "-P" + C.randomId().slice(-6).toUpperCase(),
      install: "navigateur",
      school: school && school.nom !== undefined ? school.nom : null,
      sha256: await C.sha256Hex(data),
      sid: school && school.sid !== undefined ? school.sid : null,
      size: enc.encode(data).length,
      ver: "page"
    };
    return JSON.stringify({ data: data, meta: meta, ovbk: 1 });
  };
  // The document inside an "ovbk" envelope (object already parsed), or an
  // error when it is not one or its fingerprint does not match.
  C.openOvbk = async function (env) {
    if (!env || typeof env !== "object" || env.ovbk !== 1 || typeof env.data !== "string")
      return { err: "Ce fichier n'est pas une sauvegarde Orvane." };
    var meta = env.meta && typeof env.meta === "object" ? env.meta : {};
    if (typeof meta.sha256 !== "string" || (await C.sha256Hex(env.data)) !== meta.sha256.toLowerCase())
      return { err: "Sauvegarde endommagée : son empreinte ne correspond pas à son contenu." };
    var doc;
    try { doc = JSON.parse(env.data); } catch (e) { return { err: "Sauvegarde endommagée : contenu illisible." }; }
    if (!doc || typeof doc !== "object" || Array.isArray(doc))
      return { err: "Sauvegarde endommagée : contenu illisible." };
    return { doc: doc, meta: meta };
  };

  var aesKey = async function (pass, salt, it, usage) {
    var base = await subtle().importKey("raw", enc.encode(pass), "PBKDF2", false, ["deriveKey"]);
    return subtle().deriveKey({ name: "PBKDF2", hash: "SHA-256", salt: salt, iterations: it },
      base, { name: "AES-GCM", length: 256 }, false, [usage]);
  };
  C.OVENC_IT = 210000;
  // Encrypts a text into the "ovenc" envelope (members in ascending order).
  C.sealOvenc = async function (text, pass) {
    var salt = rand(16), iv = rand(12);
    var key = await aesKey(pass, salt, C.OVENC_IT, "encrypt");
    var ct = new Uint8Array(await subtle().encrypt({ name: "AES-GCM", iv: iv, tagLength: 128 }, key, enc.encode(text)));
    return JSON.stringify({ alg: "AES-256-GCM", data: C.b64(ct), it: C.OVENC_IT, iv: C.b64(iv), kdf: "PBKDF2-SHA256", ovenc: 1, salt: C.b64(salt) });
  };
  // {text} or {err}: a wrong password and a damaged file both fail the tag check.
  C.openOvenc = async function (env, pass) {
    if (!env || env.ovenc !== 1 || env.alg !== "AES-256-GCM" || env.kdf !== "PBKDF2-SHA256")
      return { err: "Format de chiffrement inconnu." };
    var it = Number(env.it);
    if (!Number.isInteger(it) || it < 1000 || it > 10000000) return { err: "Format de chiffrement inconnu." };
    var salt, iv, data;
    try { salt = C.unb64(env.salt); iv = C.unb64(env.iv); data = C.unb64(env.data); } catch (e) {
      return { err: "Fichier chiffré endommagé." };
    }
    if (iv.length !== 12 || data.length < 16) return { err: "Fichier chiffré endommagé." };
    try {
      var key = await aesKey(pass, salt, it, "decrypt");
      var pt = await subtle().decrypt({ name: "AES-GCM", iv: iv, tagLength: 128 }, key, data);
      return { text: dec.decode(pt) };
    } catch (e) {
      return { err: "Mot de passe incorrect ou fichier endommagé." };
    }
  };
  // From the text of a backup file to a document: {doc, meta} or {err};
  // askPass() is called (and awaited) only for an encrypted file.
  C.readBackup = async function (text, askPass) {
    var env;
    try { env = JSON.parse(text); } catch (e) { return { err: "Ce fichier n'est pas une sauvegarde Orvane." }; }
    if (env && env.ovenc !== undefined) {
      var pass = await askPass();
      if (pass == null) return { cancelled: true };
      var o = await C.openOvenc(env, pass);
      if (o.err) return o;
      try { env = JSON.parse(o.text); } catch (e) { return { err: "Sauvegarde endommagée : contenu illisible." }; }
    }
    return C.openOvbk(env);
  };

  root.OvCrypto = C;
  if (typeof module !== "undefined") module.exports = C;
})(typeof window !== "undefined" ? window : globalThis);
