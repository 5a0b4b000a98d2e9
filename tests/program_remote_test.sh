#!/usr/bin/env bash
# The program ZEMASupport4 with a session on an interpreter server (the
# scripted server of tests/fixtures/link_server.py), headless:
#   program_remote_test.sh CONSOLE PACK STUB PROGRAM [PART]
# PART runs one part, so that the parts run side by side, each with a few
# starts of the program (a start under the sanitizers is a second or more of
# work, several on a loaded machine): 1 the refused connection's tries;
# 2 and 7 what the program answers; 3 new sessions and the files a session
# writes back, 8 saves as an executable; 4, 5 and 6 sessions, stops and the
# loss of the link.
set -u
console=$1 pack=$2 stub=$3 program=$4 part=${5:-}
in_part() { [ -z "$part" ] || [ "$part" = "$1" ]; }
here=$(cd "$(dirname "$0")" && pwd)
# Python 3 by the interpreter's own path where the test names it: a
# python3 found on the path may be a shim that starts several processes.
python=${ZEMA_PYTHON:-python3}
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
# The helpers below start no process of their own where bash can do the
# work: on a virtual machine each fork and exec of a small tool (cat, date,
# sleep) costs tens of milliseconds of processor time, and a test makes
# hundreds. $(<FILE) reads a file without one ("" and a message, hidden,
# when it is missing); $EPOCHREALTIME is the time in microseconds; nap
# waits on a FIFO that nobody writes.
mkfifo "$dir/nap"
exec {nap_fd}<>"$dir/nap"
nap() { read -r -t "$1" -u "$nap_fd"; }  # SECONDS
run() {  # ARGS...: sets status, out, boxes, err, took (ms)
  rm -f "$dir/boxes" "$dir/out" "$dir/err"
  local start=${EPOCHREALTIME/[.,]/}
  ZEMA_SESSION_LOG="$dir/out" timeout 30 "$@" 2>"$dir/err"
  status=$?
  took=$(( (${EPOCHREALTIME/[.,]/} - start) / 1000 ))
  { out=$(<"$dir/out"); boxes=$(<"$dir/boxes"); err=$(<"$dir/err"); } 2>/dev/null
}
# Starts the scripted server with SCRIPT (JSON); sets port. Unless the
# script says otherwise ("auto"), the server answers the workspace
# requests of a session's start (1000 and 1001) by itself, at the request
# step that meets them: the size obtained is the size asked for.
serve() {
  local i
  printf '{"auto":[1000,1001],%s' "${1#\{}" > "$dir/script.json"
  # The last server's port must not be read as this one's.
  rm -f "$dir/log" "$dir/port"
  "$python" "$here/fixtures/link_server.py" "$dir/script.json" "$dir/log" > "$dir/port" &
  server_pid=$!
  for ((i = 0; i < 600; i++)); do [ -s "$dir/port" ] && break; nap 0.05; done
  port=
  [ -s "$dir/port" ] && read -r port < "$dir/port"
  [ -n "$port" ] || { echo "FAIL the scripted server did not start"; exit 1; }
}
# Stops the server wherever it is in its script.
stop_server() {
  kill "$server_pid" 2>/dev/null
  wait "$server_pid" 2>/dev/null
  server_pid=
}
# Waits (at most 20 s) for the server to end after its script; one still
# running then is stopped and the test fails.
server_done() {  # NAME
  local i
  for ((i = 0; i < 400; i++)); do kill -0 "$server_pid" 2>/dev/null || break; nap 0.05; done
  if kill -0 "$server_pid" 2>/dev/null; then
    printf 'FAIL %s: the server did not get through its script\n' "$1"
    kill "$server_pid"
    fail=1
  fi
  wait "$server_pid" 2>/dev/null
  server_pid=
}

