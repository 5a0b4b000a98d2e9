#!/usr/bin/env bash
# The application-wide keys and the closing of the session window, in a
# packaged application run as a user runs it, on the X display of the
# caller under a window manager (run it through run_with_window_manager.sh),
# in both programs:
#   packaged_keys.sh CONSOLE PACK STUB EARLIER_STUB
# The application sets function-key texts, reads two ⍞ lines, opens a ⎕WI
# form with an Edit and waits in ⎕WE with an onQuitMenu handler. Keys come
# from the X server: F1 and Shift+F1 type their ⎕PFKEY texts (the newline
# enters the line), Control+N switches the APL keyboard in the session
# window and in the form; the window manager's close (Alt+F4) runs the
# handler instead of ending the program, and once the handler has gone
# the close button of the title bar ends the program, status 0.
set -u
console=$1 pack=$2 stub=$3 earlier_stub=$4
dir=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$dir"' EXIT
cd "$dir"
export HOME="$dir" ZEMA_TEST_MESSAGE_LOG="$dir/boxes" ZEMA_SESSION_LOG="$dir/out"
# Under the leak checker the program's standard error must stay as quiet.
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}print_suppressions=0"
fail=0
check() {  # NAME EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then
    printf 'FAIL %s\n--- expected\n%s\n--- got\n%s\n' "$1" "$2" "$3"
    fail=1
  fi
}

"$console" > /dev/null <<'APL'
∇MAIN;N
'#' ⎕WI 'onQuitMenu' 'QUIT'
('ab',⎕TCNL) ⎕PFKEY 1
('cd',⎕TCNL) ⎕PFKEY 16
'Type:'
N←⍞
'Got ',N
'KB ',⍕'#' ⎕WI 'aplkeyboard'
N←⍞
'Got ',N
'KB ',⍕'#' ⎕WI 'aplkeyboard'
'Main' ⎕WI 'New' 'Form' ('caption' 'keys form') ('where' 2 2 8 30)
'Main.E' ⎕WI 'New' 'Edit' ('where' 1 1 1 20)
'Form'
⎕WE 'Main'
'Again'
N←⍞
∇
∇QUIT
'QUIT KB ',(⍕'#' ⎕WI 'aplkeyboard'),' E=',('Main.E' ⎕WI 'text')
'#' ⎕WI 'onQuitMenu' ''
'Main' ⎕WI 'Delete'
∇
⎕LX←'MAIN'
)SAVE keys_app
APL
mkdir -p full earlier
"$pack" "$stub" keys_app.aws full/keys_app > /dev/null || exit 1
"$pack" --earlier "$earlier_stub" keys_app.aws earlier/keys_app > /dev/null || exit 1

# The waits below look every 0.1 s without starting a process: on a
# virtual machine a grep and a sleep cost tens of milliseconds of processor
# time each, and the sanitized program takes seconds to start. nap waits
# on a FIFO that nobody writes; $(<FILE) reads a file in the shell.
mkfifo "$dir/nap"
exec {nap_fd}<>"$dir/nap"
nap() { read -r -t "$1" -u "$nap_fd"; }  # SECONDS
# Waits up to 20 s for the application to write the line TEXT; false when
# it does not.
wait_for() {  # TEXT
  local i text
  for ((i = 0; i < 200; i++)); do
    { text=$(<"$dir/out"); } 2>/dev/null
    [[ $'\n'$text$'\n' == *$'\n'"$1"$'\n'* ]] && return 0
    nap 0.1
  done
  echo "FAIL $program: no line '$1' (output so far: $(tr '\n' '|' < "$dir/out" 2>/dev/null))"
  fail=1
  return 1
}
# The visible window titled TITLE, focused; false when there is none.
focus() {  # TITLE
  local w
  w=$(timeout 20 xdotool search --sync --onlyvisible --name "^$1\$" | head -n 1)
  if [ -z "$w" ]; then
    echo "FAIL $program: no visible window titled $1"
    fail=1
    return 1
  fi
  xdotool windowactivate --sync "$w" 2>/dev/null || xdotool windowfocus --sync "$w"
  window=$w
}

for program in full earlier; do
  rm -f "$dir/out" "$dir/boxes" "$dir/err"
  "./$program/keys_app" 2> "$dir/err" &
  pid=$!
  run() {
    focus keys_app && wait_for "Type:" || return
    xdotool key F1
    wait_for "Got ab" && wait_for "KB 1" || return
    xdotool key ctrl+n shift+F1
    wait_for "Got cd" && wait_for "KB 0" || return
    wait_for "Form" && focus "keys form" || return
    xdotool key ctrl+n F1
    # The window manager's close of the session window: the handler runs,
    # the program goes on.
    focus keys_app || return
    xdotool key alt+F4
    wait_for "QUIT KB 1 E=ab" && wait_for "Again" || return
    # Without a handler the close ends the program: the title bar's close
    # button, at the frame's top right corner.
    focus keys_app || return
    local info left top width frame_top
    info=$(xwininfo -id "$window")
    left=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
    top=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
    width=$(sed -n 's/.*Width: *//p' <<<"$info")
    frame_top=$(xprop -id "$window" _NET_FRAME_EXTENTS | sed -n 's/.*= *[0-9]*, *[0-9]*, *\([0-9]*\),.*/\1/p')
    xdotool mousemove $((left + width - 8)) $((top - ${frame_top:-20} / 2)) click 1
  }
  run
  for ((i = 0; i < 100; i++)); do
    kill -0 "$pid" 2>/dev/null || break
    nap 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    echo "FAIL $program: the program still runs after its session window was closed without a handler"
    fail=1
    kill "$pid"
  fi
  wait "$pid"
  status=$?
  pid=
  check "$program.status" 0 "$status"
  check "$program.boxes" "" "$(cat "$dir/boxes" 2>/dev/null)"
  check "$program.stderr" "" "$(cat "$dir/err")"
done
exit $fail
