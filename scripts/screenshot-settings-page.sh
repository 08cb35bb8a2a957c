#!/usr/bin/env bash
# Takes the README's screenshot of the settings page: the 32-bit DLL registered in the Wine
# prefix of the `windows` build, the page opened by quor-settings-page-check.exe on
# languages/choice.mkv on a virtual display (Xvfb), captured with ImageMagick's import and
# trimmed to the page's window. Needs scripts/build.sh windows and the test files (made here
# when missing). Usage: screenshot-settings-page.sh [OUTPUT]; default docs/settings-page.png.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
output="${1:-$here/docs/settings-page.png}"
windows="$here/build/windows"
media="$here/build/media"
dll="$windows/filter/quor-mkv-splitter.dll"
program="$windows/tests/windows/quor-settings-page-check.exe"
for tool in wine xvfb-run import convert; do
  command -v "$tool" >/dev/null || { echo "screenshot-settings-page: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done
for file in "$dll" "$program"; do
  [ -f "$file" ] || { echo "screenshot-settings-page: $file is missing; run scripts/build.sh windows" >&2; exit 1; }
done
"$here/scripts/make-test-files.sh" "$media" >/dev/null

export WINEPREFIX="$windows/wineprefix" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
limit=120
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
key='HKCU\Software\Quor\Matroska Splitter'
if [ ! -f "$WINEPREFIX/.quor-prefix-ready" ]; then
  rm -rf "$WINEPREFIX"
  timeout 300 wineboot -i >/dev/null 2>&1
  timeout 300 wineserver -w
  touch "$WINEPREFIX/.quor-prefix-ready"
fi
timeout "$limit" wine regsvr32 /s "$(windows_path "$dll")" 2>/dev/null
timeout "$limit" wine reg delete "$key" /f >/dev/null 2>&1 || true
for value in "AudioLanguages REG_SZ jpn" "SubtitleLanguages REG_SZ ger,fre" "SubtitleMode REG_SZ forced" "OpenWebM REG_DWORD 0"; do
  read -r name type data <<<"$value"
  timeout "$limit" wine reg add "$key" /v "$name" /t "$type" /d "$data" /f >/dev/null 2>&1
done
# The registry's session ends, so that the page's has the display.
timeout "$limit" wineserver -w

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
# The page stays up 8 seconds; the capture comes at 4, once it has drawn.
timeout "$limit" xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  wine "$1" "$2" --hold 8 >"$3/page.txt" 2>/dev/null &
  sleep 4
  import -window root "$3/screen.png"
  wait' _ "$program" "$(windows_path "$media/languages/choice.mkv")" "$scratch"
timeout "$limit" wineserver -w || true
mkdir -p "$(dirname "$output")"
convert "$scratch/screen.png" -trim +repage "$output"

timeout "$limit" wine reg delete "$key" /f >/dev/null 2>&1 || true
timeout "$limit" wine regsvr32 /u /s "$(windows_path "$dll")" 2>/dev/null || true
timeout "$limit" wineserver -w || true
grep -q '^FAIL' "$scratch/page.txt" && { echo "screenshot-settings-page: the page's checks failed" >&2; exit 1; }
echo "screenshot-settings-page: $output ($(identify -format '%wx%h' "$output"))"
