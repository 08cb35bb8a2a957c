#!/usr/bin/env bash
# Installs every Debian package the build and the tests need.
# Idempotent: quiet when everything is present; one apt-get update when something is missing.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  # GNU time: the peer comparison's CPU and memory figures (bench/compare-peers.sh).
  time
  libgtest-dev libgmock-dev libbenchmark-dev
  libebml-dev libmatroska-dev
  # Compressed tracks: zlib for Linux, and its static mingw build for the DLL.
  zlib1g-dev libz-mingw-w64-dev
  ffmpeg mkvtoolnix
  # The attached-font test files: a Debian TrueType font renamed with fontTools to a family
  # installed nowhere else.
  fonts-dejavu-core python3-fonttools
  nlohmann-json3-dev libcli11-dev
  g++-mingw-w64-i686 g++-mingw-w64-x86-64
  # The Windows dependency build fetches Debian's libebml and libmatroska sources.
  dpkg-dev xz-utils
  clang libclang-rt-14-dev
  gstreamer1.0-tools gstreamer1.0-plugins-good
  # The Windows DLLs run under Wine: the 32-bit one with the loader of the i386 architecture,
  # the 64-bit one with wine64.
  wine wine32:i386 wine64
  # Wine's MPEG audio decoders run on GStreamer: its 32-bit plugins, for the decoder checks.
  gstreamer1.0-plugins-base:i386 gstreamer1.0-plugins-good:i386 gstreamer1.0-plugins-ugly:i386
  gstreamer1.0-libav:i386
  # The settings page's check runs on a virtual display, and its screenshot is ImageMagick's import.
  xvfb xauth imagemagick
  # And their 64-bit ones, for RenderFile in the 64-bit prefix (scripts/wine-player-checks.sh).
  gstreamer1.0-plugins-ugly gstreamer1.0-libav
  # The release (scripts/package.sh): the NSIS installer and the zip.
  nsis zip
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
need_i386=false
if [ "$(dpkg --print-architecture)" != i386 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  need_i386=true
fi
[ ${#missing[@]} -eq 0 ] && ! $need_i386 && exit 0

if [ "$(id -u)" -eq 0 ]; then
  sudo_cmd=()
else
  sudo_cmd=(sudo)
fi

if $need_i386; then
  echo "install-deps: adding the i386 architecture for wine32" >&2
  "${sudo_cmd[@]}" dpkg --add-architecture i386
fi
echo "install-deps: installing ${missing[*]}" >&2
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
