#!/usr/bin/env bash
# Every benchmark of the project in one command, each with its anchor side by
# side, in a Release build with the benchmarks (default build-bench):
#   - bench/http_chooser.sh   chooser page over TLS, against nginx
#   - bench/sync_idle.sh      idle "api/sync" polls over TLS, against nginx
#   - bench/page_download.sh  the packed client page over TLS, against nginx
#   - every Google Benchmark binary bench/bench_* (JSON reading, encoding and
#     batch application against simdjson, ...)
#   - bench/load/backup_cost.mjs   one encrypted backup, against openssl kdf
#                                  (PBKDF2) and openssl speed (AES-256-GCM)
#   - bench/load/scaling.sh   cost by number of posts and by document size
#   - bench/load/durability.sh   durable replies against the same load without the journal
#   - bench/load/isolation.mjs   the other store, the chooser page and api/origin
#                                while one store takes 60 MiB batches
#   - any other bench/*.sh added later
# The whole output also goes to $OUT (default: a dated file in /tmp); the
# figures are summarised by hand in docs/performance.md.
#
#   bench/run-all.sh [build folder]
#   QUICK=1 bench/run-all.sh        shorter runs (for a first look)
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build-bench}
case $build in /*) ;; *) build="$root/$build" ;; esac
out=${OUT:-/tmp/orvane-bench-$(date -u +%Y%m%d-%H%M%S).txt}
jobs=${JOBS:-6}
quick=${QUICK:-}

exec > >(tee "$out") 2>&1
echo "# bench/run-all.sh — $(date -u '+%Y-%m-%d %H:%M UTC') — $(nproc) processeurs, charge $(cut -d' ' -f1-3 /proc/loadavg)"
echo "# commit $(git rev-parse --short HEAD 2>/dev/null), dossier $build"

export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DOV_BENCH=ON -DOV_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=Release >/dev/null || exit 1
cmake --build "$build" -j"$jobs" >/dev/null || { cmake --build "$build" -j"$jobs" 2>&1 | tail -n 30; exit 1; }
export OV_SERVER_BINARY="$build/orvane-server"

status=0
section() { echo; echo "## $*"; echo; }
run() {  # title, command...
  local title=$1; shift
  section "$title"
  echo "\$ $*"
  "$@" || { echo "(échec : $title)"; status=1; }
}

if [ -n "$quick" ]; then
  run "Page de choix (TLS, keep-alive) contre nginx" bench/http_chooser.sh "$build" 4 1
  run "Synchronisation au repos contre nginx" env DURATION=5 bench/sync_idle.sh "$build"
  run "Téléchargement de la page /nouveau/ contre nginx" bench/page_download.sh "$build" 4 8
else
  run "Page de choix (TLS, keep-alive) contre nginx" bench/http_chooser.sh "$build" 8 2
  run "Synchronisation au repos contre nginx" bench/sync_idle.sh "$build"
  run "Téléchargement de la page /nouveau/ contre nginx" bench/page_download.sh "$build" 10 8
fi

for b in "$build"/bench/bench_*; do
  [ -x "$b" ] || continue
  if [ -n "$quick" ]; then
    run "$(basename "$b") (Google Benchmark)" "$b" --benchmark_min_time=0.05
  else
    run "$(basename "$b") (Google Benchmark)" "$b"
  fi
done

rounds=5; [ -n "$quick" ] && rounds=3
run "Sauvegarde chiffrée contre OpenSSL" node bench/load/backup_cost.mjs --rounds="$rounds" --verify-bin="$build/bench/backup_verify"

if [ -n "$quick" ]; then
  run "Coût selon le nombre de postes et la taille du document" env POSTS="25 100" SIZES="1 5" bench/load/scaling.sh "$build" 10
else
  run "Coût selon le nombre de postes et la taille du document" bench/load/scaling.sh "$build" 30
fi
if [ -n "$quick" ]; then
  run "Coût des réponses durables (journal contre sans journal)" bench/load/durability.sh "$build" 10 1
else
  run "Coût des réponses durables (journal contre sans journal)" bench/load/durability.sh "$build" 20 2
fi

if [ -n "$quick" ]; then
  run "Isolation des magasins pendant des lots de 60 Mio" node bench/load/isolation.mjs --mib=20 --seconds=5
else
  run "Isolation des magasins pendant des lots de 60 Mio" node bench/load/isolation.mjs --mib=60 --seconds=15
fi

# Benchmarks added later by others.
for s in bench/*.sh; do
  case $(basename "$s") in run-all.sh|http_chooser.sh|sync_idle.sh|page_download.sh) continue ;; esac
  run "$(basename "$s")" "$s" "$build"
done

echo
echo "# sortie complète : $out"
exit $status
