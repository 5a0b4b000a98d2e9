#!/usr/bin/env bash
# Start-up of the earlier program ZEMASupport against ZEMASupport4 on the
# same application, packed for each (zema-pack --earlier for the first):
# a workspace of about 20 MB and a small one, each run to its end (the
# latent expression writes one line and the application returns to
# immediate execution). The two run in turn, each timed by the shell's own
# clock from its start to its end, and the table (pair_table of
# bench/earlier_tree.sh) gives each side's median and the median of the
# pair ratios ZEMASupport / ZEMASupport4 (column "ZEMASupport" against
# "today"); the target is at most 1.10.
#   bench/earlier_start_bench.sh BUILD_DIR [RUNS]
set -eu
build=${1:-build}
runs=${2:-20}
build=$(cd "$build" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
. "$here/start_workspaces.sh"
base=ZEMASupport
. "$here/earlier_tree.sh"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
chmod 700 "$dir"
cd "$dir"
save_start_workspaces "$build/tools/zema-console"
for package in big small; do
  "$build/tools/zema-pack" "$build/tools/zema_pack.stb" $package.aws $package.4 65536
  "$build/tools/zema-pack" --earlier "$build/tools/zema_pack_earlier.stb" $package.aws $package.3 $((65536 * 1024))
done
export QT_QPA_PLATFORM=offscreen HOME="$dir" XDG_RUNTIME_DIR="$dir"
# Figures in ms; the first two rounds warm the caches and are not shown.
run_to_end() {  # round, side, package file, program
  local t0 t1
  t0=${EPOCHREALTIME/[.,]/}
  env ZEMA_PLAY="$dir/$3" "$build/program/$4" >/dev/null 2>&1
  t1=${EPOCHREALTIME/[.,]/}
  [ "$1" -gt 0 ] && printf '%s\t%s\t%s\t%s\n' "$1" "$2" "${3%.*} package, to its end" \
    "$(( (t1 - t0) / 1000 )).$(( (t1 - t0) % 1000 / 100 ))"
  return 0
}
for ((r = -1; r <= runs; r++)); do  # rounds -1 and 0 warm up
  for package in big small; do
    run_to_end $r base $package.3 ZEMASupport
    run_to_end $r today $package.4 ZEMASupport4
  done
done | pair_table "start ($runs pairs)" ms
