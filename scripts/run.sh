#!/usr/bin/env bash
# Builds the program and starts it with the given options.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${DVH_BUILD_DIR:-$top/build}
"$top/scripts/build.sh" >&2
exec "$build/src/host/entry/dravenholt_vozeva" "$@"
