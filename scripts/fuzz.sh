#!/usr/bin/env bash
# Builds the fuzz targets (preset "fuzz") and runs one or all of them for SECONDS each
# (default 20; as many side by side as there are processors), growing a corpus kept in
# the build tree. Fails when a target finds a crash,
# a sanitizer report, a leak, a hang or an out-of-memory; the input is left in
# build/fuzz/findings/TARGET/ and the target's log in build/fuzz/logs/TARGET.log.
#
# Usage: scripts/fuzz.sh [TARGET|all] [SECONDS]
#   TARGET: open, parse_block, parser, graph (the splitter in the host's graph; the slowest)
# Reproduce a finding: build/fuzz/tests/fuzz/fuzz_TARGET FILE
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
targets=(open parse_block parser graph)
which="${1:-all}"
seconds="${2:-20}"
if [ "$which" != all ]; then
  found=no
  for target in "${targets[@]}"; do [ "$target" = "$which" ] && found=yes; done
  if [ "$found" = no ]; then
    echo "usage: $0 [all|open|parse_block|parser|graph] [SECONDS]" >&2
    exit 2
  fi
  targets=("$which")
fi

build="$here/build/fuzz"
cmake --preset fuzz -S "$here" >/dev/null
cmake --build "$build" --target fuzz_all --parallel "$(nproc)"

# Seeds: the test writer's files and the heads of the real-muxer files.
"$here/scripts/make-test-files.sh" "$here/build/media"
"$build/tests/fuzz/fuzz_seeds" "$build/seeds" "$here/build/media" >/dev/null

# The libraries' known leaks are suppressed; see the file for which frames and why.
export LSAN_OPTIONS="suppressions=$here/tests/fuzz/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# A file larger than this cannot reach more code in a bounded run; each execution must end
# within the timeout (a hang is a finding) and stay under the memory limit.
max_len=65536
timeout_seconds=10
rss_limit_mb=2048

# One target's run; its exit status in build/fuzz/logs/TARGET.status.
run_target() {
  local target=$1
  local corpus="$build/corpus/$target"
  local findings="$build/findings/$target"
  local log="$build/logs/$target.log"
  mkdir -p "$corpus" "$findings" "$(dirname "$log")"
  local seeds="$build/seeds/files"
  [ "$target" = parse_block ] && seeds="$build/seeds/blocks"
  # The master-read suppression matches a frame inside libebml, which has no frame pointers:
  # the targets that read header elements record whole stacks at each allocation (slower),
  # or the frame would be cut off. The block scanner reads no master.
  local unwind=0
  [ "$target" = parse_block ] && unwind=1
  local status=0
  ASAN_OPTIONS="detect_leaks=1:fast_unwind_on_malloc=$unwind" "$build/tests/fuzz/fuzz_$target" "$corpus" "$seeds" \
    -dict="$here/tests/fuzz/matroska.dict" \
    -max_total_time="$seconds" -max_len="$max_len" -timeout="$timeout_seconds" -rss_limit_mb="$rss_limit_mb" \
    -artifact_prefix="$findings/" -print_final_stats=1 > "$log" 2>&1 || status=$?
  echo "$status" > "$build/logs/$target.status"
}

# Each target fuzzes on one thread for its SECONDS: as many run side by
# side as there are processors.
jobs=$(nproc)
running=0
for target in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  rm -f "$build/logs/$target.status"
  run_target "$target" &
  running=$((running + 1))
done
wait

failed=()
for target in "${targets[@]}"; do
  log="$build/logs/$target.log"
  status=$(cat "$build/logs/$target.status" 2>/dev/null || echo "no status")
  # The last status line carries the coverage reached; the final stats the executions.
  last=$(grep -E '^#[0-9]+' "$log" | tail -n 1 || true)
  runs=$(sed -nE 's/^stat::number_of_executed_units: *([0-9]+)/\1/p' "$log" | tail -n 1)
  echo "fuzz $target: ${runs:-?} executions in ${seconds} s; last: ${last:-none}"
  if [ "$status" != 0 ]; then
    echo "fuzz $target: FINDING (exit $status); inputs in $build/findings/$target, log $log:" >&2
    tail -n 60 "$log" >&2
    failed+=("$target")
  fi
done
if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz: findings in ${failed[*]}" >&2
  exit 1
fi
