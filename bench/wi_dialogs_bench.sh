#!/usr/bin/env bash
# A ⎕WI MsgBox `show` from APL and back, answered without a person: through
# the console's task (zema-console --wi, offscreen), where the box answers
# its default button at once (the path a test's message box hook takes).
# 10^4 shows in a :For loop, less the same loop assigning a constant: µs per
# show, against a plain ⎕WI property read (10^4 reads of the MsgBox's
# `style`, the least a request costs) and against 10^4 bare hand-offs
# between the two threads (zema-wi-reference-bench). Best of 3 runs.
#   bench/wi_dialogs_bench.sh BUILD_DIR
. "$(dirname "$0")/wi_bench_env.sh"
cat > bench.apl <<'APL'
'M' ⎕WI 'New' 'MsgBox' ('style' 4) ('default' 2) ('text' 'Go on?')
⎕FX 'R←SHOWS K;I;V' 'R←⎕AI[3]' ':For I :In ⍳K' 'V←''M'' ⎕WI ''show''' ':EndFor' 'R←(⎕AI[3]-R),V'
⎕FX 'R←READS K;I;V' 'R←⎕AI[3]' ':For I :In ⍳K' 'V←''M'' ⎕WI ''style''' ':EndFor' 'R←⎕AI[3]-R'
⎕FX 'R←LOOP K;I;V' 'R←⎕AI[3]' ':For I :In ⍳K' 'V←5' ':EndFor' 'R←⎕AI[3]-R'
⍞←⍕(SHOWS 10000),(READS 10000),LOOP 10000
APL
best_of_3() {
  local all=""
  for round in 1 2 3; do all+="$("$@" | tail -1)"$'\n'; done
  printf '%s' "$all" | awk '{ for (i = 1; i <= NF; i++) if (NR == 1 || $i + 0 < best[i]) best[i] = $i + 0 }
                            END { for (i = 1; i <= NF; i++) printf "%s%s", best[i], (i < NF ? " " : "\n") }'
}
run_apl() { "$build/tools/zema-console" --wi bench.apl 2>/dev/null; }
run_reference() { "$build/bench/zema-wi-reference-bench" 2>/dev/null; }
read -r shows answer reads loop <<< "$(best_of_3 run_apl)"
read -r _ _ _ _ _ _ _ handoffs <<< "$(best_of_3 run_reference)"
awk -v s="$shows" -v a="$answer" -v r="$reads" -v l="$loop" -v h="$handoffs" 'BEGIN {
  printf "MsgBox show from APL and back: %.1f µs a show (answer %d; 10^4 in %d ms, loop alone %d ms)\n", (s - l) / 10, a, s, l
  printf "  against a plain property read: %.1f µs (%.1f×); against a bare hand-off: %.1f µs (%.1f×)\n", (r - l) / 10, (s - l) / (r - l), h / 10, (s - l) / h
}'
