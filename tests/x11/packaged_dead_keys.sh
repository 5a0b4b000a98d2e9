#!/usr/bin/env bash
# A dead key of the French maps typed from the X server into the session
# window of a packaged application, as a user with LANG French types it,
# on the X display of the caller (run it through run_on_virtual_display.sh):
# the map's dead circumflex record gives its character, plain and with
# Shift, and the keys around it type their own:
#   packaged_dead_keys.sh CONSOLE PACK STUB
# The application reads ⍞ lines and writes the internal codes of each.
set -u
console=$1 pack=$2 stub=$3
dir=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$dir"' EXIT
cd "$dir"
export HOME="$dir" ZEMA_TEST_MESSAGE_LOG="$dir/boxes" ZEMA_SESSION_LOG="$dir/out"
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}print_suppressions=0"
fail=0

"$console" > /dev/null <<'APL'
∇MAIN;N
⎕IO←0
'Type:'
LOOP:N←⍞
→(0=⍴N)/0
'K ',⍕⎕AV⍳N
→LOOP
∇
⎕LX←'MAIN'
)SAVE dead_app
APL
"$pack" "$stub" dead_app.aws dead_app > /dev/null || exit 1

# The number of answer lines ("K …") the application has written.
answers() { grep -c '^K ' "$dir/out" 2>/dev/null || true; }

# Waits up to 30 s for the line TEXT.
wait_line() {  # TEXT
  local i
  for ((i = 0; i < 300; i++)); do
    grep -qxF "$1" "$dir/out" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# Types KEYS and Return, and waits up to 30 s for the answer; prints it.
type_line() {  # KEYS
  local before i
  before=$(answers)
  # shellcheck disable=SC2086
  xdotool key --delay 50 $1 Return
  for ((i = 0; i < 300; i++)); do
    [ "$(answers)" -gt "$before" ] && break
    sleep 0.1
  done
  grep '^K ' "$dir/out" 2>/dev/null | tail -n 1
}

# One application for each LANG and map setting, with that group's cases:
# the keys typed, the codes expected. xdotool types a keysym that the X
# server's map lacks (dead_circumflex) by mapping it on a spare key for the
# moment of the press, and a loaded machine can deliver the press after
# that mapping is gone: a line that comes back without the dead key's
# character is typed again, at most three times. When the application does
# not take the dead key, the character never comes.
run_group() {  # LANG XRM, cases "keys|codes" on standard input
  local lang=$1 xrm=$2 keys expected try got w
  rm -f "$dir/out"
  LANG=$lang ./dead_app -xrm "$xrm" 2> "$dir/err" &
  pid=$!
  w=$(timeout 30 xdotool search --sync --onlyvisible --name '^dead_app$' | head -n 1)
  if [ -z "$w" ]; then
    echo "FAIL LANG=$lang: no visible window titled dead_app"
    fail=1
  else
    xdotool windowfocus --sync "$w"
    if ! wait_line "Type:"; then
      echo "FAIL LANG=$lang: no prompt (output: $(tr '\n' '|' < "$dir/out" 2>/dev/null))"
      fail=1
    else
      while IFS='|' read -r keys expected; do
        for try in 1 2 3; do
          got=$(type_line "$keys")
          [ "$got" = "K $expected" ] && break
        done
        if [ "$got" != "K $expected" ]; then
          echo "FAIL LANG=$lang keys '$keys': 'K $expected' expected, got '$got'"
          fail=1
        fi
      done
    fi
  fi
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  pid=
}

run_group fr_FR.UTF-8 '*unified_keyboard: True' <<'CASES'
a dead_circumflex b|225 41 226
a shift+dead_circumflex b|225 33 226
a alt+dead_circumflex b|225 91 226
CASES
run_group fr_BE.UTF-8 '*unified_keyboard: False' <<'CASES'
a dead_circumflex b|97 91 98
a shift+dead_circumflex b|97 72 98
CASES
exit $fail
