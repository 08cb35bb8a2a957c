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
#   graph         for each real-muxer file, quor-graph-dump.exe in Wine's filter
#                 graph with its File Source (Async) and the registered DLL
#                 prints byte for byte what quor-graph-dump prints on Linux.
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
#                 Decoder, AVI Decompressor) and yields as many PCM sample
#                 frames or pictures as ffmpeg decodes from the stream; an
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
  "$programs/quor-filter-registration.exe" "$programs/quor-server-check.exe" "$programs/quor-reader-check.exe"; do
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

failures=0
pass() { echo "ok    $1"; }
fail() {
  echo "FAIL  $1"
  failures=$((failures + 1))
}
# wine with a time limit; its stderr to the log.
run_wine() { timeout "$call_limit" wine "$@" 2>>"$log"; }
# The prefix maps Z: to the root of the Linux file system.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
# A registry value as reg.exe prints it ("" when the key or value is missing).
reg_value() { # KEY VALUE_NAME|""(default)
  local args=(/ve)
  [ -n "$2" ] && args=(/v "$2")
  { run_wine reg query "$1" "${args[@]}" "${reg_view[@]}" || true; } | tr -d '\r' | sed -n 's/^ *[^ ].*REG_SZ    //p'
}
expect_equal() { # NAME EXPECTED ACTUAL
  if [ "$2" = "$3" ]; then
    pass "$1 is $2"
  else
    fail "$1 is $2: it is '$3'"
  fi
}
# Compares text with what is expected; shows the difference on failure.
check_text() { # NAME EXPECTED_FILE ACTUAL_FILE
  if cmp -s "$2" "$3"; then
    pass "$1"
  else
    fail "$1"
    { diff "$2" "$3" || true; } | head -20 | sed 's/^/      /'
  fi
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

# Whatever an interrupted run left registered goes first (every build has the one CLSID).
run_wine regsvr32 /u /s "$(windows_path "$dll")" || true

# The system's view of the registration against the expected one.
expect_registered() { # NAME DLL MERIT
  local name="$1" path merit="$3"
  path="$(windows_path "$2")"
  expect_equal "$name: CLSID key, friendly name" "Quor Matroska Splitter" "$(reg_value "HKCR\\CLSID\\$clsid" "")"
  expect_equal "$name: InprocServer32" "$path" "$(reg_value "HKCR\\CLSID\\$clsid\\InprocServer32" "")"
  expect_equal "$name: ThreadingModel" Both "$(reg_value "HKCR\\CLSID\\$clsid\\InprocServer32" ThreadingModel)"
  sed "s/@MERIT@/$merit/g" "$expected/registered-filter.txt" >"$scratch/expected.txt"
  run_wine "$programs/quor-filter-registration.exe" >"$scratch/actual.txt" || true
  check_text "$name: filter category entry (merit $merit, 3 pins and their types), IFilterMapper2" \
    "$scratch/expected.txt" "$scratch/actual.txt"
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
  run_wine "$programs/quor-filter-registration.exe" >"$scratch/actual.txt" || true
  check_text "$1: neither the category nor IFilterMapper2 lists the filter" \
    "$expected/unregistered-filter.txt" "$scratch/actual.txt"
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
  run_wine "$programs/quor-server-check.exe" "$action" "$(windows_path "$dll")" >"$scratch/actual.txt" || true
  export_name=DllRegisterServer
  [ "$action" = unregister ] && export_name=DllUnregisterServer
  printf '%s\tS_OK\n' "$export_name" >"$scratch/expected.txt"
  check_text "$export_name without COM initialised" "$scratch/expected.txt" "$scratch/actual.txt"
  if [ "$action" = register ]; then
    expect_registered "registered without COM" "$dll" 0x00200000
  else
    expect_unregistered "unregistered without COM"
  fi
done

run_wine "$programs/quor-server-check.exe" factory "$(windows_path "$dll")" >"$scratch/actual.txt" || true
check_text "exports and class factory of the DLL loaded by path" "$expected/server-check.txt" "$scratch/actual.txt"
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
run_wine "$programs/quor-reader-check.exe" "$(windows_path "$reader_file")" >"$scratch/actual.txt" \
  2>"$scratch/reader.err" || true
tr -d '\r' <"$scratch/reader.err" >>"$log"
check_text "File Source (Async) with the input ring, requests ahead and a flush" "$expected/reader-check.txt" \
  "$scratch/actual.txt"

# Wine's graph with the registered DLL against the host's graph on Linux.
started=$SECONDS
linux_dump="$linux/tests/windows/quor-graph-dump"
if [ ! -x "$linux_dump" ]; then
  fail "graph dumps: $linux_dump is missing (scripts/build.sh default)"
elif ! run_wine regsvr32 /s "$(windows_path "$dll")"; then
  fail "graph dumps: regsvr32"
else
  for name in "${media_files[@]}"; do
    "$linux_dump" "$media/$name" >"$scratch/linux.txt" 2>"$scratch/linux.err" || true
    run_wine "$programs/quor-graph-dump.exe" "$(windows_path "$media/$name")" >"$scratch/wine.txt" \
      2>"$scratch/wine.err" || true
    # Failures too must agree, but an empty or failed Linux run proves nothing.
    if [ ! -s "$scratch/linux.txt" ] || [ -s "$scratch/linux.err" ] || [ -s "$scratch/wine.err" ]; then
      fail "graph dump of $name: Linux: $(head -c 300 "$scratch/linux.err") Wine: $(head -c 300 "$scratch/wine.err")"
    else
      check_text "graph dump of $name ($(grep -c '' "$scratch/linux.txt") lines, Wine = Linux)" \
        "$scratch/linux.txt" "$scratch/wine.txt"
    fi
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
    run_wine "$programs/quor-graph-dump.exe" "$(windows_path "$copy")" >"$scratch/wine.txt" 2>"$scratch/wine.err" || true
    if [ ! -s "$scratch/original.txt" ] || [ -s "$scratch/linux.err" ] || [ -s "$scratch/wine.err" ]; then
      fail "graph dump of the sparse copy of $name: Linux: $(head -c 300 "$scratch/linux.err") Wine: $(head -c 300 "$scratch/wine.err")"
    else
      check_text "graph dump of the copy of $name past 4 GiB on Linux = the original's" \
        "$scratch/original.txt" "$scratch/linux.txt"
      check_text "graph dump of the copy of $name past 4 GiB ($(grep -c '' "$scratch/linux.txt") lines, Wine = Linux)" \
        "$scratch/linux.txt" "$scratch/wine.txt"
    fi
    rm -f "$copy"
  done
  run_wine regsvr32 /u /s "$(windows_path "$dll")" || fail "graph dumps: regsvr32 /u"
fi
echo "      graph dumps: $((SECONDS - started)) s"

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
      wine_status=0
      # shellcheck disable=SC2086  # the command's words
      (cd "$media" && "$tool" $command "$name" >"$scratch/linux.txt" 2>"$scratch/linux.err") || linux_status=$?
      # shellcheck disable=SC2086
      (cd "$media" && timeout "$call_limit" wine "$tool_exe" $command "$name" >"$scratch/wine.txt" \
        2>"$scratch/wine.err") || wine_status=$?
      # A truncated file plays to its end and ends with status 1 and a line on
      # stderr: the status and both streams must agree.
      printf '%s\n' "$linux_status" >>"$scratch/linux.err"
      printf '%s\n' "$wine_status" >>"$scratch/wine.err"
      if [ ! -s "$scratch/linux.txt" ]; then
        fail "quor-mkv $command $name: no output on Linux: $(head -c 300 "$scratch/linux.err")"
      else
        cat "$scratch/linux.err" >>"$scratch/linux.txt"
        # stdout is binary on Windows as on Linux; stderr is text, CR LF.
        tr -d '\r' <"$scratch/wine.err" >>"$scratch/wine.txt"
        check_text "quor-mkv $command $name (Wine = Linux: output, messages, status)" \
          "$scratch/linux.txt" "$scratch/wine.txt"
      fi
    done
  done
fi
echo "      quor-mkv: $((SECONDS - started)) s"

# What ffmpeg decodes from a file's first stream of a kind: pictures, or PCM sample frames.
ffmpeg_units() { # FILE Video|Audio
  if [ "$2" = Video ]; then
    ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$1"
  else
    local channels bytes
    channels=$(ffprobe -v error -select_streams a:0 -show_entries stream=channels -of csv=p=0 "$1")
    bytes=$(ffmpeg -v error -i "$1" -map 0:a:0 -f s16le -acodec pcm_s16le - | wc -c)
    echo $((bytes / 2 / channels))
  fi
}

# ffmpeg's output where the system's decoder is exact, in the decoder's form: MS Video 1 in
# RGB555, bottom-up as DirectShow's RGB. (The MPEG audio decoders and Cinepak's round
# differently from ffmpeg's; their counts are compared only.)
exact_md5() { # FILE OUTPUT-SUBTYPE
  case "$(basename "$1"):$2" in
    decode_msvideo1.mkv:RGB555)
      ffmpeg -v error -i "$1" -vf vflip -pix_fmt rgb555le -f rawvideo - | md5sum | cut -d' ' -f1 ;;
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
      run_wine "$programs/quor-decoder-check.exe" "$(windows_path "$media/$name")" >"$scratch/decoded.txt" \
        2>"$scratch/decoded.err" || fail "decoders: $name: quor-decoder-check failed: $(head -c 300 "$scratch/decoded.err")"
      tr -d '\r' <"$scratch/decoded.txt" >"$scratch/decoded.tsv"
      if [ ! -s "$scratch/decoded.tsv" ]; then
        fail "decoders: $name: no pin reached a decoder"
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
        exact=$(exact_md5 "$media/$name" "$output")
        [ -n "$exact" ] && expect_equal "decoded $name $pin, byte for byte ffmpeg's (md5)" "$exact" "$md5"
      done <"$scratch/decoded.tsv"
    done
    run_wine regsvr32 /u /s "$(windows_path "$dll")" || fail "decoders: regsvr32 /u"
  fi
  echo "      decoders: $((SECONDS - started)) s"
fi

# The splitter as installed and found by players, in a prefix of its own.
if ! "$here/scripts/wine-player-checks.sh" "$preset" "$media"; then
  fail "player checks (scripts/wine-player-checks.sh $preset)"
fi

timeout "$call_limit" wineserver -w || true
if [ "$failures" -ne 0 ]; then
  echo "run-wine-tests: $failures check(s) failed (Wine's messages: $log)"
  exit 1
fi
echo "run-wine-tests: every check passed"
