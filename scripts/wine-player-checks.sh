#!/usr/bin/env bash
# The splitter as a user installs it and a player finds it, under Wine, in a
# prefix made afresh for each run (build/PRESET/player-prefix): run by
# run-wine-tests.sh PRESET after its own checks; needs the windows and the
# windows64 build (the installer holds both) and the default build.
# Usage: wine-player-checks.sh [windows|windows64] [MEDIA_DIR]
#
#   installer   the release's installer (scripts/package.sh --no-build),
#               silently, with a merit above Wine's own Matroska parser's
#               (0x00800000): its files, the entry in the list of programs,
#               the file types' keys (each architecture's DLL in its own
#               registry view), the filter mapper's merit
#   renderfile  IGraphBuilder::RenderFile (quor-render-check) on .mkv, .mka
#               and renamed .bin files with MP2, MP3 (stereo, mono) and
#               16-bit PCM: the graph holds the splitter, Wine's decoder and
#               its DirectSound renderer (on ALSA's null device), runs to
#               EC_COMPLETE, and the renderer is fed as many PCM sample frames
#               as ffmpeg decodes (16-bit PCM: the same bytes)
#   playing     (quor-render-check --play) seeks while running to 25%, 50% and
#               10% and a Stop/Pause/Run cycle on MP2 without cues and on MP3
#               beside video, and ffmpeg's MPEG-1 with MP2 (its first block
#               before the first Cluster) from its start: each to EC_COMPLETE,
#               the renderer fed within a frame of ffmpeg's decode of the range;
#               an audio switch through IAMStreamSelect 1.5 s into the run,
#               shown by Info and heard within 0.5 s; 32-bit float PCM renders
#   timeline    (quor-render-check --play whole) an ordered-chapters file and
#               the middle part of a hard-linked three play to EC_COMPLETE
#               with IMediaSeeking's duration the virtual one and the PCM of
#               their pieces at the renderer
#   uninstall   the silent uninstall leaves no file or key of ours, and
#               RenderFile no longer finds the splitter; an installation
#               with an unknown merit fails, and its uninstaller removes it
#   regsvr32    by hand: malformed options fail and change nothing; merit,
#               types and webm each write what they say; /u /i:"types,webm"
#               removes all of it, a plain /u all but the WebM setting;
#               another product's .mkv is kept and put
#               back, one registered after ours is left alone, and
#               registering twice leaves nothing behind
#   no types    (shown, "info") what RenderFile builds without the file types,
#               at the installer's default merit and above Wine's parser
#   grabber     the system's Sample Grabber and Null Renderer straight on the
#               Audio pin (quor-decoder-check --grabber) receive every sample
#               the Linux build delivers, and the graph completes
# Every wine call runs under `timeout`; Wine's messages go to
# build/PRESET/wine-player-checks.log. Exit status 0 when every check passes.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
preset=windows
case "${1:-}" in
  windows|windows64) preset=$1; shift ;;
esac
media="${1:-$here/build/media}"
windows="$here/build/$preset"
programs="$windows/tests/windows"
dll="$windows/filter/quor-mkv-splitter.dll"
linux_tool="$here/build/default/tools/quor-mkv"
clsid='{D1FE9F62-5BFE-4B4A-AEE7-90D54E6F98F0}'
subtype='{2CD836A7-2EDF-4D7B-8A3D-11A2F36B3FC8}'
stream='{E436EB83-524F-11CE-9F53-0020AF0BA770}'
async_reader='{E436EBB5-524F-11CE-9F53-0020AF0BA770}'
extensions_key='HKCR\Media Type\Extensions'
pattern_key="HKCR\\Media Type\\$stream\\$subtype"
settings_key='HKLM\Software\Quor\Matroska Splitter'
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\QuorMatroskaSplitter'
# Above Wine's own Matroska parser (0x00800000), which RenderFile would take first.
install_merit=0x00800001
call_limit=120
boot_limit=300

wine_arch=win32
reg_view=()
if [ "$preset" = windows64 ]; then
  wine_arch=win64
  reg_view=(/reg:64)
fi
export WINEPREFIX="$windows/player-prefix" WINEARCH=$wine_arch WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
log="$windows/wine-player-checks.log"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
: >"$log"

