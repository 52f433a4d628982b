// Opening time of assembled pages: each HTML file is loaded from disk in
// headless Chromium, DOMContentLoaded measured, median of the rounds.
//
//   node bench/page/page_open.mjs [--rounds 7] FILE.html [FILE.html...]
//
// A figure for docs/performance.md, never a test: rounds of the files are
// interleaved so that the machine's load touches them alike.
import path from "node:path";
import { pathToFileURL } from "node:url";
import { launchBrowser } from "../../tests/browser/harness.mjs";

const argv = process.argv.slice(2);
let rounds = 7;
if (argv[0] === "--rounds") { rounds = Number(argv[1]); argv.splice(0, 2); }
if (!argv.length) { process.stderr.write("usage : node bench/page/page_open.mjs [--rounds N] FICHIER.html...\n"); process.exit(2); }

const browser = await launchBrowser();
const times = argv.map(() => []);
try {
  for (let r = 0; r < rounds; r++) {
    for (let i = 0; i < argv.length; i++) {
      const ctx = await browser.newContext();
      const page = await ctx.newPage();
      await page.goto(pathToFileURL(path.resolve(argv[i])).href, { waitUntil: "load" });
      times[i].push(await page.evaluate(() => {
        const n = performance.getEntriesByType("navigation")[0];
        return n.domContentLoadedEventEnd - n.startTime;
      }));
      await ctx.close();
    }
  }
} finally {
  await browser.close();
}
const median = (a) => { const s = a.slice().sort((x, y) => x - y); return s[Math.floor(s.length / 2)]; };
argv.forEach((f, i) => process.stdout.write(path.basename(f) + " : médiane " + median(times[i]).toFixed(0) + " ms (" +
  times[i].map((x) => x.toFixed(0)).join(", ") + ")\n"));
