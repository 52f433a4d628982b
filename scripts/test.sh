#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: the C++ suite (ctest),
# the same suite under AddressSanitizer and UndefinedBehaviorSanitizer, the
# pages' own tests (node:test) and the browser tests (Playwright + chromium).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc)

echo "== build"
scripts/build.sh build
echo "== ctest"
(cd build && ctest --output-on-failure -j"$jobs" --timeout 600)

echo "== build (ASan + UBSan)"
scripts/build.sh build-asan -DOV_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
echo "== ctest (ASan + UBSan)"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j"$jobs" --timeout 900)

for extra in tests/extra/*.sh; do
  [ -e "$extra" ] || continue
  echo "== $extra"
  bash "$extra"
done
echo "== tous les tests sont passés"
