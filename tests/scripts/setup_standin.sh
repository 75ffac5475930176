#!/usr/bin/env bash
# Stand-ins for the system programs scripts/setup.sh calls, chosen by the name this file is
# linked under. Each records its call (one line in $STANDIN_LOG) and talks on standard output
# the way the real program does, so that anything the setup forgets to send to standard error
# shows up in its result.
#   STANDIN_INSTALLED  1: dpkg-query reports every package installed; else none
#   STANDIN_UID        what `id -u` answers
#   STANDIN_DOWNLOADS  the folder `apt-get source --download-only` copies orig tarballs from
#   STANDIN_CORRUPT    a source package whose tarball arrives with one byte changed
#   STANDIN_FOREIGN    a folder whose files belong to another user: chmod refuses them, as the
#                      system's does for anyone but their owner (and root outside a namespace)
set -euo pipefail
name=$(basename "$0")
printf '%s %s\n' "$name" "$*" >>"$STANDIN_LOG"

case $name in
  dpkg-query)
    pkg=${*: -1}
    if [ "${STANDIN_INSTALLED:-0}" = 1 ]; then
      printf 'install ok installed'
    else
      echo "dpkg-query: no packages found matching $pkg" >&2
      exit 1
    fi
    ;;
  id)
    [ "${1:-}" = -u ] || { echo "id stand-in: only -u" >&2; exit 2; }
    echo "${STANDIN_UID:-0}"
    ;;
  sudo)
    exec "$@"
    ;;
  apt-get)
    case " $* " in
      *" update "*)
        echo "Get:1 http://mirror.invalid/debian bookworm InRelease [151 kB]"
        echo "Reading package lists..."
        ;;
      *" install "*)
        echo "Reading package lists..."
        echo "Building dependency tree..."
        echo "0 upgraded, 0 newly installed, 0 to remove and 0 not upgraded."
        ;;
      *" source "*)
        spec=${*: -1}
        pkg=${spec%%=*}
        pkg=${pkg%%/*}  # "name/suite" asks for the suite's current revision
        echo "Reading package lists..."
        echo "Need to get 1 kB of source archives."
        for f in "$STANDIN_DOWNLOADS/${pkg}_"*.orig.tar.*; do
          cp "$f" .
          if [ "$pkg" = "${STANDIN_CORRUPT:-}" ]; then
            # Same size, one byte different: only the digest can tell.
            printf '\xff' | dd of="$(basename "$f")" bs=1 seek=100 conv=notrunc status=none
          fi
          echo "Get:1 http://mirror.invalid/debian ${pkg} (tar) [$(stat -c %s "$f") B]"
        done
        ;;
      *)
        echo "apt-get stand-in: unexpected call: $*" >&2
        exit 2
        ;;
    esac
    ;;
  chmod)
    # Refuses what lies in STANDIN_FOREIGN and changes the rest with the real chmod.
    kept=()
    files=0
    refused=0
    for arg in "$@"; do
      case $arg in
        "${STANDIN_FOREIGN:-/nonexistent}"/*)
          echo "chmod: changing permissions of '$arg': Operation not permitted" >&2
          refused=1
          ;;
        *)
          kept+=("$arg")
          [ ! -e "$arg" ] || files=$((files + 1))
          ;;
      esac
    done
    [ $files -eq 0 ] || env PATH="$(getconf PATH)" chmod "${kept[@]}" || exit
    exit $refused
    ;;
  cmake)
    # Only SDL3's configure, build and install: configure notes the prefix, install fills it
    # with the package file the project's configure looks for.
    case ${1:-} in
      -S)
        build=
        prefix=
        while [ $# -gt 0 ]; do
          case $1 in
            -B) build=$2; shift ;;
            -DCMAKE_INSTALL_PREFIX=*) prefix=${1#*=} ;;
          esac
          shift
        done
        mkdir -p "$build"
        printf '%s\n' "$prefix" >"$build/standin_prefix"
        echo "-- Configuring done"
        ;;
      --build) echo "[1/1] Linking C shared library libSDL3.so" ;;
      --install)
        prefix=$(cat "$2/standin_prefix")
        mkdir -p "$prefix/lib/cmake/SDL3"
        : >"$prefix/lib/cmake/SDL3/SDL3Config.cmake"
        echo "-- Installing: $prefix/lib/cmake/SDL3/SDL3Config.cmake"
        ;;
      *)
        echo "cmake stand-in: unexpected call: $*" >&2
        exit 2
        ;;
    esac
    ;;
  *)
    echo "setup stand-in: unknown name $name" >&2
    exit 2
    ;;
esac
