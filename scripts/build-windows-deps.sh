#!/usr/bin/env bash
# Builds libebml and libmatroska for mingw-w64 (i686 or x86_64) as static libraries, from
# Debian's sources of the very versions the Linux build links (libebml-dev,
# libmatroska-dev), and copies Debian's header-only CLI11 and nlohmann-json
# (headers and CMake package files) beside them, so that the Windows build
# sees those and nothing else of /usr/include.
#
# Usage: scripts/build-windows-deps.sh [i686|x86_64] [prefix]
#   i686 (the default): build/windows-deps/prefix, for the 32-bit DLL;
#   x86_64: build/windows64-deps/prefix, for the 64-bit one.
# Idempotent: a prefix whose stamp names the same versions is left alone.
set -euo pipefail
shopt -s inherit_errexit
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
arch=i686
case "${1:-}" in
  i686|x86_64) arch=$1; shift ;;
esac
triplet="$arch-w64-mingw32"
work="$here/build/windows-deps"
[ "$arch" = x86_64 ] && work="$here/build/windows64-deps"
prefix="${1:-$work/prefix}"
toolchain="$here/cmake/$triplet.cmake"
stamp="$prefix/quor-windows-deps.stamp"

progress() { echo "build-windows-deps: $*" >&2; }
fail() { echo "build-windows-deps: $*" >&2; exit 1; }

installed_version() {
  dpkg-query -W -f='${Version}' "$1" 2>/dev/null || fail "$1 is not installed; run scripts/install-deps.sh"
}

ebml_version="$(installed_version libebml-dev)"
matroska_version="$(installed_version libmatroska-dev)"
cli11_version="$(installed_version libcli11-dev)"
json_version="$(installed_version nlohmann-json3-dev)"
compiler="$(readlink -f "$(command -v "$triplet-g++")")" || fail "$triplet-g++ is missing; run scripts/install-deps.sh"
# Everything that changes what lands in the prefix: the versions, the compiler,
# and this recipe with its toolchain file.
wanted_stamp="libebml $ebml_version
libmatroska $matroska_version
libcli11-dev $cli11_version
nlohmann-json3-dev $json_version
compiler $compiler $("$triplet-g++" -dumpfullversion)
recipe $(cat "${BASH_SOURCE[0]}" "$toolchain" | sha256sum | cut -d' ' -f1)"

if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted_stamp" ]; then
  exit 0
fi

mkdir -p "$work"
# Two builds at once (say, two presets side by side) share the download and the prefix.
exec 9>"$work/.lock"
flock 9
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted_stamp" ]; then
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  sudo_cmd=()
else
  sudo_cmd=(sudo)
fi

logs="$work/logs"
rm -rf "$logs"
mkdir -p "$logs"
# Runs a step with its output in a log, shown only when the step fails.
run_logged() {
  local log="$logs/$1.log"
  shift
  if ! "$@" >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    fail "failed, the whole log is $log"
  fi
}

# Debian's source index, from the same mirrors and keys as the system's binary entries.
system_sources=/etc/apt/sources.list.d/debian.sources
our_sources=/etc/apt/sources.list.d/quor-deb-src.sources
[ -f "$system_sources" ] || fail "$system_sources is missing; cannot derive a deb-src entry"
deb_src="$(awk '
  /^[ \t]*#/ { next }
  /^[ \t]*$/ { if (stanza != "") { print stanza; print "" } stanza = ""; field = ""; next }
  /^[ \t]/   { if (keep) stanza = stanza "\n" $0; next }
  {
    field = $0; sub(/:.*/, "", field)
    keep = (field == "URIs" || field == "Suites" || field == "Components" || field == "Signed-By")
    if (field == "Types") { stanza = (stanza == "" ? "" : stanza "\n") "Types: deb-src" }
    else if (keep)        { stanza = (stanza == "" ? "" : stanza "\n") $0 }
  }
  END { if (stanza != "") print stanza }
' "$system_sources")"
deb_src="# Source packages for scripts/build-windows-deps.sh, derived from $system_sources.
$deb_src"
if [ ! -f "$our_sources" ] || [ "$(cat "$our_sources")" != "$deb_src" ]; then
  progress "adding $our_sources and updating its source index"
  printf '%s\n' "$deb_src" | "${sudo_cmd[@]}" tee "$our_sources" >/dev/null
  # Only the new entry's index is fetched; the binary lists stay as they are.
  run_logged apt-update "${sudo_cmd[@]}" apt-get update \
    -o Dir::Etc::SourceList="$our_sources" -o Dir::Etc::SourceParts=- -o APT::Get::List-Cleanup=0
