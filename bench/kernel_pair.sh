#!/usr/bin/env bash
# The kernels' benches (scalar functions, structural functions, grade,
# search, ⌹, each, products, a kernel repeated in a loop, ⎕SS, ⍕ and ⎕FMT, ⍎,
# the loop bench) built at an earlier commit and from this tree, each run
# with --quick in turns (earlier, today, earlier, today ...); prints for
# each row the median of each side's interpreter figure (the first figure
# of the row: ms, or us, or ns an item, as the bench prints it) and the
# median of the pair ratios earlier / today with their spread
# (bench/earlier_tree.sh). Each tree runs its own bench, so a row added
# since shows today's figure only.
#
#   bench/kernel_pair.sh [BASE] [ROUNDS] [ONLY]   (defaults: 1321a55, 5, every bench)
#
# ONLY runs the benches whose names hold that text (e.g. grade). The earlier
# benches are built in the worktree of bench/earlier_tree.sh or in
# ZEMA_BASE_BUILD; today's in ./build (Release), which must already be
# configured.
#
# With ZEMA_INSTRUCTIONS=1 each bench is counted instead of timed: the
# instructions valgrind's callgrind counts inside run_input_line (the
# interpreter's work for the lines the bench runs, the plain C++ loops left
# out), once at each commit; printed in millions, with the ratio. A count
# compares only when the bench runs the same lines at both commits: today's
# zema-bench is given the earlier one's rows, and a bench whose rows differ
# otherwise is said so.
set -euo pipefail
base=${1:-1321a55}
rounds=${2:-5}
only=${3:-}
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/earlier_tree.sh"
benches=()
for b in zema-bench zema-structural-bench zema-grade-bench zema-search-bench zema-domino-bench zema-each-bench \
  zema-product-bench zema-repeat-bench zema-string-search-bench zema-format-bench zema-execute-bench zema-loop-bench; do
  [[ $b == *"$only"* ]] && benches+=("$b")
done
earlier_build "${benches[@]}"
today_build "${benches[@]}"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# A bench's arguments: --quick, but zema-product-bench at its full size (its
# --quick run overran the result's buffer until this tree mended it).
args_of() { [ "$1" = zema-product-bench ] || echo --quick; }

# A bench's rows as "NAME<TAB>FIGURE": a row is its name, two blanks or
# more, and a figure (its unit, ms or us, taken off); a name met twice
# (a second table) is told apart by " (2)".
rows() {
  awk '{ n = split($0, f, /  +/); if (n < 2 || f[1] == "") next
         v = f[2]; sub(/(ms|us)$/, "", v); if (v !~ /^-?[0-9]+(\.[0-9]*)?$/) next
         name = f[1]; if (seen[name]++) name = name " (" seen[name] ")"
         printf "%s\t%s\n", name, v }'
}

if [ "${ZEMA_INSTRUCTIONS:-0}" = 1 ]; then
  command -v valgrind >/dev/null || { echo "valgrind is needed for ZEMA_INSTRUCTIONS=1" >&2; exit 1; }
  count() {  # bench and its arguments: the instructions inside run_input_line
    valgrind --tool=callgrind --callgrind-out-file=/dev/null --collect-atstart=no \
      '--toggle-collect=*run_input_line*' "$@" 2>&1 >"$dir/out" | sed -n 's/.*Collected : *\([0-9]*\).*/\1/p'
  }
  for b in "${benches[@]}"; do
    if [ "$b" = zema-product-bench ]; then  # its full size would take an hour under valgrind
      printf '1\tbase\t%s\tnot counted (runs at full size)\n' "$b"; continue
    fi
    x=$(count "$earlier_bin/bench/$b" --quick); rows <"$dir/out" | cut -f1 >"$dir/earlier.rows"
    args=(--quick)
    [ "$b" != zema-bench ] || mapfile -t -O 1 args <"$dir/earlier.rows"
    y=$(count "$root/build/bench/$b" "${args[@]}"); rows <"$dir/out" | cut -f1 >"$dir/today.rows"
    if cmp -s "$dir/earlier.rows" "$dir/today.rows"; then
      printf '1\tbase\t%s\t%s\n1\ttoday\t%s\t%s\n' "$b" "$x" "$b" "$y"
    else
      printf '1\tbase\t%s\trows differ: not compared\n' "$b"
    fi
  done | awk -F'\t' -v OFS='\t' '$4 ~ /^[0-9]+$/ { $4 = $4 / 1e6 } { print }' | pair_table "bench, instructions" M
  exit 0
fi

for ((r = 1; r <= rounds; r++)); do
  for b in "${benches[@]}"; do
    for side in base today; do
      [ $side = base ] && bin=$earlier_bin || bin=$root/build
      # shellcheck disable=SC2046
      on_cpu "$r" "$bin/bench/$b" $(args_of "$b") >"$dir/out" 2>"$dir/err" || echo "${b#zema-}: failed at $side ($(tail -1 "$dir/err"))" >&2
      rows <"$dir/out" | sed "s/^/$r\t$side\t${b#zema-}: /"
    done
  done
done | pair_table "bench: row, $rounds pairs" ""
