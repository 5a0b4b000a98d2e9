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
  # The manager keeps its log and settings in folders of its own rather
  # than in those of the HOME that managers of tests run side by side share.
  wmdir=$(mktemp -d)
  wm=
  finish() {
    if [ -n "$wm" ]; then
      kill "$wm" 2> /dev/null || true
      wait "$wm" 2> /dev/null || true
    fi
    rm -rf "$wmdir"
  }
  trap finish EXIT
  # The program starts once the manager owns the display'"'"'s first
  # screen; a loaded machine may take many seconds to get it there. A
  # manager that cannot open the display ends at once: under load a
  # connection the server has just begun to take is now and then refused,
  # and the manager is started again (the display taking a client first).
  # One that never gets there, within the bounds, fails the run rather
  # than let it go on without one, showing what the manager said.
  deadline=$((SECONDS + 120))
  tries=0
  until xprop -root _NET_SUPPORTING_WM_CHECK 2> /dev/null | grep -q "window id"; do
    if [ -z "$wm" ] || ! kill -0 "$wm" 2> /dev/null; then
      if [ -n "$wm" ]; then wait "$wm" 2> /dev/null || true; fi
      if [ $tries -ge 5 ] || [ $SECONDS -ge $deadline ]; then
        echo "the window manager did not start ($tries tries); it said:" >&2
        cat "$wmdir/log" >&2
        exit 1
      fi
      until xprop -root > /dev/null 2>&1; do
        if [ $SECONDS -ge $deadline ]; then
          echo "the display takes no clients" >&2
          exit 1
        fi
        sleep 0.1
      done
      tries=$((tries + 1))
      echo "(start $tries)" >> "$wmdir/log"
      XDG_CONFIG_HOME="$wmdir/config" XDG_CACHE_HOME="$wmdir/cache" XDG_DATA_HOME="$wmdir/data" \
        openbox --sm-disable >> "$wmdir/log" 2>&1 &
      wm=$!
    elif [ $SECONDS -ge $deadline ]; then
      echo "the window manager did not take the screen in 120 s; it said:" >&2
      cat "$wmdir/log" >&2
      exit 1
    fi
    sleep 0.1
  done
  status=0
  "$@" || status=$?
  exit $status' _ "$@"
