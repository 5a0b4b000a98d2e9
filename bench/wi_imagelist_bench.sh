#!/usr/bin/env bash
# An Imagelist's `imagenames` of 100 bitmap files of 16 × 16 pixels (best
# of 3 runs each):
#  - zema-wi-imagelist-bench writes the files, then loads the hundred with
#    QImage in a plain C++ loop: ms per hundred;
#  - from APL, through the console's task (zema-console --wi, offscreen):
#    `imagenames` of the hundred names, 20 times, in ms per call by ⎕AI (the
#    target is under 200 ms), given as a ratio to the plain loop.
#   bench/wi_imagelist_bench.sh BUILD_DIR
. "$(dirname "$0")/wi_bench_env.sh"
cat > bench.apl <<'APL'
NAMES←(⊂'b'),¨(⍕¨⍳100),¨⊂'.bmp'
'IL' ⎕WI 'New' 'Imagelist'
⎕FX 'R←TIME N;I' 'R←⎕AI[3]' 'I←0' 'L:''IL'' ⎕WI ''imagenames'' NAMES' '→(N>I←I+1)/L' 'R←(⎕AI[3]-R)÷N'
T←TIME 20
⍞←⍕T,'IL' ⎕WI 'imagecount'
APL
best_of_3() {
  local all=""
  for round in 1 2 3; do all+="$("$@" | tail -1)"$'\n'; done
  printf '%s' "$all" | awk '{ for (i = 1; i <= NF; i++) if (NR == 1 || $i + 0 < best[i]) best[i] = $i + 0 }
                            END { for (i = 1; i <= NF; i++) printf "%s%s", best[i], (i < NF ? " " : "\n") }'
}
run_plain() { "$build/bench/zema-wi-imagelist-bench" "$dir" 2>/dev/null; }
run_apl() { "$build/tools/zema-console" --wi bench.apl 2>/dev/null; }
read -r plain <<< "$(best_of_3 run_plain)"
read -r apl count <<< "$(best_of_3 run_apl)"
awk -v a="$apl" -v c="$count" -v p="$plain" 'BEGIN {
  printf "imagenames of 100 bitmaps from APL: %.2f ms (target under 200; %d images; %.1f× a plain QImage loop of %.2f ms)\n", a, c, a / p, p
}'
