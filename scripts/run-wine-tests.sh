#!/usr/bin/env bash
# A Windows build under Wine, in a private prefix in its build tree
# (build/PRESET/wineprefix, made once and kept): the 32-bit DLL of the
# `windows` preset in a 32-bit prefix, the 64-bit one of `windows64` in a
# 64-bit prefix (Debian's wine64), where regsvr32 and the system's filter
# graph are 64-bit too. Needs `scripts/build.sh PRESET` and, for the
# comparisons with Linux, the default build (its quor-graph-dump and
# quor-mkv) and the real-muxer files (made here when missing).
# Usage: run-wine-tests.sh [windows|windows64] [MEDIA_DIR]; default windows
# and build/media.
#
#   registration  regsvr32 registers quor-mkv-splitter.dll: read back through
#                 the registry (reg query: the CLSID's name, InprocServer32,
#                 ThreadingModel) and the system's filter registry
#                 (quor-filter-registration: the DirectShow filter category's
#                 entry with its merit, pins and media types, and
#                 IFilterMapper2 finding the filter at its merit and not above);
#                 regsvr32 /u removes all of it, and a second /u succeeds.
#   merit         regsvr32 /n /i:"merit=normal" registers 0x00600000; builds
#                 without the "MERIT" resource and with one of two bytes
#                 register the default 0x00200000.
#   no COM        DllRegisterServer and DllUnregisterServer called on a thread
#                 that never initialised COM still do their work.
#   server        the exports by their plain names and the class factory
#                 through the DLL loaded by path (quor-server-check).
#   reader        the system's File Source (Async) read as the splitter's
#                 input pin reads it (quor-reader-check): it takes the input
#                 ring as its allocator, serves several requests at once with
#                 the file's bytes, and what it does with the requests
#                 outstanding at a flush.
#   linked        the search for linked segments beside a file and their
#                 reader (quor-linked-segment-dump) on Windows' file API: the
#                 candidates of a folder of copies, an empty file, a file that
#                 is not Matroska, a folder named .mkv, a sub-folder and
#                 another extension, each probe's result and bytes, and each
#                 Matroska candidate read whole by requests ahead, by SyncRead
#                 and through a flush, as on Linux.
#   graph         for each real-muxer file and each file of timeline/ (editions,
#                 ordered chapters, linked segments), quor-graph-dump.exe in
#                 Wine's filter graph with its File Source (Async) and the
#                 registered DLL prints byte for byte what quor-graph-dump
#                 prints on Linux.
#   past 4 GiB    sparse copies of two files (quor-sparse-copy: the third Cluster
#                 across the 4 GiB line, the rest and the Cues beyond it) give
#                 the same graph dump in Wine as on Linux, and that is the
#                 original file's.
#   quor-mkv      quor-mkv.exe prints what quor-mkv prints on Linux: info,
#                 packets (text) and packets --format tsv, for each file.
#   decoders      (32-bit only: Wine's MPEG audio decoders use Debian's :i386
#                 GStreamer plugins) each decode_*.mkv through
#                 quor-decoder-check.exe: every Audio and Video pin connects
#                 to the system's decoder (MPEG Audio Decoder, MPEG Layer-3
#                 Decoder, ACM Wrapper, AVI Decompressor) and yields as many PCM sample
#                 frames or pictures as ffmpeg decodes from the stream (MS Video 1
#                 and MS ADPCM byte for byte ffmpeg's, IMA ADPCM the IMA reference
#                 decode's, quor-ima-reference); an
#                 MP3 pin's format block is one the ACM codec converts.
#   players       scripts/wine-player-checks.sh, in a fresh prefix of its own:
#                 the installer, RenderFile as a player calls it, regsvr32's
#                 options by hand, a Sample Grabber on the Audio pin.
# Every wine call runs under `timeout`; Wine's own messages go to
# build/windows/wine-tests.log. Exit status 0 when every check passes.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
preset=windows
case "${1:-}" in
  windows|windows64) preset=$1; shift ;;
esac
windows="$here/build/$preset"
linux="$here/build/default"
media="${1:-$here/build/media}"
programs="$windows/tests/windows"
expected="$here/tests/windows/expected"
dll="$windows/filter/quor-mkv-splitter.dll"
no_merit_dll="$programs/quor-mkv-splitter-no-merit.dll"
short_merit_dll="$programs/quor-mkv-splitter-short-merit.dll"
clsid='{D1FE9F62-5BFE-4B4A-AEE7-90D54E6F98F0}'
# The DirectShow filter category, under which the filter mapper keeps its entries.
category='{083863F1-70DE-11D0-BD40-00A0C911CE86}'
# Seconds any one wine call may take; the prefix's first boot may take longer.
call_limit=120
boot_limit=300

