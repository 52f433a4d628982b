#!/usr/bin/env bash
# Installs, by package name, everything the build, the tests and the
# benchmarks need. Safe to run again: only what is missing is installed.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  build-essential g++ cmake ninja-build ccache pkg-config
  libboost1.81-dev libssl-dev libsimdjson-dev libcurl4-openssl-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  nodejs chromium rclone
  nginx wrk curl openssl
  libjemalloc-dev
  dpkg-dev fakeroot
)

missing=()
for p in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installation des paquets manquants : ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# JavaScript dependencies of the pages and their tests (pinned by package-lock.json).
if [ -f pages/package.json ]; then
  if [ ! -d pages/node_modules ] || [ pages/package-lock.json -nt pages/node_modules/.package-lock.json ]; then
    (cd pages && npm ci --no-audit --no-fund)
  fi
fi
