#!/usr/bin/env bash
# Installs everything the build needs on a Debian 12 machine and builds the libraries that
# Debian 12 lacks from Debian source packages of newer releases. Safe to run again: the built
# prefix is cached outside the tree, keyed by this script's recipe, so a second run is quick.
set -euo pipefail

# Standard output carries the prefix and nothing else (scripts/build.sh reads it): everything this
# script and the programs it runs print goes to standard error.
exec 3>&1 1>&2

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cache_root=${DVH_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/dravenholt-deps}

debian_packages=(
  build-essential cmake ninja-build pkg-config dpkg-dev xz-utils python3 patch
  libgtest-dev libgmock-dev libbenchmark-dev
  libvulkan-dev mesa-vulkan-drivers vulkan-validationlayers glslc spirv-tools
  xvfb xauth
  # ip, which brings up the loopback of the network namespace the tests run in (scripts/test.sh)
  iproute2
  # xwd, which reads the X screen back for the windowed tests
  x11-apps
  # xdotool, which presses the in-game tools' keys in a windowed run of the stand-in
  xdotool
  libavformat-dev libavcodec-dev libavutil-dev libssl-dev libstb-dev libzip-dev zlib1g-dev
  gcc-mingw-w64-i686 genisoimage xorriso 7zip p7zip-full zip unzip fonts-dejavu-core curl
  # the test certificate authority of the loopback TLS services, and the certificate store the
  # problem reports' HTTPS client loads
  openssl ca-certificates
  # independent readers the tests check generated RAR archives and cabinets against
  unar unshield
  # bsdtar, one of the independent readers of the archive conformance test
  libarchive-tools
  # an independent decoder the tests check generated videos against
  ffmpeg
  # the DEFLATE and CRC-32 peer of the decoder's tests and benches (never linked into the program)
  libdeflate-dev
  # PCRE2 with its JIT, the regular-expression peer of the report scrubber's bench (bench only)
  libpcre2-dev
  # ICU, the Unicode character categories and scripts the report scrubber's word bounds read
  libicu-dev
  # independent writers of the pictures and compressed files the level-data readers take
  imagemagick python3-pil mscompress
  # SDL3's video and audio back ends
  libx11-dev libxext-dev libxrandr-dev libxcursor-dev libxi-dev libxfixes-dev libxss-dev
  libxtst-dev libxkbcommon-dev libwayland-dev wayland-protocols libdrm-dev libgbm-dev
  libegl-dev libgl-dev libgles-dev libasound2-dev libpulse-dev libudev-dev libdbus-1-dev
  libdecor-0-dev
)
# The fuzzing build (scripts/fuzz.sh) asks for clang and its libFuzzer and sanitizer runtimes;
# the normal build never needs them.
[ "${1:-}" = --fuzz ] && debian_packages+=(clang-14 libclang-rt-14-dev)

# Source packages from newer releases: suite, source package, version, orig tarball, SHA-256.
sources=(
  "trixie libsdl3 3.2.10+ds-1 libsdl3_3.2.10+ds.orig.tar.xz dede2b1f08d2a7c6c5ec558258de75c846c5e3ea5e5687f8b2f9d896c8467335"
  "sid imgui 1.92.2b+ds-1 imgui_1.92.2b+ds.orig.tar.xz e7bd201d56b5ee90d24d5dac85e5c12f98bdb95410252a62d27b7f89e4566d48"
  "trixie squirrel3 3.1-8.2+deb13u1 squirrel3_3.1.orig.tar.gz 51942b8638a97b673e34ecf3ca50304996fa99bbdbfa7fe93d9744e6769b2f95"
  "trixie nanosvg 0.0~git20241219.ea6a6ac-1 nanosvg_0.0~git20241219.ea6a6ac.orig.tar.xz 05f1af7299500dd918165edf639cdab9b25cb7f243158056a72149b47f33b9c9"
  "trixie lzma 24.08+dfsg-2 lzma_24.08+dfsg.orig.tar.gz cdd888a2f444463b9aab3dda938738bd7585a68f38a8fbbf75a119570a0b9cd5"
)

