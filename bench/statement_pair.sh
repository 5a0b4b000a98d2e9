#!/usr/bin/env bash
# Runs zema-statement-bench built at an earlier commit beside the one built
# from this tree, in turns (earlier, today, earlier, today ...), and prints
# for each work the median of each side's times and the median of the pair
# ratios earlier / today with their spread (bench/earlier_tree.sh).
#
#   bench/statement_pair.sh [BASE] [ROUNDS]     (defaults: 1321a55, 7)
#
# The earlier tree is the git worktree of bench/earlier_tree.sh, kept for the
# next run; this script puts the bench and its build line into it (the bench
# is not at every commit). Today's bench is built in ./build (Release), which
# must already be configured.
#
# With ZEMA_INSTRUCTIONS=1 each work is counted instead of timed: the
# instructions valgrind's callgrind counts for `--quick --only WORK`, less
# those of the same process running no work (set-up and definitions), once
# at each commit (the count does not depend on the machine's load); printed
# in millions, with the ratio.
set -euo pipefail
base=${1:-1321a55}
rounds=${2:-7}
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/earlier_tree.sh"
[ -z "${ZEMA_BASE_BUILD:-}" ] || { echo "statement_pair.sh adds its bench to the earlier tree: it builds its own (unset ZEMA_BASE_BUILD)" >&2; exit 1; }
earlier_checkout
cmp -s "$root/bench/statement_bench.cpp" "$earlier_src/bench/statement_bench.cpp" ||
  cp "$root/bench/statement_bench.cpp" "$earlier_src/bench/statement_bench.cpp"
if ! grep -q zema-statement-bench "$earlier_src/bench/CMakeLists.txt"; then
  printf '%s\n' 'add_executable(zema-statement-bench statement_bench.cpp)' \
    'target_link_libraries(zema-statement-bench PRIVATE zema_core)' >>"$earlier_src/bench/CMakeLists.txt"
fi
earlier_build zema-statement-bench
today_build zema-statement-bench
earlier=$earlier_bin/bench/zema-statement-bench
today=$root/build/bench/zema-statement-bench

if [ "${ZEMA_INSTRUCTIONS:-0}" = 1 ]; then
  command -v valgrind >/dev/null || { echo "valgrind is needed for ZEMA_INSTRUCTIONS=1" >&2; exit 1; }
  count() {  # bench, work: the instructions callgrind counts for its process
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" --quick --only "$2" 2>&1 >/dev/null |
      sed -n 's/.*Collected : *\([0-9]*\).*/\1/p'
  }
  idle_b=$(count "$earlier" "(no work)"); idle_t=$(count "$today" "(no work)")
  # The works' names, from a quick run of today's bench.
  mapfile -t names < <("$today" --quick --tsv | cut -f1)
  for w in "${names[@]}"; do
    printf '1\tbase\t%s\t%s\n' "$w" "$(( $(count "$earlier" "$w") - idle_b ))"
    printf '1\ttoday\t%s\t%s\n' "$w" "$(( $(count "$today" "$w") - idle_t ))"
  done | awk -F'\t' -v OFS='\t' '{ $4 = $4 / 1e6; print }' | pair_table "work (10^5 iterations), instructions" M
  exit 0
fi

for ((r = 1; r <= rounds; r++)); do
  on_cpu "$r" "$earlier" --quick --tsv | sed "s/^/$r\tbase\t/"
  on_cpu "$r" "$today" --quick --tsv | sed "s/^/$r\ttoday\t/"
done | pair_table "work (10^5 iterations), $rounds pairs" ms
