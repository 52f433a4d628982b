#!/usr/bin/env bash
# Builds the Debian package of the server, orvane-serveur_<version>_amd64.deb,
# from the same CMake build as the binary, and prints its path on the last line.
# Usage: scripts/package.sh [--build-dir=DIR] [--version=X.Y.Z] [--output=DIR]
#   --build-dir  build folder (default build-deb: a release build without the
#                tests; an existing build folder is reused as it is configured)
#   --version    package version (default: OV_PACKAGE_VERSION of the build)
#   --output     folder for the .deb (default DIR/paquets)
# Installation: apt install ./orvane-serveur_<version>_amd64.deb (docs/installation.md).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build-deb version='' out=''
for a in "$@"; do
  case $a in
    --build-dir=*) dir=${a#*=} ;;
    --version=*) version=${a#*=} ;;
    --output=*) out=${a#*=} ;;
    *) echo "argument inconnu : $a" >&2; exit 2 ;;
  esac
done
case $dir in /*) ;; *) dir="$PWD/$dir" ;; esac
out=${out:-$dir/paquets}
case $out in /*) ;; *) out="$PWD/$out" ;; esac
for tool in cpack dpkg-deb dpkg-shlibdeps; do
  command -v "$tool" >/dev/null || { echo "outil absent : $tool (scripts/setup.sh l'installe)" >&2; exit 1; }
done

export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
if [ ! -f "$dir/CMakeCache.txt" ]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
    -DCMAKE_BUILD_TYPE=Release -DOV_TESTS=OFF >/dev/null
else
  cmake -S . -B "$dir" >/dev/null
fi
cmake --build "$dir" -j"${OV_JOBS:-$(nproc)}" --target orvane-server

mkdir -p "$out"
args=(--config "$dir/CPackConfig.cmake" -B "$out")
[ -n "$version" ] && args+=(-D "CPACK_PACKAGE_VERSION=$version")
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! cpack "${args[@]}" >"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi
rm -rf "$out/_CPack_Packages"
deb=$(sed -n 's/^CPack: - package: \(.*\.deb\) generated\.$/\1/p' "$log" | tail -n 1)
[ -n "$deb" ] && [ -f "$deb" ] || { cat "$log" >&2; echo "paquet introuvable" >&2; exit 1; }
echo "$deb"
