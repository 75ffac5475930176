#!/usr/bin/env bash
# Clones the current commit into a deep folder, one whose path is at least 200 characters long
# and holds spaces and non-ASCII letters, as a user's desktop or downloads folder may, and runs
# the README's test command (scripts/test.sh) from that clone. No verdict may follow the path.
#   scripts/test_from_deep_clone.sh [--short] [--ci] [--keep] [scripts/test.sh options...]
# --short clones into a short path instead; --ci runs .ci/run (both suites) in place of
# scripts/test.sh; --keep keeps the clone and its builds afterwards (also kept after a failure).
# The clone lies under DVH_CLONE_ROOT (default: the system's temporary folder), at the same path
# on every run, so that a second run's build is mostly compiler-cache hits. Only committed work
# is cloned.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
short=0 ci=0 keep=0
args=()
for arg in "$@"; do
  case $arg in
    --short) short=1 ;;
    --ci) ci=1 ;;
    --keep) keep=1 ;;
    *) args+=("$arg") ;;
  esac
done

# Length in characters, whatever the caller's locale.
chars() {
  local LC_ALL=C.UTF-8
  echo ${#1}
}

root=${DVH_CLONE_ROOT:-${TMPDIR:-/tmp}}
root=${root%/}
if [ $short -eq 1 ]; then
  base=$root/dvh-clone-short
  dest=$base/main
else
  base=$root/dvh-clone-deep
  # A Brazilian desktop and a Russian downloads folder, then plain folders until the clone's path
  # is long enough; it ends in "main" as every checkout here does (the compiler cache's key).
  deep=$base/"Área de Trabalho"/"Загрузки"/"projetos e testes"
  n=1
  while [ "$(chars "$deep")" -lt 195 ]; do
    deep+="/pasta número $n"
    n=$((n + 1))
  done
  dest=$deep/main
fi

commit=$(git -C "$top" rev-parse HEAD)
[ -z "$(git -C "$top" status --porcelain --untracked-files=no)" ] ||
  echo "clone: the checkout has uncommitted changes; only commit ${commit:0:12} is tested" >&2
rm -rf "$base"
mkdir -p "$(dirname "$dest")"
git clone -q --no-checkout "$top" "$dest"
git -C "$dest" -c advice.detachedHead=false checkout -q "$commit"
echo "clone: commit ${commit:0:12} in $dest ($(chars "$dest") characters)" >&2

if [ $ci -eq 1 ]; then
  command=("$dest/.ci/run")
else
  command=("$dest/scripts/test.sh" "${args[@]}")
fi
log=$base/test.log
status=0
# The clone's own folders, whatever the caller's build settings name.
unset DVH_BUILD_DIR CCACHE_BASEDIR
(cd "$dest" && "${command[@]}") 2>&1 | tee "$log" || status=$?
summaries=$(grep -E '^(100% tests passed|[0-9]+% tests passed)|suite: ' "$log" || true)
echo "clone of $(chars "$dest") characters: ${command[*]#$dest/}: exit $status"
[ -z "$summaries" ] || printf '%s\n' "$summaries"
if [ $status -eq 0 ] && [ $keep -eq 0 ]; then
  rm -rf "$base"
else
  echo "clone: kept in $base (its log: $log)"
fi
exit $status
