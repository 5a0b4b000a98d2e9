#!/usr/bin/env bash
# Start-up of ZEMASupport4: from process start to the application's first
# output, for a package holding a workspace of about 20 MB and for a small
# one (a few tens of KB). Targets, on an idle machine: under 100 ms for the
# 20 MB package, under 50 ms for the small one. Each run also shows the
# process's CPU time (user and system seconds) and its page faults, which
# a busy machine does not inflate as it does the elapsed time. Qt alone,
# making a window as the program does (bench/qt_start_reference.cpp), is
# timed first: the floor under both.
#   bench/program_start_bench.sh BUILD_DIR
set -eu
build=${1:-build}
build=$(cd "$build" && pwd)
. "$(cd "$(dirname "$0")" && pwd)/start_workspaces.sh"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
chmod 700 "$dir"
cd "$dir"
save_start_workspaces "$build/tools/zema-console"
"$build/tools/zema-pack" "$build/tools/zema_pack.stb" big.aws big 65536
"$build/tools/zema-pack" "$build/tools/zema_pack.stb" small.aws small 65536
# The clock is the shell's own (EPOCHREALTIME, in microseconds once its
# point is taken out), read without starting a process, so that a figure
# holds no start of a clock program.
export QT_QPA_PLATFORM=offscreen HOME="$dir" XDG_RUNTIME_DIR="$dir" ZEMA_SESSION_LOG=-
# Qt alone (bench/qt_start_reference.cpp): the floor under both figures.
echo "Qt alone: a main window with a menu bar and a text widget, 256 widths measured, a line written"
for i in 1 2 3 4 5; do
  start=${EPOCHREALTIME/[.,]/}
  "$build/bench/zema-qt-start-reference" | { read -r first; end=${EPOCHREALTIME/[.,]/}; echo "  first output \"$first\" after $(( (end - start) / 1000 )) ms"; cat > /dev/null; }
done
for package in big small; do
  target=100
  [ "$package" = small ] && target=50
  echo "package $package: $(stat -c %s "$package") bytes (target: first output within $target ms)"
  # Timed as the Qt reference is, started straight from the shell; the CPU
  # time and page faults come from a further run under /usr/bin/time, whose
  # own start would otherwise be counted in the figure.
  for i in 1 2 3 4 5; do
    start=${EPOCHREALTIME/[.,]/}
    ZEMA_PLAY="$dir/$package" "$build/program/ZEMASupport4" | {
      read -r first; while [ "$first" = "CLEAR WS" ]; do read -r first; done
      end=${EPOCHREALTIME/[.,]/}; echo "  first output \"$first\" after $(( (end - start) / 1000 )) ms"; cat > /dev/null; }
  done
  ZEMA_PLAY="$dir/$package" /usr/bin/time -f "%U %S %R" -o "$dir/times" "$build/program/ZEMASupport4" > /dev/null
  read -r user system faults < "$dir/times"
  echo "  one run: CPU ${user} s user, ${system} s system; ${faults} page faults"
done
