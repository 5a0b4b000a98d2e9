#!/usr/bin/env bash
# The loops and calls of programs as a program meets them: each work runs in
# a fresh zema-console process with the default workspace, timed by ⎕TS
# inside the interpreter around its first and only run, the console built at
# an earlier commit and the one built from this tree taking turns (earlier,
# today, earlier, today ...); prints for each work the median of each side's
# times and the median of the pair ratios earlier / today with their spread
# (bench/earlier_tree.sh).
#
#   bench/program_loop_pair.sh [BASE] [ROUNDS] [ONLY]   (defaults: 1321a55, 7, every work)
#
# ONLY runs the works whose names hold that text. ZEMA_BASE_CONSOLE names an
# earlier console already built (BASE is then only its label), ZEMA_BASE_BUILD
# an earlier build folder to build it in; otherwise the earlier tree is the
# git worktree of bench/earlier_tree.sh. Today's console is
# ./build/tools/zema-console (Release), which must already be configured, or
# the one ZEMA_TODAY_CONSOLE names. ZEMA_SCALE multiplies every loop count
# (FIB's argument and the growing string's excepted), for a finer reading on
# a slow machine; each work's name gives its real count. A work that fills
# the workspace is reported as WS FULL.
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
. "$root/bench/earlier_tree.sh"
if [ -n "${ZEMA_TODAY_CONSOLE:-}" ]; then
  today=$ZEMA_TODAY_CONSOLE
else
  today_build zema-console
  today=$root/build/tools/zema-console
fi
if [ -n "${ZEMA_BASE_CONSOLE:-}" ]; then
  earlier=$ZEMA_BASE_CONSOLE
else
  earlier_build zema-console
  earlier=$earlier_bin/tools/zema-console
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

# One work: its name, its definitions (one line each, ∇ lines included), the
# timed line and a check answering 1 when the result is right.
works=()
work() { works+=("$1"); printf '%s\n' "${@:4}" >"$dir/$(( ${#works[@]} - 1 )).def"; printf '%s\n%s\n' "$2" "$3" >"$dir/$(( ${#works[@]} - 1 )).run"; }
# A count as the works' names write it: 200000 as 2e5, 1400000 as 14e5.
label() { local m=$1 k=0; while ((m % 10 == 0 && m > 0)); do m=$((m / 10)); k=$((k + 1)); done; ((k >= 3)) && echo "${m}e$k" || echo "$1"; }
n=$((200000 * scale)); ln=$(label $n)
nb=$((20000 * scale)); lnb=$(label $nb)
work ":For I :In ⍳N, S←S+1 ($ln)" "Z←FOR $n" "Z≡$n" \
  "∇R←FOR N;I;S" "S←0" ":For I :In ⍳N" "S←S+1" ":EndFor" "R←S" "∇"
work ":For … ⋄ S←S+1 ⋄ :EndFor, one line ($ln)" "Z←FOR1 $n" "Z≡$n" \
  "∇R←FOR1 N;I;S" "S←0" ":For I :In ⍳N ⋄ S←S+1 ⋄ :EndFor" "R←S" "∇"
work "→(I<N)/L loop ($ln)" "Z←BRANCH $n" "Z≡$n" \
  "∇R←BRANCH N;I" "I←0" "L:I←I+1" "→(I<N)/L" "R←I" "∇"
work ":While I<N loop ($ln)" "Z←WHILE $n" "Z≡$n" \
  "∇R←WHILE N;I" "I←0" ":While I<N" "I←I+1" ":EndWhile" "R←I" "∇"
work ":Repeat … :Until loop ($ln)" "Z←REPEAT $n" "Z≡$n" \
  "∇R←REPEAT N;I" "I←0" ":Repeat" "I←I+1" ":Until I≥N" "R←I" "∇"
work "FIB 24 (calls)" "Z←FIB 24" "Z≡46368" \
  "∇R←FIB N" "→(N<2)/DONE" "R←(FIB N-1)+FIB N-2" "→0" "DONE:R←N" "∇"