# The answers the program gave, one line per packet after the session's
# start: integers as they are, a character array as TYPE:SHAPE:TEXT (the
# internal letters read back as ASCII), any other value as hex.
answers() {
  "$python" - "$dir/log" <<'PY'
import json, struct, sys
def text(b):
    return "".join(chr(c - 0x80) if 0xE1 <= c <= 0xFA else chr(c - 0x20) if 0x61 <= c <= 0x7A else chr(c) for c in b)
def value(p):
    if isinstance(p, dict) and "entry" in p:
        v = bytes.fromhex(p["entry"])
        rank = struct.unpack("<H", v[10:12])[0] // 4
        shape = struct.unpack("<%dI" % rank, v[12:12 + 4 * rank])
        n = 1
        for d in shape: n *= d
        data = v[12 + 4 * rank:12 + 4 * rank + n]
        if v[8] == 11:
            w = shape[-1] if shape else 1
            rows = [text(data[i:i + w]) for i in range(0, n, w)] if w else []
            return "char:%s:%s" % ("x".join(map(str, shape)), "|".join(rows))
        if v[8] == 5 and rank == 0:
            return "bool:%d" % (struct.unpack("<I", v[12:16])[0] >> 31)
        if v[8] == 7:
            return "int:" + ",".join(str(x) for x in struct.unpack("<%di" % n, v[12 + 4 * rank:12 + 4 * rank + 4 * n]))
        return p["entry"]
    if isinstance(p, str):
        return text(p.encode("latin-1"))
    return str(p)
packets = [json.loads(l) for l in open(sys.argv[1]) if '"packet"' in l]
for p in packets[1:]:
    print(" ".join(value(x) for x in p["params"]))
PY
}

# Packets the program sent (its requests, 1000-1999), one line each: the
# code, with the parameters of 1002 and the bytes asked for by 1000; the
# greeting and login before them.
opening() {
  "$python" - "$dir/log" <<'PY'
import json, sys
out = []
for line in open(sys.argv[1]):
    e = json.loads(line)
    if e["event"] == "greeting":
        out.append("greeting")
    elif e["event"] == "login":
        out.append(e["bytes"])
    elif e["event"] == "auto" and e["code"] == 1000:
        out.append("1000 %d" % e["params"][0])
    elif e["event"] in ("packet", "auto") and 1000 <= e["code"] < 2000:
        out.append(" ".join([str(e["code"])] + ([str(p) for p in e["params"]] if e["code"] == 1002 else [])))
print("|".join(out))
PY
}

"$console" > /dev/null <<'APL'
⎕LX←'''HELLO'''
)SAVE hello
APL
"$pack" "$stub" hello.aws app || exit 1
export ZEMA_PLAY="$dir/app"

if in_part 1; then
# Nothing listens on port 1: twelve tries one second apart (eleven pauses),
# then the message and status 1. Only the pauses are checked (at least
# eleven seconds); how long beyond them is the machine's load, not behaviour.
run "$program" -host localhost -port 1
check refused.status 1 "$status"
check refused.box "ZEMA Error|16|Cannot create initial APL task" "$boxes"
if [ "$took" -lt 10500 ]; then
  printf 'FAIL refused.pauses: %d ms, expected eleven pauses of a second\n' "$took"
  fail=1
fi
# The same with the tries shortened.
run env ZEMA_TEST_CONNECT_TRIES=3,100 "$program" -host localhost -port 1
check shortened.status 1 "$status"
check shortened.box "ZEMA Error|16|Cannot create initial APL task" "$boxes"
# A server that drops the link while the start-up asks for the workspace:
# no task could be made (not a workspace too small), status 1.
serve '{"auto":[],"steps":[{"op":"request"},{"op":"close"}]}'
run "$program" -host localhost -port "$port"
server_done dropped
check dropped.status 1 "$status"
check dropped.box "ZEMA Error|16|Cannot create initial APL task" "$boxes"
fi

if in_part 4; then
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

# A packaged application on a server: the first input loads it (")SLOAD
# pack", no line asked of anybody); a ⍞ read is answered by the user
# (ZEMA_TEST_INPUT); an input request at any other workspace state (here
# 0) means the application is back in immediate execution: the session
# ends (1003) without waiting for a line, and the program with status 0.
serve '{"steps":[{"op":"request"},{"op":"command","code":2001},
  {"op":"command","code":2004},{"op":"request"},
  {"op":"command","code":2005,"params":[["str","LOADED\r"],["int",0]]},
  {"op":"command","code":2004},{"op":"request","params":[["int",8192]]},{"op":"request"},
  {"op":"command","code":2004},{"op":"request","params":[["int",0]]},{"op":"request"},
  {"op":"command","code":2000}]}'
printf 'typed\n' > "$dir/input"
run env ZEMA_TEST_INPUT="$dir/input" "$program" -host localhost -port "$port"
server_done application
check application.status 0 "$status"
check application.boxes "" "$boxes"
check application.out "LOADED" "$(head -1 <<<"$out")"
check application.requests "greeting|LOG|1000 20971520|1001|1002 pack 1|1004|1006|1004|1006|1003" "$(opening)"

