// Test client for the school-network server: starts the real binary with its
// own data folder, HOME and port, and talks HTTPS to it on loopback only.
// Shared by the load, crash, disk-full and hostile-client runs.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import https from 'node:https';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import tls from 'node:tls';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, '..', '..', '..');

// Traffic goes to loopback only: every host used here must be in 127.0.0.0/8.
export function assertLoopback(host) {
  if (!/^127\.\d{1,3}\.\d{1,3}\.\d{1,3}$/.test(host)) {
    throw new Error(`adresse refusée (boucle locale seulement) : ${host}`);
  }
}

export function serverBinary() {
  const e = process.env.OV_SERVER_BINARY;
  if (e) return e;
  for (const c of [path.join(repoRoot, 'build', 'orvane-server'), '/work/build-h8/orvane-server']) {
    if (fs.existsSync(c)) return c;
  }
  throw new Error('binaire du serveur introuvable (OV_SERVER_BINARY)');
}

export function mkTemp(prefix = 'ovload-') {
  const d = fs.mkdtempSync(path.join(process.env.TMPDIR || os.tmpdir(), prefix));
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
    s.once('error', () => resolve(0));
    s.listen(p, '127.0.0.1', () => s.close(() => resolve(p)));
  });
  return (async () => {
    for (let i = 0; i < 500; i++) {
      const p = await tryOne();
      if (p) { givenPorts.add(p); return p; }
    }
    throw new Error('aucun port libre');
  })();
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// True when a TLS handshake with 127.0.0.1:port completes.
export function tlsReachable(port, timeoutMs = 2000) {
  return new Promise((resolve) => {
    const s = tls.connect({ host: '127.0.0.1', port, rejectUnauthorized: false });
    const t = setTimeout(() => { s.destroy(); resolve(false); }, timeoutMs);
    s.once('secureConnect', () => { clearTimeout(t); s.end(); s.destroy(); resolve(true); });
    s.once('error', () => { clearTimeout(t); s.destroy(); resolve(false); });
  });
}

// One running server process. `dataDir` and `home` are kept across restarts
// when given, so a test can kill and start the same installation again.
export class ServerProc {
  constructor({ dataDir, home, port, env = {}, bin, stderrFile } = {}) {
    this.bin = bin || serverBinary();
    this.root = (!dataDir || !home) ? mkTemp('ovsrv-') : null;
    this.dataDir = dataDir || path.join(this.root, 'donnees');
    this.home = home || path.join(this.root, 'home');
    fs.mkdirSync(this.home, { recursive: true, mode: 0o700 });
    this.port = port || 0;
    this.env = env;
    this.stderrFile = stderrFile;
    this.proc = null;
    this.out = '';
    this.err = '';
  }

  async start({ waitMs = 30000 } = {}) {
    if (!this.port) this.port = await freePort();
    const env = {
      PATH: process.env.PATH || '/usr/bin:/bin',
      HOME: this.home,
      TMPDIR: this.home,
      DATA_DIR: this.dataDir,
      TZ: process.env.TZ || 'UTC',
      ...this.env,
    };
    // Sanitizer and allocator settings reach the server too.
    for (const k of ['TSAN_OPTIONS', 'ASAN_OPTIONS', 'UBSAN_OPTIONS', 'LSAN_OPTIONS', 'MALLOC_ARENA_MAX']) {
      if (process.env[k] && !(k in env)) env[k] = process.env[k];
    }
    this.out = '';
    this.err = '';
    this.exit = null;
    const p = spawn(this.bin, [`--port=${this.port}`], { env, stdio: ['ignore', 'pipe', 'pipe'] });
    this.proc = p;
    p.stdout.on('data', (d) => { this.out += d.toString('utf8'); });
    p.stderr.on('data', (d) => {
      this.err += d.toString('utf8');
      if (this.stderrFile) fs.appendFileSync(this.stderrFile, d);
    });
    this.exited = new Promise((resolve) => p.once('exit', (code, sig) => {
      this.exit = { code, sig };
      resolve(this.exit);
    }));
    const deadline = Date.now() + waitMs;
    while (Date.now() < deadline) {
      if (this.exit) throw new Error(`le serveur s'est arrêté au démarrage (${JSON.stringify(this.exit)}) : ${this.err.slice(-2000)}`);
      if (this.key() && await tlsReachable(this.port, 1000)) return this;
      await sleep(50);
    }
    throw new Error(`le serveur n'écoute pas après ${waitMs} ms`);
  }

  // The network key: the banner line made of ten spaces and the key.
  key() {
    const m = /^ {10}(\S+)\s*$/m.exec(this.out);
    return m ? m[1] : '';
  }

  pid() { return this.proc ? this.proc.pid : 0; }

  // Resident memory in KiB (from /proc), 0 when unknown.
  rssKiB() {
    try {
      const s = fs.readFileSync(`/proc/${this.pid()}/status`, 'utf8');
      const m = /VmRSS:\s+(\d+)/.exec(s);
      return m ? Number(m[1]) : 0;
    } catch { return 0; }
  }

