#!/usr/bin/env bash
# How the cost of the synchronisation service grows with the number of posts
# and with the size of the document: runs the school-day load
# (tests/load/schoolday.mjs, every reply and copy checked) for each setting
# and prints one Markdown table row per run: requests/s, server processor
# time per request, latency percentiles of the synchronisations, memory.
# The explicit backup calls of the school day are left out (--backups=0) so
# that the processor time is that of the synchronisations; the automatic
# backup still runs once a minute.
#
#   bench/load/scaling.sh [build folder] [seconds per run]
#   POSTS="25 50 100 200 400" SIZES="1 5 20" bench/load/scaling.sh build-bench 30
# POSTS="" runs the document sizes only.
# SIZES are MiB of generated school document (needs gen_school of a build
# made with -DOV_BENCH=ON; skipped when it is missing).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
secs=${2:-30}
posts_list=${POSTS-"25 50 100 200 400"}
sizes=${SIZES:-"1 5 20"}
case $build in /*) ;; *) build="$PWD/$build" ;; esac
export OV_SERVER_BINARY="$build/orvane-server"
[ -x "$OV_SERVER_BINARY" ] || { echo "serveur introuvable : $OV_SERVER_BINARY" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

row() {  # label, json file
  node - "$1" "$2" <<'JS'
const [label, path] = process.argv.slice(2);
const d = JSON.parse(require("fs").readFileSync(path, "utf8"));
const lat = d.latencyMs;
const p = (k, q) => { const v = (lat[k] || {})[q]; return v == null ? "-" : v.toFixed(1); };
console.log(`| ${label} | ${d.posts} | ${Math.trunc(d.requestsPerSecond)} | ${d.serverCpuMsPerRequest.toFixed(3)} | ` +
  `${p("sync sans opération", "p50")} / ${p("sync sans opération", "p99")} / ${p("sync avec opérations", "p99")} | ` +
  `${p("sync avec empreintes", "p50")} / ${p("sync avec empreintes", "p99")} | ` +
  `${Math.floor(d.docBytes.nouveau / 1024)} | ${Math.floor(d.rssKiB.max / 1024)} |`);
JS
}
header() {
  echo "| réglage | postes | requêtes/s | ms processeur/requête | sync repos p50 / p99 / avec opérations p99 (ms) | sync + empreintes p50 / p99 (ms) | document (Kio) | RSS max (Mio) |"
  echo "|---|---|---|---|---|---|---|---|"
}

echo "### Nombre de postes (rythme réel : une synchronisation toutes les 2,5 s, empreintes toutes les 20 s)"
echo
header
for n in $posts_list; do
  node tests/load/schoolday.mjs --posts="$n" --seconds="$secs" --interval=2500 --backups=0 --json="$tmp/p$n.json" >"$tmp/p$n.log" 2>&1 ||
    { echo "échec avec $n postes :" >&2; tail -n 20 "$tmp/p$n.log" >&2; exit 1; }
  row "2,5 s" "$tmp/p$n.json"
done
echo
echo "### Nombre de postes (rythme forcé : une synchronisation toutes les 100 ms par poste)"
echo
header
for n in $posts_list; do
  node tests/load/schoolday.mjs --posts="$n" --seconds="$secs" --interval=100 --backups=0 --json="$tmp/f$n.json" >"$tmp/f$n.log" 2>&1 ||
    { echo "échec avec $n postes :" >&2; tail -n 20 "$tmp/f$n.log" >&2; exit 1; }
  row "100 ms" "$tmp/f$n.json"
done

gen="$build/bench/gen_school"
if [ -x "$gen" ]; then
  echo
  echo "### Taille du document (50 postes, une synchronisation toutes les 250 ms)"
  echo
  header
  for s in $sizes; do
    "$gen" "$tmp/school$s.json" "$s" >/dev/null
    node tests/load/schoolday.mjs --posts=50 --seconds="$secs" --interval=250 --backups=0 --preload="$tmp/school$s.json" \
      --json="$tmp/s$s.json" >"$tmp/s$s.log" 2>&1 ||
      { echo "échec avec $s Mio :" >&2; tail -n 20 "$tmp/s$s.log" >&2; exit 1; }
    row "$s Mio" "$tmp/s$s.json"
  done
else
  echo
  echo "(taille du document : $gen absent, construire avec -DOV_BENCH=ON)"
fi
