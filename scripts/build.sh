#!/usr/bin/env bash
# Installs what is missing, configures once and builds everything (program, tests, benches).
# Options given (-DNAME=VALUE) are handed to CMake's configure, which then runs again.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${DVH_BUILD_DIR:-$top/build}
prefix=$("$top/scripts/setup.sh")
# A compiler cache, where the machine has one, makes a second checkout's build mostly hits.
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(dirname "$top")} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
fi
if [ ! -f "$build/build.ninja" ] || [ $# -gt 0 ]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDVH_DEPS_PREFIX="$prefix" \
    "${launcher[@]}" "$@"
fi
cmake --build "$build" -j "${DVH_JOBS:-$(nproc)}"
