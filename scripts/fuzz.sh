#!/usr/bin/env bash
# Builds the fuzzing tree (clang; libFuzzer coverage, AddressSanitizer and UndefinedBehaviorSanitizer
# over every project file) and runs one fuzz target for SECONDS over a work copy of its seeds, so
# that the inputs libFuzzer adds never land in the source tree. Crashes are written beside it.
# Usage: scripts/fuzz.sh TARGET SECONDS [libFuzzer option...]
#   e.g. scripts/fuzz.sh fuzz_zip_reader 600 -jobs=1
# DVH_FUZZ_BUILD_DIR picks the tree (default build-fuzz), DVH_FUZZ_BUILD_JOBS the build's jobs.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [ $# -lt 2 ]; then
  echo "usage: $0 TARGET SECONDS [libFuzzer option...]" >&2
  exit 2
fi
target=$1 seconds=$2
shift 2
build=${DVH_FUZZ_BUILD_DIR:-$top/build-fuzz}
prefix=$("$top/scripts/setup.sh" --fuzz)

mkdir -p "$build"
if [ ! -f "$build/build.ninja" ]; then
  launcher=()
  if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  flock "$build/.fuzz-build.lock" cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDVH_DEPS_PREFIX="$prefix" \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DDVH_FUZZ=ON "${launcher[@]}" >&2
fi
# Several runs may start at once; one configure or build at a time.
flock "$build/.fuzz-build.lock" cmake --build "$build" -j "${DVH_FUZZ_BUILD_JOBS:-5}" --target "$target" >&2

info=$build/fuzz/$target.txt
[ -f "$info" ] || { echo "$target is not a fuzz target" >&2; exit 2; }
binary=$(sed -n 1p "$info")
max_len=$(sed -n 2p "$info")
corpus=$build/fuzz-corpus/$target
artifacts=$build/fuzz-artifacts/$target
mkdir -p "$corpus" "$artifacts"
# Seeds join the corpus under their content's digest, as libFuzzer names its own inputs.
while IFS= read -r seed; do
  [ -n "$seed" ] || continue
  if [ -d "$seed" ]; then
    files=("$seed"/*)
  else
    files=("$seed")
  fi
  for file in "${files[@]}"; do
    [ -f "$file" ] || { echo "$target: seed $file is missing" >&2; exit 1; }
    cp "$file" "$corpus/$(sha1sum "$file" | cut -c1-40)"
  done
done < <(sed -n '3,$p' "$info")

# The archive readers' targets run under a bound of memory and time, so that an input that costs
# a reader more than it holds is a finding: more than 256 MiB in one allocation (what a hostile
# package may cost at most, and the largest model or window a RAR stream may declare; libFuzzer
# flags an allocation of the limit itself, hence 257), 1 GiB of the process (the sanitizers'
# shadow and the corpus besides), and 2 s an input (a second at most outside the sanitizers,
# which slow a reader to a half or a third).
rss=2048
case $target in
  fuzz_zip_reader | fuzz_seven_zip_reader | fuzz_seven_zip_header | fuzz_seven_zip_header_sdk | fuzz_rar_reader | \
  fuzz_rar_unpack | \
  fuzz_zip_staging)
    rss=1024 bounds=(-malloc_limit_mb=257 -timeout=2) ;;
  *) bounds=() ;;
esac
options=(-max_total_time="$seconds" -rss_limit_mb="$rss" "${bounds[@]}" -print_final_stats=1
         -artifact_prefix="$artifacts/")
[ "$max_len" = 0 ] || options+=(-max_len="$max_len")
# libFuzzer writes its -jobs logs (fuzz-N.log) into the working folder.
cd "$artifacts"
exec "$binary" "${options[@]}" "$@" "$corpus" 2>&1