fi

downloads="$work/download"
sources="$work/src"
builds="$work/obj"
mkdir -p "$downloads"
rm -rf "$sources" "$builds"
mkdir -p "$sources" "$builds"

# Fetches and unpacks one source package; echoes the unpacked directory.
# Debian's own tarball is optional (the archive may no longer hold it): when
# present its patches are applied, as the Linux package has them.
unpack_source() {
  local package="$1" version="$2"
  local upstream="${version#*:}"
  upstream="${upstream%-*}"
  progress "fetching the source of $package $version"
  # apt-get checks files already downloaded against the index and fetches only
  # what is missing. A failure to fetch Debian's own tarball is judged below by
  # what arrived.
  (cd "$downloads" && apt-get source --download-only -o APT::Sandbox::User=root \
     "$package=$version" >"$logs/download-$package.log" 2>&1) || true
  local orig
  orig="$(ls "$downloads/${package}_${upstream}".orig.tar.* 2>/dev/null | grep -v '\.asc$' | head -n 1 || true)"
  [ -n "$orig" ] || { tail -n 20 "$logs/download-$package.log" >&2; fail "no ${package}_${upstream}.orig.tar.* downloaded"; }
  tar -xf "$orig" -C "$sources"
  local tree="$sources/$package-$upstream"
  [ -d "$tree" ] || fail "$orig does not unpack into $package-$upstream"
  local debian
  debian="$(ls "$downloads/${package}_${version#*:}".debian.tar.* 2>/dev/null | grep -v '\.asc$' | head -n 1 || true)"
  if [ -n "$debian" ]; then
    tar -xf "$debian" -C "$tree"
    if [ -f "$tree/debian/patches/series" ]; then
      local name strip
      while read -r name strip; do
        case "$name" in ''|'#'*) continue ;; esac
        patch -d "$tree" -s "${strip:--p1}" <"$tree/debian/patches/$name" >>"$logs/patch-$package.log" 2>&1 \
          || fail "Debian patch $name of $package does not apply (see $logs/patch-$package.log)"
      done <"$tree/debian/patches/series"
    fi
  else
    progress "no Debian tarball of $package $version; building the upstream tarball as it is"
  fi
  echo "$tree"
}

# Configures, builds and installs one CMake project into the prefix.
build_static() {
  local name="$1" tree="$2"
  shift 2
  progress "building $name for $triplet"
  run_logged "configure-$name" cmake -S "$tree" -B "$builds/$name" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_INSTALL_LIBDIR=lib \
    -DBUILD_SHARED_LIBS=OFF \
    "$@"
  run_logged "build-$name" cmake --build "$builds/$name" --parallel "$(nproc)"
  run_logged "install-$name" cmake --install "$builds/$name"
}

# Copies an installed package's headers and CMake package files into the prefix.
copy_header_only() {
  local package="$1"
  progress "copying $package's headers into the prefix"
  local path
  dpkg -L "$package" | while read -r path; do
    case "$path" in
      /usr/include/*|/usr/share/cmake/*)
        if [ -f "$path" ]; then
          mkdir -p "$prefix/$(dirname "${path#/usr/}")"
          cp "$path" "$prefix/${path#/usr/}"
        fi
        ;;
    esac
  done
}

# Only a prefix of ours is ever wiped: one with a stamp, one in the build tree, or an empty one.
if [ -d "$prefix" ] && [ ! -f "$stamp" ] && [[ "$prefix" != "$work"/* ]] && [ -n "$(ls -A "$prefix")" ]; then
  fail "$prefix holds files but no stamp of this script; not overwriting it"
fi
rm -rf "$prefix"
mkdir -p "$prefix"
ebml_tree="$(unpack_source libebml "$ebml_version")"
matroska_tree="$(unpack_source libmatroska "$matroska_version")"
build_static libebml "$ebml_tree"
# The toolchain's find root would hide the prefix, so EBML is named directly.
build_static libmatroska "$matroska_tree" -DEBML_DIR="$prefix/lib/cmake/EBML"
copy_header_only libcli11-dev
copy_header_only nlohmann-json3-dev

# The stamp goes last: a prefix without it is an unfinished one.
printf '%s\n' "$wanted_stamp" >"$stamp"
rm -rf "$sources" "$builds"
progress "done: $prefix"
