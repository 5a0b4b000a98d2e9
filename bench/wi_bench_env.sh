# Sourced by the ⎕WI benchmark scripts (bench/wi_*_bench.sh BUILD_DIR):
# `build` ← the build folder given (default build), made absolute; a private
# temporary folder, removed at exit, becomes the working folder, HOME and
# the runtime folder; Qt runs on its offscreen platform.
set -eu
build=${1:-build}
build=$(cd "$build" && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
export HOME="$dir" XDG_RUNTIME_DIR="$dir" QT_QPA_PLATFORM=offscreen
chmod 700 "$dir"
