#!/usr/bin/env bash
# Generates small Matroska files written by real muxers (mkvmerge and ffmpeg) into OUTDIR,
# with the references the real-file tests compare the demultiplexer against:
#   NAME.mkvmerge.json  mkvmerge -J: the track headers as mkvmerge reads them
#   NAME.packets.json   ffprobe: the streams and every packet with the MD5 of its payload
#   NAME.mkvinfo.txt    mkvinfo's element tree, which shows which header elements are present
#                       (mkvmerge -J reports Matroska defaults for absent ones)
#   NAME.frames.txt     mkvinfo -s -c: every frame with its size and Adler-32, lace frames included
#   NAME.elements.txt   mkvinfo -v -v: every element with its file position (Clusters, blocks, cue points)
#   manifest.tsv        one line per file: name, muxer, cues, truncated, lacing modes seen per track,
#                       the tracks' codec IDs
# Idempotent: does nothing when OUTDIR holds a stamp of this script and of the tool versions.
#
# Usage: scripts/make-test-files.sh OUTDIR
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 OUTDIR" >&2
  exit 2
fi
outdir=$1
script_path=$(readlink -f "$0")

for tool in ffmpeg ffprobe mkvmerge mkvinfo mkvextract mkvpropedit od; do
  command -v "$tool" >/dev/null || { echo "make-test-files: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done

# Every build tree's tests share one directory: one maker at a time, the
# others wait and then find it stamped.
mkdir -p "$outdir"
exec 9>"$outdir/.lock"
flock 9

stamp_file=$outdir/.stamp
stamp=$( { sha256sum "$script_path" | cut -d' ' -f1; ffmpeg -version | head -n1; mkvmerge --version; } | sha256sum | cut -d' ' -f1)
if [ -f "$stamp_file" ] && [ "$(cat "$stamp_file")" = "$stamp" ] && [ -f "$outdir/manifest.tsv" ]; then
  exit 0
fi

mkdir -p "$outdir"
# Only what this script makes is removed, so a mistaken OUTDIR loses nothing else.
rm -rf "$outdir/sources"
rm -rf "$outdir/clustered"
rm -f "$outdir"/*.mkv "$outdir"/*.mkvmerge.json "$outdir"/*.packets.json "$outdir"/*.mkvinfo.txt \
      "$outdir"/*.frames.txt "$outdir"/*.elements.txt "$outdir/manifest.tsv" "$stamp_file"
sources=$outdir/sources
mkdir -p "$sources"

# Small and short: the whole script should take seconds. Bit-exact encoders and fixed muxer
# data make two runs of the same tool versions write the same bytes.
duration=3
video_size=160x120
video_rate=25
ffmpeg_run=(ffmpeg -hide_banner -nostdin -v error -y -fflags +bitexact)
video_source=(-f lavfi -i "testsrc=size=$video_size:rate=$video_rate:duration=$duration")
encode_flags=(-flags +bitexact)

make_video() {  # output, encoder arguments...
  local output=$1; shift
  "${ffmpeg_run[@]}" "${video_source[@]}" -pix_fmt yuv420p "${encode_flags[@]}" "$@" "$sources/$output"
}
make_audio() {  # output, sampling rate, channels, encoder arguments...
  local output=$1 rate=$2 channels=$3; shift 3
  "${ffmpeg_run[@]}" -f lavfi -i "sine=frequency=440:sample_rate=$rate:duration=$duration" \
    -ac "$channels" "${encode_flags[@]}" "$@" "$sources/$output"
}

# Elementary streams and simple containers for mkvmerge to read.
make_video mpeg1.m1v -c:v mpeg1video -b:v 300k
make_video mpeg2.m2v -c:v mpeg2video -b:v 300k -bf 2
make_video mpeg4.m4v -c:v mpeg4 -bf 2
make_video avc.h264 -c:v libx264 -preset ultrafast -bf 2 -x264-params keyint=25
make_video msmpeg4v2.avi -c:v msmpeg4v2
make_audio mp2.mp2 44100 2 -c:a mp2 -b:a 128k
make_audio ac3.ac3 48000 2 -c:a ac3 -b:a 96k
make_audio dts.dts 48000 2 -strict -2 -c:a dca
make_audio aac48.aac 48000 2 -c:a aac -b:a 64k
make_audio aac22.aac 22050 1 -c:a aac -b:a 32k
make_audio vorbis.ogg 44100 2 -c:a libvorbis -q:a 2
make_audio eac3.eac3 48000 2 -c:a eac3 -b:a 96k
make_audio flac.flac 44100 1 -c:a flac
have_mp3=no
encoders=$(ffmpeg -hide_banner -encoders 2>/dev/null)
if grep -q ' libmp3lame ' <<< "$encoders"; then
  have_mp3=yes
  make_audio mp3.mp3 44100 1 -c:a libmp3lame -b:a 64k
fi

cat > "$sources/english.srt" <<'EOF'
1
00:00:00,200 --> 00:00:01,000
First line

2
00:00:01,200 --> 00:00:02,000
Second line

3
00:00:02,100 --> 00:00:02,800
Third <i>line</i>
EOF
cat > "$sources/german.srt" <<'EOF'
1
00:00:00,500 --> 00:00:01,500
Erste Zeile äöü

2
00:00:01,700 --> 00:00:02,600
Zweite Zeile
EOF
cat > "$sources/styled.ass" <<'EOF'
[Script Info]
ScriptType: v4.00+
PlayResX: 160
PlayResY: 120

[V4+ Styles]
Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding
Style: Default,Arial,16,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,1,0,2,10,10,10,1

[Events]
Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text
Dialogue: 0,0:00:00.30,0:00:01.10,Default,,0,0,0,,Hello {\i1}there{\i0}
Dialogue: 0,0:00:01.20,0:00:02.00,Default,,0,0,0,,Second
Dialogue: 1,0:00:02.10,0:00:02.90,Default,,0,0,0,,Third
EOF
cat > "$sources/old.ssa" <<'EOF'
[Script Info]
ScriptType: v4.00
PlayResX: 160
PlayResY: 120

[V4 Styles]
Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, TertiaryColour, BackColour, Bold, Italic, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, AlphaLevel, Encoding
Style: Default,Arial,16,16777215,255,0,0,0,0,1,1,0,2,10,10,10,0,1

[Events]
Format: Marked, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text
Dialogue: Marked=0,0:00:00.30,0:00:01.10,Default,,0000,0000,0000,,SSA one
Dialogue: Marked=0,0:00:01.20,0:00:02.00,Default,,0000,0000,0000,,SSA two
EOF
cat > "$sources/universal.usf" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<USFSubtitles version="1.0">
  <metadata>
    <title>Test</title>
    <language code="eng">English</language>
  </metadata>
  <styles>
    <style name="Default"><fontstyle face="Arial" size="16"/></style>
  </styles>
  <subtitles>
    <subtitle start="00:00:00.300" stop="00:00:01.100"><text style="Default">USF one</text></subtitle>
    <subtitle start="00:00:01.200" stop="00:00:02.000"><text style="Default">USF two</text></subtitle>
  </subtitles>
</USFSubtitles>
EOF

# mkvmerge's options apply to the input file that follows them, so every input gets
# --compression -1:none: header-removal compression would leave stripped payloads in the blocks.
raw=(--compression -1:none)
mkvmerge_run() {  # output name, then global options and inputs
  local output=$1; shift
  local status=0
  mkvmerge -q --engage no_variable_data -o "$outdir/$output" "$@" || status=$?
  # 1 means warnings only.
  if [ "$status" -gt 1 ]; then
    echo "make-test-files: mkvmerge failed on $output" >&2
    exit 1
  fi
}

manifest_rows=()
declare -A muxer_of=()
add_file() {  # name, muxer
  manifest_rows+=("$1")
  muxer_of[$1]=$2
}

# MPEG-1 video, MPEG audio layer 2 (mkvmerge laces it), every text subtitle format mkvmerge
# writes, languages and names on the subtitles, with cues.
mkvmerge_run mpeg1_mp2_subtitles.mkv \
  "${raw[@]}" "$sources/mpeg1.m1v" \
  "${raw[@]}" "$sources/mp2.mp2" \
  "${raw[@]}" --language 0:eng --track-name "0:English text" "$sources/english.srt" \
  "${raw[@]}" --language 0:ger --track-name "0:Deutsch" --default-track-flag 0:0 "$sources/german.srt" \
  "${raw[@]}" --language 0:fre "$sources/styled.ass" \
  "${raw[@]}" "$sources/old.ssa" \
  "${raw[@]}" "$sources/universal.usf"
add_file mpeg1_mp2_subtitles.mkv mkvmerge

# MPEG-2 video with B-frames, AC-3 and DTS, and a codec outside the table (E-AC-3); no cues.
mkvmerge_run mpeg2_ac3_dts_nocues.mkv --no-cues \
  "${raw[@]}" "$sources/mpeg2.m2v" \
  "${raw[@]}" --language 0:eng "$sources/ac3.ac3" \
  "${raw[@]}" --language 0:spa --track-name "0:DTS track" --default-track-flag 0:0 "$sources/dts.dts" \
  "${raw[@]}" "$sources/eac3.eac3"
add_file mpeg2_ac3_dts_nocues.mkv mkvmerge

# MPEG-4 part 2 with B-frames as native MPEG-4 (mkvmerge otherwise keeps VFW mode).
if [ "$have_mp3" = yes ]; then
  mkvmerge_run mpeg4asp_mp3.mkv --engage native_mpeg4 \
    "${raw[@]}" "$sources/mpeg4.m4v" \
    "${raw[@]}" --language 0:jpn "$sources/mp3.mp3"
else
  mkvmerge_run mpeg4asp_mp3.mkv --engage native_mpeg4 "${raw[@]}" "$sources/mpeg4.m4v"
fi
add_file mpeg4asp_mp3.mkv mkvmerge

# AVC with two AAC tracks and two subtitle tracks: FlagDefault absent, 0 and 1 side by side.
two_of_each() {  # output name, compression of every track (none or zlib)
  local compression=(--compression "-1:$2")
  mkvmerge_run "$1" \
    "${compression[@]}" --track-name "0:Test picture" "$sources/avc.h264" \
    "${compression[@]}" --language 0:eng --track-name "0:Stereo" "$sources/aac48.aac" \
    "${compression[@]}" --language 0:fre --track-name "0:Mono" --default-track-flag 0:0 "$sources/aac22.aac" \
    "${compression[@]}" --language 0:eng --default-track-flag 0:0 "$sources/english.srt" \
    "${compression[@]}" --language 0:ger --default-track-flag 0:1 "$sources/german.srt"
  add_file "$1" mkvmerge
}
two_of_each avc_aac_two_of_each.mkv none

# Video for Windows compatibility mode from an AVI, Vorbis, and FLAC (outside the table).
mkvmerge_run vfw_vorbis_flac.mkv \
  "${raw[@]}" "$sources/msmpeg4v2.avi" \
  "${raw[@]}" --language 0:ita "$sources/vorbis.ogg" \
  "${raw[@]}" "$sources/flac.flac"
add_file vfw_vorbis_flac.mkv mkvmerge

# The same kinds of audio laced in one mode throughout.
for lacing in xiph ebml; do
  mp3_input=()
  [ "$have_mp3" = yes ] && mp3_input=("${raw[@]}" "$sources/mp3.mp3")
  mkvmerge_run "audio_lacing_$lacing.mkv" --engage "lacing_$lacing" \
    "${raw[@]}" "$sources/mp2.mp2" \
    "${raw[@]}" "$sources/ac3.ac3" \
    "${raw[@]}" "$sources/aac48.aac" \
    "${raw[@]}" "$sources/vorbis.ogg" \
    "${mp3_input[@]}"
  add_file "audio_lacing_$lacing.mkv" mkvmerge
done

# No lacing and no SimpleBlocks: every frame in a BlockGroup of its own (with ReferenceBlocks).
mkvmerge_run blockgroups_unlaced.mkv --disable-lacing --engage no_simpleblocks \
  "${raw[@]}" "$sources/avc.h264" \
  "${raw[@]}" "$sources/aac48.aac" \
  "${raw[@]}" "$sources/english.srt"
add_file blockgroups_unlaced.mkv mkvmerge

# ffmpeg's own muxer into a seekable file: cues, FlagDefault always written, its own AVC
# configuration record, PCM outside the table.
"${ffmpeg_run[@]}" "${video_source[@]}" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$duration" \
  -i "$sources/english.srt" -i "$sources/styled.ass" \
  -map 0:v -map 1:a -map 1:a -map 1:a -map 2:s -map 3:s \
  -pix_fmt yuv420p "${encode_flags[@]}" \
  -c:v libx264 -preset ultrafast -bf 2 \
  -c:a:0 aac -b:a:0 64k -c:a:1 pcm_s16le -c:a:2 libvorbis -ac 2 \
  -c:s:0 subrip -c:s:1 ass \
  -metadata:s:a:0 language=eng -metadata:s:a:0 title="AAC by ffmpeg" \
  -metadata:s:s:0 language=dut -metadata:s:s:1 title="Styled" \
  -disposition:v:0 default -disposition:a:0 default -disposition:a:2 0 -disposition:s:0 0 \
  "$outdir/ffmpeg_avc_aac_file.mkv"
add_file ffmpeg_avc_aac_file.mkv ffmpeg

# ffmpeg writing to a pipe: it cannot seek back, so the Segment has an unknown size and there
# are no cues. Two video tracks (MPEG-4 part 2 and VFW mode), MP3 or MP2, AC-3, text subtitles.
pipe_audio=(-c:a:0 mp2)
[ "$have_mp3" = yes ] && pipe_audio=(-c:a:0 libmp3lame)
"${ffmpeg_run[@]}" "${video_source[@]}" \
  -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=$duration" \
  -i "$sources/english.srt" -i "$sources/styled.ass" \
  -map 0:v -map 0:v -map 1:a -map 1:a -map 2:s -map 3:s \
  -pix_fmt yuv420p "${encode_flags[@]}" \
  -c:v:0 mpeg4 -bf:v:0 2 -c:v:1 msmpeg4v2 "${pipe_audio[@]}" -c:a:1 ac3 -c:s:0 subrip -c:s:1 ass \
  -metadata:s:a:0 language=ger -metadata:s:a:1 title="Second audio" \
  -disposition:v:0 default -disposition:v:1 0 -disposition:a:0 default -disposition:a:1 0 \
  -f matroska pipe:1 > "$outdir/ffmpeg_pipe.mkv"
add_file ffmpeg_pipe.mkv ffmpeg

# The piped file cut inside a Cluster, as a recording that stopped: the demultiplexer must
# deliver the complete blocks of the last, incomplete Cluster at the end of the data.
pipe_size=$(stat -c %s "$outdir/ffmpeg_pipe.mkv")
head -c $((pipe_size * 3 / 5)) "$outdir/ffmpeg_pipe.mkv" > "$outdir/ffmpeg_pipe_truncated.mkv"
add_file ffmpeg_pipe_truncated.mkv ffmpeg

# The codecs of today's files. Single-threaded encoders, so that a run writes what the last did.
x265_params=pools=none:frame-threads=1:log-level=error:keyint=25
"${ffmpeg_run[@]}" "${video_source[@]}" -pix_fmt yuv420p10le "${encode_flags[@]}" \
  -c:v libx265 -preset ultrafast -x265-params "$x265_params" "$sources/hevc10.hevc"
make_video vp9.ivf -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -threads 1 -g 25 -b:v 200k
make_audio opus.opus 48000 2 -c:a libopus -b:a 64k
make_audio pcm24_6ch.wav 48000 6 -t 1 -c:a pcm_s24le

# HEVC 8-bit and Opus by ffmpeg (its hvcC and its Opus header, CodecDelay and SeekPreRoll).
"${ffmpeg_run[@]}" "${video_source[@]}" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$duration" \
  -pix_fmt yuv420p "${encode_flags[@]}" \
  -c:v libx265 -preset ultrafast -x265-params "$x265_params" -c:a libopus -b:a 64k -ac 2 \
  "$outdir/ffmpeg_hevc_opus.mkv"
add_file ffmpeg_hevc_opus.mkv ffmpeg

# HEVC 10-bit from an elementary stream and FLAC (mkvmerge leaves Channels out of a mono track).
mkvmerge_run hevc10_flac.mkv \
  "${raw[@]}" "$sources/hevc10.hevc" \
  "${raw[@]}" "$sources/flac.flac"
add_file hevc10_flac.mkv mkvmerge

# AV1 (its av1C as CodecPrivate) and E-AC-3 by ffmpeg.
"${ffmpeg_run[@]}" "${video_source[@]}" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$duration" \
  -pix_fmt yuv420p "${encode_flags[@]}" \
  -c:v libaom-av1 -cpu-used 8 -threads 1 -row-mt 0 -g 25 -b:v 200k -c:a eac3 -b:a 96k -ac 2 \
  "$outdir/ffmpeg_av1_eac3.mkv"
add_file ffmpeg_av1_eac3.mkv ffmpeg

# VP9 and Opus by mkvmerge, in a "matroska" file (it writes "webm" only when asked).
mkvmerge_run vp9_opus.mkv \
  "${raw[@]}" "$sources/vp9.ivf" \
  "${raw[@]}" --language 0:eng "$sources/opus.opus"
add_file vp9_opus.mkv mkvmerge

# VP8 and 16-bit stereo PCM by ffmpeg.
"${ffmpeg_run[@]}" "${video_source[@]}" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$duration" \
  -pix_fmt yuv420p "${encode_flags[@]}" \
  -c:v libvpx -deadline realtime -cpu-used 8 -threads 1 -g 25 -b:v 200k -c:a pcm_s16le -ac 2 \
  "$outdir/ffmpeg_vp8_pcm.mkv"
add_file ffmpeg_vp8_pcm.mkv ffmpeg

# Big-endian PCM first, then the same samples little-endian: the second track's packets are
# what the first must deliver once swapped. PCM is large: one second is enough.
"${ffmpeg_run[@]}" -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=1" \
  -map 0:a -map 0:a -ac 2 "${encode_flags[@]}" -c:a:0 pcm_s16be -c:a:1 pcm_s16le \
  -disposition:a:0 default -disposition:a:1 0 \
  "$outdir/ffmpeg_pcm_big_endian.mkv"
add_file ffmpeg_pcm_big_endian.mkv ffmpeg

# 24-bit 6-channel PCM by mkvmerge from a WAVE file.
mkvmerge_run pcm24_6ch.mkv "${raw[@]}" "$sources/pcm24_6ch.wav"
add_file pcm24_6ch.mkv mkvmerge

# 32-bit floating-point stereo PCM by ffmpeg.
"${ffmpeg_run[@]}" -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=1" \
  -ac 2 "${encode_flags[@]}" -c:a pcm_f32le "$outdir/ffmpeg_pcm_float.mkv"
add_file ffmpeg_pcm_float.mkv ffmpeg

# A zlib-compressed copy of avc_aac_two_of_each.mkv: every track (video, audio, subtitles)
# compressed, nothing else changed, so that both files must play alike.
two_of_each avc_aac_two_of_each_zlib.mkv zlib

# ---------------------------------------------------------------------------------------------
# Chapters, a title and global tags, as players show them through the splitter.
# mkvmerge: two editions, the second flagged default with a nested chapter, a hidden one and
# two displays; the title; global tags, which mkvmerge writes after the Cues.
cat > "$sources/chapters.xml" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<Chapters>
  <EditionEntry>
    <ChapterAtom><ChapterUID>1</ChapterUID><ChapterTimeStart>00:00:00.000</ChapterTimeStart>
      <ChapterDisplay><ChapterString>Not the default edition</ChapterString></ChapterDisplay></ChapterAtom>
  </EditionEntry>
  <EditionEntry>
    <EditionFlagDefault>1</EditionFlagDefault>
    <ChapterAtom><ChapterUID>2</ChapterUID><ChapterTimeStart>00:00:00.000</ChapterTimeStart>
      <ChapterTimeEnd>00:00:01.500</ChapterTimeEnd>
      <ChapterDisplay><ChapterString>Opening</ChapterString><ChapterLanguage>eng</ChapterLanguage></ChapterDisplay>
      <ChapterDisplay><ChapterString>Anfang</ChapterString><ChapterLanguage>ger</ChapterLanguage></ChapterDisplay>
      <ChapterAtom><ChapterUID>3</ChapterUID><ChapterTimeStart>00:00:00.800</ChapterTimeStart>
        <ChapterDisplay><ChapterString>Inside the opening</ChapterString></ChapterDisplay></ChapterAtom>
    </ChapterAtom>
    <ChapterAtom><ChapterUID>4</ChapterUID><ChapterTimeStart>00:00:01.200</ChapterTimeStart><ChapterFlagHidden>1</ChapterFlagHidden>
      <ChapterDisplay><ChapterString>Hidden</ChapterString></ChapterDisplay></ChapterAtom>
    <ChapterAtom><ChapterUID>5</ChapterUID><ChapterTimeStart>00:00:02.000</ChapterTimeStart>
      <ChapterDisplay><ChapterString>Finale – ♪</ChapterString></ChapterDisplay></ChapterAtom>
  </EditionEntry>
</Chapters>
EOF
cat > "$sources/tags.xml" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<Tags>
  <Tag><Targets><TargetTypeValue>50</TargetTypeValue></Targets>
    <Simple><Name>ARTIST</Name><String>Quor Test Artist</String></Simple>
    <Simple><Name>COPYRIGHT</Name><String>Public domain</String></Simple>
  </Tag>
</Tags>
EOF
mkvmerge_run chapters_mkvmerge.mkv --title "Chapters from mkvmerge" \
  --chapters "$sources/chapters.xml" --global-tags "$sources/tags.xml" \
  "${raw[@]}" "$sources/mpeg2.m2v" "${raw[@]}" "$sources/mp2.mp2"
add_file chapters_mkvmerge.mkv mkvmerge

# ffmpeg: chapters, title, artist and copyright from an ffmetadata file, all before the Clusters.
cat > "$sources/metadata.txt" <<'EOF'
;FFMETADATA1
title=Chapters from ffmpeg
artist=Quor Écrivain
copyright=(c) 2026 Quor
[CHAPTER]
TIMEBASE=1/1000
START=0
END=1000
title=One
[CHAPTER]
TIMEBASE=1/1000
START=1000
END=2500
title=Two
[CHAPTER]
TIMEBASE=1/1000
START=2500
END=3000
title=Three
EOF
"${ffmpeg_run[@]}" "${video_source[@]}" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$duration" -i "$sources/metadata.txt" \
  -map 0:v -map 1:a -map_metadata 2 -map_chapters 2 \
  -pix_fmt yuv420p "${encode_flags[@]}" -c:v mpeg2video -c:a ac3 "$outdir/chapters_ffmpeg.mkv"
add_file chapters_ffmpeg.mkv ffmpeg

# ---------------------------------------------------------------------------------------------
# Streams for the system's decoders under Wine: MPEG audio layers 2 and 3, stereo and mono, and
# Video for Windows codecs. mkvmerge writes the stereo ones and mono ones without Channels
# (Matroska's default of 1 stands); ffmpeg writes mono ones with Channels and, for MP3 without
# a LAME tag, no DiscardPadding that would make its own decoder drop samples the others keep.
make_audio mp2_stereo.mp2 44100 2 -c:a mp2 -b:a 128k
mkvmerge_run decode_mp2_stereo.mkv "${raw[@]}" "$sources/mp2_stereo.mp2"
add_file decode_mp2_stereo.mkv mkvmerge
"${ffmpeg_run[@]}" -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=$duration" -ac 1 \
  "${encode_flags[@]}" -c:a mp2 -b:a 64k "$outdir/decode_mp2_mono.mkv"
add_file decode_mp2_mono.mkv ffmpeg
make_audio mp2_mono.mp2 44100 1 -c:a mp2 -b:a 64k
mkvmerge_run decode_mp2_mono_mkvmerge.mkv "${raw[@]}" "$sources/mp2_mono.mp2"
add_file decode_mp2_mono_mkvmerge.mkv mkvmerge
if [ "$have_mp3" = yes ]; then
  make_audio mp3_stereo.mp3 44100 2 -c:a libmp3lame -b:a 128k
  mkvmerge_run decode_mp3_stereo.mkv "${raw[@]}" "$sources/mp3_stereo.mp3"
  add_file decode_mp3_stereo.mkv mkvmerge
  make_audio mp3_mono_plain.mp3 44100 1 -c:a libmp3lame -b:a 64k -write_xing 0
  "${ffmpeg_run[@]}" -i "$sources/mp3_mono_plain.mp3" -c copy "$outdir/decode_mp3_mono.mkv"
  add_file decode_mp3_mono.mkv ffmpeg
  mkvmerge_run decode_mp3_mono_mkvmerge.mkv "${raw[@]}" "$sources/mp3_mono_plain.mp3"
  add_file decode_mp3_mono_mkvmerge.mkv mkvmerge
fi
# Cinepak through an AVI (ffmpeg's Matroska muxer would write it as V_QUICKTIME), MS Video 1
# straight from ffmpeg; both V_MS/VFW/FOURCC.
"${ffmpeg_run[@]}" "${video_source[@]}" -pix_fmt rgb24 "${encode_flags[@]}" -c:v cinepak "$sources/cinepak.avi"
mkvmerge_run decode_cinepak.mkv "${raw[@]}" "$sources/cinepak.avi"
add_file decode_cinepak.mkv mkvmerge
"${ffmpeg_run[@]}" "${video_source[@]}" -pix_fmt rgb555le "${encode_flags[@]}" -c:v msvideo1 \
  "$outdir/decode_msvideo1.mkv"
add_file decode_msvideo1.mkv ffmpeg

# ---------------------------------------------------------------------------------------------
# The codecs Windows' own Matroska source plays, as ffmpeg and mkvmerge write them.
# MS ADPCM and IMA ADPCM (A_MS/ACM), for the system's ACM decoders under Wine.
for codec in adpcm_ms adpcm_ima_wav; do
  name=decode_${codec%_wav}.mkv
  "${ffmpeg_run[@]}" -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=$duration" -ac 2 \
    "${encode_flags[@]}" -c:a "$codec" "$outdir/$name"
  add_file "$name" ffmpeg
done
# MPEG-1 video and MP2 by ffmpeg: its first MP2 frame lies before the first Cluster's
# timecode, and a decoder must get it too.
"${ffmpeg_run[@]}" "${video_source[@]}" \
  -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=$duration" \
  -pix_fmt yuv420p "${encode_flags[@]}" -c:v mpeg1video -b:v 300k -c:a mp2 -b:a 128k \
  "$outdir/decode_mpeg1_mp2.mkv"
add_file decode_mpeg1_mp2.mkv ffmpeg
# Theora and ALAC.
"${ffmpeg_run[@]}" "${video_source[@]}" \
  -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=$duration" \
  -pix_fmt yuv420p "${encode_flags[@]}" -c:v libtheora -g 25 -c:a alac -ac 2 \
  "$outdir/ffmpeg_theora_alac.mkv"
add_file ffmpeg_theora_alac.mkv ffmpeg
# WebVTT with cue identifiers, settings and a comment; ffmpeg copies a cue's identifier and
# settings into its block (D_WEBVTT/SUBTITLES), mkvmerge into BlockAdditions (S_TEXT/WEBVTT).
cat > "$sources/cues.vtt" <<'EOF'
WEBVTT

NOTE a comment

1
00:00:00.200 --> 00:00:01.000 align:start position:10%
First cue

intro
00:00:01.200 --> 00:00:02.000
Second <i>cue</i>

00:00:02.100 --> 00:00:02.800 line:0
Third cue
EOF
# MJPEG, TrueHD (an experimental encoder) and WebVTT.
"${ffmpeg_run[@]}" "${video_source[@]}" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$duration" -i "$sources/cues.vtt" \
  -map 0:v -map 1:a -map 2:s -pix_fmt yuvj420p "${encode_flags[@]}" \
  -c:v mjpeg -strict -2 -c:a truehd -ac 2 -c:s copy -metadata:s:s:0 language=eng \
  "$outdir/ffmpeg_mjpeg_truehd_webvtt.mkv"
add_file ffmpeg_mjpeg_truehd_webvtt.mkv ffmpeg
# PGS has no encoder: a .sup of two display sets, each shown and then cleared, written from
# the segment layout (each segment: "PG", 90 kHz PTS and DTS, type, size, payload; a
# presentation composition, a window, a palette, an RLE object of 32 x 8 pixels of colour 1,
# the end). ffmpeg's dvdsub encoder turns the same bitmaps into VobSub.
sup_bytes() { printf "$(sed -E 's/([0-9A-F]{2})/\\x\1/g' <<< "${*// /}")"; }
sup_segment() {  # milliseconds, type, payload in hexadecimal
  local payload=${3// /}
  sup_bytes "5047 $(printf '%08X' $(($1 * 90))) 00000000 $2 $(printf '%04X' $((${#payload} / 2)))"
  [ -z "$payload" ] || sup_bytes "$payload"
}
sup_rle=""
for row in 1 2 3 4 5 6 7 8; do sup_rle+="00A0010000"; done  # 32 pixels of colour 1, end of line
sup_display() {  # milliseconds, composition number, 1 to show or 0 to clear
  local window="0100 0040 0064 0020 0008"
  if [ "$3" = 1 ]; then
    sup_segment "$1" 16 "00A0 0078 10 $(printf '%04X' "$2") 80 00 00 01 0000 00 00 0040 0064"
    sup_segment "$1" 17 "$window"
    sup_segment "$1" 14 "00 00 01EB8080FF 00108080 00"
    sup_segment "$1" 15 "0000 00 C0 $(printf '%06X' $((4 + ${#sup_rle} / 2))) 0020 0008 $sup_rle"
  else
    sup_segment "$1" 16 "00A0 0078 10 $(printf '%04X' "$2") 00 00 00 00"
    sup_segment "$1" 17 "$window"
  fi
  sup_segment "$1" 80 ""
}
{ sup_display 500 0 1; sup_display 1500 1 0; sup_display 2000 2 1; sup_display 2600 3 0; } > "$sources/bitmaps.sup"
"${ffmpeg_run[@]}" -copyts -fix_sub_duration -i "$sources/bitmaps.sup" -c:s dvdsub -s "$video_size" \
  "$sources/vobsub.mkv"
# MS-MPEG4 v3, WMA (A_MS/ACM) and ffmpeg's VobSub.
"${ffmpeg_run[@]}" "${video_source[@]}" \
  -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=$duration" -i "$sources/vobsub.mkv" \
  -map 0:v -map 1:a -map 2:s -pix_fmt yuv420p "${encode_flags[@]}" \
  -c:v msmpeg4 -c:a wmav2 -b:a 64k -ac 2 -c:s copy \
  "$outdir/ffmpeg_msmpeg4v3_wma_vobsub.mkv"
add_file ffmpeg_msmpeg4v3_wma_vobsub.mkv ffmpeg
# mkvmerge: PGS from the .sup, VobSub and WebVTT (S_TEXT/WEBVTT) beside MPEG-1 video, stored
# plainly; then the copy mkvmerge writes by default, PGS and VobSub zlib-compressed.
mkvmerge_run bitmap_subtitles.mkv \
  "${raw[@]}" "$sources/mpeg1.m1v" \
  "${raw[@]}" --language 0:eng "$sources/bitmaps.sup" \
  "${raw[@]}" --language 0:fre "$sources/vobsub.mkv" \
  "${raw[@]}" --language 0:ger "$sources/cues.vtt"
add_file bitmap_subtitles.mkv mkvmerge
mkvmerge_run bitmap_subtitles_zlib.mkv "$outdir/bitmap_subtitles.mkv"
add_file bitmap_subtitles_zlib.mkv mkvmerge

# Prints "TRACK:MODE+MODE ..." for the lacing modes of the blocks of more than one frame.
# mkvinfo gives each block's position; its flags byte follows the block ID, the size field,
# the track number and the 2-byte relative timecode.
vint_length() {  # first byte of an EBML variable-size integer
  local first=$1 length=1
  while (( length <= 8 && (first & (0x80 >> (length - 1))) == 0 )); do length=$((length + 1)); done
  echo "$length"
}
# ---------------------------------------------------------------------------------------------
# What renderers need from the container: each of mkvmerge's colour, cropping and field-order
# options, an HDR10 file from ffmpeg (libx265's master-display and max-cll in the stream, the
# colour tags in the container; ffmpeg stores no mastering metadata of its own) and mkvmerge's
# copy of it with the same metadata in the container, and the attachments of an anime release.
mkvmerge_run picture_colour_bt709.mkv \
  "${raw[@]}" --color-matrix-coefficients 0:1 --color-range 0:1 --color-transfer-characteristics 0:1 \
  --color-primaries 0:1 --chroma-siting 0:1,2 --stereo-mode 0:1 --projection-type 0:1 \
  --projection-pose-yaw 0:90 --projection-pose-pitch 0:-45 --projection-pose-roll 0:10.5 "$sources/avc.h264"
add_file picture_colour_bt709.mkv mkvmerge
mkvmerge_run picture_cropped_tff.mkv "${raw[@]}" --cropping 0:8,4,16,10 --field-order 0:1 "$sources/avc.h264"
add_file picture_cropped_tff.mkv mkvmerge
mkvmerge_run picture_bff.mkv "${raw[@]}" --field-order 0:6 "$sources/avc.h264"
add_file picture_bff.mkv mkvmerge
# x265's master display counts in 0.00002 (chromaticity) and 0.0001 cd/m2 (luminance): the
# values mkvmerge is given below.
hdr10_params="$x265_params:hdr10=1:repeat-headers=1:colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc"
hdr10_params+=":master-display=G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(10000000,1):max-cll=1000,400"
"${ffmpeg_run[@]}" "${video_source[@]}" -pix_fmt yuv420p10le "${encode_flags[@]}" \
  -c:v libx265 -preset ultrafast -x265-params "$hdr10_params" \
  -color_primaries bt2020 -color_trc smpte2084 -colorspace bt2020nc -color_range tv "$outdir/picture_hdr10.mkv"
add_file picture_hdr10.mkv ffmpeg
mkvmerge_run picture_hdr10_mkvmerge.mkv "${raw[@]}" --max-content-light 0:1000 --max-frame-light 0:400 \
  --chromaticity-coordinates 0:0.68,0.32,0.265,0.69,0.15,0.06 --white-color-coordinates 0:0.3127,0.329 \
  --max-luminance 0:1000 --min-luminance 0:0.0001 "$outdir/picture_hdr10.mkv"
add_file picture_hdr10_mkvmerge.mkv mkvmerge

# An ASS track styled in "Quor Attached Sans", a family installed nowhere: Debian's DejaVu Sans
# cut to ASCII and renamed with fontTools (keeping its own dates, so that runs agree), attached
# with a font whose table directory runs past its data, and files whose names are unsafe to
# write as they are or equal but for case. Debian's python3, where python3-fonttools lives.
font_source=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
[ -f "$font_source" ] || { echo "make-test-files: $font_source is missing (scripts/install-deps.sh)" >&2; exit 1; }
/usr/bin/python3 - "$font_source" "$sources/QuorAttachedSans.ttf" "Quor Attached Sans" <<'PYTHON'
import sys
from fontTools import subset
from fontTools.ttLib import TTFont
source, output, family = sys.argv[1:4]
font = TTFont(source, recalcTimestamp=False)
options = subset.Options()
options.name_IDs = ['*']
options.name_languages = ['*']
options.drop_tables += ['FFTM']
subsetter = subset.Subsetter(options)
subsetter.populate(unicodes=range(0x20, 0x7F))
subsetter.subset(font)
for record in font['name'].names:
    if record.nameID in (1, 3, 4, 16):
        record.string = family
    elif record.nameID == 6:
        record.string = family.replace(' ', '')
font.save(output)
PYTHON
head -c 100 "$sources/QuorAttachedSans.ttf" > "$sources/broken.ttf"
# The styled script of the other files, in the attached font.
sed 's/^Style: Default,Arial,/Style: Default,Quor Attached Sans,/' "$sources/styled.ass" > "$sources/attached_font.ass"
printf 'notes\n' > "$sources/notes.txt"
printf 'first\n' > "$sources/first.txt"
printf 'second\n' > "$sources/second.txt"
mkvmerge_run attached_fonts.mkv "${raw[@]}" "$sources/avc.h264" "${raw[@]}" --language 0:eng "$sources/attached_font.ass" \
  --attach-file "$sources/QuorAttachedSans.ttf" \
  --attachment-mime-type application/x-truetype-font --attach-file "$sources/broken.ttf" \
  --attachment-name ../notes.txt --attachment-description "Notes under an unsafe name" --attach-file "$sources/notes.txt" \
  --attachment-name CON.txt --attach-file "$sources/notes.txt" \
  --attachment-name 'a/b:c?.txt' --attach-file "$sources/notes.txt" \
  --attachment-name same.txt --attach-file "$sources/first.txt" \
  --attachment-name SAME.txt --attach-file "$sources/second.txt"
add_file attached_fonts.mkv mkvmerge

lacing_summary() {
  local file=$1 track frames position
  local mode_names=(none xiph fixed ebml)
  declare -A modes=()
  while read -r track frames position; do
    local bytes offset flags
    read -r -a bytes <<< "$(od -An -tx1 -v -j "$position" -N 16 "$file")"
    offset=1
    offset=$((offset + $(vint_length $((16#${bytes[$offset]})))))
    offset=$((offset + $(vint_length $((16#${bytes[$offset]}))) + 2))
    flags=$((16#${bytes[$offset]}))
    modes[$track]+=" ${mode_names[$(((flags >> 1) & 3))]}"
  done < <(mkvinfo --ui-language en_US -v -v "$file" 2>/dev/null |
           sed -nE 's/.*(Simple block|Block): .*track number ([0-9]+), ([0-9]+) frame\(s\).* at ([0-9]+)$/\2 \3 \4/p' |
           awk '$2 > 1')
  local key
  for key in "${!modes[@]}"; do
    echo "$key:$(tr ' ' '\n' <<< "${modes[$key]}" | grep -v '^$' | sort -u | paste -sd+)"
  done | sort -n | paste -sd' '
}

printf 'file\tmuxer\tcues\ttruncated\tlacing\tcodecs\n' > "$outdir/manifest.tsv.part"
for name in "${manifest_rows[@]}"; do
  file=$outdir/$name
  base=${file%.mkv}
  status=0
  mkvmerge --ui-language en_US -J "$file" > "$base.mkvmerge.json" || status=$?
  [ "$status" -le 1 ] || { echo "make-test-files: mkvmerge -J failed on $name" >&2; exit 1; }
  # A cut file makes ffprobe complain on stderr; the packets before the cut are still listed.
  ffprobe -v error -show_streams -show_packets -show_data_hash MD5 -of json "$file" \
    > "$base.packets.json" 2> "$base.ffprobe.log" || { echo "make-test-files: ffprobe failed on $name" >&2; exit 1; }
  rm -f "$base.ffprobe.log"
  mkvinfo --ui-language en_US "$file" > "$base.mkvinfo.txt" 2>/dev/null || true
  mkvinfo --ui-language en_US -s -c "$file" > "$base.frames.txt" 2>/dev/null || true
  mkvinfo --ui-language en_US -v -v "$file" > "$base.elements.txt" 2>/dev/null || true
  grep -q '^|+ Tracks' "$base.mkvinfo.txt" ||
    { echo "make-test-files: mkvinfo read no tracks from $name" >&2; exit 1; }
  cues=no
  # The tree above leaves Cues out; one level of verbosity more shows them.
  tree=$(mkvinfo --ui-language en_US -v "$file" 2>/dev/null || true)
  grep -q '^|+ Cues' <<< "$tree" && cues=yes
  truncated=no
  [[ $name == *_truncated.mkv ]] && truncated=yes
  # Which codecs the file holds, so that one an encoder could not make is missed loudly.
  codecs=$(sed -nE 's/^\|  \+ Codec ID: (.*)$/\1/p' "$base.mkvinfo.txt" | paste -sd+)
  printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$name" "${muxer_of[$name]}" "$cues" "$truncated" "$(lacing_summary "$file")" \
    "$codecs" >> "$outdir/manifest.tsv.part"
done
mv "$outdir/manifest.tsv.part" "$outdir/manifest.tsv"

# Not in the manifest: copies remuxed with a Cluster every 200 ms, with cues (which then point
# at some Clusters only) and without (as a recording that stopped before its cues were
# written), for the tests of seeking without cues (Opus's pre-roll among them) and of
# positions past 4 GiB.
#   clustered/NAME.mkv  clustered/NAME.nocues.mkv
rm -rf "$outdir/clustered"
mkdir -p "$outdir/clustered"
for name in avc_aac_two_of_each ffmpeg_avc_aac_file mpeg2_ac3_dts_nocues vp9_opus; do
  mkvmerge_run "clustered/$name.mkv" --cluster-length 200ms "${raw[@]}" "$outdir/$name.mkv"
  mkvmerge_run "clustered/$name.nocues.mkv" --cluster-length 200ms --no-cues "${raw[@]}" "$outdir/$name.mkv"
done
# ---------------------------------------------------------------------------------------------
# Not in the manifest: the user's settings (preferred languages, subtitle modes, WebM), for the
# tests of the track choice. Audio only, each track one input with its own options (track 0):
#   languages/choice.mkv   audio: 0 eng default, 1 ger commentary (AC-3), 2 jpn (AC-3, BCP 47
#                          "ja"), 3 jpn, 4 pt-BR; subtitles: 0 eng default, 1 eng forced,
#                          2 jpn forced, 3 ger hearing impaired, 4 jpn
#   languages/defaults.mkv audio: 0 fre, 1 jpn, 2 jpn default (AC-3), 3 und, 4 pt-PT
#                          original; subtitles: 0 ger default, 1 fre forced
#   languages/regions.mkv  audio: 0 pt-BR; subtitles: 0 eng default, 1 por forced (BCP 47
#                          "pt", no region), 2 eng visual impaired, 3 eng text descriptions
#   languages/vp9_opus.webm and languages/vp9_opus.mkv: one mux with DocType "webm" and
#                          "matroska"
rm -rf "$outdir/languages"
mkdir -p "$outdir/languages"
track() {  # language, flags..., source: one input of one track
  local language=$1; shift
  local source=${*: -1}
  local flags=("${@:1:$#-1}")
  printf '%s\0' "${raw[@]}" --language "0:$language" --default-track-flag 0:0 "${flags[@]}" "$source"
}
mapfile -d '' -t choice_tracks < <(
  track eng --default-track-flag 0:1 "$sources/aac48.aac"
  track ger --commentary-flag 0:1 "$sources/ac3.ac3"
  track ja "$sources/ac3.ac3"
  track jpn "$sources/aac48.aac"
  track pt-BR "$sources/aac48.aac"
  track eng --default-track-flag 0:1 "$sources/english.srt"
  track eng --forced-display-flag 0:1 "$sources/english.srt"
  track jpn --forced-display-flag 0:1 "$sources/german.srt"
  track ger --hearing-impaired-flag 0:1 "$sources/german.srt"
  track jpn "$sources/english.srt")
mkvmerge_run languages/choice.mkv "${choice_tracks[@]}"
mapfile -d '' -t defaults_tracks < <(
  track fre "$sources/aac48.aac"
  track jpn "$sources/aac48.aac"
  track jpn --default-track-flag 0:1 "$sources/ac3.ac3"
  track und "$sources/aac48.aac"
  track pt-PT --original-flag 0:1 "$sources/aac48.aac"
  track ger --default-track-flag 0:1 "$sources/german.srt"
  track fre --forced-display-flag 0:1 "$sources/english.srt")
mkvmerge_run languages/defaults.mkv "${defaults_tracks[@]}"
mapfile -d '' -t regions_tracks < <(
  track pt-BR --default-track-flag 0:1 "$sources/aac48.aac"
  track eng --default-track-flag 0:1 "$sources/english.srt"
  track por --forced-display-flag 0:1 "$sources/german.srt"
  track eng --visual-impaired-flag 0:1 "$sources/english.srt"
  track eng --text-descriptions-flag 0:1 "$sources/german.srt")
mkvmerge_run languages/regions.mkv "${regions_tracks[@]}"
mkvmerge_run languages/vp9_opus.webm --webm "${raw[@]}" "$sources/vp9.ivf" "${raw[@]}" "$sources/opus.opus"
mkvmerge_run languages/vp9_opus.mkv "${raw[@]}" "$sources/vp9.ivf" "${raw[@]}" "$sources/opus.opus"
# ---------------------------------------------------------------------------------------------
# Not in the manifest: Matroska's own timeline (editions, ordered chapters, linked segments),
# for the tests of what a player is shown of it. Each linked group lies in a folder of its own,
# since linked segments are looked for in the open file's folder. Every file holds MPEG-1 video
# without B-frames and a keyframe every 1.2 s (30 frames at 25 per second), MP2 at 48 kHz
# unlaced (a frame every 24 ms) and UTF-8 text with a 0.6 s cue at each whole second
# ("NAME SECONDS"), so that the frames of every range are known exactly; each clip has its own
# hue and tone. Beside each FILE.mkv: FILE.packets.json, FILE.mkvmerge.json and
# FILE.elements.txt as for the manifest's files, and FILE.chapters.json and FILE.tags.json,
# mkvextract's XML of the file's chapters and tags as JSON trees (null when it has none).
# mkvmerge's no_variable_data writes every SegmentUUID as zeros, even one --segment-uid gives,
# and so the PrevUUID and NextUUID --link takes from them: mkvpropedit sets them afterwards, to
# 71756f72 ("quor") and a number.
#   timeline/editions.mkv       60 s; editions 0 uid 1001 "Plain cut" (EditionDisplay): chapters
#                               0 and 30 s; 1 uid 1002 ordered, default, named by a TITLE tag
#                               only ("Short cut"): 0-20 s and 40-50 s; 2 uid 1003 hidden,
#                               ordered, unnamed: 30-35 s; 3 uid 1004 "Extended" (EditionDisplay,
#                               and a TITLE tag that it outranks): chapter 0; 4 uid 1005 ordered,
#                               unnamed: 50 s to the end
#   timeline/ordered_skip.mkv   60 s; one ordered edition: 0-10 s, then 15-60 s (55 s)
#   timeline/ordered_audio.mkv  its MP2 track alone (mkvmerge's Clusters then last 5 s); one ordered
#                               edition of pieces shorter than a Cluster: 45-47 s, then 1-2 s
#   timeline/ordered_rules.mkv  60 s; one ordered edition: 40-45 s; a parent (0-30 s, its end
#                               ignored) of 5-8 s and 20-22 s; a disabled 10-20 s with a nested
#                               12-14 s; an end before the start (30-25 s); an end at the start
#                               (33 s, a mark only); a hidden 50-52 s; a hidden parent (54-58 s)
#                               of a visible 54-56 s; 58 s to the end (16 s in all)
#   timeline/hardlinked/continuing/part-00[123].mkv  mkvmerge --split at 24 and 48 s with --link
#                               (its parts keep the source's times: 24 and 48 s) of a 60 s file
#                               with chapters at 0, 10, 24, 30, 48 and 50 s
#   timeline/hardlinked/restarting/part-00[123].mkv  the same split without --link (each part's
#                               times start at 0, and so do its chapters'), each part remuxed
#                               with --link-to-previous and --link-to-next
#   timeline/medium/main.mkv    20 s; one ordered edition: intro.mkv from 0 to its end (by
#                               ChapterSegmentUUID), 0-12 s of its own, credits.mkv's edition 902
#                               (ChapterSegmentEditionUID), 16-20 s of its own named by its own
#                               SegmentUUID (28 s in all)
#   timeline/medium/intro.mkv   6 s; timeline/medium/credits.mkv 8 s, editions 901 (not ordered,
#                               neither default) and 902 (ordered: 4-8 s, then 0-2 s)
#   timeline/loop/[abc].mkv     4 s each: a -> b -> c by NextUUID (b and c name the one before
#                               by PrevUUID), and c's NextUUID names b again
#   timeline/missing/next_missing.mkv     4 s; PrevUUID and NextUUID of segments no file has
#   timeline/missing/chapter_missing.mkv  20 s; one ordered edition: 0-5 s, 0-5 s of a segment
#                               no file has, 10-15 s
rm -rf "$outdir/timeline"
mkdir -p "$outdir/timeline/hardlinked/continuing" "$outdir/timeline/hardlinked/restarting" \
  "$outdir/timeline/medium" "$outdir/timeline/loop" "$outdir/timeline/missing" "$sources/timeline"
timeline_uuid() { printf '0x71756f72%024x' "$1"; }
timeline_clip() {  # name, seconds, hue in degrees, tone in Hz: NAME.m1v, NAME.mp2, NAME.srt
  local name=$1 seconds=$2 hue=$3 tone=$4 second
  "${ffmpeg_run[@]}" -f lavfi -i "testsrc=size=$video_size:rate=$video_rate:duration=$seconds,hue=h=$hue" \
    -pix_fmt yuv420p "${encode_flags[@]}" -c:v mpeg1video -q:v 8 -g 30 -bf 0 -sc_threshold 1000000000 \
    "$sources/timeline/$name.m1v"
  "${ffmpeg_run[@]}" -f lavfi -i "sine=frequency=$tone:sample_rate=48000:duration=$seconds" -ac 1 \
    "${encode_flags[@]}" -c:a mp2 -b:a 64k "$sources/timeline/$name.mp2"
  for ((second = 0; second < seconds; ++second)); do
    printf '%d\n00:%02d:%02d,000 --> 00:%02d:%02d,600\n%s %d\n\n' $((second + 1)) $((second / 60)) $((second % 60)) \
      $((second / 60)) $((second % 60)) "$name" "$second"
  done > "$sources/timeline/$name.srt"
}
timeline_mux() {  # output, clip name, then global options
  local output=$1 clip=$2; shift 2
  mkvmerge_run "$output" --disable-lacing "$@" \
    "${raw[@]}" "$sources/timeline/$clip.m1v" "${raw[@]}" "$sources/timeline/$clip.mp2" \
    "${raw[@]}" "$sources/timeline/$clip.srt"
}
timeline_link() {  # output under timeline/, its SegmentUUID's number, PrevUUID's and NextUUID's (0: keep)
  local edits=(--set "segment-uid=$(timeline_uuid "$2")")
  [ "$3" = 0 ] || edits+=(--set "prev-uid=$(timeline_uuid "$3")")
  [ "$4" = 0 ] || edits+=(--set "next-uid=$(timeline_uuid "$4")")
  mkvpropedit -q "$outdir/timeline/$1" --edit info "${edits[@]}" ||
    { echo "make-test-files: mkvpropedit failed on timeline/$1" >&2; exit 1; }
}
timeline_chapter() {  # UID, start, end (- for none), title, further elements...
  local uid=$1 start=$2 end=$3 title=$4; shift 4
  printf '<ChapterAtom><ChapterUID>%s</ChapterUID><ChapterTimeStart>%s</ChapterTimeStart>' "$uid" "$start"
  [ "$end" = - ] || printf '<ChapterTimeEnd>%s</ChapterTimeEnd>' "$end"
  printf '%s' "$@"
  printf '<ChapterDisplay><ChapterString>%s</ChapterString></ChapterDisplay>' "$title"
}
timeline_segment() { printf '<ChapterSegmentUID format="hex">%s</ChapterSegmentUID>' "$(timeline_uuid "$1" | cut -c3-)"; }
timeline_clip episode 60 0 440

{
  echo '<?xml version="1.0" encoding="UTF-8"?><Chapters>'
  echo '<EditionEntry><EditionUID>1001</EditionUID>'
  echo '<EditionDisplay><EditionString>Plain cut</EditionString></EditionDisplay>'
  timeline_chapter 11 00:00:00 - "Opening"; echo '</ChapterAtom>'
  timeline_chapter 12 00:00:30 - "Middle"; echo '</ChapterAtom></EditionEntry>'
  echo '<EditionEntry><EditionUID>1002</EditionUID><EditionFlagOrdered>1</EditionFlagOrdered><EditionFlagDefault>1</EditionFlagDefault>'
  timeline_chapter 21 00:00:00 00:00:20 "Beginning"; echo '</ChapterAtom>'
  timeline_chapter 22 00:00:40 00:00:50 "Ending"; echo '</ChapterAtom></EditionEntry>'
  echo '<EditionEntry><EditionUID>1003</EditionUID><EditionFlagOrdered>1</EditionFlagOrdered><EditionFlagHidden>1</EditionFlagHidden>'
  timeline_chapter 31 00:00:30 00:00:35 "Hidden scene"; echo '</ChapterAtom></EditionEntry>'
  echo '<EditionEntry><EditionUID>1004</EditionUID>'
  echo '<EditionDisplay><EditionString>Extended</EditionString></EditionDisplay>'
  timeline_chapter 41 00:00:00 - "Everything"; echo '</ChapterAtom></EditionEntry>'
  echo '<EditionEntry><EditionUID>1005</EditionUID><EditionFlagOrdered>1</EditionFlagOrdered>'
  timeline_chapter 51 00:00:50 - "Last ten"; echo '</ChapterAtom></EditionEntry>'
  echo '</Chapters>'
} > "$sources/timeline/editions.xml"
cat > "$sources/timeline/editions_tags.xml" <<'TAGS'
<?xml version="1.0" encoding="UTF-8"?>
<Tags>
  <Tag><Targets><EditionUID>1002</EditionUID></Targets><Simple><Name>TITLE</Name><String>Short cut</String></Simple></Tag>
  <Tag><Targets><EditionUID>1004</EditionUID></Targets><Simple><Name>TITLE</Name><String>Tag under a display</String></Simple></Tag>
</Tags>
TAGS
timeline_mux timeline/editions.mkv episode --chapters "$sources/timeline/editions.xml" \
  --global-tags "$sources/timeline/editions_tags.xml"
timeline_link editions.mkv 0x100 0 0

timeline_ordered() {  # output, EditionUID, then "START END TITLE" of each chapter: one ordered edition
  local output=$1 edition=$2 uid=0 start end title; shift 2
  {
    echo '<?xml version="1.0" encoding="UTF-8"?><Chapters>'
    echo "<EditionEntry><EditionUID>$edition</EditionUID><EditionFlagOrdered>1</EditionFlagOrdered>"
    for chapter in "$@"; do
      read -r start end title <<<"$chapter"
      uid=$((uid + 1))
      timeline_chapter "$uid" "$start" "$end" "$title"; echo '</ChapterAtom>'
    done
    echo '</EditionEntry></Chapters>'
  } > "$sources/timeline/$output"
}
timeline_ordered ordered_skip.xml 2001 "00:00:00 00:00:10 Part one" "00:00:15 00:01:00 Part two"
timeline_mux timeline/ordered_skip.mkv episode --chapters "$sources/timeline/ordered_skip.xml"
timeline_link ordered_skip.mkv 0x200 0 0
timeline_ordered ordered_audio.xml 2101 "00:00:45 00:00:47 Later" "00:00:01 00:00:02 Earlier"
# In milliseconds as the others: for audio alone mkvmerge would choose a timestamp scale of its own.
mkvmerge_run timeline/ordered_audio.mkv --disable-lacing --timestamp-scale 1000000 \
  --chapters "$sources/timeline/ordered_audio.xml" "${raw[@]}" "$sources/timeline/episode.mp2"
timeline_link ordered_audio.mkv 0x201 0 0

{
  echo '<?xml version="1.0" encoding="UTF-8"?><Chapters>'
  echo '<EditionEntry><EditionUID>3001</EditionUID><EditionFlagOrdered>1</EditionFlagOrdered>'
  timeline_chapter 1 00:00:40 00:00:45 "Later first"; echo '</ChapterAtom>'
  timeline_chapter 2 00:00:00 00:00:30 "Parent"
  timeline_chapter 21 00:00:05 00:00:08 "Nested one"; echo '</ChapterAtom>'
  timeline_chapter 22 00:00:20 00:00:22 "Nested two"; echo '</ChapterAtom></ChapterAtom>'
  timeline_chapter 3 00:00:10 00:00:20 "Disabled" '<ChapterFlagEnabled>0</ChapterFlagEnabled>'
  timeline_chapter 31 00:00:12 00:00:14 "Under disabled"; echo '</ChapterAtom></ChapterAtom>'
  timeline_chapter 4 00:00:30 00:00:25 "Backwards"; echo '</ChapterAtom>'
  timeline_chapter 5 00:00:33 00:00:33 "Mark only"; echo '</ChapterAtom>'
  timeline_chapter 6 00:00:50 00:00:52 "Hidden" '<ChapterFlagHidden>1</ChapterFlagHidden>'; echo '</ChapterAtom>'
  timeline_chapter 7 00:00:54 00:00:58 "Hidden parent" '<ChapterFlagHidden>1</ChapterFlagHidden>'
  timeline_chapter 71 00:00:54 00:00:56 "Visible under hidden"; echo '</ChapterAtom></ChapterAtom>'
  timeline_chapter 8 00:00:58 - "To the end"; echo '</ChapterAtom></EditionEntry>'
  echo '</Chapters>'
} > "$sources/timeline/ordered_rules.xml"
timeline_mux timeline/ordered_rules.mkv episode --chapters "$sources/timeline/ordered_rules.xml"
timeline_link ordered_rules.mkv 0x300 0 0

{
  echo '<?xml version="1.0" encoding="UTF-8"?><Chapters><EditionEntry><EditionUID>4001</EditionUID>'
  chapter=1
  for start in 00 10 24 30 48 50; do
    timeline_chapter "$chapter" "00:00:$start" - "At $start s"; echo '</ChapterAtom>'
    chapter=$((chapter + 1))
  done
  echo '</EditionEntry></Chapters>'
} > "$sources/timeline/hardlinked.xml"
timeline_mux timeline/hardlinked/continuing/part.mkv episode --chapters "$sources/timeline/hardlinked.xml" \
  --split timestamps:24s,48s --link
timeline_link hardlinked/continuing/part-001.mkv 0x411 0 0x412
timeline_link hardlinked/continuing/part-002.mkv 0x412 0x411 0x413
timeline_link hardlinked/continuing/part-003.mkv 0x413 0x412 0
timeline_mux sources/timeline/unlinked.mkv episode --chapters "$sources/timeline/hardlinked.xml" \
  --split timestamps:24s,48s
restarting_links=("" "--link-to-next $(timeline_uuid 0x422)"
                  "--link-to-previous $(timeline_uuid 0x421) --link-to-next $(timeline_uuid 0x423)"
                  "--link-to-previous $(timeline_uuid 0x422)")
for part in 1 2 3; do
  # shellcheck disable=SC2086  # the options of each part, split into words
  mkvmerge_run "timeline/hardlinked/restarting/part-00$part.mkv" --disable-lacing ${restarting_links[$part]} \
    "${raw[@]}" "$sources/timeline/unlinked-00$part.mkv"
  timeline_link "hardlinked/restarting/part-00$part.mkv" $((0x420 + part)) 0 0
done

timeline_clip intro 6 60 550
timeline_clip credits 8 120 660
timeline_clip main 20 180 770
{
  echo '<?xml version="1.0" encoding="UTF-8"?><Chapters>'
  echo '<EditionEntry><EditionUID>5001</EditionUID><EditionFlagOrdered>1</EditionFlagOrdered>'
  timeline_chapter 1 00:00:00 - "Intro" "$(timeline_segment 0x502)"; echo '</ChapterAtom>'
  timeline_chapter 2 00:00:00 00:00:12 "Episode"; echo '</ChapterAtom>'
  timeline_chapter 3 00:00:00 - "Credits" "$(timeline_segment 0x503)" \
    '<ChapterSegmentEditionUID>902</ChapterSegmentEditionUID>'; echo '</ChapterAtom>'
  timeline_chapter 4 00:00:16 00:00:20 "Preview" "$(timeline_segment 0x501)"; echo '</ChapterAtom>'
  echo '</EditionEntry></Chapters>'
} > "$sources/timeline/main.xml"
{
  echo '<?xml version="1.0" encoding="UTF-8"?><Chapters>'
  echo '<EditionEntry><EditionUID>901</EditionUID>'
  timeline_chapter 1 00:00:00 - "Credits roll"; echo '</ChapterAtom></EditionEntry>'
  echo '<EditionEntry><EditionUID>902</EditionUID><EditionFlagOrdered>1</EditionFlagOrdered>'
  timeline_chapter 2 00:00:04 00:00:08 "Credits end"; echo '</ChapterAtom>'
  timeline_chapter 3 00:00:00 00:00:02 "Credits start"; echo '</ChapterAtom></EditionEntry>'
  echo '</Chapters>'
} > "$sources/timeline/credits.xml"
timeline_mux timeline/medium/main.mkv main --chapters "$sources/timeline/main.xml"
timeline_link medium/main.mkv 0x501 0 0
timeline_mux timeline/medium/intro.mkv intro
timeline_link medium/intro.mkv 0x502 0 0
timeline_mux timeline/medium/credits.mkv credits --chapters "$sources/timeline/credits.xml"
timeline_link medium/credits.mkv 0x503 0 0

timeline_clip a 4 200 880
timeline_clip b 4 240 990
timeline_clip c 4 280 1100
timeline_mux timeline/loop/a.mkv a
timeline_link loop/a.mkv 0x601 0 0x602
timeline_mux timeline/loop/b.mkv b
timeline_link loop/b.mkv 0x602 0x601 0x603
timeline_mux timeline/loop/c.mkv c
timeline_link loop/c.mkv 0x603 0x602 0x602

timeline_clip alone 4 320 1210
timeline_clip lost 20 340 1320
timeline_mux timeline/missing/next_missing.mkv alone
timeline_link missing/next_missing.mkv 0x701 0x7fd 0x7ff
{
  echo '<?xml version="1.0" encoding="UTF-8"?><Chapters>'
  echo '<EditionEntry><EditionUID>7001</EditionUID><EditionFlagOrdered>1</EditionFlagOrdered>'
  timeline_chapter 1 00:00:00 00:00:05 "Own start"; echo '</ChapterAtom>'
  timeline_chapter 2 00:00:00 00:00:05 "Lost" "$(timeline_segment 0x7fe)"; echo '</ChapterAtom>'
  timeline_chapter 3 00:00:10 00:00:15 "Own later"; echo '</ChapterAtom></EditionEntry>'
  echo '</Chapters>'
} > "$sources/timeline/chapter_missing.xml"
timeline_mux timeline/missing/chapter_missing.mkv lost --chapters "$sources/timeline/chapter_missing.xml"
timeline_link missing/chapter_missing.mkv 0x702 0 0

# mkvextract's XML as a JSON tree: {"name", "attributes", "text", "children"}; null for none.
xml_tree() {
  /usr/bin/python3 -c '
import json, sys
import xml.etree.ElementTree as ElementTree
data = sys.stdin.buffer.read()
def tree(element):
    return {"name": element.tag, "attributes": element.attrib, "text": (element.text or "").strip(),
            "children": [tree(child) for child in element]}
print(json.dumps(tree(ElementTree.fromstring(data)) if data.strip() else None, ensure_ascii=False, indent=1))'
}
while IFS= read -r -d '' file; do
  base=${file%.mkv}
  status=0
  mkvmerge --ui-language en_US -J "$file" > "$base.mkvmerge.json" || status=$?
  [ "$status" -le 1 ] || { echo "make-test-files: mkvmerge -J failed on $file" >&2; exit 1; }
  ffprobe -v error -show_streams -show_packets -show_data_hash MD5 -of json "$file" > "$base.packets.json" ||
    { echo "make-test-files: ffprobe failed on $file" >&2; exit 1; }
  mkvinfo --ui-language en_US -v -v "$file" > "$base.elements.txt" 2>/dev/null || true
  for part in chapters tags; do
    mkvextract --ui-language en_US "$file" "$part" - 2>/dev/null | xml_tree > "$base.$part.json" ||
      { echo "make-test-files: the $part of $file do not read back" >&2; exit 1; }
  done
done < <(find "$outdir/timeline" -name '*.mkv' -print0 | sort -z)
rm -rf "$sources"
echo "$stamp" > "$stamp_file"
