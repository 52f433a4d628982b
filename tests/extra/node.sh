#!/usr/bin/env bash
# The pages' own tests (node:test): pure document functions and page assembly.
set -euo pipefail
cd "$(dirname "$0")/../.."
exec node --test tests/node/
