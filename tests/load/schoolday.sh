#!/usr/bin/env bash
# A school day compressed: 100 posts exchanging and editing at a high rate for
# three minutes with reservations and backups; every copy checked at the end.
# Usage: tests/load/schoolday.sh [--posts=100] [--seconds=180] [--interval=100] [--json=out.json]
# Soak: tests/load/schoolday.sh --seconds=900 --series --json=soak.json
# The binary: $OV_SERVER_BINARY, else build/orvane-server.
set -euo pipefail
cd "$(dirname "$0")/../.."
exec node tests/load/schoolday.mjs "$@"