# What these tests need. Under CTest (QUOR_WINE_SKIP_CODE set) a machine
# without it skips them, saying why, unless QUOR_WINE_REQUIRED is set (CI).
missing() {
  if [ -n "${QUOR_WINE_SKIP_CODE:-}" ] && [ -z "${QUOR_WINE_REQUIRED:-}" ]; then
    echo "run-wine-tests: skipped: $1"
    exit "$QUOR_WINE_SKIP_CODE"
  fi
  echo "run-wine-tests: $1" >&2
  exit 1
}
command -v wine >/dev/null || missing "wine is not installed (scripts/install-deps.sh)"
# The player checks' installer holds both architectures' DLLs.
for file in "$dll" "$no_merit_dll" "$short_merit_dll" "$programs/quor-graph-dump.exe" \
  "$programs/quor-decoder-check.exe" "$programs/quor-render-check.exe" \
  "$here/build/windows/filter/quor-mkv-splitter.dll" "$here/build/windows64/filter/quor-mkv-splitter.dll" \
  "$programs/quor-filter-registration.exe" "$programs/quor-server-check.exe" "$programs/quor-reader-check.exe" \
  "$programs/quor-linked-segment-dump.exe"; do
  [ -f "$file" ] || missing "$file is missing; run scripts/build.sh $preset (and windows, windows64)"
done

wine_arch=win32
# Wine's reg.exe reads the 32-bit view unless told otherwise; the 64-bit DLL
# registers in the 64-bit one.
reg_view=()
if [ "$preset" = windows64 ]; then
  wine_arch=win64
  reg_view=(/reg:64)
fi
export WINEPREFIX="$windows/wineprefix" WINEARCH=$wine_arch WINEDEBUG=-all
# No Mono or Gecko installer at the prefix's creation, no windows at all.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
log="$windows/wine-tests.log"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
: >"$log"

# pass, fail (counted in failures), run_wine, windows_path, expect_equal.
# shellcheck source=scripts/wine-common.sh
. "$here/scripts/wine-common.sh"
# A registry value as reg.exe prints it ("" when the key or value is missing).
reg_value() { # KEY VALUE_NAME|""(default)
  local args=(/ve)
  [ -n "$2" ] && args=(/v "$2")
  { run_wine reg query "$1" "${args[@]}" "${reg_view[@]}" || true; } | tr -d '\r' | sed -n 's/^ *[^ ].*REG_SZ    //p'
}
# Compares text with what is expected; shows the difference on failure and,
# when given, what the Wine side did (a function that prints it).
check_text() { # NAME EXPECTED_FILE ACTUAL_FILE [REPORT]
  if cmp -s "$2" "$3"; then
    pass "$1"
  else
    fail "$1"
    { diff "$2" "$3" || true; } | head -20 | sed 's/^/      /'
    if [ -n "${4:-}" ]; then "$4"; fi
  fi
}

# A wine call whose whole trace a failed comparison can show: its output in
# $scratch/wine.txt, its stderr in $scratch/wine.err (both also kept as they
# came, in wine.raw.*), its status in wine_status and its wall time in
# wine_milliseconds.
wine_status=0
wine_milliseconds=0
run_wine_traced() { # PROGRAM ARGUMENTS...
  local started
  started=$(date +%s%N)
  wine_status=0
  timeout "$call_limit" wine "$@" >"$scratch/wine.txt" 2>"$scratch/wine.err" || wine_status=$?
  if launcher_failed "$wine_status" "$scratch/wine.txt"; then
    note_launcher_failure "$1" "$scratch/wine.txt"
    wine_status=0
    timeout "$call_limit" wine "$@" >"$scratch/wine.txt" 2>"$scratch/wine.err" || wine_status=$?
  fi
  wine_milliseconds=$((($(date +%s%N) - started) / 1000000))
  cp "$scratch/wine.txt" "$scratch/wine.raw.out"
  cp "$scratch/wine.err" "$scratch/wine.raw.err"
  tr -d '\r' <"$scratch/wine.err" >>"$log"
}
# The last run_wine_traced against Linux's run of the same ($scratch/linux.txt,
# linux.err): both must have run cleanly and printed the same; an empty or
# failed Linux run proves nothing. Status 1 when the runs cannot be compared.
compare_with_linux() { # NAME DETAIL
  if [ ! -s "$scratch/linux.txt" ] || [ -s "$scratch/linux.err" ] || [ -s "$scratch/wine.err" ]; then
    fail "$1: Linux: $(head -c 300 "$scratch/linux.err")"
    report_wine_side
    return 1
  fi
  check_text "$1 ($2, Wine = Linux)" "$scratch/linux.txt" "$scratch/wine.txt" report_wine_side
}
# What the last run_wine_traced did: status, time, whether the call limit
# ended it, its whole stderr, the last lines of its output.
report_wine_side() {
  local limit=""
  # timeout's status when the limit ends the command.
  [ "$wine_status" -eq 124 ] && limit=", ended by the call limit of $call_limit s"
  echo "      Wine side: exit status $wine_status after $wine_milliseconds ms$limit"
  echo "      its stderr ($(grep -c '' <"$scratch/wine.raw.err") lines):"
  tr -d '\r' <"$scratch/wine.raw.err" | sed 's/^/        /'
  echo "      the last lines of its output ($(grep -c '' <"$scratch/wine.raw.out") lines in all):"
  tail -n 15 "$scratch/wine.raw.out" | tr -d '\r' | sed 's/^/        /'
}

