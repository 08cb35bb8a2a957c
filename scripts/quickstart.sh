#!/usr/bin/env bash
# Sets everything up, builds, makes a sample Matroska file and shows what the
# splitter makes of it: quor-mkv info, then the first second of its packets.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/install-deps.sh"
"$here/scripts/build.sh" default
sample="$here/build/default/sample.mkv"
if [ ! -s "$sample" ]; then
  ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 \
    -t 5 -c:v mpeg4 -c:a ac3 -metadata:s:a:0 language=eng "$sample"
fi
quor_mkv="$here/build/default/tools/quor-mkv"
"$quor_mkv" info "$sample"
echo
"$quor_mkv" packets "$sample" --stop 1
