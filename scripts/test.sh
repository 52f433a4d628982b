#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: the C++ suite (ctest),
# the same suite under AddressSanitizer and UndefinedBehaviorSanitizer, the
# pages' own tests (node:test) and the browser tests (Playwright + chromium).
# The production code builds with -Werror (OV_WERROR), with g++ and with clang;
# the clang build also checks the lock annotations (OV_THREAD_SAFETY).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc)

echo "== build"
scripts/build.sh build -DOV_WERROR=ON
echo "== build (clang, production code only, warnings as errors, lock annotations checked)"
scripts/build.sh build-clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DOV_TESTS=OFF -DOV_WERROR=ON -DOV_THREAD_SAFETY=ON
echo "== ctest"
(cd build && ctest --output-on-failure -j"$jobs" --timeout 600)

echo "== build (ASan + UBSan)"
scripts/build.sh build-asan -DOV_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DOV_WERROR=ON
echo "== ctest (ASan + UBSan)"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j"$jobs" --timeout 900)

for extra in tests/extra/*.sh; do
  [ -e "$extra" ] || continue
  echo "== $extra"
  bash "$extra"
done
echo "== tous les tests sont passés"
