#!/usr/bin/env bash
# The ⎕WI Image's `bitmap` round trip of a 1000 × 1000 colour matrix (best
# of 3 runs each):
#  - from APL, through the console's task (zema-console --wi, offscreen):
#    the matrix written to an Image and read back, in ms by ⎕AI (the target
#    is under 300 ms);
#  - then zema-wi-image-bench: the same exchange with the library called
#    directly, and a plain C++ loop on the same data splitting each colour
#    into bytes and joining them again, to which both are given as ratios.
#   bench/wi_image_bench.sh BUILD_DIR
. "$(dirname "$0")/wi_bench_env.sh"
cat > bench.apl <<'APL'
⎕FX 'R←TRIP M;B' '''IMG'' ⎕WI ''New'' ''Image''' 'R←⎕AI[3]' '''IMG'' ⎕WI ''bitmap'' M' 'B←''IMG'' ⎕WI ''bitmap''' 'R←⎕AI[3]-R' 'R←R,M≡B' '''IMG'' ⎕WI ''Delete'''
M←1000 1000⍴(⍳1000000)×2654435
M←16777215|M
⍞←⍕TRIP M
APL
best_of_3() {
  local all=""
  for round in 1 2 3; do all+="$("$@" | tail -1)"$'\n'; done
  printf '%s' "$all" | awk '{ for (i = 1; i <= NF; i++) if (NR == 1 || $i + 0 < best[i]) best[i] = $i + 0 }
                            END { for (i = 1; i <= NF; i++) printf "%s%s", best[i], (i < NF ? " " : "\n") }'
}
run_apl() { "$build/tools/zema-console" --wi -wssize 65536 bench.apl 2>/dev/null; }
run_library() { "$build/bench/zema-wi-image-bench" 2>/dev/null; }
read -r trip same <<< "$(best_of_3 run_apl)"
read -r library plain <<< "$(best_of_3 run_library)"
awk -v t="$trip" -v s="$same" -v l="$library" -v p="$plain" 'BEGIN {
  printf "1000×1000 bitmap round trip from APL: %d ms (target under 300; equal: %d; %.1f× a plain loop of %.1f ms)\n", t, s, t / p, p
  printf "the same through the library alone: %.1f ms (%.1f× the plain loop)\n", l, l / p
}'
