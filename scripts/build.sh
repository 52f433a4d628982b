#!/usr/bin/env bash
# Builds into the given folder (default build/) with the given extra CMake options.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}; shift || true
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
cmake -S . -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER_LAUNCHER=ccache "$@" >/dev/null
cmake --build "$dir" -j"$(nproc)"
