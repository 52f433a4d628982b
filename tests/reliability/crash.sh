#!/usr/bin/env bash
# Kills the real server with SIGKILL at random moments under a write load and
# checks what survives (at least 50 kills, about 5 minutes at most).
# Usage: tests/reliability/crash.sh [--kills=50] [--budget=300] [--writers=4]
# The binary: $OV_SERVER_BINARY, else build/orvane-server.
set -euo pipefail
cd "$(dirname "$0")/../.."
exec node tests/reliability/crash.mjs --kills=50 --budget=300 "$@"
