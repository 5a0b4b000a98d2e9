#!/usr/bin/env bash
# A ⎕WI List of 10^5 items set and read from APL through the console's task
# (interpreter thread → GUI thread, offscreen), times in ms by ⎕AI, data
# built before each timing:
#  - (the window shown) 'list' from a 100000 × 12 character matrix;
#  - 'list' from one vector of 10^5 lines ended by ⎕TC[2];
#  - 'list' read back (the 100000 × 12 matrix, checked);
#  - in multiple-selection style, 'value' ¯1 (select all) and 'value' read;
#  - 'firstvisible' 50000.
#   bench/wi_list_bench.sh BUILD_DIR
set -eu
build=${1:-build}
build=$(cd "$build" && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
export HOME="$dir" XDG_RUNTIME_DIR="$dir"
cat > bench.apl <<'APL'
'W' ⎕WI 'New' 'Window'
'W.L' ⎕WI 'New' 'List'
'W' ⎕WI 'show'
M←100000 12⍴'abcdefghijklmnopq'
V←∊(⊂'item number'),¨(100000⍴⎕TC[2])
V←¯1↓V
T←⎕AI[3] ⋄ 'W.L' ⎕WI 'list' M ⋄ ⎕AI[3]-T
T←⎕AI[3] ⋄ 'W.L' ⎕WI 'list' V ⋄ ⎕AI[3]-T
'W.L' ⎕WI 'list' M
T←⎕AI[3] ⋄ R←'W.L' ⎕WI 'list' ⋄ ⎕AI[3]-T
R≡M
'W.L' ⎕WI 'style' 1
T←⎕AI[3] ⋄ 'W.L' ⎕WI 'value' ¯1 ⋄ ⎕AI[3]-T
T←⎕AI[3] ⋄ S←'W.L' ⎕WI 'value' ⋄ ⎕AI[3]-T
⍴S
T←⎕AI[3] ⋄ 'W.L' ⎕WI 'firstvisible' 50000 ⋄ ⎕AI[3]-T
'W.L' ⎕WI 'firstvisible'
APL
for round in 1 2 3; do
  ZEMA_TRANSCRIPT_MEMORY_MB=768 "$build/tools/zema-console" --wi bench.apl 2>/dev/null | tail -9 | {
    read -r set_matrix; read -r set_vector; read -r get_list; read -r same
    read -r select_all; read -r get_value; read -r count; read -r top_time; read -r top
    echo "10^5 items: list from a matrix $set_matrix ms, from a vector of lines $set_vector ms," \
         "list read $get_list ms (equal: $same); value ¯1 $select_all ms, value read $get_value ms ($count items);" \
         "firstvisible $top_time ms (reads $top)"
  }
done
