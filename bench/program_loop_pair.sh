#!/usr/bin/env bash
# The loops and calls of programs as a program meets them: each work runs in
# a fresh zema-console process with the default workspace, timed by ⎕TS
# inside the interpreter around its first and only run, the console built at
# an earlier commit and the one built from this tree taking turns; prints
# each work's best time at both and the ratio (earlier / today).
#
#   bench/program_loop_pair.sh [BASE] [ROUNDS] [ONLY]   (defaults: 1321a55, 7, every work)
#
# ONLY runs the works whose names hold that text. ZEMA_BASE_CONSOLE names an
# earlier console already built (BASE is then only its label); otherwise the
# earlier tree is a git worktree under ${TMPDIR:-/tmp}, kept for the next run
# (remove it with `git worktree remove`), its console built with today's build
# type and flags. Today's console is ./build/tools/zema-console (Release),
# which must already be configured, or the one ZEMA_TODAY_CONSOLE names. ZEMA_SCALE multiplies every loop count
# (FIB's argument excepted), for a finer reading on a slow machine.
#
# With ZEMA_INSTRUCTIONS=1 each work is counted instead of timed: the
# instructions valgrind's callgrind counts for the process, less those of
# the same process without the timed line (start-up, definitions), once at
# each commit (the count does not depend on the machine's load); printed in
# millions, with the ratio.
#
# zema-statement-bench times the same kinds of loops inside one process, the
# best of several runs in a 64 MB workspace: a figure of the engine's steady
# state, not of a program's first run.
set -euo pipefail
base=${1:-1321a55}
rounds=${2:-7}
only=${3:-}
scale=${ZEMA_SCALE:-1}
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -n "${ZEMA_TODAY_CONSOLE:-}" ]; then
  today=$ZEMA_TODAY_CONSOLE
else
  cmake --build "$root/build" --target zema-console >/dev/null
  today=$root/build/tools/zema-console
fi
if [ -n "${ZEMA_BASE_CONSOLE:-}" ]; then
  earlier=$ZEMA_BASE_CONSOLE
else
  old=${TMPDIR:-/tmp}/zema-statement-base-$base
  if [ ! -d "$old" ]; then
    git -C "$root" worktree prune
    git -C "$root" worktree add --detach "$old" "$base" >/dev/null
  fi
  launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  flags() { sed -n "s/^$1:[A-Z]*=//p" "$root/build/CMakeCache.txt"; }
  [ -f "$old/build/build.ninja" ] || cmake -S "$old" -B "$old/build" -G Ninja "-DCMAKE_BUILD_TYPE=$(flags CMAKE_BUILD_TYPE)" \
    "-DCMAKE_CXX_FLAGS_RELEASE=$(flags CMAKE_CXX_FLAGS_RELEASE)" "-DCMAKE_C_FLAGS_RELEASE=$(flags CMAKE_C_FLAGS_RELEASE)" \
    "${launcher[@]}" >/dev/null
  cmake --build "$old/build" --target zema-console >/dev/null
  earlier=$old/build/tools/zema-console
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

# One work: its name, its definitions (one line each, ∇ lines included), the
# timed line and a check answering 1 when the result is right.
works=()
work() { works+=("$1"); printf '%s\n' "${@:4}" >"$dir/$(( ${#works[@]} - 1 )).def"; printf '%s\n%s\n' "$2" "$3" >"$dir/$(( ${#works[@]} - 1 )).run"; }
n=$((200000 * scale))
nb=$((20000 * scale))
work ":For I :In ⍳N, S←S+1 (2e5)" "Z←FOR $n" "Z≡$n" \
  "∇R←FOR N;I;S" "S←0" ":For I :In ⍳N" "S←S+1" ":EndFor" "R←S" "∇"
work ":For … ⋄ S←S+1 ⋄ :EndFor, one line (2e5)" "Z←FOR1 $n" "Z≡$n" \
  "∇R←FOR1 N;I;S" "S←0" ":For I :In ⍳N ⋄ S←S+1 ⋄ :EndFor" "R←S" "∇"
work "→(I<N)/L loop (2e5)" "Z←BRANCH $n" "Z≡$n" \
  "∇R←BRANCH N;I" "I←0" "L:I←I+1" "→(I<N)/L" "R←I" "∇"
work ":While I<N loop (2e5)" "Z←WHILE $n" "Z≡$n" \
  "∇R←WHILE N;I" "I←0" ":While I<N" "I←I+1" ":EndWhile" "R←I" "∇"
work ":Repeat … :Until loop (2e5)" "Z←REPEAT $n" "Z≡$n" \
  "∇R←REPEAT N;I" "I←0" ":Repeat" "I←I+1" ":Until I≥N" "R←I" "∇"
work "FIB 24 (calls)" "Z←FIB 24" "Z≡46368" \
  "∇R←FIB N" "→(N<2)/DONE" "R←(FIB N-1)+FIB N-2" "→0" "DONE:R←N" "∇"
