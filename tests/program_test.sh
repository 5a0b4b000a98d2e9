#!/usr/bin/env bash
# The program ZEMASupport4 run headless on packages made by zema-pack:
#   program_test.sh CONSOLE PACK STUB PROGRAM [PART]
# Message boxes and session output are recorded by the program's test hooks.
# PART (1: zema-pack and single runs, 2: input requests and new sessions,
# 3: sessions that wait side by side, 4: damaged packages and headless
# boxes, 5: errors, hard copy, )COPY, 6: the runtime folder, the stub and a
# real display, 7, 8 and 9: workspaces larger than the largest, two runs
# each, 10: ⎕CC 20, the program's name in -xrm lines and ⎕PW from the
# settings and the session window's width) runs one tenth,
# with only the packages it uses, so that the tenths run side by side;
# without it all run. Under the sanitizers a run with the largest workspace
# costs several seconds: the sanitizer marks and unmarks the shadow of the
# whole 2 GB block.
set -u
console=$1 pack=$2 stub=$3 program=$4 part=${5:-}
in_part() { [ -z "$part" ] || [ "$part" = "$1" ]; }
in_parts() {  # PART...: one of them runs
  local p
  for p; do in_part "$p" && return 0; done
  return 1
}
here=$(cd "$(dirname "$0")" && pwd)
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
run() {  # PACKAGE ARGS...: sets status, out, boxes, err
  rm -f "$dir/boxes" "$dir/out" "$dir/err"
  # The limit only ends a run that hangs: a loaded machine running the
  # sanitizer build takes many times a run's usual second or two.
  ZEMA_SESSION_LOG="$dir/out" timeout 120 "$@" 2>"$dir/err"
  status=$?
  { out=$(<"$dir/out"); boxes=$(<"$dir/boxes"); err=$(<"$dir/err"); } 2>/dev/null
}
# A little-endian word written at BYTES from the end of FILE.
put_word_at_end() {  # FILE BYTES VALUE
  local size
  size=$(stat -c %s "$1")
  printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($3 & 255)) $(($3 >> 8 & 255)) $(($3 >> 16 & 255)) $(($3 >> 24 & 255)))" |
    dd of="$1" bs=1 seek=$((size - $2)) conv=notrunc status=none
}

