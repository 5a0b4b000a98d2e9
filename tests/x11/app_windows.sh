#!/usr/bin/env bash
# The application-window test (app_windows_test.cpp) in both programs'
# profiles, on the X display of the caller under its window manager (run
# it through run_with_window_manager.sh): the application of
# tests/fixtures/app_windows.apl is saved by the console driver and
# packaged for each program, then run by the program's start-up in the
# test.
#   app_windows.sh CONSOLE PACK STUB EARLIER_STUB TEST SCREENSHOT_DIR
set -u
console=$1 pack=$2 stub=$3 earlier_stub=$4 test=$5 shots=$6
here=$(cd "$(dirname "$0")/.." && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
export HOME="$dir/home" XDG_RUNTIME_DIR="$dir"
mkdir -p "$HOME"
"$console" "$here/fixtures/app_windows.apl" > console.log || { cat console.log; exit 1; }
"$pack" "$stub" app_windows.aws app4 > /dev/null || exit 1
"$pack" --earlier "$earlier_stub" app_windows.aws app > /dev/null || exit 1
fail=0
ZEMA_PLAY="$dir/app4" timeout 300 "$test" "$shots/app_windows_cascade.png" || { echo "FAIL ZEMASupport4"; fail=1; }
ZEMA_PLAY="$dir/app" timeout 300 "$test" --earlier "$shots/app_windows_cascade_earlier.png" ||
  { echo "FAIL ZEMASupport"; fail=1; }
exit $fail
