// Contextual help: every screen finds its sections of the guide.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import { createRequire } from "node:module";

const require = createRequire(import.meta.url);
const H = require("../../pages/src/app/08-help.js");

// The section titles of the guide as the pages declare them.
function guideTitles() {
  const dir = new URL("../../pages/src/app/", import.meta.url);
  const titles = new Set();
  for (const f of fs.readdirSync(dir).filter((x) => x.endsWith(".js"))) {
    const text = fs.readFileSync(new URL(f, dir), "utf8");
    for (const m of text.matchAll(/^\s*(?:App\.guideMore\.push\()?\["([^"]+)", \[$/gm)) titles.add(m[1]);
  }
  return titles;
}

test("every topic is a section of the guide, and of the user guide document", () => {
  const titles = guideTitles();
  const doc = fs.readFileSync(new URL("../../docs/user-guide.md", import.meta.url), "utf8");
  for (const [view, topics] of Object.entries(H.TOPICS))
    for (const t of topics) {
      assert.ok(titles.has(t), view + " : « " + t + " » absent du guide affiché");
      assert.ok(doc.includes("\n## " + t + "\n"), view + " : « " + t + " » absent de docs/user-guide.md");
    }
});

test("every screen of the menu has its own sections of the guide", () => {
  const core = fs.readFileSync(new URL("../../pages/src/app/20-core.js", import.meta.url), "utf8");
  const groups = core.match(/var GROUPS = \[([\s\S]*?)\n  \];/);
  assert.ok(groups, "menu introuvable dans 20-core.js");
  const views = [...groups[1].matchAll(/\[\s*"[^"]+",\s*\[([^\]]*)\]\]/g)].flatMap((m) => [...m[1].matchAll(/"([a-z]+)"/g)].map((x) => x[1]));
  assert.ok(views.length > 40, "écrans du menu : " + views.length);
  const missing = views.filter((v) => !(H.TOPICS[v] || []).length);
  assert.deepEqual(missing, []);
});

test("sections for a screen", () => {
  const secs = [["Principe", ["a"]], ["Présences", ["b"]], ["Bulletins", ["c"]]];
  const cases = [["bulletins", ["Bulletins", "Présences"]], ["presences", ["Présences"]], ["inconnu", ["Principe"]], ["statistiques", ["Principe"]]];
  for (const [view, want] of cases) assert.deepEqual(H.sectionsFor(view, secs).map((s) => s[0]), want, view);
});
