#!/usr/bin/env bash
# The cost of durable replies: the school-day load at the forced rate (100
# posts, one synchronisation every 100 ms each, every reply checked) run with
# the store journal and without it (OV_JOURNAL=0), alternately, in one run.
# Prints a Markdown table: requests/s, latency of the synchronisations that
# bring operations (the ones that wait for the disk), of the polls and of the
# reservations, and the journal's disk syncs per second; then the ratios
# journal / no journal of the medians of the rounds.
#
#   bench/load/durability.sh [build folder] [seconds per run] [rounds]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
secs=${2:-30}
rounds=${3:-2}
case $build in /*) ;; *) build="$PWD/$build" ;; esac
export OV_SERVER_BINARY="$build/orvane-server"
[ -x "$OV_SERVER_BINARY" ] || { echo "serveur introuvable : $OV_SERVER_BINARY" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

echo "| réglage | tour | requêtes/s | sync avec opérations p50 / p99 (ms) | sync sans opération p50 / p99 (ms) | réservation p50 / p99 (ms) | synchronisations du disque/s |"
echo "|---|---|---|---|---|---|---|"
for r in $(seq 1 "$rounds"); do
  for j in 1 0; do
    node tests/load/schoolday.mjs --posts=100 --seconds="$secs" --interval=100 --backups=0 --journal="$j" \
      --json="$tmp/j$j-$r.json" >"$tmp/j$j-$r.log" 2>&1 ||
      { echo "échec (journal=$j, tour $r) :" >&2; tail -n 20 "$tmp/j$j-$r.log" >&2; exit 1; }
    node - "$tmp/j$j-$r.json" "$j" "$r" <<'JS'
const [path, j, r] = process.argv.slice(2);
const d = JSON.parse(require("fs").readFileSync(path, "utf8"));
const p = (k, q) => { const v = (d.latencyMs[k] || {})[q]; return v == null ? "-" : v.toFixed(1); };
console.log(`| ${j === "1" ? "journal" : "sans journal"} | ${r} | ${d.requestsPerSecond} | ` +
  `${p("sync avec opérations", "p50")} / ${p("sync avec opérations", "p99")} | ` +
  `${p("sync sans opération", "p50")} / ${p("sync sans opération", "p99")} | ` +
  `${p("reserve", "p50")} / ${p("reserve", "p99")} | ${j === "1" ? d.journalSyncsPerSecond : 0} |`);
JS
  done
done
echo
node - "$tmp" "$rounds" <<'JS'
const [dir, rounds] = process.argv.slice(2);
const fs = require("fs");
const med = (xs) => { const s = [...xs].sort((a, b) => a - b); return s.length % 2 ? s[s.length >> 1] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2; };
const get = (j, f) => med(Array.from({ length: Number(rounds) }, (_, i) => f(JSON.parse(fs.readFileSync(`${dir}/j${j}-${i + 1}.json`, "utf8")))));
const lat = (k, q) => (d) => d.latencyMs[k][q];
const rows = [
  ["débit (requêtes/s)", (d) => d.requestsPerSecond, "au moins 0,8"],
  ["sync avec opérations p50", lat("sync avec opérations", "p50"), ""],
  ["sync avec opérations p99", lat("sync avec opérations", "p99"), "au plus 1,5"],
  ["sync sans opération p99", lat("sync sans opération", "p99"), ""],
  ["réservation p99", lat("reserve", "p99"), ""],
];
console.log("| mesure (médiane des tours) | journal | sans journal | rapport journal / sans journal | objectif |");
console.log("|---|---|---|---|---|");
for (const [name, f, aim] of rows) {
  const a = get(1, f), b = get(0, f);
  console.log(`| ${name} | ${a.toFixed(1)} | ${b.toFixed(1)} | **${(a / b).toFixed(2)}** | ${aim} |`);
}
JS
