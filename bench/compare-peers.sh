#!/usr/bin/env bash
# Times quor-mkv against two peer demultiplexers on one file, with nothing
# but bash, coreutils, GNU time and the tools themselves:
#   quor-mkv bench FILE --runs 1                      (the splitter's graph, null sinks)
#   the same with sinks that say their Receive can block, as decoders do:
#   the splitter's pins deliver through a queue thread each
#   gst-launch-1.0 filesrc ! matroskademux ! fakesink (one fakesink per stream)
#   the same with a queue before each fakesink: a thread per stream
#   ffmpeg -i FILE -map 0 -c copy -f null -
# Each is run as a process and measured from start to exit: wall time, CPU
# time (user + system) and peak resident memory. The page cache is warmed
# first, in a known state: the file is dropped from it and read back, since
# a file just written (make-bench-file.sh) may stay cached in pages as
# small as its writer's writes, which a plain read copies from about three
# times as slowly as from the large ones read-ahead fills (seen: cat at
# 0.077 s before, 0.024 s after, on the 546 MB file). Each tool runs once
# unmeasured; then the runs alternate between the tools, so a drift of the
# machine touches all alike. The floor is a plain read of the file:
# `cat FILE > /dev/null` (which may not copy the data at all) and
# `dd bs=256k` into a process's memory.
# Prints each tool's medians and how many times faster quor-mkv is.
#
# Usage: bench/compare-peers.sh [--cpus LIST] FILE [RUNS]   (RUNS defaults to 5)
#   --cpus LIST    run every tool on these CPUs only (taskset), e.g. 0,1 for a 2-core figure
# Environment: QUOR_MKV, the quor-mkv to time (default build/release, else build/default).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
usage() { echo "usage: $0 [--cpus LIST] FILE [RUNS]" >&2; exit 2; }
cpus=
while [ $# -gt 0 ]; do
  case $1 in
    --cpus) [ $# -ge 2 ] || usage; cpus=$2; shift 2 ;;
    --*) usage ;;
    *) break ;;
  esac