# The prefix, once; later runs find it ready.
if [ ! -f "$WINEPREFIX/.quor-prefix-ready" ]; then
  rm -rf "$WINEPREFIX"
  timeout "$boot_limit" wineboot -i >>"$log" 2>&1
  timeout "$boot_limit" wineserver -w
  touch "$WINEPREFIX/.quor-prefix-ready"
fi
if [ "$(readlink "$WINEPREFIX/dosdevices/z:")" != / ]; then
  echo "run-wine-tests: the prefix does not map Z: to /" >&2
  exit 1
fi

# One Wine session for the whole run, started here with its messages going
# to the log. Left alone, the wineserver ends the session (explorer,
# services, the driver hosts) a second or two after the last program exits,
# and the next call starts it afresh; the session's processes then write to
# that call's stderr. On a loaded 2-core machine, a driver host crashed now
# and then while a session started ("wine: Unhandled page fault on write
# access to 00000004 at address 70D92A1D (thread 0090)": in ntoskrnl.exe's
# IoCreateDevice, loaded at 70D80000 in winedevice.exe, whose thread 0090
# was), and the message failed the comparison of whichever program had
# started that session, its own output being right.
start_session() {
  end_session
  wineserver -p
  timeout "$boot_limit" wine cmd /c exit >>"$log" 2>&1
}
end_session() {
  timeout "$call_limit" wineserver -k 2>/dev/null || true
  timeout "$call_limit" wineserver -w || true
}
trap 'end_session; rm -rf "$scratch"' EXIT
start_session

# Whatever an interrupted run left registered goes first (every build has the one CLSID).
run_wine regsvr32 /u /s "$(windows_path "$dll")" || true
# And the user's settings such a run left (the DLL and quor-mkv.exe read them).
for root in HKCU HKLM; do
  run_wine reg delete "$root\Software\Quor\Matroska Splitter" /f "${reg_view[@]}" >/dev/null 2>&1 || true
done

# The system's view of the registration against the expected one.
expect_registered() { # NAME DLL MERIT
  local name="$1" path merit="$3"
  path="$(windows_path "$2")"
  expect_equal "$name: CLSID key, friendly name" "Quor Matroska Splitter" "$(reg_value "HKCR\\CLSID\\$clsid" "")"
  expect_equal "$name: InprocServer32" "$path" "$(reg_value "HKCR\\CLSID\\$clsid\\InprocServer32" "")"
  expect_equal "$name: ThreadingModel" Both "$(reg_value "HKCR\\CLSID\\$clsid\\InprocServer32" ThreadingModel)"
  sed "s/@MERIT@/$merit/g" "$expected/registered-filter.txt" >"$scratch/expected.txt"
  run_wine_traced "$programs/quor-filter-registration.exe"
  check_text "$name: filter category entry (merit $merit, 3 pins and their types), IFilterMapper2" \
    "$scratch/expected.txt" "$scratch/wine.txt" report_wine_side
}

expect_unregistered() { # NAME
  if run_wine reg query "HKCR\\CLSID\\$clsid" "${reg_view[@]}" >/dev/null; then
    fail "$1: CLSID key gone"
  else
    pass "$1: CLSID key gone"
  fi
  if run_wine reg query "HKCR\\CLSID\\$category\\Instance\\$clsid" "${reg_view[@]}" >/dev/null; then
    fail "$1: filter category key gone"
  else
    pass "$1: filter category key gone"
  fi
  run_wine_traced "$programs/quor-filter-registration.exe"
  check_text "$1: neither the category nor IFilterMapper2 lists the filter" \
    "$expected/unregistered-filter.txt" "$scratch/wine.txt" report_wine_side
}

# Registers, checks, unregisters and checks again with regsvr32 (and its
# further options, such as /n /i:"...", before the DLL).
registration_cycle() { # NAME DLL MERIT [REGSVR32-OPTION]...
  if run_wine regsvr32 /s "${@:4}" "$(windows_path "$2")"; then pass "$1: regsvr32"; else fail "$1: regsvr32"; fi
  expect_registered "$1" "$2" "$3"
  if run_wine regsvr32 /u /s "$(windows_path "$2")"; then pass "$1: regsvr32 /u"; else fail "$1: regsvr32 /u"; fi
  expect_unregistered "$1 unregistered"
}

