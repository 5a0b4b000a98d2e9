#!/usr/bin/env bash
# The ⎕WI drawing engine at volume (best of 3 runs each):
#  - from APL, through the console's task (zema-console --wi, offscreen):
#    10^4 `draw` calls on a shown Window, each one `line` command crossing
#    to the GUI thread, in ms by ⎕AI, and as a ratio to 10^4 bare hand-offs
#    between the two threads (zema-wi-reference-bench);
#  - then zema-wi-draw-bench: a repaint replaying 10^4 recorded lines, a
#    recorded 1000 × 1000 image file repainted 100 times (read once), and
#    10^4 draw requests without the interpreter, each against the same
#    painting or hand-offs done plainly.
#   bench/wi_draw_bench.sh BUILD_DIR
. "$(dirname "$0")/wi_bench_env.sh"
cat > bench.apl <<'APL'
⎕FX 'R←DRAWS K;I' '''DW'' ⎕WI ''New'' ''Window'' (''scale'' 5) (''size'' (400 400))' 'I←⎕WE 0' 'R←⎕AI[3]' ':For I :In ⍳K' '''DW'' ⎕WI ''draw'' (''line'' (2 2⍴(400|I),0,(399-400|I),399))' ':EndFor' 'I←⎕WE 0' 'R←⎕AI[3]-R' 'R←R,⍴''DW'' ⎕WI ''draw'' ''state''' '''DW'' ⎕WI ''Delete'''
⍞←⍕DRAWS 10000
APL
best_of_3() {
  local all=""
  for round in 1 2 3; do all+="$("$@" | tail -1)"$'\n'; done
  printf '%s' "$all" | awk '{ for (i = 1; i <= NF; i++) if (NR == 1 || $i + 0 < best[i]) best[i] = $i + 0 }
                            END { for (i = 1; i <= NF; i++) printf "%s%s", best[i], (i < NF ? " " : "\n") }'
}
run_apl() { "$build/tools/zema-console" --wi bench.apl 2>/dev/null; }
run_reference() { "$build/bench/zema-wi-reference-bench" 2>/dev/null; }
run_engine() { "$build/bench/zema-wi-draw-bench" 2>/dev/null; }
read -r draws recorded <<< "$(best_of_3 run_apl)"
read -r _ _ _ _ _ _ _ handoffs <<< "$(best_of_3 run_reference)"
read -r _ replay _ replay_ref _ bitmap _ bitmap_ref _ requests _ requests_ref <<< "$(best_of_3 run_engine)"
awk -v d="$draws" -v n="$recorded" -v h="$handoffs" -v r="$replay" -v rr="$replay_ref" -v b="$bitmap" -v br="$bitmap_ref" \
    -v q="$requests" -v qr="$requests_ref" 'BEGIN {
  printf "10^4 draw calls from APL: %d ms (%d recorded; %.1f× 10^4 bare hand-offs of %.0f ms)\n", d, n, d / h, h
  printf "repaint replaying 10^4 lines: %.1f ms (%.1f× plain Qt painting, %.1f ms)\n", r, r / rr, rr
  printf "recorded 1000×1000 image file repainted 100 times: %.1f ms, %.2f ms a repaint (%.1f× plain drawImage, %.1f ms)\n", b, b / 100, b / br, br
  printf "10^4 draw requests without the interpreter: %.1f ms (%.1f× bare hand-offs, %.1f ms)\n", q, q / qr, qr
}'
