#!/usr/bin/env bash
# Sets everything up, builds, and runs the whole test suite.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/install-deps.sh"
# The suite runs twice: optimised, and under AddressSanitizer with
# UndefinedBehaviorSanitizer (a leak or any undefined behaviour fails it).
# The Wine tests (label wine) run once, after the Windows builds.
for preset in default asan; do
  "$here/scripts/build.sh" "$preset"
  ctest --test-dir "$here/build/$preset" --output-on-failure --parallel "$(nproc)" --timeout 900 --label-exclude wine
done
# The threaded code (base classes, host, graphs) once more under ThreadSanitizer:
# only the programs of those tests are built.
"$here/scripts/build.sh" tsan --target quor_threading_tests
ctest --test-dir "$here/build/tsan" --output-on-failure --parallel "$(nproc)" --timeout 900 --label-regex threading
# The Windows face must cross-compile, for 32-bit and 64-bit Windows.
"$here/scripts/build.sh" windows
"$here/scripts/build.sh" windows64
# Each DLL registered and run in Wine's filter graph (a 32-bit and a 64-bit prefix), against
# Linux; here they may not be skipped.
# The two prefixes share nothing, so both run at once.
QUOR_WINE_REQUIRED=1 ctest --test-dir "$here/build/default" --output-on-failure --parallel 2 --label-regex wine
# Last, every fuzz target for a bounded time (a finding fails the run); scripts/fuzz.sh runs
# them longer by hand.
"$here/scripts/fuzz.sh" all 20
