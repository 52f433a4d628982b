// The backup screen against the real server: the settings it sends, cloud
// folder detection, the connection test against a real WebDAV server
// (Debian's rclone) and an unreachable one, a backup sent to the cloud, and
// the Google connection flow against a loopback double of Google.
import { describe, it, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import crypto from "node:crypto";
import fs from "node:fs";
import http from "node:http";
import net from "node:net";
import path from "node:path";
import { startServer, launchBrowser, newPost, until, request, postSession, appSignIn, freePort, tempDir, SCREENSHOTS, openOvenc } from "./harness.mjs";

const PASS = "sauvegarde-2026";

// Google's device flow on loopback: the first token poll is pending, the
// next one grants the account.
function googleDouble() {
  const seen = [];
  let polls = 0;
  const srv = http.createServer((req, res) => {
    let body = "";
    req.on("data", (c) => { body += c; });
    req.on("end", () => {
      seen.push(req.method + " " + req.url);
      const send = (status, obj) => { res.writeHead(status, { "Content-Type": "application/json" }); res.end(JSON.stringify(obj)); };
      if (req.url === "/device/code") return send(200, { device_code: "dev-1", user_code: "ABCD-EFGH", verification_url: "https://www.google.com/device", interval: 3, expires_in: 600 });
      if (req.url === "/token") {
        if (new URLSearchParams(body).get("grant_type") !== "urn:ietf:params:oauth:grant-type:device_code") return send(400, { error: "invalid_grant" });
        polls++;
        return polls < 2 ? send(428, { error: "authorization_pending" }) : send(200, { access_token: "acc-1", refresh_token: "ref-1", expires_in: 3600 });
      }
      if (req.url.startsWith("/drive/v3/about")) return send(200, { user: { emailAddress: "ecole@example.org" } });
      if (req.url.startsWith("/drive/v3/files")) return send(200, req.method === "GET" ? { files: [] } : { id: "dossier-1" });
      if (req.url.startsWith("/upload/")) return send(200, { id: "fichier-1" });
      send(404, { error: "inconnu" });
    });
  });
  return new Promise((resolve) => srv.listen(0, "127.0.0.1", () => resolve({
    base: "http://127.0.0.1:" + srv.address().port, seen, close: () => new Promise((r) => srv.close(() => r())) })));
}

async function listening(port) {
  return new Promise((resolve) => {
    const s = net.connect({ port, host: "127.0.0.1" }, () => { s.end(); resolve(true); });
    s.on("error", () => resolve(false));
  });
}

async function serverDoc(srv, cookie) {
  const r = await request(srv.port, "/ancien/api/state", { cookie });
  assert.equal(r.status, 200);
  return r.json.db || {};
}

async function status(srv, cookie) {
  const r = await request(srv.port, "/ancien/api/bk/status", { cookie });
  assert.equal(r.status, 200);
  return r.json;
}

describe("écran de sauvegarde", () => {
  let srv, browser, cookie, google, rclone, davDir, home, page;
  before(async () => {
    google = await googleDouble();
    home = tempDir("ov-home-");
    fs.mkdirSync(path.join(home, "Google Drive"));
    davDir = tempDir("ov-dav-");
    const davPort = await freePort();
    rclone = spawn("rclone", ["serve", "webdav", davDir, "--addr", "127.0.0.1:" + davPort], { stdio: "ignore", env: { PATH: process.env.PATH, HOME: home } });
    rclone.url = "http://127.0.0.1:" + davPort + "/";
    await until(() => listening(davPort), "rclone à l'écoute");
    srv = await startServer({ home, env: { OV_GOOGLE_MOCK: "1", OV_GOOGLE_OAUTH: google.base, OV_GOOGLE_API: google.base, OV_GOOGLE_UPLOAD: google.base + "/upload" } });
    cookie = await postSession(srv);
    browser = await launchBrowser();
    const ctx = await newPost(browser);
    page = await ctx.newPage();
    page.on("pageerror", (e) => { page.errors = (page.errors || []).concat(e.message); });
    await page.goto(srv.url("ancien"));
    await page.fill("[data-t=net-cle]", srv.key);
    await page.click("[data-t=net-cle-valider]");
    await page.fill("[data-t=ecole-nom]", "École des Pins");
    await page.fill("[data-t=admin-nom]", "M. Traoré");
    await page.fill("[data-t=admin-login]", "admin");
    await page.fill("[data-t=admin-pass]", "motdepasse-1");
    await page.fill("[data-t=admin-pass2]", "motdepasse-1");
    await page.click("[data-t=creer-admin]");
    await page.waitForSelector("[data-t=ecran-accueil]");
    await appSignIn(srv, cookie, "admin", "motdepasse-1");
  });
  after(async () => {
    if (browser) await browser.close();
    if (srv) await srv.close();
    if (rclone) rclone.kill();
    if (google) await google.close();
    for (const d of [home, davDir]) if (d) fs.rmSync(d, { recursive: true, force: true });
  });

  async function open() {
    await page.click("[data-t=menu-sauvegarde]");
    await page.waitForSelector("[data-t=bk-reglages]");
  }
  const message = () => page.textContent("[data-t=bk-message]");
  // "Enregistrer", then its confirmation (older messages removed first).
  async function saveOK() {
    await page.evaluate(() => document.querySelectorAll("#ov-toasts .toast").forEach((t) => t.remove()));
    await page.click("[data-t=bk-enregistrer]");
    await page.waitForSelector("[data-t=message] >> text=Réglages enregistrés.");
  }

  it("réglages envoyés tels que saisis ; mot de passe jamais renvoyé ; refus montrés", async () => {
    await open();
    await page.fill("[data-t=bk-pass]", "court");
    await page.fill("[data-t=bk-pass2]", "court");
    await page.click("[data-t=bk-enregistrer]");
    await until(async () => (await message()) === "Le mot de passe de sauvegarde doit contenir au moins 8 caractères.", "mot de passe trop court");
    await page.fill("[data-t=bk-pass]", PASS);
    await page.fill("[data-t=bk-pass2]", PASS);
    await page.selectOption("[data-t=bk-frequence]", "60");
    await page.fill("[data-t=bk-garder]", "400");
    await page.click("[data-t=bk-enregistrer]");
    await until(async () => /entre 3 et 365/.test(await message()), "nombre gardé refusé");
    await page.fill("[data-t=bk-garder]", "");
    await saveOK();
    let st = await status(srv, cookie);
    assert.deepEqual([st.hasPass, st.everyMin, st.keepLocal, st.enabled, st.customDir, st.cloud.type], [true, 60, 30, true, "", ""]);
    assert.equal(await page.inputValue("[data-t=bk-pass]"), "");

    await page.uncheck("[data-t=bk-active]");
    await page.fill("[data-t=bk-garder]", "12");
    await saveOK();
    st = await status(srv, cookie);
    assert.deepEqual([st.hasPass, st.enabled, st.keepLocal], [true, false, 12]);
  });

  it("détection du dossier synchronisé, test WebDAV injoignable puis réussi, sauvegarde envoyée", async () => {
    await open();
    await page.check("[data-t=bk-active]");
    await page.selectOption("[data-t=bk-cloud-type]", "dossier");
    await page.click("[data-t=bk-detecter]");
    const choice = await page.waitForSelector("[data-t=bk-utiliser]");
    assert.equal(await choice.textContent(), "✔ Utiliser Google Drive (" + path.join(home, "Google Drive") + ")");
    await choice.click();
    assert.equal(await page.inputValue("[data-t=bk-cloud-dossier]"), path.join(home, "Google Drive", "Sauvegardes ecole"));
    // Settings changed and not saved hold back the screen's redraws (the
    // minute's status, another post's change), whatever has the focus: a
    // redraw would put the saved values back under the user's hands.
    assert.equal(await page.evaluate(() => OvApp.busy()), true);
    await saveOK();
    assert.equal(await page.evaluate(() => OvApp.busy()), false);
    assert.deepEqual([(await status(srv, cookie)).cloud.type, (await status(srv, cookie)).cloud.folder], ["dossier", path.join(home, "Google Drive", "Sauvegardes ecole")]);

    const closed = await freePort();
    await open();
    await page.selectOption("[data-t=bk-cloud-type]", "webdav");
    await page.fill("[data-t=bk-cloud-url]", "http://127.0.0.1:" + closed + "/");
    await page.click("[data-t=bk-tester]");
    await until(async () => (await message()).startsWith("Le cloud ne répond pas : ") && (await message()).length > 26, "échec du test");
    await page.fill("[data-t=bk-cloud-url]", rclone.url);
    await page.click("[data-t=bk-tester]");
    await until(async () => (await message()) === "Connexion au cloud réussie.", "test réussi");
    // The answer outlives a redraw of the screen (the saving's own change
    // brings one, and it may come while the test is under way).
    await page.evaluate(() => OvApp.render());
    assert.equal(await message(), "Connexion au cloud réussie.");
    const st = await status(srv, cookie);
    assert.deepEqual([st.cloud.type, st.cloud.url, st.cloud.folder, st.cloud.hasPass], ["webdav", rclone.url, "", false]);

    await page.click("[data-t=bk-maintenant]");
    const name = (await (await page.waitForSelector("[data-t=bk-liste] tbody tr code")).textContent()).trim();
    await until(() => fs.existsSync(path.join(davDir, name)), "fichier reçu par le serveur WebDAV");
    await until(async () => { await open(); return /envoyé \(/.test(await page.textContent("[data-t=bk-liste] tbody tr")); }, "fichier marqué envoyé");
    assert.match(await page.textContent("[data-t=bk-attente]"), /: 0$/);
    await page.evaluate(() => document.querySelectorAll("#ov-toasts .toast").forEach((t) => t.remove()));
    await page.screenshot({ path: SCREENSHOTS + "/app-sauvegarde-cloud.png", fullPage: true });
  });

  it("connexion à Google : code affiché, attente, compte connecté puis déconnecté", async () => {
    await open();
    await page.selectOption("[data-t=bk-cloud-type]", "gdrive");
    await page.fill("[data-t=bk-gd-id]", "id-client.apps");
    await page.click("[data-t=bk-google-connecter]");
    await until(async () => (await message()) === "Renseignez l'identifiant client et le secret client Google.", "secret exigé");
    await page.fill("[data-t=bk-gd-secret]", "secret-client");
    await page.click("[data-t=bk-google-connecter]");
    assert.equal(await (await page.waitForSelector("[data-t=bk-google-code]")).textContent(), "ABCD-EFGH");
    assert.equal(await page.getAttribute("[data-t=bk-google-url]", "href"), "https://www.google.com/device");
    await page.waitForSelector("[data-t=bk-google-etat] >> text=✔ Compte Google connecté : ecole@example.org.", { timeout: 30000 });
    let st = await status(srv, cookie);
    assert.deepEqual([st.cloud.type, st.cloud.clientId, st.cloud.hasSecret, st.cloud.connected, st.cloud.email], ["gdrive", "id-client.apps", true, true, "ecole@example.org"]);
    assert.ok(google.seen.filter((s) => s === "POST /token").length >= 2);

    // Saving again with the secret left empty keeps the connection.
    await saveOK();
    assert.equal((await status(srv, cookie)).cloud.connected, true);

    await page.click("[data-t=bk-google-deconnecter]");
    await page.click("[data-t=confirmation] [data-t=confirmer]");
    await page.waitForSelector("[data-t=bk-google-etat] >> text=Aucun compte Google connecté.");
    st = await status(srv, cookie);
    assert.deepEqual([st.cloud.connected, st.cloud.email], [false, ""]);
    assert.deepEqual(page.errors || [], []);
  });

  it("restauration : sauvegarde de sécurité du serveur d'abord, ou accord demandé quand elle échoue", async () => {
    const bkDir = path.join(srv.dataDir, "sauvegardes_auto_ancien");
    const rename = async (nom) => {
      await page.click("[data-t=menu-ecole]");
      await page.fill("[data-t=ecole-nom]", nom);
      await page.click("[data-t=form-ecole] [data-t=enregistrer]");
      await until(async () => (await serverDoc(srv, cookie)).school.nom === nom, "nom « " + nom + " » sur le serveur");
    };
    const toasts = () => page.evaluate(() => [...document.querySelectorAll("#ov-toasts .toast")].map((t) => t.textContent));
    const clearToasts = () => page.evaluate(() => document.querySelectorAll("#ov-toasts .toast").forEach((t) => t.remove()));
    const restoreFrom = async (file) => {
      await page.setInputFiles("[data-t=bk-fichier-local]", file);
      await page.fill("[data-t=mot-de-passe-sauvegarde]", PASS);
      await page.click("[data-t=dialogue-mot-de-passe] [data-t=valider]");
      await page.click("[data-t=confirmation] [data-t=confirmer]");
    };
    const original = (await serverDoc(srv, cookie)).school.nom;
    await open();
    await page.click("[data-t=bk-maintenant]");
    const made = await until(async () => (await toasts()).map((t) => /^Sauvegarde créée : (OV_\S+)$/.exec(t)).find(Boolean), "sauvegarde créée");
    const file = path.join(bkDir, made[1]);
    // A copy outside the backup folder, so that rotation cannot take it away.
    const copy = path.join(home, "copie.ovb");
    fs.copyFileSync(file, copy);

    // Restored over a changed document: the changed document is saved first.
    await rename("Nom provisoire");
    await open();
    await clearToasts();
    await restoreFrom(copy);
    const safe = await until(async () => (await toasts()).map((t) => /^Sauvegarde de sécurité faite avant la restauration : (OV_\S+)$/.exec(t)).find(Boolean), "sauvegarde de sécurité annoncée");
    await until(async () => (await serverDoc(srv, cookie)).school.nom === original, "document restauré");
    const saved = JSON.parse(openOvenc(fs.readFileSync(path.join(bkDir, safe[1]), "utf8"), PASS));
    assert.equal(JSON.parse(saved.data).school.nom, "Nom provisoire");
    assert.equal(saved.meta.sha256, crypto.createHash("sha256").update(saved.data, "utf8").digest("hex"));

    // The backup folder becomes unusable: the safety backup fails, the page asks.
    const blocker = path.join(home, "pas-un-dossier");
    fs.writeFileSync(blocker, "x");
    let r = await request(srv.port, "/ancien/api/bk/config", { body: { dir: blocker }, cookie });
    assert.equal(r.status, 200);
    await rename("Nom à garder");
    await open();
    await restoreFrom(copy);
    const ask = await page.waitForSelector("[data-t=confirmation] >> text=Sauvegarde de sécurité impossible");
    assert.match(await page.textContent("[data-t=confirmation]"), /dossier de sauvegarde inaccessible : .*Restaurer quand même \?/);
    assert.ok(ask);
    await page.click("[data-t=confirmation] button:has-text('Annuler')");
    await page.waitForSelector("[data-t=confirmation]", { state: "detached" });
    assert.equal((await serverDoc(srv, cookie)).school.nom, "Nom à garder");
    // Asked again, the user goes on without the safety backup.
    await restoreFrom(copy);
    await page.waitForSelector("[data-t=confirmation] >> text=Sauvegarde de sécurité impossible");
    await page.click("[data-t=confirmation] [data-t=confirmer]");
    await until(async () => (await serverDoc(srv, cookie)).school.nom === original, "restauré sans sauvegarde de sécurité");
    r = await request(srv.port, "/ancien/api/bk/config", { body: { dir: "" }, cookie });
    assert.equal(r.status, 200);

    // A backup that does not read back as written is no backup: refused,
    // shown as the last error, and the last backup shown stays the verified one.
    const shown = (await status(srv, cookie)).lastLocal;
    r = await request(srv.port, "/ancien/api/bk/save", { body: { data: JSON.stringify({ data: "{}", meta: { sha256: "0".repeat(64) }, ovbk: 1 }), label: "manuel" }, cookie });
    assert.equal(r.status, 500);
    assert.equal(r.json.error, "sauvegarde illisible après écriture : empreinte des données différente de celle de l'enveloppe");
    assert.equal((await status(srv, cookie)).lastErr, r.json.error);
    await page.click("[data-t=menu-accueil]");
    await until(async () => { await open(); return (await page.textContent("[data-t=bk-etat]")).includes(r.json.error); }, "erreur de vérification montrée");
    assert.equal(await page.textContent("[data-t=bk-derniere]"), "Dernière sauvegarde vérifiée sur le serveur : " + shown);
    assert.deepEqual(page.errors || [], []);
  });
});
