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

# Waits up to 20 s for the application to write the line TEXT.
wait_for() {  # TEXT
  local i
  for ((i = 0; i < 200; i++)); do
    grep -qxF "$1" "$dir/out" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "FAIL LANG=$lang keys '$keys': no line '$1' (output: $(tr '\n' '|' < "$dir/out" 2>/dev/null))"
  fail=1
  return 1
}

# LANG, the map's settings, the keys typed, the codes expected.
while IFS='|' read -r lang xrm keys expected; do
  rm -f "$dir/out"
  LANG=$lang ./dead_app -xrm "$xrm" 2> "$dir/err" &
  pid=$!
  w=$(timeout 20 xdotool search --sync --onlyvisible --name '^dead_app$' | head -n 1)
  if [ -z "$w" ]; then
    echo "FAIL no visible window titled dead_app"
    exit 1
  fi
  xdotool windowfocus --sync "$w"
  wait_for "Type:" || { kill "$pid"; wait "$pid" 2>/dev/null; pid=; continue; }
  # shellcheck disable=SC2086
  xdotool key --delay 50 $keys Return
  wait_for "K $expected"
  kill "$pid"
  wait "$pid" 2>/dev/null
  pid=
done <<'CASES'
fr_FR.UTF-8|*unified_keyboard: True|a dead_circumflex b|225 41 226
fr_FR.UTF-8|*unified_keyboard: True|a shift+dead_circumflex b|225 33 226
fr_FR.UTF-8|*unified_keyboard: True|a alt+dead_circumflex b|225 91 226
fr_BE.UTF-8|*unified_keyboard: False|a dead_circumflex b|97 91 98
fr_BE.UTF-8|*unified_keyboard: False|a shift+dead_circumflex b|97 72 98
CASES
exit $fail
