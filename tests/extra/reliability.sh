#!/usr/bin/env bash
# Short reliability run of the real server (about four minutes): kills under
# a write load, slow and hostile clients and floods, disk full (skipped when a tmpfs
# cannot be mounted). The long runs: tests/reliability/*.sh, tests/load/*.sh.
# The binary: $OV_SERVER_BINARY, else build/orvane-server.
set -euo pipefail
cd "$(dirname "$0")/../.."
export OV_SERVER_BINARY=${OV_SERVER_BINARY:-$PWD/build/orvane-server}
status=0
echo "-- arrêts brutaux"
node tests/reliability/crash.mjs --kills=10 --budget=90 || status=1
echo "-- clients lents et hostiles"
node tests/reliability/hostile.mjs --slow=150 --silent=20 || status=1
echo "-- disque plein"
node tests/reliability/diskfull.mjs || status=1
exit $status
