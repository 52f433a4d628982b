#!/usr/bin/env bash
# ThreadSanitizer run: builds the server and the tests with OV_TSAN=ON in
# build-tsan, runs the tests that exercise concurrency (synchronisations,
# sessions and remote sign-ins, backups, upload passes, durable writes, the
# black-box runs of the real binary) and a short concurrent load (posts
# syncing, reserving and backing up at once) against the TSan binary.
# Fails on any ThreadSanitizer report.
#
# No suppressions are used. halt_on_error stays off so that one run lists
# every report; the exit status comes from scanning the reports.
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=${TSAN_BUILD_DIR:-build-tsan}
case $dir in /*) ;; *) dir="$PWD/$dir" ;; esac
jobs=${TSAN_JOBS:-6}
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
cmake -S . -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DOV_TSAN=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir" -j"$jobs"

reports=$(mktemp -d)
trap 'rm -rf "$reports"' EXIT
export TSAN_OPTIONS="halt_on_error=0 second_deadlock_stack=1 history_size=4 log_path=$reports/tsan"
# The TSan runtime of g++ 12 needs the classic address layout on kernels with
# many random mmap bits; setarch -R gives it when available.
run=()
if setarch "$(uname -m)" -R true 2>/dev/null; then run=(setarch "$(uname -m)" -R); fi

subset='Concurrent|Racing|Mix|Journal|Durability|SyncStore|SyncHandler|Sessions|Remote|BackupRun|BackupEncrypt|UploadPass|WriteDurable|Sealing|BlackBox|ServerStartup|ServerRouting|Https|Router'
status=0
echo "== ctest (ThreadSanitizer) : $subset"
(cd "$dir" && "${run[@]}" ctest --output-on-failure -j"$jobs" --timeout 900 -R "$subset") || status=1

echo "== charge concurrente (ThreadSanitizer)"
OV_SERVER_BINARY="$dir/orvane-server" "${run[@]}" node tests/load/schoolday.mjs \
  --posts=24 --seconds=25 --interval=60 --workers=2 || status=1

if ls "$reports"/tsan* >/dev/null 2>&1; then
  n=$(grep -c "WARNING: ThreadSanitizer" "$reports"/tsan* | awk -F: '{s+=$NF} END {print s+0}')
  if [ "$n" -gt 0 ]; then
    echo "ThreadSanitizer : $n rapport(s)"
    grep -h -A30 "WARNING: ThreadSanitizer" "$reports"/tsan* | head -300
    status=1
  fi
fi
[ $status -eq 0 ] && echo "ThreadSanitizer : aucun rapport"
exit $status
