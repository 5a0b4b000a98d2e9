#!/usr/bin/env bash
# The ⎕WI Tree at volume (best of 3 runs each):
#  - from APL, through the console's task (zema-console --wi, offscreen), in
#    ms by ⎕AI, the data built before each timing: `list` set from 10^4 rows
#    (100 top-level nodes of 99 children each) on a shown window, `list`
#    read back (checked), and 1000 `findnode` ('parent' id) and 1000
#    `getinfo` ('label' id) calls over ids spread across the tree;
#  - then zema-wi-tree-bench: the same requests without the interpreter,
#    each against a plain C++ loop over the same rows.
#   bench/wi_tree_bench.sh BUILD_DIR
. "$(dirname "$0")/wi_bench_env.sh"
cat > bench.apl <<'APL'
'W' ⎕WI 'New' 'Window'
'W.T' ⎕WI 'New' 'Tree'
'W' ⎕WI 'show'
R←⍉4 10000⍴(⍳10000),(1+0≠100|¯1+⍳10000),(10000⍴⊂'node caption'),10000⍴⊂1 2 0 0
I←1+10000|7919×¯1+⍳1000
⎕FX 'Z←FIND;K;X' 'Z←⎕AI[3]' ':For K :In I' 'X←''W.T'' ⎕WI ''findnode'' (''parent'' K)' ':EndFor' 'Z←⎕AI[3]-Z'
⎕FX 'Z←INFO;K;X' 'Z←⎕AI[3]' ':For K :In I' 'X←''W.T'' ⎕WI ''getinfo'' (''label'' K)' ':EndFor' 'Z←⎕AI[3]-Z'
T←⎕AI[3] ⋄ 'W.T' ⎕WI 'list' R ⋄ T←⎕AI[3]-T
U←⎕AI[3] ⋄ L←'W.T' ⎕WI 'list' ⋄ U←⎕AI[3]-U
⍞←(⍕T,U,(L[;1 2 3]≡(⍳10000),R[;2 3]),FIND,INFO),⎕TC[2]
APL
best_of_3() {
  local all=""
  for round in 1 2 3; do all+="$("$@" | tail -1)"$'\n'; done
  printf '%s' "$all" | awk '{ for (i = 1; i <= NF; i++) if (NR == 1 || $i + 0 < best[i]) best[i] = $i + 0 }
                            END { for (i = 1; i <= NF; i++) printf "%s%s", best[i], (i < NF ? " " : "\n") }'
}
run_apl() { ZEMA_TRANSCRIPT_MEMORY_MB=768 "$build/tools/zema-console" --wi bench.apl 2>/dev/null; }
run_requests() { "$build/bench/zema-wi-tree-bench" 2>/dev/null | sed 's/[a-z]*//g'; }
read -r set_apl read_apl same find_apl info_apl <<< "$(best_of_3 run_apl)"
read -r set_ms set_ref read_ms read_ref find_us info_us scan_us <<< "$(best_of_3 run_requests)"
awk -v s="$set_apl" -v r="$read_apl" -v e="$same" -v f="$find_apl" -v g="$info_apl" -v sm="$set_ms" -v sr="$set_ref" \
    -v rm="$read_ms" -v rr="$read_ref" -v fu="$find_us" -v gu="$info_us" -v su="$scan_us" 'BEGIN {
  printf "from APL: list of 10^4 rows set %d ms, read %d ms (equal: %d); findnode %.3f ms a call, getinfo %.3f ms a call\n", s, r, e, f / 1000, g / 1000
  printf "requests: list set %.1f ms (%.1f× plain records, %.1f ms), read %.1f ms (%.1f× plain writing, %.1f ms)\n", sm, sm / sr, sr, rm, rm / rr, rr
  printf "requests: findnode by id %.2f µs, getinfo by id %.2f µs (%.2f× and %.2f× one linear search of the 10^4 ids, %.2f µs)\n", fu, gu, fu / su, gu / su, su
}'