# The application stops on the server (2021): the stop is told as a local
# application's is, every session is asked to quit, and the program ends
# with status 1. With a message value the box shows it; without one, the
# stop's place. (Internal letters are the ASCII small letters.)
serve '{"steps":[{"op":"request"},{"op":"command","code":2001},
  {"op":"command","code":2021,"params":[["handle",7],["int",3],["int",2],["chars","domain error"],["str","\u0001f"]]},
  {"op":"command","code":2000}]}'
run "$program" -host localhost -port "$port"
server_done stop
check stop.status 1 "$status"
check stop.box "Application error|16|DOMAIN ERROR" "$boxes"
fi

if in_part 5; then
# The stop without a message value: the box shows its place.
serve '{"steps":[{"op":"request"},{"op":"command","code":2001},
  {"op":"command","code":2021,"params":[["handle",7],["int",3],["int",0],["null",0],["str","\u0001f"]]},
  {"op":"command","code":2000}]}'
run "$program" -host localhost -port "$port"
server_done breakpoint
check breakpoint.status 1 "$status"
check breakpoint.box "Application error (breakpoint hit)|16|Stopped at F line number 3" "$boxes"

# The server goes away mid-session: told, the window closes, status 1.
serve '{"steps":[{"op":"request"},{"op":"command","code":2008},{"op":"close"}]}'
run "$program" -host 127.0.0.1 -port "$port"
server_done lost
check lost.status 1 "$status"
check lost.box "ZEMA Error|16|The connection to the interpreter server was lost: the server closed the connection" "$boxes"
check lost.local "$(grep -c '"params": \["pack", 0\]' "$dir/log")" 1

# The server goes away while the program waits for a ⎕WI event for it
# (2018, the wait for the next event): the wait watches the link, so the
# loss is told (an unwatched wait would hang until the test's timeout),
# the window closes, status 1. The same when the server sends something
# other than an attention packet meanwhile: the message names the packet,
# not the close that follows 8 s later.
serve '{"steps":[{"op":"request"},{"op":"command","code":2001},
  {"op":"command","code":2018,"params":[["int",1000],["int",5],["int",0]],"no_response":true},
  {"op":"sleep","seconds":0.5},{"op":"close"}]}'
run "$program" -host localhost -port "$port"
server_done event-lost
check event-lost.status 1 "$status"
check event-lost.box "ZEMA Error|16|The connection to the interpreter server was lost: the server closed the connection" "$boxes"
fi

if in_part 6; then
# The same while it waits for a single keystroke for the server (2002).
serve '{"steps":[{"op":"request"},{"op":"command","code":2001},
  {"op":"command","code":2002,"no_response":true},
  {"op":"sleep","seconds":0.5},{"op":"close"}]}'
run "$program" -host localhost -port "$port"
server_done key-lost
check key-lost.status 1 "$status"
check key-lost.box "ZEMA Error|16|The connection to the interpreter server was lost: the server closed the connection" "$boxes"
serve '{"steps":[{"op":"request"},{"op":"command","code":2001},
  {"op":"command","code":2018,"params":[["int",1000],["int",5],["int",0]],"no_response":true},
  {"op":"sleep","seconds":0.5},{"op":"garbage","bytes":200,"seed":4},{"op":"sleep","seconds":8},{"op":"close"}]}'
run "$program" -host localhost -port "$port"
check event-garbage.status 1 "$status"
check event-garbage.box "ZEMA Error|16|The connection to the interpreter server was lost: unexpected packet from the server while a command is served" "$boxes"
# The program has ended before the server's close: the server, still in
# its pause, is stopped rather than waited for.
stop_server
fi

if in_part 2; then
# The start-up session's workspace is asked of its server: the package's
# size, else the wssize setting, in bytes (1000), then the size obtained
# (1001). Below 100 KB the start-up ends with the message and status 1,
# and the session is not started (no 1002).
serve '{"task_size":51200,"steps":[{"op":"request"}]}'
run "$program" -host localhost -port "$port" -xrm '*wssize: 3000'
server_done small_server
check small_server.status 1 "$status"
check small_server.box "ZEMA Error|16|Invalid WS size (less than 100 KB). Program aborted" "$boxes"
check small_server.requests "greeting|LOG|1000 3072000|1001" "$(opening)"

