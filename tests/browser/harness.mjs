// Browser-test harness: starts the real server binary with its own data
// folder, HOME and port, reads the network key from its banner, and drives
// Debian's chromium through playwright-core. Loopback addresses only.
//
//   const srv = await startServer({ env: { REMOTE_CIDRS: "127.0.0.2/32" } });
//   const browser = await launchBrowser();
//   const post = await newPost(browser);            // one browser context = one post
//   const page = await post.newPage();
//   await page.goto(srv.url("ancien"));
//   ...
//   await browser.close(); await srv.close();
import { spawn, execFileSync } from "node:child_process";
import assert from "node:assert/strict";
import crypto from "node:crypto";
import fs from "node:fs";
import https from "node:https";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import tls from "node:tls";
import { fileURLToPath } from "node:url";
import { createRequire } from "node:module";

export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const require = createRequire(import.meta.url);

export function serverBinary() {
  const b = process.env.OV_SERVER_BINARY || path.join(ROOT, "build", "orvane-server");
  if (!fs.existsSync(b)) throw new Error("binaire du serveur introuvable : " + b + " (construisez-le ou donnez OV_SERVER_BINARY)");
  return b;
}

export function chromiumPath() {
  if (process.env.OV_CHROMIUM) return process.env.OV_CHROMIUM;
  if (fs.existsSync("/usr/bin/chromium")) return "/usr/bin/chromium";
  try {
    const p = execFileSync("sh", ["-c", "command -v chromium"], { encoding: "utf8" }).trim();
    if (p) return p;
  } catch (e) { /* not on PATH */ }
  throw new Error("chromium introuvable (paquet Debian « chromium », ou OV_CHROMIUM)");
}

export function tempDir(prefix = "ov-nav-") {
  const d = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  fs.chmodSync(d, 0o700);
  return d;
}

// A free TCP port on 127.0.0.1, picked at random below the kernel's
// ephemeral range (32768 and up, where outgoing connections would steal it)
// and never twice by one process.
const givenPorts = new Set();
export function freePort() {
  const tryOne = () => new Promise((resolve) => {
    const p = 20000 + Math.floor(Math.random() * 12000);
    if (givenPorts.has(p)) return resolve(0);
    const s = net.createServer();
    s.once("error", () => resolve(0));
    s.listen(p, "127.0.0.1", () => s.close(() => resolve(p)));
  });
  return (async () => {
    for (let i = 0; i < 500; i++) {
      const p = await tryOne();
      if (p) { givenPorts.add(p); return p; }
    }
    throw new Error("aucun port libre");
  })();
}

