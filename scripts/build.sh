#!/usr/bin/env bash
# Configures and builds one CMake preset (default: "default") with every core;
# further arguments go to the build (e.g. --target NAME).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
preset="${1:-default}"
shift || true
# The Windows faces link libebml and libmatroska built for mingw (cached; fast when done).
if [ "$preset" = windows ]; then
  "$here/scripts/build-windows-deps.sh" i686
elif [ "$preset" = windows64 ]; then
  "$here/scripts/build-windows-deps.sh" x86_64
fi
cmake --preset "$preset" -S "$here" >/dev/null
cmake --build "$here/build/$preset" --parallel "$(nproc)" "$@"