# ⎕LIB of a directory of this machine: every entry, padded; only the
# component files (without ".aqf") with the flag; nothing for a directory
# that does not exist.
mkdir -p "$dir/lib"
touch "$dir/lib/alpha.aqf" "$dir/lib/b.txt" "$dir/lib/c2.aqf"
serve '{"steps":[{"op":"request"},{"op":"command","code":2001},
  {"op":"command","code":2039,"params":[["str","'"$dir"'/lib"],["int",0]]},
  {"op":"command","code":2039,"params":[["str","'"$dir"'/lib"],["int",1]]},
  {"op":"command","code":2039,"params":[["str","'"$dir"'/none"],["int",0]]},
  {"op":"command","code":2000}]}'
run "$program" -host localhost -port "$port"
server_done lib
check lib.status 0 "$status"
got=$(answers | sed -n 2,4p)
all=$(printf '%s\n' "$got" | sed -n 1p)
check lib.flagged "0 char:2x5:alpha|c2   " "$(printf '%s\n' "$got" | sed -n 2p | sed 's/c2   |alpha/alpha|c2   /')"
check lib.missing "0 char:0x0:" "$(printf '%s\n' "$got" | sed -n 3p)"
check lib.shape "0 char:5x9" "${all%%:*}:$(printf '%s' "$all" | cut -d: -f2)"
check lib.rows ".        ,..       ,alpha.aqf,b.txt    ,c2.aqf   ," "$(printf '%s' "$all" | cut -d: -f3 | tr '|' '\n' | LC_ALL=C sort | tr '\n' ',')"

# ⎕CHART on the server: a numeric vector opens the quick-chart window
# (answer 0); a character vector cannot be charted (DOMAIN ERROR, 12).
serve '{"steps":[{"op":"request"},{"op":"command","code":2001},
  {"op":"command","code":2011,"params":[["entry",[3,1,4,1,5]],["null",0],["str","V"],["int",1]]},
  {"op":"command","code":2011,"params":[["chars","abc"],["null",0],["str","T"],["int",1]]},
  {"op":"command","code":2000}]}'
run "$program" -host localhost -port "$port"
server_done chart
check chart.status 0 "$status"
got=$(answers)
check chart.shown "0" "$(printf '%s\n' "$got" | sed -n 2p)"
check chart.refused "12" "$(printf '%s\n' "$got" | sed -n 3p)"

fi

if in_part 7; then
# The caret's line and address after the output and a cursor move; ⎕WI:
# a window made (and shown), its caption set and read back, a missing
# one neither read nor visible, no ⎕WSELF.
serve '{"steps":[{"op":"request"},{"op":"command","code":2001},
  {"op":"command","code":2005,"params":[["str","FIRST\r"],["int",0]]},
  {"op":"command","code":2005,"params":[["str","second line\r"],["int",0]]},
  {"op":"command","code":2007,"params":[["int",3],["int",1]]},
  {"op":"command","code":2003},
  {"op":"command","code":2008},
  {"op":"command","code":2016,"params":[["str","w1"],["str",""],["str","\u00ee\u00e5\u00f7"],["chars","w\u00e9\u00ee\u00e4\u00ef\u00f7"]]},
  {"op":"command","code":2016,"params":[["str","w1"],["str",""],["str","\u00e3\u00e1\u00f0\u00f4\u00e9\u00ef\u00ee"],["chars","h\u00e9"]]},
  {"op":"command","code":2017,"params":[["str","w1"],["str",""],["str","\u00e3\u00e1\u00f0\u00f4\u00e9\u00ef\u00ee"]]},
  {"op":"command","code":2017,"params":[["str","w9"],["str",""],["str","\u00e3\u00e1\u00f0\u00f4\u00e9\u00ef\u00ee"]]},
  {"op":"command","code":2019,"params":[["str","w1"]]},
  {"op":"command","code":2019,"params":[["str","w9"]]},
  {"op":"command","code":2020},
  {"op":"command","code":2000}]}'
run "$program" -host localhost -port "$port"
server_done window
check window.status 0 "$status"
check window.out "FIRST
second line" "$out"
answers > "$dir/got"
check window.line "second line" "$(sed -n 5p "$dir/got")"
check window.address "3 1" "$(sed -n 6p "$dir/got" | cut -d' ' -f1-2)"
check window.new "0" "$(sed -n 7p "$dir/got")"
check window.set "0" "$(sed -n 8p "$dir/got")"
check window.get "0 char:2:Hi" "$(sed -n 9p "$dir/got")"
check window.missing nonzero "$([ "$(sed -n 10p "$dir/got" | cut -d' ' -f1)" != 0 ] && echo nonzero)"
check window.visible "0 bool:1" "$(sed -n 11p "$dir/got")"
check window.hidden "0 bool:0" "$(sed -n 12p "$dir/got")"
check window.self "0 char:0:" "$(sed -n 13p "$dir/got")"

