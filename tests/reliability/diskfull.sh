#!/usr/bin/env bash
# Disk full on a small tmpfs (needs root to mount; skipped otherwise).
# The binary: $OV_SERVER_BINARY, else build/orvane-server.
set -euo pipefail
cd "$(dirname "$0")/../.."
exec node tests/reliability/diskfull.mjs "$@"