if in_parts 1 4 5 6; then
"$console" > /dev/null <<'APL'
⎕LX←'''HELLO'''
)SAVE hello
)CLEAR
∇F
1÷0
∇
⎕LX←'F'
)SAVE fails
)CLEAR
⎕LX←'1÷0'
)SAVE immediate
APL
fi
if in_parts 5; then
"$console" > /dev/null <<'APL'
X←42
)SAVE src
)CLEAR
∇R←F
Z←⍎')SCOPY src X'
R←X
∇
⎕LX←'F'
)SAVE copies
APL
long=$(printf '%0400d' 0 | tr 0 A)
"$console" > /dev/null <<APL
∇F
Z←1÷0×⍴'$long'
∇
⎕LX←'F'
)SAVE long
APL
"$console" > /dev/null <<'APL'
∇F
Z←⎕HC 1
'PRINTED'
∇
⎕LX←'F'
)SAVE printed
APL
fi
if in_parts 5; then "$pack" "$stub" long.aws long || exit 1; fi
if in_parts 5; then "$pack" "$stub" printed.aws printed || exit 1; fi
if in_parts 1 4 6; then "$pack" "$stub" hello.aws app || exit 1; fi
if in_parts 5; then "$pack" "$stub" copies.aws copies || exit 1; fi
if in_parts 4 5; then "$pack" "$stub" fails.aws fails || exit 1; fi
if in_parts 5; then "$pack" "$stub" immediate.aws immediate || exit 1; fi
if in_parts 1 4; then "$pack" "$stub" hello.aws small 100 || exit 1; fi
if in_parts 1 4; then put_word_at_end small 16 64; fi  # a package asking for 64 KB, which zema-pack refuses to make
if in_parts 5; then head -c 2000 hello.aws > broken.aws; fi
if in_parts 5; then "$pack" "$stub" broken.aws broken || exit 1; fi
if in_parts 2; then
"$console" > /dev/null <<'APL'
∇F
'BEFORE'
X←⍞
∇
⎕LX←'F'
)SAVE asks
)CLEAR
⎕LX←'X←⍞'
)SAVE asks_lx
)CLEAR
∇G
X←⎕
∇
⎕LX←'G'
)SAVE quad
)CLEAR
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
"$pack" "$stub" asks.aws asks || exit 1
fi
# An application that edits a variable with ⎕EDIT (a modal editor).
if in_parts 1; then
"$console" > /dev/null <<'APL'
∇F
V←1 1⍴'A'
Z←⎕EDIT 'V'
'DONE'
∇
⎕LX←'F'
)SAVE edits
APL
"$pack" "$stub" edits.aws edits || exit 1
fi
if in_parts 7 8 9; then
"$console" > /dev/null <<'APL'
⎕LX←'⎕WSSIZE'
)SAVE size
APL
"$pack" "$stub" size.aws size 0 || exit 1
fi
if in_parts 10; then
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
"$pack" "$stub" cursor.aws cursor || exit 1
fi
# An application that runs the line it is given (and then says so).
if in_parts 3; then
"$console" > /dev/null <<'APL'
∇F
'BEFORE'
⍎⍞
'AFTER'
∇
⎕LX←'F'
)SAVE runs
APL
"$pack" "$stub" runs.aws runs || exit 1
fi
if in_parts 2; then
"$pack" "$stub" asks_lx.aws asks_lx || exit 1
"$pack" "$stub" quad.aws quad || exit 1
"$pack" "$stub" prompts.aws prompts || exit 1
fi
if in_parts 4; then
# Damaged trailers: the magic, an image offset past the end, an image
# length that runs into the trailer.
cp app no_magic; put_word_at_end no_magic 4 0x12345678
cp app far_offset; put_word_at_end far_offset 12 $(( $(stat -c %s app) + 100 ))
cp app long_image; put_word_at_end long_image 8 $(( $(stat -c %s hello.aws) + 1 ))
fi

# A ⍞ or ⎕ request shows the session window and waits for the user's
# line, typed here into the window (ZEMA_TEST_INPUT); the window's text is
# read back (ZEMA_TEST_SESSION_DUMP). When the typed lines run out the
# program is asked to quit, as by its Exit command: status 0.
asks() {  # NAME PACKAGE INPUT-LINES
  printf '%s' "$3" > "$dir/input"
  rm -f "$dir/dump"
  run env ZEMA_PLAY="$dir/$2" ZEMA_TEST_INPUT="$dir/input" ZEMA_TEST_SESSION_DUMP="$dir/dump" "$program"
  { dump=$(<"$dir/dump"); } 2>/dev/null
}
# New Session (the session window's command). Every session runs the
# application; each has its own test input (ZEMA_TEST_INPUT.2 for the
# second) and window dump (ZEMA_TEST_SESSION_DUMP.2). Saving the
# workspace from a window puts it in the recent list of the
# application-data file.
sessions() {  # INPUT-1 INPUT-2 ARGS...
  printf '%s' "$1" > "$dir/input"
  printf '%s' "$2" > "$dir/input.2"
  rm -f "$dir/dump" "$dir/dump".*
  rm -rf "$HOME" && mkdir -p "$HOME"
  shift 2
  run env ZEMA_TEST_CONNECT_TRIES=2,50 ZEMA_PLAY="$dir/${package:-asks}" ZEMA_TEST_INPUT="$dir/input" \
    ZEMA_TEST_SESSION_DUMP="$dir/dump" "$program" "$@"
  { dump=$(<"$dir/dump"); dump2=$(<"$dir/dump.2"); } 2>/dev/null
  recent=$(grep -c "^0=$dir/saved" "$HOME/.zema_appdata" 2>/dev/null)
}
save=$(printf '<<save workspace %s>>' "$dir/saved")

