// Decrypts an encrypted backup file the way a browser does (WebCrypto:
// PBKDF2-SHA-256 then AES-256-GCM) and prints the plaintext.
// Usage: node decrypt_ovenc.mjs FILE PASSWORD
import { readFileSync } from 'node:fs';

const [file, password] = process.argv.slice(2);
if (!file || password === undefined) {
  process.stderr.write('usage : decrypt_ovenc.mjs FICHIER MOT_DE_PASSE\n');
  process.exit(2);
}

const env = JSON.parse(readFileSync(file, 'utf8'));
if (env.ovenc !== 1 || env.alg !== 'AES-256-GCM' || env.kdf !== 'PBKDF2-SHA256') {
  process.stderr.write('enveloppe inattendue\n');
  process.exit(1);
}
const b64 = (s) => Uint8Array.from(atob(s), (c) => c.charCodeAt(0));
const { subtle } = globalThis.crypto;

try {
  const base = await subtle.importKey('raw', new TextEncoder().encode(password), 'PBKDF2', false, ['deriveKey']);
  const key = await subtle.deriveKey(
    { name: 'PBKDF2', hash: 'SHA-256', salt: b64(env.salt), iterations: env.it },
    base,
    { name: 'AES-GCM', length: 256 },
    false,
    ['decrypt'],
  );
  const plain = await subtle.decrypt({ name: 'AES-GCM', iv: b64(env.iv), tagLength: 128 }, key, b64(env.data));
  process.stdout.write(new TextDecoder('utf-8', { fatal: true }).decode(plain));
} catch (e) {
  process.stderr.write(`déchiffrement impossible : ${e.message}\n`);
  process.exit(1);
}