  // Processor time used by the server so far (user + system), in seconds.
  cpuSeconds() {
    try {
      const st = fs.readFileSync(`/proc/${this.pid()}/stat`, 'utf8');
      const f = st.slice(st.lastIndexOf(')') + 2).split(' ');
      return (Number(f[11]) + Number(f[12])) / 100;  // utime, stime in clock ticks (USER_HZ 100)
    } catch { return 0; }
  }

  async kill(sig = 'SIGKILL', waitMs = 20000) {
    if (!this.proc || this.exit) return this.exit;
    this.proc.kill(sig);
    const t = sleep(waitMs).then(() => null);
    const r = await Promise.race([this.exited, t]);
    if (!r) { this.proc.kill('SIGKILL'); return await this.exited; }
    return r;
  }

  cleanup() {
    if (this.proc && !this.exit) this.proc.kill('SIGKILL');
    if (this.root && !process.env.OV_KEEP) fs.rmSync(this.root, { recursive: true, force: true });
  }
}

// An HTTPS request to 127.0.0.1:port (certificate not verified). Resolves
// with {status, headers, body, ms}; status 0 and `error` on transport failure.
export function request(port, method, urlPath, opts = {}) {
  const host = opts.host || '127.0.0.1';
  assertLoopback(host);
  if (opts.localAddress) assertLoopback(opts.localAddress);
  const headers = { ...(opts.headers || {}) };
  if (opts.cookie) headers.Cookie = opts.cookie;
  let body = opts.body;
  if (body !== undefined && typeof body !== 'string' && !Buffer.isBuffer(body)) {
    body = JSON.stringify(body);
  }
  if (body !== undefined) {
    headers['Content-Type'] = headers['Content-Type'] || 'application/json';
    headers['Content-Length'] = Buffer.byteLength(body);
  }
  const t0 = process.hrtime.bigint();
  return new Promise((resolve) => {
    let done = false;
    const finish = (r) => {
      if (done) return;
      done = true;
      r.ms = Number(process.hrtime.bigint() - t0) / 1e6;
      resolve(r);
    };
    const req = https.request({
      host, port, method, path: urlPath, headers,
      agent: opts.agent || false,
      rejectUnauthorized: false,
      localAddress: opts.localAddress,
      timeout: opts.timeoutMs || 30000,
    }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => finish({
        status: res.statusCode, headers: res.headers,
        body: Buffer.concat(chunks).toString('utf8'),
      }));
      res.on('error', (e) => finish({ status: 0, error: String(e), body: '' }));
    });
    req.on('timeout', () => { req.destroy(new Error('délai dépassé')); });
    req.on('error', (e) => finish({ status: 0, error: String(e && e.message || e), body: '' }));
    if (body !== undefined) req.write(body);
    req.end();
  });
}

export function parseJSON(s) {
  try { return JSON.parse(s); } catch { return undefined; }
}

// A post: a kept-alive connection, a session cookie and a store.
export class Post {
  constructor(port, { store = 'nouveau', localAddress = '127.0.0.1', cid } = {}) {
    this.port = port;
    this.store = store;
    this.localAddress = localAddress;
    this.agent = new https.Agent({ keepAlive: true, maxSockets: 1, rejectUnauthorized: false });
    this.cookie = '';
    this.cid = cid || `poste-${Math.random().toString(36).slice(2, 12)}`;
  }

  async call(method, sub, body, extra = {}) {
    return request(this.port, method, `/${this.store}/${sub}`, {
      agent: this.agent, cookie: this.cookie, body, localAddress: this.localAddress, ...extra,
    });
  }

  // Opens a post session with the network key; true on 200.
  async login(key) {
    const r = await this.call('POST', 'api/session', { cle: key });
    const sc = r.headers && r.headers['set-cookie'];
    if (r.status === 200 && sc) {
      for (const c of sc) {
        const m = /^ov_net=([^;]*)/.exec(c);
        if (m && m[1]) this.cookie = `ov_net=${m[1]}`;
      }
    }
    return r.status === 200 && !!this.cookie;
  }

  close() { this.agent.destroy(); }
}

// Percentiles of a list of numbers (milliseconds).
export function percentiles(xs, ps = [50, 90, 99, 99.9]) {
  const s = [...xs].sort((a, b) => a - b);
  const out = {};
  for (const p of ps) {
    out[`p${p}`] = s.length ? s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))] : NaN;
  }
  out.max = s.length ? s[s.length - 1] : NaN;
  out.n = s.length;
  return out;
}

export function fmtMs(x) { return Number.isFinite(x) ? x.toFixed(x < 10 ? 2 : 1) : '-'; }

// Reads a JSON file; {ok, value, error}.
export function readJSONFile(p) {
  let text;
  try { text = fs.readFileSync(p, 'utf8'); } catch (e) { return { ok: false, missing: e.code === 'ENOENT', error: String(e) }; }
  try { return { ok: true, value: JSON.parse(text), text }; } catch (e) {
    return { ok: false, error: `JSON illisible (${text.length} octets) : ${e.message}` };
  }
}