started=$SECONDS
expect_unregistered "before registration"
registration_cycle "quor-mkv-splitter.dll" "$dll" 0x00200000
if run_wine regsvr32 /u /s "$(windows_path "$dll")"; then pass "regsvr32 /u of an unregistered DLL"; else
  fail "regsvr32 /u of an unregistered DLL"
fi
registration_cycle "merit=normal" "$dll" 0x00600000 /n /i:merit=normal
registration_cycle "build without MERIT" "$no_merit_dll" 0x00200000
registration_cycle "build with a 2-byte MERIT" "$short_merit_dll" 0x00200000

# An installer may call the exports without having initialised COM.
for action in register unregister; do
  run_wine_traced "$programs/quor-server-check.exe" "$action" "$(windows_path "$dll")"
  export_name=DllRegisterServer
  [ "$action" = unregister ] && export_name=DllUnregisterServer
  printf '%s\tS_OK\n' "$export_name" >"$scratch/expected.txt"
  check_text "$export_name without COM initialised" "$scratch/expected.txt" "$scratch/wine.txt" report_wine_side
  if [ "$action" = register ]; then
    expect_registered "registered without COM" "$dll" 0x00200000
  else
    expect_unregistered "unregistered without COM"
  fi
done

run_wine_traced "$programs/quor-server-check.exe" factory "$(windows_path "$dll")"
check_text "exports and class factory of the DLL loaded by path" "$expected/server-check.txt" "$scratch/wine.txt" \
  report_wine_side
echo "      registration: $((SECONDS - started)) s"

# The real-muxer files, made by the default build's test fixture or here; the
# script does nothing when they are those of this checkout and these tools.
"$here/scripts/make-test-files.sh" "$media" >>"$log" 2>&1
mapfile -t media_files < <(tail -n +2 "$media/manifest.tsv" | cut -f1)
if [ "${#media_files[@]}" -eq 0 ]; then
  fail "real-muxer files listed in $media/manifest.tsv"
fi

# The system's File Source (Async) as the splitter's input pin reads it: the
# input ring taken as the allocator, several requests outstanding. Wine's
# hands none of the requests a flush interrupts back (WaitForNext returns a
# null sample with VFW_E_WRONG_STATE at once, and none comes later), which
# is why the pull pin releases those itself.
reader_file="$media/ffmpeg_avc_aac_file.mkv"
run_wine_traced "$programs/quor-reader-check.exe" "$(windows_path "$reader_file")"
check_text "File Source (Async) with the input ring, requests ahead and a flush" "$expected/reader-check.txt" \
  "$scratch/wine.txt" report_wine_side

# A folder as linked segments are searched in, read by the same program on
# both sides: names in mixed case, ASCII only, so that both sort them alike.
linked="$scratch/linked"
mkdir -p "$linked/folder.mkv" "$linked/sub"
cp "$media/ffmpeg_avc_aac_file.mkv" "$linked/open.mkv"
cp "$media/vp9_opus.mkv" "$linked/b.MKV"
cp "$media/chapters_mkvmerge.mkv" "$linked/c.mka"
cp "$media/vp9_opus.mkv" "$linked/sub/d.mkv"
cp "$media/vp9_opus.mkv" "$linked/e.mp4"
: >"$linked/empty.mkv"
head -c 50000 /dev/zero | tr '\0' Z >"$linked/not-matroska.webm"
"$linux/tests/windows/quor-linked-segment-dump" "$linked/open.mkv" >"$scratch/linux.txt" 2>"$scratch/linux.err" || true
run_wine_traced "$programs/quor-linked-segment-dump.exe" "$(windows_path "$linked/open.mkv")"
compare_with_linux "linked segments: the folder's candidates, their probes and reads" "a folder of copies"

# The media types' dwControlFlags read through the SDK's own DXVA_ExtendedFormat (dxva.h) and
# compared with its Media Foundation values (mfobjects.h).
run_wine_traced "$programs/quor-colour-layout-check.exe"
check_text "dwControlFlags in the layout of the SDK's DXVA_ExtendedFormat" "$expected/colour-layout.txt" \
  "$scratch/wine.txt" report_wine_side

# Wine's graph with the registered DLL against the host's graph on Linux.
started=$SECONDS
linux_dump="$linux/tests/windows/quor-graph-dump"
if [ ! -x "$linux_dump" ]; then
  fail "graph dumps: $linux_dump is missing (scripts/build.sh default)"
elif ! run_wine regsvr32 /s "$(windows_path "$dll")"; then
  fail "graph dumps: regsvr32"
