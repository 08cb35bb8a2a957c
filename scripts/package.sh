#!/usr/bin/env bash
# Builds the release into dist/: the Windows installer
# (quor-mkv-splitter-VERSION-setup.exe, NSIS), a zip of both DLLs and both
# quor-mkv.exe with a short text for Windows users, and SHA256SUMS. The
# version is the project's (CMakeLists.txt), which the DLL's version resource
# and quor-mkv --version carry too; the script checks that they agree.
# Usage: scripts/package.sh [--no-build] [DIST_DIR]
#   --no-build  packages the windows and windows64 builds as they are (the
#               Wine tests, which run both at once, package this way)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build=true
if [ "${1:-}" = --no-build ]; then
  build=false
  shift
fi
dist="${1:-$here/dist}"
if $build; then
  "$here/scripts/install-deps.sh"
  "$here/scripts/build.sh" windows
  "$here/scripts/build.sh" windows64
fi

version="$(sed -n 's/^project(QuorMatroskaSplitter VERSION \([0-9.]*\).*/\1/p' "$here/CMakeLists.txt")"
[ -n "$version" ] || { echo "package: no version in CMakeLists.txt" >&2; exit 1; }
name="quor-mkv-splitter-$version"
stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/$name/x86" "$stage/$name/x64" "$dist"

# The shipped files without their debug information.
for arch in x86 x64; do
  preset=windows triplet=i686-w64-mingw32
  [ "$arch" = x64 ] && preset=windows64 triplet=x86_64-w64-mingw32
  dll="$here/build/$preset/filter/quor-mkv-splitter.dll"
  exe="$here/build/$preset/tools/quor-mkv.exe"
  # The DLL's version resource (UTF-16 strings) and the tool's --version text.
  if ! strings -el "$dll" | grep -qx "$version"; then
    echo "package: $dll does not carry version $version" >&2
    exit 1
  fi
  if ! grep -aq "$version" "$exe"; then
    echo "package: $exe does not carry version $version" >&2
    exit 1
  fi
  "$triplet-strip" -o "$stage/$name/$arch/quor-mkv-splitter.dll" "$dll"
  "$triplet-strip" -o "$stage/$name/$arch/quor-mkv.exe" "$exe"
done
sed "s/@VERSION@/$version/g" "$here/packaging/README-Windows.txt" | sed 's/$/\r/' >"$stage/$name/README.txt"

setup="$dist/$name-setup.exe"
makensis -V2 -DVERSION="$version" \
  -DDLL32="$stage/$name/x86/quor-mkv-splitter.dll" -DEXE32="$stage/$name/x86/quor-mkv.exe" \
  -DDLL64="$stage/$name/x64/quor-mkv-splitter.dll" -DEXE64="$stage/$name/x64/quor-mkv.exe" \
  -DOUTFILE="$setup" "$here/packaging/quor-mkv-splitter.nsi"
rm -f "$dist/$name.zip"
(cd "$stage" && zip -q -r -X "$dist/$name.zip" "$name")
(cd "$dist" && sha256sum "$name-setup.exe" "$name.zip" >SHA256SUMS)
echo "package: $(cd "$dist" && ls "$name-setup.exe" "$name.zip" SHA256SUMS | tr '\n' ' ')in $dist"
