#!/usr/bin/env bash
# Runs a program on a virtual X display (Xvfb) under a window manager
# (openbox), so that its windows have frames and title bars as on a desktop:
#   run_with_window_manager.sh PROGRAM [ARGUMENT]...
set -euo pipefail
for tool in xvfb-run openbox; do
  if ! command -v "$tool" > /dev/null; then
    echo "$tool is missing (install xvfb and openbox)" >&2
    exit 1
  fi
done
here="$(cd "$(dirname "$0")/.." && pwd)"
export QT_QPA_PLATFORM=xcb
export LSAN_OPTIONS="suppressions=$here/x11_leaks.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
exec xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  openbox --sm-disable > /dev/null 2>&1 &
  wm=$!
  # The manager has started once it owns the display'"'"'s first screen.
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2> /dev/null | grep -q "window id" && break
    sleep 0.1
  done
  status=0
  "$@" || status=$?
  kill "$wm" 2> /dev/null || true
  exit $status' _ "$@"
