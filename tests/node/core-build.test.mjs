// Page assembly: the template's markers become the styles and the scripts in
// their fixed order, and inserted text is kept byte for byte.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { execFileSync } from "node:child_process";
import { assemble } from "../../pages/build.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");

function fixture(files) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "ov-pages-"));
  for (const [rel, text] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(dir, rel)), { recursive: true });
    fs.writeFileSync(path.join(dir, rel), text);
  }
  return dir;
}

const BASE = {
  "src/app/index.html": "<!doctype html><html lang=\"fr\"><head><!--OV:STYLES--></head><body><main></main><!--OV:SCRIPTS--></body></html>",
  "src/app/b.css": "b{color:red}",
  "src/app/a.css": "a{color:blue}",
  "src/app/z.js": "var Z = 'dernier';",
  "src/app/m.js": "var M = '$& $1 $$';",
  "src/net/ORDER": "second.js\nfirst.js\n",
  "src/net/first.js": "var F = 1;",
  "src/net/second.js": "var S = 2;",
  "src/net/ignored.js": "var IGNORED = 1;",
  "vendor.json": "[\"lib/qr.js\"]",
  "node_modules/lib/qr.js": "var qrcode = function () {};",
};

test("styles and scripts in their order", (t) => {
  const dir = fixture(BASE);
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const { html } = assemble("ancien", dir);
  assert.ok(!html.includes("<!--OV:"), "markers replaced");
  const order = ["a{color:blue}", "b{color:red}", "</head>", 'window.OV_MODEL="ancien";', "var S = 2;", "var F = 1;",
    "var qrcode", "var M = '$& $1 $$';", "var Z = 'dernier';", "</body>"];
  let at = -1;
  for (const piece of order) {
    const i = html.indexOf(piece);
    assert.ok(i > at, "in order: " + piece);
    at = i;
  }
  assert.ok(!html.includes("IGNORED"), "files outside ORDER stay out");
  assert.ok(!/type=["']?module/.test(html), "classic scripts only");
  assert.equal((html.match(/<style>/g) || []).length, 1);
});

test("a library started on first use is packed as inert text", (t) => {
  const dir = fixture({ ...BASE, "vendor-lazy.json": "{\"tab\": \"lib/tab.js\"}", "node_modules/lib/tab.js": "window.Tab = {};" });
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const { html } = assemble("nouveau", dir);
  const m = /<script([^>]*)>\/\* lib\/tab\.js \*\/\nwindow\.Tab = \{\};\n<\/script>/.exec(html);
  assert.ok(m, "library text present");
  assert.equal(m[1], ' type="text/plain" id="ov-lib-tab"');
  assert.ok(html.indexOf("window.Tab") < html.indexOf("var M = "), "before the application's scripts");
  for (const [name, lazy, re] of [
    ["a list, not an object", "[\"lib/tab.js\"]", /objet/],
    ["bad name", "{\"Tab x\": \"lib/tab.js\"}", /nom invalide/],
    ["outside node_modules", "{\"tab\": \"../src/app/z.js\"}", /invalide/],
    ["missing", "{\"tab\": \"lib/absent.js\"}", /absente/],
  ]) {
    const bad = fixture({ ...BASE, "vendor-lazy.json": lazy });
    t.after(() => fs.rmSync(bad, { recursive: true, force: true }));
    assert.throws(() => assemble("nouveau", bad), re, name);
  }
});

test("refused inputs", (t) => {
  const cases = [
    ["marker missing", { "src/app/index.html": "<html><!--OV:SCRIPTS--></html>" }, /OV:STYLES/],
    ["marker twice", { "src/app/index.html": "<!--OV:STYLES--><!--OV:STYLES--><!--OV:SCRIPTS-->" }, /OV:STYLES/],
    ["script closing early", { "src/app/m.js": "var s = '</script>';" }, /script/],
    ["library missing", { "vendor.json": "[\"lib/absent.js\"]" }, /absente/],
    ["library outside node_modules", { "vendor.json": "[\"../src/app/z.js\"]" }, /invalide/],
    ["ORDER names a missing file", { "src/net/ORDER": "nope.js\n" }, /absent/],
  ];
  for (const [name, over, re] of cases) {
    const dir = fixture({ ...BASE, ...over });
    t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
    assert.throws(() => assemble("nouveau", dir), re, name);
  }
  assert.throws(() => assemble("autre", root), /modèle inconnu/);
});

test("the real pages assemble", () => {
  const out = fs.mkdtempSync(path.join(os.tmpdir(), "ov-pages-"));
  try {
    for (const model of ["nouveau", "ancien"]) {
      const file = path.join(out, model + ".html");
      execFileSync(process.execPath, [path.join(root, "pages/build.mjs"), "--model", model, "--out", file]);
      const html = fs.readFileSync(file, "utf8");
      assert.ok(html.includes("window.OV_MODEL=" + JSON.stringify(model)));
      assert.ok(html.includes("window.OvNet = OvNet"), "network module present");
      assert.ok(!/<script[^>]+src=|<link[^>]+href=["']?https?:/i.test(html), "no outside resource");
      assert.ok(html.includes('<script type="text/plain" id="ov-lib-exceljs">'), "spreadsheet library kept inert");
    }
  } finally {
    fs.rmSync(out, { recursive: true, force: true });
  }
});
