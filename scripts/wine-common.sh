# The pieces both Wine scripts share (run-wine-tests.sh, wine-player-checks.sh),
# sourced after they have set call_limit, log (where Wine's messages go) and
# scratch (a folder of their own).

# A sound device for the DirectSound renderer, and for the filter mapper,
# which lists the audio renderers by their devices: ALSA's null device as
# the default. Without one, every mapper enumeration runs through ALSA's
# errors ("cannot find card '0'"), and once in a loaded run the 32-bit wine
# process died of SIGSEGV 70 ms into quor-filter-registration.exe, right
# after those messages.
printf '</usr/share/alsa/alsa.conf>\npcm.!default { type null }\nctl.!default { type null }\n' >"$scratch/asound.conf"
export ALSA_CONFIG_PATH="$scratch/asound.conf"

failures=0
pass() { echo "ok    $1"; }
fail() {
  echo "FAIL  $1"
  failures=$((failures + 1))
}
# Wine's launcher now and then fails to start a program at all: once in a
# loaded 2-core run (about one launch in ten thousand here), quor-mkv.exe
# "ended" with status 1 after 112 ms, its stdout being only Wine's own
# "Application could not be started, or no application associated with the
# specified file." and "ShellExecuteEx failed: Internal error.", its stderr
# empty: none of the program ran. Such a launch, and only such a one, is
# made again, once, and said so in the output.
launcher_failed() { # STATUS STDOUT_FILE
  [ "$1" -eq 1 ] && head -n 1 "$2" | tr -d '\r' |
    grep -qx 'Application could not be started, or no application associated with the specified file.'
}
note_launcher_failure() { # PROGRAM STDOUT_FILE
  echo "note  Wine's launcher did not start $(basename "${1//\\//}") ($(sed -n 2p "$2" | tr -d '\r')): launched again"
}
# wine with a time limit; its stderr to the log.
run_wine() {
  local status=0
  timeout "$call_limit" wine "$@" >"$scratch/run_wine.out" 2>>"$log" || status=$?
  if launcher_failed "$status" "$scratch/run_wine.out"; then
    note_launcher_failure "$1" "$scratch/run_wine.out" >&2
    status=0
    timeout "$call_limit" wine "$@" >"$scratch/run_wine.out" 2>>"$log" || status=$?
  fi
  cat "$scratch/run_wine.out"
  return "$status"
}
# The prefix maps Z: to the root of the Linux file system.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
expect_equal() { # NAME EXPECTED ACTUAL
  if [ "$2" = "$3" ]; then
    pass "$1 is $2"
  else
    fail "$1 is $2: it is '$3'"
  fi
}
