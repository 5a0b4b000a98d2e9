#!/usr/bin/env bash
# Runs a program on a virtual X display of its own (run_on_virtual_display.sh)
# under a window manager (openbox), so that its windows have frames and
# title bars as on a desktop:
#   run_with_window_manager.sh PROGRAM [ARGUMENT]...
set -euo pipefail
for tool in openbox xprop; do
  if ! command -v "$tool" > /dev/null; then
    echo "$tool is missing (install openbox and x11-utils)" >&2
    exit 1
  fi
done
exec "$(dirname "$0")/run_on_virtual_display.sh" bash -c '
  openbox --sm-disable > /dev/null 2>&1 &
  wm=$!
  # The program starts once the manager owns the display'"'"'s first
  # screen; a loaded machine may take many seconds to get it there, and a
  # manager that never does fails the run rather than let it go on
  # without one.
  deadline=$((SECONDS + 120))
  until xprop -root _NET_SUPPORTING_WM_CHECK 2> /dev/null | grep -q "window id"; do
    if ! kill -0 "$wm" 2> /dev/null || [ $SECONDS -ge $deadline ]; then
      echo "the window manager did not start" >&2
      exit 1
    fi
    sleep 0.1
  done
  status=0
  "$@" || status=$?
  kill "$wm" 2> /dev/null || true
  wait "$wm" 2> /dev/null || true
  exit $status' _ "$@"
