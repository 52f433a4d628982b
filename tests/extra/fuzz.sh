#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz and runs each for about
# 20 seconds from a small seed corpus. See tests/fuzz/CMakeLists.txt for
# running them at length.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
dir=${FUZZ_BUILD_DIR:-build-fuzz}
secs=${FUZZ_SECONDS:-20}
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DOV_FUZZ=ON -DOV_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir" -j"${FUZZ_JOBS:-6}" --target fuzz_json fuzz_sync

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/json" "$work/sync"
# Seeds: a few documents and synchronisation bodies.
printf '%s' '{"a":[1,2.5,-3e-7,true,null,"\u00e9<&>"],"b":{"c":{}}}' >"$work/json/1"
printf '%s' '[[[[]]],{"":""},1e21,"\ud83d\ude00"]' >"$work/json/2"
printf '%s' '{"cid":"A","since":0,"user":"Ana","chk":true,"ops":[{"p":["eleves",{"i":1},"nom"],"v":"b"},{"p":["eleves",{"i":"9"}],"v":{"id":9}},{"p":["journal",{"j":"T|U|A|D"}],"d":true},{"p":["seq","recu"],"v":3,"m":true}]}' >"$work/sync/1"
printf '%s' '{"cid":"B","since":2,"ops":[{"p":["eleves",{"i":2},"notes",{"i":1}],"d":true},{"p":["eleves",{"i":2},"id"],"v":1},{"p":["eleves",{"i":1}],"d":true},{"p":["eleves"],"v":[{"id":1}]}]}' >"$work/sync/2"

# Inputs that crash are kept in $dir/fuzz-artifacts (replay: fuzz_X FILE).
mkdir -p "$dir/fuzz-artifacts"
for t in json sync; do
  echo "== fuzz_$t (${secs} s)"
  (cd "$work" && "$root/$dir/tests/fuzz/fuzz_$t" "$work/$t" -max_total_time="$secs" -max_len=8192 \
     -artifact_prefix="$root/$dir/fuzz-artifacts/$t-" -print_final_stats=1 2>&1 | tail -n 12)
done