if in_part 1; then
# zema-pack refuses a size that is not a workspace size, and a missing
# stub, with a message naming the fault; it writes nothing then.
pack_refuses() {  # NAME EXPECTED-MESSAGE ARGS...
  local name=$1 expected=$2
  shift 2
  rm -f refused
  perr=$("$pack" "$@" 2>&1)
  check "pack.$name.status" 1 $?
  check "pack.$name.message" "$expected" "$perr"
  check "pack.$name.output" "" "$(ls refused 2>/dev/null)"
}
pack_refuses letters "zema-pack: size abc is not a whole number of KB" "$stub" hello.aws refused abc
pack_refuses small "zema-pack: size 50 is less than the smallest workspace, 100 KB: the package could never start" \
  "$stub" hello.aws refused 50
pack_refuses negative "zema-pack: size -5 is negative" "$stub" hello.aws refused -5
pack_refuses fraction "zema-pack: size 1.5 is not a whole number of KB" "$stub" hello.aws refused 1.5
pack_refuses large "zema-pack: size 2097143 is more than the largest workspace, 2097142 KB" \
  "$stub" hello.aws refused 2097143
pack_refuses huge "zema-pack: size 99999999999999999999 is more than the largest workspace, 2097142 KB" \
  "$stub" hello.aws refused 99999999999999999999
pack_refuses stub "zema-pack: cannot read the stub $dir/no_stub: No such file or directory" \
  "$dir/no_stub" hello.aws refused
for size in 0 100 2097142; do
  "$pack" "$stub" hello.aws sized "$size"
  check "pack.size$size" 0 $?
done

# 1. Without ZEMA_PLAY: the refusal, status 0, nothing written in $HOME.
run env -u ZEMA_PLAY "$program"
check refusal.status 0 "$status"
check refusal.box "ZEMA Support|16|This program cannot run as a standalone application." "$boxes"
check refusal.home "" "$(ls -A "$HOME")"

# 2. A package asking for 64 KB, or -wssize 64 with a package that asks for none.
run env ZEMA_PLAY="$dir/small" "$program"
check small.status 1 "$status"
check small.box "ZEMA Error|16|Invalid WS size (less than 100 KB). Program aborted" "$boxes"
run env ZEMA_PLAY="$dir/app" "$program" -wssize 64
check wssize.status 1 "$status"
check wssize.box "ZEMA Error|16|Invalid WS size (less than 100 KB). Program aborted" "$boxes"

# 3. The latent expression's output reaches the session; status 0; the
# desktop and application-data files are written.
run env ZEMA_PLAY="$dir/app" "$program"
check hello.status 0 "$status"
# The session shows the application's output and nothing else.
check hello.out "HELLO" "$out"
check hello.boxes "" "$boxes"
check hello.home ".zema_appdata .zema_desktop" "$(ls -A "$HOME" | sort | tr '\n' ' ' | sed 's/ $//')"
# ⎕EDIT in a function opens a modal editor; where nobody can see it, it is
# closed at once (and says so) and the application goes on.
run env ZEMA_PLAY="$dir/edits" "$program"
check edits.status 0 "$status"
check edits.out "DONE" "$out"
check edits.closed 1 "$(grep -c ': V: closed$' <<<"$err")"
# A keymap setting that names a directory, a device or no file: passed
# over without a message, the application runs with the built-in map.
mkdir -p "$dir/keymap_dir"
for option in "-kbd $dir/keymap_dir" "-ukbd /dev/zero" "-xrm *std_keymap:$dir/keymap_dir" "-kbd $dir/no_such.xkm"; do
  set -f
  run env ZEMA_PLAY="$dir/app" "$program" $option
  set +f
  check "keymap[$option].status" 0 "$status"
  check "keymap[$option].out" "HELLO" "$out"
  check "keymap[$option].box" "" "$boxes"
done

fi