# pass, fail (counted in failures), run_wine, windows_path, expect_equal.
# shellcheck source=scripts/wine-common.sh
. "$here/scripts/wine-common.sh"
# A value as "TYPE DATA" ("" when the key or value is missing), in the DLL's registry view
# unless a view is given.
reg_data() { # KEY VALUE_NAME|""(default) [VIEW]
  local view=("${reg_view[@]}") which=(/v "$2") shown="$2"
  [ $# -ge 3 ] && view=("$3")
  [ -z "$2" ] && which=(/ve) && shown='(Default)'
  { run_wine reg query "$1" "${which[@]}" "${view[@]}" || true; } | tr -d '\r' |
    sed -n "s/^    $shown    \(REG_[A-Z_]*\)    \(.*\)$/\1 \2/p"
}
key_exists() { run_wine reg query "$1" "${reg_view[@]}" >/dev/null 2>&1; }
expect_key_gone() { # NAME KEY
  if key_exists "$2"; then fail "$1: $2 gone"; else pass "$1: $2 gone"; fi
}
regsvr32() { run_wine regsvr32 /s "$@" "$(windows_path "$dll")"; }
merit_of_mapper() { { run_wine "$programs/quor-filter-registration.exe" || true; } | tr -d '\r' | sed -n 's/^merit\t//p'; }

# What `types` (and `webm`) writes, in the view given.
expect_file_types() { # NAME "EXTENSIONS" [VIEW]
  local name="$1" extension view=("${@:3}")
  for extension in $2; do
    expect_equal "$name: $extension Source Filter" "REG_SZ $async_reader" \
      "$(reg_data "$extensions_key\\$extension" "Source Filter" "${view[@]}")"
    expect_equal "$name: $extension Media Type" "REG_SZ $stream" \
      "$(reg_data "$extensions_key\\$extension" "Media Type" "${view[@]}")"
    expect_equal "$name: $extension Subtype" "REG_SZ $subtype" "$(reg_data "$extensions_key\\$extension" Subtype "${view[@]}")"
  done
  expect_equal "$name: byte pattern" "REG_SZ 0,4,,1A45DFA3" "$(reg_data "$pattern_key" 0 "${view[@]}")"
  expect_equal "$name: byte pattern's source" "REG_SZ $async_reader" \
    "$(reg_data "$pattern_key" "Source Filter" "${view[@]}")"
}

expect_nothing_of_ours() { # NAME
  local extension
  for extension in .mkv .mka .mks .mk3d .webm; do expect_key_gone "$1" "$extensions_key\\$extension"; done
  expect_key_gone "$1" "$pattern_key"
  expect_key_gone "$1" 'HKLM\Software\Quor'
  expect_key_gone "$1" "HKCR\\CLSID\\$clsid"
}

for file in "$dll" "$programs/quor-render-check.exe" "$programs/quor-filter-registration.exe" \
  "$programs/quor-decoder-check.exe" "$here/build/windows/filter/quor-mkv-splitter.dll" \
  "$here/build/windows64/filter/quor-mkv-splitter.dll" "$linux_tool"; do
  if [ ! -f "$file" ]; then
    echo "wine-player-checks: $file is missing (scripts/build.sh windows, windows64 and default)" >&2
    exit 1
  fi
done

# A fresh prefix: a machine the splitter has never been on.
started=$SECONDS
rm -rf "$WINEPREFIX"
timeout "$boot_limit" wineboot -i >>"$log" 2>&1
timeout "$boot_limit" wineserver -w
echo "      fresh prefix: $((SECONDS - started)) s"

# The files RenderFile gets: as they are, under other names, and a 16-bit PCM one.
cp "$media/decode_mp2_stereo.mkv" "$scratch/mp2-stereo.mkv"
cp "$media/decode_mp3_stereo.mkv" "$scratch/mp3-stereo.mka"
cp "$media/decode_mp3_mono.mkv" "$scratch/mp3-mono.bin"
cp "$media/decode_mp2_mono_mkvmerge.mkv" "$scratch/mp2-mono.bin"
ffmpeg -v error -f lavfi -i "sine=frequency=440:duration=2:sample_rate=44100" -ac 2 -c:a pcm_s16le \
  "$scratch/pcm16-stereo.mka"
cp "$scratch/pcm16-stereo.mka" "$scratch/pcm16-stereo.bin"
ffmpeg -v error -f lavfi -i "sine=frequency=440:duration=2:sample_rate=48000" -ac 2 -c:a pcm_f32le \
  "$scratch/float-stereo.mka"
declare -A decoder_of=([mp2-stereo.mkv]="MPEG Audio Decoder" [mp2-mono.bin]="MPEG Audio Decoder"
  [mp3-stereo.mka]="MPEG Layer-3 Decoder" [mp3-mono.bin]="MPEG Layer-3 Decoder"
  [pcm16-stereo.mka]="" [pcm16-stereo.bin]="" [float-stereo.mka]="")

# What a player seeks, cycles and switches in: MP2 without cues, MP3 beside
# a video track (mkvmerge), and two MP3 tracks, the first a sine at half
# scale and the second silent.
ffmpeg -v error -f lavfi -i "sine=frequency=440:duration=5:sample_rate=44100" -ac 2 -c:a mp2 -b:a 128k "$scratch/play.mp2"
ffmpeg -v error -f lavfi -i "sine=frequency=440:duration=5:sample_rate=44100" -ac 2 -c:a libmp3lame -b:a 128k \
  "$scratch/play.mp3"
ffmpeg -v error -f lavfi -i "anullsrc=r=44100:cl=stereo" -t 5 -c:a libmp3lame -b:a 128k "$scratch/silence.mp3"
ffmpeg -v error -f lavfi -i "testsrc=size=160x120:rate=10" -t 5 -c:v mpeg4 -b:v 100k "$scratch/play.m4v"
mkvmerge -q --no-cues -o "$scratch/play-mp2-nocues.mkv" "$scratch/play.mp2"
mkvmerge -q -o "$scratch/play-mp3-video.mkv" "$scratch/play.m4v" "$scratch/play.mp3"
mkvmerge -q -o "$scratch/switch-mp3.mkv" "$scratch/play.mp3" "$scratch/silence.mp3"
cp "$media/decode_mpeg1_mp2.mkv" "$scratch/mpeg1-mp2.mkv"
# A player's Matroska timeline, audio only (MP2 at 48 kHz, unlaced, so that every range is
# whole frames): an 8 s tone whose ordered edition plays 5-7 s and then 1-2 s, and the same
# tone split by mkvmerge at 3 s and 6 s into parts linked by PrevUUID and NextUUID, in a folder
# of their own, where the splitter looks for a part's neighbours. In milliseconds: for audio
# alone mkvmerge would choose a timestamp scale of its own, and 3 s would last 2.999995488 s.
ffmpeg -v error -f lavfi -i "sine=frequency=440:duration=8:sample_rate=48000" -ac 2 -c:a mp2 -b:a 128k "$scratch/tone.mp2"
ordered_ranges=("5 7" "1 2")  # seconds
{
  echo '<?xml version="1.0" encoding="UTF-8"?><Chapters><EditionEntry><EditionFlagOrdered>1</EditionFlagOrdered>'
  for range in "${ordered_ranges[@]}"; do
    read -r from to <<<"$range"
    printf '<ChapterAtom><ChapterTimeStart>00:00:%02d</ChapterTimeStart><ChapterTimeEnd>00:00:%02d</ChapterTimeEnd></ChapterAtom>\n' \
      "$from" "$to"
  done
  echo '</EditionEntry></Chapters>'
} >"$scratch/ordered.xml"
mkvmerge -q --disable-lacing --timestamp-scale 1000000 --chapters "$scratch/ordered.xml" -o "$scratch/ordered.mka" \
  "$scratch/tone.mp2"
mkdir -p "$scratch/linked"
mkvmerge -q --disable-lacing --timestamp-scale 1000000 --split timestamps:3s,6s --link -o "$scratch/linked/part.mka" \
  "$scratch/tone.mp2"
# One MPEG audio frame at 44.1 kHz: how far a count from a seek's target may
# lie from ffmpeg's decode of the same range (we start at the first frame
# that does not start before the target, ffmpeg at the target's sample).
frame_samples=1152
# How soon a switch while playing must show: in Info and in the sound.
switch_limit_ms=500

# RenderFile on each file: the graph, the event, the renderer's feed against ffmpeg's decode.
render_checks() { # NAME
  local name file output expected frames channels filters md5
  for name in mp2-stereo.mkv mp2-mono.bin mp3-stereo.mka mp3-mono.bin pcm16-stereo.mka pcm16-stereo.bin \
    float-stereo.mka; do
    file="$scratch/$name"
    output="$( { run_wine "$programs/quor-render-check.exe" "$(windows_path "$file")" || true; } | tr -d '\r')"
    expected="filter	DirectSound Audio Renderer
filter	File Source (Async)"
    [ -n "${decoder_of[$name]}" ] && expected+="
filter	${decoder_of[$name]}"
    expected+="
filter	Quor Matroska Splitter"
    filters="$(grep '^filter' <<<"$output" || true)"
    if [ "$(sed -n 's/^render\t//p' <<<"$output")" = S_OK ] && [ "$filters" = "$expected" ]; then
      pass "$1: RenderFile $name: $(tr '\n' ',' <<<"${filters//filter	/}" | sed 's/,$//')"
    else
      fail "$1: RenderFile $name: $(tr '\n' ' ' <<<"$output")"
      continue
    fi
    expect_equal "$1: $name played to" complete "$(sed -n 's/^event\t//p' <<<"$output")"
    channels=$(ffprobe -v error -select_streams a:0 -show_entries stream=channels -of csv=p=0 "$file")
    frames=$(($(ffmpeg -v error -i "$file" -map 0:a:0 -f s16le -acodec pcm_s16le - | wc -c) / 2 / channels))
    expect_equal "$1: $name PCM sample frames at the renderer (ffmpeg's decode)" "$frames" \
      "$(sed -n 's/^renderer\t\([0-9]*\)\t.*/\1/p' <<<"$output")"
    if [ "$name" = float-stereo.mka ]; then
      md5=$(ffmpeg -v error -i "$file" -map 0:a:0 -f f32le -acodec pcm_f32le - | md5sum | cut -d' ' -f1)
      expect_equal "$1: $name bytes at the renderer (md5 of ffmpeg's)" "$md5" \
        "$(sed -n 's/^renderer\t[0-9]*\t[0-9]*\t\([0-9a-f]*\)\t.*/\1/p' <<<"$output")"
      expect_equal "$1: $name type at the renderer" "{00000003-0000-0010-8000-00AA00389B71}" \
        "$(sed -n 's/^type\tconnected\t\([^\t]*\)\t.*/\1/p' <<<"$output")"
    elif [ -z "${decoder_of[$name]}" ]; then
      md5=$(ffmpeg -v error -i "$file" -map 0:a:0 -f s16le -acodec pcm_s16le - | md5sum | cut -d' ' -f1)
      expect_equal "$1: $name bytes at the renderer (md5 of ffmpeg's)" "$md5" \
        "$(sed -n 's/^renderer\t[0-9]*\t[0-9]*\t\([0-9a-f]*\)\t.*/\1/p' <<<"$output")"
    fi
  done
}

# PCM sample frames ffmpeg decodes from START (100 ns) to END (100 ns) or the end of FILE's
# first audio track.
decoded_frames() { # FILE START [END]
  local channels seconds length=()
  channels=$(ffprobe -v error -select_streams a:0 -show_entries stream=channels -of csv=p=0 "$1")
  seconds=$(awk -v start="$2" 'BEGIN { printf "%.7f", start / 10000000 }')
  [ $# -ge 3 ] && length=(-t "$(awk -v start="$2" -v end="$3" 'BEGIN { printf "%.7f", (end - start) / 10000000 }')")
  echo $(($(ffmpeg -v error -ss "$seconds" "${length[@]}" -i "$1" -map 0:a:0 -f s16le -acodec pcm_s16le - | wc -c) / 2 / channels))
}

# A player's seeks, its Stop/Pause/Run cycle and its play from the start
# (quor-render-check --play), each to EC_COMPLETE, with the PCM the renderer
# is fed from the last seek's target (or where the cycle resumed) within a
# frame of ffmpeg's decode of that range; then an audio switch while playing,
# shown in Info and heard within switch_limit_ms.
play_checks() { # NAME
  local name action output line start frames event expected
  for name in play-mp2-nocues.mkv play-mp3-video.mkv mpeg1-mp2.mkv; do
    for action in seek cycle whole; do
      [ "$name" = mpeg1-mp2.mkv ] && [ "$action" != whole ] && continue
      [ "$name" != mpeg1-mp2.mkv ] && [ "$action" = whole ] && continue
      output="$( { run_wine "$programs/quor-render-check.exe" "$(windows_path "$scratch/$name")" --play "$action" || true; } |
        tr -d '\r')"
      line="$(sed -n 's/^played\t//p' <<<"$output")"
      IFS=$'\t' read -r _ start frames event _ <<<"$line"
      if ! grep -q $'^filter\tQuor Matroska Splitter$' <<<"$output" || [ "$event" != complete ]; then
        fail "$1: $name $action to EC_COMPLETE: $(tr '\n' ' ' <<<"$output")"
        continue
      fi
      expected=$(decoded_frames "$scratch/$name" "$start")
      if [ $((frames > expected ? frames - expected : expected - frames)) -le $frame_samples ]; then
        pass "$1: $name $action: first PCM after $(cut -f6 <<<"$line") ms, complete in $(cut -f5 <<<"$line") ms, $frames PCM sample frames from $start (ffmpeg: $expected)"
      else
        fail "$1: $name $action: $frames PCM sample frames from $start, ffmpeg decodes $expected"
      fi
    done
  done
  output="$( { run_wine "$programs/quor-render-check.exe" "$(windows_path "$scratch/switch-mp3.mkv")" --play switch || true; } |
    tr -d '\r')"
  line="$(sed -n 's/^switch\t//p' <<<"$output")"
  local result info arrival presented
  IFS=$'\t' read -r result info arrival presented event <<<"$line"
  if [ "$result" = 0x00000000 ] && [ "$event" = complete ] && [ "$info" -ge 0 ] && [ "$info" -le $switch_limit_ms ] &&
    [ "$arrival" -ge 0 ] && [ "$arrival" -le $switch_limit_ms ] && [ "$presented" -le $switch_limit_ms ]; then
    pass "$1: audio switch while playing: Info after $info ms, the new track's PCM at the renderer after $arrival ms, timed $presented ms from the position at Enable; complete"
  else
    fail "$1: audio switch while playing (result, Info ms, arrival ms, timed ms, event): $(tr '\n' ' ' <<<"$output")"
  fi
}

# RenderFile of the ordered-chapters file and of the middle hard-linked part, played from the
# start to EC_COMPLETE: IMediaSeeking's duration is the virtual one (the ranges' lengths; the
# parts' durations added up), and the renderer is fed the PCM of the ranges (every part), within
# a frame a piece of ffmpeg's decode of each.
timeline_checks() { # NAME
  local name output line frames event duration expected expected_duration pieces range from to part
  for name in ordered.mka linked/part-002.mka; do
    expected=0
    expected_duration=0
    if [ "$name" = ordered.mka ]; then
      pieces=${#ordered_ranges[@]}
      for range in "${ordered_ranges[@]}"; do
        read -r from to <<<"$range"
        expected=$((expected + $(decoded_frames "$scratch/tone.mp2" $((from * 10000000)) $((to * 10000000)))))
        expected_duration=$((expected_duration + (to - from) * 10000000))
      done
    else
      pieces=0
      expected=$(decoded_frames "$scratch/tone.mp2" 0)
      for part in "$scratch"/linked/part-*.mka; do
        pieces=$((pieces + 1))
        expected_duration=$((expected_duration + $(mkvmerge -J "$part" | sed -n 's/^ *"duration": \([0-9]*\).*/\1/p') / 100))
      done
    fi
    output="$( { run_wine "$programs/quor-render-check.exe" "$(windows_path "$scratch/$name")" --play whole || true; } |
      tr -d '\r')"
    line="$(sed -n 's/^played\t//p' <<<"$output")"
    IFS=$'\t' read -r _ _ frames event _ _ duration <<<"$line"
    if ! grep -q $'^filter\tQuor Matroska Splitter$' <<<"$output" || [ "$event" != complete ]; then
      fail "$1: timeline $name to EC_COMPLETE: $(tr '\n' ' ' <<<"$output")"
      continue
    fi
    expect_equal "$1: timeline $name duration (IMediaSeeking, 100 ns)" "$expected_duration" "$duration"
    if [ $((frames > expected ? frames - expected : expected - frames)) -le $((frame_samples * pieces)) ]; then
      pass "$1: timeline $name: complete in $(cut -f5 <<<"$line") ms, $frames PCM sample frames (ffmpeg: $expected)"
    else
      fail "$1: timeline $name: $frames PCM sample frames, ffmpeg decodes $expected of its $pieces pieces"
    fi
  done
}

# RenderFile on a Matroska file does not reach the splitter; the filters it chose, for the log.
expect_not_rendered_by_us() { # NAME
  local output
  output="$( { run_wine "$programs/quor-render-check.exe" "$(windows_path "$scratch/mp2-stereo.mkv")" || true; } | tr -d '\r')"
  if grep -q 'Quor Matroska Splitter' <<<"$output"; then
    fail "$1: RenderFile mp2-stereo.mkv without the splitter: $(tr '\n' ' ' <<<"$output")"
  else
    pass "$1: RenderFile mp2-stereo.mkv without the splitter: $(grep -E $'^(render|filter|event)\t' <<<"$output" | cut -f2 | tr '\n' ',' | sed 's/,$//')"
  fi
}

# The installer, silently.
started=$SECONDS
dist="$scratch/dist"
if ! "$here/scripts/package.sh" --no-build "$dist" >>"$log" 2>&1; then
  fail "installer: scripts/package.sh --no-build"
else
  setup=("$dist"/quor-mkv-splitter-*-setup.exe)
  program_files="$WINEPREFIX/drive_c/Program Files/Quor Matroska Splitter"
  arch_dirs=(x86)
  [ "$preset" = windows64 ] && arch_dirs=(x86 x64)
  if run_wine "${setup[0]}" /S /MERIT=$install_merit /TYPES=1 /WEBM=1 && timeout "$call_limit" wineserver -w; then
    pass "installer /S /MERIT=$install_merit /TYPES=1 /WEBM=1"
  else
    fail "installer /S /MERIT=$install_merit /TYPES=1 /WEBM=1"
  fi
  for arch in "${arch_dirs[@]}"; do
    for file in quor-mkv-splitter.dll quor-mkv.exe; do
      if [ -f "$program_files/$arch/$file" ]; then pass "installed $arch/$file"; else fail "installed $arch/$file"; fi
    done
  done
  expect_equal "uninstall entry" "REG_SZ Quor Matroska Splitter" "$(reg_data "$uninstall_key" DisplayName)"
  # One version everywhere: the project's, the installer's entry, the installed tool's.
  version="$(sed -n 's/^project(QuorMatroskaSplitter VERSION \([0-9.]*\).*/\1/p' "$here/CMakeLists.txt")"
  expect_equal "uninstall entry's version" "REG_SZ $version" "$(reg_data "$uninstall_key" DisplayVersion)"
  expect_equal "installed quor-mkv --version" "quor-mkv $version" \
    "$( { run_wine "$program_files/${arch_dirs[-1]}/quor-mkv.exe" --version || true; } | tr -d '\r')"
  expect_equal "installed DLL of the registered class" \
    "REG_SZ C:\\Program Files\\Quor Matroska Splitter\\${arch_dirs[-1]}\\quor-mkv-splitter.dll" \
    "$(reg_data "HKCR\\CLSID\\$clsid\\InprocServer32" "")"
  expect_file_types "installed" ".mkv .mka .mks .mk3d .webm"
  expect_equal "installed: WebM setting" "REG_DWORD 0x1" "$(reg_data "$settings_key" OpenWebM)"
  expect_equal "installed: filter mapper's merit" "$install_merit" "$(merit_of_mapper)"
  if [ "$preset" = windows64 ]; then
    # The 32-bit DLL, by the 32-bit regsvr32, in the 32-bit view.
    expect_equal "installed, 32-bit view: DLL of the registered class" \
      "REG_SZ C:\\Program Files\\Quor Matroska Splitter\\x86\\quor-mkv-splitter.dll" \
      "$(reg_data "HKCR\\CLSID\\$clsid\\InprocServer32" "" /reg:32)"
    expect_file_types "installed, 32-bit view" ".mkv .webm" /reg:32
  fi
  echo "      installer: $((SECONDS - started)) s"

  started=$SECONDS
  render_checks "installed"
  echo "      renderfile: $((SECONDS - started)) s"
  started=$SECONDS
  play_checks "installed"
  echo "      player's seeks, cycles and switch: $((SECONDS - started)) s"
  started=$SECONDS
  timeline_checks "installed"
  echo "      ordered chapters and hard links: $((SECONDS - started)) s"

  if run_wine "C:\\Program Files\\Quor Matroska Splitter\\uninstall.exe" /S && timeout "$call_limit" wineserver -w; then
    pass "uninstaller /S"
  else
    fail "uninstaller /S"
  fi
  if [ -e "$program_files" ]; then fail "uninstalled: no file left ($(find "$program_files" | head -5 | tr '\n' ' '))"; else
    pass "uninstalled: no file left"
  fi
  expect_key_gone "uninstalled" "$uninstall_key"
  expect_nothing_of_ours "uninstalled"
  [ "$preset" = windows64 ] && reg_view=(/reg:32) && expect_nothing_of_ours "uninstalled, 32-bit view" && reg_view=(/reg:64)
  expect_not_rendered_by_us "uninstalled"

  # An unknown merit fails the installation, which its uninstaller still removes.
  if run_wine "${setup[0]}" /S /MERIT=loud; then fail "installer /S /MERIT=loud fails"; else
    pass "installer /S /MERIT=loud fails"
  fi
  timeout "$call_limit" wineserver -w || true
  expect_equal "failed installation: uninstall entry" "REG_SZ Quor Matroska Splitter" "$(reg_data "$uninstall_key" DisplayName)"
  run_wine "C:\\Program Files\\Quor Matroska Splitter\\uninstall.exe" /S || fail "failed installation: uninstaller /S"
  timeout "$call_limit" wineserver -w || true
  if [ -e "$program_files" ]; then fail "failed installation uninstalled: no file left"; else
    pass "failed installation uninstalled: no file left"
  fi
  expect_key_gone "failed installation uninstalled" "$uninstall_key"
  expect_nothing_of_ours "failed installation uninstalled"
fi

# regsvr32 by hand, with each option.
started=$SECONDS
if regsvr32 /n "/i:merit=loud,types"; then fail "regsvr32 /i:merit=loud,types fails"; else
  pass "regsvr32 /i:merit=loud,types fails"
fi
expect_nothing_of_ours "after malformed options"
regsvr32 /n "/i:merit=unlikely,types" || fail "regsvr32 /n /i:merit=unlikely,types"
expect_equal "merit=unlikely,types: merit" 0x00400000 "$(merit_of_mapper)"
expect_file_types "merit=unlikely,types" ".mkv .mka .mks .mk3d"
expect_key_gone "merit=unlikely,types" "$extensions_key\\.webm"
expect_equal "merit=unlikely,types: no WebM setting" "" "$(reg_data "$settings_key" OpenWebM)"
regsvr32 /n "/i:webm" || fail "regsvr32 /n /i:webm"
expect_equal "webm: merit (the DLL's own)" 0x00200000 "$(merit_of_mapper)"
expect_file_types "webm" ".webm"
expect_equal "webm: WebM setting" "REG_DWORD 0x1" "$(reg_data "$settings_key" OpenWebM)"
regsvr32 /n "/i:merit=preferred,types,webm" || fail "regsvr32 /n /i:merit=preferred,types,webm (again)"
expect_equal "merit=preferred: merit" 0x00800000 "$(merit_of_mapper)"
regsvr32 /u "/i:types,webm" || fail "regsvr32 /u /i:types,webm"
expect_nothing_of_ours "regsvr32 /u /i:types,webm"
# Plain /u after the options: the file types go too, .webm included; the
# WebM setting is the user's and stays until /u /i:webm.
regsvr32 /n "/i:types,webm" || fail "regsvr32 /n /i:types,webm (before a plain /u)"
regsvr32 /u || fail "plain regsvr32 /u after /i:types,webm"
for extension in .mkv .mka .mks .mk3d .webm; do expect_key_gone "plain /u" "$extensions_key\\$extension"; done
expect_key_gone "plain /u" "$pattern_key"
expect_key_gone "plain /u" "HKCR\\CLSID\\$clsid"
expect_equal "plain /u: the WebM setting stays" "REG_DWORD 0x1" "$(reg_data "$settings_key" OpenWebM)"
regsvr32 /u /n "/i:webm" || fail "regsvr32 /u /n /i:webm after a plain /u"
expect_nothing_of_ours "regsvr32 /u /n /i:webm after a plain /u"

# Another product's .mkv: taken over and put back as it was.
other_source='{11111111-2222-3333-4444-555555555555}'
other_subtype='{66666666-7777-8888-9999-AAAAAAAAAAAA}'
register_other() { # EXTENSION
  run_wine reg add "$extensions_key\\$1" /v "Source Filter" /d "$other_source" /f "${reg_view[@]}" >/dev/null
  run_wine reg add "$extensions_key\\$1" /v Subtype /d "$other_subtype" /f "${reg_view[@]}" >/dev/null
}
expect_other() { # NAME EXTENSION MEDIA_TYPE_DATA
  expect_equal "$1: $2 Source Filter" "REG_SZ $other_source" "$(reg_data "$extensions_key\\$2" "Source Filter")"
  expect_equal "$1: $2 Subtype" "REG_SZ $other_subtype" "$(reg_data "$extensions_key\\$2" Subtype)"
  expect_equal "$1: $2 Media Type" "$3" "$(reg_data "$extensions_key\\$2" "Media Type")"
}
register_other .mkv
regsvr32 /n "/i:types" || fail "regsvr32 /n /i:types over another product's .mkv"
expect_file_types "over another product's .mkv" ".mkv"
# Registering again over our own keeps what was kept of the other.
regsvr32 /n "/i:types" || fail "regsvr32 /n /i:types twice"
# Another product takes .mka after us.
register_other .mka
regsvr32 /u "/i:types" || fail "regsvr32 /u /i:types with others' .mkv and .mka"
# The other product set no Media Type for .mkv; over ours for .mka it left ours, which stays.
expect_other "another product's .mkv, put back" .mkv ""
expect_other "another product's .mka, registered after ours, left alone" .mka "REG_SZ $stream"
expect_key_gone "with others' extensions" "$pattern_key"
expect_key_gone "with others' extensions" 'HKLM\Software\Quor'
run_wine reg delete "$extensions_key\\.mkv" /f "${reg_view[@]}" >/dev/null || true
run_wine reg delete "$extensions_key\\.mka" /f "${reg_view[@]}" >/dev/null || true
echo "      regsvr32: $((SECONDS - started)) s"

# What a player's graph is without the file types, at the installer's
# default merit and above Wine's own parser: shown, not judged (it is
# Wine's choice, and Windows' File Source differs, see the README).
graph_of() { # FILE
  { run_wine "$programs/quor-render-check.exe" "$(windows_path "$1")" || true; } | tr -d '\r' |
    grep -E $'^(render|filter|event)\t' | cut -f2 | tr '\n' ',' | sed 's/,$//'
}
for merit in normal $install_merit; do
  regsvr32 /n "/i:merit=$merit" || fail "regsvr32 /n /i:merit=$merit"
  echo "info  without types, merit=$merit: RenderFile mp2-stereo.mkv: $(graph_of "$scratch/mp2-stereo.mkv")"
  regsvr32 /u || fail "regsvr32 /u"
done

# The Sample Grabber straight on the Audio pin takes every sample, and the graph completes.
started=$SECONDS
regsvr32 || fail "grabber: regsvr32"
for name in decode_mp2_stereo.mkv decode_mp3_mono.mkv; do
  line="$( { run_wine "$programs/quor-decoder-check.exe" --grabber "$(windows_path "$media/$name")" || true; } | tr -d '\r')"
  expected="$("$linux_tool" packets --format tsv "$media/$name" |
    awk -F'\t' '$1 == "Audio" && $2 == "sample" { samples++; bytes += $5 } END { print samples "\t" bytes }')"
  actual="$(cut -f5,6 <<<"$line")"
  if [ "$actual" = "$expected" ] && [ "$(cut -f8 <<<"$line")" = complete ]; then
    pass "grabber on the Audio pin of $name: ${expected//	/ samples, } bytes, complete"
  else
    fail "grabber on the Audio pin of $name: expected ${expected//	/ samples, } bytes and complete: '$line'"
  fi
done
regsvr32 /u || fail "grabber: regsvr32 /u"
echo "      grabber: $((SECONDS - started)) s"

timeout "$call_limit" wineserver -w || true
if [ "$failures" -ne 0 ]; then
  echo "wine-player-checks: $failures check(s) failed (Wine's messages: $log)"
  exit 1
fi
echo "wine-player-checks: every check passed"
