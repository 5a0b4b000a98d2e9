#!/usr/bin/env bash
# A ⎕WI RichEdit driven from APL through the console's task (interpreter
# thread → GUI thread, offscreen), times in ms by ⎕AI, best of 3 runs:
#  - 'text' set to 10^6 characters (lines of 60 ended by a carriage return)
#    in a shown window;
#  - 10^4 'chartoline' calls from a defined function.
# Each also as a ratio to the same control work done directly in C++
# (zema-wi-richedit-reference-bench).
#   bench/wi_richedit_bench.sh BUILD_DIR
set -eu
build=${1:-build}
build=$(cd "$build" && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
export HOME="$dir" XDG_RUNTIME_DIR="$dir" QT_QPA_PLATFORM=offscreen
cat > bench.apl <<'APL'
'W' ⎕WI 'New' 'Window'
'W.r' ⎕WI 'New' 'RichEdit' ('where' 0 0 20 40)
'W' ⎕WI 'show'
T←1000000⍴(60⍴'a'),⎕UCS 13
⎕FX 'L N' 'I←0' 'A:→(N≤I)/0' 'R←''W.r'' ⎕WI ''chartoline'' (I×97)' 'I←I+1' '→A'
S←⎕AI[3] ⋄ 'W.r' ⎕WI 'text' T ⋄ ⎕AI[3]-S
S←⎕AI[3] ⋄ L 10000 ⋄ ⎕AI[3]-S
(⍴'W.r' ⎕WI 'text'),'W.r' ⎕WI 'chartoline' 999999
APL
best_set=""; best_lines=""
for round in 1 2 3; do
  out=$(ZEMA_TRANSCRIPT_MEMORY_MB=768 "$build/tools/zema-console" --wi bench.apl 2>/dev/null | tail -3)
  set_ms=$(sed -n 1p <<< "$out"); lines_ms=$(sed -n 2p <<< "$out"); check=$(sed -n 3p <<< "$out")
  if [ -z "$best_set" ] || [ "$set_ms" -lt "$best_set" ]; then best_set=$set_ms; fi
  if [ -z "$best_lines" ] || [ "$lines_ms" -lt "$best_lines" ]; then best_lines=$lines_ms; fi
done
read -r _ ref_set _ ref_lines <<< "$("$build/bench/zema-wi-richedit-reference-bench" 2>/dev/null | tail -1)"
awk -v s="$best_set" -v l="$best_lines" -v rs="$ref_set" -v rl="$ref_lines" -v c="$check" 'BEGIN {
  printf "RichEdit: text of 10^6 characters %d ms (%.1f× C++ alone, %.1f ms); 10^4 chartoline %d ms (%.0f× C++ alone, %.2f ms); length and last line: %s\n",
         s, s / (rs > 0 ? rs : 1), rs, l, l / (rl > 0 ? rl : 0.01), rl, c
}'