function tlsReady(port, host = "127.0.0.1") {
  return new Promise((resolve) => {
    const sock = tls.connect({ port, host, rejectUnauthorized: false, timeout: 2000 }, () => {
      sock.end();
      resolve(true);
    });
    sock.on("error", () => resolve(false));
    sock.on("timeout", () => { sock.destroy(); resolve(false); });
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Whether process `pid` holds a listening TCP socket on `port` (Linux /proc).
function listensOn(pid, port) {
  const inodes = new Set();
  for (const f of ["/proc/net/tcp", "/proc/net/tcp6"]) {
    let text = "";
    try { text = fs.readFileSync(f, "utf8"); } catch (e) { continue; }
    for (const line of text.split("\n").slice(1)) {
      const c = line.trim().split(/\s+/);
      if (c.length < 10 || c[3] !== "0A") continue;
      if (parseInt(c[1].split(":").pop(), 16) === port) inodes.add(c[9]);
    }
  }
  let fds = [];
  try { fds = fs.readdirSync("/proc/" + pid + "/fd"); } catch (e) { return false; }
  for (const fd of fds) {
    let l = "";
    try { l = fs.readlinkSync("/proc/" + pid + "/fd/" + fd); } catch (e) { continue; }
    const m = /^socket:\[(\d+)\]$/.exec(l);
    if (m && inodes.has(m[1])) return true;
  }
  return false;
}

// The server process. `env` is added to a clean environment (PATH kept).
export class Server {
  constructor(opts = {}) {
    this.env = opts.env || {};
    this.port = opts.port || 0;
    this.dataDir = opts.dataDir || null;
    this.home = opts.home || null;
    this.owned = [];
    this.proc = null;
    this.out = "";
    this.err = "";
  }

  // Ready once our own process listens on the port: a TLS answer alone could
  // come from another test's server that took the port between freePort()
  // and our bind (ours then reports the failure and waits). A port chosen
  // here is replaced by a fresh one when that happens.
  async start() {
    const chosen = !this.port;
    for (let attempt = 0; ; attempt++) {
      if (chosen) this.port = await freePort();
      const r = await this.launch();
      if (r === "ready") return this;
      if (!chosen || attempt >= 4) throw new Error("le serveur n'écoute pas sur le port " + this.port + " :\n" + this.out + this.err);
    }
  }

  async launch() {
    if (!this.dataDir) { this.dataDir = tempDir("ov-data-"); this.owned.push(this.dataDir); }
    if (!this.home) { this.home = tempDir("ov-home-"); this.owned.push(this.home); }
    const env = { PATH: process.env.PATH || "/usr/bin:/bin", HOME: this.home, DATA_DIR: this.dataDir, TMPDIR: this.home, ...this.env };
    this.out = "";
    this.err = "";
    const proc = spawn(serverBinary(), ["--port=" + this.port], { env, stdio: ["ignore", "pipe", "pipe"] });
    this.proc = proc;
    proc.stdout.setEncoding("utf8");
    proc.stderr.setEncoding("utf8");
    proc.stdout.on("data", (d) => { this.out += d; });
    proc.stderr.on("data", (d) => { this.err += d; });
    this.exited = new Promise((resolve) => proc.on("exit", (code, sig) => resolve(code === null ? -1 : code)));
    let gone = false;
    this.exited.then(() => { gone = true; });
    for (let i = 0; i < 300; i++) {
      if (gone) throw new Error("le serveur s'est arrêté au démarrage :\n" + this.out + this.err);
      if (/impossible d'écouter/.test(this.out)) {
        proc.kill("SIGKILL");
        await this.exited;
        return "port taken";
      }
      if (await tlsReady(this.port) && listensOn(proc.pid, this.port)) return "ready";
      await sleep(100);
    }
    throw new Error("le serveur n'écoute pas sur le port " + this.port + " :\n" + this.out + this.err);
  }

  // The network key: the banner line of ten spaces followed by the key.
  get key() {
    const m = this.out.split(/\r?\n/).map((l) => /^ {10}(\S+)\s*$/.exec(l)).find(Boolean);
    if (!m) throw new Error("clé réseau absente de la bannière :\n" + this.out);
    return m[1];
  }

  url(model = "ancien", host = "127.0.0.1", port = this.port) {
    return "https://" + host + ":" + port + "/" + model + "/";
  }

  // Stops the process (Ctrl+C by default) and waits for its exit status.
  async stop(sig = "SIGINT") {
    if (!this.proc || this.proc.exitCode !== null || this.proc.signalCode !== null) return this.proc ? this.proc.exitCode : null;
    this.proc.kill(sig);
    const t = setTimeout(() => this.proc && this.proc.kill("SIGKILL"), 20000);
    const code = await this.exited;
    clearTimeout(t);
    return code;
  }

  // Same data folder, HOME and port.
  async restart() {
    await this.stop();
    return this.start();
  }

  async close() {
    await this.stop();
    for (const d of this.owned) fs.rmSync(d, { recursive: true, force: true });
    this.owned = [];
  }
}

export async function startServer(opts = {}) {
  return new Server(opts).start();
}

// One HTTPS request to the server (certificate not checked), sent from the
// loopback address `from`. Resolves {status, headers, body, json, cookie}.
export function request(port, urlPath, { method, body, from = "127.0.0.1", host = "127.0.0.1", cookie, headers = {} } = {}) {
  return new Promise((resolve, reject) => {
    const data = body === undefined ? null : typeof body === "string" ? body : JSON.stringify(body);
    const h = { ...headers };
    if (data !== null) { h["Content-Type"] = "application/json"; h["Content-Length"] = Buffer.byteLength(data); }
    if (cookie) h.Cookie = cookie;
    const req = https.request({
      host, port, path: urlPath, method: method || (data === null ? "GET" : "POST"), headers: h,
      localAddress: from, rejectUnauthorized: false, agent: false, timeout: 30000,
    }, (res) => {
      const chunks = [];
      res.on("data", (c) => chunks.push(c));
      res.on("end", () => {
        const text = Buffer.concat(chunks).toString("utf8");
        let json = null;
        try { json = JSON.parse(text); } catch (e) { json = null; }
        const set = res.headers["set-cookie"] || [];
        const m = set.map((c) => /^(ov_net=[^;]*)/.exec(c)).find(Boolean);
        resolve({ status: res.statusCode, headers: res.headers, body: text, json, cookie: m ? m[1] : "" });
      });
    });
    req.on("timeout", () => req.destroy(new Error("délai dépassé")));
    req.on("error", reject);
    if (data !== null) req.write(data);
    req.end();
  });
}

// A post session for the server computer (127.0.0.1): the "ov_net" cookie.
export async function postSession(srv, model = "ancien") {
  const r = await request(srv.port, "/" + model + "/api/session", { body: { cle: srv.key } });
  if (r.status !== 200 || !r.cookie) throw new Error("session refusée : " + r.status + " " + r.body);
  return r.cookie;
}

// Signs the application's user in on a post session's cookie (a school
// with accounts answers its api only to a signed-in user).
export async function appSignIn(srv, cookie, login, password, model = "ancien") {
  const r = await request(srv.port, "/" + model + "/api/app/login", { cookie, body: { login, password } });
  if (r.status !== 200) throw new Error("connexion refusée : " + r.status + " " + r.body);
  return r.json;
}

// api/state read on a post session's cookie; once the school has accounts
// (401 "UTILISATEUR") the cookie is signed in as `login` first.
export async function serverState(srv, cookie, login, password, model = "ancien") {
  let r = await request(srv.port, "/" + model + "/api/state", { cookie });
  if (r.status === 401 && r.json && r.json.error === "UTILISATEUR") {
    await appSignIn(srv, cookie, login, password, model);
    r = await request(srv.port, "/" + model + "/api/state", { cookie });
  }
  return r;
}

// A TCP relay: connections to `listenHost`:(new port) are passed to the
// server from the source address `from`, so that the browser is seen as
// coming from that address (the relay only forwards bytes: TLS stays
// end-to-end). Returns {host, port, close()}.
export function relay(targetPort, { from = "127.0.0.2", listenHost = "127.0.0.3" } = {}) {
  return new Promise((resolve, reject) => {
    const socks = new Set();
    const srv = net.createServer((c) => {
      const up = net.connect({ port: targetPort, host: "127.0.0.1", localAddress: from });
      socks.add(c); socks.add(up);
      const done = () => { c.destroy(); up.destroy(); socks.delete(c); socks.delete(up); };
      c.on("error", done); up.on("error", done);
      c.on("close", done); up.on("close", done);
      c.pipe(up); up.pipe(c);
    });
    srv.on("error", reject);
    srv.listen(0, listenHost, () => resolve({
      host: listenHost,
      port: srv.address().port,
      close: () => new Promise((r) => { for (const s of socks) s.destroy(); srv.close(() => r()); }),
    }));
  });
}

// RFC 6238 code (HMAC-SHA-1, 30-second steps, 6 digits) of a base32 secret.
export function totp(secret, step = Math.floor(Date.now() / 1000 / 30)) {
  const alpha = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  let bits = 0, val = 0;
  const bytes = [];
  for (const ch of secret.replace(/\s+/g, "").toUpperCase().replace(/=+$/, "")) {
    const i = alpha.indexOf(ch);
    if (i < 0) throw new Error("base32 invalide");
    val = (val << 5) | i;
    bits += 5;
    if (bits >= 8) { bytes.push((val >>> (bits - 8)) & 255); bits -= 8; }
  }
  const msg = Buffer.alloc(8);
  msg.writeBigUInt64BE(BigInt(step));
  const d = crypto.createHmac("sha1", Buffer.from(bytes)).update(msg).digest();
  const off = d[d.length - 1] & 15;
  const n = ((d[off] & 0x7f) << 24) | (d[off + 1] << 16) | (d[off + 2] << 8) | d[off + 3];
  return String(n % 1000000).padStart(6, "0");
}

export const CHROMIUM_ARGS = [
  "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
  "--disable-component-update", "--disable-sync",
];

export async function launchBrowser() {
  const { chromium } = require(path.join(ROOT, "pages", "node_modules", "playwright-core"));
  return chromium.launch({ executablePath: chromiumPath(), args: CHROMIUM_ARGS, headless: true });
}

// One post: a fresh browser context (own cookies and storage).
export function newPost(browser, opts = {}) {
  return browser.newContext({ ignoreHTTPSErrors: true, locale: "fr-FR", viewport: { width: 1200, height: 800 }, ...opts });
}

// Waits until fn() is truthy (polled), failing with `what` after `ms`.
export async function until(fn, what, ms = 20000) {
  const end = Date.now() + ms;
  let last;
  for (;;) {
    try {
      last = await fn();
      if (last) return last;
    } catch (e) { last = e; }
    if (Date.now() > end) throw new Error("attente dépassée : " + what + (last instanceof Error ? " (" + last.message + ")" : ""));
    await sleep(100);
  }
}

// Time in ms from a change of a filter field to the next redraw of a list, as
// under a user's hand: the field's value set (or its box ticked) and its event
// sent ("input" for a search field, else "change"). The redraw watched is a
// change of the children of `box` (a selector; `up` "parent" or "div" moves to
// the table's parent or its enclosing div; `subtree` watches the whole tree
// below). `focus` gives the field the focus first: a field with the focus
// holds back the redraws brought by the network.
export function redrawTime(page, field, value, { box, up = "", subtree = false, focus = false }) {
  return page.evaluate(async ([field, value, box, up, subtree, focus]) => {
    const el = document.querySelector(field);
    let node = document.querySelector(box);
    if (up === "parent") node = node.parentNode;
    else if (up === "div") node = node.closest("div");
    if (focus) el.focus();
    const t0 = performance.now();
    const seen = new Promise((r, no) => {
      const o = new MutationObserver(() => { o.disconnect(); r(); });
      o.observe(node, { childList: true, subtree });
      setTimeout(() => { o.disconnect(); no(new Error("pas de nouvel affichage")); }, 10000);
    });
    if (el.type === "checkbox") el.checked = value; else el.value = value;
    el.dispatchEvent(new Event(el.type === "search" ? "input" : "change"));
    await seen;
    return performance.now() - t0;
  }, [field, value, box, up, subtree, focus]);
}

// Screenshots go to the build folder at every run; OV_SCREENSHOTS=docs/screenshots
// refreshes the documentation's copies once.
export const SCREENSHOTS = process.env.OV_SCREENSHOTS ? path.resolve(ROOT, process.env.OV_SCREENSHOTS) : path.join(ROOT, "build", "screenshots");
fs.mkdirSync(SCREENSHOTS, { recursive: true });
export async function screenshot(page, name) {
  fs.mkdirSync(SCREENSHOTS, { recursive: true });
  await page.screenshot({ path: path.join(SCREENSHOTS, name + ".png") });
}

// The application's page on a new post: opened at `url`, the network key
// typed, waiting for the first-start or the sign-in form. Page errors are
// collected in page.errors.
export async function openPost(browser, url, key) {
  const ctx = await newPost(browser);
  const page = await ctx.newPage();
  page.on("pageerror", (e) => { page.errors = (page.errors || []).concat(e.message); });
  await page.goto(url);
  await page.fill("[data-t=net-cle]", key);
  await page.click("[data-t=net-cle-valider]");
  await page.waitForSelector("[data-t=premier-demarrage], [data-t=connexion]");
  return page;
}

// The first-start form: the school's name, the year 2025-2026 and its
// administrator `admin` ({nom, login, pass}); waits for the home screen.
export async function firstStart(page, school, admin) {
  await page.fill("[data-t=ecole-nom]", school);
  await page.fill("[data-t=annee]", "2025-2026");
  await page.fill("[data-t=admin-nom]", admin.nom);
  await page.fill("[data-t=admin-login]", admin.login);
  await page.fill("[data-t=admin-pass]", admin.pass);
  await page.fill("[data-t=admin-pass2]", admin.pass);
  await page.click("[data-t=creer-admin]");
  await page.waitForSelector("[data-t=ecran-accueil]");
}

// The sign-in form, then the home screen.
export async function signInHome(page, login, pass) {
  await page.fill("[data-t=login]", login);
  await page.fill("[data-t=pass]", pass);
  await page.click("[data-t=se-connecter]");
  await page.waitForSelector("[data-t=ecran-accueil]");
}

// One screen through the menu.
export async function go(page, view) {
  await page.click("[data-t=menu-" + view + "]");
  await page.waitForSelector("[data-t=ecran-" + view + "]");
}

// "Enregistrer" in the dialog `dlg`, then the dialog closed.
export async function saveDialog(page, dlg) {
  await page.click("[data-t=" + dlg + "] [data-t=enregistrer]");
  await page.waitForSelector("[data-t=" + dlg + "]", { state: "detached" });
}

// The school's document as the server holds it, read on a post session's
// cookie (signed in as `user` once the school has accounts); the answer
// must be 200.
export async function schoolDoc(srv, cookie, user, model = "ancien") {
  const r = await serverState(srv, cookie, user.login, user.pass, model);
  assert.equal(r.status, 200);
  return r.json.db || {};
}

// The text inside an encrypted backup file (PBKDF2-SHA-256, AES-256-GCM).
export function openOvenc(text, pass) {
  const env = JSON.parse(text);
  const key = crypto.pbkdf2Sync(Buffer.from(pass, "utf8"), Buffer.from(env.salt, "base64"), env.it, 32, "sha256");
  const all = Buffer.from(env.data, "base64");
  const d = crypto.createDecipheriv("aes-256-gcm", key, Buffer.from(env.iv, "base64"));
  d.setAuthTag(all.subarray(all.length - 16));
  return Buffer.concat([d.update(all.subarray(0, all.length - 16)), d.final()]).toString("utf8");
}

// A screenshot `name`.png in the folder `dir` (made if missing); toasts
// removed first when `clearToasts`.
export async function screenshotTo(dir, page, name, { fullPage = false, clearToasts = false } = {}) {
  fs.mkdirSync(dir, { recursive: true });
  if (clearToasts) await page.evaluate(() => document.querySelectorAll("#ov-toasts .toast").forEach((t) => t.remove()));
  await page.screenshot({ path: path.join(dir, name + ".png"), fullPage });
}