# A larger workspace than the largest is cut down to it (2,147,473,408
# bytes, less the 360 the task keeps before the workspace), whether the
# package or -wssize asks for it; the application runs. A size word from
# 2^31 up, which the package check answers as a negative number, asks for
# no size: the wssize setting's (20480 KB) applies. Two runs to a part.
largest=$((2147473408 - 360))
large_runs=(
  "7|0x1FFFF6" "7|0x200000" "8|0x80000000" "8|0xFFFFFFFF" "9|-wssize|3000000" "9|-wssize|99999999999"
)
for r in "${large_runs[@]}"; do
  IFS='|' read -r -a words <<<"$r"
  in_part "${words[0]}" || continue
  if [ "${words[1]}" = -wssize ]; then
    kb=${words[2]}
    run env ZEMA_PLAY="$dir/size" "$program" -wssize "$kb"
    check "large[-wssize $kb].status" 0 "$status"
    check "large[-wssize $kb].size" "$largest" "$out"
  else
    word=${words[1]}
    cp size "size_$word"; put_word_at_end "size_$word" 16 "$word"
    run env ZEMA_PLAY="$dir/size_$word" "$program"
    check "large[$word].status" 0 "$status"
    check "large[$word].boxes" "" "$boxes"
    case $word in
      0x1FFFF6) want=$((0x1FFFF6 * 1024 - 360)) ;;
      0x80000000 | 0xFFFFFFFF) want=$((20480 * 1024 - 360)) ;;
      *) want=$largest ;;
    esac
    check "large[$word].size" "$want" "$out"
  fi
done

if in_part 10; then
# ⎕CC 20 follows the session window (tests/program_names.sh).
check_cursor_follows_window "$program" "$dir/cursor"

# The program's name in -xrm lines (tests/program_names.sh).
"$console" > /dev/null <<'APL'
⎕LX←'⎕PW'
)SAVE pw
APL
"$pack" "$stub" pw.aws pw || exit 1
check_program_names "$program" "$dir/pw"

# The width the settings give is the session's from the start: the session
# window's start-up messages do not set it again under an application that
# has set its own ⎕PW meanwhile (the wait outlasts the window's making).
"$console" > /dev/null <<'APL'
∇RUN;Z
⎕PW←100
Z←⎕DL 2
⎕PW
∇
⎕LX←'RUN'
)SAVE pwset
APL
"$pack" "$stub" pwset.aws pwset || exit 1
run env ZEMA_PLAY="$dir/pwset" "$program" -xrm '*quad_pw: 120'
check pwset.status 0 "$status"
check pwset.pw 100 "$out"

# Without a fixed print width the session window's width is ⎕PW from the
# application's first line on (the start-up load is a line the window is
# told of as busy, as every later line is): a window too narrow for 40
# columns gives 40, one wider than 390 columns gives 390, whatever quad_pw
# says; with the fixed width quad_pw holds whatever the window's width.
# The default window's width is the same before and after the window
# shows (pwask: ⎕PW, a line typed, ⎕PW).
"$console" > /dev/null <<'APL'
∇RUN;Z
⎕PW
Z←⍞
⎕PW
∇
⎕LX←'RUN'
)SAVE pwask
APL
"$pack" "$stub" pwask.aws pwask || exit 1
printf 'x\n' > "$dir/input"
while read -r name package want options; do
  set -f
  run env ZEMA_PLAY="$dir/$package" ZEMA_TEST_INPUT="$dir/input" "$program" $options
  set +f
  check "first_pw[$name].status" 0 "$status"
  [ "$want" = same ] && want=$(head -n 1 <<<"$out")$'\n'$(head -n 1 <<<"$out")
  check "first_pw[$name].pw" "$want" "$out"
done <<'CASES'
narrow pw 40 -xrm *fixed_print_width:False -xrm *session_win_default_w:200 -xrm *session_win_default_h:300
wide pw 390 -xrm *fixed_print_width:False -xrm *session_win_default_w:4000 -xrm *session_win_default_h:300
over_quad_pw pw 390 -xrm *fixed_print_width:False -xrm *quad_pw:100 -xrm *session_win_default_w:4000
fixed_narrow pw 80 -xrm *session_win_default_w:200 -xrm *session_win_default_h:300
fixed_quad_pw pw 100 -xrm *quad_pw:100 -xrm *session_win_default_w:4000 -xrm *session_win_default_h:300
default_window pwask same -xrm *fixed_print_width:False
CASES

fi

