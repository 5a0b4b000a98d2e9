#!/usr/bin/env bash
# Runs a program on a virtual X display (Xvfb) of its own, with Qt's X11
# platform:
#   run_on_virtual_display.sh PROGRAM [ARGUMENT]...
# The server chooses a free display number itself and writes it down once
# it takes connections (-displayfd), so that tests started side by side,
# here or by anyone else on the machine, each get a display of their own.
# (xvfb-run -a guesses a number from the lock files present, and after ten
# lost races to other servers runs the program on a display it never
# started: another test's, or none.) The display takes only clients with
# its cookie.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
for tool in Xvfb xauth mcookie; do
  if ! command -v "$tool" > /dev/null; then
    echo "$tool is missing (install xvfb and xauth)" >&2
    exit 1
  fi
done
export QT_QPA_PLATFORM=xcb
export LSAN_OPTIONS="suppressions=$here/x11_leaks.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
work=$(mktemp -d)
server=
finish() {
  if [ -n "$server" ]; then
    kill "$server" 2> /dev/null || true
    wait "$server" 2> /dev/null || true
  fi
  rm -rf "$work"
}
trap finish EXIT
# The server reads every cookie of its file whatever display it names; the
# clients' file names the display once its number is known.
cookie=$(mcookie)
touch "$work/server" "$work/client"
xauth -q -f "$work/server" add :0 . "$cookie"
mkfifo "$work/number"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -auth "$work/server" 3> "$work/number" \
  > "$work/server.log" 2>&1 &
server=$!
# The number comes once the server listens; end of file if it failed.
number=
read -r number < "$work/number" || true
if [ -z "$number" ]; then
  echo "Xvfb did not start:" >&2
  cat "$work/server.log" >&2
  exit 1
fi
xauth -q -f "$work/client" add ":$number" . "$cookie"
status=0
DISPLAY=":$number" XAUTHORITY="$work/client" "$@" || status=$?
exit $status
