#!/usr/bin/env bash
# Installs what is missing, configures once and builds everything (program, tests, benches).
# Options given (-DNAME=VALUE) are handed to CMake's configure, which then runs again.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${DVH_BUILD_DIR:-$top/build}
prefix=$("$top/scripts/setup.sh")
if [ ! -f "$build/build.ninja" ] || [ $# -gt 0 ]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDVH_DEPS_PREFIX="$prefix" "$@"
fi
cmake --build "$build" -j "${DVH_JOBS:-$(nproc)}"
