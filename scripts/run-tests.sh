#!/usr/bin/env bash
# Sets everything up, builds, and runs the whole test suite.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/install-deps.sh"
# The suite runs twice: optimised, and under AddressSanitizer with
# UndefinedBehaviorSanitizer (a leak or any undefined behaviour fails it).
# The Wine test (label wine) runs once, after the Windows build.
for preset in default asan; do
  "$here/scripts/build.sh" "$preset"
  ctest --test-dir "$here/build/$preset" --output-on-failure --parallel "$(nproc)" --timeout 900 --label-exclude wine
done
# The threaded code (base classes, host, graphs) once more under ThreadSanitizer.
"$here/scripts/build.sh" tsan
ctest --test-dir "$here/build/tsan" --output-on-failure --parallel "$(nproc)" --timeout 900 --label-regex threading
# The Windows face of platform/ and host/ must cross-compile.
"$here/scripts/build.sh" windows
# The DLL registered and run in Wine's filter graph, against Linux; here it may not be skipped.
QUOR_WINE_REQUIRED=1 ctest --test-dir "$here/build/default" --output-on-failure --label-regex wine
# Last, every fuzz target for a bounded time (a finding fails the run); scripts/fuzz.sh runs
# them longer by hand.
"$here/scripts/fuzz.sh" all 20
