#!/usr/bin/env bash
# Runs scripts/setup.sh as on a machine where nothing is installed, with stand-ins for
# dpkg-query, apt-get, sudo, id, chmod and cmake first on PATH (setup_standin.sh), and checks that
# standard output is one line naming an existing folder whatever the programs it runs print.
# Nothing is installed, fetched or compiled: the stand-in apt-get "downloads" the orig tarballs
# from the real cache, and the run that reuses a built prefix links the real one.
#   usage: setup_test.sh SETUP_SCRIPT DEPS_PREFIX
set -euo pipefail
setup=$1
real_prefix=$(readlink -f "$2")
real_downloads=$(dirname "$real_prefix")/downloads
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
if [ ! -f "$real_prefix/.complete" ] || ! ls "$real_downloads"/*.orig.tar.* >/dev/null 2>&1; then
  echo "no built prefix with its downloads at $real_prefix: run scripts/setup.sh first" >&2
  exit 1
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/dvh-setup-test.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/bin"
for n in dpkg-query apt-get sudo id chmod cmake; do ln -s "$here/setup_standin.sh" "$tmp/bin/$n"; done

failures=0
case_name=
fail() {
  echo "FAIL [$case_name]: $*" >&2
  failures=$((failures + 1))
}

# run_setup NAME CACHE UID INSTALLED CORRUPT [FOREIGN]: sets status and the files out, err and
# log. FOREIGN is a folder whose files chmod refuses, as those of another user.
run_setup() {
  case_name=$1
  local dir=$tmp/run-$1
  mkdir -p "$dir"
  out=$dir/out err=$dir/err log=$dir/log
  : >"$log"
  status=0
  env PATH="$tmp/bin:$PATH" DVH_DEPS_CACHE="$2" STANDIN_LOG="$log" STANDIN_UID="$3" \
    STANDIN_INSTALLED="$4" STANDIN_CORRUPT="$5" STANDIN_FOREIGN="${6:-}" STANDIN_DOWNLOADS="$real_downloads" \
    "$setup" >"$out" 2>"$err" || status=$?
}

expect_prefix_line() { # CACHE
  [ "$status" -eq 0 ] || fail "exit status $status: $(tail -n 3 "$err")"
  [ "$(wc -l <"$out")" -eq 1 ] || fail "standard output is not one line: $(head -c 300 "$out")"
  local line
  line=$(head -n 1 "$out")
  [ "$line" = "$1/current" ] || fail "standard output names '$line', not $1/current"
  [ -d "$line" ] || fail "'$line' is not a folder"
  [ -f "$line/.complete" ] || fail "'$line' is not a finished prefix"
  [ -f "$line/lib/cmake/SDL3/SDL3Config.cmake" ] || fail "'$line' holds no SDL3 package"
}
expect_called() { grep -qE "$1" "$log" || fail "no call matching '$1'"; }
expect_not_called() { ! grep -qE "$1" "$log" || fail "unexpected call: $(grep -E "$1" "$log" | head -n 1)"; }
expect_said() { grep -qF -- "$1" "$err" || fail "standard error lacks '$1'"; }
expect_not_said() { ! grep -qF -- "$1" "$err" || fail "standard error says '$(grep -F -- "$1" "$err" | head -n 1)'"; }
# Prints the first unpacked source of the cache that is not readable by all.
closed_source() { find "$1/current/src/" \( ! -perm -o+r -o -type d ! -perm -o+x \) -print -quit; }

# A first run as root: every package missing, no cache, the sources fetched and "built".
run_setup first-run "$tmp/cache1" 0 0 ""
expect_prefix_line "$tmp/cache1"
expect_called '^apt-get update'
expect_called '^apt-get install -y .* cmake .* xvfb '
expect_called '^apt-get -o Dir::Etc::sourcelist=.* update'
expect_called '^apt-get .* source --download-only libsdl3=3\.2\.10\+ds-1$'
expect_called '^apt-get .* source --download-only libarchive/bookworm$'
expect_called '^cmake --install '
expect_not_called '^sudo'
expect_said "Reading package lists..."
expect_said "Get:1 http://mirror.invalid/debian bookworm InRelease"
for d in imgui squirrel nanosvg lzma; do
  [ -d "$tmp/cache1/current/src/$d" ] || fail "$d was not unpacked into the prefix"
done
# Readable by anyone, so another user of the cache can read them.
unreadable=$(closed_source "$tmp/cache1")
[ -z "$unreadable" ] || fail "an unpacked source is not readable by all: $unreadable"
# The caller's, never the archive's owner (which as root inside a user namespace is no one, and
# whose files root there could not change).
kept=$(find "$tmp/cache1/current/src/" ! -user "$(id -u)" -print -quit)
[ -z "$kept" ] || fail "an unpacked source kept the archive's owner: $(stat -c '%u %n' "$kept")"
key=$(basename "$(readlink "$tmp/cache1/current")")

# Again, packages now installed: nothing is run at all.
run_setup second-run "$tmp/cache1" 1000 1 ""
expect_prefix_line "$tmp/cache1"
expect_not_called '^(apt-get|sudo|cmake|chmod) '

# A prefix whose unpacked sources belong to another user, one folder and one file of them not
# readable by all (as a prefix made by root before, seen from root inside a user namespace):
# their modes cannot be changed, which is said, and the setup still ends well.
closed_dir=$(find "$tmp/cache1/current/src/lzma" -mindepth 1 -type d -print -quit)
closed_file=$(find "$tmp/cache1/current/src/nanosvg" -type f -print -quit)
chmod 700 "$closed_dir"
chmod 600 "$closed_file"
run_setup foreign-sources "$tmp/cache1" 0 1 "" "$tmp/cache1/current/src"
expect_prefix_line "$tmp/cache1"
expect_called '^chmod '
expect_said "2 unpacked source(s) cannot be made readable by all here"
expect_said "Operation not permitted"

# The same prefix, the caller's own: both are made readable by all, and nothing is said.
run_setup own-sources "$tmp/cache1" 0 1 ""
expect_prefix_line "$tmp/cache1"
unreadable=$(closed_source "$tmp/cache1")
[ -z "$unreadable" ] || fail "an unpacked source is not readable by all: $unreadable"
expect_not_said "cannot be made readable"

# A user with sudo whose packages are missing and whose cache holds the built prefix (the real
# one, under the key this script's recipe gives): the install goes through sudo, nothing is
# fetched or built.
mkdir -p "$tmp/cache2"
ln -s "$real_prefix" "$tmp/cache2/$key"
ln -s "$real_downloads" "$tmp/cache2/downloads"  # the test inputs fetched beside the prefix
run_setup as-user "$tmp/cache2" 1000 0 ""
expect_prefix_line "$tmp/cache2"
[ "$(readlink -f "$tmp/cache2/current")" = "$real_prefix" ] || fail "the cached prefix was not reused"
expect_called '^sudo apt-get update -q$'
expect_called '^sudo env DEBIAN_FRONTEND=noninteractive apt-get install '
expect_not_called '^cmake '
expect_not_called ' source '

# A tarball that arrives with the right name and size but one byte changed stops the run
# before anything is built, and standard output stays empty.
run_setup corrupt-download "$tmp/cache3" 0 0 nanosvg
[ "$status" -ne 0 ] || fail "a tarball with a wrong SHA-256 was accepted"
[ ! -s "$out" ] || fail "standard output holds '$(head -c 200 "$out")'"
[ ! -e "$tmp/cache3/current" ] || fail "a prefix was published"
expect_said "nanosvg_0.0~git20241219.ea6a6ac.orig.tar.xz: missing or wrong SHA-256"
expect_not_called '^cmake '

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "setup: all runs print one existing prefix folder"
