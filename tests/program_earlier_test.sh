#!/usr/bin/env bash
# The earlier program ZEMASupport run headless on packages that zema-pack
# makes for it (--earlier: the trailer's size in bytes) and for
# ZEMASupport4, beside the full program on the same packages:
#   program_earlier_test.sh CONSOLE PACK STUB EARLIER_STUB PROGRAM4 PROGRAM EXAMPLES [PART]
# EXAMPLES is the source folder of the example applications, which are
# packed for each program and must run alike under both.
# Message boxes and session output are recorded by the program's test hooks.
# PART (1: the size word, the stub and the program's name, 2 and 3:
# workspaces below the smallest and above the largest, 4: ⎕CC 20 and
# packages made for the other program, 5: the example applications, ⎕ and
# ⍞ input, a background APL child) runs one fifth, with only the packages
# it uses, so that the fifths run side by side; without it all run. Under
# the sanitizers a run with the largest workspace costs several seconds:
# the sanitizer marks and unmarks the shadow of the whole 2 GB block.
set -u
console=$1 pack=$2 stub=$3 earlier_stub=$4 program4=$5 program=$6 examples=$7 part=${8:-}
in_part() { [ -z "$part" ] || [ "$part" = "$1" ]; }
in_parts() {  # PART...: one of them runs
  local p
  for p; do in_part "$p" && return 0; done
  return 1
}
. "$(dirname "$0")/program_names.sh"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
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
# $(<FILE) reads a file in the shell itself ("" and a message, hidden, when
# it is missing): on a virtual machine a $(cat FILE) (a fork and an exec)
# costs tens of milliseconds of processor time, and a test reads hundreds.
run() {  # COMMAND...: sets status, out, boxes
  rm -f "$dir/boxes" "$dir/out"
  # The limit only ends a run that hangs: a loaded machine running the
  # sanitizer build takes many times a run's usual second or two.
  ZEMA_SESSION_LOG="$dir/out" timeout 120 "$@" 2>/dev/null
  status=$?
  { out=$(<"$dir/out"); boxes=$(<"$dir/boxes"); } 2>/dev/null
}
put_word_at_end() {  # FILE BYTES VALUE: a little-endian word BYTES from the end
  local size
  size=$(stat -c %s "$1")
  printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($3 & 255)) $(($3 >> 8 & 255)) $(($3 >> 16 & 255)) $(($3 >> 24 & 255)))" |
    dd of="$1" bs=1 seek=$((size - $2)) conv=notrunc status=none
}
if in_parts 1 2 3 4; then
"$console" > /dev/null <<'APL'
⎕LX←'⎕WSSIZE'
)SAVE size
APL
"$pack" --earlier "$earlier_stub" size.aws four 4194304 || exit 1
fi
if in_parts 1 3; then "$pack" --earlier "$earlier_stub" size.aws setting 0 || exit 1; fi
invalid="ZEMA Error|16|Invalid WS size (less than 100 KB). Program aborted"
# ⎕WSSIZE is the block less the 360 bytes the task keeps before the workspace.
mb4=$((4194304 - 360))

if in_part 1; then
# The size word in bytes: 4194304 is a 4 MB workspace; 0 the wssize setting × 1024.
run "$program"  # no ZEMA_PLAY: refused
check standalone.status 0 "$status"
check standalone.box "ZEMA Support|16|This program cannot run as a standalone application." "$boxes"
run env ZEMA_PLAY="$dir/four" "$program"
check four.status 0 "$status"
check four.size $mb4 "$out"
run "$dir/four"  # the earlier stub starts ZEMASupport
check stub.size $mb4 "$out"
run env ZEMA_PLAY="$dir/setting" "$program" -wssize 4000
check setting.size $((4096000 - 360)) "$out"

# The program's name in -xrm lines (tests/program_names.sh).
"$console" > /dev/null <<'APL'
⎕LX←'⎕PW'
)SAVE pw
APL
"$pack" --earlier "$earlier_stub" pw.aws pw 0 || exit 1
check_program_names "$program" "$dir/pw"
fi

