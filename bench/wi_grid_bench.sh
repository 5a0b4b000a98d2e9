#!/usr/bin/env bash
# The ⎕WI Grid at volume (best of 3 runs each):
#  - from APL, through the console's task (zema-console --wi, offscreen),
#    in ms by ⎕AI: a 10,000 × 50 float matrix set into a Grid by one
#    `value` call, and the block read back by one query (checked);
#  - then zema-wi-grid-bench: the same block set and read through the
#    task's requests without the interpreter, a repaint of a grid of 10^6
#    rows against one of 10^3, `insertrows` of 1,000 rows into 10^5 and the
#    Grid's work per keystroke of its editor, each against a plain C++ loop.
#   bench/wi_grid_bench.sh BUILD_DIR
. "$(dirname "$0")/wi_bench_env.sh"
cat > bench.apl <<'APL'
'W' ⎕WI 'New' 'Window'
'W.g' ⎕WI 'New' 'Grid' ('rows' 10000) ('cols' 50)
M←10000 50⍴0.5+1.25×⍳500000
R←⍳10000 ⋄ C←⍳50
T←⎕AI[3] ⋄ 'W.g' ⎕WI 'value' (R C M) ⋄ S←⎕AI[3]-T
T←⎕AI[3] ⋄ X←'W.g' ⎕WI 'value' (R C) ⋄ G←⎕AI[3]-T
S G (X≡⊂¨M)
APL
best_of_3() {
  local all=""
  for round in 1 2 3; do all+="$("$@" | tail -1)"$'\n'; done
  printf '%s' "$all" | awk '{ for (i = 1; i <= NF; i++) if (NR == 1 || $i + 0 < best[i]) best[i] = $i + 0 }
                            END { for (i = 1; i <= NF; i++) printf "%s%s", best[i], (i < NF ? " " : "\n") }'
}
run_apl() { ZEMA_TRANSCRIPT_MEMORY_MB=1536 "$build/tools/zema-console" --wi -wssize 200000 bench.apl 2>/dev/null; }
run_grid() { "$build/bench/zema-wi-grid-bench" 2>/dev/null; }
read -r apl_set apl_read same <<< "$(best_of_3 run_apl)"
read -r _ set _ set_ref _ read _ read_ref _ paint6 _ paint3 _ insert _ insert_ref _ keys _ keys_ref <<< "$(best_of_3 run_grid)"
awk -v as="$apl_set" -v ar="$apl_read" -v same="$same" -v s="$set" -v sr="$set_ref" -v r="$read" -v rr="$read_ref" \
    -v p6="$paint6" -v p3="$paint3" -v i="$insert" -v ir="$insert_ref" -v k="$keys" -v kr="$keys_ref" 'BEGIN {
  printf "10,000 × 50 block from APL: value set %d ms, read %d ms (read back equal: %d)\n", as, ar, same
  printf "the block through the requests: set %.1f ms (%.1f× %.1f ms of %%.15g into strings), read %.1f ms (%.1f× %.1f ms of copying them)\n", s, s / sr, sr, r, r / rr, rr
  printf "20 repaints: 10^6 rows %.2f ms, 10^3 rows %.2f ms (%.2f×)\n", p6, p3, p6 / p3
  printf "insertrows of 1,000 rows into 10^5: %.2f ms (%.1f× %.2f ms of a plain vector insert)\n", i, i / ir, ir
  printf "10^4 keystrokes handed to the Grid: %.2f ms, %.3f µs each (%.1f× storing the texts plainly)\n", k, k * 1000 / 10000, k / kr
}'
