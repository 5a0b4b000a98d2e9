#!/usr/bin/env bash
# Start-up of ZEMASupport4 built at an earlier commit and from this tree, in
# turns (earlier, today, earlier, today ...): the packaged example
# examples/hello_app (as tools/run.sh starts it) and the two packages of
# bench/program_start_bench.sh (a workspace of about 20 MB and a small one),
# each timed from the process's start to the application's first output
# and to the process's end; prints for each the median of each side's
# times and the median of the pair ratios earlier / today with their spread
# (bench/earlier_tree.sh).
#
#   bench/start_pair.sh [BASE] [ROUNDS]     (defaults: 1321a55, 11)
#
# Each side's packages are made by its own zema-pack and stub from the same
# saved workspaces. The earlier program is built in the worktree of
# bench/earlier_tree.sh or in ZEMA_BASE_BUILD; today's in ./build (Release),
# which must already be configured.
#
# With ZEMA_INSTRUCTIONS=1 each start is counted instead of timed: the
# instructions valgrind's callgrind counts for the whole process (the
# program after the stub's exec), once at each commit; printed in millions,
# with the ratio.
set -euo pipefail
base=${1:-1321a55}
rounds=${2:-11}
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/earlier_tree.sh"
targets=(ZEMASupport4 zema-console zema-pack zema_pack_stub zema_example_app)
earlier_build "${targets[@]}"
today_build "${targets[@]}"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
chmod 700 "$dir"
cd "$dir"
. "$root/bench/start_workspaces.sh"
save_start_workspaces "$root/build/tools/zema-console"
for side in base today; do
  [ $side = base ] && bin=$earlier_bin || bin=$root/build
  mkdir -p "$dir/$side"
  for package in big small; do
    "$bin/tools/zema-pack" "$bin/tools/zema_pack.stb" $package.aws "$dir/$side/$package" 65536 >/dev/null
  done
  cp "$bin/examples/hello_app" "$dir/$side/hello_app"
done
export QT_QPA_PLATFORM=offscreen HOME="$dir" XDG_RUNTIME_DIR="$dir" ZEMA_SESSION_LOG=-
works=("hello_app|packaged example" "big|20 MB package" "small|small package")

if [ "${ZEMA_INSTRUCTIONS:-0}" = 1 ]; then
  command -v valgrind >/dev/null || { echo "valgrind is needed for ZEMA_INSTRUCTIONS=1" >&2; exit 1; }
  for w in "${works[@]}"; do
    for side in base today; do
      # The stub starts the program by exec: the count follows it there.
      # Valgrind 3.19 now and then fails an assertion of its own mapping
      # the program's libraries (truncate_DebugInfoMapping_overlaps): tried
      # again, up to three times.
      n=
      for try in 1 2 3; do
        valgrind --tool=callgrind --trace-children=yes --callgrind-out-file=/dev/null "$dir/$side/${w%%|*}" \
          >/dev/null 2>"$dir/err" || true
        n=$(sed -n 's/.*Collected : *\([0-9]*\).*/\1/p' "$dir/err")
        [ -z "$n" ] || break
      done
      printf '1\t%s\t%s, whole run\t%s\n' $side "${w#*|}" "${n:-no count: $(grep -v '^==' "$dir/err" | tail -1)}"
    done
  done | awk -F'\t' -v OFS='\t' '$4 ~ /^[0-9]+$/ { $4 = $4 / 1e6 } { print }' | pair_table "start (instructions)" M
  exit 0
fi

# The clock is the shell's own (EPOCHREALTIME, read without starting a
# process), as in bench/program_start_bench.sh; figures in ms.
start() {  # round, side, package, label
  local t0 t1 first
  t0=${EPOCHREALTIME/[.,]/}
  "$dir/$2/$3" | {
    read -r first || true; while [ "$first" = "CLEAR WS" ]; do read -r first || break; done
    t1=${EPOCHREALTIME/[.,]/}
    cat >/dev/null
    printf '%s\t%s\t%s, first output\t%s\n' "$1" "$2" "$4" "$(( (t1 - t0) / 1000 )).$(( (t1 - t0) % 1000 / 100 ))"
  }
  t1=${EPOCHREALTIME/[.,]/}
  printf '%s\t%s\t%s, to its end\t%s\n' "$1" "$2" "$4" "$(( (t1 - t0) / 1000 )).$(( (t1 - t0) % 1000 / 100 ))"
}
for ((r = 1; r <= rounds; r++)); do
  for w in "${works[@]}"; do
    start $r base "${w%%|*}" "${w#*|}"
    start $r today "${w%%|*}" "${w#*|}"
  done
done | pair_table "start ($rounds pairs)" ms
