#!/usr/bin/env bash
# Writes the peer comparison's input: a 1080p AVC + AAC + AC-3 Matroska file
# of at least 500 MB, made with ffmpeg from its test sources (nothing is
# downloaded). Constant-rate video with filler keeps the size the same on
# every machine. Does nothing when the file is there already. A shorter
# file (SECONDS, e.g. 9 for a tenth) shows what memory does not grow with.
#
# Usage: bench/make-bench-file.sh [OUTPUT [SECONDS]]   (default build/bench/compare-1080p.mkv, 90 s)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
output="${1:-$here/build/bench/compare-1080p.mkv}"
seconds=${2:-90}
[[ $seconds =~ ^[1-9][0-9]*$ ]] || { echo "make-bench-file: SECONDS must be a positive number" >&2; exit 2; }
video_rate=48M   # 90 s at 48 Mbit/s: about 540 MB of video
# At least 500 MB for the 90 s file, in proportion for a shorter one.
minimum_bytes=$((500 * 1000 * 1000 / 90 * seconds))

if [ -s "$output" ] && [ "$(stat -c %s "$output")" -ge "$minimum_bytes" ]; then
  echo "$output"
  exit 0
fi
mkdir -p "$(dirname "$output")"
ffmpeg -v error -y \
  -f lavfi -i "testsrc2=size=1920x1080:rate=25" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000" \
  -f lavfi -i "sine=frequency=660:sample_rate=48000" \
  -t "$seconds" -map 0:v -map 1:a -map 2:a \
  -c:v libx264 -preset ultrafast -b:v "$video_rate" -minrate "$video_rate" -maxrate "$video_rate" -bufsize 24M \
  -x264-params nal-hrd=cbr \
  -c:a:0 aac -b:a:0 192k -c:a:1 ac3 -b:a:1 448k -ac:a:1 6 \
  -metadata:s:a:0 language=eng -metadata:s:a:1 language=ger \
  -f matroska "$output.part"
mv "$output.part" "$output"
size=$(stat -c %s "$output")
if [ "$size" -lt "$minimum_bytes" ]; then
  echo "make-bench-file: $output is only $size bytes" >&2
  exit 1
fi
echo "$output"
