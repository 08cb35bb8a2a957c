#!/usr/bin/env bash
# Configures and builds one CMake preset (default: "default") with every core.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
preset="${1:-default}"
cmake --preset "$preset" -S "$here" >/dev/null
cmake --build "$here/build/$preset" --parallel "$(nproc)"