# Test inputs, not built into the prefix (so adding one leaves its key alone): the RAR, ZIP and
# 7z test archives of Debian 12's own libarchive, made by the real encoders. Any revision of the
# suite carries the same orig tarball.
test_sources=(
  "bookworm libarchive - libarchive_3.6.2.orig.tar.xz 9e2c1b80d5fbe59b61308fdfab6c79b5021d7ff4ff2489fb12daf0a96a83551d"
)

log() { printf 'setup: %s\n' "$*" >&2; }

# Every archive unpacks as the caller's, with the caller's mask, never with the owner and modes
# it was packed with: as root tar would keep them, and inside a user namespace (root there,
# `unshare -rn scripts/test.sh`) the archive's owner is no one and tar cannot set it. Given to
# tar through its environment, which keeps the recipe's key, and so the prefixes made before,
# as they were: what is unpacked is the same, only its owner differs.
export TAR_OPTIONS="${TAR_OPTIONS:+$TAR_OPTIONS }--no-same-owner --no-same-permissions"

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

install_debian_packages() {
  local missing=()
  for p in "${debian_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  log "installing ${missing[*]}"
  as_root apt-get update -q
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# The mirror comes from the machine's own apt sources so that no host name lives in the tree.
machine_mirror() {
  local uri
  uri=$(grep -hE '^\s*URIs:' /etc/apt/sources.list.d/*.sources 2>/dev/null | awk '{print $2}' | grep -v security | head -n1 || true)
  [ -n "$uri" ] || uri=$(grep -hE '^\s*deb\s' /etc/apt/sources.list 2>/dev/null | awk '{print $2}' | grep -v security | head -n1 || true)
  [ -n "$uri" ] || { log "no Debian mirror in the machine's apt sources"; exit 1; }
  printf '%s\n' "${uri%/}"
}

# Fetches the given entries (those of `sources` when none) into the downloads folder, each once.
fetch_sources() {
  local dl=$cache_root/downloads apt_dir=$cache_root/apt
  mkdir -p "$dl" "$apt_dir/lists/partial"
  local need=0 entry list=("$@")
  [ $# -gt 0 ] || list=("${sources[@]}")
  for entry in "${list[@]}"; do
    set -- $entry
    if ! echo "$5  $dl/$4" | sha256sum -c --status 2>/dev/null; then need=1; fi
  done
  [ $need -eq 0 ] && return 0
  local mirror keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  mirror=$(machine_mirror)
  {
    echo "deb-src [signed-by=$keyring] $mirror trixie main"
    echo "deb-src [signed-by=$keyring] $mirror sid main"
    echo "deb-src [signed-by=$keyring] $mirror bookworm main"
  } >"$apt_dir/sources.list"
  local apt_opts=(-o "Dir::Etc::sourcelist=$apt_dir/sources.list" -o "Dir::Etc::sourceparts=-"
    -o "Dir::State::Lists=$apt_dir/lists" -o "APT::Get::List-Cleanup=0")
  log "reading the source indexes of newer releases (private apt configuration)"
  apt-get "${apt_opts[@]}" update -q >&2
  for entry in "${list[@]}"; do
    set -- $entry
    echo "$5  $dl/$4" | sha256sum -c --status 2>/dev/null && continue
    local wanted="$2=$3"
    [ "$3" != - ] || wanted="$2/$1"  # "-": the suite's current revision
    log "fetching $wanted"
    # The .dsc or debian tarball may be gone from the mirror; only the orig tarball matters.
    (cd "$dl" && apt-get "${apt_opts[@]}" source --download-only "$wanted" >&2) || true
    echo "$5  $dl/$4" | sha256sum -c --status || { log "$4: missing or wrong SHA-256"; exit 1; }
  done
}

unpack() { # tarball destination
  rm -rf "$2" && mkdir -p "$2"
  tar -xf "$1" -C "$2" --strip-components=1
}

build_deps() {
  local recipe key prefix work dl=$cache_root/downloads
  # Keyed by what the prefix is built from (the pinned sources and the build steps), so that a
  # change of the Debian package list does not rebuild it.
  recipe=$( { printf '%s\n' "${sources[@]}"; declare -f build_deps unpack; } | sha256sum | cut -c1-16)
  prefix=$cache_root/prefix-$recipe
  if [ -f "$prefix/.complete" ]; then
    ln -sfn "$prefix" "$cache_root/current"
    return 0
  fi
  fetch_sources
  work=$cache_root/work
  rm -rf "$prefix" "$work" && mkdir -p "$prefix" "$work"
  local jobs; jobs=$(nproc)

  log "building SDL3"
  unpack "$dl/libsdl3_3.2.10+ds.orig.tar.xz" "$work/sdl3"
  cmake -S "$work/sdl3" -B "$work/sdl3/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib -DSDL_TESTS=OFF -DSDL_EXAMPLES=OFF \
    -DSDL_STATIC=OFF -DSDL_SHARED=ON -DSDL_INSTALL_DOCS=OFF >&2
  cmake --build "$work/sdl3/build" -j "$jobs" >&2
  cmake --install "$work/sdl3/build" >&2

  # The other libraries ship no build of ours; their sources are installed into the prefix and
  # compiled by the project's own CMake (cmake/Dependencies.cmake), which keeps one set of flags.
  log "unpacking Dear ImGui, Squirrel, nanosvg and the LZMA SDK"
  unpack "$dl/imgui_1.92.2b+ds.orig.tar.xz" "$prefix/src/imgui"
  unpack "$dl/squirrel3_3.1.orig.tar.gz" "$prefix/src/squirrel"
  unpack "$dl/nanosvg_0.0~git20241219.ea6a6ac.orig.tar.xz" "$prefix/src/nanosvg"
  unpack "$dl/lzma_24.08+dfsg.orig.tar.gz" "$prefix/src/lzma"
  touch "$prefix/.complete"
  ln -sfn "$prefix" "$cache_root/current"
  rm -rf "$work"
}

# Prints, NUL-separated, what under the folder is not readable by all and the folders their owner
# cannot write (and so could not remove the prefix).
closed_sources() {
  find "$1/" \( -type d ! -perm -755 -o ! -type d ! -perm -444 \) -print0 2>/dev/null
}

# Some archives pack their folders 700 (the LZMA SDK's), which no other user of a shared cache can
# enter: every unpacked source is made readable by all. Only what is not so yet is changed, so a
# run over a mended prefix changes nothing. Files that are not the caller's (a prefix another
# user made, or one root made before, seen from root inside a user namespace where their owner
# is no one) cannot be changed: that is said and the setup goes on, since whoever can read them
# builds as before. Kept out of the recipe's key and run every time, so a prefix made before is
# mended in place rather than built again.
readable_sources() {
  local src=$cache_root/current/src
  [ -d "$src" ] || return 0
  local closed=() refusal
  mapfile -d '' closed < <(closed_sources "$src")
  [ ${#closed[@]} -gt 0 ] || return 0
  refusal=$(chmod u+rwX,go+rX -- "${closed[@]}" 2>&1) && return 0
  mapfile -d '' closed < <(closed_sources "$src")
  [ ${#closed[@]} -gt 0 ] || return 0
  log "${#closed[@]} unpacked source(s) cannot be made readable by all here and are left as they are (${refusal%%$'\n'*})"
}

install_debian_packages
build_deps
readable_sources
# A missing test input fails only the test that reads it (archive_conformance says so), not the setup.
(fetch_sources "${test_sources[@]}") || log "the archive conformance test's inputs could not be fetched; run this again"
printf '%s\n' "$cache_root/current" >&3