# A word below 102400 bytes is refused before anything is allocated (with
# the shift-in character first when c256 is off); one whose block (the
# size and 10,000 more) would pass 2,147,483,647 bytes, or such a -wssize,
# is cut down to 2,147,473,408 bytes. Two large runs to a part.
if in_part 2; then
cp four small; put_word_at_end small 16 102399
run env ZEMA_PLAY="$dir/small" "$program"
check small.status 1 "$status"
check small.box "$invalid" "$boxes"
rm -f "$dir/boxes"
ZEMA_PLAY="$dir/small" timeout 120 "$program" -c256 off > "$dir/stdout" 2>/dev/null
check small.shift_in "0f" "$(od -An -tx1 "$dir/stdout" | tr -d ' \n')"
# zema-pack --earlier refuses what no program could start.
check pack.refuses "zema-pack: size 102399 is less than the smallest workspace, 102400 bytes: the package could never start" \
  "$("$pack" --earlier "$earlier_stub" size.aws refused 102399 2>&1)"
fi
# A size word from 2^31 up, which the package check answers as a negative
# number, asks for no size: the wssize setting's (20480 KB) applies.
for r in 2:2147473648 2:0x80000000 3:0xFFFFFFFF; do
  in_part "${r%%:*}" || continue
  word=${r#*:}
  cp four huge; put_word_at_end huge 16 "$word"
  run env ZEMA_PLAY="$dir/huge" "$program"
  check "huge[$word].status" 0 "$status"
  check "huge[$word].boxes" "" "$boxes"
  [ "$word" = 2147473648 ] && want=$((2147473408 - 360)) || want=$((20480 * 1024 - 360))
  check "huge[$word].size" "$want" "$out"
done
if in_part 3; then
run env ZEMA_PLAY="$dir/setting" "$program" -wssize 3000000
check huge_setting.size $((2147473408 - 360)) "$out"
fi

if in_part 4; then
# ⎕CC 20 reads the session as it stands: the caret's line and column, and
# the width in characters of the session window, which a wider window
# widens.
"$console" > /dev/null <<'APL'
∇F
'ONE'
'TWO'
⍞←'ABCDE'
R←⎕CC 20
''
'AT ',⍕R
∇
⎕LX←'F'
)SAVE cursor
APL
"$pack" --earlier "$earlier_stub" cursor.aws cursor 0 || exit 1
# ⎕CC 20 follows the session window (tests/program_names.sh).
check_cursor_follows_window "$program" "$dir/cursor"

# A package made for the other program: the same word, 1024 times off
# (4096 bytes: refused; 4194304 KB: cut to the largest workspace).
"$pack" "$stub" size.aws full 4096 || exit 1
run env ZEMA_PLAY="$dir/full" "$program4"
check full.size $mb4 "$out"
run env ZEMA_PLAY="$dir/full" "$program"
check full.on_earlier "$invalid" "$boxes"
run env ZEMA_PLAY="$dir/four" "$program4"
check earlier.on_full.boxes "" "$boxes"
check earlier.on_full.size $((2147473408 - 360)) "$out"
fi

if in_part 5; then
# The example applications, packed for each program, run alike; a New
# Session loads the package too.
for app in hello_app greet_app; do
  "$console" "$examples/$app.apl" > /dev/null || exit 1
  "$pack" "$stub" "$app.aws" "$app.4" || exit 1
  "$pack" --earlier "$earlier_stub" "$app.aws" "$app" || exit 1
done
run "$dir/hello_app.4"
expected=$out
run "$dir/hello_app"
check hello_app.status 0 "$status"
check hello_app.output "$expected" "$out"
check hello_app.not_empty 1 "$([ -n "$out" ] && echo 1)"
printf '<<new session>>\nAnn\n\n' > "$dir/input"
printf 'Bob\n\n' > "$dir/input.2"
run env ZEMA_TEST_INPUT="$dir/input" "$dir/greet_app"
check greet_app.status 0 "$status"
check greet_app.sessions "2 2 1 1" "$(grep -c 'What is your name' <<<"$out") $(grep -c 'Hello' <<<"$out") \
$(grep -c 'Hello, Ann' <<<"$out") $(grep -c 'Hello, Bob' <<<"$out")"

