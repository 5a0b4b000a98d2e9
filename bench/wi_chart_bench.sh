#!/usr/bin/env bash
# The ⎕WI Chart at volume (best of 3 runs each):
#  - from APL, through the console's task (zema-console --wi, offscreen),
#    in ms by ⎕AI: `values` of 10^5 points set on a Series by one call (the
#    point count read back checked);
#  - then zema-wi-chart-bench: a repaint of a Chart of 10 Series of 10^4
#    points through the objects against the engine's own drawing of the
#    same chart, and the 10^5 values set through the task's request against
#    a plain copy loop.
#   bench/wi_chart_bench.sh BUILD_DIR
set -eu
build=${1:-build}
build=$(cd "$build" && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
export HOME="$dir" XDG_RUNTIME_DIR="$dir" QT_QPA_PLATFORM=offscreen
chmod 700 "$dir"
cat > bench.apl <<'APL'
'W' ⎕WI 'New' 'Window'
'W.c' ⎕WI 'New' 'Chart'
'W.c.s' ⎕WI 'New' 'Series'
V←0.5+⍳100000
T←⎕AI[3] ⋄ 'W.c.s' ⎕WI 'values' V ⋄ S←⎕AI[3]-T
S (1↓⍴'W.c.s' ⎕WI 'values')
APL
best_of_3() {
  local all=""
  for round in 1 2 3; do all+="$("$@" | tail -1)"$'\n'; done
  printf '%s' "$all" | awk '{ for (i = 1; i <= NF; i++) if (NR == 1 || $i + 0 < best[i]) best[i] = $i + 0 }
                            END { for (i = 1; i <= NF; i++) printf "%s%s", best[i], (i < NF ? " " : "\n") }'
}
run_apl() { ZEMA_TRANSCRIPT_MEMORY_MB=1536 "$build/tools/zema-console" --wi -wssize 50000 bench.apl 2>/dev/null; }
run_chart() { "$build/bench/zema-wi-chart-bench" 2>/dev/null; }
read -r apl_set points <<< "$(best_of_3 run_apl)"
read -r _ repaint _ engine _ set _ copy <<< "$(best_of_3 run_chart)"
awk -v as="$apl_set" -v n="$points" -v r="$repaint" -v e="$engine" -v s="$set" -v c="$copy" 'BEGIN {
  printf "values of 10^5 points from APL: %d ms (points read back: %d)\n", as, n
  printf "repaint of 10 Series of 10^4 points through the objects: %.2f ms (%.2f× the engine'"'"'s %.2f ms)\n", r, r / e, e
  printf "values of 10^5 points through the request: %.3f ms (%.1f× %.3f ms of a plain copy)\n", s, s / c, c
}'