done
if [ $# -lt 1 ] || [ $# -gt 2 ]; then usage; fi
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
[ -n "$quor" ] && [ -x "$quor" ] || { echo "compare-peers: no quor-mkv built (scripts/build.sh release)" >&2; exit 1; }
for tool in gst-launch-1.0 ffmpeg ffprobe dd; do
  command -v "$tool" >/dev/null || { echo "compare-peers: $tool is not installed (scripts/install-deps.sh)" >&2; exit 1; }
done
gnu_time=/usr/bin/time
[ -x "$gnu_time" ] || { echo "compare-peers: GNU time is not installed (scripts/install-deps.sh)" >&2; exit 1; }
pinned=()
if [ -n "$cpus" ]; then
  command -v taskset >/dev/null || { echo "compare-peers: taskset is not installed" >&2; exit 1; }
  pinned=(taskset -c "$cpus")
fi

# GStreamer's demuxer needs a sink on every pad it makes: one per stream, by
# kind. Without queues one streaming thread feeds them all, so no sink may
# wait for the others to preroll (async=false), or the first would block it.
gst_pipeline=(filesrc "location=$file" '!' matroskademux name=demux)
gstq_pipeline=("${gst_pipeline[@]}")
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
  gstq_pipeline+=("demux.${pad}_$index" '!' queue '!' fakesink async=false)
  pad_count[$pad]=$((index + 1))
done < <(ffprobe -v error -show_entries stream=codec_type -of csv=p=0 "$file")

# Each tool's command; its output goes to /dev/null.
run_quor=("$quor" bench "$file" --runs 1)
run_quorq=("$quor" bench "$file" --runs 1 --sinks-can-block)
run_gst=(gst-launch-1.0 -q "${gst_pipeline[@]}")
run_gstq=(gst-launch-1.0 -q "${gstq_pipeline[@]}")
run_ffmpeg=(ffmpeg -v error -nostdin -i "$file" -map 0 -c copy -f null -)
run_cat=(cat "$file")
run_dd=(dd "if=$file" bs=256k status=none)
tools=(quor quorq gst gstq ffmpeg cat dd)

# One measured run: "wall_us cpu_us peak_kb". Output is dropped; a failure
# stops the comparison. GNU time gives the peak RSS only: its CPU times are
# in hundredths of a second, as coarse as the figures (0.03 s against
# 0.04 s decided which tool used more). The CPU time is the shell's own
# account of the run's processes (`times`, to the millisecond; GNU time's
# own share, about a millisecond, is in every tool's), and the wall clock
# bash's own, to the microsecond, with no process started to read it.
measure() {
  local figures report
  figures=$(mktemp)
  local -n command="run_$1"
  if ! report=$(
    started=$EPOCHREALTIME
    "${pinned[@]}" "$gnu_time" -o "$figures" -f '%M' "${command[@]}" >/dev/null 2>&1 || exit 1
    ended=$EPOCHREALTIME
    echo "$started $ended"
    times
  ); then
    rm -f "$figures"
    echo "compare-peers: the $1 run failed on $file" >&2
    exit 1
  fi
  # The last line of `times` is the children's user and system time, as 0m0.012s 0m0.027s.
  awk -v peak="$(cat "$figures")" 'NR == 1 { gsub(",", "."); wall = ($2 - $1) * 1e6 }
    END { split($1, usr, /[ms]/); split($2, sys, /[ms]/)
          printf "%d %d %d\n", wall, ((usr[1] + sys[1]) * 60 + usr[2] + sys[2]) * 1e6, peak }' <<< "$report"
  rm -f "$figures"
}

median() {  # of the numbers on stdin
  sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}

# GNU dd's nocache with count=0 asks the kernel to drop the whole file's
# clean pages; pages someone else maps stay, which only costs the figures.
dd "if=$file" iflag=nocache count=0 status=none
cat "$file" >/dev/null
for tool in "${tools[@]}"; do measure "$tool" >/dev/null; done

declare -A walls=() cpus_used=() peaks=()
for ((run = 1; run <= runs; run++)); do
  for tool in "${tools[@]}"; do
    read -r wall cpu peak < <(measure "$tool")
    walls[$tool]+="$wall "
    cpus_used[$tool]+="$cpu "
    peaks[$tool]+="$peak "
  done
done

declare -A medians=() cpu_medians=()
size=$(stat -c %s "$file")
printf 'file\t%s (%s bytes), %s runs each, alternating, nproc %s%s\n' "$file" "$size" "$runs" "$(nproc)" \
  "${cpus:+, on CPUs $cpus}"
printf 'tool\twall (median)\tthroughput\tCPU user+sys (median)\tCPU per GB\tpeak RSS (largest)\n'
for tool in "${tools[@]}"; do
  medians[$tool]=$(tr ' ' '\n' <<< "${walls[$tool]}" | grep . | median)
  cpu=$(tr ' ' '\n' <<< "${cpus_used[$tool]}" | grep . | median)
  cpu_medians[$tool]=$cpu
  peak=$(tr ' ' '\n' <<< "${peaks[$tool]}" | grep . | sort -n | tail -1)
  awk -v name="$tool" -v us="${medians[$tool]}" -v cpu="$cpu" -v kb="$peak" -v bytes="$size" 'BEGIN {
    printf "%s\t%.3f s\t%.0f MB/s\t%.3f s\t%.3f s\t%.1f MB\n", name, us / 1e6, bytes / us, cpu / 1e6, cpu / 1e6 / (bytes / 1e9), kb / 1024
  }'
done
# Both of the splitter's sink modes against each peer.
for mode in quor quorq; do
  awk -v name="$mode" -v q="${medians[$mode]}" -v g="${medians[gst]}" -v gq="${medians[gstq]}" -v f="${medians[ffmpeg]}" \
      -v c="${medians[cat]}" -v d="${medians[dd]}" -v qc="${cpu_medians[$mode]}" -v gc="${cpu_medians[gst]}" 'BEGIN {
    printf "ratio\t%s: gst/%s %.2f (target at least 1.3)\tgst with queues/%s %.2f (target at least 2)\tffmpeg/%s %.2f (target at least 3.5)\n", name, name, g / q, name, gq / q, name, f / q
    printf "ratio\t%s: CPU %s/gst %.2f (target at most 1)\t%s/cat %.2f\t%s/dd %.2f\n", name, name, (gc > 0 ? qc / gc : 0), name, q / c, name, q / d
  }'
done
