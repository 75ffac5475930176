#!/usr/bin/env bash
# Builds everything and runs every test. Windows and the renderer run for real on a virtual
# X display (Xvfb) and Mesa's CPU Vulkan driver.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${DVH_BUILD_DIR:-$top/build}
"$top/scripts/build.sh"
export VK_ICD_FILENAMES=${VK_ICD_FILENAMES:-/usr/share/vulkan/icd.d/lvp_icd.x86_64.json}
cd "$build"
exec xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j "$(nproc)" "$@"
