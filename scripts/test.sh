#!/usr/bin/env bash
# Builds everything and runs every test. Windows and the renderer run for real on a virtual
# X display (Xvfb) and Mesa's CPU Vulkan driver.
#   scripts/test.sh [--sanitize=address,undefined | --sanitize=thread] [ctest options...]
# --sanitize builds into a folder of its own (build-asan, build-tsan) with every target
# instrumented and runs the suite with leak checking on; thread runs the suites labelled
# "threads".
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
sanitize=
ctest_args=()
for arg in "$@"; do
  case $arg in
    --sanitize=*) sanitize=${arg#--sanitize=} ;;
    *) ctest_args+=("$arg") ;;
  esac
done

configure=()
if [ -n "$sanitize" ]; then
  case ,$sanitize, in
    *,thread,*) folder=build-tsan ctest_args=(-L threads "${ctest_args[@]}") ;;
    ,address,undefined, | ,undefined,address,) folder=build-asan ;;
    *) folder=build-san-${sanitize//,/-} ;;
  esac
  # Never the folder of the plain build, even when DVH_BUILD_DIR names it.
  export DVH_BUILD_DIR=$top/$folder
  configure=(-DDVH_SANITIZE="$sanitize")
  # Findings end the test that met them; leaks inside third-party libraries are suppressed by
  # library in one file, never by our own functions.
  supp=$top/tests/sanitizers
  export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
  export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
  export TSAN_OPTIONS="suppressions=$supp/tsan.supp:halt_on_error=1:second_deadlock_stack=1${TSAN_OPTIONS:+:$TSAN_OPTIONS}"
fi
build=${DVH_BUILD_DIR:-$top/build}
"$top/scripts/build.sh" "${configure[@]}"
export VK_ICD_FILENAMES=${VK_ICD_FILENAMES:-/usr/share/vulkan/icd.d/lvp_icd.x86_64.json}
cd "$build"
# -noreset: Xvfb otherwise resets when its last client leaves and refuses the next one meanwhile.
suite=(xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" ctest --output-on-failure -j "${DVH_JOBS:-$(nproc)}"
  "${ctest_args[@]}")

# The suite runs in a network namespace of its own that holds only loopback, so a test that
# reaches past loopback fails instead of touching the network; the build above still may fetch.
# Root makes one directly; another user makes a user namespace first and takes its own id back
# inside it, so the tests see the user they run as. DVH_TEST_NETWORK=host skips it.
lo_up='ip link set lo up && exec "$@"'
if [ "${DVH_TEST_NETWORK:-}" = host ]; then
  echo "test: DVH_TEST_NETWORK=host: the suite runs with the machine's network" >&2
elif [ "$(id -u)" -eq 0 ] && unshare -n sh -c "$lo_up" sh true 2>/dev/null; then
  echo "test: the suite runs in a network namespace that holds only loopback" >&2
  exec unshare -n sh -c "$lo_up" sh "${suite[@]}"
elif unshare -rn sh -c "$lo_up" sh unshare -U --map-user="$(id -u)" --map-group="$(id -g)" true 2>/dev/null; then
  echo "test: the suite runs in a network namespace that holds only loopback" >&2
  exec unshare -rn sh -c "$lo_up" sh unshare -U --map-user="$(id -u)" --map-group="$(id -g)" "${suite[@]}"
else
  echo "test: no network namespace can be made here (unshare -n); the suite runs with the machine's network" >&2
fi
exec "${suite[@]}"