# ⎕ input in the session window: the answer is typed after the six blanks
# written under ⎕:.
"$console" > /dev/null <<'APL'
∇G
X←⎕
∇
⎕LX←'G'
)SAVE quad
APL
"$pack" --earlier "$earlier_stub" quad.aws quad || exit 1
printf '2×3\n' > "$dir/input"
rm -f "$dir/dump"
run env ZEMA_TEST_INPUT="$dir/input" ZEMA_TEST_SESSION_DUMP="$dir/dump" "$dir/quad"
{ dump=$(<"$dir/dump"); } 2>/dev/null
check quad.window "$(printf '⎕:\n      2×3')" "$dump"

# ⍞ input: each answer is typed after the prompt on its line, and the
# prompt comes back as blanks (⎕PR): the number typed is ⍎'d whole.
"$console" > /dev/null <<'APL'
∇P;N;Q
⍞←'Name: '
N←⍞
⍞←'How many units? '
Q←⍎⍞
'[',N,'] ',⍕2×Q
∇
⎕LX←'P'
)SAVE prompts
APL
"$pack" --earlier "$earlier_stub" prompts.aws prompts || exit 1
printf 'Ada\n21\n' > "$dir/input"
rm -f "$dir/dump"
run env ZEMA_TEST_INPUT="$dir/input" ZEMA_TEST_SESSION_DUMP="$dir/dump" "$dir/prompts"
check prompts.status 0 "$status"
check prompts.boxes "" "$boxes"
{ dump=$(<"$dir/dump"); } 2>/dev/null
check prompts.window "$(printf 'Name: Ada\nHow many units? 21\n[      Ada] 42')" "$dump"

# A background ⎕WI APL child: under ZEMASupport it loads the package at its
# first input, so the package's latent expression runs in it too and tells
# the parent that MARK, a variable of the package, is there (then the
# child ends at its first immediate-execution input); under ZEMASupport4 it
# starts in a clear workspace and waits, and is asked. Under both it starts
# with the ⎕MOUNT table its parent had when it opened the child, and says
# the first row's start.
"$console" > /dev/null <<'APL'
∇CHILD;Z;T
→(1<⎕UL)/TELL
R←0 ⋄ S←''
'A' ⎕WI 'New' 'APL' ('background' 1)
'A' ⎕WI 'onReady' 'R←R+1'
'A' ⎕WI 'onSignal' 'S←⍕⎕WARG'
Z←⎕MOUNT 1 7⍴'/parent'
'A' ⎕WI 'open'
T←0
W1:Z←⎕WE 0 ⋄ →((R≥1)∨(0<⍴S)∨500<T←T+1)/ASK ⋄ Z←⎕DL 0.01 ⋄ →W1
ASK:→(0<⍴S)/SHOW
'A' ⎕WI 'execute' '''#'' ⎕WI ''signal'' ((⍕⎕NC ''MARK''),'' '',(⎕MOUNT '''')[1;⍳7])'
T←0
W2:Z←⎕WE 0 ⋄ →((0<⍴S)∨500<T←T+1)/SHOW ⋄ Z←⎕DL 0.01 ⋄ →W2
SHOW:'child: ',S
→0
TELL:'#' ⎕WI 'signal' ((⍕⎕NC 'MARK'),' ',(⎕MOUNT '')[1;⍳7])
∇
MARK←1
⎕LX←'CHILD'
)SAVE child
APL
"$pack" "$stub" child.aws child.4 || exit 1
"$pack" --earlier "$earlier_stub" child.aws child || exit 1
run "$dir/child.4"
check child.full "child: 0 /parent" "$out"
run "$dir/child"
check child.status 0 "$status"
check child.earlier "child: 2 /parent" "$out"
fi

exit $fail