work "loop calling a function ($ln)" "Z←CALLS $n" "Z≡+/⍳$n" \
  "∇R←CALLS N;I" "R←0" ":For I :In ⍳N" "R←R ADD I" ":EndFor" "∇" "∇R←A ADD B" "R←A+B" "∇"
work "business loop ($lnb)" "Z←BUSINESS $nb" "Z≡0 4 1" \
  "∇R←BUSINESS N;I;M;T;S" "M←100 4⍴⍳400" "R←0 4⍴0" "S←''" ":For I :In ⍳N" "T←M[1+100|I;]" "R←R⍪T" \
  "S←⍕T[2]" ":If 0=1000|I" "R←0 4⍴0" ":EndIf" ":EndFor" "R←(⍴R),⍴S" "∇"
# The kernel benches' rows that take about 0.1 ms (the structural bench's
# rows on a 1000 by 1000 integer matrix, S/I, I[K] and D[K], its short
# rows on vectors and a boolean matrix below, the scalar bench's +/ of 10⁶
# booleans, the ⎕SS rows below), which those benches read
# in 10 µs steps, best of three: here
# each runs 500 times in a :For loop, whose own cost is a few µs of the
# whole.
nm=$((500 * scale))
for e in "1↓[1]M" "500↑[1]M" "0 1↓M" "⊖M" "⌽M" "⍉M"; do
  work "$e, M 1000 by 1000 integers (×$nm)" "Z←ROWS $nm" "Z≡$e" \
    "M←1000 1000⍴⍳1E6" "∇R←ROWS N;I" ":For I :In ⍳N" "R←$e" ":EndFor" "∇"
done
work "+/B, B 10⁶ booleans (×$nm)" "Z←ROWS $nm" "Z≡+/B" \
  "B←1E6⍴1 0 0 1 1 0 1" "∇R←ROWS N;I" ":For I :In ⍳N" "R←+/B" ":EndFor" "∇"
# The structural bench's compression by a sparse selection (two elements
# in every 512) and its indexing at 10⁵ scattered places.
work "S/I, S 10⁶ sparse booleans (×$nm)" "Z←ROWS $nm" "Z≡S/I" \
  "S←1E6⍴512↑1,(30⍴0),1" "I←1E6⍴¯1000+⍳2001" "∇R←ROWS N;J" ":For J :In ⍳N" "R←S/I" ":EndFor" "∇"
for e in "I[K]" "D[K]"; do
  work "$e, K 10⁵ scattered indices (×$nm)" "Z←ROWS $nm" "Z≡$e" \
    "I←1E6⍴¯1000+⍳2001" "D←0.5×¯1+⍳1E6" "K←1+1E6|7919×⍳1E5" \
    "∇R←ROWS N;J" ":For J :In ⍳N" "R←$e" ":EndFor" "∇"
done
# The structural bench's other short rows on 10⁶-element vectors and a
# 1000 by 1000 boolean matrix.
for e in "1⌽I" "⌽B" "B[K]" "⍉BM"; do
  work "$e, I J B 10⁶ elements (×$nm)" "Z←ROWS $nm" "Z≡$e" \
    "I←1E6⍴¯1000+⍳2001" "J←⌽I" "B←1E6⍴1 0 0 1 1 0 1" "BM←1000 1000⍴B" "K←1+1E6|7919×⍳1E5" \
    "∇R←ROWS N;X" ":For X :In ⍳N" "R←$e" ":EndFor" "∇"