if in_part 5; then
# 4. An error in a function the latent expression calls: the box, status 1.
# An application that ends with its hard copy open: the copy is finished
# as the session ends, its file a whole PDF.
rm -f "$dir"/hardcopy-*.pdf
run env ZEMA_PLAY="$dir/printed" "$program"
check printed.status 0 "$status"
pdf=$(ls "$dir"/hardcopy-*.pdf 2>/dev/null | head -1)
check printed.pdf "%PDF" "$(head -c 4 "$pdf" 2>/dev/null)"
check printed.end "%%EOF" "$(tail -c 6 "$pdf" 2>/dev/null | tr -d '\n')"
rm -f "$dir"/hardcopy-*.pdf
run env ZEMA_PLAY="$dir/fails" "$program"
check fails.status 1 "$status"
check fails.box "Application error|16|DOMAIN ERROR" "$(head -1 <<<"$boxes")"
# An error whose message holds a 400-character line: the box shows at
# most 299 characters of it.
run env ZEMA_PLAY="$dir/long" "$program"
check long.status 1 "$status"
text=$(cut -d'|' -f3- <<<"$boxes")
check long.start "DOMAIN ERROR" "$(head -1 <<<"$text")"
check long.length 299 "$(printf '%s' "$text" | LC_ALL=C.UTF-8 wc -m)"
run env ZEMA_PLAY="$dir/immediate" "$program"
check immediate.status 1 "$status"

# A package whose image does not load: WS INVALID and status 1.
run env ZEMA_PLAY="$dir/broken" "$program"
check broken.status 1 "$status"
check broken.out "WS INVALID" "$out"

# A )COPY run by the latent expression: the task has its temporary files,
# and none is left behind.
# The workspace named without a directory is looked for in library 0,
# the home directory.
mkdir -p "$dir/tmp"
cp "$dir/src.aws" "$HOME/"
run env ZEMA_PLAY="$dir/copies" TMPDIR="$dir/tmp" "$program"
check copies.status 0 "$status"
check copies.out "42" "$(grep -v "CLEAR WS" <<<"$out" )"
check copies.temporaries "" "$(ls -A "$dir/tmp")"

fi

if in_part 2; then
asks answered asks $'it\'s 1 ⍴ 2\n'
check asks.status 0 "$status"
check asks.out "BEFORE" "$out"
check asks.window "$(printf "BEFORE\nit's 1 ⍴ 2")" "$dump"
check asks.boxes "" "$boxes"
asks unanswered asks ""
check asks_quit.status 0 "$status"
check asks_quit.window "BEFORE" "$dump"
asks quad quad $'1+\n2×3\n'
check quad.status 0 "$status"
# Each answer is typed after the six blanks written under ⎕:.
check quad.window "$(printf '⎕:\n      1+\nSYNTAX ERROR\n      1+\n      ^\n⎕:\n      2×3')" "$dump"
asks lx asks_lx $'from ⎕LX\n'
check asks_lx.status 0 "$status"
check asks_lx.window "from ⎕LX" "$dump"
# Each answer is typed after the prompt ⍞ wrote on its line, and the
# prompt comes back as blanks (⎕PR): the number typed is ⍎'d whole.
asks prompts prompts $'Ada\n21\n'
check prompts.status 0 "$status"
check prompts.boxes "" "$boxes"
check prompts.window "$(printf 'Name: Ada\nHow many units? 21\n[      Ada] 42')" "$dump"

