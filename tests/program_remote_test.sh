#!/usr/bin/env bash
# The program ZEMASupport4 with a session on an interpreter server (the
# scripted server of tests/fixtures/link_server.py), headless:
#   program_remote_test.sh CONSOLE PACK STUB PROGRAM
set -u
console=$1 pack=$2 stub=$3 program=$4
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d)
server_pid=
trap '[ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; rm -rf "$dir"' EXIT
cd "$dir"
export QT_QPA_PLATFORM=offscreen HOME="$dir/home" XDG_RUNTIME_DIR="$dir" ZEMA_TEST_MESSAGE_LOG="$dir/boxes"
mkdir -p "$HOME"
fail=0
check() {  # NAME EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then
    printf 'FAIL %s\n--- expected\n%s\n--- got\n%s\n' "$1" "$2" "$3"
    fail=1
  fi
}
run() {  # ARGS...: sets status, out, boxes, err, took (ms)
  rm -f "$dir/boxes" "$dir/out" "$dir/err"
  local start
  start=$(date +%s%N)
  ZEMA_SESSION_LOG="$dir/out" timeout 30 "$@" 2>"$dir/err"
  status=$?
  took=$(( ($(date +%s%N) - start) / 1000000 ))
  out=$(cat "$dir/out" 2>/dev/null)
  boxes=$(cat "$dir/boxes" 2>/dev/null)
  err=$(cat "$dir/err" 2>/dev/null)
}
# Starts the scripted server with SCRIPT (JSON); sets port.
serve() {
  printf '%s' "$1" > "$dir/script.json"
  rm -f "$dir/log"
  python3 "$here/fixtures/link_server.py" "$dir/script.json" "$dir/log" > "$dir/port" &
  server_pid=$!
  for _ in $(seq 600); do [ -s "$dir/port" ] && break; sleep 0.05; done
  port=$(head -1 "$dir/port")
  [ -n "$port" ] || { echo "FAIL the scripted server did not start"; exit 1; }
}
# Waits (at most 20 s) for the server to end after its script; one still
# running then is stopped and the test fails.
server_done() {  # NAME
  for _ in $(seq 400); do kill -0 "$server_pid" 2>/dev/null || break; sleep 0.05; done
  if kill -0 "$server_pid" 2>/dev/null; then
    printf 'FAIL %s: the server did not get through its script\n' "$1"
    kill "$server_pid"
    fail=1
  fi
  wait "$server_pid" 2>/dev/null
  server_pid=
}

"$console" > /dev/null <<'APL'
⎕LX←'''HELLO'''
)SAVE hello
APL
"$pack" "$stub" hello.aws app || exit 1
export ZEMA_PLAY="$dir/app"

# Nothing listens on port 1: twelve tries one second apart (eleven pauses),
# then the message and status 1.
run "$program" -host localhost -port 1
check refused.status 1 "$status"
check refused.box "ZEMA Error|16|Cannot create initial APL task" "$boxes"
if [ "$took" -lt 10500 ] || [ "$took" -gt 16000 ]; then
  printf 'FAIL refused.time: %d ms, expected about 11000\n' "$took"
  fail=1
fi
# The same with the tries shortened.
run env ZEMA_TEST_CONNECT_TRIES=3,100 "$program" -host localhost -port 1
check shortened.status 1 "$status"
check shortened.box "ZEMA Error|16|Cannot create initial APL task" "$boxes"

# Any other session kind asks with the dialog; headless it is cancelled:
# status 0, no message.
run "$program" -xrm '*default_apl: 5'
check dialog.status 0 "$status"
check dialog.boxes "" "$boxes"

# A session on a server: its output reaches the session, and its end
# command ends the program with status 0.
serve '{"steps":[{"op":"request"},{"op":"command","code":2001},
  {"op":"command","code":2005,"params":[["str","HELLO\r"],["int",0]]},{"op":"command","code":2000}]}'
run "$program" -host localhost -port "$port"
server_done session
check session.status 0 "$status"
check session.out "HELLO" "$out"
check session.boxes "" "$boxes"
check session.start "$(grep -c '"code": 1002, .*"params": \["pack", 1\]' "$dir/log")" 1

# The server goes away mid-session: told, the window closes, status 1.
serve '{"steps":[{"op":"request"},{"op":"command","code":2008},{"op":"close"}]}'
run "$program" -host 127.0.0.1 -port "$port"
server_done lost
check lost.status 1 "$status"
check lost.box "ZEMA Error|16|The connection to the interpreter server was lost: the server closed the connection" "$boxes"
check lost.local "$(grep -c '"params": \["pack", 0\]' "$dir/log")" 1

exit $fail
