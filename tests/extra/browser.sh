#!/usr/bin/env bash
# Browser tests: the real server binary (build/orvane-server, or OV_SERVER_BINARY)
# driven through Debian's chromium with playwright-core. Loopback only.
set -euo pipefail
cd "$(dirname "$0")/../.."
export OV_SERVER_BINARY="${OV_SERVER_BINARY:-$PWD/build/orvane-server}"
if [ ! -x "$OV_SERVER_BINARY" ]; then
  echo "binaire du serveur absent : $OV_SERVER_BINARY" >&2
  exit 1
fi
if [ ! -d pages/node_modules/playwright-core ]; then
  (cd pages && npm ci --no-audit --no-fund)
fi
# A test file that never ends (a browser left running) fails the run instead
# of holding it for ever.
exec timeout --kill-after=30 "${OV_BROWSER_TIMEOUT:-3000}" node --test --test-concurrency=2 tests/browser/
