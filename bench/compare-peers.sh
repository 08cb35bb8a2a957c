#!/usr/bin/env bash
# Times quor-mkv against two peer demultiplexers on one file, with nothing
# but bash, coreutils and the tools themselves:
#   quor-mkv bench FILE --runs 1                      (the splitter's graph, null sinks)
#   gst-launch-1.0 filesrc ! matroskademux ! fakesink (one fakesink per stream, no queues)
#   ffmpeg -i FILE -map 0 -c copy -f null -
# Each is run as a process and timed from start to exit. The page cache is
# warmed first and each tool runs once untimed; then the timed runs
# alternate between the three, so a drift of the machine touches all alike.
# Prints each tool's median and how many times faster quor-mkv is.
#
# Usage: bench/compare-peers.sh FILE [RUNS]   (RUNS defaults to 5)
# Environment: QUOR_MKV, the quor-mkv to time (default build/release, else build/default).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 FILE [RUNS]" >&2
  exit 2
fi
file=$1
runs=${2:-5}
[ -r "$file" ] || { echo "compare-peers: cannot read $file" >&2; exit 1; }
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "compare-peers: RUNS must be a positive number" >&2; exit 2; }

quor=${QUOR_MKV:-}
if [ -z "$quor" ]; then
  for candidate in "$here/build/release/tools/quor-mkv" "$here/build/default/tools/quor-mkv"; do
    if [ -x "$candidate" ]; then quor=$candidate; break; fi
  done
fi
[ -n "$quor" ] && [ -x "$quor" ] || { echo "compare-peers: no quor-mkv built (scripts/build.sh default)" >&2; exit 1; }
for tool in gst-launch-1.0 ffmpeg ffprobe; do
  command -v "$tool" >/dev/null || { echo "compare-peers: $tool is not installed (scripts/install-deps.sh)" >&2; exit 1; }
done

# GStreamer's demuxer needs a sink on every pad it makes: one per stream, by
# kind. One streaming thread feeds them all, so no sink may wait for the
# others to preroll (async=false), or the first would block the demuxer.
gst_pipeline=(filesrc "location=$file" '!' matroskademux name=demux)
declare -A pad_count=()
while read -r kind; do
  case $kind in
    video) pad=video ;;
    audio) pad=audio ;;
    subtitle) pad=subtitle ;;
    *) continue ;;
  esac
  index=${pad_count[$pad]:-0}
  gst_pipeline+=("demux.${pad}_$index" '!' fakesink async=false)
  pad_count[$pad]=$((index + 1))
done < <(ffprobe -v error -show_entries stream=codec_type -of csv=p=0 "$file")

run_quor() { "$quor" bench "$file" --runs 1; }
run_gst() { gst-launch-1.0 -q "${gst_pipeline[@]}"; }
run_ffmpeg() { ffmpeg -v error -nostdin -i "$file" -map 0 -c copy -f null -; }
tools=(quor gst ffmpeg)

# Seconds, with nanoseconds, that the command took; its output is dropped,
# and a failure stops the comparison.
time_run() {
  local started ended
  started=$(date +%s%N)
  if ! "run_$1" >/dev/null 2>&1; then
    echo "compare-peers: the $1 run failed on $file" >&2
    exit 1
  fi
  ended=$(date +%s%N)
  echo $(((ended - started) / 1000))  # microseconds
}

median() {  # of microsecond counts on stdin
  sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}

cat "$file" >/dev/null
for tool in "${tools[@]}"; do time_run "$tool" >/dev/null; done

declare -A times=()
for ((run = 1; run <= runs; run++)); do
  for tool in "${tools[@]}"; do
    times[$tool]+="$(time_run "$tool") "
  done
done

declare -A medians=()
size=$(stat -c %s "$file")
printf 'file\t%s (%s bytes), %s runs each, alternating\n' "$file" "$size" "$runs"
for tool in "${tools[@]}"; do
  medians[$tool]=$(tr ' ' '\n' <<< "${times[$tool]}" | grep . | median)
  awk -v name="$tool" -v us="${medians[$tool]}" -v bytes="$size" \
    'BEGIN { printf "%s\tmedian %.3f s\t%.0f MB/s of file\n", name, us / 1e6, bytes / us }'
done
awk -v q="${medians[quor]}" -v g="${medians[gst]}" -v f="${medians[ffmpeg]}" 'BEGIN {
  printf "ratio\tgst/quor %.2f (target at least 1.3)\tffmpeg/quor %.2f (target at least 3)\n", g / q, f / q
}'