# ⎕HC without a printer: a job opens (hard-copy mode 1), the session's
# output goes to it, and closing it leaves a PDF in the program's directory.
serve '{"steps":[{"op":"request"},{"op":"command","code":2001},
  {"op":"command","code":2022,"params":[["int",1]]},
  {"op":"command","code":2022,"params":[["int",99]]},
  {"op":"command","code":2005,"params":[["str","PRINTED\r"],["int",0]]},
  {"op":"command","code":2022,"params":[["int",0]]},
  {"op":"command","code":2022,"params":[["int",99]]},
  {"op":"command","code":2000}]}'
rm -f "$dir"/hardcopy-*.pdf
run "$program" -host localhost -port "$port"
server_done hc
check hc.status 0 "$status"
check hc.answers "0 1 0 0 " "$(answers | sed -n '2,3p;5,6p' | tr '\n' ' ')"
pdf=$(ls "$dir"/hardcopy-*.pdf 2>/dev/null | head -1)
check hc.pdf "%PDF" "$( [ -n "$pdf" ] && head -c4 "$pdf")"
# The session says where the file went, as for a local task.
check hc.said "Hard copy written to $pdf" "$(grep 'Hard copy' <<<"$out")"

# ⎕EDIT: the program asks the server for the object's text (1013), opens
# the editor and then answers the edit (1037, 0); the session still ends
# cleanly with the editor open.
serve '{"steps":[{"op":"request"},{"op":"command","code":2001},
  {"op":"command","code":2010,"params":[["str","FOO"],["int",0],["int",0]]},
  {"op":"request","params":[["int",1],["str","FOO\rone\rtwo"],["int",0],["int",0]]},
  {"op":"request"},
  {"op":"command","code":2000}]}'
run "$program" -host localhost -port "$port"
server_done edit
check edit.status 0 "$status"
check edit.requests "1013 FOO 0|1037 0" "$("$python" -c '
import json, sys
print("|".join(" ".join([str(p["code"])] + [str(x) for x in p["params"]]) for p in map(json.loads, open(sys.argv[1])) if p.get("event") == "packet" and p["code"] in (1013, 1037)))' "$dir/log")"
fi

if in_part 3; then
"$console" > /dev/null <<'APL'
∇F
'BEFORE'
X←⍞
∇
⎕LX←'F'
)SAVE asks
APL
"$pack" "$stub" asks.aws asks || exit 1

# New Session from a local session once default_apl is 2 (as the options
# set it): the server sees the greeting read, the login, the workspace
# asked for (1000, 1001) and the start request naming "pack"; not the
# first task, it loads nothing, and it is given lines only while the
# server reads ⍞ input (workspace state 0x2000, asked with 1006). Closing the
# new window asks the server to end (1003); the first session goes on once
# the second has gone, and the program ends with it. The second session's
# change (a workspace saved, in the recent list) is in the
# application-data file.
serve '{"auto":[],"steps":[{"op":"request"},{"op":"request","params":[["double",1048576]]},{"op":"request"},
  {"op":"command","code":2001},
  {"op":"command","code":2005,"params":[["str","REMOTE\r"],["int",0]]},
  {"op":"command","code":2004},
  {"op":"request","params":[["int",8192]]},
  {"op":"request"},
  {"op":"command","code":2004},
  {"op":"request","params":[["int",8192]]},
  {"op":"request"},
  {"op":"command","code":2000}]}'
printf '<<option -host localhost>>\n<<option -port %s>>\n<<new session>>\n<<wait>>\none\n' "$port" > "$dir/input"
printf '<<save workspace %s>>\n<<close>>\n' "$dir/saved" > "$dir/input.2"
rm -f "$dir/dump" "$dir/dump.2"
rm -rf "$HOME" && mkdir -p "$HOME"
run env ZEMA_PLAY="$dir/asks" ZEMA_TEST_INPUT="$dir/input" ZEMA_TEST_SESSION_DUMP="$dir/dump" "$program"
server_done new_session
check new_session.status 0 "$status"
check new_session.boxes "" "$boxes"
{ dump=$(<"$dir/dump"); dump2=$(<"$dir/dump.2"); } 2>/dev/null
check new_session.first "$(printf 'BEFORE\none')" "$dump"
check new_session.second "REMOTE" "$dump2"
check new_session.opening "greeting|LOG|1000|1001|1002 pack 1|1006|1004|1006|1003" "$(opening)"
check new_session.recent 1 "$(grep -c "^0=$dir/saved" "$HOME/.zema_appdata" 2>/dev/null)"