done
# The string-search bench's short rows and the search bench's ⍷, on 10⁶
# random small letters holding "needle" every 997 characters and "key=42"
# every 100; ⎕SS's right argument bound beforehand as that bench binds it
# (a strand copies H).
for p in "⎕SS H 'needle'|⎕SS A|A←H 'needle'" "0 1 ⎕SS H 'NEEDLE'|0 1 ⎕SS A|A←H 'NEEDLE'" \
  "1 ⎕SS H 'ne+dle'|1 ⎕SS A|A←H 'ne+dle'" "1 ⎕SS H '[0-9]+'|1 ⎕SS A|A←H '[0-9]+'" \
  "⎕SS H 'key=' 'k:'|⎕SS A|A←H 'key=' 'k:'" "'needle'⍷H|'needle'⍷H|A←0"; do
  IFS='|' read -r name expr bind <<<"$p"
  work "$name, H 10⁶ letters (×$nm)" "Z←ROWS $nm" "Z≡$expr" \
    "H←'abcdefghijklmnopqrstuvwxyz'[?1E6⍴26]" "H[,(997×⍳1000)∘.+⍳6]←6000⍴'needle'" \
    "H[,(100×⍳9999)∘.+⍳6]←59994⍴'key=42'" "$bind" "∇R←ROWS N;J" ":For J :In ⍳N" "R←$expr" ":EndFor" "∇"
done
# The growing string only today: at the earlier commit each catenation
# copied the whole (10⁵ steps took seconds there, 10⁶ would take an hour).
# Its two counts are not scaled: their point is the tenfold step (the time
# grows tenfold when the catenation is linear), and 10⁶ steps make 10⁷
# characters, half the default workspace.
for c in 100000 1000000; do
  work "R←R,'abcdefghij' ($(label $c), today only)" "Z←CAT $c" "Z≡,$((10 * c))" \
    "∇R←CAT N;I" "R←''" ":For I :In ⍳N" "R←R,'abcdefghij'" ":EndFor" "R←⍴R" "∇"
done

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
  for ((w = 0; w < ${#works[@]}; w++)); do
    [[ "${works[$w]}" == *"$only"* ]] || continue
    [[ "${works[$w]}" == *"today only"* ]] ||
      printf '1\tbase\t%s\t%s\n' "${works[$w]}" "$(( $(count "$earlier" "$dir/$w.apl") - $(count "$earlier" "$dir/$w.idle.apl") ))"
    printf '1\ttoday\t%s\t%s\n' "${works[$w]}" "$(( $(count "$today" "$dir/$w.apl") - $(count "$today" "$dir/$w.idle.apl") ))"
  done | awk -F'\t' -v OFS='\t' '{ $4 = $4 / 1e6; print }' | pair_table "work, instructions" M
  exit 0
fi

run() {  # console, work, round: its time in ms, "wsfull", or a note when the result was wrong
  local out
  out=$(on_cpu "$3" "$1" "$dir/$2.apl" 2>&1)
  case "$out" in *"WS FULL"*) echo wsfull; return ;; esac
  out=$(sed -n 's/^@ms //p' <<<"$out")
  case "$out" in *" 1") echo "${out% 1}" ;; *) echo "wrong:$out" ;; esac
}
for ((w = 0; w < ${#works[@]}; w++)); do
  [[ "${works[$w]}" == *"$only"* ]] || continue
  for ((r = 1; r <= rounds; r++)); do
    # A work marked "today only" is not run at the earlier commit.
    if [[ "${works[$w]}" == *"today only"* ]]; then x=-; else x=$(run "$earlier" "$w" "$r"); fi
    y=$(run "$today" "$w" "$r")
    if [[ $x == wsfull || $y == wsfull ]]; then
      [ "$x" != wsfull ] || printf '%s\tbase\t%s\tWS FULL\n' "$r" "${works[$w]}"
      [ "$y" != wsfull ] || printf '%s\ttoday\t%s\tWS FULL\n' "$r" "${works[$w]}"
      break
    fi
    if [[ $x == wrong* || $y == wrong* ]]; then echo "${works[$w]}: wrong result ($x / $y)" >&2; exit 1; fi
    [ "$x" = - ] || printf '%s\tbase\t%s\t%s\n' "$r" "${works[$w]}" "$x"
    printf '%s\ttoday\t%s\t%s\n' "$r" "${works[$w]}" "$y"
  done
done | pair_table "work ($rounds processes each)" ms
