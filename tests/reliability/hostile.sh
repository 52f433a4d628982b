#!/usr/bin/env bash
# Slow and hostile clients against the real server (about one minute).
# Usage: tests/reliability/hostile.sh [--slow=500] [--silent=50] [--flood=3000] [--json=out.json]
# The binary: $OV_SERVER_BINARY, else build/orvane-server.
set -euo pipefail
cd "$(dirname "$0")/../.."
exec node tests/reliability/hostile.mjs "$@"