else
  # And Matroska's own timeline (editions, ordered chapters, linked segments), whose linked
  # files the DLL finds beside the path its File Source gives and opens itself.
  mapfile -t timeline_files < <(cd "$media" && find timeline -name '*.mkv' | sort)
  [ "${#timeline_files[@]}" -gt 0 ] || fail "graph dumps: no files in $media/timeline"
  for name in "${media_files[@]}" "${timeline_files[@]}"; do
    "$linux_dump" "$media/$name" >"$scratch/linux.txt" 2>"$scratch/linux.err" || true
    run_wine_traced "$programs/quor-graph-dump.exe" "$(windows_path "$media/$name")"
    # Failures too must agree.
    compare_with_linux "graph dump of $name" "$(grep -c '' "$scratch/linux.txt") lines" || true
  done
  # Past 4 GiB: sparse copies (a Void of about 4 GiB behind the second
  # Cluster, the third across the line) play in Wine as on Linux, and on
  # Linux as their originals.
  sparse_copy="$linux/tests/windows/quor-sparse-copy"
  for name in avc_aac_two_of_each.mkv ffmpeg_avc_aac_file.mkv; do
    original="$media/clustered/$name"
    copy="$scratch/sparse-$name"
    if [ ! -x "$sparse_copy" ] || ! "$sparse_copy" "$original" "$copy" 2>"$scratch/copy.err"; then
      fail "sparse copy of clustered/$name: $(head -c 300 "$scratch/copy.err" 2>/dev/null)"
      continue
    fi
    "$linux_dump" "$original" >"$scratch/original.txt" 2>"$scratch/linux.err" || true
    "$linux_dump" "$copy" >"$scratch/linux.txt" 2>>"$scratch/linux.err" || true
    run_wine_traced "$programs/quor-graph-dump.exe" "$(windows_path "$copy")"
    if [ ! -s "$scratch/original.txt" ] || [ -s "$scratch/linux.err" ] || [ -s "$scratch/wine.err" ]; then
      fail "graph dump of the sparse copy of $name: Linux: $(head -c 300 "$scratch/linux.err")"
      report_wine_side
    else
      check_text "graph dump of the copy of $name past 4 GiB on Linux = the original's" \
        "$scratch/original.txt" "$scratch/linux.txt"
      check_text "graph dump of the copy of $name past 4 GiB ($(grep -c '' "$scratch/linux.txt") lines, Wine = Linux)" \
        "$scratch/linux.txt" "$scratch/wine.txt" report_wine_side
    fi
    rm -f "$copy"
  done
  run_wine regsvr32 /u /s "$(windows_path "$dll")" || fail "graph dumps: regsvr32 /u"
fi
echo "      graph dumps: $((SECONDS - started)) s"

# Attached fonts for the player's process: while the registered splitter holds a file with an
# ASS track and an attached TrueType font whose family is installed nowhere, GDI's
# EnumFontFamiliesExW in the same process finds that family and CreateFontIndirectW makes a
# font of it, and before the file is loaded neither does; the font whose table directory runs past its data never reaches GDI. After the
# graph and the splitter are released the family must be gone, but Wine 8's
# RemoveFontMemResourceEx is a stub that keeps the font (its "stub" fixme says so, and a font
# a program adds and removes itself stays listed as well): where Wine's trace shows the stub,
# the family stays listed, and the trace must show the splitter's one call for the one font it
# handed, made while the graph is released.
font_exe="$programs/quor-font-check.exe"
font_file="$media/attached_fonts.mkv"
if [ ! -f "$font_exe" ] || [ ! -f "$font_file" ]; then
  fail "attached fonts: $font_exe or $font_file is missing"
elif ! run_wine regsvr32 /s "$(windows_path "$dll")"; then
  fail "attached fonts: regsvr32"
else
  WINEDEBUG=fixme+font run_wine_traced "$font_exe" "$(windows_path "$font_file")" "Quor Attached Sans"
  tr -d '\r' <"$scratch/wine.err" >"$scratch/font.err"
  cp "$expected/font-check.txt" "$scratch/font-expected.txt"
  removals=$(sed -n '/releasing the graph/,/released$/p' "$scratch/font.err" | grep -c 'RemoveFontMemResourceEx' || true)
  early=$(sed -n '/releasing the graph/q;p' "$scratch/font.err" | grep -c 'RemoveFontMemResourceEx' || true)
  if grep -q 'RemoveFontMemResourceEx.*stub' "$scratch/font.err"; then
    sed -i 's/^after release: \(.*\) not found, not selected$/after release: \1 found, selected/' "$scratch/font-expected.txt"
    if [ "$removals" -eq 1 ] && [ "$early" -eq 0 ]; then
      pass "attached fonts: RemoveFontMemResourceEx once, for the one font handed, as the graph is released (Wine's stub)"
    else
      fail "attached fonts: $removals RemoveFontMemResourceEx calls while the graph was released, $early before, instead of 1 and 0"
      report_wine_side
    fi
  fi
  check_text "attached fonts found through GDI while the splitter holds the file, not before" \
    "$scratch/font-expected.txt" "$scratch/wine.txt" report_wine_side
  run_wine regsvr32 /u /s "$(windows_path "$dll")" || fail "attached fonts: regsvr32 /u"