work "loop calling a function (2e5)" "Z←CALLS $n" "Z≡+/⍳$n" \
  "∇R←CALLS N;I" "R←0" ":For I :In ⍳N" "R←R ADD I" ":EndFor" "∇" "∇R←A ADD B" "R←A+B" "∇"
work "business loop (2e4)" "Z←BUSINESS $nb" "Z≡0 4 1" \
  "∇R←BUSINESS N;I;M;T;S" "M←100 4⍴⍳400" "R←0 4⍴0" "S←''" ":For I :In ⍳N" "T←M[1+100|I;]" "R←R⍪T" \
  "S←⍕T[2]" ":If 0=1000|I" "R←0 4⍴0" ":EndIf" ":EndFor" "R←(⍴R),⍴S" "∇"
# The growing string only today: at the earlier commit each catenation
# copied the whole (10⁵ steps took seconds there, 10⁶ would take an hour).
work "R←R,'abcdefghij' (1e5, today only)" "Z←CAT $((100000 * scale))" "Z≡,$((1000000 * scale))" \
  "∇R←CAT N;I" "R←''" ":For I :In ⍳N" "R←R,'abcdefghij'" ":EndFor" "R←⍴R" "∇"
work "R←R,'abcdefghij' (1e6, today only)" "Z←CAT $((1000000 * scale))" "Z≡,$((10000000 * scale))" \
  "∇R←CAT N;I" "R←''" ":For I :In ⍳N" "R←R,'abcdefghij'" ":EndFor" "R←⍴R" "∇"

for ((w = 0; w < ${#works[@]}; w++)); do
  { cat "$dir/$w.def"
    printf '%s\n' "∇R←MS" "R←24 60 60 1000⊥⎕TS[4 5 6 7]" "∇"
    { read -r line; read -r check; } <"$dir/$w.run"
    printf '%s\n' "T←MS ⋄ $line ⋄ T←MS-T" "'@ms ',(⍕T),' ',⍕$check"
  } >"$dir/$w.apl"
  { cat "$dir/$w.def"
    printf '%s\n' "∇R←MS" "R←24 60 60 1000⊥⎕TS[4 5 6 7]" "∇" "T←MS ⋄ T←MS-T" "'@ms 0 1'"
  } >"$dir/$w.idle.apl"
done

count() {  # console, script: the instructions callgrind counts for its process
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" "$2" 2>&1 >/dev/null |
    sed -n 's/.*Collected : *\([0-9]*\).*/\1/p'
}
if [ "${ZEMA_INSTRUCTIONS:-0}" = 1 ]; then
  command -v valgrind >/dev/null || { echo "valgrind is needed for ZEMA_INSTRUCTIONS=1" >&2; exit 1; }
  printf '%-32s %9s %9s %7s\n' "work (instructions, millions)" "$base" "today" "ratio"
  for ((w = 0; w < ${#works[@]}; w++)); do
    [[ "${works[$w]}" == *"$only"* ]] || continue
    y=$(( $(count "$today" "$dir/$w.apl") - $(count "$today" "$dir/$w.idle.apl") ))
    if [[ "${works[$w]}" == *"today only"* ]]; then x=-; else x=$(( $(count "$earlier" "$dir/$w.apl") - $(count "$earlier" "$dir/$w.idle.apl") )); fi
    awk -v name="${works[$w]}" -v b="$x" -v t="$y" \
      'BEGIN { printf "%-32s %9s %9.1f %7s\n", name, (b == "-" ? "-" : sprintf("%.1f", b / 1e6)), t / 1e6, (b == "-" ? "-" : sprintf("%.2f", b / t)) }'
  done
  exit 0
fi

run() {  # console, work: its time in ms, or a note when the result was wrong
  local out
  out=$("$1" "$dir/$2.apl" 2>&1 | sed -n 's/^@ms //p')
  case "$out" in *" 1") echo "${out% 1}" ;; *) echo "wrong:$out" ;; esac
}
printf '%-32s %9s %9s %7s\n' "work (best of $rounds processes)" "$base ms" "today ms" "ratio"
for ((w = 0; w < ${#works[@]}; w++)); do
  [[ "${works[$w]}" == *"$only"* ]] || continue
  b=; t=
  for ((r = 0; r < rounds; r++)); do
    # A work marked "today only" is not run at the earlier commit.
    if [[ "${works[$w]}" == *"today only"* ]]; then x=-; else x=$(run "$earlier" "$w"); fi
    y=$(run "$today" "$w")
    if [[ $x == wrong* || $y == wrong* ]]; then echo "${works[$w]}: wrong result ($x / $y)" >&2; exit 1; fi
    if [ "$x" = - ]; then b=-; elif [ -z "$b" ] || [ "$x" -lt "$b" ]; then b=$x; fi
    if [ -z "$t" ] || [ "$y" -lt "$t" ]; then t=$y; fi
  done
  awk -v name="${works[$w]}" -v b="$b" -v t="$t" \
    'BEGIN { printf "%-32s %9s %9d %7s\n", name, b, t, (b == "-" ? "-" : (t > 0 ? sprintf("%.2f", b / t) : "inf")) }'
done
