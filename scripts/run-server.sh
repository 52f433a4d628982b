#!/usr/bin/env bash
# Installs what is missing, builds and starts the server (arguments are passed on, e.g. --port=47840).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build -DOV_TESTS=OFF
exec build/orvane-server "$@"