fi

# quor-mkv.exe against quor-mkv, both given the file by the same relative
# name (the info output shows it).
started=$SECONDS
tool_exe="$windows/tools/quor-mkv.exe"
tool="$linux/tools/quor-mkv"
if [ ! -f "$tool_exe" ] || [ ! -x "$tool" ]; then
  fail "quor-mkv: $tool_exe or $tool is missing"
else
  for name in "${media_files[@]}"; do
    for command in "info" "packets" "packets --format tsv"; do
      linux_status=0
      # shellcheck disable=SC2086  # the command's words
      (cd "$media" && "$tool" $command "$name" >"$scratch/linux.txt" 2>"$scratch/linux.err") || linux_status=$?
      # shellcheck disable=SC2086
      pushd "$media" >/dev/null
      run_wine_traced "$tool_exe" $command "$name"
      popd >/dev/null
      # A truncated file plays to its end and ends with status 1 and a line on
      # stderr: the status and both streams must agree.
      printf '%s\n' "$linux_status" >>"$scratch/linux.err"
      printf '%s\n' "$wine_status" >>"$scratch/wine.err"
      # The one line that differs by design: Windows hands a sound attached font to GDI, Linux has none.
      if [ "$command" = info ]; then
        sed -i 's/font not handed to the renderers: this build has no GDI (the Windows DLL hands fonts to the renderers)$/font handed to the renderers/' \
          "$scratch/linux.txt"
      fi
      if [ ! -s "$scratch/linux.txt" ]; then
        fail "quor-mkv $command $name: no output on Linux: $(head -c 300 "$scratch/linux.err")"
      else
        cat "$scratch/linux.err" >>"$scratch/linux.txt"
        # stdout is binary on Windows as on Linux; stderr is text, CR LF.
        tr -d '\r' <"$scratch/wine.err" >>"$scratch/wine.txt"
        check_text "quor-mkv $command $name (Wine = Linux: output, messages, status)" \
          "$scratch/linux.txt" "$scratch/wine.txt" report_wine_side
      fi
    done
  done
fi
echo "      quor-mkv: $((SECONDS - started)) s"

# What ffmpeg decodes from a file's first stream of a kind: pictures, or PCM
# sample frames from time 0, where the splitter starts audio that needs no
# priming (an MP2 frame ffmpeg's muxer put before the first Cluster is not sent).
ffmpeg_units() { # FILE Video|Audio
  if [ "$2" = Video ]; then
    ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$1"
  else
    local channels bytes
    channels=$(ffprobe -v error -select_streams a:0 -show_entries stream=channels -of csv=p=0 "$1")
    bytes=$(ffmpeg -v error -ss 0 -i "$1" -map 0:a:0 -f s16le -acodec pcm_s16le - | wc -c)
    echo $((bytes / 2 / channels))
  fi
}

# The MD5 of what the system's decoder gives where it is exact, in the decoder's form, and
# whose decode that is: MS Video 1 in RGB555, bottom-up as DirectShow's RGB, and MS ADPCM as
# ffmpeg decodes them; IMA ADPCM as the IMA's reference algorithm does (quor-ima-reference),
# which the ACM codec follows and ffmpeg rounds otherwise. (The MPEG audio decoders and
# Cinepak's round differently from ffmpeg's; their counts are compared only.)
exact_md5() { # FILE OUTPUT-SUBTYPE
  case "$(basename "$1"):$2" in
    decode_msvideo1.mkv:RGB555)
      echo "$(ffmpeg -v error -i "$1" -vf vflip -pix_fmt rgb555le -f rawvideo - | md5sum | cut -d' ' -f1) ffmpeg's" ;;
    decode_adpcm_ms.mkv:PCM)
      echo "$(ffmpeg -v error -i "$1" -map 0:a:0 -f s16le -acodec pcm_s16le - | md5sum | cut -d' ' -f1) ffmpeg's" ;;
    decode_adpcm_ima.mkv:PCM)
      local layout
      layout=$("$linux/tools/quor-mkv" info "$1" | awk '$1 == "channels" || $1 == "block_align" { print $2 }' | head -n 2)
      rm -rf "$scratch/ima"
      "$linux/tools/quor-mkv" extract "$1" "$scratch/ima" >/dev/null 2>&1 &&
        # shellcheck disable=SC2086  # the channels and the block size
        echo "$("$linux/tests/windows/quor-ima-reference" $layout <"$scratch/ima/Audio.bin" | md5sum | cut -d' ' -f1) the IMA reference's" ;;
  esac
}

