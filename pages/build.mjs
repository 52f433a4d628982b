// Assembles one client page (one self-contained HTML document) from pages/src:
//
//   node pages/build.mjs --model nouveau|ancien --out FILE [--deps FILE]
//
// The template pages/src/app/index.html carries two markers: <!--OV:STYLES-->
// becomes one <style> with pages/src/app/*.css (sorted by name) and
// <!--OV:SCRIPTS--> becomes classic <script> elements: the model, then
// pages/src/net/*.js in the order of pages/src/net/ORDER, then the libraries
// listed in pages/vendor.json (paths under pages/node_modules), then the
// libraries of pages/vendor-lazy.json kept as inert text, then
// pages/src/app/*.js sorted by name. With --deps the list of files read is
// written too (one path a line).
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const MODELS = ["nouveau", "ancien"];

function fail(msg) {
  process.stderr.write("build.mjs : " + msg + "\n");
  process.exit(1);
}

function args(argv) {
  const out = {};
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (a === "--model" || a === "--out" || a === "--deps") {
      if (i + 1 >= argv.length) fail("valeur manquante après " + a);
      out[a.slice(2)] = argv[++i];
    } else fail("argument inconnu : " + a);
  }
  return out;
}

function listDir(dir, ext) {
  if (!fs.existsSync(dir)) return [];
  return fs
    .readdirSync(dir)
    .filter((f) => f.endsWith(ext) && fs.statSync(path.join(dir, f)).isFile())
    .sort((a, b) => (a < b ? -1 : a > b ? 1 : 0))
    .map((f) => path.join(dir, f));
}

// A script's text must not close its own element early.
function scriptText(text, file) {
  if (/<\/script/i.test(text)) throw new Error(file + " contient « </script » : écrivez-le \"<\\/script\"");
  return text;
}

function styleText(text, file) {
  if (/<\/style/i.test(text)) throw new Error(file + " contient « </style »");
  return text;
}

// The template used until the application's own one exists.
const MINIMAL_TEMPLATE = `<!doctype html>
<html lang="fr">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width,initial-scale=1">
<title>Orvane</title>
<!--OV:STYLES-->
</head>
<body>
<h1 data-t="modele">Orvane — modèle « {{MODEL}} »</h1>
<p>Application de l'école : cette page sera remplacée par le logiciel complet.</p>
<!--OV:SCRIPTS-->
<script>
if (window.OvNet) OvNet.boot({
  start: function () { document.body.setAttribute("data-demarre", "1"); },
  redraw: function () {},
  busy: function () { return false; },
  userName: function () { return ""; },
  journal: function () {}
});
</script>
</body>
</html>
`;

export function assemble(model, root = here) {
  if (!MODELS.includes(model)) throw new Error("modèle inconnu : " + model);
  const src = path.join(root, "src");
  const appDir = path.join(src, "app");
  const netDir = path.join(src, "net");
  const deps = [];
  const read = (f) => {
    deps.push(f);
    return fs.readFileSync(f, "utf8");
  };

  const tplPath = path.join(appDir, "index.html");
  const template = fs.existsSync(tplPath) ? read(tplPath) : MINIMAL_TEMPLATE.replaceAll("{{MODEL}}", model);
  for (const marker of ["<!--OV:STYLES-->", "<!--OV:SCRIPTS-->"]) {
    const n = template.split(marker).length - 1;
    if (n !== 1) throw new Error("le gabarit doit contenir une fois " + marker + " (trouvé " + n + " fois)");
  }

  const css = listDir(appDir, ".css")
    .map((f) => "/* " + path.basename(f) + " */\n" + styleText(read(f), f))
    .join("\n");
  const styles = "<style>\n" + css + "\n</style>";

  const scripts = ["<script>window.OV_MODEL=" + JSON.stringify(model) + ";</script>"];
  const orderPath = path.join(netDir, "ORDER");
  if (fs.existsSync(orderPath)) {
    const names = read(orderPath)
      .split("\n")
      .map((l) => l.trim())
      .filter((l) => l && !l.startsWith("#"));
    for (const name of names) {
      const f = path.join(netDir, name);
      if (!fs.existsSync(f)) throw new Error("ORDER cite un fichier absent : " + name);
      scripts.push("<script>/* net/" + name + " */\n" + scriptText(read(f), f) + "\n</script>");
    }
  }
  const vendorPath = path.join(root, "vendor.json");
  if (fs.existsSync(vendorPath)) {
    const list = JSON.parse(read(vendorPath));
    if (!Array.isArray(list)) throw new Error("vendor.json doit être un tableau de chemins");
    for (const rel of list) {
      if (typeof rel !== "string" || rel.split(/[\\/]/).includes("..") || path.isAbsolute(rel))
        throw new Error("chemin invalide dans vendor.json : " + rel);
      const f = path.join(root, "node_modules", rel);
      if (!fs.existsSync(f))
        throw new Error("bibliothèque absente : " + f + " (lancez scripts/setup.sh, qui fait npm ci dans pages/)");
      scripts.push("<script>/* " + rel + " */\n" + scriptText(read(f), f) + "\n</script>");
    }
  }
  // Libraries started on first use: their text is in the page but inert
  // (a script of type text/plain, id "ov-lib-<name>"); the application
  // evaluates it the first time it needs the library.
  const lazyPath = path.join(root, "vendor-lazy.json");
  if (fs.existsSync(lazyPath)) {
    const map = JSON.parse(read(lazyPath));
    if (!map || typeof map !== "object" || Array.isArray(map)) throw new Error("vendor-lazy.json doit être un objet nom → chemin");
    for (const [name, rel] of Object.entries(map)) {
      if (!/^[a-z0-9-]+$/.test(name)) throw new Error("nom invalide dans vendor-lazy.json : " + name);
      if (typeof rel !== "string" || rel.split(/[\\/]/).includes("..") || path.isAbsolute(rel))
        throw new Error("chemin invalide dans vendor-lazy.json : " + rel);
      const f = path.join(root, "node_modules", rel);
      if (!fs.existsSync(f))
        throw new Error("bibliothèque absente : " + f + " (lancez scripts/setup.sh, qui fait npm ci dans pages/)");
      scripts.push("<script type=\"text/plain\" id=\"ov-lib-" + name + "\">/* " + rel + " */\n" + scriptText(read(f), f) + "\n</script>");
    }
  }
  for (const f of listDir(appDir, ".js"))
    scripts.push("<script>/* app/" + path.basename(f) + " */\n" + scriptText(read(f), f) + "\n</script>");

  // split/join rather than replace: "$" in the inserted text stays as it is.
  const html = template
    .split("<!--OV:STYLES-->")
    .join(styles)
    .split("<!--OV:SCRIPTS-->")
    .join(scripts.join("\n"));
  return { html, deps };
}

function isMain() {
  try {
    return !!process.argv[1] && fs.realpathSync(process.argv[1]) === fs.realpathSync(fileURLToPath(import.meta.url));
  } catch (e) {
    return false;
  }
}

if (isMain()) {
  const a = args(process.argv.slice(2));
  if (!a.model || !a.out) fail("usage : node pages/build.mjs --model nouveau|ancien --out FICHIER [--deps FICHIER]");
  let res;
  try {
    res = assemble(a.model);
  } catch (e) {
    fail(e.message);
  }
  const write = (file, text) => {
    fs.mkdirSync(path.dirname(path.resolve(file)), { recursive: true });
    const tmp = file + ".tmp";
    fs.writeFileSync(tmp, text);
    fs.renameSync(tmp, file);
  };
  write(a.out, res.html);
  if (a.deps) write(a.deps, res.deps.join("\n") + "\n");
}