# The end of a remote session writes the desktop and application-data
# files back, with what changed during the session. The first input of
# the first task is the start-up load, given without asking; the next
# reads ⍞ input (workspace state 0x2000), where the session waits.
serve '{"steps":[{"op":"request"},{"op":"command","code":2001},
  {"op":"command","code":2004},
  {"op":"request"},
  {"op":"command","code":2004},
  {"op":"request","params":[["int",8192]]},
  {"op":"request"},
  {"op":"command","code":2000}]}'
printf '<<save workspace %s>>\n' "$dir/saved" > "$dir/input"
rm -rf "$HOME" && mkdir -p "$HOME"
run env ZEMA_TEST_INPUT="$dir/input" "$program" -host localhost -port "$port"
server_done files
check files.status 0 "$status"
# (The load's line after its first character, ")" in the internal code.)
check files.load "SLOAD pack" "$("$python" -c '
import json, sys
def text(b):
    return "".join(chr(c - 0x80) if 0xE1 <= c <= 0xFA else chr(c - 0x20) if 0x61 <= c <= 0x7A else chr(c) for c in b)
print([text(p["params"][1].encode("latin-1"))[1:] for p in map(json.loads, open(sys.argv[1])) if p.get("event") == "packet" and p["code"] == 1004][0])' "$dir/log")"
check files.opening "greeting|LOG|1000 20971520|1001|1002 pack 1|1004|1006|1004" "$(opening)"
check files.home ".zema_appdata .zema_desktop" "$(ls -A "$HOME" | sort | tr '\n' ' ' | sed 's/ $//')"
check files.recent 1 "$(grep -c "^0=$dir/saved" "$HOME/.zema_appdata" 2>/dev/null)"

fi

if in_part 8; then
# Save As executable for a task on a server elsewhere (not "localhost"):
# after the state indicator and ⎕LX are asked about, the refusal; nothing
# is written and the server is not asked to write it.
serve '{"steps":[{"op":"request"},{"op":"command","code":2001},
  {"op":"command","code":2004},
  {"op":"request"},
  {"op":"command","code":2004},
  {"op":"request","params":[["int",8192]]},
  {"op":"request","params":[["str",""]]},
  {"op":"request","params":[["int",1]]},
  {"op":"request"},
  {"op":"command","code":2000}]}'
printf '<<save executable %s>>\n' "$dir/exe" > "$dir/input"
run env ZEMA_TEST_INPUT="$dir/input" "$program" -host 127.0.0.1 -port "$port"
server_done save_remote
check save_remote.status 0 "$status"
check save_remote.box "ZEMA Error|16|This workspace cannot be saved as an executable because it is running on a remote server" "$boxes"
check save_remote.file "" "$(ls "$dir"/exe* 2>/dev/null)"
check save_remote.requests "greeting|LOG|1000 20971520|1001|1002 pack 0|1004|1006|1032|1024|1003" "$(opening)"
# On this machine the server writes it (1038 with the path).
serve '{"steps":[{"op":"request"},{"op":"command","code":2001},
  {"op":"command","code":2004},
  {"op":"request"},
  {"op":"command","code":2004},
  {"op":"request","params":[["int",8192]]},
  {"op":"request","params":[["str",""]]},
  {"op":"request","params":[["int",1]]},
  {"op":"request","params":[["int",0]]},
  {"op":"request"},
  {"op":"command","code":2000}]}'
run env ZEMA_TEST_INPUT="$dir/input" "$program" -host localhost -port "$port"
server_done save_local
check save_local.status 0 "$status"
check save_local.boxes "" "$boxes"
check save_local.requests "greeting|LOG|1000 20971520|1001|1002 pack 1|1004|1006|1032|1024|1038|1003" "$(opening)"
check save_local.path "$dir/exe" "$("$python" -c '
import json, sys
print("".join(p["params"][0] for p in map(json.loads, open(sys.argv[1])) if p.get("event") == "packet" and p["code"] == 1038))' "$dir/log")"
fi

exit $fail