if [ "$preset" = windows ]; then
  started=$SECONDS
  mapfile -t decode_files < <(printf '%s\n' "${media_files[@]}" | grep '^decode_' || true)
  if [ "${#decode_files[@]}" -eq 0 ]; then
    fail "decoders: no decode_*.mkv in $media/manifest.tsv"
  elif ! run_wine regsvr32 /s "$(windows_path "$dll")"; then
    fail "decoders: regsvr32"
  else
    for name in "${decode_files[@]}"; do
      run_wine_traced "$programs/quor-decoder-check.exe" "$(windows_path "$media/$name")"
      if [ "$wine_status" -ne 0 ]; then
        fail "decoders: $name: quor-decoder-check failed"
        report_wine_side
      fi
      tr -d '\r' <"$scratch/wine.txt" >"$scratch/decoded.tsv"
      if [ ! -s "$scratch/decoded.tsv" ]; then
        fail "decoders: $name: no pin reached a decoder"
        report_wine_side
        continue
      fi
      while IFS=$'\t' read -r pin decoder format output units bytes md5 acm; do
        if [ "$format" = refused ]; then
          fail "decoder of $name $pin: $decoder refused ($output)"
          continue
        fi
        expected=$(ffmpeg_units "$media/$name" "$pin")
        what="PCM sample frames"
        [ "$pin" = Video ] && what=pictures
        if [ "$units" -gt 0 ] && [ "$units" = "$expected" ]; then
          pass "decoder of $name $pin: $decoder takes $format, gives $output: $units $what ($bytes bytes, md5 $md5), as ffmpeg"
        else
          fail "decoder of $name $pin: $decoder gave $units $what, ffmpeg decodes $expected"
        fi
        [ -n "$acm" ] && expect_equal "ACM MP3 codec on the $pin type of $name" "acm ok" "$acm"
        read -r exact source <<<"$(exact_md5 "$media/$name" "$output")" || true
        [ -n "$exact" ] && expect_equal "decoded $name $pin, byte for byte $source decode (md5)" "$exact" "$md5"
      done <"$scratch/decoded.tsv"
    done
    run_wine regsvr32 /u /s "$(windows_path "$dll")" || fail "decoders: regsvr32 /u"
  fi
  echo "      decoders: $((SECONDS - started)) s"
fi

# ---------------------------------------------------------------------------------------------
# The user's settings in the registry: for each case, the values below under HKCU (and HKLM,
# an administrator's default) change the registered DLL's choice in Wine's graph
# (quor-choice-dump.exe: the chosen tracks, IAMStreamSelect's streams, IMKVFileInfo's view
# of the file and the packet dump)
# exactly as the same settings given through IMKVSettings do on Linux, and the choice is
# another than with no setting; malformed values are ignored one by one; OpenWebM opens WebM.
started=$SECONDS
choice_exe="$programs/quor-choice-dump.exe"
choice_linux="$linux/tests/windows/quor-choice-dump"
settings_key='Software\Quor\Matroska Splitter'
clear_settings() {
  run_wine reg delete "HKCU\\$settings_key" /f "${reg_view[@]}" >/dev/null 2>&1 || true
  run_wine reg delete "HKLM\\$settings_key" /f "${reg_view[@]}" >/dev/null 2>&1 || true
}
set_value() { # ROOT NAME TYPE DATA
  run_wine reg add "$1\\$settings_key" /v "$2" /t "$3" /d "$4" /f "${reg_view[@]}" >/dev/null
}
# Each case: name; file under languages/; registry values (ROOT:NAME:TYPE:DATA, ';'-separated);
# the options that say the same on Linux.
settings_cases=(
  "no setting|choice.mkv||"
  "HKCU audio language and forced subtitles|choice.mkv|HKCU:AudioLanguages:REG_SZ:jpn;HKCU:SubtitleMode:REG_SZ:forced|--audio-language jpn --subtitle-mode forced"
  "HKLM's audio language under HKCU's subtitle settings|choice.mkv|HKLM:AudioLanguages:REG_SZ:pt;HKCU:SubtitleMode:REG_SZ:language;HKCU:SubtitleLanguages:REG_SZ:ger;HKLM:SubtitleLanguages:REG_SZ:jpn|--audio-language pt --subtitle-mode language --subtitle-language ger"
  "malformed HKCU values give way to HKLM's, one by one|choice.mkv|HKCU:AudioLanguages:REG_SZ:japanese;HKLM:AudioLanguages:REG_SZ:ger;HKCU:SubtitleMode:REG_SZ:sometimes;HKLM:SubtitleMode:REG_SZ:forced;HKCU:SubtitleLanguages:REG_DWORD:1|--audio-language ger --subtitle-mode forced"
  "no forced subtitle in the audio's language|defaults.mkv|HKCU:AudioLanguages:REG_SZ:jpn;HKCU:SubtitleMode:REG_SZ:forced|--audio-language jpn --subtitle-mode forced"
  "WebM refused by default|vp9_opus.webm||"
  "OpenWebM 1|vp9_opus.webm|HKCU:OpenWebM:REG_DWORD:1|--webm"
  "OpenWebM 2 is malformed|vp9_opus.webm|HKCU:OpenWebM:REG_DWORD:2|"
  "IMKVFileInfo's ContentEncodings|../avc_aac_two_of_each_zlib.mkv||"
)
if [ ! -f "$choice_exe" ] || [ ! -x "$choice_linux" ]; then
  fail "settings: $choice_exe or $choice_linux is missing"