# The start-up session goes on while the new one runs, and ends first; the
# program ends with the second, and only then are the files written (the
# second session's change is in them).
sessions $'<<new session>>\nfirst\n' $'<<wait>>\n'"$save"$'\n'
check new.status 0 "$status"
check new.boxes "" "$boxes"
check new.first "$(printf 'BEFORE\nfirst')" "$dump"
check new.second "BEFORE" "$dump2"
check new.out "BEFORE BEFORE" "$(tr '\n' ' ' <<<"$out" | sed 's/ $//')"
check new.recent 1 "$recent"
check new.home ".zema_appdata .zema_desktop" "$(ls -A "$HOME" | sort | tr '\n' ' ' | sed 's/ $//')"
# The other way round: the new session ends first, the start-up one then
# takes its line and the program ends with it.
sessions $'<<new session>>\n<<wait>>\nfirst\n' "$save"$'\n'
check new_first_ends.status 0 "$status"
check new_first_ends.first "$(printf 'BEFORE\nfirst')" "$dump"
check new_first_ends.second "BEFORE" "$dump2"
check new_first_ends.recent 1 "$recent"
# A workspace size below 100 KB: said so, no second session; the first
# goes on.
sessions $'<<option -wssize 64>>\n<<new session>>\nfirst\n' $'second\n'
check new_small.status 0 "$status"
check new_small.box "ZEMA Error|16|Could not get enough memory for new APL task" "$boxes"
check new_small.first "$(printf 'BEFORE\nfirst')" "$dump"
check new_small.second "" "$(ls "$dir"/dump.2 2>/dev/null)"
check new_small.out "BEFORE" "$out"
# The session-kind dialog (default_apl 3), cancelled (headless, nothing
# can be chosen): nothing happens.
sessions $'<<option -xrm *default_apl: 3>>\n<<new session>>\nfirst\n' $'second\n'
check new_dialog.status 0 "$status"
check new_dialog.boxes "" "$boxes"
check new_dialog.first "$(printf 'BEFORE\nfirst')" "$dump"
check new_dialog.second "" "$(ls "$dir"/dump.2 2>/dev/null)"
# No server where default_apl 2 points: "Cannot create new APL task".
sessions $'<<option -host localhost>>\n<<option -port 1>>\n<<new session>>\nfirst\n' ''
check new_refused.status 0 "$status"
check new_refused.box "ZEMA Error|16|Cannot create new APL task" "$boxes"
check new_refused.first "$(printf 'BEFORE\nfirst')" "$dump"

# Two new sessions made at once load the package side by side: each
# load is served the package, and every session runs the application.
printf 'third\n' > "$dir/input.3"
sessions $'<<new session>>\n<<new session>>\n<<wait>>\nfirst\n' $'second\n'
check two_new.status 0 "$status"
check two_new.boxes "" "$boxes"
check two_new.out "BEFORE BEFORE BEFORE" "$(tr '\n' ' ' <<<"$out" | sed 's/ $//')"
check two_new.second "$(printf 'BEFORE\nsecond')" "$dump2"
{ dump3=$(<"$dir/dump.3"); } 2>/dev/null
check two_new.third "$(printf 'BEFORE\nthird')" "$dump3"
rm -f "$dir/input.3"
fi

if in_part 3; then
# Sessions run side by side: while the first waits for ⎕WI events (5 s at
# most), the second runs its line and ends; the first then goes on.
package=runs sessions $'<<new session>>\n⍴⎕WE 5\n' $'\'SECOND\'\n'
check side_by_side.status 0 "$status"
check side_by_side.boxes "" "$boxes"
check side_by_side.out "BEFORE BEFORE SECOND AFTER 0 AFTER" "$(tr '\n' ' ' <<<"$out" | sed 's/ $//')"
check side_by_side.second "$(printf "BEFORE\n'SECOND'\nSECOND\nAFTER")" "$dump2"
# A stop in the second session while the first waits for ⎕WI events
# without end (⎕WE, or the event channel's own wait) or runs (a long ⎕DL;
# the stop comes a second after its line, when the first waits): the box
# once, and every session ends, the program with status 1.
for wait in '⎕WE ¯1' '⍇[1000] 15 5' '⎕DL 1E6'; do
  package=runs sessions $'<<new session>>\n'"$wait"$'\n' $'1÷0×⎕DL 1\n'
  check "stop_while_waiting.$wait.status" 1 "$status"
  check "stop_while_waiting.$wait.box" "Application error|16|DOMAIN ERROR" "$(head -1 <<<"$boxes")"
  check "stop_while_waiting.$wait.boxes" 1 "$(grep -c '^Application error|' <<<"$boxes")"
  check "stop_while_waiting.$wait.out" "BEFORE BEFORE" "$(head -2 <<<"$out" | tr '\n' ' ' | sed 's/ $//')"
done

fi