elif ! run_wine regsvr32 /s "$(windows_path "$dll")"; then
  fail "settings: regsvr32"
else
  for entry in "${settings_cases[@]}"; do
    IFS='|' read -r case_name case_file case_values case_options <<<"$entry"
    file="$media/languages/$case_file"
    clear_settings
    IFS=';' read -r -a values <<<"$case_values"
    for value in "${values[@]}"; do
      IFS=':' read -r root name type data <<<"$value"
      set_value "$root" "$name" "$type" "$data" || fail "settings: reg add $root $name"
    done
    # shellcheck disable=SC2086  # the options' words
    "$choice_linux" "$file" $case_options >"$scratch/linux.txt" 2>"$scratch/linux.err" || true
    "$choice_linux" "$file" >"$scratch/unset.txt" 2>>"$scratch/linux.err" || true
    run_wine_traced "$choice_exe" "$(windows_path "$file")"
    compare_with_linux "settings: $case_name" "$case_file: $(head -2 "$scratch/linux.txt" | paste -sd' ')" || continue
    if [ -n "$case_options" ] && cmp -s "$scratch/linux.txt" "$scratch/unset.txt"; then
      fail "settings: $case_name: the settings change nothing"
    fi
  done
  clear_settings
  run_wine regsvr32 /u /s "$(windows_path "$dll")" || fail "settings: regsvr32 /u"
fi
echo "      settings: $((SECONDS - started)) s"

# ---------------------------------------------------------------------------------------------
# The settings page on a virtual display (Xvfb): quor-settings-page-check.exe opens it as a
# player does for the registered DLL and languages/choice.mkv, reads its controls back against
# IAMStreamSelect and the registry, chooses a stream, applies new settings and checks the
# registry and the next file's choice. A wine session started without a display cannot make
# windows, so the run's session ends first, the page gets one of its own, and the run's starts
# again after it.
started=$SECONDS
page_exe="$programs/quor-settings-page-check.exe"
if ! command -v xvfb-run >/dev/null; then
  fail "settings page: xvfb-run is missing (scripts/install-deps.sh)"
elif [ ! -f "$page_exe" ]; then
  fail "settings page: $page_exe is missing"
elif ! run_wine regsvr32 /s "$(windows_path "$dll")"; then
  fail "settings page: regsvr32"
else
  clear_settings
  set_value HKCU AudioLanguages REG_SZ jpn && set_value HKCU SubtitleLanguages REG_SZ ger,fre &&
    set_value HKCU SubtitleMode REG_SZ forced && set_value HKCU OpenWebM REG_DWORD 0 ||
    fail "settings page: reg add"
  end_session
  page_status=0
  timeout "$call_limit" xvfb-run -a -s "-screen 0 1024x768x24" \
    wine "$page_exe" "$(windows_path "$media/languages/choice.mkv")" >"$scratch/page.txt" 2>>"$log" || page_status=$?
  tr -d '\r' <"$scratch/page.txt" | sed 's/^/      /'
  timeout "$call_limit" wineserver -w || true
  start_session
  if [ "$page_status" -eq 0 ] && grep -q '^ok' "$scratch/page.txt" && ! grep -q '^FAIL' "$scratch/page.txt"; then
    pass "settings page: $(grep -c '^ok' "$scratch/page.txt") checks of the page in a window of a program's own"
  else
    fail "settings page: quor-settings-page-check (status $page_status)"
  fi
  clear_settings
  page_clsid='{504491EB-91ED-4C4A-BAAD-A4793954E851}'
  expect_equal "settings page: its CLSID registered with the DLL" "Quor Matroska Splitter Settings" \
    "$(reg_value "HKCR\\CLSID\\$page_clsid" "")"
  run_wine regsvr32 /u /s "$(windows_path "$dll")" || fail "settings page: regsvr32 /u"
  if run_wine reg query "HKCR\\CLSID\\$page_clsid" "${reg_view[@]}" >/dev/null; then
    fail "settings page: its CLSID unregistered with the DLL"
  else
    pass "settings page: its CLSID unregistered with the DLL"
  fi
fi
echo "      settings page: $((SECONDS - started)) s"

# The splitter as installed and found by players, in a prefix of its own.
if ! "$here/scripts/wine-player-checks.sh" "$preset" "$media"; then
  fail "player checks (scripts/wine-player-checks.sh $preset)"
fi

if [ "$failures" -ne 0 ]; then
  echo "run-wine-tests: $failures check(s) failed (Wine's messages: $log)"
  exit 1
fi
echo "run-wine-tests: every check passed"