if in_part 4; then
# ZEMA_PLAY naming a damaged or missing package: said so, status 1.
damaged() {  # NAME WHAT
  run env ZEMA_PLAY="$dir/$1" "$program"
  check "$1.status" 1 "$status"
  check "$1.box" "ZEMA Error|16|The packaged application $dir/$1 is damaged: $2" "$boxes"
  check "$1.out" "" "$out"
}
size=$(stat -c %s app)
image=$(stat -c %s hello.aws)
damaged no_magic "its trailer is missing or broken"
damaged far_offset "its trailer places the image ($image bytes at offset $((size + 100))) outside the $((size - 32)) bytes before the trailer"
damaged long_image "its trailer places the image ($((image + 1)) bytes at offset $((size - 32 - image))) outside the $((size - 32)) bytes before the trailer"
printf 'short' > short
damaged short "it is too short to end in a trailer"
run env ZEMA_PLAY="$dir/missing" "$program"
check missing.status 1 "$status"
check missing.box "ZEMA Error|16|Cannot open the packaged application $dir/missing: No such file or directory" "$boxes"

# An unknown option is skipped by itself and the options after it still
# apply; a number option that holds no number is 0 (here a workspace too
# small to start); an -xrm number with text after it is that number.
run env ZEMA_PLAY="$dir/app" "$program" -foo -wssize 64
check unknown_then_wssize.status 1 "$status"
check unknown_then_wssize.box "ZEMA Error|16|Invalid WS size (less than 100 KB). Program aborted" "$boxes"
run env ZEMA_PLAY="$dir/app" "$program" -wssize lots
check wssize_letters.box "ZEMA Error|16|Invalid WS size (less than 100 KB). Program aborted" "$boxes"
accepted() {  # OPTION VALUE
  run env ZEMA_PLAY="$dir/app" "$program" "$1" "$2"
  check "accepted[$1 $2].status" 0 "$status"
  check "accepted[$1 $2].out" "HELLO" "$out"
  check "accepted[$1 $2].boxes" "" "$boxes"
}
accepted -bogus 1
accepted -xrm '*quad_pw: 100 '
accepted -xrm 'ZEMA*session_length: 5000x'

# Headless, without the test hook: no box can be seen, so none waits; each
# is written to standard error and answered by its default button.
headless() {  # NAME STATUS STDERR ARGS...
  local name=$1 want_status=$2 want_err=$3
  shift 3
  run env -u ZEMA_TEST_MESSAGE_LOG "$@"
  check "headless.$name.status" "$want_status" "$status"
  check "headless.$name.stderr" "$want_err" "$err"
}
headless refusal 0 "ZEMA Support: This program cannot run as a standalone application." env -u ZEMA_PLAY "$program"
headless small 1 "ZEMA Error: Invalid WS size (less than 100 KB). Program aborted" env ZEMA_PLAY="$dir/small" "$program"
headless option 1 "ZEMA Error: setting quad_pw: not a number: wide" env ZEMA_PLAY="$dir/app" "$program" -xrm '*quad_pw: wide'
headless fails 1 "$(printf 'Application error: DOMAIN ERROR\nF[1] 1÷0\n     ^')" env ZEMA_PLAY="$dir/fails" "$program"
headless damaged 1 "ZEMA Error: The packaged application $dir/no_magic is damaged: its trailer is missing or broken" \
  env ZEMA_PLAY="$dir/no_magic" "$program"
headless hello 0 "" env ZEMA_PLAY="$dir/app" "$program"

fi

if in_part 6; then
# Without XDG_RUNTIME_DIR the program makes its own private runtime folder
# (so Qt has one and says nothing), and uses it again on the next start.
mkdir -p "$dir/runtime"
for n in 1 2; do
  run env -u XDG_RUNTIME_DIR TMPDIR="$dir/runtime" ZEMA_PLAY="$dir/app" "$program"
  check "runtime$n.status" 0 "$status"
  check "runtime$n.stderr" "" "$err"
  check "runtime$n.folder" "700 zema-runtime-$(id -u)" "$(cd "$dir/runtime" && stat -c '%a %n' zema-runtime-*)"
done

# 5. The package run as an executable through its stub.
run env -u ZEMA_PLAY ZEMA_PROGRAM="$program" ./app
check stub.status 0 "$status"
check stub.out "HELLO" "$out"

# The same on a real X display (a virtual one of its own), where the
# system has it.
if command -v Xvfb > /dev/null; then
  run "$here/x11/run_on_virtual_display.sh" env ZEMA_PLAY="$dir/app" "$program"
  check x11.status 0 "$status"
  check x11.out "HELLO" "$out"
fi

fi

exit $fail
